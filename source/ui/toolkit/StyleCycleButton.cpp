/*
 * Steps onCycle back on a secondary click, forward on any other.
 */
#include "StyleCycleButton.h"

#include "SecondaryClick.h"

namespace korvid
{

void StyleCycleButton::clicked (const juce::ModifierKeys& mods)
{
    if (onCycle)
        onCycle (isSecondaryClick (mods) ? -1 : +1);
}

} // namespace korvid
