#include "TopBarTestSupport.h"

#include "ui/toolkit/HelpTexts.h"

using namespace korvid;
using namespace korvid::test;

namespace
{
int sectionIndex (const std::vector<OptionsMenu::Item>& items, int nth)
{
    int seen = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == OptionsMenu::Item::Kind::section && seen++ == nth)
            return (int) i;
    return -1;
}

// Moves the pointer onto a menu's row so that its section opens beside it.
void hoverRow (EditorWindow& e, OptionsMenu& menu, int index)
{
    const float s = menu.scale;
    float y = OptionsMenu::kTopMargin * s;
    for (int i = 0; i < index; ++i)
        y += (menu.items[(size_t) i].kind == OptionsMenu::Item::Kind::separator ? OptionsMenu::kSeparatorHeight
                                                                                : OptionsMenu::kRowHeight)
            * s;
    Pointer (*e).move (menu, { (float) menu.getWidth() * 0.5f, y + OptionsMenu::kRowHeight * s * 0.5f });
    pumpFor (400);
}
} // namespace

// The complete window in both languages, with each menu, the About box and the help band,
// at 100 % and 200 %: build/artefacts/screenshots/topbar-*.png, looked at before release.
TEST (EditorShots, MenusHelpAndAboutAtTwoSizes)
{
    TopBarFileDialog::kind = TopBarFileDialog::Kind::builtIn;
    for (const int percent : { 100, 200 })
    {
        for (const bool ja : { false, true })
        {
            ThalrenEQProcessor p;
            clearPresetFolder (p);
            for (const auto* name : { "Drums/Kick Punch", "Drums/Snare Crack", "Bass/Warm DI", "Mix Bus Glue",
                                      "Vocal Air", "acoustic gtr" })
                writePreset (p, name);
            p.uiLanguageJa = ja;
            p.uiEqCurveExpanded = true;
            p.uiEqKnobVisible = true;
            p.uiHelpMode = false;
            EditorWindow e (p, percent);
            const auto tag = juce::String (percent) + (ja ? "-ja" : "-en");

            saveEditorShot (*e, "topbar-editor-" + tag);

            e->showSettingsMenu();
            hoverRow (e, e->settingsMenu, sectionIndex (e->settingsMenu.items, 0));
            saveEditorShot (*e, "topbar-settings-language-" + tag);
            hoverRow (e, e->settingsMenu, sectionIndex (e->settingsMenu.items, 1));
            saveEditorShot (*e, "topbar-settings-size-" + tag);
            e->settingsMenu.dismiss();

            e.click (e->topBar->presetBox);
            hoverRow (e, e->presetMenu, sectionIndex (e->presetMenu.items, 1));
            saveEditorShot (*e, "topbar-preset-menu-" + tag);
            e->presetMenu.dismiss();

            if (! ja)
            {
                e.click (e->topBar->saveButton);
                pumpFor (200);
                saveEditorShot (*e, "topbar-save-dialog-" + tag);
                // The chooser grows with the window, so its text reads as large as the editor's.
                int boxes = 0;
                for (auto* child : e->getChildren())
                    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child); box != nullptr && ++boxes)
                        EXPECT_NEAR (box->getBoundsInParent().getWidth(), 600 * percent / 100, 2);
                EXPECT_EQ (boxes, 1);
                e->topBar->fileDialog.close();
                pumpFor (30);
            }

            e->showAboutDialog();
            pumpFor (30);
            saveEditorShot (*e, "topbar-about-" + tag);
            e->aboutDialog.close();

            // Help mode over controls whose texts have warning passages (the drive knob, the
            // low-end cut at the bottom edge), and over a top-bar control.
            e.click (e->topBar->helpButton);
            for (const auto* key : { "drive", "lecf" })
            {
                juce::Component* target = nullptr;
                for (const auto& [component, text] : e->help.helpTargets)
                    if (text == HelpTexts::get().at (key))
                        target = component;
                // (At 200 % the expanded window is taller than the test's screen: a control
                // below its edge cannot be pointed at.)
                if (target == nullptr || ! target->isShowing()
                    || ! juce::Desktop::getInstance().getDisplays().getTotalBounds (true).contains (
                        target->getScreenBounds()))
                    continue;
                Pointer (*e).move (*target, { (float) target->getWidth() * 0.5f, (float) target->getHeight() * 0.5f });
                for (int i = 0; i < 30; ++i)
                    e->help.timerStep (true);
                pumpFor (30);
                ASSERT_NE (nullptr, e->help.hoveredComponent) << key;
                EXPECT_EQ (HelpTexts::get().at (key), e->help.helpTargets[e->help.hoveredComponent]) << key;
                saveEditorShot (*e, "topbar-help-" + juce::String (key) + "-" + tag);
            }

            Pointer (*e).move (e->topBar->oversampleButton, { 5.0f, 5.0f });
            for (int i = 0; i < 30; ++i)
                e->help.timerStep (true);
            pumpFor (30);
            saveEditorShot (*e, "topbar-help-topbar-" + tag);
            EXPECT_GT (e->help.helpAlpha, 0.99f);
        }
    }
    TopBarFileDialog::kind = TopBarFileDialog::Kind::automatic;
}
