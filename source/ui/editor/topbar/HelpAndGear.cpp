#include "ui/editor/topbar/HelpAndGear.h"

namespace korvid
{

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
    return 2 * s.R (30);
}

void HelpAndGear::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    s.place (helpButton, 0, s.R (30));
    s.place (settingsButton, s.R (30), s.R (30));
}

} // namespace korvid
