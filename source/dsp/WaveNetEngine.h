#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace korvid
{

// GPU timing and counters as a GPU engine would report them. The CPU engines leave it zeroed.
struct GpuStats
{
    double encodeSeconds = 0.0; // cumulative command-encoding time
    int fenceTimeouts = 0;
    bool deviceLost = false;
};

// Description of the GPU as the diagnostics header prints it.
struct KorvidMetalInfo
{
    bool available = false;
    std::string deviceName;
    std::string gpuFamily;
    std::uint64_t memorySize = 0; // bytes
    bool unifiedMemory = false;
    bool lowPower = false;
    bool removable = false;
    int deviceCount = 0;
};

// Process-wide, zero-initialised on first use; nothing here queries a GPU, so it stays empty.
KorvidMetalInfo& korvidMetalInfo();

// A neural model of the analog stage. Configuration calls come from non-audio threads (or from
// the audio thread between two blocks), never concurrently with processing; the process calls
// neither lock nor allocate.
class WaveNetEngine
{
public:
    enum class Size : int { small = 0, big = 1, lstm = 2 };

    enum class Backend : int { cpu = 0, gpu = 1 };

    virtual ~WaveNetEngine() = default;

    virtual const char* backendName() const = 0;
    virtual bool isGpu() const { return false; }

    // Parses a model resource; false (and an unloaded engine) on any error.
    virtual bool loadFromJsonString (const std::string& json) = 0;

    // Sizes the work buffers for blocks of up to maxBlock samples, then resets.
    virtual void prepare (double sampleRate, int maxBlock, int reserved) = 0;

    // Back to the primed silence state.
    virtual void reset() = 0;

    virtual void setFilmSmoothingRate (double rate) = 0;

    // The engine runs at k x 48 kHz.
    virtual void setDilationScale (int k) = 0;

    virtual void processChannel (const float* in, float* out, int n) = 0;
    virtual void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) = 0;

    // Hooks of a GPU backend; inert here.
    virtual void setPipelineFrame (int frames) { (void) frames; }
    virtual int pipelineLatency() const { return 0; }
    virtual void warmUpGpu (int milliseconds, const std::atomic<bool>& cancel)
    {
        (void) milliseconds;
        (void) cancel;
    }
    virtual int underrunCount() const { return 0; }
    virtual GpuStats gpuStats() const { return {}; }
    virtual void resetGpuStats() {}

    // A new, unloaded and unprepared engine: LstmCPU for Size::lstm, otherwise a WaveNetCPU of
    // that size. There is no GPU backend, so the backend is ignored.
    static std::unique_ptr<WaveNetEngine> create (Size size, Backend backend);

    // No GPU backend exists in this build.
    static bool metalAvailable();
};

} // namespace korvid
