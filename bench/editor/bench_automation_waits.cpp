// The audio thread's waits with host automation arriving in processBlock, first with the
// editor closed and then with it open (curve view and analyser showing), under a private Xvfb.
// Blocks of 128 samples at 48 kHz run in real time on an audio thread, which automates eight
// parameters (three of them switches) the way the VST3 wrapper delivers automation: the value
// set, then the parameter's listeners told on that thread. Meanwhile the message thread runs
// its loop as a host's does and writes the same parameters as a host's own UI would, one
// every millisecond.
//
// For every automated change the bench takes the time the call took and whether the audio
// thread blocked in it (a voluntary context switch: waiting for a lock, or in posting a
// message). Calls that blocked are the waits; long calls that did not block are the thread
// being preempted on a busy machine, which the editor-closed runs show on their own. Since
// waits are rare events on a machine that is not loaded, the bench also gives what makes them:
// how long each of the message thread's writes holds the parameter's listener lock (the
// listeners' own time), which the editor's listeners add to.
//
// Each state runs twice: with the message thread on a core of its own, and on a loaded machine,
// where it shares its core with two busy threads and so is often descheduled in the middle of
// whatever it does (the audio thread keeps another core). Seconds per run: 15, or the argument.
//   cmake --build build --target korvid_automation_bench && build/bench/korvid_automation_bench [seconds]

#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include "../../tests/TestHome.h"
#include "../../tests/XvfbSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 128;
constexpr double kRate = 48000.0;

// Parameters the editor shows (knobs, buttons, the curve), most of which the processor only
// reads, so that a wait with the editor closed is rare.
const korvid::Param kAutomated[] = { korvid::Param::outputTrim, korvid::Param::drive,   korvid::Param::clipperDrive,
                                     korvid::Param::lfGain,     korvid::Param::hmfGain, korvid::Param::bypass,
                                     korvid::Param::polarity,   korvid::Param::fltr };

// The audio thread keeps one core; the message thread and the load share another.
const int kCores = std::max (1, (int) sysconf (_SC_NPROCESSORS_ONLN));
const int kMessageCore = kCores - 1, kAudioCore = std::max (0, kCores - 2);

void pinTo (int core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((size_t) core, &set);
    pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

long voluntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

struct Figures
{
    long blocks = 0, changes = 0;
    long waits = 0, waitsOverHalfMs = 0;
    double longestWaitMs = 0.0;
    long callsOverHalfMs = 0;
    double longestCallMs = 0.0;
    long blocksWithAWaitOverHalfMs = 0;
    // The host UI's writes on the message thread.
    long uiWrites = 0;
    double lockHeldTotalMs = 0.0, lockHeldLongestMs = 0.0;
    std::vector<long> waitsByParameter = std::vector<long> (std::size (kAutomated), 0);
};

// The audio thread: real-time blocks, each preceded by the automation of the eight parameters
// (the switches move every 64th block, the continuous ones every block).
void playWithAutomation (korvid::ThalrenEQProcessor& processor, std::vector<juce::AudioProcessorParameter*> params,
                         std::atomic<bool>& playing, Figures& f)
{
    pinTo (kAudioCore);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto due = Clock::now();
    const auto period = std::chrono::microseconds ((int) std::lround (1.0e6 * kBlock / kRate));
    while (playing.load())
    {
        bool waitedOverHalfMs = false;
        for (size_t i = 0; i < params.size(); ++i)
        {
            auto* p = params[i];
            const bool isSwitch = p->isBoolean();
            if (isSwitch && f.blocks % 64 != 0)
                continue;
            const float value = isSwitch ? (float) ((f.blocks / 64 + (long) i) % 2)
                                         : 0.5f + 0.4f * (float) std::sin (0.01 * (double) f.blocks + (double) i);
            const long switchesBefore = voluntarySwitches();
            const auto t = Clock::now();
            p->setValue (value);
            p->sendValueChangedMessageToListeners (value);
            const double ms = std::chrono::duration<double, std::milli> (Clock::now() - t).count();
            const bool blocked = voluntarySwitches() != switchesBefore;
            ++f.changes;
            f.longestCallMs = std::max (f.longestCallMs, ms);
            f.callsOverHalfMs += ms > 0.5 ? 1 : 0;
            if (blocked)
            {
                ++f.waits;
                ++f.waitsByParameter[i];
                f.longestWaitMs = std::max (f.longestWaitMs, ms);
                f.waitsOverHalfMs += ms > 0.5 ? 1 : 0;
                waitedOverHalfMs = waitedOverHalfMs || ms > 0.5;
            }
        }
        f.blocksWithAWaitOverHalfMs += waitedOverHalfMs ? 1 : 0;
        for (int n = 0; n < kBlock; ++n, phase += 2.0 * 3.141592653589793 * 220.0 / kRate)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n, 0.2f * (float) std::sin (phase));
        processor.processBlock (buffer, midi);
        ++f.blocks;
        due += period;
        std::this_thread::sleep_until (due);
    }
}

