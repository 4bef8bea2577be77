#include "TopBarTestSupport.h"
#include "../ProcessorTestAccess.h"

#include "processor/PluginProcessorParams.h"

#include <thread>

using namespace korvid;
using namespace korvid::test;

namespace
{
juce::String menuTree (const std::vector<OptionsMenu::Item>& items)
{
    juce::StringArray parts;
    for (const auto& item : items)
    {
        if (item.kind == OptionsMenu::Item::Kind::separator)
            parts.add ("--");
        else if (item.kind == OptionsMenu::Item::Kind::section)
            parts.add (item.text + "[" + menuTree (item.children) + "]");
        else
            parts.add (item.text + "=" + juce::String (item.group));
    }
    return parts.joinIntoString (" ");
}
} // namespace

TEST (TopBar, PresetListFollowsTheFolderAndKeepsTheSelectionByName)
{
    ThalrenEQProcessor p;
    clearPresetFolder (p);
    writePreset (p, "a");
    writePreset (p, "B");
    writePreset (p, "x/c");
    writePreset (p, "x/user default"); // listed by the box itself, in no folder
    EditorWindow e (p);
    auto& bar = *e->topBar;

    EXPECT_EQ (juce::StringArray ({ "User Default=1000", "Factory Default=1", "x/c=1001", "a=1002", "B=1003" }),
               boxItems (bar.presetBox));
    EXPECT_EQ (juce::String ("User Default=1000 Factory Default=1 -- x[c=1001] a=1002 B=1003"),
               menuTree (bar.presetMenuItems));
    EXPECT_EQ (3u, bar.presetFiles.size());

    // Choosing "a" through its menu row.
    bar.presetMenuItems[4].action();
    EXPECT_EQ (1002, p.presets.currentPresetId.load());
    EXPECT_EQ (1002, p.presets.abSlotPresetId[0].load());
    EXPECT_EQ (juce::String ("a"), p.presets.getSlotPresetName (0));

    // A preset saved before it in the order shifts the ids; "a" stays selected.
    writePreset (p, "0 first");
    p.presets.presetListDirty = true;
    pumpUntil ([&] { return bar.presetBox.getSelectedId() == 1003; }, 5000); // the rescan runs on the editor's timer
    EXPECT_EQ (juce::String ("a"), bar.presetBox.getText());
    EXPECT_EQ (1003, bar.presetBox.getSelectedId());
    EXPECT_EQ (1003, p.presets.currentPresetId.load());
    EXPECT_EQ (1003, p.presets.abSlotPresetId[0].load());

    // Removed by other means: nothing is current, so no row of another file is ticked.
    presetFolder (p).getChildFile ("a.plpd").deleteFile();
    bar.rebuildPresetList();
    EXPECT_EQ (0, bar.presetBox.getSelectedId());
    EXPECT_EQ (0, p.presets.currentPresetId.load());
    EXPECT_EQ (0, p.presets.abSlotPresetId[0].load());

    // The preset menu is not rebuilt under an open menu.
    e->showPresetMenu();
    writePreset (p, "late");
    p.presets.presetListDirty = true;
    pumpFor (80);
    EXPECT_FALSE (bar.presetBox.getText() == "late" || boxItems (bar.presetBox).contains ("late=1004"));
    e->presetMenu.dismiss();
    pumpUntil ([&] { return boxItems (bar.presetBox).joinIntoString (" ").contains ("late="); }, 5000);
    EXPECT_TRUE (boxItems (bar.presetBox).joinIntoString (" ").contains ("late="));
}

