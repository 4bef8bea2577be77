#include "StateTestSupport.h"
#include "StoredTextSupport.h"
#include "../../ProcessorTestAccess.h"

#include "processor/BoundedXml.h"
#include "processor/StoredStatePruning.h"

#include <algorithm>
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
#include <utility>
#include <vector>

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
// is opened for writing and closed, so a reader blocked on it sees the end of the data. It
// counts as fired only when such a reader was there (the open finds one): a step that is
// merely slow on a busy machine never opens the pipe, and the deadline costs it nothing.
class PipeWatchdog
{
public:
    PipeWatchdog (const juce::File& pipe, int deadlineMs)
        : thread ([this, path = pipe.getFullPathName().toStdString(), deadlineMs] {
              std::unique_lock<std::mutex> lock (mutex);
              if (cv.wait_for (lock, std::chrono::milliseconds (deadlineMs), [this] { return finished; }))
                  return;
              for (int attempt = 0; attempt < 100 && ! finished; ++attempt)
              {
                  lock.unlock();
                  // Without a reader the open fails (ENXIO) and wakes nobody.
                  const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                  {
                      fired = true;
                      ::close (fd);
                  }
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

// The character as an overlong 3-byte form, which the parser's iterator reads as the character.
std::string overlong (char markup)
{
    return { '\xe0', '\x80', (char) (0x80 | markup) };
}

// Where a reader keeps a value: the root's marker, a parameter's id or value, a slot tree's marker.
enum class Kept { rootProperty, parameterId, parameterValue, slotProperty };

// A state that every road loads with LF gain 4 and HF gain 2, with `mark` added to one kept value.
std::string stateMarkedIn (Kept place, const std::string& mark)
{
    const auto at = [&] (Kept p) { return p == place ? mark : std::string(); };
    return "<Parameters clipperV2=\"1" + at (Kept::rootProperty)
        + "\"><PARAM id=\"lfGain\" value=\"4\"/><PARAM id=\"hfGain" + at (Kept::parameterId) + "\" value=\"2"
        + at (Kept::parameterValue) + "\"/><abSlotA><Parameters clipperV2=\"1" + at (Kept::slotProperty)
        + "\"><PARAM id=\"lfGain\" value=\"4\"/></Parameters></abSlotA></Parameters>";
}

struct NestedAndSpecialData : SandboxedProcessorTest
{
    juce::File userDefault() const { return presetFolder().getChildFile ("User Default.plpd"); }
};
} // namespace

// Deep or large data is refused by every road (host state, preset file, user default) before
// the recursive parser sees it: on a 1 MB stack nothing overflows, the state stays as it was
// and the usual warning (or silence) follows. The old road kept unknown elements in the tree,
// at a cost that grew with the square of the depth; now each road's step costs about what
// loading a flat state of the same size costs there, in one pass, and never ten times that.
// Both are CPU times of the step's own thread in the same run, so that other work on the
// machine, or ThreadSanitizer's slowdown of both alike, cannot fail the comparison.
TEST_F (NestedAndSpecialData, DeepOrLargeDataIsRefusedOnEveryRoad)
{
    constexpr double kFlatLoadBound = 10.0;
    constexpr int kRuns = 3;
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
        // As large as the case, or as large as a state may be. Each road loads it first (which
        // also takes the cost of the road's first use), then the state found before is put back.
        const auto flat = largeState (std::min (c.text.size(), kMaxStoredXmlBytes - 64));
        juce::String road;

        road = "host state";
        auto before = save (*processor);
        const auto flatChunk = chunkOf (flat);
        const double flatHost = onOneMegabyteStack ([&] { load (*processor, flatChunk); });
        load (*processor, before);
        before = save (*processor);
        const auto chunk = chunkOf (c.text);
        const double host = leastCost (kFlatLoadBound * flatHost, kRuns,
                                       [&] { return onOneMegabyteStack ([&] { load (*processor, chunk); }); });
        EXPECT_LT (host, kFlatLoadBound * flatHost) << road << ": " << host << " s, a flat state " << flatHost << " s";
        if (c.refused)
            EXPECT_EQ (save (*processor), before) << road;
        else
            EXPECT_EQ (value (*processor, "lfGain"), 4.0f) << road;
        EXPECT_FALSE (processor->apvts.state.getChildWithName ("n").isValid()) << road << ": unknown elements dropped";
        load (*processor, before);

        road = "preset file";
        ASSERT_TRUE (file.replaceWithData (flat.data(), flat.size()));
        const double flatFile = onOneMegabyteStack (
            [&] { EXPECT_TRUE (processor->loadPresetFromPath (file, false, true)); });
        load (*processor, before);
        before = save (*processor);
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));
        const int warnings = ProcessorAccess::presetWarningCount (*processor);
        int tries = 0, loads = 0;
        const double fromFile = leastCost (kFlatLoadBound * flatFile, kRuns, [&] {
            ++tries;
            return onOneMegabyteStack ([&] { loads += processor->loadPresetFromPath (file, false, true); });
        });
        EXPECT_LT (fromFile, kFlatLoadBound * flatFile)
            << road << ": " << fromFile << " s, a flat state " << flatFile << " s";
        EXPECT_EQ (loads, c.refused ? 0 : tries) << road;
        if (c.refused)
        {
            EXPECT_EQ (save (*processor), before) << road;
            EXPECT_EQ (ProcessorAccess::presetWarningCount (*processor), warnings + tries) << road << ": one a load";
            EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor), kLoadFailedEn) << road;
        }
        EXPECT_FALSE (processor->apvts.state.getChildWithName ("n").isValid()) << road << ": unknown elements dropped";
        load (*processor, before);

        road = "user default";
        std::unique_ptr<ThalrenEQProcessor> instance;
        ASSERT_TRUE (userDefault().replaceWithData (flat.data(), flat.size()));
        const double flatDefault = onOneMegabyteStack ([&] { instance = std::make_unique<ThalrenEQProcessor>(); });
        EXPECT_EQ (value (*instance, "lfGain"), 4.0f) << road << ": the flat state loads";
        ASSERT_TRUE (userDefault().replaceWithData (c.text.data(), c.text.size()));
        const double asDefault = leastCost (kFlatLoadBound * flatDefault, kRuns, [&] {
            instance.reset(); // outside the time, as the flat state's was
            return onOneMegabyteStack ([&] { instance = std::make_unique<ThalrenEQProcessor>(); });
        });
        EXPECT_LT (asDefault, kFlatLoadBound * flatDefault)
            << road << ": " << asDefault << " s, a flat state " << flatDefault << " s";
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