// One run: the audio thread plays for the given time while the message thread runs its loop
// and writes a parameter as the host's UI every millisecond; on a loaded machine two busy
// threads share the message thread's core.
Figures run (korvid::ThalrenEQProcessor& processor, double seconds, bool loaded)
{
    std::atomic<bool> busy { loaded };
    std::vector<std::thread> load;
    for (int i = 0; loaded && i < 2; ++i)
        load.emplace_back ([&busy] {
            pinTo (kMessageCore);
            volatile double x = 1.0;
            while (busy.load (std::memory_order_relaxed))
                x = x * 1.0000001 + 1.0e-9;
        });

    std::vector<juce::AudioProcessorParameter*> params;
    for (auto param : kAutomated)
        params.push_back (processor.apvts.getParameter (korvid::paramId (param)));

    Figures f;
    std::atomic<bool> playing { true };
    std::thread audio ([&] { playWithAutomation (processor, params, playing, f); });

    const auto end = Clock::now() + std::chrono::milliseconds ((int) (seconds * 1000.0));
    auto nextWrite = Clock::now();
    long uiWrites = 0;
    while (Clock::now() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        if (Clock::now() >= nextWrite)
        {
            auto& p = *dynamic_cast<juce::RangedAudioParameter*> (params[(size_t) (uiWrites % (long) params.size())]);
            const float value = p.isBoolean() ? (float) ((uiWrites / 97) % 2)
                                              : 0.5f + 0.3f * (float) std::cos (0.003 * (double) uiWrites);
            // The listeners run inside this call, under the parameter's listener lock; its thread
            // time is how long the lock is held when nothing preempts the message thread.
            p.beginChangeGesture();
            const double cpu0 = threadCpuMs();
            p.setValueNotifyingHost (value);
            const double held = threadCpuMs() - cpu0;
            p.endChangeGesture();
            f.lockHeldTotalMs += held;
            f.lockHeldLongestMs = std::max (f.lockHeldLongestMs, held);
            ++uiWrites;
            nextWrite += std::chrono::milliseconds (1);
        }
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    playing = false;
    audio.join();
    f.uiWrites = uiWrites;
    busy = false;
    for (auto& t : load)
        t.join();
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    return f;
}

void report (const char* what, const Figures& f)
{
    std::printf ("%s: %ld blocks, %ld automated changes; the audio thread waited in %ld of them, longest %.3f ms, "
                 "%ld over 0.5 ms (in %ld blocks); longest change %.3f ms, %ld over 0.5 ms with preemption\n",
                 what, f.blocks, f.changes, f.waits, f.longestWaitMs, f.waitsOverHalfMs, f.blocksWithAWaitOverHalfMs,
                 f.longestCallMs, f.callsOverHalfMs);
    std::printf ("    the message thread's %ld writes held the parameter's listener lock for %.1f us each on "
                 "average, longest %.1f us (its own time)\n",
                 f.uiWrites, f.uiWrites > 0 ? 1000.0 * f.lockHeldTotalMs / (double) f.uiWrites : 0.0,
                 1000.0 * f.lockHeldLongestMs);
    if (f.waits > 0)
    {
        std::printf ("    waits by parameter:");
        for (size_t i = 0; i < f.waitsByParameter.size(); ++i)
            std::printf (" %s %ld", korvid::paramId (kAutomated[i]), f.waitsByParameter[i]);
        std::printf ("\n");
    }
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 15.0;
    pinTo (kMessageCore);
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
        processor.uiFftEnabled = true;
        processor.prepareToPlay (kRate, kBlock);
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        report ("editor closed", run (processor, seconds, false));
        report ("editor closed, loaded machine", run (processor, seconds, true));

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        for (auto settle = Clock::now(); Clock::now() - settle < std::chrono::seconds (2);)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

        report ("editor open", run (processor, seconds, false));
        report ("editor open, loaded machine", run (processor, seconds, true));

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        processor.releaseResources();
    }
    return 0;
}
