#include "KnobStripStore.h"

#include "EmbeddedImage.h"
#include "ImageDownscale.h"
#include "KnobComponentArt.h"
#include "StripDecode.h"
#include "StripReducer.h"

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvid
{
namespace
{

struct Arrival
{
    std::string fileName;
    std::uint64_t generation = 0;
    int halvings = 0;
    juce::Image image; // invalid: the strip is missing, damaged or of the wrong size
};

struct Entry
{
    KnobStrip held;
    bool refused = false;      // nothing usable: drawn as the fall-back knob for good
    bool noFinerStrip = false; // a finer decode failed after a coarser one worked
    int wanted = INT_MAX;      // the fewest halvings any knob asked for
    int decoding = -1;         // halvings of the decode under way
    std::vector<juce::Component::SafePointer<juce::Component>> waiters;
};

// JUCE deletes these when it shuts its message manager down: in a plug-in, when the last
// instance of the process goes. A later instance starts a new one.
class MessageLoopEnd : public juce::DeletedAtShutdown
{
public:
    explicit MessageLoopEnd (std::function<void()> callback)
        : onEnd (std::move (callback))
    {}
    ~MessageLoopEnd() override
    {
        if (onEnd)
            onEnd();
    }

    std::function<void()> onEnd;
};

class StripStore : private juce::AsyncUpdater
{
public:
    ~StripStore() override
    {
        if (loopEnd != nullptr)
            loopEnd->onEnd = nullptr;
        stopDecodes();
        cancelPendingUpdate();
    }

    const KnobStrip* find (const KnobArtSpec& art, int drawnWidth, int drawnHeight, juce::Component* waiter)
    {
        if (art.fileName == nullptr || art.frames <= 0 || art.frameWidth <= 0 || art.frameHeight <= 0)
            return nullptr;
        const int halvings = halvingsFor (art.frameWidth, art.frameHeight, juce::jmax (1, drawnWidth),
                                          juce::jmax (1, drawnHeight));
        auto& entry = entries[art.fileName];
        if (entry.refused)
            return nullptr;
        if (entry.held.image.isValid() && entry.held.halvings <= halvings)
            return &entry.held;

        const auto seeded = testImages.find (art.fileName);
        if (seeded != testImages.end())
        {
            const auto reduced = stripMatchesSpec (seeded->second, art)
                ? reduceStrip (seeded->second, art.frames, art.frameWidth, art.frameHeight, halvings)
                : juce::Image();
            install (entry, art, halvings, reduced);
            return entry.refused ? nullptr : &entry.held;
        }

        entry.wanted = juce::jmin (entry.wanted, halvings);
        if (waiter != nullptr)
        {
            bool known = false;
            for (const auto& w : entry.waiters)
                known = known || w.getComponent() == waiter;
            if (! known)
                entry.waiters.emplace_back (waiter);
        }
        if (entry.decoding < 0 && ! entry.noFinerStrip)
            startDecode (entry, art);
        return entry.refused || ! entry.held.image.isValid() ? nullptr : &entry.held;
    }

    bool settled() const { return jobsOut == 0; }

    void seed (const char* fileName, const juce::Image& image)
    {
        testImages[fileName] = image;
        forget();
    }

    void clearSeeds()
    {
        testImages.clear();
        forget();
    }

private:
    static constexpr int kPlanFirst = -1; // a job's band before the bands are planned

    class DecodeJob : public juce::ThreadPoolJob
    {
    public:
        DecodeJob (StripStore& s, const KnobArtSpec& a, const char* d, int n, int h, std::uint64_t g,
                   std::shared_ptr<BandedStripDecode> b, int index)
            : juce::ThreadPoolJob ("knob strip"),
              store (s),
              art (a),
              data (d),
              size (n),
              halvings (h),
              band (index),
              generation (g),
              banded (std::move (b))
        {}

        JobStatus runJob() override
        {
            const auto cancelled = [this] { return shouldExit(); };
            if (band < 0)
                planBands();
            juce::Image image;
            if (banded != nullptr)
            {
                if (! banded->decodeBand (band, cancelled))
                    return jobHasFinished; // another band's job hands the strip over
                image = banded->result();
            }
            // A file without a usable restart table, or one whose bands did not check out.
            if (! image.isValid() && ! shouldExit())
                image = decodeStripSerially (data, (size_t) size, art, halvings, cancelled);
            releaseEmbeddedBytes (data, (size_t) size);
            if (! shouldExit())
                store.deliver ({ art.fileName, generation, halvings, std::move (image) });
            return jobHasFinished;
        }

    private:
        // Reading the file's restart table touches pages all through the compressed strip: done
        // here rather than on the message thread, this job then takes the first band itself.
        void planBands()
        {
            band = 0;
            banded = BandedStripDecode::plan (data, (size_t) size, art, halvings);
            if (banded == nullptr || shouldExit())
                return;
            for (int other = 1; other < banded->bands(); ++other)
                store.addBandJob (
                    std::make_unique<DecodeJob> (store, art, data, size, halvings, generation, banded, other));
        }

        StripStore& store;
        const KnobArtSpec& art; // a row of the static table
        const char* data;
        int size, halvings, band;
        std::uint64_t generation;
        std::shared_ptr<BandedStripDecode> banded;
    };

    void startDecode (Entry& entry, const KnobArtSpec& art)
    {
        int size = 0;
        const char* data = embeddedFileData (art.fileName, size);
        if (data == nullptr)
        {
            install (entry, art, entry.wanted, {});
            return;
        }
        if (pool == nullptr)
        {
            // The strips' bands spread over every core: the first editor waits for all of them.
            pool = std::make_unique<juce::ThreadPool> (juce::jlimit (2, 8, juce::SystemStats::getNumCpus()));
            // A job must not outlive the message manager that its result is posted to.
            loopEnd = new MessageLoopEnd ([this] { messageLoopEnds(); });
        }
        entry.decoding = entry.wanted;
        ++jobsOut;
        pool->addJob (new DecodeJob (*this, art, data, size, entry.wanted, generation, nullptr, kPlanFirst), true);
    }

    void addBandJob (std::unique_ptr<DecodeJob> job)
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (! stopping)
            pool->addJob (job.release(), true);
    }

    // Every job is told to stop and waited for; the jobs look for the request between rows, so
    // the wait is short. A planning job adds no band once this has begun.
    void stopDecodes()
    {
        if (pool == nullptr)
            return;
        {
            const std::lock_guard<std::mutex> hold (lock);
            stopping = true;
        }
        pool->removeAllJobs (true, 5000);
        pool.reset();
        const std::lock_guard<std::mutex> hold (lock);
        stopping = false;
    }

    // The message queue goes after this: what has arrived is taken in now, and the strips still
    // decoding are started again by the next editor, under the next message manager.
    void messageLoopEnds()
    {
        loopEnd = nullptr;
        stopDecodes();
        cancelPendingUpdate();
        takeArrivals (false);
        for (auto& named : entries)
        {
            named.second.decoding = -1;
            named.second.waiters.clear();
        }
        jobsOut = 0;
    }

    void deliver (Arrival arrival)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            arrivals.push_back (std::move (arrival));
        }
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { takeArrivals (true); }

    void takeArrivals (bool continueDecoding)
    {
        std::vector<Arrival> arrived;
        {
            const std::lock_guard<std::mutex> hold (lock);
            arrived.swap (arrivals);
        }
        for (auto& a : arrived)
        {
            --jobsOut;
            if (a.generation != generation)
                continue;
            auto& entry = entries[a.fileName];
            entry.decoding = -1;
            const auto& art = *artFor (a.fileName);
            install (entry, art, a.halvings, a.image);
            if (! continueDecoding)
                continue;
            if (! entry.refused && ! entry.noFinerStrip && entry.wanted < entry.held.halvings)
                startDecode (entry, art);
            auto waiters = std::move (entry.waiters);
            entry.waiters.clear();
            for (auto& w : waiters)
                if (auto* c = w.getComponent())
                    c->repaint();
        }
    }

    void install (Entry& entry, const KnobArtSpec& art, int halvings, const juce::Image& image)
    {
        if (! image.isValid())
        {
            if (entry.held.image.isValid())
                entry.noFinerStrip = true;
            else
                entry.refused = true;
            return;
        }
        if (entry.held.image.isValid() && entry.held.halvings <= halvings)
            return;
        int w = art.frameWidth, h = art.frameHeight;
        for (int i = 0; i < halvings; ++i)
        {
            w = halvedSize (w);
            h = halvedSize (h);
        }
        entry.held = { image, halvings, w, h, ++serial };
        // The cap copies hold the strip they were cut from; the coarser one can go now.
        dropCapCopies();
    }

    static const KnobArtSpec* artFor (const std::string& fileName)
    {
        for (int variant = 0; variant < 3; ++variant)
            for (const auto* art :
                 { &knobArtSpecFor (kKnobStyleBase, false, 0), &knobArtSpecFor (kKnobStyleTop, false, 0),
                   &knobArtSpecFor (kKnobStyleTop, true, variant) })
                if (art->fileName != nullptr && fileName == art->fileName)
                    return art;
        jassertfalse;
        return &knobArtSpecFor (0, false, 0);
    }

    void forget()
    {
        entries.clear();
        ++generation;
        dropCapCopies();
    }

    std::map<std::string, Entry> entries;
    std::map<std::string, juce::Image> testImages;
    std::uint64_t serial = 0, generation = 0;
    int jobsOut = 0; // decodes started and not yet handed over
    std::mutex lock;
    std::vector<Arrival> arrivals;
    bool stopping = false;                  // under lock
    MessageLoopEnd* loopEnd = nullptr;      // JUCE's to delete
    std::unique_ptr<juce::ThreadPool> pool; // last: its jobs reach everything above
};

StripStore& store()
{
    // The decode threads use JUCE's record of running threads until the store has stopped them,
    // so that record is made first: statics end in the reverse order of their making.
    [[maybe_unused]] static const auto* threadRecordFirst = juce::Thread::getCurrentThread();
    static StripStore instance;
    return instance;
}

} // namespace

const KnobStrip* knobStripFor (const KnobArtSpec& art, int drawnWidth, int drawnHeight, juce::Component* waiter)
{
    return store().find (art, drawnWidth, drawnHeight, waiter);
}

bool knobArtSettled()
{
    return store().settled();
}

void setKnobStripForTests (const char* fileName, const juce::Image& image)
{
    store().seed (fileName, image);
    seedFallbackStripForTests (fileName, &image);
}

void clearKnobStripsForTests()
{
    store().clearSeeds();
    seedFallbackStripForTests (nullptr, nullptr);
}

} // namespace korvid
