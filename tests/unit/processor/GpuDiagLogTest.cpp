/*
 * Checks the diagnostic log from two sides: through whole processors, which decide at construction
 * whether to log, and through GpuDiagLog objects driven directly with fixed status and header
 * callbacks. The helpers at the top read the written files back as text: an unstamped header comes
 * first, then lines of the form "[t=seconds] ", followed by a status or an EVENT. Samplers write
 * from their own timing, so the tests either poll a file until a line appears or destroy the last
 * user of the log and then read the finished file. The fixture gives each test a sandboxed log
 * folder, and the counts of files rely on that folder starting empty.
 */
#include <gtest/gtest.h>

#include "processor/GpuDiagLog.h"
#include "../../ProcessorTestAccess.h"
#include "processor/OsVersion.h"
#include "processor/PluginProcessor.h"
#include "processor/UpdateCheck.h"
#include "SandboxSupport.h"

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <thread>

using namespace korvid;
using korvid::test::ScopedEnv;

namespace
{
// How long to wait for what the sampler writes once a second. A loaded machine can hold its
// tick back for seconds; the waits end as soon as the line is there.
constexpr int kSamplerWaitMs = 10000;

// Sorted because the directory search promises no order. Tests that take element 0 do so while
// only one log file exists.
juce::Array<juce::File> logFilesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "gpu_*.log");
    files.sort();
    return files;
}

// Blank lines are dropped, so an index counts only lines with text. The file may still be growing
// when this reads it.
juce::StringArray linesOf (const juce::File& f)
{
    juce::StringArray lines;
    lines.addLines (f.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// "[t=12.345] id=0" gives 12.345; a line without a stamp gives 0.
double stampSeconds (const juce::String& line)
{
    return line.fromFirstOccurrenceOf ("[t=", false, false).upToFirstOccurrenceOf ("]", false, false).getDoubleValue();
}

// A line without "] " gives an empty string, so ordinary header lines never match an "id=" or
// "EVENT" prefix.
juce::String textAfterStamp (const juce::String& line)
{
    return line.fromFirstOccurrenceOf ("] ", false, false);
}

/** key=value tokens of a status line, in order. */
std::vector<std::pair<juce::String, juce::String>> tokensOf (const juce::String& statusLine)
{
    // Splits at spaces with no quote handling, so this suits status lines but not header lines
    // with quoted values. "id=0 SR=48000" gives (id, 0) and (SR, 48000); a token without '=' keeps
    // its text as the key and has an empty value.
    std::vector<std::pair<juce::String, juce::String>> tokens;
    for (const auto& t : juce::StringArray::fromTokens (textAfterStamp (statusLine), " ", ""))
        tokens.emplace_back (t.upToFirstOccurrenceOf ("=", false, false), t.fromFirstOccurrenceOf ("=", false, false));
    return tokens;
}

std::map<juce::String, juce::String> valuesOf (const juce::String& statusLine)
{
    // A repeated key keeps its last value. Callers look keys up with operator[], so a missing key
    // reads as an empty string and fails the comparison instead of throwing.
    std::map<juce::String, juce::String> m;
    for (const auto& [k, v] : tokensOf (statusLine))
        m[k] = v;
    return m;
}

juce::StringArray statusLinesOf (const juce::StringArray& lines, int id)
{
    // The space after the number keeps id=1 from also matching id=10.
    juce::StringArray result;
    for (const auto& l : lines)
        if (textAfterStamp (l).startsWith ("id=" + juce::String (id) + " "))
            result.add (l);
    return result;
}

struct GpuDiagLogFixture : ::testing::Test
{
    // As a member it exists before SetUp runs and outlives TearDown, so both resets happen inside
    // the sandbox.
    korvid::test::AppDataSandbox sandbox;
    juce::File logs() const { return sandbox.logs(); }

    void SetUp() override { UpdateCheck::resetForTesting(); }
    void TearDown() override { UpdateCheck::resetForTesting(); }

    /** Older log files with the given ages; names run against age, so only the
        modification time can tell the order. */
    juce::Array<juce::File> makeOldLogs (std::initializer_list<double> ageHours)
    {
        // The folder may not exist yet, since tests can call this before any log has started.
        logs().createDirectory();
        juce::Array<juce::File> files;
        int n = 0;
        for (auto age : ageHours)
        {
            // Counting from 10 keeps the seconds field at two digits. Ages 1, 2, 3 become
            // ..._000010, ..._000011 and ..._000012, so the highest name is the oldest file, and
            // pruning by name would keep the wrong ones.
            auto f = logs().getChildFile ("gpu_20200101_0000" + juce::String (10 + n++) + ".log");
            f.replaceWithText ("old\n");
            // Has to follow the write, which would otherwise set the time back to now.
            f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (age));
            files.add (f);
        }
        return files;
    }
};

// Six lines, as many as the processor's real header. One test compares a whole new file with this
// text, so the final newline counts too.
const char* const kHeader = "=== Korvid GPU diag ===\nline2\nline3\nline4\nline5\nline6\n";
} // namespace

