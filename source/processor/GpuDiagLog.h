#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** The optional diagnostics log: one file per run in the product's "Logs" folder, one
    status line a second from every registered instance, and queued event lines.

    Lock order when nested: lifecycleMutex, then samplingMutex or queueMutex. event()
    takes only queueMutex, so a line builder may queue events while it runs. */
class GpuDiagLog
{
public:
    GpuDiagLog();
    ~GpuDiagLog();

    static GpuDiagLog& shared()
    {
        static GpuDiagLog log;
        return log;
    }

    /** Registers a status-line builder; the first registration makes the file, writes
        the header and starts the sampler. Returns the id, or -1 when no file can be made. */
    int addSampler (const juce::String& productFolder, std::function<juce::String()> lineBuilder,
                    std::function<juce::String()> headerBuilder);

    /** Returns once the builder can no longer run; the last removal stops the sampler
        after it has written the queued events. */
    void removeSampler (int id);

    /** Queues an event line ("EVENT ..."); ignored while the log is not running. */
    void event (const juce::String& text);

    static constexpr juce::int64 rollSizeBytes = 0x500000;
    static constexpr int keptOlderFiles = 4;
    static constexpr size_t maxPendingEvents = 512;

private:
    juce::String stamp() const;
    void makeFile (const juce::String& productFolder);
    void rollFile (const juce::File& logFolder);
    void writeHeaderIfEmpty();
    void run();

    /** A shared advisory lock on the file being written, so that another process's
        roll leaves it alone. */
    void markInUse (const juce::File& f);
    void releaseInUseMark();
    static bool isInUseElsewhere (const juce::File& f);

    juce::String header;
    bool running = false;
    std::thread samplerThread;
    std::mutex queueMutex;
    std::mutex lifecycleMutex;
    juce::File folder;
    std::mutex samplingMutex;
    std::condition_variable wakeUp;
    std::vector<juce::String> pending;
    juce::File file;
    std::vector<std::function<juce::String()>> samplers;
    double startMs;
    int inUseFd = -1;

    JUCE_DECLARE_NON_COPYABLE (GpuDiagLog)
};

namespace korvid
{
/** Whether a new instance starts the log: KORVID_GPU_LOG (null when unset) "0" keeps it
    off, any other value (the empty one included) starts it; unset follows the
    "gpuProcessing" parameter. */
bool gpuLogWantedAtStart (const char* envValue, bool gpuProcessingOn);
} // namespace korvid
