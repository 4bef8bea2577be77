/*
 * Finds files embedded in the binary by their original names and decodes them as images, either at
 * once or ahead of time on a worker. A mutex guards a map from file name to shared future, through
 * which the worker hands over its results. Names must go through startDecodingEmbeddedImages first
 * to be shared; sharedEmbeddedImage decodes others anew on each call and does not store them.
 */
#include "EmbeddedImage.h"

#include <BinaryData.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/mman.h>
 #include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvid
{

const char* embeddedFileData (const char* originalFileName, int& size)
{
    size = 0;
    if (originalFileName == nullptr)
        return nullptr;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // The resource list holds generated identifiers, so the file name has to be compared with
        // the original name of each entry.
        const char* original = BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]);
        if (original == nullptr || std::strcmp (original, originalFileName) != 0)
            continue;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        return data != nullptr && size > 0 ? data : nullptr;
    }
    return nullptr;
}

juce::Image decodeEmbeddedImage (const char* originalFileName)
{
    int size = 0;
    const char* data = embeddedFileData (originalFileName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

void releaseEmbeddedBytes (const void* data, size_t size)
{
#if JUCE_LINUX || JUCE_BSD
    // Only whole pages inside the range: the pages at its ends may hold other data in use.
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    // The start rounds up and the end rounds down. With 4096-byte pages, 10000 bytes at address
    // 5000 give 8192 to 12288, one page; a range without a whole page gives end <= begin and is
    // left alone.
    const auto begin = ((std::uintptr_t) data + page - 1) & ~(page - 1);
    const auto end = ((std::uintptr_t) data + size) & ~(page - 1);
    if (data != nullptr && page > 0 && end > begin)
        madvise (reinterpret_cast<void*> (begin), end - begin, MADV_DONTNEED);
#else
    juce::ignoreUnused (data, size);
#endif
}

namespace
{
struct Decodes
{
    std::mutex lock;
    std::map<std::string, std::shared_future<juce::Image>> images;
    // The future from std::async blocks in its destructor, so dropping it would make the starting
    // call wait for the whole batch.
    std::vector<std::future<void>> batches; // joined when the process ends

    static Decodes& get()
    {
        static Decodes instance;
        return instance;
    }
};
} // namespace

void startDecodingEmbeddedImages (std::initializer_list<const char*> originalFileNames)
{
    auto& d = Decodes::get();
    std::vector<std::pair<std::string, std::shared_ptr<std::promise<juce::Image>>>> batch;
    // Held across both lookup and insertion, so two callers cannot start the same image twice.
    const std::lock_guard<std::mutex> hold (d.lock);
    for (const auto* name : originalFileNames)
        if (name != nullptr && d.images.find (name) == d.images.end())
        {
            auto promise = std::make_shared<std::promise<juce::Image>>();
            // The future is in the map before the worker starts, so a name repeated in the list is
            // skipped and a reader can already wait on it.
            d.images[name] = promise->get_future().share();
            batch.emplace_back (name, std::move (promise));
        }
    if (batch.empty())
        return;
    // One thread for the batch: they are small, and the first paint wants them all.
    d.batches.push_back (std::async (std::launch::async, [batch] {
        // A failed decode still sets its promise, with an invalid image, so waiting callers are
        // released.
        for (const auto& [name, promise] : batch)
            promise->set_value (decodeEmbeddedImage (name.c_str()));
    }));
}

juce::Image sharedEmbeddedImage (const char* originalFileName)
{
    if (originalFileName == nullptr)
        return {};
    std::shared_future<juce::Image> image;
    {
        auto& d = Decodes::get();
        const std::lock_guard<std::mutex> hold (d.lock);
        const auto found = d.images.find (originalFileName);
        if (found != d.images.end())
            image = found->second;
    }
    // The wait happens after the lock is released, so a slow decode does not hold up lookups of
    // other images.
    return image.valid() ? image.get() : decodeEmbeddedImage (originalFileName);
}

} // namespace korvid