//==============================================================================
TEST (GpuDiagLogRules, EnvironmentSwitch)
{
    // Only an unset variable lets GPU processing decide. Exactly "0" turns the log off even with
    // GPU processing on, and any other value here, the empty string and "00" included, turns it
    // on.
    const struct
    {
        const char* env;
        bool gpuProcessing;
        bool starts;
    } cases[] = {
        { nullptr, false, false }, { nullptr, true, true }, { "0", false, false }, { "0", true, false },
        { "", false, true },       { "1", false, true },    { "00", false, true }, { "no", false, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (gpuLogWantedAtStart (c.env, c.gpuProcessing), c.starts)
            << (c.env == nullptr ? "unset" : c.env) << " gpu=" << c.gpuProcessing;
}

TEST (GpuDiagLogRules, OsVersionSources)
{
    // The build version sits between two other string entries, so taking the first or the last
    // string in the file would give a wrong answer.
    const juce::String plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>ProductName</key><string>macOS</string>
<key>ProductBuildVersion</key><string>22G120</string>
<key>ProductVersion</key><string>13.5</string>
</dict></plist>)";
    EXPECT_EQ (osBuildFromSystemVersionPlist (plist), "22G120");
    EXPECT_EQ (osBuildFromSystemVersionPlist (plist.replace ("<string>22G120</string>", "<integer>1</integer>")), "?");
    EXPECT_EQ (
        osBuildFromSystemVersionPlist ("<plist><dict><key>ProductVersion</key><string>13</string></dict></plist>"),
        "?");
    EXPECT_EQ (osBuildFromSystemVersionPlist ("not xml"), "?");

    // VERSION_ID wins over BUILD_ID, which serves only when the former is absent. A value with a
    // space in it is refused with "?", as are input without either key and empty input.
    EXPECT_EQ (osVersionFromOsRelease ("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nBUILD_ID=x\n"), "12");
    EXPECT_EQ (osVersionFromOsRelease ("NAME=Arch Linux\nBUILD_ID=rolling\n"), "rolling");
    EXPECT_EQ (osVersionFromOsRelease ("NAME=Something\n"), "?");
    EXPECT_EQ (osVersionFromOsRelease ("VERSION_ID=\"1 2\"\n"), "?");
    EXPECT_EQ (osVersionFromOsRelease (""), "?");

    // The real machine's value can't be known here, so only its form is checked: some text,
    // without whitespace.
    EXPECT_TRUE (osBuildVersion().isNotEmpty());
    EXPECT_FALSE (osBuildVersion().containsAnyOf (" \t\r\n"));
}

//==============================================================================
TEST_F (GpuDiagLogFixture, EnvironmentValueDecidesAtConstruction)
{
    const struct
    {
        const char* env;
        bool writes;
    } cases[] = {
        { "0", false },
        { nullptr, false },
        { "", true },
        { "1", true },
    };

    for (const auto& c : cases)
    {
        const auto what = c.env == nullptr ? "unset" : ("\"" + std::string (c.env) + "\"");
        // Each case starts without a folder, so a folder found afterwards was made by that case.
        logs().deleteRecursively();
        {
            // Declared before the processor, so the variable is set when the constructor reads it.
            // The inner scope also destroys the processor before the file is read, which is what
            // puts the shutdown event in it.
            ScopedEnv env ("KORVID_GPU_LOG", c.env);
            ThalrenEQProcessor p;
            EXPECT_EQ ((bool) ProcessorAccess::diagnostics (p).gpuLogStarted, c.writes) << what;
        }

        if (! c.writes)
        {
            // With the log off, not even the folder may appear.
            EXPECT_FALSE (logs().exists()) << what;
            continue;
        }

        const auto files = logFilesIn (logs());
        ASSERT_EQ (files.size(), 1) << what;
        EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(), std::regex (R"(gpu_\d{8}_\d{6}\.log)")))
            << files[0].getFileName();

        const auto lines = linesOf (files[0]);
        // Six header lines and at least the shutdown event.
        ASSERT_GE (lines.size(), 7) << what;
        EXPECT_EQ (lines[0], "=== Korvid GPU diag ===");
        // Version and build are spelled out, so this expectation must move with them; the host is
        // left open because it depends on what runs the test.
        EXPECT_TRUE (lines[1].startsWith ("plugin=Korvid ver=1.3.1 build=541 host=")) << lines[1];
        EXPECT_TRUE (std::regex_match (lines[2].toStdString(), std::regex (R"(os=\S+.* cpu=".*" cores=\d+ ram_mb=\d+)")))
            << lines[2];
        EXPECT_TRUE (std::regex_match (lines[3].toStdString(), std::regex (R"(hostPath=".*" hostVer=".*")")))
            << lines[3];
        EXPECT_EQ (lines[4], "osBuild=" + osBuildVersion());
        // Compared whole, so it holds only while the log reports no device.
        EXPECT_EQ (
            lines[5],
            "gpu=\"n/a\" family=n/a vram_mb=0 uma=0 lowpower=0 removable=0 devices=0 metal=ng d3d12=n/a gpuAvail=0");
        EXPECT_EQ (textAfterStamp (lines[lines.size() - 1]), "EVENT shutdown id=0") << what;
    }
}

