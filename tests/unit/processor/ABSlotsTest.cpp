#include "StateTestSupport.h"
#include "../../ProcessorTestAccess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace korvid;
using namespace statetest;

namespace
{
using ABSlots = SandboxedProcessorTest;

// The sound of a slot: every parameter except the slot choice itself.
std::map<juce::String, float> sound (ThalrenEQProcessor& p)
{
    auto values = allValues (p);
    values.erase ("presetAB");
    return values;
}

void dialInA (ThalrenEQProcessor& p)
{
    for (const auto& [id, v] : std::initializer_list<std::pair<const char*, float>> { { "lfGain", 6.0f },
                                                                                      { "hmfFreq", 8000.0f },
                                                                                      { "styleA", 2.0f },
                                                                                      { "drive", 30.0f },
                                                                                      { "stereoLink", 0.0f },
                                                                                      { "lfGainB", -2.0f },
                                                                                      { "clipper", 0.0f },
                                                                                      { "stepFreq", 0.0f },
                                                                                      { "lmfFreq", 333.0f } })
        set (p, id, v);
}

// Holds up the thread that writes the given parameter (the first time it does) until
// `release` is set, after raising `writing`: a load that takes a while.
struct BlockWhileWriting : juce::AudioProcessorParameter::Listener
{
    BlockWhileWriting (ThalrenEQProcessor& p, const char* id, std::atomic<bool>& writingFlag,
                       std::atomic<bool>& releaseFlag)
        : parameter (*p.apvts.getParameter (id)),
          writing (writingFlag),
          release (releaseFlag)
    {
        parameter.addListener (this);
    }
    ~BlockWhileWriting() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (std::exchange (blocked, true))
            return;
        writing = true;
        for (int i = 0; i < 500 && ! release.load(); ++i) // gives up after five seconds
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::atomic<bool>& writing;
    std::atomic<bool>& release;
    bool blocked = false;
};

void dialInB (ThalrenEQProcessor& p)
{
    for (const auto& [id, v] : std::initializer_list<std::pair<const char*, float>> { { "lfGain", -9.0f },
                                                                                      { "hfGain", 4.0f },
                                                                                      { "styleA", 1.0f },
                                                                                      { "analogExpansion", 55.0f },
                                                                                      { "mode", 1.0f },
                                                                                      { "hybridMode", 1.0f },
                                                                                      { "stepFreq", 1.0f },
                                                                                      { "lmfFreq", 500.0f } })
        set (p, id, v);
}
} // namespace

TEST_F (ABSlots, SwitchingToTheActiveSlotDoesNothing)
{
    const auto before = save (*processor);
    const int generation = processor->stateGeneration.load();
    ProcessorAccess::chain (*processor).switchRequested = false;

    processor->switchPreset (false);
    EXPECT_EQ (save (*processor), before);
    EXPECT_EQ (processor->stateGeneration.load(), generation);
    EXPECT_FALSE (ProcessorAccess::chain (*processor).switchRequested.load());
    EXPECT_FALSE (ProcessorAccess::slots (*processor).abSlotState[0].isValid());
}

TEST_F (ABSlots, EachSlotKeepsItsSound)
{
    dialInA (*processor);
    const auto soundA = sound (*processor);
    processor->presets.currentPresetId = 1002;

    // The first switch keeps the live sound: B starts as a copy of A.
    ProcessorAccess::chain (*processor).switchRequested = false;
    processor->switchPreset (true);
    EXPECT_TRUE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "presetAB"), 1.0f);
    EXPECT_EQ (sound (*processor), soundA);
    EXPECT_FALSE (ProcessorAccess::chain (*processor).switchRequested.load()) << "nothing was loaded";
    EXPECT_EQ (processor->presets.currentPresetId.load(), kPresetIdFactoryDefault) << "slot B's id";

    dialInB (*processor);
    const auto soundB = sound (*processor);
    ASSERT_NE (soundA, soundB);
    processor->presets.currentPresetId = 1007;

    for (int round = 0; round < 2; ++round)
    {
        const int generation = processor->stateGeneration.load();
        processor->switchPreset (false);
        EXPECT_EQ (sound (*processor), soundA);
        EXPECT_EQ (value (*processor, "presetAB"), 0.0f);
        EXPECT_EQ (processor->presets.currentPresetId.load(), 1002);
        EXPECT_FALSE (processor->stepFreqSnap.load()) << "snap flags follow the slot";
        EXPECT_TRUE (ProcessorAccess::chain (*processor).switchRequested.exchange (false));
        EXPECT_EQ (processor->stateGeneration.load(), generation + 1);

        processor->switchPreset (true);
        EXPECT_EQ (sound (*processor), soundB);
        EXPECT_EQ (processor->presets.currentPresetId.load(), 1007);
        EXPECT_TRUE (processor->stepFreqSnap.load());
    }
}

