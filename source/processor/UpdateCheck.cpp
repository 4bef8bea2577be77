#include "processor/UpdateCheck.h"

#include "processor/BoundedFile.h"
#include "processor/ProductFolder.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvid
{
namespace
{
/** One running request: lets the owner's shutdown cancel a blocking connect or read. */
struct Job
{
    UpdateCheck::Token alive;
    std::thread::id workerId;
    std::atomic<bool> done { false };

    std::mutex mutex;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;

    bool attach (juce::WebInputStream* s)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (cancelled)
            return false;
        stream = s;
        return true;
    }

    void detach()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stream = nullptr;
    }

    void cancel()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }

    bool isCancelled()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return cancelled;
    }

    bool stillWanted() { return alive != nullptr && alive->load() && ! isCancelled(); }
};

/** Workers whose owner has gone. They are cancelled, and joined at the latest when the
    library is unloaded, so no thread runs code of an unloaded plug-in. */
struct Workers
{
    std::mutex mutex;
    std::vector<std::weak_ptr<Job>> jobs;
    std::vector<std::pair<std::thread, std::shared_ptr<Job>>> orphans;

    ~Workers() { cancelAndJoinAll(); }

    void cancelAndJoinAll()
    {
        decltype (orphans) toJoin;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (auto& weak : jobs)
                if (auto job = weak.lock())
                    job->cancel();
            toJoin.swap (orphans);
        }

        for (auto& entry : toJoin)
            if (entry.first.joinable())
                entry.first.join();
    }
};

Workers& workers()
{
    static Workers w;
    return w;
}

/** libcurl starts OpenSSL, which registers its own clean-up for the process's exit. Starting
    libcurl here, before the first worker, and registering the join only afterwards makes an
    exiting process wait for a request still in flight before OpenSSL is torn down under it.
    The same holds for JUCE's libcurl lock, a function-local static that a stream creates on
    first use and that a worker's stream still takes while it closes: a stream made and closed
    here, without connecting, creates it before the join is registered. */
void initialiseNetworkingBeforeFirstWorker()
{
    static const bool initialised = [] {
        curl_global_init (CURL_GLOBAL_DEFAULT);
        {
            juce::WebInputStream createsTheLibcurlLock (juce::URL ("http://127.0.0.1"), false);
        }
        workers();
        std::atexit ([] { workers().cancelAndJoinAll(); });
        return true;
    }();
    juce::ignoreUnused (initialised);
}

std::atomic<bool>& firedThisProcess()
{
    static std::atomic<bool> fired { false };
    return fired;
}

std::mutex& baseUrlMutex()
{
    static std::mutex m;
    return m;
}

juce::String& baseUrlOverride()
{
    static juce::String s;
    return s;
}

bool hasBaseUrlOverride()
{
    const std::lock_guard<std::mutex> lock (baseUrlMutex());
    return baseUrlOverride().isNotEmpty();
}

/** Host of an "https://host[:443]/..." address, lower case; empty for anything else. */
juce::String httpsHostOf (const juce::String& address)
{
    if (! address.startsWithIgnoreCase ("https://"))
        return {};

    auto authority = address.substring (8);
    const auto end = authority.indexOfAnyOf ("/?#");
    if (end >= 0)
        authority = authority.substring (0, end);

    if (authority.containsChar ('@'))
        return {};

    if (authority.endsWith (":443"))
        authority = authority.dropLastCharacters (4);

    if (authority.isEmpty() || authority.containsChar (':'))
        return {};

    return authority.toLowerCase();
}

bool hasOnlyPlainUrlCharacters (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c <= 0x20 || c >= 0x7f)
            return false;
        if (std::strchr ("\"<>\\^`{|}", (int) c) != nullptr)
            return false;
    }
    return true;
}

bool isShowableVersion (const juce::String& s)
{
    if (s.length() > UpdateCheck::maxVersionChars)
        return false;

    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

std::string readCapped (juce::WebInputStream& stream, Job& job, bool& tooLong)
{
    std::string body;
    char buffer[4096];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) UpdateCheck::readTimeoutMs;
    tooLong = false;

    while (job.stillWanted() && juce::Time::getMillisecondCounter() < deadline)
    {
        const int n = stream.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;

        if (body.size() + (size_t) n > (size_t) UpdateCheck::maxReplyBytes)
        {
            tooLong = true;
            break;
        }

        body.append (buffer, (size_t) n);
    }

    return body;
}

void runWorker (Job& job, const juce::File& cacheFile, const juce::String& url, const UpdateCheck::Deliver& deliver)
{
    try
    {
        std::string body;
        bool complete = false;

        {
            juce::WebInputStream stream (juce::URL (url), false);
            stream.withConnectionTimeout (UpdateCheck::connectTimeoutMs);

            struct Detach
            {
                Job& j;
                ~Detach() { j.detach(); }
            } detachBeforeStreamGoes { job };

            const bool connected = job.attach (&stream) && stream.connect (nullptr) && ! stream.isError();

            // The attempt counts whatever its outcome, so a failing server is asked once a day.
            UpdateCheck::writeCache (cacheFile, juce::Time::getCurrentTime());

            if (! connected || ! job.stillWanted())
                return;

            bool tooLong = false;
            body = readCapped (stream, job, tooLong);
            complete = ! tooLong && job.stillWanted() && (stream.isExhausted() && ! stream.isError());
        }

        if (! complete || body.empty() || ! job.stillWanted())
            return;

        if (auto offer = UpdateCheck::offerFromReply (body))
            if (job.stillWanted() && deliver)
                deliver (*offer);
    }
    catch (...)
    {
        UpdateCheck::writeCache (cacheFile, juce::Time::getCurrentTime());
    }
}
} // namespace

