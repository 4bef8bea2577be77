#include "TopBarTestSupport.h"

#include <functional>
#include <thread>

using namespace korvid;
using namespace korvid::test;

namespace
{
// A sound told apart by its LF gain (on a detent, so it loads as written) and output trim (dB).
struct Sound
{
    float lfGain, outputTrim;
};

void dialIn (ThalrenEQProcessor& p, Sound s)
{
    setPlain (p, "lfGain", s.lfGain);
    setPlain (p, "outputTrim", s.outputTrim);
}

bool plays (ThalrenEQProcessor& p, Sound s)
{
    return plain (p, "lfGain") == s.lfGain && plain (p, "outputTrim") == s.outputTrim;
}

// The presets of the test in an emptied folder. The user default is the start of every
// processor of the test program: what was there is put back, and the test's presets go.
struct TestPresets
{
    explicit TestPresets (ThalrenEQProcessor& p)
        : processor (p),
          userDefault (presetFolder (p).getChildFile ("User Default.plpd")),
          existed (userDefault.loadFileAsData (bytes))
    {
        clearPresetFolder (p);
    }
    ~TestPresets()
    {
        clearPresetFolder (processor);
        existed ? (void) userDefault.replaceWithData (bytes.getData(), bytes.getSize())
                : (void) userDefault.deleteFile();
    }

    ThalrenEQProcessor& processor;
    const juce::File userDefault;
    juce::MemoryBlock bytes;
    const bool existed;
};

int boxId (const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return box.getItemId (i);
    return 0;
}

// Picks a row of the open preset menu with the pointer. Nothing here runs the message loop.
void pickRow (EditorWindow& e, const juce::String& text)
{
    auto& menu = e->presetMenu;
    ASSERT_TRUE (menu.isVisible());
    int row = -1;
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (menu.items[i].text == text)
            row = (int) i;
    ASSERT_GE (row, 0) << text;
    int top = -1, bottom = -1;
    for (int y = 0; y < menu.getHeight(); ++y)
        if (menu.rowAt ({ menu.getWidth() / 2, y }) == row)
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    ASSERT_GE (top, 0) << text;
    Pointer (*e.editor).click (menu, { (float) menu.getWidth() * 0.5f, (float) (top + bottom) * 0.5f });
}

// Picks a preset through the preset box's menu and lets its load run.
void pickThroughTheMenu (EditorWindow& e, const juce::String& text)
{
    e.click (e->topBar->presetBox);
    pickRow (e, text);
    pumpFor (60);
}

const Sound kAlpha { 6.0f, 12.0f }, kBeta { -6.0f, -12.0f };

// A preset picked in the menu, and the sound it loads.
struct Pick
{
    const char* name;
    Sound sound;
};
const Pick kPicks[] = {
    { "Gamma", { 2.0f, -5.0f } },
    { "Factory Default", { 0.0f, 0.0f } },
    { "User Default", { -4.0f, 5.0f } },
};

// For each pick: slot A plays the preset Alpha and slot B the preset Beta, slot A is active and
// the preset menu open; the host writes "Preset A/B" to B on a thread of its own, and the user
// picks the row before the plug-in's message thread has run anything, so the switch the write
// asks for is still pending; then the messages run and `check` looks at the result.
void pickWhileASlotWriteIsPending (
    const std::function<void (const Pick&, ThalrenEQProcessor&, EditorWindow&, int alphaId, int pickId)>& check)
{
    ThalrenEQProcessor first;
    const TestPresets presets (first);
    {
        ThalrenEQProcessor scratch;
        for (const auto& [name, sound] :
             { std::pair { "Alpha", kAlpha }, std::pair { "Beta", kBeta }, std::pair { "Gamma", kPicks[0].sound },
               std::pair { "User Default", kPicks[2].sound } })
        {
            dialIn (scratch, sound);
            writePreset (scratch, name);
        }
    }

    for (const auto& pick : kPicks)
    {
        SCOPED_TRACE (pick.name);
        ThalrenEQProcessor p;
        EditorWindow e (p);
        auto& box = e->topBar->presetBox;
        const int alphaId = boxId (box, "Alpha"), pickId = boxId (box, pick.name);
        ASSERT_TRUE (alphaId > 0 && pickId > 0);

        pickThroughTheMenu (e, "Alpha");
        p.switchPreset (true);
        pumpFor (30);
        pickThroughTheMenu (e, "Beta");
        p.switchPreset (false);
        pumpFor (30);
        ASSERT_TRUE (plays (p, kAlpha));
        ASSERT_EQ (juce::String ("Alpha"), p.presets.getSlotPresetName (0));
        ASSERT_EQ (juce::String ("Beta"), p.presets.getSlotPresetName (1));

        e.click (box);
        std::thread ([&] { setPlain (p, "presetAB", 1.0f); }).join();
        pickRow (e, pick.name);
        pumpFor (100);
        check (pick, p, e, alphaId, pickId);
    }
}
} // namespace

// A preset, Factory Default or the User Default picked while a slot write is pending lands in the
// slot the host chose, and the slot being left keeps its sound, its preset and its name. The pick
// used to be recorded for the slot being left before the switch ran, so that slot kept its sound
// under the picked preset's name; and Factory Default reset the slot being left before the
// switch stored it.
TEST (PresetPick, APresetPickedWhileASlotWriteIsPendingLandsInTheChosenSlot)
{
    pickWhileASlotWriteIsPending ([] (const Pick& pick, ThalrenEQProcessor& p, EditorWindow& e, int alphaId, int) {
        EXPECT_TRUE (p.presets.activeABSlot.load());
        EXPECT_TRUE (plays (p, pick.sound))
            << "slot B plays LF " << plain (p, "lfGain") << " dB, trim " << plain (p, "outputTrim") << " dB";
        EXPECT_EQ (alphaId, p.presets.abSlotPresetId[0].load());
        EXPECT_EQ (juce::String ("Alpha"), p.presets.getSlotPresetName (0));

        p.switchPreset (false);
        pumpFor (30);
        EXPECT_TRUE (plays (p, kAlpha)) << "slot A plays LF " << plain (p, "lfGain") << " dB, trim "
                                        << plain (p, "outputTrim") << " dB";
        EXPECT_EQ (alphaId, p.presets.currentPresetId.load());
        EXPECT_EQ (juce::String ("Alpha"), e->topBar->presetBox.getText());
        p.switchPreset (true);
        pumpFor (30);
        EXPECT_TRUE (plays (p, pick.sound)) << "slot B kept the pick";
    });
}

// The pick is recorded for the slot the host chose: its id and name, which the preset box shows.
TEST (PresetPick, APresetPickedWhileASlotWriteIsPendingIsRecordedUnderItsNameInTheChosenSlot)
{
    pickWhileASlotWriteIsPending ([] (const Pick& pick, ThalrenEQProcessor& p, EditorWindow& e, int, int pickId) {
        EXPECT_EQ (pickId, p.presets.currentPresetId.load());
        EXPECT_EQ (pickId, p.presets.abSlotPresetId[1].load());
        EXPECT_EQ (juce::String (pick.name), p.presets.getSlotPresetName (1));
        EXPECT_EQ (juce::String (pick.name), e->topBar->presetBox.getText());

        p.switchPreset (false);
        pumpFor (30);
        p.switchPreset (true);
        pumpFor (30);
        EXPECT_EQ (juce::String (pick.name), e->topBar->presetBox.getText()) << "slot B shown again";
    });
}
