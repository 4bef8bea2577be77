#include "StateTestSupport.h"
#include "StoredTextSupport.h"
#include "../../ProcessorTestAccess.h"

#include "processor/BoundedXml.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace korvid;
using namespace statetest;

namespace
{
const juce::String kLoadFailedEn =
    "The preset could not be loaded.\n\nThe file is damaged or is not a preset for this product.";

// A valid state whose one parameter is hidden by `depth` levels of unknown elements.
std::string nestedState (int depth)
{
    std::string text = "<Parameters clipperV2=\"1\"><PARAM id=\"lfGain\" value=\"4\"/>";
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text + "</Parameters>";
}

// A flat valid state of at least `bytes` bytes.
std::string largeState (std::size_t bytes)
{
    std::string text = "<Parameters clipperV2=\"1\">";
    while (text.size() < bytes)
        text += "<PARAM id=\"lfGain\" value=\"4\"/>";
    return text + "</Parameters>";
}

// Lets a step that may open a pipe and wait for a writer end: after the deadline the pipe
// is opened for writing and closed, so a reader blocked on it sees the end of the data.
class PipeWatchdog
{
public:
    PipeWatchdog (const juce::File& pipe, int deadlineMs)
        : thread ([this, path = pipe.getFullPathName().toStdString(), deadlineMs] {
              std::unique_lock<std::mutex> lock (mutex);
              if (cv.wait_for (lock, std::chrono::milliseconds (deadlineMs), [this] { return finished; }))
                  return;
              fired = true;
              for (int attempt = 0; attempt < 100 && ! finished; ++attempt)
              {
                  lock.unlock();
                  const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close (fd);
                  std::this_thread::sleep_for (std::chrono::milliseconds (50));
                  lock.lock();
              }
          })
    {}

    // True when the guarded step had to be woken.
    bool finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        cv.notify_all();
        thread.join();
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::atomic<bool> fired { false };
    std::thread thread;
};

struct NestedAndSpecialData : SandboxedProcessorTest
{
    juce::File userDefault() const { return presetFolder().getChildFile ("User Default.plpd"); }
};
} // namespace

// Deep or large data is refused by every road (host state, preset file, user default) before
// the recursive parser sees it: on a 1 MB stack nothing overflows, the state stays as it was
// and the usual warning (or silence) follows. 2 s is a loose bound that only the old,
// quadratic road (unknown elements kept in the tree) would cross.
TEST_F (NestedAndSpecialData, DeepOrLargeDataIsRefusedOnEveryRoad)
{
    const auto factory = allValues (*processor);
    struct Case
    {
        const char* what;
        std::string text;
        bool refused;
    };
    const Case cases[] {
        { "100 levels", nestedState (100), true },
        { "5,000 levels", nestedState (5000), true },
        { "40,000 levels", nestedState (40000), true },
        { "60,000 levels", nestedState (60000), true },
        { "over the size limit", largeState (kMaxStoredXmlBytes + 1), true },
        { "60 levels of unknown elements", nestedState (60), false },
    };
    const auto file = root.getChildFile ("chosen.plpd");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String road;

        road = "host state";
        auto before = save (*processor);
        const auto chunk = chunkOf (c.text);
        EXPECT_LT (onOneMegabyteStack ([&] { load (*processor, chunk); }), 2000.0) << road;
        if (c.refused)
            EXPECT_EQ (save (*processor), before) << road;
        else
            EXPECT_EQ (value (*processor, "lfGain"), 4.0f) << road;
        EXPECT_FALSE (processor->apvts.state.getChildWithName ("n").isValid()) << road << ": unknown elements dropped";
        load (*processor, before);

        road = "preset file";
        before = save (*processor);
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));
        const int warnings = ProcessorAccess::presetWarningCount (*processor);
        bool loaded = false;
        EXPECT_LT (onOneMegabyteStack ([&] { loaded = processor->loadPresetFromPath (file, false, true); }), 2000.0)
            << road;
        EXPECT_EQ (loaded, ! c.refused) << road;
        if (c.refused)
        {
            EXPECT_EQ (save (*processor), before) << road;
            EXPECT_EQ (ProcessorAccess::presetWarningCount (*processor), warnings + 1) << road;
            EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor), kLoadFailedEn) << road;
        }
        EXPECT_FALSE (processor->apvts.state.getChildWithName ("n").isValid()) << road << ": unknown elements dropped";
        load (*processor, before);

        road = "user default";
        ASSERT_TRUE (userDefault().replaceWithData (c.text.data(), c.text.size()));
        std::unique_ptr<ThalrenEQProcessor> instance;
        EXPECT_LT (onOneMegabyteStack ([&] { instance = std::make_unique<ThalrenEQProcessor>(); }), 2000.0) << road;
        ASSERT_NE (instance, nullptr);
        if (c.refused)
            EXPECT_EQ (allValues (*instance), factory) << road;
        else
            EXPECT_EQ (value (*instance, "lfGain"), 4.0f) << road;
        EXPECT_EQ (ProcessorAccess::presetWarningCount (*instance), 0) << road << ": a new instance never asks";
        EXPECT_EQ (userDefault().getSize(), (juce::int64) c.text.size()) << road << ": the file is left alone";
    }
}

// A broken UTF-8 sequence in each of 40,000 comments (0.92 MB) made the parser nest 40,000
// levels deep where the scan saw a flat state, and a host restoring it on its worker thread
// crashed. Such a host state is refused like any damaged one; a preset file is read as the
// parser always read it (text that is not UTF-8 as Latin-1) and stays flat.
TEST_F (NestedAndSpecialData, MalformedUtf8CannotHideNestingOnAnyRoad)
{
    std::string text = "<Parameters clipperV2=\"1\"><PARAM id=\"lfGain\" value=\"4\"/>";
    for (int i = 0; i < 40000; ++i)
        text += "<n><!--\xe1--></n>";
    text += "</Parameters>";

    const auto before = save (*processor);
    onOneMegabyteStack ([&] { load (*processor, chunkOf (text)); });
    EXPECT_EQ (save (*processor), before) << "host state";

    const auto file = root.getChildFile ("chosen.plpd");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    bool loaded = false;
    onOneMegabyteStack ([&] { loaded = processor->loadPresetFromPath (file, false, true); });
    EXPECT_TRUE (loaded) << "preset file";
    EXPECT_EQ (value (*processor, "lfGain"), 4.0f) << "preset file";
}

// A user default or preset that is a pipe, or a link to an endless device, is refused without
// being read: instance creation returns at once with the factory state. A pipe that is
// read would block forever; the watchdog ends such a wait and the test fails instead.
TEST_F (NestedAndSpecialData, PipesAndDevicesAreRefusedWithoutBeingRead)
{
    const auto factory = allValues (*processor);
    const auto before = save (*processor);
    const auto pipe = root.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zeroes = root.getChildFile ("zeroes");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zeroes, true));

    for (const auto& target : { pipe, zeroes })
    {
        SCOPED_TRACE (target.getFileName());
        ASSERT_TRUE (userDefault().deleteFile());
        ASSERT_TRUE (target.createSymbolicLink (userDefault(), true));

        PipeWatchdog watchdog (pipe, 5000);
        ThalrenEQProcessor instance;
        EXPECT_EQ (allValues (instance), factory);
        EXPECT_FALSE (processor->loadPresetFromPath (target, false, true));
        EXPECT_EQ (save (*processor), before);
        EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor), kLoadFailedEn);
        EXPECT_FALSE (watchdog.finish()) << "the open or read of the pipe had to be woken";
    }
}
