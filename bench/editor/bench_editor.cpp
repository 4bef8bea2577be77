// Editor figures on the message thread, software rendering under a private Xvfb:
// construction and first paint, one timer tick, one full repaint at 1140 and 2280 pixels,
// the resident memory added by opening the editor, and the CPU the open editor takes while
// audio plays in real time (its own 30 Hz timer, repaints, the X server's share), and the
// message thread's share with pink noise playing, the analyser off and at each FFT size, at
// 100 % and 200 %.
//   cmake --build build --target korvid_editor_bench && build/bench/korvid_editor_bench

#include "../../tests/PinkNoise.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include "../../tests/TestHome.h"
#include "../../tests/XvfbSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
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

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// User plus system time of another process, from /proc (clock ticks).
double processCpuSeconds (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod (field);
    return ticks / (double) sysconf (_SC_CLK_TCK);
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
// Plays pink noise through the processor in real time, in blocks of 512 samples at 48 kHz, on
// its own thread (as a host's audio thread would; its time is not the editor's).
class PinkNoisePlayer
{
public:
    explicit PinkNoisePlayer (korvid::ThalrenEQProcessor& p)
        : processor (p)
    {
        processor.prepareToPlay (48000.0, 512);
        thread = std::thread ([this] { run(); });
    }
    ~PinkNoisePlayer()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        PinkNoise pink (7);
        auto due = Clock::now();
        while (! stop)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = 0.1f * pink.next();
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            processor.processBlock (block, midi);
            due += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (due);
        }
    }

    korvid::ThalrenEQProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The message thread's share of one core while the editor runs on its own for the given time,
// after a moment to settle (a resize rebuilds cached art); the loop waits for events as a
// host's does.
double messageThreadShare (double seconds)
{
    for (auto settle = Clock::now(); msSince (settle) < 1500.0;)
        juce::dispatchNextMessageOnSystemQueue (false);
    const auto start = Clock::now();
    const double cpu0 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    while (msSince (start) < seconds * 1000.0)
        juce::dispatchNextMessageOnSystemQueue (false);
    return 100.0 * (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - cpu0) / (msSince (start) / 1000.0);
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

        std::printf ("first editor of the process, construct + first paint (1140 x 1044, the knob art decoded "
                     "now): %.2f ms\n",
                     constructMs);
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
            // The same with the chrome's ground rendered anew each time, as after a resize.
            const double uncachedMs = medianMs (10, [&] {
                ours->chrome.chromeKey = {};
                juce::Graphics g (canvas);
                editor->paintEntireComponent (g, true);
            });
            std::printf ("full repaint at %d x %d: %.2f ms with the cached ground, %.2f ms rendering it anew\n",
                         editor->getWidth(), editor->getHeight(), paintMs, uncachedMs);
        }

        // The open editor left alone while a sine plays in real time on an audio thread:
        // the message thread runs the editor's own timer and repaints what changed.
        editor->setSize (1140, 1044);
        pump();
        std::atomic<bool> playing { true };
        double audioCpu = 0.0;
        std::thread audio ([&] {
            const int n = 480;
            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer none;
            double ph = 0.0;
            const double start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            auto due = Clock::now();
            while (playing.load())
            {
                for (int i = 0; i < n; ++i, ph += 2.0 * 3.141592653589793 * 440.0 / 48000.0)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 0.25f * (float) std::sin (ph));
                processor.processBlock (buffer, none);
                due += std::chrono::microseconds (10000);
                std::this_thread::sleep_until (due);
            }
            audioCpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
        });
        ours->startUpdates();
        const double seconds = 10.0;
        const double threadStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const double processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const double serverStart = processCpuSeconds (display.serverPid());
        // A host's event loop: sleep until the next event, dispatch it.
        const auto end = Clock::now() + std::chrono::milliseconds ((int) (seconds * 1000.0));
        while (Clock::now() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
        const double messageCpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadStart;
        const double serverCpu = processCpuSeconds (display.serverPid()) - serverStart;
        playing = false;
        audio.join();
        const double processCpu = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
        ours->stopUpdates();
        std::printf ("open editor, sine playing, %.0f s: message thread %.2f %% of one core, whole process "
                     "less the audio thread %.2f %%, X server %.2f %% (audio thread %.2f %%)\n",
                     seconds, 100.0 * messageCpu / seconds, 100.0 * (processCpu - audioCpu) / seconds,
                     100.0 * serverCpu / seconds, 100.0 * audioCpu / seconds);

        // The expanded editor with pink noise playing, the analyser off and at each size.
        ours->startUpdates();
        {
            PinkNoisePlayer player (processor);
            for (int width : { 1140, 2280 })
            {
                editor->setSize (width, juce::roundToInt (width / 1140.0f * 1044));
                processor.uiFftEnabled = false;
                std::printf ("editor CPU share at %d px, pink noise playing, analyser off: %.1f %% of one core\n",
                             width, messageThreadShare (4.0));
                processor.uiFftEnabled = true;
                for (int index = 0; index < 3; ++index)
                {
                    processor.uiFftSize = index;
                    std::printf ("editor CPU share at %d px, pink noise playing, analyser order %d: %.1f %% of one "
                                 "core\n",
                                 width, 11 + index, messageThreadShare (4.0));
                }
                std::fflush (stdout);
            }
        }
        ours->stopUpdates();
        std::printf ("resident memory: %ld KiB before, %ld KiB with the editor open (+%ld KiB)\n", before, after,
                     after - before);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        pump();

        // A host closing and opening the window again: the art is decoded already.
        t = Clock::now();
        editor.reset (processor.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        {
            juce::Image again (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (again);
            editor->paintEntireComponent (g, true);
        }
        std::printf ("editor opened again, construct + first paint: %.2f ms\n", msSince (t));
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    return 0;
}
