#pragma once

// Engine table: the neural engines of every tier, voicing and side, the hand-over of
// engines loaded for another backend, and the latency that the host is told.
//
// Owners and writers:
// - Message thread and the host's activation thread, holding `engineMutex`: load engines
//   into empty slots, stage, retire and free them, choose the backend and tell the host the
//   latency (PluginProcessorEngines.cpp, PluginProcessorReactions.cpp,
//   PluginProcessorPrepare.cpp). The audio thread never takes `engineMutex`.
// - Any thread that changes a parameter: `requestedBackend`, `gpuFallbackLatched`,
//   `v10Requested` and `engineSwitchWanted` (PluginProcessorReactions.cpp; the constructor
//   in PluginProcessor.cpp sets `v10Requested` first).
// - Audio thread: reads the slots without a lock (each slot publishes with release and is
//   read with acquire), moves staged engines into place at the crossfade's silent point and
//   sets `activeBackend`, `pendingLatency`, `gpuEngineActive` and `missingEnginesPosted`
//   (applyDeferredSwitch and noteNeuralStageActive in PluginProcessorEngines.cpp; the
//   stages in PluginProcessorAnalogStage.cpp only read the slots), and holds the chain
//   silent until the latched latency is reported (`awaitingLatencyReport`,
//   awaitingLatencyReport() in PluginProcessorEngines.cpp; preparation clears it).
// - Diagnostics sampler thread: reads `activeBackend`, `requestedBackend`, `swapPending`,
//   `warmupRunning`, `reportedLatency` and `gpuFallbackLatched` (PluginProcessorDiag.cpp),
//   which is why they are atomic.
// - Editor (message thread): reads `gpuEngineActive` and `gpuFallbackLatched` through the
//   processor's accessors.

#include "processor/EngineSlot.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvid
{

struct EngineTable
{
    // [tier][normal, boost][left, right]
    EngineSlot engines[3][2][2];
    EngineSlot v10Engines[2][2];
    // Engines loaded for another backend wait here until the audio thread swaps them in;
    // the ones they replace wait in `retiredEngines` until the message thread frees them.
    EngineSlot stagedEngines[3][2][2];
    EngineSlot retiredEngines[3][2][2];
    std::recursive_mutex engineMutex;

    // The hand-over of staged engines between the message thread and the audio thread.
    std::atomic<bool> swapPending { false }, switchInProgress { false };
    std::atomic<int> requestedBackend { 0 }, activeBackend { 0 };
    // Message thread; read by the audio thread only after it took `swapPending`.
    int stagingBackend = 0;
    // Activation thread (under the lock); the message thread reads it under the lock.
    int pipelineFrame = 0, stagingPipelineFrame = 0;
    std::thread warmupThread;
    std::atomic<bool> warmupRunning { false }, warmupCancel { false }, warmupDone { false };

    // The latency the host is told (message or activation thread), and the one the latched
    // stage has (audio thread at the silent point, activation thread in preparation). While
    // a report is under way the host may or may not have read the new value yet, so the
    // host is known to hold `reportedLatency` only when no report is under way.
    std::atomic<int> reportedLatency { -1 };
    std::atomic<int> pendingLatency { 0 };
    std::atomic<int> latencyReportsUnderway { 0 };

    // Audio thread: a latch whose latency the host has not been told keeps the chain silent
    // at the switch's silent point until the message thread has told it, so the chain is
    // never heard at a lag other than the one the host compensates. A message thread alive
    // reports within its poll interval (10 ms) and a dispatch; one that has not reported in
    // ten crossfades' time is stalled (a host busy loading, a blocking dialog), and the
    // chain then plays rather than stay silent for as long as the stall lasts. The limit is
    // wall-clock time, as the message thread's is: in an offline render, audio runs many
    // times faster than the message thread answers, and a limit counted in samples would
    // run out before any live message thread could report.
    static constexpr double kLatencyReportWaitLimitSeconds = 0.2;
    bool awaitingLatencyReport = false;
    std::int64_t latencyReportAwaitedSinceTicks = 0;

    // A parameter asked for other engines; a request that only retries loading must not
    // restart the crossfade when nothing new could be loaded.
    std::atomic<bool> engineSwitchWanted { false };
    // Audio thread: asks once per latched setting for missing engines.
    bool missingEnginesPosted = false;
    std::atomic<bool> gpuEngineActive { false };
    std::atomic<bool> gpuFallbackLatched { false };
    // Written by the parameter reactions on any thread, read by engine loads.
    std::atomic<bool> v10Requested { false };
};

} // namespace korvid
