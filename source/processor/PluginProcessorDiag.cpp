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
    if (gpuLogStarted.exchange (true))
        return;

    gpuLogSamplerId = GpuDiagLog::shared().addSampler (
        "Korvid", [this] { return buildGpuLogLine(); }, [this] { return buildGpuLogHeader(); });
}

void ThalrenEQProcessor::stopGpuLog()
{
    if (! gpuLogStarted)
        return;

    GpuDiagLog::shared().event ("EVENT shutdown id=" + juce::String (gpuLogSamplerId.load()));
    GpuDiagLog::shared().removeSampler (gpuLogSamplerId.load());
}

void ThalrenEQProcessor::logEvent (const juce::String& line)
{
    if (gpuLogStarted)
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
    if (! gpuLogStarted)
        return {};

    constexpr auto relaxed = std::memory_order_relaxed;

    const double sampleRate = diagSampleRate.load (relaxed);
    const int loggedBlockSize = diagBlockSize.load (relaxed);
    const int blocks = diagBlockCount.exchange (0, relaxed);
    const double encodeSum = diagEncodeSum.exchange (0.0, relaxed);
    const double encAvg = (blocks >= 1 && sampleRate > 0.0 && loggedBlockSize > 0)
        ? 100.0 * encodeSum * sampleRate / ((double) loggedBlockSize * blocks)
        : 0.0;

    const int underrunTotal = diagUnderrunTotal.load (relaxed);
    const int dUnder = juce::jmax (0, underrunTotal - diagUnderrunLogged);
    diagUnderrunLogged = underrunTotal;

    const double lastBlockMs = diagLastBlockMs.load (relaxed);
    const juce::int64 blockAgoMs = lastBlockMs > 0.0
        ? (juce::int64) (juce::Time::getMillisecondCounterHiRes() - lastBlockMs)
        : -1;

    const int backend = activeBackend;
    const int timeouts = diagFenceTimeouts.load (relaxed);
    const bool deviceLost = diagDeviceLost.load (relaxed);
    const bool fallback = gpuFallbackLatched.load (relaxed);

    juce::String s;
    s << "id=" << gpuLogSamplerId.load() << " SR=" << juce::String (sampleRate) << " BS=" << loggedBlockSize
      << " tier=" << diagTier.load (relaxed) << " osF=" << diagOsFactor.load (relaxed)
      << " frameNl=" << diagFrameNl.load (relaxed) << " nCh=" << diagChannels.load (relaxed)
      << " offline=" << flag (diagOffline.load (relaxed)) << " byp=" << (int) raw (Param::bypass)
      << " aexp=" << (int) raw (Param::analogExpansion) << " clip=" << (int) raw (Param::clipper)
      << " eng=" << diagEngineName.exchange ("-", relaxed) << " tierEff=" << diagTierEff.exchange (-1, relaxed)
      << " pathEff=" << diagPathEff.exchange (-1, relaxed) << " v10=" << flag (diagV10.exchange (false, relaxed))
      << " wnGate=" << flag (diagNeuralActive.load (relaxed)) << " mode=" << diagMode.load (relaxed)
      << " hyb=" << diagHybridMode.load (relaxed) << " drive=" << juce::String (diagDrive.load (relaxed), 3)
      << " blocks=" << blocks << " cpu%=" << juce::String (diagCpuPercent.load (relaxed), 2)
      << " encAvg%=" << juce::String (encAvg, 2)
      << " encMax%=" << juce::String (diagEncodeMax.exchange (0, relaxed) * 0.0001, 2)
      << " >5%=" << diagEncodeOver5.exchange (0, relaxed) << " >10%=" << diagEncodeOver10.exchange (0, relaxed)
      << " >20%=" << diagEncodeOver20.exchange (0, relaxed) << " >30%=" << diagEncodeOver30.exchange (0, relaxed)
      << " dUnder=" << dUnder << " fallback=" << flag (fallback) << " hits=" << diagUnderrunRises.load (relaxed)
      << " timeouts=" << timeouts << " devLost=" << flag (deviceLost) << " bkReq=" << requestedBackend
      << " bkAct=" << backend << " swapPend=" << flag (swapPending.load (relaxed))
      << " warm=" << flag (warmupRunning.load (relaxed)) << " lat=" << reportedLatency
      << " enter=" << diagEnterCount.exchange (0, relaxed) << " blockAgoMs=" << blockAgoMs;

    auto& log = GpuDiagLog::shared();

    if (backend != diagLoggedBackend)
    {
        log.event ("EVENT backend_changed from=" + juce::String (diagLoggedBackend) + " to=" + juce::String (backend)
                   + " lat=" + juce::String (reportedLatency));
        diagLoggedBackend = backend;
    }

    if (timeouts != diagLoggedTimeouts)
    {
        log.event ("EVENT fence_timeout total=" + juce::String (timeouts));
        diagLoggedTimeouts = timeouts;
    }

    if (deviceLost && ! diagLoggedDeviceLost)
    {
        log.event ("EVENT device_lost");
        diagLoggedDeviceLost = true;
    }

    if (fallback != diagLoggedFallback)
    {
        log.event (juce::String ("EVENT fallback_") + (fallback ? "latched" : "cleared"));
        diagLoggedFallback = fallback;
    }

    return s;
}

