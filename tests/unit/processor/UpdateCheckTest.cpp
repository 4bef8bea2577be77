/*
 * These tests check the update check from its rules up to its effect on a plugin instance. The
 * rule tests call the parsing and comparing functions directly. The fixture tests point
 * UpdateCheck at a small HTTP server on a thread of its own, build processors, pump the message
 * loop until a check starts or an offer shows, then look at the request count and the cache file.
 * UpdateCheck keeps state for the whole process, so the order matters: reset it, set the base URL,
 * prepare the cache, and only then construct a processor.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "../../ProcessorTestAccess.h"
#include "processor/UpdateCheck.h"
#include "SandboxSupport.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvid;
using korvid::test::pumpFor;
using korvid::test::pumpUntil;

namespace
{
/** A minimal HTTP server on 127.0.0.1 (any free port) that counts requests and either
    answers with a fixed JSON body or accepts and then never answers. */
class LoopbackServer
{
public:
    enum class Mode { reply, silent };

    LoopbackServer (Mode m, std::string replyBody = {})
        : mode (m),
          body (std::move (replyBody))
    {
        // Port 0 lets the system pick a free port. The listener is bound before the thread starts,
        // so baseUrl() is valid as soon as the constructor returns, and a client that connects
        // before run() accepts waits in the queue.
        listening = listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] { run(); });
    }

    ~LoopbackServer()
    {
        // run() and readRequest() wait at most 20 ms at a time before they look at stop again, so
        // the join is short. Tests declare the server before the processor, which makes the
        // processor go first.
        stop = true;
        thread.join();
    }

    bool ok() const { return listening && listener.getBoundPort() > 0; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    int requests() const { return requestCount.load(); }

    juce::String lastPath() const
    {
        // The server thread assigns path while the test thread may ask for it, and a juce::String
        // cannot be shared that way without a lock. The returned copy is made while the lock is
        // held.
        const std::lock_guard<std::mutex> lock (pathMutex);
        return path;
    }

private:
    void run()
    {
        // Silent mode parks its clients here until run() returns. Destroying the socket would
        // close the connection, and the client would see an end of data instead of a server that
        // says nothing.
        std::vector<std::unique_ptr<juce::StreamingSocket>> held;

        while (! stop)
        {
            // The result is 1 when a connection waits, 0 after the 20 ms and -1 on an error, so
            // both other results lead back to the test of stop.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;

            const auto request = readRequest (*client);
            {
                // Takes what lies between the first two spaces of the request line: "GET /a
                // HTTP/1.1" gives "/a".
                const std::lock_guard<std::mutex> lock (pathMutex);
                path = request.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
            }
            // Counted after the path is stored and before the reply is sent. A test that sees the
            // count rise therefore finds the path set, and a client that holds its answer has
            // already been counted.
            ++requestCount;

            if (mode == Mode::silent)
            {
                held.push_back (std::move (client));
                continue;
            }

            // Content-Length must be a number of bytes, which is what size() of a std::string
            // gives, also for text outside ASCII.
            const auto response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            client->write (response.data(), (int) response.size());
            client->close();
        }
    }

    juce::String readRequest (juce::StreamingSocket& s)
    {
        juce::String text;
        char buffer[1024];
        // A client that connects but never finishes its headers may hold the server for two
        // seconds at most. The text read so far is then returned as it is.
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        while (! stop && ! text.contains ("\r\n\r\n") && juce::Time::getMillisecondCounter() < end)
        {
            if (s.waitUntilReady (true, 20) != 1)
                continue;
            // Reads what has arrived, up to the buffer size, without waiting for the buffer to
            // fill. A short request would otherwise block here. Zero or less means that the client
            // closed or the read failed.
            const int n = s.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                break;
            text += juce::String::fromUTF8 (buffer, n);
        }
        return text;
    }

    // mode and body are const and set before the thread starts, so run() reads them without a
    // lock.
    const Mode mode;
    const std::string body;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<bool> stop { false };
    std::atomic<int> requestCount { 0 };
    mutable std::mutex pathMutex;
    juce::String path;
    std::thread thread;
};

