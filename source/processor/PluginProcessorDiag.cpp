/*
 * Gathers running figures about the audio processing and turns them into a header, status lines
 * and change events for a shared diagnostic log. The audio thread leaves its figures in the
 * atomics of diag; the sampler registered by ensureGpuLogStarted calls buildGpuLogLine, which
 * reads them, takes and clears the per-interval counters, and reports changes of engine state as
 * events. Until the log is started, recording stops at a flag check, except in noteChunkForLog.
 * The sampler's callbacks hold a pointer to the processor, so stopGpuLog has to run before the
 * processor is destroyed.
 */
#include "processor/PluginProcessor.h"
#include "processor/ProductVersion.h"

#include "dsp/WaveNetEngine.h"
#include "processor/GpuDiagLog.h"
#include "processor/OsVersion.h"
#include "processor/UpdateCheck.h"

namespace korvid
{
namespace
{
// Keeps a value that contains spaces together as one field of the line.
juce::String quoted (const juce::String& s)
{
    return "\"" + s + "\"";
}

int flag (bool b)
{
    return b ? 1 : 0;
}

} // namespace

void ThalrenEQProcessor::ensureGpuLogStarted()
{
    // The exchange lets only the first caller through, so the sampler is registered once even if
    // several threads arrive together.
    if (diag.gpuLogStarted.exchange (true))
        return;

    diag.gpuLogSamplerId = GpuDiagLog::shared().addSampler (
        "Korvid", [this] { return buildGpuLogLine(); }, [this] { return buildGpuLogHeader(); });
}

// The shutdown event goes out while the sampler is still registered. gpuLogStarted stays set
// afterwards, so a later ensureGpuLogStarted does not register again.
void ThalrenEQProcessor::stopGpuLog()
{
    if (! diag.gpuLogStarted)
        return;

    GpuDiagLog::shared().event ("EVENT shutdown id=" + juce::String (diag.gpuLogSamplerId.load()));
    GpuDiagLog::shared().removeSampler (diag.gpuLogSamplerId.load());
}

void ThalrenEQProcessor::logEvent (const juce::String& line)
{
    if (diag.gpuLogStarted)
        GpuDiagLog::shared().event (line);
}

juce::String ThalrenEQProcessor::buildGpuLogHeader() const
{
    using juce::SystemStats;
    const auto hostFile = juce::File::getSpecialLocation (juce::File::hostApplicationPath);

    const auto& gpu = korvidMetalInfo();
    const auto gpuName = juce::String (gpu.deviceName), gpuFamily = juce::String (gpu.gpuFamily);

    juce::String h;
    h << "=== Korvid GPU diag ===\n";
    h << "plugin=Korvid ver=" << UpdateCheck::ownVersion << " build=" << product::buildText()
      << " host=" << juce::PluginHostType().getHostDescription() << "\n";
    h << "os=" << SystemStats::getOperatingSystemName() << " cpu=" << quoted (SystemStats::getCpuModel())
      << " cores=" << SystemStats::getNumCpus() << " ram_mb=" << SystemStats::getMemorySizeInMegabytes() << "\n";
    h << "hostPath=" << quoted (hostFile.getFileName()) << " hostVer=" << quoted (hostFile.getVersion()) << "\n";
    h << "osBuild=" << osBuildVersion() << "\n";
    // An empty name or family becomes n/a, so the field is not left blank. The shift by 20 turns
    // bytes into mebibytes: 8589934592 becomes 8192.
    h << "gpu=" << quoted (gpuName.isEmpty() ? juce::String ("n/a") : gpuName)
      << " family=" << (gpuFamily.isEmpty() ? juce::String ("n/a") : gpuFamily)
      << " vram_mb=" << (juce::int64) (gpu.memorySize >> 20) << " uma=" << flag (gpu.unifiedMemory)
      << " lowpower=" << flag (gpu.lowPower) << " removable=" << flag (gpu.removable) << " devices=" << gpu.deviceCount
      << " metal=" << (gpu.available ? "ok" : "ng") << " d3d12=n/a"
      << " gpuAvail=" << flag (WaveNetEngine::metalAvailable()) << "\n";
    return h;
}

juce::String ThalrenEQProcessor::buildGpuLogLine()
{
    if (! diag.gpuLogStarted)
        return {};

    constexpr auto relaxed = std::memory_order_relaxed;

    const double sampleRate = diag.sampleRate.load (relaxed);
    const int loggedBlockSize = diag.blockSize.load (relaxed);
    // Counters are taken and zeroed in one step, so a line covers the time since the previous one
    // and a block counted meanwhile goes into the next line instead of being lost.
    const int blocks = diag.blockCount.exchange (0, relaxed);
    const double encodeSum = diag.encodeSum.exchange (0.0, relaxed);
    // Encode time as a percentage of the audio's duration: 0.01 s over 10 blocks of 512 samples at
    // 48000 Hz gives 9.375. The conditions avoid a division by zero while no block or no snapshot
    // has been recorded.
    const double encAvg = (blocks >= 1 && sampleRate > 0.0 && loggedBlockSize > 0)
        ? 100.0 * encodeSum * sampleRate / ((double) loggedBlockSize * blocks)
        : 0.0;

    const int underrunTotal = diag.underrunTotal.load (relaxed);
    // The total keeps running, so the line shows its growth since the last one; a total that went
    // back counts as no growth.
    const int dUnder = juce::jmax (0, underrunTotal - diag.underrunLogged);
    diag.underrunLogged = underrunTotal;

    const double lastBlockMs = diag.lastBlockMs.load (relaxed);
    // -1 means that no block has been timed yet. A growing age shows that timed blocks have
    // stopped coming.
    const juce::int64 blockAgoMs = lastBlockMs > 0.0
        ? (juce::int64) (juce::Time::getMillisecondCounterHiRes() - lastBlockMs)
        : -1;

    // These four are read once, so the status line and the events below agree even if a value
    // changes in between.
    const int backend = engineTable.activeBackend;
    const int timeouts = diag.fenceTimeouts.load (relaxed);
    const bool deviceLost = diag.deviceLost.load (relaxed);
    const bool fallback = engineTable.gpuFallbackLatched.load (relaxed);

    juce::String s;
    // Engine name, tierEff, pathEff and v10 are reset as they are read: "-" and -1 mean that
    // noteNonLinearForLog recorded nothing since the last line. encodeMax is held in
    // ten-thousandths of a percent, so 50000 prints as 5.00.
    s << "id=" << diag.gpuLogSamplerId.load() << " SR=" << juce::String (sampleRate) << " BS=" << loggedBlockSize
      << " tier=" << diag.tier.load (relaxed) << " osF=" << diag.osFactor.load (relaxed)
      << " frameNl=" << diag.frameNl.load (relaxed) << " nCh=" << diag.channels.load (relaxed)
      << " offline=" << flag (diag.offline.load (relaxed)) << " byp=" << (rawOn (Param::bypass) ? 1 : 0)
      << " aexp=" << (int) raw (Param::analogExpansion) << " clip=" << (int) raw (Param::clipper)
      << " eng=" << diag.engineName.exchange ("-", relaxed) << " tierEff=" << diag.tierEff.exchange (-1, relaxed)
      << " pathEff=" << diag.pathEff.exchange (-1, relaxed) << " v10=" << flag (diag.v10.exchange (false, relaxed))
      << " wnGate=" << flag (diag.neuralActive.load (relaxed)) << " mode=" << diag.mode.load (relaxed)
      << " hyb=" << diag.hybridMode.load (relaxed) << " drive=" << juce::String (diag.drive.load (relaxed), 3)
      << " blocks=" << blocks << " cpu%=" << juce::String (diag.cpuPercent.load (relaxed), 2)
      << " encAvg%=" << juce::String (encAvg, 2)
      << " encMax%=" << juce::String (diag.encodeMax.exchange (0, relaxed) * 0.0001, 2)
      << " >5%=" << diag.encodeOver5.exchange (0, relaxed) << " >10%=" << diag.encodeOver10.exchange (0, relaxed)
      << " >20%=" << diag.encodeOver20.exchange (0, relaxed) << " >30%=" << diag.encodeOver30.exchange (0, relaxed)
      << " dUnder=" << dUnder << " fallback=" << flag (fallback) << " hits=" << diag.underrunRises.load (relaxed)
      << " timeouts=" << timeouts << " devLost=" << flag (deviceLost) << " bkReq=" << engineTable.requestedBackend
      << " bkAct=" << backend << " swapPend=" << flag (engineTable.swapPending.load (relaxed))
      << " warm=" << flag (engineTable.warmupRunning.load (relaxed)) << " lat=" << engineTable.reportedLatency
      << " enter=" << diag.enterCount.exchange (0, relaxed) << " blockAgoMs=" << blockAgoMs;

    auto& log = GpuDiagLog::shared();

    // Events report changes only: each value is compared with the one last logged, which then
    // moves along, so a steady state adds no further events.
    if (backend != diag.loggedBackend)
    {
        log.event ("EVENT backend_changed from=" + juce::String (diag.loggedBackend) + " to=" + juce::String (backend)
                   + " lat=" + juce::String (engineTable.reportedLatency));
        diag.loggedBackend = backend;
    }

    if (timeouts != diag.loggedTimeouts)
    {
        log.event ("EVENT fence_timeout total=" + juce::String (timeouts));
        diag.loggedTimeouts = timeouts;
    }

    // Logged once: loggedDeviceLost is not cleared here, even if the device comes back.
    if (deviceLost && ! diag.loggedDeviceLost)
    {
        log.event ("EVENT device_lost");
        diag.loggedDeviceLost = true;
    }

    if (fallback != diag.loggedFallback)
    {
        log.event (juce::String ("EVENT fallback_") + (fallback ? "latched" : "cleared"));
        diag.loggedFallback = fallback;
    }

    return s;
}

//==============================================================================
// Audio thread: stores and atomic increments only.

void ThalrenEQProcessor::countBlockEntry() noexcept
{
    // Counted before processHostBlock can return early, whereas blockCount grows only at its end.
    // An enter figure above blocks therefore points to blocks that were unprepared, fully bypassed
    // or passed untouched.
    if (diag.gpuLogStarted.load (std::memory_order_relaxed))
        diag.enterCount.fetch_add (1, std::memory_order_relaxed);
}

// Every chunk, whether or not the log runs.
void ThalrenEQProcessor::noteChunkForLog (float driveFraction, bool neuralActive) noexcept
{
    // Copies of the chain's latched values, so that buildGpuLogLine can report them without
    // reading the chain while the audio thread changes it.
    constexpr auto relaxed = std::memory_order_relaxed;
    diag.mode.store (chain.latchedMode, relaxed);
    diag.hybridMode.store (chain.latchedHybridMode, relaxed);
    diag.drive.store (driveFraction, relaxed);
    diag.neuralActive.store (neuralActive, relaxed);
}

void ThalrenEQProcessor::noteNonLinearForLog (const WaveNetEngine* leftEngine, int tier, int set, bool v10) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (! diag.gpuLogStarted.load (relaxed))
        return;