TEST_F (GpuDiagLogFixture, StatusLinesOnceASecondWithTheDocumentedKeys)
{
    ScopedEnv env ("KORVID_GPU_LOG", "1");
    auto p = std::make_unique<ThalrenEQProcessor>();
    // Ids follow the order of construction. This second processor is never prepared, which lets
    // the test tell its lines apart by lat=-1.
    auto q = std::make_unique<ThalrenEQProcessor>();
    EXPECT_EQ (ProcessorAccess::diagnostics (*p).gpuLogSamplerId.load(), 0);
    EXPECT_EQ (ProcessorAccess::diagnostics (*q).gpuLogSamplerId.load(), 1);

    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int i = 0; i < 3; ++i)
        p->processBlock (buffer, midi);

    // Bypass fades the chain out over 20 ms (two blocks here, processed), then a block
    // is entered but not processed.
    auto* bypass = p->apvts.getParameter ("bypass");
    bypass->setValueNotifyingHost (1.0f);
    for (int i = 0; i < 3; ++i)
        p->processBlock (buffer, midi);
    // Read while the processor still exists; the expected event texts below are built from it.
    const auto latency = juce::String (p->getLatencySamples());

    const auto files = logFilesIn (logs());
    ASSERT_EQ (files.size(), 1) << "two instances share one file";
    const auto file = files[0];

    ASSERT_TRUE (
        korvid::test::pumpUntil ([&] { return statusLinesOf (linesOf (file), 0).size() >= 2; }, kSamplerWaitMs));
    // The order fixes the end of the file: id=0 shuts down first and id=1 writes the last line.
    p.reset();
    q.reset();

    const auto lines = linesOf (file);
    const auto first = statusLinesOf (lines, 0);
    ASSERT_GE (first.size(), 2);
    ASSERT_GE (statusLinesOf (lines, 1).size(), 1);

    // Compared as a list, so a key that is added, renamed or moved fails as well as one that is
    // missing.
    const juce::StringArray keys { "id",       "SR",      "BS",       "tier",      "osF",   "frameNl", "nCh",
                                   "offline",  "byp",     "aexp",     "clip",      "eng",   "tierEff", "pathEff",
                                   "v10",      "wnGate",  "mode",     "hyb",       "drive", "blocks",  "cpu%",
                                   "encAvg%",  "encMax%", ">5%",      ">10%",      ">20%",  ">30%",    "dUnder",
                                   "fallback", "hits",    "timeouts", "devLost",   "bkReq", "bkAct",   "swapPend",
                                   "warm",     "lat",     "enter",    "blockAgoMs" };
    juce::StringArray seenKeys;
    for (const auto& [k, v] : tokensOf (first[0]))
        seenKeys.add (k);
    EXPECT_EQ (seenKeys, keys);

    auto a = valuesOf (first[0]);
    EXPECT_EQ (a["SR"], "48000");
    EXPECT_EQ (a["BS"], "512");
    EXPECT_EQ (a["nCh"], "2");
    EXPECT_EQ (a["byp"], "1");
    // Three blocks before the bypass and two during the fade: 20 ms at 48 kHz is 960 samples,
    // which two blocks of 512 cover. The sixth call adds to "enter" alone. Both counts need all
    // six calls to come before the first status line.
    EXPECT_EQ (a["blocks"], "5");
    EXPECT_EQ (a["enter"], "6");
    EXPECT_EQ (a["eng"], "-");
    EXPECT_EQ (a["tierEff"], "-1");
    EXPECT_EQ (a["encAvg%"], "0.00");
    EXPECT_TRUE (std::regex_match (a["cpu%"].toStdString(), std::regex (R"(\d+\.\d\d)"))) << a["cpu%"];
    EXPECT_EQ (a["lat"], latency);
    EXPECT_EQ (valuesOf (statusLinesOf (lines, 1)[0])["lat"], "-1") << "never prepared";

    // The next second reports only its own interval.
    auto b = valuesOf (first[1]);
    EXPECT_EQ (b["blocks"], "0");
    EXPECT_EQ (b["enter"], "0");
    EXPECT_EQ (b["SR"], "48000");
    const auto gap = stampSeconds (first[1]) - stampSeconds (first[0]);
    EXPECT_NEAR (gap, 1.0, 0.4);
    // No block is played between the two lines, so the age of the last block must grow by the time
    // between their stamps: a gap of 1.002 s means about 1002 ms more.
    EXPECT_NEAR (b["blockAgoMs"].getIntValue() - a["blockAgoMs"].getIntValue(), gap * 1000.0, 50.0);

    // Events: the chain's preparation, then the backend seen for the first time just
    // above the first status lines, and each instance's shutdown.
    const auto firstStatus = lines.indexOf (first[0]);
    // Gives the first line whose text starts this way, or -1, which then fails the lower bounds
    // below.
    auto indexOfEvent = [&] (const juce::String& text) {
        for (int i = 0; i < lines.size(); ++i)
            if (textAfterStamp (lines[i]).startsWith (text))
                return i;
        return -1;
    };
    const auto prepBegin = indexOfEvent ("EVENT prepareToPlay_begin SR=48000 BS=512");
    const auto prepEnd = indexOfEvent ("EVENT prepareToPlay_end SR=48000 BS=512 lat=" + latency
                                       + " gpuDelay=pending eng=");
    const auto backendP = indexOfEvent ("EVENT backend_changed from=-1 to=0 lat=" + latency);
    const auto backendQ = indexOfEvent ("EVENT backend_changed from=-1 to=0 lat=-1");
    // Indices 0 to 5 are the header, so 6 is the first place an event can stand.
    EXPECT_GE (prepBegin, 6);
    EXPECT_GT (prepEnd, prepBegin);
    EXPECT_GT (backendP, prepEnd);
    EXPECT_LT (backendP, firstStatus);
    EXPECT_GT (backendQ, prepEnd);
    EXPECT_LT (backendQ, firstStatus);
    EXPECT_GE (indexOfEvent ("EVENT shutdown id=0"), 0);
    EXPECT_EQ (textAfterStamp (lines[lines.size() - 1]), "EVENT shutdown id=1");

    for (int i = 6; i < lines.size(); ++i)
        EXPECT_TRUE (std::regex_match (lines[i].toStdString(), std::regex (R"(\[t=\d+\.\d{3}\] (id=|EVENT ).*)")))
            << lines[i];
}