// After the deadline, opens the file for writing now and then (without truncating it): a reader
// stuck in opening a pipe there wakes with no data, and the test fails instead of hanging. Only
// an open that finds such a reader counts: on a busy machine the deadline can pass before a
// sound instance is done, and opening a file that nobody waits on wakes nobody.
class PipeWaker
{
public:
    PipeWaker (const juce::File& file, int deadlineMs)
        : thread ([this, path = file.getFullPathName().toStdString(), deadlineMs] {
              // The deadline is counted in sleeps: 5000 ms is 500 rounds of 10 ms, which take
              // longer on a loaded machine. Looking at done in each round lets finish() return
              // soon after a quick test.
              for (int waited = 0; ! done && waited < deadlineMs; waited += 10)
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              while (! done)
              {
                  // Without a reader, opening a pipe fails (ENXIO).
                  if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                  {
                      struct stat opened = {};
                      // The other kinds of damaged cache, such as a regular file, can be opened
                      // for writing with nobody reading them. Only a pipe that opens shows that a
                      // reader was there.
                      if (::fstat (fd, &opened) == 0 && S_ISFIFO (opened.st_mode))
                          woke = true;
                      ::close (fd);
                  }
                  std::this_thread::sleep_for (std::chrono::milliseconds (20));
              }
          })
    {}

    // True when a reader had to be woken.
    bool finish()
    {
        // The join comes before woke is read, so an open still in progress is counted. Call this
        // exactly once, before the object goes: destroying a std::thread that was not joined ends
        // the process, and a second join throws.
        done = true;
        thread.join();
        return woke;
    }

private:
    // These must stay above thread. Members are initialised in the order of declaration, and the
    // thread starts in the initialiser list and uses both flags at once.
    std::atomic<bool> done { false }, woke { false };
    std::thread thread;
};

juce::String makerPage()
{
    return juce::String (KORVID_PRODUCT_URL) + "/download";
}

std::string replyWith (const juce::String& latest, const juce::String& url)
{
    // Building the text through the JSON library escapes it. A version with a line break thus
    // arrives as valid JSON, and it is the version rule that gets tested, not the parser.
    return nlohmann::json { { "latest", latest.toStdString() }, { "url", url.toStdString() } }.dump();
}

juce::Time lastCheckIn (const juce::File& cache)
{
    // Reads the time with JUCE's own parser and not through UpdateCheck, so the tests can compare
    // what is really in the file.
    return juce::Time::fromISO8601 (
        juce::JSON::parse (cache.loadFileAsString()).getProperty ("lastCheck", {}).toString());
}

struct UpdateCheckFixture : ::testing::Test
{
    korvid::test::AppDataSandbox sandbox;
    // Clients that honour no_proxy connect to these hosts directly. Without it, a proxy set up on
    // the machine could take the requests meant for the loopback server.
    korvid::test::ScopedEnv noProxy { "no_proxy", "127.0.0.1,localhost" };
    korvid::test::ScopedEnv logOff { "KORVID_GPU_LOG", "0" };

    juce::File cache() const { return productFolder().getChildFile (UpdateCheck::cacheFileName); }

    // All tests in this binary may run in one process, and a check starts once per process.
    // Without the reset, only the first test to build a processor would see a check.
    void SetUp() override { UpdateCheck::resetForTesting(); }

    void TearDown() override
    {
        // Reset comes first, so that work left over from the test is dealt with before the address
        // changes. The address is then dropped because the server behind it went with the test
        // body.
        UpdateCheck::resetForTesting();
        UpdateCheck::setBaseUrlForTesting ({});
    }

    void writeCacheAt (juce::Time t) { UpdateCheck::writeCache (cache(), t); }
};
} // namespace

