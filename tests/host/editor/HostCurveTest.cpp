#include "../../PinkNoise.h"
#include "../HostChunk.h"
#include "../HostRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "../EditorCapture.h"

// The expanded editor of the bundle, playing: the curve and the live spectra as a host shows
// them.
namespace
{
using host::pluginXml;

// The curve open with its knobs, at a window scale.
juce::NamedValueSet expandedAt (int percent)
{
    juce::NamedValueSet settings;
    settings.set ("uiEqCurveExpanded", 1);
    settings.set ("uiEqKnobVisible", 1);
    settings.set ("uiScalePercent", percent);
    return settings;
}

using host::setByText;
} // namespace

TEST (HostCurve, ExpandedEditorShowsTheCurveAndLiveSpectra)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    setByText (*plugin, "M/S Stereo Mode", "0");
    setByText (*plugin, "LF Gain", "4");
    setByText (*plugin, "HMF Gain", "6");
    setByText (*plugin, "HF Gain", "-2");

    ASSERT_NO_FATAL_FAILURE (host::restoreUiSettings (*plugin, expandedAt (100)));

    plugin->prepareToPlay (48000.0, 512);
    std::atomic<bool> playing { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        PinkNoise pink (5);
        auto next = std::chrono::steady_clock::now();
        while (playing)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = 0.12f * pink.next();
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            plugin->processBlock (block, midi);
            next += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (next);
        }
    });

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        korvid::test::pumpFor (1800);
        EXPECT_EQ (editor->getHeight(), 1044); // the expanded layout
        const auto shot = host::captureWindow (*editor);
        ASSERT_TRUE (shot.isValid());
        host::saveArtefact (shot, "host-curve-pink-100");

        // The plot (678 .. 1004 at 100 %) holds the curve's blue and the spectra's tints.
        const auto plot = shot.getClippedImage ({ 50, 690, 1080, 300 });
        EXPECT_GT (host::distinctColours (plot), 40);
        editor.reset();
    }
    playing = false;
    audio.join();
    plugin->releaseResources();
}

// At 200 % with the curve open the window (2280 x 2088) is taller than this X screen: it opens as
// large as fits with the layout's proportions, and the project still holds the user's 200 %.
TEST (HostCurve, AWindowTallerThanTheScreenOpensAsLargeAsFitsAndKeepsTheScale)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NO_FATAL_FAILURE (host::restoreUiSettings (*plugin, expandedAt (200)));

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    ASSERT_LT (screen.getHeight(), 2088);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        korvid::test::pumpFor (800);
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_LE (h, screen.getHeight());
        EXPECT_GT (h, screen.getHeight() - 2); // as large as fits
        EXPECT_LE (w, screen.getWidth());
        EXPECT_NEAR ((float) h, (float) w * 1044.0f / 1140.0f, 1.0f);
        const auto shot = host::captureWindow (*editor);
        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getHeight(), h);
        host::saveArtefact (shot, "host-curve-200-fits-screen");
        editor.reset();
    }
    juce::MemoryBlock chunk;
    plugin->getStateInformation (chunk);
    const auto xml = pluginXml (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiScalePercent"), 200);
}
