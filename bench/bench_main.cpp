/*
 * Holds the list of benchmark cases, the two timing helpers and the program entry. Static
 * Registrar objects add the cases before main starts, and main then runs those whose name matches
 * the optional filter, one after another on its own thread. The helpers warm up, call the work in
 * batches to keep clock reads cheap, and reduce the elapsed time to ns per frame.
 */
#include "BenchCases.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvid::bench
{
namespace
{
struct Entry
{
    const char* name;
    BenchFn fn;
};

// A function-local static is built on first use. Registrars in other source files may run before
// this file's own globals are initialised, so a plain global vector might not exist yet.
std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}
} // namespace

void registerBench (const char* name, BenchFn fn)
{
    // Only the pointer is stored, so the name must live as long as the program; KORVID_BENCH
    // passes a string literal. The order of cases across source files is not defined.
    registry().push_back ({ name, fn });
}

void runTimed (const std::string& label, int framesPerCall, int numChannels, double sampleRate,
               const std::function<void()>& process, double seconds)
{
    using Clock = std::chrono::steady_clock;

    for (int i = 0; i < 50; ++i)
        process();

    long long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    while (elapsed < seconds)
    {
        // The clock is read once per 64 calls, so its cost hardly counts. The run can therefore
        // overshoot the requested time by up to one batch.
        for (int i = 0; i < 64; ++i)
            process();
        calls += 64;
        elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    }

    // Example: 6400 calls of 512 frames in 1 s are 3,276,800 frames, so about 305 ns per frame,
    // 153 per stereo sample and 68 times real time at 48 kHz.
    const double frames = (double) calls * framesPerCall;
    const double nsPerFrame = elapsed * 1.0e9 / frames;
    const double nsPerSample = nsPerFrame / (double) numChannels;
    const double realtime = (frames / sampleRate) / elapsed;

    std::printf ("%-46s %9.2f ns/frame %9.2f ns/sample %10.1fx real time (%g Hz, %d ch)\n", label.c_str(), nsPerFrame,
                 nsPerSample, realtime, sampleRate, numChannels);
    std::fflush (stdout);
}

Timing timeRepeated (int framesPerCall, const std::function<void()>& process, int repetitions, double secondsEach)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };

    for (int i = 0; i < 50; ++i)
        process();

    // Calls are timed in groups of about a millisecond: long enough for the clock, short enough
    // that most groups run undisturbed on a shared machine.
    int groupCalls = 1;
    {
        const auto start = Clock::now();
        process();
        // The floor of 100 ns keeps the division finite and limits a group to about 10000 calls. A
        // 30 us call gives groups of 33, and one longer than a millisecond is timed singly.
        const double one = std::max (1.0e-7, seconds (Clock::now() - start));
        groupCalls = std::max (1, (int) (1.0e-3 / one));
    }

    std::vector<double> groups;
    // repetitions and secondsEach matter only as a product, 1.75 s by default. It must be
    // positive, because the code below needs at least one group.
    const double total = secondsEach * std::max (1, repetitions);
    const auto begin = Clock::now();
    while (seconds (Clock::now() - begin) < total)
    {
        const auto start = Clock::now();
        for (int i = 0; i < groupCalls; ++i)
            process();
        groups.push_back (seconds (Clock::now() - start) * 1.0e9 / ((double) groupCalls * framesPerCall));
    }

    std::sort (groups.begin(), groups.end());
    const size_t n = groups.size();
    // With an even count the two middle groups are averaged: for 4 groups, indices 1 and 2.
    const double median = n % 2 == 1 ? groups[n / 2] : 0.5 * (groups[n / 2 - 1] + groups[n / 2]);
    return { groups.front(), median };
}

} // namespace korvid::bench

int main (int argc, char** argv)
{
    const juce::ScopedNoDenormals noDenormals;
    const char* filter = argc > 1 ? argv[1] : nullptr;

    // The filter is a case-sensitive substring, so "engine" selects every case with that text in
    // its name. A filter that matches nothing runs nothing and still returns 0.
    for (const auto& e : korvid::bench::registry())
        if (filter == nullptr || std::strstr (e.name, filter) != nullptr)
            e.fn();

    return 0;
}
