#include "StyleCycleButton.h"

namespace korvid
{

void StyleCycleButton::clicked (const juce::ModifierKeys& mods)
{
    if (onCycle)
        onCycle (mods.isPopupMenu() ? -1 : +1);
}

} // namespace korvid
