/*
 * Collects diagnostic text from registered callbacks and appends it to a log file on a background
 * thread. The first registration prepares the file and starts the thread; about once a second a
 * pass runs the callbacks, takes the queued events and writes both in one append. Callers touch
 * only lists guarded by a mutex, while the thread does the regular writing and replaces a file
 * that has grown too large. Starting and stopping are serialised by their own mutex, and the
 * thread is joined before the file's lock descriptor is closed.
 */
#include "processor/GpuDiagLog.h"

#include "processor/ProductFolder.h"

#include <algorithm>
#include <chrono>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
 #define KORVID_HAS_FLOCK 1
#else
 #define KORVID_HAS_FLOCK 0
#endif

GpuDiagLog::GpuDiagLog()
    : startMs (juce::Time::getMillisecondCounterHiRes())
{}

GpuDiagLog::~GpuDiagLog()
{
    const std::lock_guard<std::mutex> life (lifecycleMutex);
    {
        // Cleared under the mutex the sampler waits with, so the change cannot fall between its
        // check of the flag and its sleep, which would lose the wake-up.
        const std::lock_guard<std::mutex> q (queueMutex);
        running = false;
    }
    wakeUp.notify_all();

    if (samplerThread.joinable())
        samplerThread.join();

    releaseInUseMark();
}

int GpuDiagLog::addSampler (const juce::String& productFolder, std::function<juce::String()> lineBuilder,
                            std::function<juce::String()> headerBuilder)
{
    const std::lock_guard<std::mutex> life (lifecycleMutex);

    bool wasRunning;
    {
        const std::lock_guard<std::mutex> q (queueMutex);
        wasRunning = running;
    }

    juce::String headerText;
    if (! wasRunning)
    {
        makeFile (productFolder);
        // `running` is still false here, so the next registration tries again to make a file.
        if (file == juce::File())
            return -1;

        // Called without `queueMutex`: a header builder that calls event() would otherwise
        // deadlock on it.
        if (headerBuilder)
            headerText = headerBuilder();
    }

    const std::lock_guard<std::mutex> q (queueMutex);

    if (! running)
    {
        header = headerText;
        writeHeaderIfEmpty();
        samplers.clear();
        pending.clear();
        running = true;
        // The new thread blocks on `queueMutex` until this function returns, so its first pass
        // already finds the builder added below.
        samplerThread = std::thread ([this] { run(); });
    }

    samplers.push_back (std::move (lineBuilder));
    return (int) samplers.size() - 1;
}

void GpuDiagLog::removeSampler (int id)
{
    const std::lock_guard<std::mutex> life (lifecycleMutex);

    bool allEmpty = true;
    {
        const std::lock_guard<std::mutex> q (queueMutex);

        // An id is an index into this list, so the entry is emptied rather than erased; erasing
        // would shift the ids of the others.
        if (id >= 0 && id < (int) samplers.size())
            samplers[(size_t) id] = nullptr;

        for (const auto& s : samplers)
            if (s)
                allEmpty = false;
    }

    // Waits for a sampling pass that may still be running the removed builder.
    {
        // A pass copies the builders and runs them under this mutex. Once it has been taken here,
        // an earlier pass has finished and a later one copies the emptied entry.
        const std::lock_guard<std::mutex> sampling (samplingMutex);
    }

    if (! allEmpty)
        return;

    {
        const std::lock_guard<std::mutex> q (queueMutex);
        running = false;
    }
    wakeUp.notify_all();

    if (samplerThread.joinable())
    {
        // Joined without `queueMutex`, which the last pass still needs. The mark is released only
        // afterwards, because that pass may roll the file and change `inUseFd`.
        samplerThread.join();
        releaseInUseMark();
    }
}

void GpuDiagLog::event (const juce::String& text)
{
    const std::lock_guard<std::mutex> q (queueMutex);

    // When the queue is full, new events are dropped until the sampler next empties it.
    if (running && pending.size() < maxPendingEvents)
        pending.push_back (stamp() + " " + text);
}

juce::String GpuDiagLog::stamp() const
{
    // Counted from the construction of this object, not of the file: 2500 ms later gives
    // "[t=2.500]".
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    return "[t=" + juce::String (seconds, 3) + "]";
}

void GpuDiagLog::makeFile (const juce::String& productFolder)
{
    // A failed start must not fall back to the previous run's file.
    folder = juce::File();
    file = juce::File();

    const auto logFolder =
        korvid::applicationDataRoot().getChildFile ("Pellam Audio").getChildFile (productFolder).getChildFile ("Logs");

    if (! logFolder.isDirectory() && ! logFolder.createDirectory().wasOk())
        return;

    folder = logFolder;
    rollFile (folder);
}