// An overlong form spells a quote, '<', '>' or '&' to the parser that the scan never saw: markup
// inside a kept value then reached the parser past the depth limit and the pruning (a host
// crashed, or the parser looped for ever), and a state loaded that its own save could not
// restore. Text holding one is refused on every road, each run on a 1 MB stack under a
// deadline; what does load (a UTF-16 preset with characters beyond the Basic Multilingual
// Plane, which arrive as surrogates) loads as before, and saves and reads back alike.
TEST_F (NestedAndSpecialData, OverlongUtf8CannotSmuggleMarkupOnAnyRoad)
{
    // Only a step that loops for ever reaches it: each takes well under a second of CPU time,
    // and far more than that only when a busy machine or ThreadSanitizer holds it back.
    constexpr int deadlineSeconds = 60;
    const auto quote = overlong ('"');

    struct Case
    {
        std::string what;
        std::string text; // as the host state holds it
        bool loads = false;
        // A preset file's bytes; when not given, the text with a tail of line ends long enough
        // that cutting the tail cannot refuse the file for a reason of its own.
        std::string file;
    };
    std::vector<Case> cases;
    const std::pair<const char*, Kept> places[] { { "root property", Kept::rootProperty },
                                                  { "parameter id", Kept::parameterId },
                                                  { "parameter value", Kept::parameterValue },
                                                  { "slot tree property", Kept::slotProperty } };
    for (const char markup : { '"', '<', '>', '&' })
        for (const auto& [where, place] : places)
            cases.push_back ({ std::string ("overlong ") + markup + " in a " + where,
                               stateMarkedIn (place, overlong (markup) + ">" + repeated ("<a>", 80)),
                               false,
                               {} });

    std::string everyValue = "<Parameters clipperV2=\"1\">";
    for (const auto* id : kParameterIds)
        everyValue += std::string ("<PARAM id=\"") + id + "\" value=\"0" + quote + ">" + repeated ("<a>", 84) + "\"/>";
    cases.push_back (
        { "a chain after an overlong quote in every parameter value", everyValue + "</Parameters>", false, {} });

    cases.push_back ({ "a processing instruction after an overlong quote (the parser looped)",
                       "<Parameters clipperV2=\"1\"><PARAM id=\"lfGain\" value=\"0" + quote + "/><?a?>x<b c=" + quote
                           + "\"/><PARAM id=\"hfGain\" value=\"2\"/></Parameters>",
                       false,
                       {} });

    // Opened in one value, closed in the next (a closing tag's name is not read), with a
    // second LF gain after it: the state loaded, and its own save did not.
    cases.push_back ({ "an 80-deep chain and a repeated parameter across three values",
                       "<Parameters clipperV2=\"1\"><PARAM id=\"lfGain\" value=\"0" + quote + ">" + repeated ("<a>", 80)
                           + "<b c=" + quote + "\"/><PARAM id=\"hfGain\" value=\"0" + quote + "/>"
                           + repeated ("</>", 81) + "<b c=" + quote + "\"/><PARAM id=\"hmfGain\" value=\"0" + quote
                           + "/><PARAM id='lfGain' value='6'/><b c=" + quote + "\"/></Parameters>",
                       false,
                       {} });

    // A file's text went to the scan with the length of its characters written anew, two bytes
    // short for each overlong form: the element's end was cut off.
    const std::string cut = "<!--\xe0\x83\xa9--><Parameters clipperV2=\"1\"><PARAM id=\"lfGain\" value=\"4\"/>"
                            "<PARAM id=\"hfGain\" value=\"2\"/></Parameters>";
    cases.push_back ({ "an overlong character in a comment, the file ending with the element", cut, false, cut });

    {
        // As an editor saves it (JUCE's own UTF-16 writer drops the pairs): little-endian, with a mark.
        const std::u16string wide = u"\uFEFF<!-- \U0001F39B --><Parameters clipperV2=\"1\" abPresetNameA=\"Bass "
                                    u"\U0001F39B\" u=\"\U0001F39B\"><PARAM id=\"lfGain\" value=\"4\"/>"
                                    u"<PARAM id=\"hfGain\" value=\"2\"/></Parameters>";
        const std::string file (reinterpret_cast<const char*> (wide.data()), wide.size() * sizeof (char16_t));
        const auto decoded = juce::String::createStringFromData (file.data(), (int) file.size()).toStdString();
        ASSERT_NE (decoded.find ("Bass \xed\xa0\xbc\xed\xbe\x9b"), std::string::npos);
        cases.push_back ({ "a UTF-16 preset with a character beyond the BMP", decoded, true, file });
    }

    const auto factory = allValues (*processor);
    const auto file = root.getChildFile ("chosen.plpd");
    const auto saved = root.getChildFile ("saved.plpd");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Fresh instances below start from the factory state, not from the last case's default.
        ASSERT_TRUE (! userDefault().exists() || userDefault().deleteFile());
        const auto fileText = c.file.empty() ? c.text + std::string (256, '\n') : c.file;
        ASSERT_TRUE (file.replaceWithData (fileText.data(), fileText.size()));
        const auto chunk = chunkOf (c.text);

        // Whatever reaches the parser stays within the limit.
        onOneMegabyteStackWithin (deadlineSeconds, c.what.c_str(), [&] {
            StoredStatePruning hostPruning ({ "clipperV2", "abPresetNameA" }, { "abSlotA", "abSlotB" });
            const auto fromChunk = boundedXmlFromBinary (chunk.getData(), (int) chunk.getSize(), &hostPruning);
            EXPECT_LE (depthOf (fromChunk.get()), kMaxStoredXmlDepth);
            StoredStatePruning presetPruning ({ "clipperV2" }, {});
            const auto fromFile = readBoundedXmlFile (file, &presetPruning);
            EXPECT_LE (depthOf (fromFile.get()), kMaxStoredXmlDepth);
            EXPECT_EQ (fromChunk != nullptr, c.loads);
            EXPECT_EQ (fromFile != nullptr, c.loads);
        });

        const auto expectLoaded = [&] (ThalrenEQProcessor& p) {
            EXPECT_EQ (value (p, "lfGain"), 4.0f);
            EXPECT_EQ (value (p, "hfGain"), 2.0f);
        };

        {
            SCOPED_TRACE ("host state");
            const auto before = save (*processor);
            onOneMegabyteStackWithin (deadlineSeconds, c.what.c_str(), [&] { load (*processor, chunk); });
            const bool loaded = save (*processor) != before;
            EXPECT_EQ (loaded, c.loads);
            if (c.loads)
            {
                expectLoaded (*processor);
                EXPECT_EQ (processor->presets.getSlotPresetName (0).toStdString(), "Bass \xed\xa0\xbc\xed\xbe\x9b");
            }
            if (loaded)
            {
                const auto again = save (*processor);
                ThalrenEQProcessor reloaded;
                load (reloaded, again);
                EXPECT_EQ (allValues (reloaded), allValues (*processor));
                EXPECT_EQ (reloaded.presets.getSlotPresetName (0), processor->presets.getSlotPresetName (0));
                EXPECT_EQ (save (reloaded), again);
            }
            load (*processor, before);
        }

        {
            SCOPED_TRACE ("preset file");
            const auto before = save (*processor);
            bool loaded = false;
            onOneMegabyteStackWithin (deadlineSeconds, c.what.c_str(),
                                      [&] { loaded = processor->loadPresetFromPath (file, false, false); });
            EXPECT_EQ (loaded, c.loads);
            if (! loaded)
            {
                EXPECT_EQ (save (*processor), before);
            }
            if (c.loads)
                expectLoaded (*processor);
            if (loaded)
            {
                ASSERT_EQ (processor->savePresetAs (saved), ThalrenEQProcessor::PresetSaveResult::saved);
                ThalrenEQProcessor reloaded;
                EXPECT_TRUE (reloaded.loadPresetFromPath (saved, false, false));
                EXPECT_EQ (allValues (reloaded), allValues (*processor));
            }
            load (*processor, before);
        }

        {
            SCOPED_TRACE ("user default");
            ASSERT_TRUE (userDefault().replaceWithData (fileText.data(), fileText.size()));
            std::unique_ptr<ThalrenEQProcessor> instance;
            onOneMegabyteStackWithin (deadlineSeconds, c.what.c_str(),
                                      [&] { instance = std::make_unique<ThalrenEQProcessor>(); });
            ASSERT_NE (instance, nullptr);
            const bool loaded = allValues (*instance) != factory;
            EXPECT_EQ (loaded, c.loads);
            if (c.loads)
                expectLoaded (*instance);
            if (loaded)
            {
                ASSERT_TRUE (instance->saveUserDefault (false));
                ThalrenEQProcessor reloaded;
                EXPECT_EQ (allValues (reloaded), allValues (*instance));
            }
        }
    }
}
