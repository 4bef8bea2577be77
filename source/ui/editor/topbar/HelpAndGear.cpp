/*
 * Two icon buttons that know nothing of what they open: clicks go out through callbacks the owner
 * sets, and an unset callback is skipped.
 */
#include "ui/editor/topbar/HelpAndGear.h"

namespace korvid
{
namespace
{
constexpr BarPair kRow { 30.0f, 0.0f, 30.0f };
} // namespace

HelpAndGear::HelpAndGear()
{
    setInterceptsMouseClicks (false, true);
    for (auto* b : { &helpButton, &settingsButton })
    {
        addAndMakeVisible (*b);
        styleBarButton (*b);
        b->setName (b->getButtonText());
        b->setButtonText ({});
    }
    // The state flips before onClick runs, so onHelpToggled receives the new state, not the one
    // before the click.
    helpButton.setClickingTogglesState (true);
    helpButton.onClick = [this] {
        if (onHelpToggled != nullptr)
            onHelpToggled (helpButton.getToggleState());
    };
    settingsButton.onClick = [this] {
        if (onSettingsClicked != nullptr)
            onSettingsClicked();
    };
}

int HelpAndGear::widthFor (const BarSlots& s)
{
    return kRow.width (s);
}

void HelpAndGear::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    kRow.place (s, helpButton, settingsButton);
}

} // namespace korvid