void GpuDiagLog::rollFile (const juce::File& logFolder)
{
    // The file written so far becomes one of the older ones.
    releaseInUseMark();

    auto existing = logFolder.findChildFiles (juce::File::findFiles, false, "gpu_*.log");

    if (existing.size() > keptOlderFiles)
    {
        std::vector<std::pair<juce::Time, juce::File>> byAge;
        for (const auto& f : existing)
            byAge.emplace_back (f.getLastModificationTime(), f);

        std::stable_sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        // With 6 files found and 4 to keep, the 2 oldest are candidates. One in use is skipped
        // without a newer one taking its place, so more than 4 may stay.
        const auto toDelete = byAge.size() - (size_t) keptOlderFiles;
        for (size_t i = 0; i < toDelete; ++i)
            if (! isInUseElsewhere (byAge[i].second))
                byAge[i].second.deleteFile();
    }

    const auto time = juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    auto candidate = logFolder.getChildFile ("gpu_" + time + ".log");

    // The name resolves only to seconds, so two starts within one second need the numbered suffix.
    if (candidate.exists())
    {
        for (int n = 1; n <= 99; ++n)
        {
            candidate = logFolder.getChildFile ("gpu_" + time + "_" + juce::String (n) + ".log");
            if (! candidate.exists())
                break;
        }
    }

    file = candidate;
    markInUse (file);
}

void GpuDiagLog::writeHeaderIfEmpty()
{
    if (header.isEmpty() || file == juce::File())
        return;

    // Where flock is used, markInUse() has already created the file empty, so its existence alone
    // does not show that a header was written.
    if (! file.exists() || file.getSize() == 0)
        file.appendText (header, false, false, nullptr);
}

void GpuDiagLog::run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> q (queueMutex);
            // Only a stop ends the wait early; a queued event waits for the next pass.
            wakeUp.wait_for (q, std::chrono::seconds (1), [this] { return ! running; });
        }

        std::vector<juce::String> statusLines;
        {
            const std::lock_guard<std::mutex> sampling (samplingMutex);

            std::vector<std::function<juce::String()>> builders;
            {
                const std::lock_guard<std::mutex> q (queueMutex);
                builders = samplers;
            }

            for (auto& build : builders)
            {
                if (! build)
                    continue;

                auto line = build();
                if (line.isNotEmpty())
                    statusLines.push_back (stamp() + " " + line);
            }
        }

        std::vector<juce::String> events;
        bool keepRunning;
        {
            const std::lock_guard<std::mutex> q (queueMutex);
            // Taken after the builders ran, so events they queued go out in this pass. Reading
            // `running` under the same lock means that, once it is false, no event can follow the
            // ones taken here.
            events.swap (pending);
            keepRunning = running;
        }

        if (! events.empty() || ! statusLines.empty())
        {
            // Checked before the append, so a file can pass the limit by one pass's text.
            if (file == juce::File() || file.getSize() > rollSizeBytes)
                rollFile (folder);

            if (file != juce::File())
            {
                writeHeaderIfEmpty();

                juce::String text;
                for (const auto& line : events)
                    text << line << "\n";
                for (const auto& line : statusLines)
                    text << line << "\n";

                file.appendText (text, false, false, nullptr);
            }
        }

        // Tested after writing, so the pass that sees the stop still writes its events.
        if (! keepRunning)
            break;
    }
}

void GpuDiagLog::markInUse (const juce::File& f)
{
#if KORVID_HAS_FLOCK
    releaseInUseMark();
    // The lock lasts as long as this descriptor stays open; O_CLOEXEC keeps a program started by
    // exec from inheriting it and prolonging the lock.
    inUseFd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (inUseFd >= 0 && ::flock (inUseFd, LOCK_SH | LOCK_NB) != 0)
    {
        ::close (inUseFd);
        inUseFd = -1;
    }
#else
    juce::ignoreUnused (f);
#endif
}

void GpuDiagLog::releaseInUseMark()
{
#if KORVID_HAS_FLOCK
    if (inUseFd >= 0)
    {
        ::close (inUseFd);
        inUseFd = -1;
    }
#endif
}

bool GpuDiagLog::isInUseElsewhere (const juce::File& f)
{
#if KORVID_HAS_FLOCK
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    // An exclusive lock is refused while another open of the file holds a shared one, even in this
    // process, which is why rollFile() drops its own mark first. Other errors count as not in use.
    const bool busy = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (fd);
    return busy;
#else
    juce::ignoreUnused (f);
    return false;
#endif
}

namespace korvid
{
bool gpuLogWantedAtStart (const char* envValue, bool gpuProcessingOn)
{
    if (envValue == nullptr)
        return gpuProcessingOn;

    // Compared as text, so "00" or "false" also starts the log.
    return juce::String (envValue) != "0";
}
} // namespace korvid