TEST (TopBar, APresetThatFailsToLoadRollsTheChoiceBack)
{
    ThalrenEQProcessor p;
    clearPresetFolder (p);
    writePreset (p, "good");
    const auto damaged = presetFolder (p).getChildFile ("damaged.plpd");
    damaged.replaceWithText ("<Parameters><PARAM id=");
    const auto vanishing = writePreset (p, "vanishing");
    EditorWindow e (p);
    auto& bar = *e->topBar;

    setPlain (p, "lfGain", 4.0f);
    bar.presetMenuItems[3].action(); // "damaged" (1001)
    EXPECT_EQ (juce::String ("damaged"), bar.presetMenuItems[3].text);
    // Back on what is loaded, parameters untouched, the processor's warning shown.
    EXPECT_EQ (kPresetIdUserDefault, p.presets.currentPresetId.load());
    EXPECT_EQ (kPresetIdUserDefault, bar.presetBox.getSelectedId());
    EXPECT_EQ (juce::String ("User Default"), bar.presetBox.getText());
    EXPECT_EQ (1, ProcessorAccess::presetWarningCount (p));
    EXPECT_FLOAT_EQ (4.0f, plain (p, "lfGain"));

    bar.presetMenuItems[4].action(); // "good"
    EXPECT_EQ (1002, p.presets.currentPresetId.load());
    vanishing.deleteFile();
    bar.presetBox.setSelectedId (1003, juce::sendNotificationSync); // as a choice from the box
    EXPECT_EQ (1002, p.presets.currentPresetId.load());
    EXPECT_EQ (juce::String ("good"), bar.presetBox.getText());
    EXPECT_EQ (juce::String ("good"), p.presets.getSlotPresetName (0));
    EXPECT_EQ (2, ProcessorAccess::presetWarningCount (p));

    // Factory Default never touches a file.
    bar.presetMenuItems[1].action();
    EXPECT_EQ (kPresetIdFactoryDefault, p.presets.currentPresetId.load());
    EXPECT_EQ (2, ProcessorAccess::presetWarningCount (p));

    // The warning boxes are modal windows of the process: close them for the next tests.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor (50);
}

TEST (TopBar, ModeToggleSwitchesHybridAndBoostAndKeepsTheChoice)
{
    ThalrenEQProcessor p;
    EditorWindow e (p);
    auto& t = e->topBar->modeToggle;

    e.click (t, 0.75f); // Hybrid from Standard
    EXPECT_EQ (1, juce::roundToInt (plain (p, "mode")));
    EXPECT_EQ (1, juce::roundToInt (plain (p, "hybridMode")));
    EXPECT_EQ (juce::String ("Hybrid"), t.labels[1]);
    e.click (t, 0.75f); // again: Boost Hybrid, red
    EXPECT_EQ (2, juce::roundToInt (plain (p, "hybridMode")));
    EXPECT_EQ (juce::String ("Boost Hybrid"), t.labels[1]);
    EXPECT_EQ (juce::Colour (0xffe53935), t.stopColours[1]);
    e.click (t, 0.25f); // Standard
    EXPECT_EQ (0, juce::roundToInt (plain (p, "mode")));
    EXPECT_EQ (0, t.targetPosition);
    e.click (t, 0.75f); // Hybrid again keeps Boost
    EXPECT_EQ (2, juce::roundToInt (plain (p, "hybridMode")));
    EXPECT_EQ (1, t.targetPosition);

    // Automation moves the toggle without a click.
    setPlain (p, "mode", 0.0f);
    pumpFor (30);
    EXPECT_EQ (0, t.targetPosition);
}