TEST_F (ABSlots, SlotChangesKeepOversamplingGpuAndBypass)
{
    set (*processor, "oversample", 0.0f);
    processor->switchPreset (true);
    processor->switchPreset (false); // B now stores x1
    set (*processor, "oversample", 2.0f);
    set (*processor, "gpuProcessing", 1.0f);
    set (*processor, "bypass", 1.0f);

    processor->switchPreset (true);
    EXPECT_EQ (value (*processor, "oversample"), 2.0f);
    EXPECT_EQ (value (*processor, "gpuProcessing"), 1.0f);
    EXPECT_EQ (value (*processor, "bypass"), 1.0f);
    EXPECT_EQ (slotValue (ProcessorAccess::slots (*processor).abSlotState[1], "oversample"), 0.0)
        << "the stored slot is not changed by loading it";
}

TEST_F (ABSlots, CopyLoadsAtOnceOnlyIntoTheActiveSlot)
{
    dialInA (*processor);
    const auto soundA = sound (*processor);
    processor->presets.setSlotPresetName (0, "Alpha");
    processor->presets.currentPresetId = 1004;
    processor->switchPreset (true);
    dialInB (*processor);
    const auto soundB = sound (*processor);
    processor->presets.setSlotPresetName (1, "Beta");

    // B active: A > B replaces the live sound at once.
    processor->copyPresetAToB();
    EXPECT_EQ (sound (*processor), soundA);
    EXPECT_EQ (processor->presets.getSlotPresetName (1), "Alpha");
    EXPECT_EQ (processor->presets.abSlotPresetId[1].load(), 1004);
    EXPECT_EQ (processor->presets.currentPresetId.load(), 1004);
    EXPECT_TRUE (value (*processor, "presetAB") > 0.5f);

    // A active: B > A is not what the button offers, but A > B changes only slot B.
    dialInB (*processor);
    processor->switchPreset (false);
    EXPECT_EQ (sound (*processor), soundA);
    set (*processor, "hfGain", -12.0f);
    const auto liveA = sound (*processor);
    processor->copyPresetAToB();
    EXPECT_EQ (sound (*processor), liveA);
    EXPECT_EQ (slotValue (ProcessorAccess::slots (*processor).abSlotState[1], "hfGain"), -12.0)
        << "the live A was captured first";

    // B > A while B is active copies the live B into A without changing the sound.
    processor->switchPreset (true);
    dialInB (*processor);
    processor->copyPresetBToA();
    EXPECT_EQ (sound (*processor), soundB);
    processor->switchPreset (false);
    EXPECT_EQ (sound (*processor), soundB);
}

TEST_F (ABSlots, FactoryPresetResetsTheSoundButKeepsTheEngineSession)
{
    dialInB (*processor); // mode Hybrid
    set (*processor, "hybridTier", 2.0f);
    set (*processor, "oversample", 1.0f);
    set (*processor, "clipper", 0.0f);
    set (*processor, "bypass", 1.0f);
    processor->muteFlags[MuteFlag::drive] = true;
    processor->refCalInDb = 2.0f;
    const int generation = processor->stateGeneration.load();
    ProcessorAccess::chain (*processor).switchRequested = false;

    processor->applyFactoryPreset ({});
    EXPECT_EQ (processor->stateGeneration.load(), generation + 1);
    EXPECT_TRUE (ProcessorAccess::chain (*processor).switchRequested.load());
    EXPECT_EQ (value (*processor, "lfStep"), 50.0f);
    for (const auto* id : { "lfGain", "lmfGain", "hmfGain", "hfGain", "lfGainB", "hfGainB" })
        EXPECT_EQ (value (*processor, id), 0.0f) << id;
    EXPECT_EQ (value (*processor, "clipper"), 1.0f) << "Practical";
    EXPECT_EQ (value (*processor, "analogExpansion"), 0.0f);
    EXPECT_EQ (value (*processor, "mode"), 1.0f);
    EXPECT_EQ (value (*processor, "hybridTier"), 2.0f);
    EXPECT_EQ (value (*processor, "oversample"), 1.0f);
    EXPECT_EQ (value (*processor, "bypass"), 1.0f);
    EXPECT_EQ (value (*processor, "hybridMode"), 0.0f);
    EXPECT_TRUE (processor->muteFlags[MuteFlag::drive].load());
    EXPECT_EQ (processor->refCalInDb, 2.0f);

    // Given values win over the defaults, also for preserved parameters; the frequency
    // snapping is already off when the continuous frequency is set.
    processor->applyFactoryPreset ({ { "stepFreq", 0.0f },
                                     { "lfStep", 123.0f },
                                     { "oversample", 2.0f },
                                     { "lmfGain", std::numeric_limits<float>::quiet_NaN() },
                                     { "noSuchParameter", 1.0f } });
    EXPECT_FALSE (processor->stepFreqSnap.load());
    EXPECT_EQ (value (*processor, "lfStep"), 123.0f);
    EXPECT_EQ (value (*processor, "oversample"), 2.0f);
    EXPECT_EQ (value (*processor, "lmfGain"), 0.0f);
    expectSaneParameters (*processor);
}