//==============================================================================
std::thread UpdateCheck::start (const juce::File& cacheFile, Token alive, Deliver deliver)
{
    bool expected = false;
    if (! firedThisProcess().compare_exchange_strong (expected, true))
        return {};

    if (checkedRecently (cacheFile, juce::Time::getCurrentTime()))
        return {};

    initialiseNetworkingBeforeFirstWorker();

    auto job = std::make_shared<Job>();
    job->alive = std::move (alive);

    auto& w = workers();
    const std::lock_guard<std::mutex> lock (w.mutex);

    std::thread worker ([job, cacheFile, url = endpointUrl(), deliver = std::move (deliver)] {
        runWorker (*job, cacheFile, url, deliver);
        job->done = true;
    });
    job->workerId = worker.get_id();
    w.jobs.push_back (job);
    return worker;
}

void UpdateCheck::abandon (const Token& alive, std::vector<std::thread>& threads)
{
    auto& w = workers();
    const std::lock_guard<std::mutex> lock (w.mutex);

    std::vector<std::shared_ptr<Job>> live;
    for (auto& weak : w.jobs)
        if (auto job = weak.lock())
            live.push_back (job);

    w.jobs.clear();
    for (auto& job : live)
    {
        if (job->alive == alive)
            job->cancel();
        w.jobs.push_back (job);
    }

    for (auto& t : threads)
    {
        if (! t.joinable())
            continue;

        std::shared_ptr<Job> job;
        for (auto& j : live)
            if (j->workerId == t.get_id())
                job = j;

        if (job == nullptr || job->done)
            t.join();
        else
            w.orphans.emplace_back (std::move (t), job);
    }
    threads.clear();

    // Orphans that have finished meanwhile need no wait.
    for (auto it = w.orphans.begin(); it != w.orphans.end();)
    {
        if (it->second == nullptr || it->second->done)
        {
            if (it->first.joinable())
                it->first.join();
            it = w.orphans.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

bool UpdateCheck::checkedRecently (const juce::File& cacheFile, juce::Time now)
{
    // Read on the host's message thread at every process's first instance: a pipe, a device or
    // a huge file must not hold it, and the parser keeps its own stack whatever the nesting.
    const auto bytes = readBoundedFile (cacheFile, maxCacheBytes);
    if (! bytes || bytes->isEmpty())
        return false;

    const auto* text = static_cast<const char*> (bytes->getData());
    const auto json = nlohmann::json::parse (text, text + bytes->getSize(), nullptr, false);
    if (! json.is_object())
        return false;

    const auto member = json.find ("lastCheck");
    if (member == json.end() || ! member->is_string())
        return false;

    const auto lastCheck = juce::String::fromUTF8 (member->get_ref<const std::string&>().c_str());
    if (lastCheck.isEmpty())
        return false;

    // An unparsable time reads as the epoch, so the check runs.
    const auto elapsed = now.toMilliseconds() - juce::Time::fromISO8601 (lastCheck).toMilliseconds();

    // A future time means the clock was set back: checking again repairs the cache.
    return elapsed >= 0 && elapsed < checkIntervalMs;
}

void UpdateCheck::writeCache (const juce::File& cacheFile, juce::Time now)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("lastCheck", now.toISO8601 (true));
    const auto text = juce::JSON::toString (juce::var (object.release()), false);

    if (cacheFile.getParentDirectory().createDirectory().wasOk())
        cacheFile.replaceWithText (text, false, false, "\r\n");
}

bool UpdateCheck::isNewer (const juce::String& latest)
{
    return latest.isNotEmpty() && latest.compareNatural (ownVersion) > 0;
}

bool UpdateCheck::isTrustedPageUrl (const juce::String& url)
{
    if (url.length() > maxUrlChars || ! hasOnlyPlainUrlCharacters (url))
        return false;

    const auto host = httpsHostOf (url);
    if (host.isEmpty())
        return false;

    // The maker's hosts are those of its own build settings, never the test override.
    for (const auto* own : { KORVID_UPDATE_BASE_URL, KORVID_PRODUCT_URL })
        if (host == httpsHostOf (own))
            return true;

    return false;
}

std::optional<UpdateCheck::Offer> UpdateCheck::offerFromReply (const std::string& body)
{
    const auto json = nlohmann::json::parse (body);
    if (! json.is_object())
        return std::nullopt;

    auto member = [&json] (const char* key) {
        const auto it = json.find (key);
        return it == json.end() ? juce::String() : juce::String::fromUTF8 (it->get<std::string>().c_str());
    };

    Offer offer { member ("latest"), member ("url") };

    if (! isShowableVersion (offer.latest) || ! isNewer (offer.latest) || ! isTrustedPageUrl (offer.url))
        return std::nullopt;

    return offer;
}

juce::String UpdateCheck::endpointUrl()
{
    juce::String base;
    {
        const std::lock_guard<std::mutex> lock (baseUrlMutex());
        base = baseUrlOverride();
    }

    if (base.isEmpty())
        base = KORVID_UPDATE_BASE_URL;

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    return base + endpointPath;
}

void UpdateCheck::setBaseUrlForTesting (const juce::String& base)
{
    const std::lock_guard<std::mutex> lock (baseUrlMutex());
    baseUrlOverride() = base;
}

void UpdateCheck::resetForTesting()
{
    workers().cancelAndJoinAll();
    firedThisProcess() = false;
}
} // namespace korvid
