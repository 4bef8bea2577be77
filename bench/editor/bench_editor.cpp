// Editor figures on the message thread, software rendering under a private Xvfb:
// construction and first paint, one timer tick, one full repaint at 1140 and 2280 pixels,
// and the resident memory added by opening the editor.
//   cmake --build build --target korvid_editor_bench && build/bench/korvid_editor_bench

#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include "../../tests/TestHome.h"
#include "../../tests/XvfbSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t).count();
}

long residentKb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

void pump()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

template <typename Fn>
double medianMs (int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto t = Clock::now();
        fn();
        times.push_back (msSince (t));
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main()
{
    ScopedTestHome home;
    XvfbSession display;
    if (! display.ok())
        return 1;
    juce::ScopedJuceInitialiser_GUI juce;
    {
        korvid::ThalrenEQProcessor processor;
        processor.uiScalePercent = 100;
        processor.uiEqCurveExpanded = true;
        processor.uiEqKnobVisible = true;
        pump();
        const long before = residentKb();

        auto t = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::Image first (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g (first);
            editor->paintEntireComponent (g, true);
        }
        const double constructMs = msSince (t);
        pump();
        const long after = residentKb();

        auto* ours = dynamic_cast<korvid::ThalrenEQEditor*> (editor.get());
        ours->stopUpdates();
        const double tickMs = medianMs (300, [&] { ours->timerCallback(); });

        // The same with a sine playing whose level moves every tick, so that the meters, the
        // readouts and the analyser have something new each time (the audio is not timed).
        processor.prepareToPlay (48000.0, 1600);
        juce::AudioBuffer<float> block (2, 1600);
        juce::MidiBuffer midi;
        double phase = 0.0;
        int tickIndex = 0;
        std::vector<double> liveTimes;
        for (int i = 0; i < 300; ++i)
        {
            const float level = std::pow (10.0f, (-30.0f + 24.0f * (float) ((tickIndex++ * 7) % 13) / 12.0f) / 20.0f);
            for (int n = 0; n < block.getNumSamples(); ++n, phase += 2.0 * 3.141592653589793 * 1000.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, n, level * (float) std::sin (phase));
            processor.processBlock (block, midi);
            const auto t0 = Clock::now();
            ours->timerCallback();
            liveTimes.push_back (msSince (t0));
            pump();
        }
        std::sort (liveTimes.begin(), liveTimes.end());
        const double liveTickMs = liveTimes[liveTimes.size() / 2];

        std::printf ("editor construct + first paint (1140 x 1044): %.2f ms\n", constructMs);
        std::printf ("timer tick: %.2f us (x 30 per second = %.4f %% of one core)\n", tickMs * 1000.0,
                     tickMs * 30.0 / 10.0);
        std::printf ("timer tick, sine playing, meters moving: %.2f us median, %.2f us 90th percentile\n",
                     liveTickMs * 1000.0, liveTimes[liveTimes.size() * 9 / 10] * 1000.0);
        for (int width : { 1140, 2280 })
        {
            editor->setSize (width, juce::roundToInt (width / 1140.0f * 1044));
            pump();
            juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            const double paintMs = medianMs (30, [&] {
                juce::Graphics g (canvas);
                editor->paintEntireComponent (g, true);
            });
            std::printf ("full repaint at %d x %d: %.2f ms\n", editor->getWidth(), editor->getHeight(), paintMs);
        }
        std::printf ("resident memory: %ld KiB before, %ld KiB with the editor open (+%ld KiB)\n", before, after,
                     after - before);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    return 0;
}