//==============================================================================
// Audio thread: stores and atomic increments only.

void ThalrenEQProcessor::countBlockEntry() noexcept
{
    if (gpuLogStarted.load (std::memory_order_relaxed))
        diagEnterCount.fetch_add (1, std::memory_order_relaxed);
}

// Every chunk, whether or not the log runs.
void ThalrenEQProcessor::noteChunkForLog (float driveFraction, bool neuralActive) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    diagMode.store (latchedMode, relaxed);
    diagHybridMode.store (latchedHybridMode, relaxed);
    diagDrive.store (driveFraction, relaxed);
    diagNeuralActive.store (neuralActive, relaxed);
}

void ThalrenEQProcessor::noteNonLinearForLog (const WaveNetEngine* leftEngine, int tier, int set, bool v10) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (! gpuLogStarted.load (relaxed))
        return;

    diagEngineName.store (leftEngine != nullptr ? leftEngine->backendName() : "-", relaxed);
    diagTierEff.store (tier, relaxed);
    diagPathEff.store (set, relaxed);
    diagV10.store (v10, relaxed);
}

void ThalrenEQProcessor::recordBlockTiming (double, double, int, int numChannels) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (! gpuLogStarted.load (relaxed))
        return;

    diagBlockCount.fetch_add (1, relaxed);
    diagLastBlockMs.store (juce::Time::getMillisecondCounterHiRes(), relaxed);
    diagCpuPercent.store (100.0f * cpuLoad.load (relaxed), relaxed);
    // Under-runs, fence time-outs, a lost device and encode times come only from a GPU
    // engine, and there is none: those fields stay at zero.
    diagUnderrunRises.store (0, relaxed);
    diagUnderrunTotal.store (0, relaxed);

    // About once a second the slower-moving values are copied for the status line.
    if (diagSnapshotCountdown-- > 1)
        return;

    const int b = currentBlockSize >= 2 ? currentBlockSize : 1;
    const double blocksPerSecond = currentSampleRate / b;
    diagSnapshotCountdown = (blocksPerSecond >= 2.0 && blocksPerSecond < 1.0e9) ? (int) blocksPerSecond : 1;

    diagFenceTimeouts.store (0, relaxed);
    diagDeviceLost.store (false, relaxed);
    diagSampleRate.store (currentSampleRate, relaxed);
    diagBlockSize.store (currentBlockSize, relaxed);
    diagTier.store (latchedTier, relaxed);
    diagOsFactor.store (osStage == 1 ? 2 : (osStage == 2 ? 4 : 1), relaxed);
    diagFrameNl.store (pipelineFrame, relaxed);
    diagChannels.store (numChannels, relaxed);
    diagOffline.store (isNonRealtime(), relaxed);
}

} // namespace korvid