// A host restores a state on its own thread while the message thread is about to follow a
// slot change the host made before: the restored state must keep the slot it was saved
// with, not be switched to the other one afterwards.
TEST_F (ABSlots, ARestoreIsNotSwitchedByAnEarlierSlotChange)
{
    set (*processor, "lfGain", 4.0f);
    processor->switchPreset (true);
    set (*processor, "lfGain", -4.0f);
    processor->switchPreset (false);
    const auto savedOnA = save (*processor);

    // The host moves the slot parameter from its thread: the switch is left to the message thread.
    std::thread ([&] { set (*processor, "presetAB", 1.0f); }).join();
    set (*processor, "lfGain", 0.0f);

    // The restore starts first and takes a while (it is held up as it writes the LF gain); the
    // message thread tries to switch meanwhile.
    std::atomic<bool> restoring { false }, released { false };
    std::thread restore ([&] {
        const BlockWhileWriting hold (*processor, "lfGain", restoring, released);
        load (*processor, savedOnA);
    });
    while (! restoring.load())
        std::this_thread::yield();
    std::thread release ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        released = true;
    });
    processor->handleAsyncUpdate();
    restore.join();
    release.join();
    processor->handleUpdateNowIfNeeded();

    EXPECT_FALSE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "presetAB"), 0.0f);
    EXPECT_EQ (value (*processor, "lfGain"), 4.0f);
}

// A host writes slot B from its own thread and then the LF gain, and saves before the switch's
// listeners have heard of it (another writer had the turn): the save holds what the host asked
// for, with nothing told to the host: slot B live with its settings and the host's later write,
// and the settings being left in slot A. Restoring it gives the same.
TEST_F (ABSlots, ASaveMadeBeforeTheSwitchRunsHoldsTheSlotTheHostChose)
{
    set (*processor, "lfGain", 4.0f);
    set (*processor, "hfGain", 2.0f);
    processor->switchPreset (true);
    set (*processor, "lfGain", -4.0f);
    set (*processor, "hfGain", -2.0f);
    processor->switchPreset (false);
    ASSERT_EQ (value (*processor, "lfGain"), 4.0f);

    {
        const auto busy = ProcessorAccess::parameterWriterTurn (*processor).tryTake();
        ASSERT_TRUE (busy);
        std::thread ([&] {
            set (*processor, "presetAB", 1.0f);
            set (*processor, "lfGain", 9.0f);
        }).join();
    }
    ASSERT_EQ (value (*processor, "hfGain"), 2.0f) << "the listeners wait for the writer's turn";

    const auto saved = save (*processor);
    EXPECT_EQ (value (*processor, "hfGain"), 2.0f) << "a save announces no switch";
    const auto xml = decode (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (paramElement (*xml, "presetAB")->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (paramElement (*xml, "lfGain")->getDoubleAttribute ("value"), 9.0) << "written after the slot";
    EXPECT_EQ (paramElement (*xml, "hfGain")->getDoubleAttribute ("value"), -2.0) << "slot B's own";
    auto* slotA = xml->getChildByName ("abSlotA")->getFirstChildElement();
    EXPECT_EQ (paramElement (*slotA, "lfGain")->getDoubleAttribute ("value"), 4.0) << "as the slot write found it";
    EXPECT_EQ (paramElement (*slotA, "hfGain")->getDoubleAttribute ("value"), 2.0);

    // The switch then runs to the same settings.
    processor->handleAsyncUpdate();
    EXPECT_TRUE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "lfGain"), 9.0f);
    EXPECT_EQ (value (*processor, "hfGain"), -2.0f);
    EXPECT_EQ (save (*processor), saved);

    ThalrenEQProcessor reloaded;
    load (reloaded, saved);
    EXPECT_TRUE (reloaded.presets.activeABSlot.load());
    EXPECT_EQ (value (reloaded, "lfGain"), 9.0f);
    EXPECT_EQ (slotValue (ProcessorAccess::slots (reloaded).abSlotState[0], "lfGain"), 4.0);
}

