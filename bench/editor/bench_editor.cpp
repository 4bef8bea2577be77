// Editor figures on the message thread, software rendering under a private Xvfb:
// construction and first paint, one timer tick, one full repaint at 1140 and 2280 pixels,
// the resident memory added by opening the editor, and the CPU the open editor takes while
// audio plays in real time (its own 30 Hz timer, repaints, the X server's share), and the
// message thread's share with pink noise playing, the analyser off and at each FFT size, at
// 100 % and 200 %. The first open is measured as a host sees it: resident memory before, with
// the editor open and at its peak, the time until every knob shows its film strip, the longest
// single stretch the message thread was busy, and a second instance's editor opened beside it.
//   cmake --build build --target korvid_editor_bench && build/bench/korvid_editor_bench
// With --captures DIR the first-open figures are followed only by the editor written as PNG
// files at 75, 100, 150 and 200 %; with --compare DIR as well, each is compared with the file
// of the same name there.

#include "../../tests/PinkNoise.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/toolkit/KnobComponentArt.h"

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

long statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string key (field);
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (key.size()));
    return -1;
}

long residentKb()
{
    return statusKb ("VmRSS:");
}

// The peak resident size since the last resetPeakResident (VmHWM).
long peakResidentKb()
{
    return statusKb ("VmHWM:");
}

void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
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

// Runs the message loop until every knob shows its film strip at the size it is drawn; returns
// the longest single dispatch. The wait is bounded: art that never arrives is reported.
double settleKnobArt (double& longestMs, double limitMs = 10000.0)
{
    const auto start = Clock::now();
    longestMs = 0.0;
    while (! korvid::knobArtSettled() && msSince (start) < limitMs)
    {
        const auto t = Clock::now();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        longestMs = std::max (longestMs, msSince (t));
    }
    if (! korvid::knobArtSettled())
        std::printf ("knob art still not complete after %.0f ms\n", limitMs);
    pump();
    return msSince (start);
}

struct OpenFigures
{
    double constructMs = 0.0, firstPaintMs = 0.0, settleMs = 0.0, longestDispatchMs = 0.0, completePaintMs = 0.0;
    // The message thread's own CPU time for the two: what the wall times come to on a quiet machine.
    double constructCpuMs = 0.0, firstPaintCpuMs = 0.0;
    double totalMs() const { return constructMs + firstPaintMs + settleMs + completePaintMs; }
    double longestBlockMs() const
    {
        return std::max ({ constructMs, firstPaintMs, longestDispatchMs, completePaintMs });
    }
};

// Opens an editor as a host does (construction in one message, the first paint in the next),
// then runs the loop until the knob art is complete and paints that complete frame.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (korvid::ThalrenEQProcessor& processor, OpenFigures& f)
{
    auto t = Clock::now();
    auto cpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->addToDesktop (0);
    editor->setVisible (true);
    f.constructMs = msSince (t);
    f.constructCpuMs = 1000.0 * (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - cpu);
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    t = Clock::now();
    cpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    {
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, true);
    }
    f.firstPaintMs = msSince (t);
    f.firstPaintCpuMs = 1000.0 * (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - cpu);
    f.settleMs = settleKnobArt (f.longestDispatchMs);
    t = Clock::now();
    {
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, true);
    }
    f.completePaintMs = msSince (t);
    return editor;
}

