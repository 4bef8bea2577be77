#include "../HostComponent.h"
#include "../PluginHost.h"
#include "../SlotWrites.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "XPointerEvents.h"

namespace
{
// Where the top bar's preset box and the rows of its menu are in a window at 100 %, with one
// preset file in the folder: "User Default", "Factory Default", a separator, the file.
const juce::Point<int> kPresetBox { 268, 20 };
juce::Point<int> presetRow (int row)
{
    constexpr int rowCentres[] = { 52, 78, 0, 113 };
    return { 268, rowCentres[row] };
}

double db (float normalisedTrim)
{
    return normalisedTrim * 48.0 - 24.0;
}

// The live value of a parameter in the plug-in's saved state (NaN when missing).
double savedValue (Steinberg::Vst::IComponent& component, const char* id)
{
    const auto state = host::getComponentState (component);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value");
    return std::nan ("");
}

// A copy of the plug-in's user default with another output trim and LF gain.
void writePreset (const juce::File& userDefault, const juce::File& target, double trimDb, double lfGainDb)
{
    auto xml = juce::XmlDocument::parse (userDefault);
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        if (id == "outputTrim")
            param->setAttribute ("value", trimDb);
        else if (id == "lfGain")
            param->setAttribute ("value", lfGainDb);
    }
    ASSERT_TRUE (xml->writeTo (target));
}

// The user default is the start of every instance of the test program: put back what was there.
struct KeepFile
{
    explicit KeepFile (const juce::File& f)
        : file (f),
          existed (f.loadFileAsData (bytes))
    {}
    ~KeepFile() { existed ? (void) file.replaceWithData (bytes.getData(), bytes.getSize()) : (void) file.deleteFile(); }

    const juce::File file;
    juce::MemoryBlock bytes;
    const bool existed;
};
} // namespace

// With the editor open and audio playing, the user picks Factory Default, a preset or the User
// Default in the preset menu while the host's automation writes Output Trim with a block, a few
// milliseconds before or after the load. The load always lands, and the plug-in plays either the
// load's trim or the automation's: whichever write reached it last. When the automation comes
// just before the load, JUCE's host hands its own automation value to the plug-in again from its
// parameter dispatcher up to a frame later, over the load's value that it shows: the plug-in
// takes that as the host's newest write, and the host shows another trim than it plays. The
// test counts how often.
TEST (HostPresetAutomation, ALoadThatMetAutomationPlaysTheLastWriteThatReachedIt)
{
    host::SlotHost h;
    ASSERT_TRUE (h.ok());
    auto* lfGain = host::findParameter (*h.plugin, "LF Gain");
    ASSERT_NE (lfGain, nullptr);

    const auto presets = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Pellam Audio")
                             .getChildFile ("Korvid")
                             .getChildFile ("Presets");
    const auto userDefault = presets.getChildFile ("User Default.plpd");
    ASSERT_TRUE (userDefault.existsAsFile()) << "the first instance writes it";
    const KeepFile keep (userDefault);
    const auto automated = presets.getChildFile ("Automated.plpd");
    writePreset (userDefault, automated, -6.0, -2.0);
    writePreset (userDefault, userDefault, 6.0, 2.0);

    struct Row
    {
        const char* name;
        int menuRow;
        double trimDb, lfGainDb;
    };
    const Row rows[] = {
        { "Factory Default", 1, 0.0, 0.0 },
        { "a preset", 3, -6.0, -2.0 },
        { "User Default", 0, 6.0, 2.0 },
    };

    host::HostedEditor hosted (*h.plugin);
    ASSERT_NE (hosted.editor, nullptr);
    ASSERT_EQ (1140, hosted.editor->getWidth());
    host::AudioThread audio (*h.plugin);

    constexpr int trials = 16;
    std::mt19937 random (61);
    std::printf ("%-16s %s\n", "load", "the host shows another trim than the plug-in plays (JUCE's host's copy)");
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        int apart = 0, automationStood = 0, loaded = 0, other = 0;
        for (int trial = 0; trial < trials; ++trial)
        {
            // Start: Output Trim +12 dB and LF Gain at a value no load gives, both from the host.
            h.trim->setValue (host::kTrimPlus12);
            lfGain->setValue (0.9f);
            korvid::test::pumpFor (30);

            host::sendButtonEvent (*hosted.editor, kPresetBox, Button1, true);
            host::sendButtonEvent (*hosted.editor, kPresetBox, Button1, false);
            korvid::test::pumpFor (40);

            // The automation's block lands from 10 ms before the pick to 15 ms after it.
            const auto delay = std::chrono::microseconds (std::uniform_int_distribution<> (0, 25000) (random));
            std::thread automation ([&] {
                std::this_thread::sleep_for (delay);
                audio.beforeNextBlock ([&] { h.trim->setValue (host::kTrimMinus12); });
            });
            korvid::test::pumpFor (10);
            host::sendButtonEvent (*hosted.editor, presetRow (row.menuRow), Button1, true);
            host::sendButtonEvent (*hosted.editor, presetRow (row.menuRow), Button1, false);
            korvid::test::pumpFor (150);
            automation.join();
            korvid::test::pumpFor (50);

            const double plays = savedValue (*h.component, "outputTrim");
            const double shows = db (h.trim->getValue());
            loaded += std::abs (savedValue (*h.component, "lfGain") - row.lfGainDb) < 0.01 ? 1 : 0;
            automationStood += std::abs (plays + 12.0) < 0.01 ? 1 : 0;
            other += std::abs (plays + 12.0) < 0.01 || std::abs (plays - row.trimDb) < 0.01 ? 0 : 1;
            if (std::abs (plays - shows) > 0.01)
            {
                if (apart++ == 0)
                    std::printf ("  %s, trial %d: the plug-in plays %g dB, the host shows %g dB\n", row.name, trial,
                                 plays, shows);
            }
        }
        std::printf ("%-16s %d of %d (the automation's trim stood in %d; loads seen %d)\n", row.name, apart, trials,
                     automationStood, loaded);
        EXPECT_EQ (loaded, trials) << "the menu row was not picked";
        EXPECT_EQ (other, 0) << "a trim neither the load nor the automation wrote";
    }
    automated.deleteFile();
}