// A host that moves the slot parameter is not told about it again by the switch it causes:
// hosts pass a plug-in's own edits back later, and such a late echo of the old slot would
// undo a state restore made meanwhile.
TEST_F (ABSlots, ASwitchAskedForByTheParameterIsNotEchoedToTheHost)
{
    struct SlotEdits : juce::AudioProcessorListener
    {
        int slotIndex = -1, edits = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            edits += index == slotIndex ? 1 : 0;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    listener.slotIndex = processor->apvts.getParameter ("presetAB")->getParameterIndex();
    processor->addListener (&listener);

    set (*processor, "presetAB", 1.0f); // the host's write, on the message thread
    EXPECT_TRUE (processor->presets.activeABSlot.load()) << "the switch runs inside the host's write";
    processor->handleUpdateNowIfNeeded();
    EXPECT_EQ (listener.edits, 1);

    processor->switchPreset (false); // the editor's switch is announced once
    EXPECT_EQ (value (*processor, "presetAB"), 0.0f);
    EXPECT_EQ (listener.edits, 2);
    processor->removeListener (&listener);
}

// A write of the slot parameter holds the parameter's listener locks while the processor
// reacts; a host restoring a state on its own thread holds the writer's turn and then needs
// those locks. The reaction must not wait for the turn, or the two threads deadlock: the
// switch follows once the turn is free.
TEST_F (ABSlots, ASlotWriteNeverWaitsForTheWritersTurn)
{
    std::atomic<bool> held { false }, written { false };
    bool writtenWhileHeld = false;
    std::thread restorer ([&] {
        auto turn = ProcessorAccess::parameterWriterTurn (*processor).takeWithin (std::chrono::seconds (5));
        ASSERT_TRUE (turn);
        held = true;
        for (int i = 0; i < 500 && ! written.load(); ++i) // gives up after five seconds
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        writtenWhileHeld = written.load();
    });
    while (! held.load())
        std::this_thread::yield();
    set (*processor, "presetAB", 1.0f);
    written = true;
    restorer.join();
    EXPECT_TRUE (writtenWhileHeld) << "the write waited for the writer's turn";

    processor->handleUpdateNowIfNeeded();
    EXPECT_TRUE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "presetAB"), 1.0f);
}

// A stored slot value that is damaged or out of range: the parameter and the active slot
// read it alike, and no slot ever takes the other's settings, through two save and reload
// rounds. Where the state holds its slots, the live settings name the slot they belong to.
TEST_F (ABSlots, AnOddStoredSlotValueNeverMixesTheSlots)
{
    dialInA (*processor);
    const auto soundA = sound (*processor);
    processor->switchPreset (true);
    dialInB (*processor);
    const auto soundB = sound (*processor);

    const auto slotSound = [] (const juce::ValueTree& slot) {
        std::map<juce::String, float> values;
        for (const auto* id : kParameterIds)
            if (juce::String (id) != "presetAB")
                values[id] = (float) slotValue (slot, id);
        return values;
    };

    for (const bool savedOnB : { false, true })
    {
        processor->switchPreset (savedOnB);
        const auto saved = save (*processor);
        for (const auto* stored : { "nan", "inf", "-inf", "1e308", "3.4e38", "-1", "0.5", "2", "180" })
        {
            SCOPED_TRACE (juce::String ("presetAB=") + stored + (savedOnB ? ", saved on B" : ", saved on A"));
            auto xml = decode (saved);
            ASSERT_NE (xml, nullptr);
            paramElement (*xml, "presetAB")->setAttribute ("value", stored);
            auto chunk = encode (*xml);

            for (int round = 0; round < 2; ++round)
            {
                SCOPED_TRACE (round == 0 ? "first load" : "after a save and reload");
                ThalrenEQProcessor reloaded;
                load (reloaded, chunk);
                EXPECT_EQ (reloaded.presets.activeABSlot.load(), savedOnB);
                EXPECT_EQ (value (reloaded, "presetAB") > 0.5f, savedOnB);
                EXPECT_EQ (sound (reloaded), savedOnB ? soundB : soundA);
                EXPECT_EQ (slotSound (ProcessorAccess::slots (reloaded).abSlotState[0]), soundA);
                EXPECT_EQ (slotSound (ProcessorAccess::slots (reloaded).abSlotState[1]), soundB);
                chunk = save (reloaded);
            }
        }
    }
}

