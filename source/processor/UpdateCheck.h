#pragma once

#include <juce_core/juce_core.h>

#include "processor/ProductVersion.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvid
{
/** The once-a-day question to the maker's server whether a newer version exists.

    start() runs on the message thread and does the cheap part (the once-per-process
    flag and the cache); the request itself runs on a worker thread that holds only
    copies, so a processor can go away at any time. */
class UpdateCheck
{
public:
    static constexpr const char* ownVersion = product::version;
    static constexpr const char* endpointPath = "/api/korvid/version.json";
    static constexpr const char* cacheFileName = "update_check.json";

    static constexpr int connectTimeoutMs = 3000;
    /** Bound for reading the whole reply once connected (a server may trickle). */
    static constexpr int readTimeoutMs = 10000;
    static constexpr int maxReplyBytes = 64 * 1024;
    static constexpr int maxVersionChars = 32;
    static constexpr int maxUrlChars = 2048;
    static constexpr juce::int64 checkIntervalMs = 86400000;
    /** Far above the one member the cache holds; a larger file is damaged, not read. */
    static constexpr std::size_t maxCacheBytes = 4096;

    using Token = std::shared_ptr<std::atomic<bool>>;

    struct Offer
    {
        juce::String latest, url;
    };

    /** Called on the worker thread with a newer version whose page may be opened. */
    using Deliver = std::function<void (const Offer&)>;

    /** Claims the once-per-process check, consults the cache and starts the worker.
        Returns the worker, or a non-joinable thread when nothing was started. */
    static std::thread start (const juce::File& cacheFile, Token alive, Deliver deliver);

    /** Shutdown of the owner (its token is already false): cancels the owner's requests
        and takes over its threads, so the caller never waits on the network. Threads
        still running are joined when the plug-in is unloaded. */
    static void abandon (const Token& alive, std::vector<std::thread>& threads);

    /** True when the cache records an attempt less than a day before now. A time in
        the future (clock set back) does not count as recent, and neither does a cache that
        is damaged, too large or not a regular file (the check then runs and rewrites it). */
    static bool checkedRecently (const juce::File& cacheFile, juce::Time now);
    static void writeCache (const juce::File& cacheFile, juce::Time now);

    static bool isNewer (const juce::String& latest);
    /** Only an https page on one of the maker's own hosts may be opened. */
    static bool isTrustedPageUrl (const juce::String& url);
    /** The offer a reply body makes, if any: a newer, plausibly short version and a
        trusted page. Throws on malformed JSON or members of the wrong type. */
    static std::optional<Offer> offerFromReply (const std::string& body);

    static juce::String endpointUrl();

    /** Tests only: the server base address (e.g. "http://127.0.0.1:1234"); empty
        restores the build setting. */
    static void setBaseUrlForTesting (const juce::String& base);
    /** Tests only: cancels and joins every worker, then allows a new check in this
        process. */
    static void resetForTesting();
};
} // namespace korvid