TEST (TopBar, CycleButtonsWrapAndTheEarlierVoicingLocksTheTier)
{
    ThalrenEQProcessor p;
    EditorWindow e (p);
    auto& bar = *e->topBar;

    e.click (bar.oversampleButton, 0.5f, 0.5f, Pointer::right); // 1x − 1 wraps to 4x
    EXPECT_EQ (2, juce::roundToInt (plain (p, "oversample")));
    EXPECT_EQ (juce::String ("4x"), bar.oversampleButton.getButtonText());
    e.click (bar.oversampleButton);
    EXPECT_EQ (0, juce::roundToInt (plain (p, "oversample")));

    e.click (bar.tierButton);
    e.click (bar.tierButton);
    EXPECT_EQ (2, juce::roundToInt (plain (p, "hybridTier")));
    EXPECT_EQ (juce::String ("Ex"), bar.tierButton.getButtonText());
    setPlain (p, "v10Mode", 1.0f);
    pumpFor (20);
    EXPECT_FALSE (bar.tierButton.isEnabled());
    EXPECT_EQ (juce::String ("Hi"), bar.tierButton.getButtonText());
    EXPECT_EQ (juce::Colour (0xff8a8a8a), bar.tierButton.findColour (juce::TextButton::textColourOffId));
    setPlain (p, "v10Mode", 0.0f);
    pumpFor (20);
    EXPECT_TRUE (bar.tierButton.isEnabled());
    EXPECT_EQ (juce::String ("Ex"), bar.tierButton.getButtonText());
    EXPECT_EQ (juce::Colour (0xffda2c35), bar.tierButton.findColour (juce::TextButton::textColourOffId));
}

TEST (TopBar, ABSwitchSendsOneChangeAndNeverBouncesBack)
{
    ThalrenEQProcessor p;
    clearPresetFolder (p);
    EditorWindow e (p);
    auto& bar = *e->topBar;
    auto* slotParameter = p.apvts.getParameter ("presetAB");
    HostLog log (*slotParameter);

    setPlain (p, "lfGain", 4.0f);
    e.click (bar.abToggle, 0.75f);
    pumpFor (60);
    EXPECT_TRUE (p.presets.activeABSlot.load());
    EXPECT_GT (slotParameter->getValue(), 0.5f);
    EXPECT_EQ (1, log.begins); // one change reaches the host
    EXPECT_EQ (juce::String ("B > A"), bar.copyAbButton.getButtonText());
    EXPECT_EQ (1, bar.abToggle.targetPosition);

    // Slot B is new: it starts as a copy of nothing stored, so the sound stays; edit it.
    setPlain (p, "lfGain", -6.0f);
    e.click (bar.abToggle, 0.25f);
    pumpFor (60);
    EXPECT_FALSE (p.presets.activeABSlot.load());
    EXPECT_FLOAT_EQ (4.0f, plain (p, "lfGain"));
    EXPECT_EQ (2, log.begins);

    // Host automation of the parameter switches once, and the bar follows.
    setPlain (p, "presetAB", 1.0f);
    pumpFor (60);
    EXPECT_TRUE (p.presets.activeABSlot.load());
    EXPECT_FLOAT_EQ (-6.0f, plain (p, "lfGain"));
    EXPECT_EQ (1, bar.abToggle.targetPosition);

    // Copy B onto A, then A holds B's sound.
    e.click (bar.copyAbButton);
    e.click (bar.abToggle, 0.25f);
    pumpFor (60);
    EXPECT_FALSE (p.presets.activeABSlot.load());
    EXPECT_FLOAT_EQ (-6.0f, plain (p, "lfGain"));

    // A switch replaces the whole state: undo never brings back half of it.
    p.undoManager.undo();
    pumpFor (30);
    EXPECT_FLOAT_EQ (-6.0f, plain (p, "lfGain"));
}