// Without stored slots only the value itself decides: the parameter and the active slot must
// take the same reading of it (a value that is finite as a double but not as the parameter's
// float once split them).
TEST_F (ABSlots, AnOddStoredSlotValueIsReadAlikeByTheParameterAndTheSlots)
{
    for (const auto* stored : { "nan", "inf", "-inf", "1e308", "3.4e38", "-1", "0.5", "0.75", "2", "180" })
    {
        SCOPED_TRACE (juce::String ("presetAB=") + stored);
        auto xml = decode (save (*processor));
        ASSERT_NE (xml, nullptr);
        paramElement (*xml, "presetAB")->setAttribute ("value", stored);
        for (const auto* wrapper : { "abSlotA", "abSlotB" })
            while (auto* child = xml->getChildByName (wrapper))
                xml->removeChildElement (child, true);

        ThalrenEQProcessor reloaded;
        load (reloaded, encode (*xml));
        EXPECT_EQ (reloaded.presets.activeABSlot.load(), value (reloaded, "presetAB") > 0.5f);
    }
}

// A state from an older version is cleaned up before it plays (a parameter it lacks gets its
// default, an engine mode without the hybrid stage runs hybrid). The stored slots are compared
// with the live settings after the same clean-up, so a stored slot value that disagrees with
// the live settings never lets one slot's settings overwrite the other.
TEST_F (ABSlots, OlderDataIsComparedWithItsSlotsAfterTheSameCleanUp)
{
    set (*processor, "mode", 1.0f);
    set (*processor, "hybridMode", 1.0f);
    set (*processor, "lfGain", 4.0f);
    processor->switchPreset (true);
    set (*processor, "lfGain", -4.0f);
    processor->switchPreset (false);
    const auto saved = save (*processor);

    struct Row
    {
        const char* name;
        std::function<void (juce::XmlElement&)> age;
    };
    const Row rows[] {
        { "as saved", [] (juce::XmlElement&) {} },
        { "a parameter missing",
          [] (juce::XmlElement& tree) { tree.removeChildElement (paramElement (tree, "contQ"), true); } },
        { "saved before the hybrid stage could be on",
          [] (juce::XmlElement& tree) { paramElement (tree, "hybridMode")->setAttribute ("value", 0); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto xml = decode (saved);
        ASSERT_NE (xml, nullptr);
        row.age (*xml);
        for (const auto* wrapper : { "abSlotA", "abSlotB" })
            row.age (*xml->getChildByName (wrapper)->getFirstChildElement());
        paramElement (*xml, "presetAB")->setAttribute ("value", 2);

        ThalrenEQProcessor reloaded;
        load (reloaded, encode (*xml));
        ThalrenEQProcessor again;
        load (again, save (reloaded));

        EXPECT_FALSE (again.presets.activeABSlot.load());
        EXPECT_EQ (value (again, "lfGain"), 4.0f);
        EXPECT_EQ (slotValue (ProcessorAccess::slots (again).abSlotState[0], "lfGain"), 4.0);
        EXPECT_EQ (slotValue (ProcessorAccess::slots (again).abSlotState[1], "lfGain"), -4.0);
    }
}

namespace
{
// Runs a host's write on a thread of its own the first time the load in progress writes the LF
// gain: a parameter the load has not reached yet (it comes later in the tree) then takes the
// host's write in the middle of the load.
struct WriteDuringLoad : juce::AudioProcessorParameter::Listener
{
    WriteDuringLoad (ThalrenEQProcessor& p, std::function<void()> write)
        : processor (p),
          hostWrite (std::move (write))
    {
        processor.apvts.getParameter ("lfGain")->addListener (this);
    }
    ~WriteDuringLoad() override { processor.apvts.getParameter ("lfGain")->removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (std::exchange (written, true))
            return;
        std::thread (hostWrite).join();
    }
    void parameterGestureChanged (int, bool) override {}

    ThalrenEQProcessor& processor;
    std::function<void()> hostWrite;
    bool written = false;
};

// A parameter tree whose LF gain comes first, so that a load writes it before the rest.
void putLfGainFirst (juce::XmlElement& tree)
{
    auto* lf = paramElement (tree, "lfGain");
    tree.removeChildElement (lf, false);
    tree.insertChildElement (lf, 0);
}
} // namespace

// A host writes Bypass, Polarity, Output Trim or the slot on its own thread while a slot switch
// or a preset load runs (the load has written the LF gain; it writes Polarity before and
// Output Trim after it). Both count from when they began, so every write after that stands,
// whether or not the load has reached the parameter yet. Bypass is kept by both. The loads
// used to give the parameters they keep the values they read when they began, and a switch
// wrote its own slot back over the host's.
TEST_F (ABSlots, HostWritesMadeWhileALoadRunsStand)
{
    set (*processor, "lfGain", 4.0f);
    processor->switchPreset (true);
    set (*processor, "lfGain", -4.0f);
    processor->switchPreset (false);
    auto xml = decode (save (*processor));
    ASSERT_NE (xml, nullptr);
    putLfGainFirst (*xml->getChildByName ("abSlotB")->getFirstChildElement());
    load (*processor, encode (*xml));

    auto preset = processor->apvts.copyState().createXml();
    paramElement (*preset, "lfGain")->setAttribute ("value", -8);
    putLfGainFirst (*preset);
    const auto presetFile = presetFolder().getChildFile ("Later.plpd");
    ASSERT_TRUE (preset->writeTo (presetFile));

    struct Row
    {
        const char* load;
        std::function<void()> run;
        float outputTrim; // what the host's +3 dB written during the load ends as
    };
    const Row rows[] {
        { "a slot switch asked for by the slot parameter",
          [&] {
        set (*processor, "presetAB", 1.0f);
        processor->handleUpdateNowIfNeeded();
         },
          3.0f },
        { "a preset load", [&] { processor->loadPresetFromPath (presetFile, false, false); }, 3.0f },
        };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.load);
        set (*processor, "bypass", 0.0f);
        set (*processor, "polarity", 0.0f);
        set (*processor, "outputTrim", 0.0f);
        {
            const WriteDuringLoad host (*processor, [&] {
                set (*processor, "bypass", 1.0f);
                set (*processor, "polarity", 1.0f);
                set (*processor, "outputTrim", 3.0f);
            });
            row.run();
            ASSERT_TRUE (host.written) << "the load wrote no LF gain";
        }
        EXPECT_EQ (value (*processor, "bypass"), 1.0f);
        EXPECT_EQ (value (*processor, "polarity"), 1.0f);
        EXPECT_EQ (value (*processor, "outputTrim"), row.outputTrim);
        EXPECT_NE (value (*processor, "lfGain"), 4.0f) << "the load took place";
    }

    // Back on slot A, the host writes slot A while the switch to B it asked for runs (on the
    // message thread: another writer had the turn when the host wrote B): the switch never
    // writes B back, and the plug-in follows the host to A.
    processor->switchPreset (false);
    EXPECT_EQ (value (*processor, "lfGain"), 4.0f);
    {
        {
            const auto busy = ProcessorAccess::parameterWriterTurn (*processor).tryTake();
            set (*processor, "presetAB", 1.0f);
        }
        const WriteDuringLoad host (*processor, [&] { set (*processor, "presetAB", 0.0f); });
        processor->runPendingSlotSwitch();
        ASSERT_TRUE (host.written);
    }
    processor->runPendingSlotSwitch();
    EXPECT_EQ (value (*processor, "presetAB"), 0.0f);
    EXPECT_FALSE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "lfGain"), 4.0f);
}

