/*
 * Passes a click to the owner as one step, if onCycle is set.
 */
#include "CycleButton.h"

namespace korvid
{

void CycleButton::clicked (const juce::ModifierKeys& mods)
{
    if (onCycle)
        onCycle (mods.isPopupMenu() ? -1 : +1);
}

} // namespace korvid
