#pragma once

// Diagnostics: what the status line of the diagnostics log prints about this instance.
//
// Owners and writers:
// - Audio thread: the per-block statistics, with relaxed stores and atomic increments only
//   (countBlockEntry, noteChunkForLog, noteNonLinearForLog and recordBlockTiming in
//   PluginProcessorDiag.cpp); `snapshotCountdown` is its own (preparation restarts it,
//   PluginProcessorPrepare.cpp).
// - Message thread: `gpuLogStarted` and `gpuLogSamplerId` when the log starts or stops
//   (PluginProcessorDiag.cpp).
// - Diagnostics sampler thread: reads everything once a second and takes the per-interval
//   counters by exchange (buildGpuLogLine in PluginProcessorDiag.cpp); the `logged...`
//   fields remember what it last reported and are its own.

#include <atomic>

namespace korvid
{

struct DiagnosticsState
{
    std::atomic<bool> gpuLogStarted { false };
    std::atomic<int> gpuLogSamplerId { 0 };

    std::atomic<int> enterCount { 0 }, blockCount { 0 };
    std::atomic<double> lastBlockMs { 0.0 };
    std::atomic<float> cpuPercent { 0.0f };
    std::atomic<int> underrunRises { 0 }, underrunTotal { 0 };
    std::atomic<int> fenceTimeouts { 0 };
    std::atomic<bool> deviceLost { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 }, tier { 0 }, osFactor { 1 }, frameNl { 0 }, channels { 0 };
    std::atomic<bool> offline { false };
    std::atomic<const char*> engineName { "-" };
    std::atomic<int> tierEff { -1 }, pathEff { -1 };
    std::atomic<bool> v10 { false }, neuralActive { false };
    std::atomic<int> mode { -1 }, hybridMode { -1 };
    std::atomic<float> drive { -1.0f };
    double encodeLast = 0.0;
    std::atomic<double> encodeSum { 0.0 };
    std::atomic<int> encodeOver5 { 0 }, encodeOver10 { 0 }, encodeOver20 { 0 }, encodeOver30 { 0 };
    std::atomic<int> encodeMax { 0 };

    // Audio thread only.
    int snapshotCountdown = 0;

    // Sampler thread only.
    int underrunLogged = 0;
    int loggedBackend = -1, loggedTimeouts = 0;
    bool loggedDeviceLost = false, loggedFallback = false;
};

} // namespace korvid
