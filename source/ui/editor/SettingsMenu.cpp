/*
 * Builds and opens the editor's two drop-down menus and carries out what the settings menu's rows
 * ask for. Each opening resets the menu, fills it with rows made from the current state, and only
 * then measures and places it, so ticks and texts are as fresh as the last opening. Choosing a
 * language or window size stores the value in the processor first, then updates the editor and
 * rebuilds the menu in a later message.
 */
#include "ui/editor/SettingsMenu.h"

#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include "ui/toolkit/UiScale.h"
#include "ui/toolkit/WebPage.h"

namespace korvid
{
namespace
{
using Item = OptionsMenu::Item;

// group ties radio rows together (1 for the languages, 2 for the window sizes); in the preset
// menu's action rows it holds the preset id that markPresetSelection compares.
Item row (const juce::String& text, int kind, bool checked, int group, std::function<void()> action)
{
    Item item;
    item.text = text;
    item.kind = kind;
    item.checked = checked;
    item.group = group;
    item.action = std::move (action);
    return item;
}

Item separator()
{
    Item item;
    item.kind = Item::Kind::separator;
    return item;
}

Item section (const juce::String& text, std::vector<Item> children)
{
    Item item;
    item.text = text;
    item.kind = Item::Kind::section;
    item.children = std::move (children);
    return item;
}

// Leaves fixedWidth alone, so each caller has to set it before asking for the preferred width.
void prepare (OptionsMenu& menu, float s, juce::Typeface::Ptr typeface)
{
    menu.items.clear();
    menu.scrollOffset = 0.0f;
    menu.contentHeight = 0.0f;
    menu.scale = s;
    menu.typeface = typeface;
}

} // namespace

void markPresetSelection (std::vector<OptionsMenu::Item>& items, int presetId)
{
    for (auto& item : items)
    {
        // Assigning the result also clears an old tick. The test against 0 keeps rows without a
        // preset id unticked when presetId is itself 0.
        if (item.kind == Item::Kind::action)
            item.checked = item.group == presetId && item.group != 0;
        else if (item.kind == Item::Kind::section)
            markPresetSelection (item.children, presetId);
    }
}

SettingsMenuTexts SettingsMenuTexts::forLanguage (bool ja)
{
    // The texts below are matched to the struct's fields by position, so both languages must list
    // them in the same order.
    const auto t = [] (const char* text) { return juce::String::fromUTF8 (text); };
    if (ja)
        return { t (u8"アップデートがあります: v"),
                 t (u8"このプラグインについて"),
                 t (u8"言語"),
                 t (u8"バイパス中も編集"),
                 t (u8"ノブのホバー発光"),
                 t (u8"v1.0 モード"),
                 t (u8"ウィンドウサイズ"),
                 t (u8"% (標準)") };
    return { "Update Available: v", "About",     "Language",    "Edit While Bypassed",
             "Knob Hover Glow",     "v1.0 Mode", "Window Size", "% (Default)" };
}

std::vector<OptionsMenu::Item> ThalrenEQEditor::buildSettingsMenuItems()
{
    const auto texts = SettingsMenuTexts::forLanguage (help.languageJa);
    std::vector<Item> items;
    // Actions are stored in the menu and run later, so they hold a SafePointer, which turns null
    // once the editor is deleted.
    const juce::Component::SafePointer<ThalrenEQEditor> safe (this);

    if (processor.updateOffer().available)
    {
        // Only the address the processor vetted (https on the maker's hosts) is ever opened.
        const auto url = processor.updateOffer().url;
        // The action captures a copy of the address and nothing of the editor, so it needs no
        // SafePointer.
        items.push_back (
            row (texts.updateAvailable + processor.updateOffer().latestVersion, Item::Kind::action, false, 0, [url] {
                if (url.isNotEmpty())
                    webpage::open (url);
            }));
        items.push_back (separator());
    }

    items.push_back (row (texts.about, Item::Kind::action, false, 0, [safe] {
        if (safe != nullptr)
            safe->showAboutDialog();
    }));
    items.push_back (separator());

    const bool ja = help.languageJa;
    items.push_back (section (texts.language,
                              { row (
                                    "English", Item::Kind::radio, ! ja, 1,
                                    [safe] {
        if (safe != nullptr)
            safe->chooseLanguage (false);
                                    }),
                                row (juce::String::fromUTF8 (u8"日本語"), Item::Kind::radio, ja, 1, [safe] {
                                    if (safe != nullptr)
                                        safe->chooseLanguage (true);
                                }) }));
    items.push_back (separator());

    items.push_back (row (texts.editWhileBypassed, Item::Kind::toggle, processor.editWhileBypassed.load(), 0, [safe] {
        if (safe == nullptr)
            return;
        // The new value comes from the setting at the moment of the click, not from the tick drawn
        // when the menu was built. It is stored before the three refresh calls so that the panels
        // can pick it up.
        safe->processor.editWhileBypassed.exchange (! safe->processor.editWhileBypassed.load());
        safe->eqPanel->refreshEqGainBypassUI();
        safe->micLinePanel->refreshNlMuteUI();
        safe->bottomBar->refreshLecfMuteUI();
        safe->processor.markNonParameterStateChanged();
    }));
    items.push_back (row (texts.knobHoverGlow, Item::Kind::toggle, processor.knobHoverGlow.load(), 0, [safe] {
        if (safe == nullptr)
            return;
        safe->processor.knobHoverGlow.exchange (! safe->processor.knobHoverGlow.load());
        safe->processor.markNonParameterStateChanged();
        safe->repaint();
    }));
    // Unlike the two toggles above, this one is a parameter, so its action goes through
    // setAsHostGesture with a normalised 0 or 1. If the parameter is not found, the row shows
    // unticked and does nothing.
    auto* v10 = processor.apvts.getParameter (paramId (Param::v10Mode));
    items.push_back (
        row (texts.v10Mode, Item::Kind::toggle, v10 != nullptr && OnOffParameter::isOn (v10->getValue()), 0, [safe] {
            if (safe == nullptr)
                return;
            if (auto* parameter = safe->processor.apvts.getParameter (paramId (Param::v10Mode)))
            {
                const float next = OnOffParameter::isOn (parameter->getValue()) ? 0.0f : 1.0f;
                setAsHostGesture (*parameter, next);
            }
        }));
    items.push_back (separator());

    std::vector<Item> sizes;
    // Ticks follow the stored percent, not the window's actual width. A stored value that is not
    // in the list, say 113 when only round steps are offered, ticks no row.
    const int current = processor.uiScalePercent.load();
    for (const int percent : kWindowSizePercents)
        sizes.push_back (row (juce::String (percent) + (percent == 100 ? texts.defaultSuffix : juce::String ("%")),
                              Item::Kind::radio, percent == current, 2, [safe, percent] {
                                  if (safe != nullptr)
                                      safe->chooseWindowSize (percent);
                              }));
    items.push_back (section (texts.windowSize, std::move (sizes)));
    return items;
}

void ThalrenEQEditor::chooseLanguage (bool japanese)
{
    // Stored before userChangedUiSetting, which copies the settings into the session snapshot and
    // would otherwise save the old language.
    processor.uiLanguageJa.exchange (japanese);
    userChangedUiSetting();
    help.setLanguage (japanese);
    // The open menu shows its texts in the new language at once.
    if (settingsMenu.isVisible())
    {
        // Rebuilding clears the menu's items, and this call may come from an action held in one of
        // them, so it waits until that action has returned. Visibility is tested again because the
        // menu can close in between.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ThalrenEQEditor> (this)] {
            if (safe != nullptr && safe->settingsMenu.isVisible())
                safe->showSettingsMenu();
        });
    }
}

