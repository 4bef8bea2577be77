#pragma once

// A DAW playing the bundle while it automates the equaliser: its writes reach the plug-in with
// the block that carries the automation point, on the host's audio thread (JUCE's VST3 client
// applies them just before the block), or from the host's UI thread, while the host's message
// loop runs beside the audio, paced in real time or as fast as an offline export renders. Used
// by the host harness and, with the plug-in's editor open (which makes the host's UI thread the
// plug-in's message thread), by the editor host program.

#include "HostRender.h"
#include "editor/HostedEditor.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace eqautomation
{
using korvid::test::pumpFor;
using korvid::test::pumpUntil;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kProbeAmp = 0.12589254117941673; // -18 dBFS
// The automation point at 1.00 s lies in the block that starts at 0.992 s.
constexpr int kPointBlock = 48000 / kBlock;
constexpr int kPointBlockStart = kPointBlock * kBlock;

enum class Pace { offline, realTime };
// How the host makes the writes of a scenario: not at all, as automation with their blocks, or
// from its UI thread while the audio thread waits just before those blocks.
// With the plug-in's editor open, the host's UI thread is the plug-in's message thread: a write
// from it is a knob move as the plug-in's own editor makes it.
enum class Road { none, withTheBlock, fromTheUiThreadBefore };

struct Write
{
    const char* name; // as the host shows the parameter
    const char* text; // the value as the host would type it
};

struct TimedWrite
{
    int block;
    Write write;
};

// What the host sets up from its UI thread before playing, the sine it plays, and the writes it
// makes while playing.
struct Scenario
{
    const char* label;
    std::vector<Write> setup;
    double probeHz;
    std::vector<TimedWrite> writes;
    int blocks = kPointBlock + 47; // half a second after the point
};

inline void PrintTo (const Scenario& s, std::ostream* os)
{
    *os << s.label;
}

inline float normalisedFor (juce::AudioPluginInstance& plugin, const Write& w)
{
    auto* p = host::findParameter (plugin, w.name);
    EXPECT_NE (p, nullptr) << w.name;
    return p == nullptr ? 0.0f : p->getValueForText (w.text);
}

// Plays the scenario's sine through a fresh instance on a host audio thread, with the message
// loop running on this thread meanwhile (and the plug-in's editor open, when asked), and returns
// the first output channel.
inline std::vector<float> play (const Scenario& s, Pace pace, Road road, bool withEditor = false)
{
    std::vector<float> out;
    auto plugin = host::load (kRate, kBlock);
    if (plugin == nullptr)
        return out;
    std::unique_ptr<host::HostedEditor> editor;
    if (withEditor)
    {
        editor = std::make_unique<host::HostedEditor> (*plugin);
        EXPECT_NE (editor->editor, nullptr);
    }
    for (const auto& w : s.setup)
    {
        host::findParameter (*plugin, w.name)->setValue (normalisedFor (*plugin, w));
        pumpFor (100);
    }
    plugin->prepareToPlay (kRate, kBlock);
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> writes;
    for (const auto& t : s.writes)
        writes.emplace_back (host::findParameter (*plugin, t.write.name), normalisedFor (*plugin, t.write));

    std::atomic<bool> finished { false };
    std::atomic<int> uiWriteWanted { -1 }, uiWriteDone { -1 };
    out.resize ((size_t) (s.blocks * kBlock));
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, kBlock);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        const auto blockTime = std::chrono::duration<double> (kBlock / kRate);
        for (int b = 0; b < s.blocks; ++b)
        {
            // In real time the host's audio callback comes when the block is due, and the host
            // hands the block's automation over inside it.
            if (pace == Pace::realTime)
                std::this_thread::sleep_until (
                    start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (b * blockTime));
            for (int i = 0; i < kBlock; ++i)
            {
                const float v = (float) (kProbeAmp * std::sin (kTwoPi * s.probeHz * (b * kBlock + i) / kRate));
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            for (size_t k = 0; k < s.writes.size(); ++k)
            {
                if (s.writes[k].block != b || road == Road::none)
                    continue;
                if (road == Road::withTheBlock)
                {
                    writes[k].first->setValue (writes[k].second);
                    continue;
                }
                uiWriteWanted = (int) k;
                // Bounded, so a stuck message loop fails the test instead of hanging it.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                while (uiWriteDone.load() != (int) k && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            plugin->processBlock (block, midi);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + kBlock, out.begin() + b * kBlock);
        }
        finished = true;
    });
    const bool done = pumpUntil (
        [&] {
        if (const int k = uiWriteWanted.load(); k >= 0 && uiWriteDone.load() != k)
        {
            writes[(size_t) k].first->setValue (writes[(size_t) k].second);
            uiWriteDone = k;
        }
        return finished.load();
        },
        60000);
    audio.join();
    EXPECT_TRUE (done) << "the render did not finish";
    editor.reset();
    plugin->releaseResources();
    return out;
}

// The first sample at which two renders differ, or -1.
inline int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto [x, y] = std::mismatch (a.begin(), a.end(), b.begin(), b.end());
    return x == a.end() && y == b.end() ? -1 : (int) (x - a.begin());
}

inline double rmsOf (const std::vector<float>& y, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) y[(size_t) i] * y[(size_t) i];
    return std::sqrt (sum / juce::jmax (1, end - start));
}

// Where the level (over 10 ms windows) first stands 6 dB above the level before `from`: the end
// of the first such window, or -1.
inline int sixDbAbove (const std::vector<float>& y, int from)
{
    constexpr int window = 480;
    const double before = rmsOf (y, from - 10 * window, from);
    for (int end = from + 1; end <= (int) y.size(); ++end)
        if (rmsOf (y, juce::jmax (0, end - window), end) >= 2.0 * before)
            return end;
    return -1;
}

// Largest |y[i] - y[i - 1]| over [start, end): the click measure used for bypass and polarity.
inline double largestStep (const std::vector<float>& y, int start, int end)
{
    double m = 0.0;
    for (int i = juce::jmax (start, 1); i < end; ++i)
        m = juce::jmax (m, (double) std::abs (y[(size_t) i] - y[(size_t) i - 1]));
    return m;
}

inline std::string timeOf (int sample)
{
    return sample < 0 ? std::string ("never") : juce::String (sample / kRate, 4).toStdString() + " s";
}

// Each automates one equaliser setting at 1.00 s from a setting where it changes the level of
// the sine played by 6 dB or more.
inline const std::vector<Scenario>& automatedSteps()
{
    static const std::vector<Scenario> steps {
        { "lfGain",
          { { "Clipper Mode", "OFF" }, { "LF Freq", "100" } },
          100.0,
          { { kPointBlock, { "LF Gain", "12" } } } },
        { "lmfFreq",
          { { "Clipper Mode", "OFF" }, { "LMF Gain", "12" }, { "LMF Freq", "75" } },
          1000.0,
          { { kPointBlock, { "LMF Freq", "1000" } } } },
        { "hfShelf",
          { { "Clipper Mode", "OFF" }, { "HF Freq", "2500" }, { "HF Gain", "12" }, { "HF Shelf", "Off" } },
          10000.0,
          { { kPointBlock, { "HF Shelf", "On" } } } },
    };
    return steps;
}

} // namespace eqautomation
