#include "KnobStripStore.h"

#include "EmbeddedImage.h"
#include "ImageDownscale.h"
#include "KnobComponentArt.h"
#include "PngRowReader.h"
#include "StripReducer.h"

#include <atomic>
#include <climits>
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

// Decodes an embedded strip row by row and keeps it only halved, so the full-size image is
// never held (the gain knob's would be 163 MB, twice that while a whole-image loader copies it).
juce::Image decodeReduced (const char* data, int size, const KnobArtSpec& art, int halvings,
                           const std::function<bool()>& cancelled)
{
    PngRowReader reader (data, (size_t) size);
    if (! reader.isValid())
    {
        // A file the row reader refuses (interlaced) still decodes whole.
        const auto whole = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        return stripMatchesSpec (whole, art)
            ? reduceStrip (whole, art.frames, art.frameWidth, art.frameHeight, halvings)
            : juce::Image();
    }
    if (reader.getWidth() != art.frames * art.frameWidth || reader.getHeight() != art.frameHeight)
        return {};
    StripReducer reducer (art.frames, art.frameWidth, art.frameHeight, halvings);
    for (int y = 0; y < art.frameHeight; ++y)
    {
        const auto* row = reader.nextRow();
        if (row == nullptr || cancelled())
            return {};
        reducer.addRow (row);
    }
    return reducer.finish();
}

class StripStore : private juce::AsyncUpdater
{
public:
    ~StripStore() override
    {
        // The jobs look for the exit request between rows, so this wait is short.
        pool.reset();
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
    class DecodeJob : public juce::ThreadPoolJob
    {
    public:
        DecodeJob (StripStore& s, const KnobArtSpec& a, const char* d, int n, int h, std::uint64_t g)
            : juce::ThreadPoolJob ("knob strip"),
              store (s),
              art (a),
              data (d),
              size (n),
              halvings (h),
              generation (g)
        {}

        JobStatus runJob() override
        {
            auto image = decodeReduced (data, size, art, halvings, [this] { return shouldExit(); });
            if (! shouldExit())
                store.deliver ({ art.fileName, generation, halvings, std::move (image) });
            return jobHasFinished;
        }

    private:
        StripStore& store;
        const KnobArtSpec& art; // a row of the static table
        const char* data;
        int size, halvings;
        std::uint64_t generation;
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
            // One thread per strip the first editor shows at once: the gain knob's strip takes
            // longest, and the others are done beside it.
            pool = std::make_unique<juce::ThreadPool> (4);
        entry.decoding = entry.wanted;
        ++jobsOut;
        pool->addJob (new DecodeJob (*this, art, data, size, entry.wanted, generation), true);
    }

    void deliver (Arrival arrival)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            arrivals.push_back (std::move (arrival));
        }
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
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
    std::unique_ptr<juce::ThreadPool> pool; // last: its jobs reach everything above
};

StripStore& store()
{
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