TEST (TopBar, ChannelCopyIsOneUndoStepAndFollowsTheEditedChannel)
{
    ThalrenEQProcessor p;
    EditorWindow e (p);
    auto& bar = *e->topBar;

    setPlain (p, "stereoLink", 1.0f);
    pumpFor (20);
    EXPECT_FALSE (bar.copyChannelButton.isEnabled());
    setPlain (p, "stereoLink", 0.0f);
    setPlain (p, "msStereoMode", 0.0f);
    pumpFor (20);
    EXPECT_TRUE (bar.copyChannelButton.isEnabled());
    EXPECT_EQ (juce::String ("L>R"), bar.copyChannelButton.getButtonText());
    // The edited channel is chosen in the stereo controls; the top bar follows them.
    e->micLinePanel->setActiveCh (1);
    EXPECT_EQ (juce::String ("R>L"), bar.copyChannelButton.getButtonText());
    setPlain (p, "msStereoMode", 1.0f);
    pumpFor (20);
    EXPECT_EQ (juce::String ("S>M"), bar.copyChannelButton.getButtonText());

    // The right (side) channel is edited: every "B" parameter goes onto its base one.
    std::vector<float> before;
    for (const auto& [base, second] : kEqBaseBPairs)
    {
        auto* b = p.apvts.getParameter (paramId (second));
        b->beginChangeGesture();
        b->setValueNotifyingHost (b->getValue() < 0.5f ? 0.9f : 0.1f);
        b->endChangeGesture();
        before.push_back (p.apvts.getParameter (paramId (base))->getValue());
    }
    pumpFor (700); // the parameter tree takes values over on its own timer
    p.undoManager.beginNewTransaction();

    e.click (bar.copyChannelButton);
    pumpFor (700);
    for (const auto& [base, second] : kEqBaseBPairs)
        EXPECT_FLOAT_EQ (p.apvts.getParameter (paramId (second))->getValue(),
                         p.apvts.getParameter (paramId (base))->getValue())
            << paramId (base);

    p.undoManager.undo();
    pumpFor (100);
    size_t i = 0;
    for (const auto& [base, second] : kEqBaseBPairs)
        EXPECT_NEAR (before[i++], p.apvts.getParameter (paramId (base))->getValue(), 1e-6f) << paramId (base);
}

// Whatever starts a slot switch, the slot changes once and the host hears of it once: the
// processor follows "presetAB" itself, and the bar only shows the result.
TEST (TopBar, ASlotSwitchFromAnySourceSwitchesOnceAndTellsTheHostOnce)
{
    struct SlotEdits : juce::AudioProcessorListener
    {
        int slotIndex = -1, values = 0, gestures = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            values += index == slotIndex ? 1 : 0;
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            gestures += index == slotIndex ? 1 : 0;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };
    enum class Source { hostOnMessageThread, hostOnItsThread, topBarButton, restore };
    struct Row
    {
        const char* name;
        Source source;
        int switches, values, gestures; // a restore sets the slot without a switch
    };
    const Row rows[] = {
        { "host write, message thread", Source::hostOnMessageThread, 1, 1, 1 },
        { "host write, host thread", Source::hostOnItsThread, 1, 1, 1 },
        { "top bar button", Source::topBarButton, 1, 1, 1 },
        { "restore", Source::restore, 0, 1, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ThalrenEQProcessor p;
        juce::MemoryBlock onB;
        {
            ThalrenEQProcessor source;
            setPlain (source, "presetAB", 1.0f);
            source.handleUpdateNowIfNeeded(); // the switch follows the write
            source.getStateInformation (onB);
        }
        EditorWindow e (p);
        auto& bar = *e->topBar;
        SlotEdits host;
        host.slotIndex = p.apvts.getParameter ("presetAB")->getParameterIndex();
        p.addListener (&host);
        const int switchesBefore = p.presets.getSwitchCount();

        switch (row.source)
        {
            case Source::hostOnMessageThread:
                setPlain (p, "presetAB", 1.0f);
                break;
            case Source::hostOnItsThread:
                std::thread ([&] { setPlain (p, "presetAB", 1.0f); }).join();
                break;
            case Source::topBarButton:
                e.click (bar.abToggle, 0.75f);
                break;
            case Source::restore:
                p.setStateInformation (onB.getData(), (int) onB.getSize());
                break;
        }
        pumpFor (80);
        p.removeListener (&host);

        EXPECT_TRUE (p.presets.activeABSlot.load());
        EXPECT_EQ (p.presets.getSwitchCount() - switchesBefore, row.switches);
        EXPECT_EQ (host.values, row.values);
        EXPECT_EQ (host.gestures, row.gestures);
        EXPECT_EQ (1, bar.abToggle.targetPosition);
        EXPECT_EQ (juce::String ("B > A"), bar.copyAbButton.getButtonText());
    }
}
