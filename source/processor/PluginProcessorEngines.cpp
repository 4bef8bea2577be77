#include "processor/PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>
#include <thread>

namespace korvid
{

namespace
{
struct ModelBlob
{
    const char* data = nullptr;
    int size = 0;
};

template <typename Provider>
ModelBlob blobNamed (Provider provider, const char* resourceName)
{
    ModelBlob blob;
    blob.data = provider (resourceName, blob.size);
    return blob;
}

const char* const kModelResources[3][2][2] {
    { { "wavenet_line_small_l_json", "wavenet_line_small_r_json" },
      { "wavenet_line_small_boost_l_json", "wavenet_line_small_boost_r_json" } },
    { { "wavenet_line_big_l_json", "wavenet_line_big_r_json" },
      { "wavenet_line_big_boost_l_json", "wavenet_line_big_boost_r_json" } },
    { { "lstm_line_h48_l_json", "lstm_line_h48_r_json" },
      { "lstm_line_h48_boost_l_json", "lstm_line_h48_boost_r_json" } },
};

const char* const kV10Resources[2][2] {
    { "wavenet_line_small_v10_l_json", "wavenet_line_small_v10_r_json" },
    { "wavenet_line_small_boost_v10_l_json", "wavenet_line_small_boost_v10_r_json" },
};

// Both needed: the engine table is large and the audio thread reads it without locking.
bool engineNeeded (int mode, int hybridMode)
{
    return mode > 0 && hybridMode > 0;
}
} // namespace

ThalrenEQProcessor::ResourceProvider ThalrenEQProcessor::modelResourceProvider = &BinaryData::getNamedResource;

template <typename Fn>
void ThalrenEQProcessor::forEachEngine (Fn&& fn)
{
    for (auto& tier : engineTable.engines)
        for (auto& set : tier)
            for (auto& slot : set)
                if (auto* e = slot.get())
                    fn (*e);
    for (auto& set : engineTable.v10Engines)
        for (auto& slot : set)
            if (auto* e = slot.get())
                fn (*e);
}

//==============================================================================
// Loads one engine from its resource into an empty slot, fully configured before the audio
// thread can see it. A missing or damaged resource leaves the slot empty.
bool ThalrenEQProcessor::loadEngineInto (EngineSlot& slot, const char* resource, WaveNetEngine::Size size, int backend,
                                         int frame)
{
    const auto blob = blobNamed (modelResourceProvider, resource);
    if (slot || blob.data == nullptr || blob.size <= 0)
        return false;

    auto engine = WaveNetEngine::create (size, (WaveNetEngine::Backend) backend);
    if (engine == nullptr || ! engine->loadFromJsonString (std::string (blob.data, (size_t) blob.size)))
        return false;
    if (chain.maxOsBlock > 0)
        engine->prepare (chain.nlBaseRate, chain.maxOsBlock, 1);
    engine->setDilationScale (chain.dilationScale);
    engine->setFilmSmoothingRate (chain.nlRate);
    if (frame >= 0)
        engine->setPipelineFrame (frame);
    return slot.publish (std::move (engine));
}

bool ThalrenEQProcessor::ensureEnginesLoadedInto (EngineSlot (&table)[3][2][2], int tier, int boost, int backend,
                                                  int frame)
{
    const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
    tier = juce::jlimit (0, 2, tier);
    const int set = boost != 0 ? 1 : 0;
    bool loaded = false;
    for (int side = 0; side < 2; ++side)
        loaded = loadEngineInto (table[tier][set][side], kModelResources[tier][set][side], (WaveNetEngine::Size) tier,
                                 backend, frame)
            || loaded;
    return loaded;
}

// The earlier voicing exists only as small WaveNets on the CPU.
bool ThalrenEQProcessor::ensureV10EnginesLoaded (int boost)
{
    const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
    const int set = boost != 0 ? 1 : 0;
    bool loaded = false;
    for (int side = 0; side < 2; ++side)
        loaded = loadEngineInto (engineTable.v10Engines[set][side], kV10Resources[set][side],
                                 WaveNetEngine::Size::small, (int) WaveNetEngine::Backend::cpu, -1)
            || loaded;
    return loaded;
}

bool ThalrenEQProcessor::ensureEnginesForCurrentState (int tier, int hybridMode)
{
    const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
    if (tier < 0)
        tier = rawChoice (Param::hybridTier, 3);
    if (hybridMode < 0)
        hybridMode = rawChoice (Param::hybridMode, 3);
    if (! engineNeeded (rawChoice (Param::mode, 2), hybridMode))
        return false;

    const int boost = hybridMode == 2 ? 1 : 0;
    bool loaded = ensureEnginesLoadedInto (engineTable.engines, juce::jlimit (0, 2, tier), boost,
                                           engineTable.activeBackend, engineTable.pipelineFrame);
    if (engineTable.v10Requested)
        loaded = ensureV10EnginesLoaded (boost) || loaded;
    return loaded;
}

// With only a CPU backend there is never anything to stage: a swap request just makes sure
// the engines that the parameters need are loaded and reports the latency.
bool ThalrenEQProcessor::prepareBackendSwap (int backend, int tier, int hybridMode, bool ensure)
{
    std::unique_lock<std::recursive_mutex> lock (engineTable.engineMutex);
    joinGpuWarmup();

    if (chain.maxOsBlock < 1)
        return ensure && ensureEnginesForCurrentState (tier, hybridMode);

    dropStagedEngines();
    freeRetiredEngines();

    const bool loaded = ensure && ensureEnginesForCurrentState (tier, hybridMode);
    jassert (backend == engineTable.activeBackend);
    juce::ignoreUnused (backend);
    lock.unlock();
    reportLatchedLatency();
    return loaded;
}

void ThalrenEQProcessor::joinGpuWarmup()
{
    engineTable.warmupCancel = true;
    if (engineTable.warmupThread.joinable())
        engineTable.warmupThread.join();
    engineTable.warmupRunning = engineTable.warmupCancel = engineTable.warmupDone = false;
}

// Cancels a hand-over that has not started and waits for one that has, so the staged
// engines are never freed while the audio thread moves them.
void ThalrenEQProcessor::dropStagedEngines()
{
    engineTable.swapPending = false;
    while (engineTable.switchInProgress.load())
        std::this_thread::yield();
    for (auto& t : engineTable.stagedEngines)
        for (auto& s : t)
            for (auto& slot : s)
                slot.destroy();
}

void ThalrenEQProcessor::freeRetiredEngines()
{
    const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
    for (auto& t : engineTable.retiredEngines)
        for (auto& s : t)
            for (auto& slot : s)
                slot.destroy();
}

void ThalrenEQProcessor::prepareEnginesForPlayback()
{
    const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
    if (engineTable.gpuFallbackLatched.exchange (false))
        engineTable.requestedBackend = (int) WaveNetEngine::Backend::cpu;

    joinGpuWarmup();
    dropStagedEngines();
    engineTable.activeBackend = engineTable.requestedBackend.load();

    forEachEngine ([this] (WaveNetEngine& e) { e.prepare (chain.nlBaseRate, chain.maxOsBlock, 1); });
    ensureEnginesForCurrentState (-1, -1);
    engineTable.pipelineFrame = 0;
}

void ThalrenEQProcessor::resetAllEngines()
{
    forEachEngine ([] (WaveNetEngine& e) { e.reset(); });
}

void ThalrenEQProcessor::configureEnginesForRate()
{
    forEachEngine ([this] (WaveNetEngine& e) {
        e.setDilationScale (chain.dilationScale);
        e.setFilmSmoothingRate (chain.nlRate);
    });
}

WaveNetEngine* ThalrenEQProcessor::activeStageEngine() const
{
    if (! (chain.latchedMode == 1 && chain.latchedHybridMode > 0))
        return nullptr;
    if (chain.latchedV10)
    {
        if (auto* e = engineTable.v10Engines[0][0].get())
            return e;
        return engineTable.v10Engines[1][0].get();
    }
    for (auto* slot : { &engineTable.engines[chain.latchedTier][0][0], &engineTable.engines[chain.latchedTier][1][0],
                        &engineTable.engines[0][0][0], &engineTable.engines[0][1][0] })
        if (auto* e = slot->get())
            return e;
    return nullptr;
}

int ThalrenEQProcessor::latencyForStage (int stage) const noexcept
{
    return chain.baseLatency + chain.oversamplingLatency[juce::jlimit (0, 2, stage)];
}

// Only a block on another thread than the message thread waits: there the report can come
// meanwhile, while a host that renders on its message thread takes it only once the render
// returns, and waiting would add nothing but silence. The waiting chain asks again each
// chunk, so a report that raced with another is made again.
bool ThalrenEQProcessor::awaitingLatencyReport() noexcept
{
    auto& table = engineTable;
    const bool told = table.latencyReportsUnderway.load() == 0
        && table.reportedLatency.load() == table.pendingLatency.load();
    if (told || onMessageThread())
        return table.awaitingLatencyReport = false;

    const auto now = juce::Time::getHighResolutionTicks();
    if (! table.awaitingLatencyReport)
    {
        table.awaitingLatencyReport = true;
        table.latencyReportAwaitedSinceTicks = now;
    }
    else if (juce::Time::highResolutionTicksToSeconds (now - table.latencyReportAwaitedSinceTicks)
             >= EngineTable::kLatencyReportWaitLimitSeconds)
    {
        return table.awaitingLatencyReport = false;
    }
    handOverWork (kWorkLatency);
    return true;
}

juce::String ThalrenEQProcessor::activeEngineName() const
{
    if (auto* e = activeStageEngine())
        return e->backendName();
    return "CPU";
}

//==============================================================================
// Audio thread: asks once per latched setting for missing engines, and resets the current
// set when the stage comes on so no stale model state is heard.
void ThalrenEQProcessor::noteNeuralStageActive()
{
    const int set = chain.latchedHybridMode == 2 ? 1 : 0;
    const bool candidate = chain.latchedV10
        ? (engineTable.v10Engines[0][0] || engineTable.v10Engines[1][0])
        : (engineTable.engines[chain.latchedTier][0][0] || engineTable.engines[chain.latchedTier][1][0]
           || engineTable.engines[0][0][0] || engineTable.engines[0][1][0]);
    if (! candidate && ! engineTable.missingEnginesPosted)
    {
        engineTable.missingEnginesPosted = true;
        handOverWork (kWorkEngines);
    }

    if (! chain.neuralWasActive)
    {
        for (auto& tier : engineTable.engines)
            for (auto& slot : tier[set])
                if (auto* e = slot.get())
                    e->reset();
        for (auto& slot : engineTable.v10Engines[set])
            if (auto* e = slot.get())
                e->reset();
    }
}

//==============================================================================
void ThalrenEQProcessor::applyDeferredSwitch()
{
    chain.latchedMs = rawOn (Param::msStereoMode);
    chain.latchedMode = rawChoice (Param::mode, 2) > 0 ? 1 : 0;
    chain.latchedV10 = rawOn (Param::v10Mode);
    chain.latchedTier = chain.latchedV10 ? 0 : rawChoice (Param::hybridTier, 3);
    chain.latchedHybridMode = rawChoice (Param::hybridMode, 3);
    chain.latchedOversample = rawChoice (Param::oversample, 3);
    chain.latchedFltr = rawOn (Param::fltr);
    chain.latchedClipper = rawChoice (Param::clipper, 3);
    chain.asymClipper.off = chain.latchedClipper < 1;
    if (chain.latchedClipper >= 1)
        chain.asymClipper.setMode (chain.latchedClipper == 2 ? AsymTanhClipper::Mode::accurate
                                                             : AsymTanhClipper::Mode::practical);

    adoptNlOversampling();
    for (int i = 0; i < 2; ++i)
        chain.lecfFilters[i].clearState();

    // The hand-over of staged engines: only pointers move here; the previous occupants
    // are freed later on the message thread. An occupied retired slot postpones the swap,
    // so the audio thread never frees an engine.
    engineTable.switchInProgress = true;
    if (engineTable.swapPending.load())
    {
        bool retiredFree = true;
        for (auto& t : engineTable.retiredEngines)
            for (auto& s : t)
                for (auto& slot : s)
                    retiredFree = retiredFree && ! slot;
        if (retiredFree && engineTable.swapPending.exchange (false))
        {
            for (int t = 0; t < 3; ++t)
                for (int s = 0; s < 2; ++s)
                    for (int side = 0; side < 2; ++side)
                    {
                        engineTable.retiredEngines[t][s][side].adopt (engineTable.engines[t][s][side].release());
                        engineTable.engines[t][s][side].adopt (engineTable.stagedEngines[t][s][side].release());
                    }
            engineTable.activeBackend = engineTable.stagingBackend;
            configureEnginesForRate();
            handOverWork (kWorkFreeOldEngines);
        }
    }
    engineTable.switchInProgress = false;

    engineTable.gpuEngineActive = false;
    engineTable.missingEnginesPosted = false;
    // The oversamplers' delay is part of the latency: it changes here, at the silent point.
    // Every change goes to the message thread, a change back to the reported value too: a
    // report under way may be telling the host the value this latch replaces.
    const int latched = latencyForStage (chain.osStage);
    const int replaced = engineTable.pendingLatency.exchange (latched);
    chain.oversampledAlign.setDelay (chain.oversamplingAlign[chain.osStage]);
    chain.oversampledAlign.clear();
    if (latched != replaced || latched != engineTable.reportedLatency)
        handOverWork (kWorkLatency);

    resetAllEngines();
    for (auto* os : { chain.oversampler2x.get(), chain.oversampler4x.get() })
        if (os != nullptr)
            os->reset();
    if (chain.family44)
    {
        chain.upResampler.reset();
        chain.downResampler.reset();
    }

    const int ramp = juce::jmax (0, (int) std::floor (0.005 * chain.nlRate));
    for (auto* s : { &chain.driveGate, &chain.expansionGate, &chain.clipDriveSmoother })
    {
        const float target = s->getTargetValue();
        const float current = s->getCurrentValue();
        s->reset (ramp);
        s->setCurrentAndTargetValue (current);
        s->setTargetValue (target);
    }
}

} // namespace korvid
