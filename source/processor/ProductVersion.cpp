/*
 * Gives the build number macro as text, fixed at compile time.
 */
#include "processor/ProductVersion.h"

#ifndef KORVID_BUILD_NUMBER
 #define KORVID_BUILD_NUMBER 0
#endif

// Two steps are needed: # does not expand its argument, so one macro would yield the macro's name.
#define KORVID_TEXT_OF(x) #x
#define KORVID_NUMBER_TEXT(x) KORVID_TEXT_OF (x)

namespace korvid::product
{
const char* buildText() noexcept
{
    return KORVID_NUMBER_TEXT (KORVID_BUILD_NUMBER);
}
} // namespace korvid::product