//==============================================================================
TEST (UpdateCheckRules, NaturalVersionComparison)
{
    // The running version counts as 1.3.1, so the same number is not newer and 1.3.2 is. The first
    // part that differs decides: 1.4 is newer with only two parts, and 1.2.99 is older although 99
    // is greater than 1.
    const struct
    {
        const char* latest;
        bool newer;
    } cases[] = {
        { "1.3.10", true }, { "1.3.2", true },  { "1.4", true },     { "2.0.0", true },
        { "1.3.1", false }, { "1.3.0", false }, { "1.2.99", false }, { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::isNewer (c.latest), c.newer) << c.latest;
}

TEST (UpdateCheckRules, OnlyHttpsPagesOnTheMakersHostAreOffered)
{
    // The rows put the right host in misleading places: as the start of a longer name, before an
    // "@" where it is only a user name, and in a query. Port 443 is the default for https and
    // passes, 8443 does not. Scheme and host ignore case.
    const auto host = juce::URL (KORVID_PRODUCT_URL).getDomain();
    // clang-format off
    const struct { juce::String url; bool offered; } cases[] = {
        { makerPage(), true },
        { "https://" + host + ":443/dl", true },
        { "HTTPS://" + host.toUpperCase() + "/dl", true },
        { "http://" + host + "/dl", false },
        { "https://evil.example/dl", false },
        { "https://" + host + ".evil.example/dl", false },
        { "https://" + host + "@evil.example/dl", false },
        { "https://evil.example/?next=https://" + host, false },
        { "https://" + host + ":8443/dl", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "https://" + host + "/dl with space", false },
        { "https://" + host + "/" + juce::String::repeatedString ("a", UpdateCheck::maxUrlChars), false },
        { "", false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Version 1.3.2 is newer than the running one, so the URL alone decides whether there is
        // an offer.
        const auto offer = UpdateCheck::offerFromReply (replyWith ("1.3.2", c.url));
        EXPECT_EQ (offer.has_value(), c.offered) << c.url;
        if (offer)
        {
            EXPECT_EQ (offer->url, c.url);
        }
    }
}

TEST (UpdateCheckRules, RepliesThatOfferNothing)
{
    // There are two ways to fail. JSON that parses but does not suit gives an empty result, while
    // text that is not JSON, or a version that is not a string, throws. A caller has to handle
    // both.
    const auto page = makerPage().toStdString();
    // clang-format off
    const struct { std::string body; bool throws; } cases[] = {
        { replyWith ("1.3.1", makerPage()), false },                             // same version
        { replyWith ("", makerPage()), false },                                  // empty version
        { R"({"url":")" + page + R"("})", false },                              // no version
        { replyWith ("1.3.2" + juce::String::repeatedString ("9", 40), makerPage()), false }, // too long to show
        { replyWith ("1.3.2\n<b>", makerPage()), false },                       // control characters
        { R"(["1.3.2"])", false },                                               // not an object
        { R"({"latest":132,"url":")" + page + R"("})", true },                   // wrong type
        { "<html>502 Bad Gateway</html>", true },                                // error page
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // The exception type is left open because a parse error and a wrong value type are
        // different classes in the JSON library.
        if (c.throws)
            EXPECT_ANY_THROW (UpdateCheck::offerFromReply (c.body)) << c.body;
        else
            EXPECT_FALSE (UpdateCheck::offerFromReply (c.body).has_value()) << c.body;
    }
}

TEST_F (UpdateCheckFixture, CacheDecidesWhetherADayHasPassed)
{
    // One instant serves both for writing the cache and for asking about it, so the time the test
    // takes cannot move a row across the limit. The rows at 23.9 and 25 hours stand on either side
    // of one day.
    const auto now = juce::Time::getCurrentTime();
    const auto hours = [] (double h) { return juce::RelativeTime::hours (h); };

    // clang-format off
    const struct { const char* what; std::function<void()> prepare; bool recent; } cases[] = {
        { "no cache", [&] { cache().deleteFile(); }, false },
        { "one hour ago", [&] { writeCacheAt (now - hours (1)); }, true },
        { "23.9 hours ago", [&] { writeCacheAt (now - hours (23.9)); }, true },
        { "25 hours ago", [&] { writeCacheAt (now - hours (25)); }, false },
        { "two days ahead (clock set back)", [&] { writeCacheAt (now + hours (48)); }, false },
        { "empty lastCheck", [&] { cache().replaceWithText (R"({"lastCheck": ""})"); }, false },
        { "missing lastCheck", [&] { cache().replaceWithText ("{}"); }, false },
        { "unparsable time", [&] { cache().replaceWithText (R"({"lastCheck": "yesterday"})"); }, false },
        { "corrupt file", [&] { cache().replaceWithText ("{\"lastCh"); }, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        c.prepare();
        EXPECT_EQ (UpdateCheck::checkedRecently (cache(), now), c.recent) << c.what;
    }
}

TEST_F (UpdateCheckFixture, CacheFileFormat)
{
    const auto t = juce::Time::getCurrentTime();
    writeCacheAt (t);

    juce::MemoryBlock bytes;
    // The raw bytes are needed here, since loading the file as a string could hide a byte-order
    // mark, whose first byte in UTF-8 is 0xEF.
    ASSERT_TRUE (cache().loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_NE ((unsigned char) bytes[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\"lastCheck\""));
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair taken out, a line feed that is left must have stood alone: "a\r\nb\n"
    // becomes "ab\n" and would fail.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (lastCheckIn (cache()).toMilliseconds(), t.toMilliseconds());
}

// The cache is read on the host's message thread when a process makes its first instance. A
// damaged one must neither hold nor crash that thread: it counts as never checked, so the
// check runs, and the attempt writes a sound cache over it.
TEST_F (UpdateCheckFixture, DamagedCacheNeverHoldsANewInstanceAndIsRewritten)
{
    LoopbackServer server (LoopbackServer::Mode::reply, replyWith ("1.3.1", makerPage()));
    ASSERT_TRUE (server.ok());
    UpdateCheck::setBaseUrlForTesting (server.baseUrl());
    // An hour ago would count as recent, and trailing spaces are valid in JSON. In the padded case
    // only the size limit can make the check run.
    const auto recent = (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)).toISO8601 (true);
    const auto fill = [this] (const std::string& text) { return cache().replaceWithData (text.data(), text.size()); };

    // clang-format off
    const struct { const char* what; std::function<bool()> make; } cases[] = {
        { "60,000 nested arrays", [&] { return fill (std::string (60000, '[') + std::string (60000, ']')); } },
        { "a pipe", [&] { return ::mkfifo (cache().getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to /dev/zero", [&] { return juce::File ("/dev/zero").createSymbolicLink (cache(), true); } },
        { "a recent time padded past the size limit",
          [&] { return fill (R"({"lastCheck": ")" + recent.toStdString() + R"("})"
                             + std::string (UpdateCheck::maxCacheBytes, ' ')); } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UpdateCheck::resetForTesting();
        ASSERT_TRUE (cache().getParentDirectory().createDirectory());
        // Clears what the previous case left behind, because mkfifo fails when the name is taken.
        // deleteFile also returns true when there is no file.
        ASSERT_TRUE (cache().deleteFile());
        ASSERT_TRUE (c.make());

        // One server serves all the cases, so each compares with the count at its own start.
        const int requestsBefore = server.requests();
        // Must run before the processor exists, because the constructor or the pumping after it is
        // what could block on the pipe.
        PipeWaker waker (cache(), 5000);
        ThalrenEQProcessor p;
        const bool started = pumpUntil ([&] { return ! ProcessorAccess::updateCheck (p).threads.empty(); }, 5000);
        EXPECT_FALSE (waker.finish()) << "the message thread waited on the cache";
        EXPECT_TRUE (started) << "the damaged cache counted as a recent check";
        // front() on an empty vector is undefined. continue lets the other cases run, whereas a
        // fatal assertion would leave the whole test.
        if (! started)
            continue;

        // Once the worker has ended, its request has been counted and its cache write is done, so
        // the checks below need no waiting.
        ProcessorAccess::updateCheck (p).threads.front().join();
        EXPECT_EQ (server.requests(), requestsBefore + 1);
        EXPECT_TRUE (UpdateCheck::checkedRecently (cache(), juce::Time::getCurrentTime())) << "rewritten";
        // The new cache has to take the place of the link itself. Writing through the link would
        // send the data to /dev/zero and leave the link standing.
        EXPECT_FALSE (cache().isSymbolicLink());
    }
}

//==============================================================================
TEST_F (UpdateCheckFixture, TwoInstancesMakeOneRequestAndTheFirstGetsTheOffer)
{
    LoopbackServer server (LoopbackServer::Mode::reply, replyWith ("1.3.10", makerPage()));
    ASSERT_TRUE (server.ok());
    UpdateCheck::setBaseUrlForTesting (server.baseUrl());

    ThalrenEQProcessor first, second;
    ASSERT_TRUE (pumpUntil ([&] { return first.updateOffer().available; }, 5000));
    // Gives a second request or a second offer time to turn up, since the checks below are about
    // things that must not happen.
    pumpFor (100);

    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (server.lastPath(), UpdateCheck::endpointPath);
    EXPECT_EQ (first.updateOffer().latestVersion, "1.3.10");
    EXPECT_EQ (first.updateOffer().url, makerPage());
    EXPECT_FALSE (second.updateOffer().available);
    EXPECT_TRUE (ProcessorAccess::updateCheck (second).threads.empty());
    EXPECT_TRUE (UpdateCheck::checkedRecently (cache(), juce::Time::getCurrentTime()));
}

TEST_F (UpdateCheckFixture, RecentCacheSuppressesTheRequest)
{
    LoopbackServer server (LoopbackServer::Mode::reply, replyWith ("1.3.10", makerPage()));
    UpdateCheck::setBaseUrlForTesting (server.baseUrl());
    // Written before the processor is built, as the cache is read when the first instance is made.
    writeCacheAt (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));

    ThalrenEQProcessor p;
    pumpFor (200);

    EXPECT_TRUE (ProcessorAccess::updateCheck (p).threads.empty());
    EXPECT_EQ (server.requests(), 0);
    EXPECT_FALSE (p.updateOffer().available);
}

TEST_F (UpdateCheckFixture, FutureCacheTimeDoesNotStopChecks)
{
    LoopbackServer server (LoopbackServer::Mode::reply, replyWith ("1.3.2", makerPage()));
    UpdateCheck::setBaseUrlForTesting (server.baseUrl());
    // If a time in the future counted as recent, a clock that was once wrong would stop the checks
    // for 30 days.
    writeCacheAt (juce::Time::getCurrentTime() + juce::RelativeTime::days (30));

    ThalrenEQProcessor p;
    ASSERT_TRUE (pumpUntil ([&] { return p.updateOffer().available; }, 5000));
    EXPECT_EQ (server.requests(), 1);
    // The old stamp lies 30 days ahead, so passing the one-minute margin takes a rewrite. The file
    // is read as soon as the offer shows, which relies on the cache being written before the offer
    // is delivered.
    EXPECT_LT (lastCheckIn (cache()), juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));
}

TEST_F (UpdateCheckFixture, UntrustedPageIsNotOffered)
{
    const auto host = juce::URL (KORVID_UPDATE_BASE_URL).getDomain();
    for (const auto& url : { "http://" + host + "/dl", juce::String ("https://downloads.example.net/korvid") })
    {
        UpdateCheck::resetForTesting();
        // The previous round wrote a fresh cache, which would suppress this round's check.
        cache().deleteFile();
        LoopbackServer server (LoopbackServer::Mode::reply, replyWith ("9.9.9", url));
        UpdateCheck::setBaseUrlForTesting (server.baseUrl());

        ThalrenEQProcessor p;
        pumpUntil ([&] { return ! ProcessorAccess::updateCheck (p).threads.empty(); }, 1000);
        ASSERT_EQ (ProcessorAccess::updateCheck (p).threads.size(), 1u);
        ProcessorAccess::updateCheck (p).threads.front().join();
        // An offer reaches the processor through the message loop. Without pumping after the join,
        // a wrongly accepted one would go unnoticed.
        pumpFor (100);

        EXPECT_EQ (server.requests(), 1) << url;
        EXPECT_FALSE (p.updateOffer().available) << url;
        EXPECT_TRUE (p.updateOffer().url.isEmpty()) << url;
    }
}

TEST_F (UpdateCheckFixture, SilentServerDoesNotDelayDestruction)
{
    LoopbackServer server (LoopbackServer::Mode::silent);
    UpdateCheck::setBaseUrlForTesting (server.baseUrl());

    auto p = std::make_unique<ThalrenEQProcessor>();
    // The server counts a request only after reading it, so from here on the client is waiting for
    // a reply that does not come.
    ASSERT_TRUE (pumpUntil ([&] { return server.requests() == 1; }, 3000));

    // Waiting for the request would last until the connection gives up, connectTimeoutMs
    // without data. Neither step waits, and each takes a small fraction of that even under
    // ThreadSanitizer on a busy machine, so half the time-out tells the two apart; a tighter
    // bound would only measure the machine.
    const double wellWithinTheTimeOutMs = UpdateCheck::connectTimeoutMs / 2.0;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, wellWithinTheTimeOutMs) << "destruction waited";

    // The abandoned request was cancelled: its thread ends well within the time-out.
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    // Reset waits for the abandoned request's thread, which is why the time it takes shows whether
    // the cancel worked.
    UpdateCheck::resetForTesting();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t1, wellWithinTheTimeOutMs) << "the request ran on";

    pumpFor (50); // the dead instance's result message, if any, is dropped
}

TEST_F (UpdateCheckFixture, NoNetworkStillRewritesTheCache)
{
    int closedPort = 0;
    {
        // Binding and then releasing a port finds one where nobody listens, so the connection is
        // refused at once instead of timing out. The inner scope closes the probe before the URL
        // is used.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    UpdateCheck::setBaseUrlForTesting ("http://127.0.0.1:" + juce::String (closedPort));
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::days (3);
    writeCacheAt (old);

    auto token = std::make_shared<std::atomic<bool>> (true);
    bool delivered = false;
    auto worker = UpdateCheck::start (cache(), token, [&] (const UpdateCheck::Offer&) { delivered = true; });
    ASSERT_TRUE (worker.joinable());
    worker.join();

    EXPECT_FALSE (delivered);
    // The old stamp is three days back. A value more than two days later can only come from the
    // attempt that failed.
    EXPECT_GT (lastCheckIn (cache()), old + juce::RelativeTime::days (2));

    // Once per process: a second start does nothing.
    EXPECT_FALSE (UpdateCheck::start (cache(), token, {}).joinable());
}

// The test build is configured to ask a closed port on this machine, so no test run
// ever reaches the maker's server.
TEST (UpdateCheckBuild, TestBuildsAskOnlyThisMachine)
{
    EXPECT_EQ (juce::URL (KORVID_UPDATE_BASE_URL).getDomain(), "127.0.0.1");
}