    // Only the pointer is stored and the log reads it later, so backendName has to return text
    // that outlives the engine.
    diag.engineName.store (leftEngine != nullptr ? leftEngine->backendName() : "-", relaxed);
    diag.tierEff.store (tier, relaxed);
    diag.pathEff.store (set, relaxed);
    diag.v10.store (v10, relaxed);
}

void ThalrenEQProcessor::recordBlockTiming (double, double, int, int numChannels) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (! diag.gpuLogStarted.load (relaxed))
        return;

    diag.blockCount.fetch_add (1, relaxed);
    diag.lastBlockMs.store (juce::Time::getMillisecondCounterHiRes(), relaxed);
    // processHostBlock updates cpuLoad, a smoothed fraction of real time, just before this call;
    // 0.25 becomes 25 percent.
    diag.cpuPercent.store (100.0f * cpuLoad.load (relaxed), relaxed);
    // Under-runs, fence time-outs, a lost device and encode times come only from a GPU
    // engine, and there is none: those fields stay at zero.
    diag.underrunRises.store (0, relaxed);
    diag.underrunTotal.store (0, relaxed);

    // About once a second the slower-moving values are copied for the status line.
    if (diag.snapshotCountdown-- > 1)
        return;

    const int b = chain.currentBlockSize >= 2 ? chain.currentBlockSize : 1;
    const double blocksPerSecond = chain.currentSampleRate / b;
    // 48000 Hz with blocks of 512 gives 93.75, so the next copy comes 93 blocks later. Rates below
    // 2, beyond the upper limit or not a number fall back to 1, a copy with every block, which
    // also keeps the conversion to int in range.
    diag.snapshotCountdown = (blocksPerSecond >= 2.0 && blocksPerSecond < 1.0e9) ? (int) blocksPerSecond : 1;

    diag.fenceTimeouts.store (0, relaxed);
    diag.deviceLost.store (false, relaxed);
    diag.sampleRate.store (chain.currentSampleRate, relaxed);
    // This is the prepared size, not the length of the host's latest block, and the encode average
    // is worked out from it.
    diag.blockSize.store (chain.currentBlockSize, relaxed);
    diag.tier.store (chain.latchedTier, relaxed);
    diag.osFactor.store (chain.osStage == 1 ? 2 : (chain.osStage == 2 ? 4 : 1), relaxed);
    diag.frameNl.store (engineTable.pipelineFrame, relaxed);
    diag.channels.store (numChannels, relaxed);
    diag.offline.store (isNonRealtime(), relaxed);
}

} // namespace korvid