void ThalrenEQEditor::chooseWindowSize (int percent)
{
    processor.uiScalePercent.exchange (percent);
    userChangedUiSetting();
    // The percent travels with the size because a small display can shrink the window, and the
    // width alone would then stand for a smaller scale than the one chosen.
    setSizeWithinDisplay (EditorLayout::sizeForPercent (percent, curveExpanded, knobsVisible), percent);
    // Reopened after the resize because the menu's scale and position derive from the editor's
    // width.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ThalrenEQEditor> (this)] {
        if (safe != nullptr)
            safe->showSettingsMenu();
    });
}

void ThalrenEQEditor::showSettingsMenu()
{
    // Pixels per design unit: a window half as wide as kDesignWidth gives 0.5.
    const float s = (float) getWidth() * (1.0f / (float) kDesignWidth);
    prepare (settingsMenu, s, lookAndFeel->playRegular);
    settingsMenu.fixedWidth = 0.0f;
    settingsMenu.items = buildSettingsMenuItems();

    const auto b = getLocalArea (&topBar->settingsButton, topBar->settingsButton.getLocalBounds());
    // Measured once the items are in place, then used to align the menu's right edge with the
    // button's: a button ending at 1000 and a menu 300 wide start it at 700.
    const int width = settingsMenu.computePreferredWidth();
    settingsMenu.showAt (b.getRight() - width, b.getBottom() + designToPixels (2.0f, getWidth()), getWidth(),
                         getHeight());
}

void ThalrenEQEditor::showPresetMenu()
{
    const float s = (float) getWidth() * (1.0f / (float) kDesignWidth);
    prepare (presetMenu, s, lookAndFeel->playRegular);
    const auto b = getLocalArea (&topBar->presetBox, topBar->presetBox.getLocalBounds());
    // Converted back to design units, so a box 200 pixels wide at scale 0.5 gives 400.
    presetMenu.fixedWidth = (float) b.getWidth() / s;

    // Works on a copy, which keeps the ticks out of the top bar's own list.
    auto items = topBar->presetMenuItems;
    markPresetSelection (items, processor.presets.currentPresetId.load());
    presetMenu.items = std::move (items);

    const int width = presetMenu.computePreferredWidth();
    // Starts at the box's left edge unless the menu would run past the window: with a window of
    // 1000, a box at 800 and a menu 300 wide, x becomes 700.
    const int x = getWidth() < width + b.getX() ? getWidth() - width : b.getX();
    presetMenu.showAt (x, b.getBottom() + designToPixels (2.0f, getWidth()), getWidth(), getHeight());
}

void ThalrenEQEditor::showAboutDialog()
{
    // Both menus close first, whichever one is open, so neither stays up with the dialog.
    settingsMenu.dismiss();
    presetMenu.dismiss();
    aboutDialog.open (*this);
}

} // namespace korvid