namespace
{
// What a saved state holds of Output Trim: the slot played, the live trim and each slot's.
struct SavedTrims
{
    bool onB = false;
    double live = 0.0, slotA = 0.0, slotB = 0.0;
};

SavedTrims savedTrims (const juce::MemoryBlock& chunk)
{
    SavedTrims t;
    const auto xml = decode (chunk);
    if (xml == nullptr)
        return t;
    t.onB = paramElement (*xml, "presetAB")->getDoubleAttribute ("value") > 0.5;
    t.live = paramElement (*xml, "outputTrim")->getDoubleAttribute ("value");
    for (auto [wrapper, out] : { std::pair { "abSlotA", &t.slotA }, std::pair { "abSlotB", &t.slotB } })
        if (auto* slot = xml->getChildByName (wrapper))
            *out = paramElement (*slot->getFirstChildElement(), "outputTrim")->getDoubleAttribute ("value");
    return t;
}
} // namespace

// From slot A at +12 dB Output Trim (slot B -12 dB), the host writes slots ("A", "B") and trims
// ("x" +6 dB, "y" -6 dB) one after another. Each trim lands in the slot of the last slot write
// before it, and the last slot write is live, whether the switch runs inside each slot write or
// waits (another writer holds the turn) until after all of them; a save made while it waits
// holds the same.
TEST_F (ABSlots, EachWriteLandsInTheSlotOfTheLastSlotWriteBeforeIt)
{
    struct Row
    {
        const char* writes;
        bool onB;
        double slotA, slotB;
    };
    const Row rows[] {
        { "B x", true, 12.0, 6.0 },      { "x B", true, 6.0, -12.0 },      { "B x A", false, 12.0, 6.0 },
        { "B x A B", true, 12.0, 6.0 },  { "B x A y B", true, -6.0, 6.0 }, { "B A", false, 12.0, -12.0 },
        { "B x A y", false, -6.0, 6.0 }, { "x B y A", false, 6.0, -6.0 },
    };
    for (const bool switchWaits : { false, true })
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.writes) + (switchWaits ? ", the switch waits" : ", switched at once"));
            ThalrenEQProcessor p;
            set (p, "outputTrim", 12.0f);
            p.switchPreset (true);
            set (p, "outputTrim", -12.0f);
            p.switchPreset (false);

            {
                auto busy = switchWaits ? ProcessorAccess::parameterWriterTurn (p).tryTake() : WriterTurn::Hold {};
                for (const auto& w : juce::StringArray::fromTokens (row.writes, " ", ""))
                {
                    if (w == "A" || w == "B")
                        set (p, "presetAB", w == "B" ? 1.0f : 0.0f);
                    else
                        set (p, "outputTrim", w == "x" ? 6.0f : -6.0f);
                }
                if (switchWaits)
                {
                    const auto saved = savedTrims (save (p));
                    EXPECT_EQ (saved.onB, row.onB);
                    EXPECT_EQ (saved.live, row.onB ? row.slotB : row.slotA);
                    EXPECT_EQ (saved.slotA, row.slotA);
                    EXPECT_EQ (saved.slotB, row.slotB);
                }
            }
            p.runPendingSlotSwitch();

            EXPECT_EQ (p.presets.activeABSlot.load(), row.onB);
            EXPECT_EQ (value (p, "outputTrim"), (float) (row.onB ? row.slotB : row.slotA));
            const auto saved = savedTrims (save (p));
            EXPECT_EQ (saved.slotA, row.slotA);
            EXPECT_EQ (saved.slotB, row.slotB);
        }
}

