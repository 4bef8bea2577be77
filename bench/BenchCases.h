#pragma once

// Tiny benchmark registry shared by the bench/*.cpp files. A file adds its cases with
//
//     KORVID_BENCH (myCase) { ... korvid::bench::runTimed (...); }
//
// and bench_main.cpp runs every registered case (or those whose name contains argv[1]).

#include <functional>
#include <string>

namespace korvid::bench
{

using BenchFn = void (*)();

void registerBench (const char* name, BenchFn fn);

struct Registrar
{
    Registrar (const char* name, BenchFn fn) { registerBench (name, fn); }
};

// Calls `process` (which handles framesPerCall frames of numChannels channels) repeatedly for
// about `seconds` of wall time after a short warm-up, then prints ns per frame, ns per sample
// (frame x channel) and the real-time factor at sampleRate.
void runTimed (const std::string& label, int framesPerCall, int numChannels, double sampleRate,
               const std::function<void()>& process, double seconds = 1.0);

// Nanoseconds per frame of `process` (framesPerCall frames per call) over about
// repetitions x secondsEach seconds, after a short warm-up, timed in groups of calls of about a
// millisecond: the best and the median group. A busy machine mostly slows single groups down,
// so the best is the steadier figure and the median shows the spread.
struct Timing
{
    double bestNsPerFrame = 0.0;
    double medianNsPerFrame = 0.0;
};

Timing timeRepeated (int framesPerCall, const std::function<void()>& process, int repetitions = 7,
                     double secondsEach = 0.25);

} // namespace korvid::bench

#define KORVID_BENCH(name)                                                 \
 static void name();                                                       \
 static const ::korvid::bench::Registrar name##Registrar { #name, &name }; \
 static void name()