// A new rate or block size shows in the next status line, not after the countdown that the
// previous preparation started has run out.
TEST_F (GpuDiagLogFixture, StatusLineFollowsAReprepareAtOnce)
{
    ScopedEnv env ("KORVID_GPU_LOG", "1");
    auto p = std::make_unique<ThalrenEQProcessor>();
    juce::MidiBuffer midi;
    const auto play = [&] (int block, int blocks) {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            p->processBlock (buffer, midi);
        }
    };

    p->prepareToPlay (48000.0, 512);
    play (512, 3);
    p->releaseResources();
    p->prepareToPlay (96000.0, 256);
    play (256, 2);

    const auto files = logFilesIn (logs());
    ASSERT_EQ (files.size(), 1);
    // Reads the file anew on each poll. It finds the last preparation at 96 kHz, then the first
    // later status line of this processor with a block count other than 0; an empty string means
    // that line is not there yet.
    const auto statusAfterReprepare = [&] {
        const auto lines = linesOf (files[0]);
        int reprepared = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (textAfterStamp (lines[i]).startsWith ("EVENT prepareToPlay_end SR=96000"))
                reprepared = i;
        // The first line that counts the blocks played after the preparation.
        for (int i = juce::jmax (0, reprepared); reprepared >= 0 && i < lines.size(); ++i)
            if (textAfterStamp (lines[i]).startsWith (
                    "id=" + juce::String (ProcessorAccess::diagnostics (*p).gpuLogSamplerId.load()) + " ")
                && valuesOf (lines[i])["blocks"] != "0")
                return lines[i];
        return juce::String();
    };
    ASSERT_TRUE (korvid::test::pumpUntil ([&] { return statusAfterReprepare().isNotEmpty(); }, kSamplerWaitMs));
    auto line = valuesOf (statusAfterReprepare());
    EXPECT_EQ (line["SR"], "96000");
    EXPECT_EQ (line["BS"], "256");
    p.reset();
}

