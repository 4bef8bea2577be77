#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

// The secondary action of a control (mute a knob, step a cycle button backwards): a right
// click, or a left click with Ctrl held. JUCE's isPopupMenu counts Ctrl only on macOS; the
// editor promises Ctrl-click everywhere.
inline bool isSecondaryClick (const juce::ModifierKeys& mods)
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

} // namespace korvid