// The editor at 75, 100, 150 and 200 % as PNG files, compared with earlier ones when given.
void captureScales (juce::AudioProcessorEditor& editor, const juce::File& folder, const juce::File& reference)
{
    folder.createDirectory();
    // The pointer away from the editor: a hover glow would differ from run to run.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 2590.0f, 1790.0f });
    for (int percent : { 75, 100, 150, 200 })
    {
        editor.setSize (1140 * percent / 100, 1044 * percent / 100);
        pump();
        // A paint at the new size asks for the art at that size; then the complete frame.
        juce::Image shot (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        for (int pass = 0; pass < 2; ++pass)
        {
            double longest = 0.0;
            settleKnobArt (longest);
            shot.clear (shot.getBounds());
            juce::Graphics g (shot);
            editor.paintEntireComponent (g, true);
        }
        const auto file = folder.getChildFile ("editor_" + juce::String (percent) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (shot, out);
        if (! reference.isDirectory())
            continue;
        const auto earlier = juce::ImageFileFormat::loadFrom (reference.getChildFile (file.getFileName()));
        if (! earlier.isValid() || earlier.getBounds() != shot.getBounds())
        {
            std::printf ("capture %d %%: no comparable reference image\n", percent);
            continue;
        }
        int maxDiff = 0;
        long differing = 0;
        juce::Rectangle<int> where;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto a = shot.getPixelAt (x, y), b = earlier.getPixelAt (x, y);
                const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()),
                                          std::abs (a.getAlpha() - b.getAlpha()) });
                maxDiff = std::max (maxDiff, d);
                differing += d > 0 ? 1 : 0;
                if (d > 0)
                    where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
            }
        std::printf ("capture %d %% against %s: max per-channel difference %d of 255, %ld pixels differ (within %s)\n",
                     percent, reference.getFullPathName().toRawUTF8(), maxDiff, differing,
                     where.toString().toRawUTF8());
    }
    editor.setSize (1140, 1044);
    pump();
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

int main (int argc, char** argv)
{
    juce::File captures, reference;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        if (option == "--captures")
            captures = folder;
        else if (option == "--compare")
            reference = folder;
    }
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
        resetPeakResident();
        const long peakBefore = peakResidentKb();

        OpenFigures firstOpen;
        auto editor = openEditor (processor, firstOpen);
        const long peak = peakResidentKb();
        const double constructMs = firstOpen.constructMs + firstOpen.firstPaintMs;
        pump();
        const long after = residentKb();

        std::printf ("resident memory: %ld KiB before the editor, %ld KiB with it open (+%ld KiB), peak during the "
                     "first open %ld KiB (+%ld KiB; peak reset to %ld KiB before)\n",
                     before, after, after - before, peak, peak - before, peakBefore);
        std::printf ("first editor of the process: construct %.1f ms, first paint %.1f ms, knob art complete after "
                     "%.1f ms more, complete frame painted in %.1f ms: first complete frame at %.1f ms; longest "
                     "message-thread block %.1f ms (longest dispatch while the art arrived %.1f ms); message-thread "
                     "CPU: construct %.1f ms, first paint %.1f ms\n",
                     firstOpen.constructMs, firstOpen.firstPaintMs, firstOpen.settleMs, firstOpen.completePaintMs,
                     firstOpen.totalMs(), firstOpen.longestBlockMs(), firstOpen.longestDispatchMs,
                     firstOpen.constructCpuMs, firstOpen.firstPaintCpuMs);
        {
            // A second instance opened beside the first: the art is shared.
            korvid::ThalrenEQProcessor second;
            second.uiScalePercent = 100;
            second.uiEqCurveExpanded = true;
            second.uiEqKnobVisible = true;
            pump();
            OpenFigures secondOpen;
            auto secondEditor = openEditor (second, secondOpen);
            std::printf ("second instance's editor beside the first: complete frame at %.1f ms (construct %.1f, "
                         "first paint %.1f), longest block %.1f ms; resident now %ld KiB\n",
                         secondOpen.totalMs(), secondOpen.constructMs, secondOpen.firstPaintMs,
                         secondOpen.longestBlockMs(), residentKb());
            second.editorBeingDeleted (secondEditor.get());
            secondEditor.reset();
            pump();
        }
        std::fflush (stdout);
        if (captures != juce::File())
        {
            // Captures stand alone: the figures below would take another two minutes.
            captureScales (*editor, captures, reference);
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            return 0;
        }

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
            double longest = 0.0;
            settleKnobArt (longest);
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
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        pump();

        // A host closing and opening the window again: the art is decoded already.
        const auto t = Clock::now();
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