// A writer whose own thread holds the writer's turn already comes back to it through a nested
// message loop (a host call that runs the loop): it is told at once that the turn is busy (it
// used to wait half a second for itself), and the switch it came for is heard once the turn is
// free.
TEST_F (ABSlots, ASwitchReachedThroughANestedMessageLoopWaitsForNothing)
{
    set (*processor, "outputTrim", 12.0f);
    processor->switchPreset (true);
    set (*processor, "outputTrim", -12.0f);
    processor->switchPreset (false);
    {
        auto& turn = ProcessorAccess::parameterWriterTurn (*processor);
        const auto held = turn.tryTake();
        ASSERT_TRUE (held);
        // Waiting for its own thread would end only after an hour.
        EXPECT_FALSE (turn.takeWithin (std::chrono::hours (1)));
        set (*processor, "presetAB", 1.0f);
        processor->handleAsyncUpdate();
        EXPECT_EQ (value (*processor, "outputTrim"), 12.0f) << "announced while the turn was held";
    }
    processor->handleUpdateNowIfNeeded();
    EXPECT_TRUE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "outputTrim"), -12.0f);
}

// A save on another thread while a switch is halfway through writing the parameters (held up in
// a listener of the LF gain) holds the slot switched to whole, and the slot left as it was: it
// reads the slots from the same record as the switch, never the parameters it is writing.
TEST_F (ABSlots, ASaveDuringASwitchHoldsTheSwitchedSlotWhole)
{
    dialInA (*processor);
    const auto soundA = sound (*processor);
    processor->switchPreset (true);
    dialInB (*processor);
    const auto soundB = sound (*processor);
    processor->switchPreset (false);
    ASSERT_EQ (sound (*processor), soundA);

    {
        const auto busy = ProcessorAccess::parameterWriterTurn (*processor).tryTake();
        set (*processor, "presetAB", 1.0f);
    }
    std::atomic<bool> writing { false }, released { false };
    juce::MemoryBlock saved;
    {
        const BlockWhileWriting hold (*processor, "lfGain", writing, released);
        std::thread saver ([&] {
            while (! writing.load())
                std::this_thread::yield();
            saved = save (*processor);
            released = true;
        });
        processor->runPendingSlotSwitch();
        saver.join();
    }
    ASSERT_EQ (sound (*processor), soundB);

    ThalrenEQProcessor reloaded;
    load (reloaded, saved);
    EXPECT_TRUE (reloaded.presets.activeABSlot.load());
    EXPECT_EQ (sound (reloaded), soundB);
    std::map<juce::String, float> storedA;
    for (const auto* id : kParameterIds)
        if (juce::String (id) != "presetAB")
            storedA[id] = (float) slotValue (ProcessorAccess::slots (reloaded).abSlotState[0], id);
    EXPECT_EQ (storedA, soundA);
}