//==============================================================================
TEST_F (GpuDiagLogFixture, KeepsTheFourNewestOlderFiles)
{
    // Of these six, the ages 1 to 4 hours stay. With the file the new log opens, that makes five.
    const auto old = makeOldLogs ({ 1, 2, 3, 4, 5, 6 });

    GpuDiagLog log;
    const int id = log.addSampler (
        "Korvid", [] { return juce::String ("id=0"); }, [] { return juce::String (kHeader); });
    ASSERT_EQ (id, 0);
    log.removeSampler (id);

    const auto files = logFilesIn (logs());
    EXPECT_EQ (files.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (old[i].exists()) << i;
    EXPECT_FALSE (old[4].exists());
    EXPECT_FALSE (old[5].exists());
}

TEST_F (GpuDiagLogFixture, RollingLeavesAFileAnotherLogIsWriting)
{
    GpuDiagLog other; // stands for another process's running log
    const int otherId = other.addSampler (
        "Korvid", [] { return juce::String ("id=0"); }, [] { return juce::String (kHeader); });
    ASSERT_EQ (otherId, 0);
    const auto otherFile = logFilesIn (logs())[0];
    // Makes the file in use older than every other one, so that age alone would choose it for
    // deletion. The other log keeps its sampler until the new log has started, because the file
    // must be in use at that moment.
    otherFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2));
    const auto old = makeOldLogs ({ 1, 2, 3, 4, 5 });

    GpuDiagLog log;
    const int id = log.addSampler (
        "Korvid", [] { return juce::String ("id=0"); }, [] { return juce::String (kHeader); });
    ASSERT_EQ (id, 0);
    log.removeSampler (id);
    other.removeSampler (otherId);

    EXPECT_TRUE (otherFile.exists());
    EXPECT_FALSE (old[4].exists()) << "the oldest file nobody writes goes instead";
    // The new log's file, the other log's file and the four younger old ones.
    EXPECT_EQ (logFilesIn (logs()).size(), 6);
}

