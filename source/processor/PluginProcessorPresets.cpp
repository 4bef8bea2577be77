#include "processor/PluginProcessor.h"

namespace korvid
{

// No preset folder handling yet: new instances start from the built-in defaults.
bool ThalrenEQProcessor::loadUserDefaultIfExists()
{
    return false;
}

} // namespace korvid