// In a new instance slot B was never stored. The host writes Output Trim +6 dB, slot B, slot A,
// -6 dB and slot B, while another writer holds the turn, so none of the switches is heard until
// the end: slot B takes the live settings when it is first chosen (+6 dB), slot A keeps the -6 dB
// written to it, and B plays.
TEST_F (ABSlots, ASlotNeverStoredTakesTheLiveSettingsWhenFirstChosen)
{
    ThalrenEQProcessor p;
    {
        const auto busy = ProcessorAccess::parameterWriterTurn (p).tryTake();
        ASSERT_TRUE (busy);
        for (const auto& w : juce::StringArray::fromTokens ("+6 B A -6 B", " ", ""))
        {
            if (w == "A" || w == "B")
                set (p, "presetAB", w == "B" ? 1.0f : 0.0f);
            else
                set (p, "outputTrim", w == "+6" ? 6.0f : -6.0f);
        }
        const auto saved = savedTrims (save (p));
        EXPECT_TRUE (saved.onB);
        EXPECT_EQ (saved.live, 6.0);
        EXPECT_EQ (saved.slotA, -6.0);
        EXPECT_EQ (saved.slotB, 6.0);
    }
    p.runPendingSlotSwitch();
    EXPECT_TRUE (p.presets.activeABSlot.load());
    EXPECT_EQ (value (p, "outputTrim"), 6.0f);
    const auto saved = savedTrims (save (p));
    EXPECT_EQ (saved.slotA, -6.0);
    EXPECT_EQ (saved.slotB, 6.0);
}

// A host runs many plug-ins on one audio thread, and may hand an instance its parameter changes
// in a call that processes no audio. Instance 1 gets a slot write that way; instance 2, processed
// next on the same thread, reports nothing (no value, no gesture), and instance 1 sends the
// values it switched with its own next block.
TEST_F (ABSlots, TwoInstancesOnOneAudioThreadReportOnlyTheirOwnSwitches)
{
    struct Reports : juce::AudioProcessorListener
    {
        std::atomic<int> values { 0 }, gestures { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };
    ThalrenEQProcessor first, second;
    set (first, "outputTrim", 12.0f);
    first.switchPreset (true);
    set (first, "outputTrim", -12.0f);
    first.switchPreset (false);
    Reports fromFirst, fromSecond;
    first.addListener (&fromFirst);
    second.addListener (&fromSecond);
    first.prepareToPlay (48000.0, 64);
    second.prepareToPlay (48000.0, 64);

    int secondValues = -1, secondGestures = -1, firstValuesWithItsBlock = -1;
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        first.processBlock (block, midi);
        second.processBlock (block, midi);
        set (first, "presetAB", 1.0f); // with a call that processes no audio
        fromFirst.values = 0;
        fromSecond.values = 0;
        fromSecond.gestures = 0;
        second.processBlock (block, midi);
        secondValues = fromSecond.values.load();
        secondGestures = fromSecond.gestures.load();
        first.processBlock (block, midi);
        firstValuesWithItsBlock = fromFirst.values.load();
    });
    audio.join();
    first.removeListener (&fromFirst);
    second.removeListener (&fromSecond);

    EXPECT_EQ (secondValues, 0);
    EXPECT_EQ (secondGestures, 0);
    EXPECT_GT (firstValuesWithItsBlock, 0) << "instance 1's switch went out with its block";
    EXPECT_EQ (value (first, "outputTrim"), -12.0f);
}