TEST_F (GpuDiagLogFixture, FileRollsPastFiveMebibytesAndStartsWithTheHeader)
{
    GpuDiagLog log;
    const int id = log.addSampler (
        "Korvid", [] { return juce::String ("id=0 x=1"); }, [] { return juce::String (kHeader); });
    ASSERT_EQ (id, 0);

    const auto first = logFilesIn (logs())[0];
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.loadFileAsString(), kHeader);

    // One byte past the limit, appended from outside the log: bytes it did not write itself must
    // count towards the roll too.
    juce::MemoryBlock filler ((size_t) GpuDiagLog::rollSizeBytes + 1, true);
    ASSERT_TRUE (first.appendData (filler.getData(), filler.getSize()));

    juce::File second;
    const bool rolled = korvid::test::pumpUntil (
        [&] {
        // A second file with only a header is not enough; the wait goes on until a status line has
        // reached it.
        for (const auto& f : logFilesIn (logs()))
            if (f != first && f.loadFileAsString().contains ("] id=0 x=1"))
                second = f;
        return second != juce::File();
        },
        kSamplerWaitMs);
    log.removeSampler (id);

    ASSERT_TRUE (rolled);
    EXPECT_TRUE (second.loadFileAsString().startsWith (kHeader));
    // The 4096 bytes leave room for the header and a few lines written before the roll, but not
    // for a log that keeps writing to the old file.
    EXPECT_LT (first.getSize(), GpuDiagLog::rollSizeBytes + 1 + 4096);
    EXPECT_EQ (logFilesIn (logs()).size(), 2);
}

TEST_F (GpuDiagLogFixture, EventsOnlyWhileRunningAndTheLastRemovalFlushesThem)
{
    GpuDiagLog log;
    // No sampler is registered yet, so this event must be dropped rather than kept for the file
    // that opens later.
    log.event ("EVENT before_start");

    const int a = log.addSampler (
        "Korvid", [] { return juce::String(); }, [] { return juce::String (kHeader); });
    // Joins the file already open, so it gets by with an empty header callback.
    const int b = log.addSampler ("Korvid", [] { return juce::String(); }, {});
    EXPECT_EQ (a, 0);
    EXPECT_EQ (b, 1);

    // Ten more events than the queue holds, sent without a pause. The earliest are kept and the
    // overflow is dropped, so the last one written is n = maxPendingEvents - 1.
    for (int i = 0; i < (int) GpuDiagLog::maxPendingEvents + 10; ++i)
        log.event ("EVENT n=" + juce::String (i));

    log.removeSampler (a);
    log.removeSampler (b);

    const auto lines = linesOf (logFilesIn (logs())[0]);
    const auto text = lines.joinIntoString ("\n");
    EXPECT_FALSE (text.contains ("before_start"));
    EXPECT_TRUE (text.contains ("] EVENT n=0\n"));
    // No newline in the search text here, because this may be the last line and the join puts
    // newlines only between lines.
    EXPECT_TRUE (text.contains ("] EVENT n=" + juce::String ((int) GpuDiagLog::maxPendingEvents - 1)));
    EXPECT_FALSE (text.contains ("] EVENT n=" + juce::String ((int) GpuDiagLog::maxPendingEvents)));

    // A later registration starts afresh: new file, ids from 0. Its removal, with nothing left
    // to write, wakes the sampler at once: a stop that did not wake it would sit out the rest of
    // the one-second wait that the new sampler begins with. (The removal above is not timed:
    // writing the queued events takes hundreds of milliseconds under ThreadSanitizer on a busy
    // machine.)
    EXPECT_EQ (log.addSampler (
                   "Korvid", [] { return juce::String(); }, [] { return juce::String (kHeader); }),
               0);
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // the sampler starts its wait
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    log.removeSampler (0);
    // About 900 ms of the one-second wait would still be left after the sleep, so 500 ms separates
    // a stop that wakes the sampler from one that waits.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 500.0) << "the stop waited for the sampler's tick";
    EXPECT_EQ (logFilesIn (logs()).size(), 2);
}
