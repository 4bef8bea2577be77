#include "ProcessorFixture.h"
#include "../../ProcessorTestAccess.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace korvid;
using namespace korvid::test;

// A host delays every other track by the latency the plug-in reports; processed audio that
// lags by another amount is heard out of time, and an export comes out moved by the
// difference. These tests play the plug-in as a host does during an export or a session
// load (its audio thread running freely on a thread of its own, its message thread telling
// the host) and read the lag from the audio: each block carries an impulse, and the impulse
// of every audible block must come out as late as the host compensates at that moment.
namespace
{
constexpr int kBlock = 256;
constexpr int kImpulseAt = 128; // far enough into the block for a fade's first samples to pass
// Below this the impulse is taken as silence: only the first samples of a fade-in or the last
// of a fade-out are that quiet.
constexpr float kAudible = 0.01f;

// Waits on this thread without running the message loop (the message thread is busy).
bool waitWithoutPumping (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}

// What the host knows of the latency. JUCE's VST3 wrapper learns of a change in this call,
// on the thread that reports it, and reads getLatencySamples() there; so does this view.
struct HostLatencyView final : juce::AudioProcessorListener
{
    explicit HostLatencyView (juce::AudioProcessor& p)
        : processor (p)
    {
        compensated = processor.getLatencySamples();
        processor.addListener (this);
    }
    ~HostLatencyView() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        compensated = processor.getLatencySamples();
        if (auto reaction = std::exchange (reactToNextChange, nullptr))
            reaction();
    }

    juce::AudioProcessor& processor;
    std::atomic<int> compensated { 0 };
    // What the host does, on the reporting thread, when it is next told of a change.
    std::function<void()> reactToNextChange;
};

// The host's audio thread during an export: blocks one after another as fast as they are
// processed, each with an impulse at kImpulseAt. Every audible block must lag by what the
// host compensates. The host may learn of a change while a block is processed, and that
// block may then lag by the value before or after; bypass plays the untouched input on
// while a change is being reported, and a block that meets a report under way (the host
// may or may not have read the new value yet) is not checked.
class FreeRunningRender
{
public:
    FreeRunningRender (ThalrenEQProcessor& p, const HostLatencyView& hostView)
        : processor (p),
          host (hostView)
    {
        thread = std::thread ([this] { run(); });
    }

    ~FreeRunningRender()
    {
        running = false;
        thread.join();
    }

    // Parameter writes made on the audio thread, one before each of the next blocks (the
    // way a host's automation arrives); returns once they have all been made.
    void automate (const std::vector<std::pair<const char*, float>>& writes, ProcessorRig& rig)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (const auto& [id, value] : writes)
                queued.push_back ([&rig, id = id, value = value] { rig.set (id, value); });
        }
        const auto allMade = [this] {
            const std::lock_guard<std::mutex> lock (mutex);
            return queued.empty() && ! acting;
        };
        EXPECT_TRUE (waitWithoutPumping (allMade, 5000)) << "the audio thread did not make the writes";
    }

    // A host deactivates the plug-in around a new preparation: no block runs meanwhile.
    void pause()
    {
        pauseRequested = true;
        EXPECT_TRUE (waitWithoutPumping ([this] { return paused.load(); }, 5000));
    }
    void resume() { pauseRequested = false; }

    int audibleBlocks() const { return audible.load(); }
    int silentBlocksInARow() const { return silentRun.load(); }
    int lastAudibleLag() const { return lastLag.load(); }
    int mismatches() const { return mismatchCount.load(); }
    std::string firstMismatches() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return mismatchLog.str();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        while (running)
        {
            takeQueuedAction();
            if (pauseRequested)
            {
                paused = true;
                std::this_thread::sleep_for (std::chrono::microseconds (100));
                continue;
            }
            paused = false;

            buffer.clear();
            buffer.setSample (0, kImpulseAt, 0.5f);
            buffer.setSample (1, kImpulseAt, 0.5f);
            auto& reportsUnderway = ProcessorAccess::engineTable (processor).latencyReportsUnderway;
            const bool reportBefore = reportsUnderway.load() > 0;
            const int before = host.compensated.load();
            processor.processBlock (buffer, midi);
            const int after = host.compensated.load();
            const bool duringReport = reportBefore || reportsUnderway.load() > 0;

            int lag = 0;
            float peak = 0.0f;
            for (int i = 0; i < kBlock; ++i)
                if (std::abs (buffer.getSample (0, i)) > peak)
                {
                    peak = std::abs (buffer.getSample (0, i));
                    lag = i - kImpulseAt;
                }
            if (peak < kAudible)
            {
                ++silentRun;
                continue;
            }
            silentRun = 0;
            lastLag = lag;
            ++audible;
            if (! duringReport && lag != before && lag != after)
            {
                if (mismatchCount++ < 5)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    mismatchLog << "block " << audible.load() << " lags " << lag << " while the host compensates "
                                << before << (before != after ? " then " + std::to_string (after) : std::string())
                                << "; ";
                }
            }
        }
    }

    void takeQueuedAction()
    {
        std::function<void()> action;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (queued.empty())
                return;
            action = std::move (queued.front());
            queued.pop_front();
            acting = true;
        }
        action();
        const std::lock_guard<std::mutex> lock (mutex);
        acting = false;
    }

    ThalrenEQProcessor& processor;
    const HostLatencyView& host;
    std::atomic<bool> running { true }, pauseRequested { false }, paused { false };
    std::atomic<int> audible { 0 }, silentRun { 0 }, lastLag { -1 }, mismatchCount { 0 };
    mutable std::mutex mutex;
    std::deque<std::function<void()>> queued;
    bool acting = false;
    std::ostringstream mismatchLog;
    std::thread thread;
};

// The latency a processor reports for this oversampling, prepared afresh.
int latencyOf (double rate, float oversample)
{
    ProcessorRig rig;
    rig.neutral();
    rig.set ("oversample", oversample);
    rig.prepare (rate, kBlock);
    return rig.p.getLatencySamples();
}

// The message thread runs until the work handed to it is done; then what the host
// compensates and what the chain lags by (read from the next audible blocks).
struct Settled
{
    int reported = -1, lag = -2;
};

Settled settle (ProcessorRig& rig, FreeRunningRender& render)
{
    pumpUntil ([&rig] { return ProcessorAccess::pendingWork (rig.p).load() == 0; }, 3000);
    pumpFor (30);
    const int from = render.audibleBlocks();
    EXPECT_TRUE (pumpUntil ([&] { return render.audibleBlocks() >= from + 8; }, 5000)) << "the chain stays silent";
    return { rig.p.getLatencySamples(), render.lastAudibleLag() };
}

// A processor at the rate, neutral, played by a free-running render that is past its
// start-up fade.
struct Scene
{
    explicit Scene (double sampleRate)
        : rate (sampleRate)
    {
        rig.neutral();
        rig.prepare (rate, kBlock);
        host = std::make_unique<HostLatencyView> (rig.p);
        render = std::make_unique<FreeRunningRender> (rig.p, *host);
        EXPECT_TRUE (pumpUntil ([this] { return render->audibleBlocks() >= 8; }, 5000));
    }

    const double rate;
    ProcessorRig rig;
    std::unique_ptr<HostLatencyView> host;
    std::unique_ptr<FreeRunningRender> render;
};
} // namespace

//==============================================================================
// A host told of a new latency does things of its own before the call returns; meanwhile
// the oversampling goes back to what it was (a load sets a value and sets it back). The
// latency the host ends with is the one the chain has.
struct HostReactionCase
{
    const char* label;
    double rate;
    // On the message thread, inside the report; the latency before the change is given.
    std::function<void (Scene&, int)> reaction;
};

void PrintTo (const HostReactionCase& c, std::ostream* os)
{
    *os << c.label;
}

class LatencyAfterHostReaction : public ::testing::TestWithParam<HostReactionCase>
{};

namespace
{
// The audio thread takes the value back while the host is still being told.
void setBackOnTheAudioThread (Scene& s, int original)
{
    s.render->automate ({ { "oversample", 0.0f } }, s.rig);
    const auto latchedBack = [&s, original] {
        return ProcessorAccess::engineTable (s.rig.p).pendingLatency.load() == original;
    };
    EXPECT_TRUE (waitWithoutPumping (latchedBack, 5000)) << "the chain never took the value back";
}

// The host stops processing and prepares the plug-in again (as VST3 asks of a host after a
// latency change), by which time the value is back.
void prepareAgainSetBack (Scene& s, int)
{
    s.render->pause();
    s.rig.set ("oversample", 0.0f);
    s.rig.p.releaseResources();
    s.rig.prepare (s.rate, kBlock);
    s.render->resume();
}
} // namespace

TEST_P (LatencyAfterHostReaction, EndsAsTheChainLags)
{
    const auto& c = GetParam();
    Scene scene (c.rate);
    const int before = scene.rig.p.getLatencySamples();
    ASSERT_NE (latencyOf (c.rate, 1.0f), before);

    bool reacted = false;
    scene.host->reactToNextChange = [&] {
        c.reaction (scene, before);
        reacted = true;
    };
    scene.render->automate ({ { "oversample", 1.0f } }, scene.rig);
    ASSERT_TRUE (pumpUntil ([&] { return reacted; }, 5000)) << "the host was never told";

    const auto settled = settle (scene.rig, *scene.render);
    EXPECT_EQ (settled.reported, before);
    EXPECT_EQ (settled.reported, settled.lag) << "reported " << settled.reported << ", the chain lags " << settled.lag;
    EXPECT_EQ (scene.host->compensated.load(), settled.lag);
}

INSTANTIATE_TEST_SUITE_P (
    Processor, LatencyAfterHostReaction,
    ::testing::Values (HostReactionCase { "setBackWhileTheHostIsTold", 48000.0, setBackOnTheAudioThread },
                       HostReactionCase { "setBackWhileTheHostIsTold44k", 44100.0, setBackOnTheAudioThread },
                       HostReactionCase { "hostPreparesAgainWhenTold", 48000.0, prepareAgainSetBack },
                       HostReactionCase { "hostPreparesAgainWhenTold44k", 44100.0, prepareAgainSetBack }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// Oversampling changes (and bypass around them) while the host's audio runs freely: the chain
// is only heard once the host has been told its latency, and the untouched audio of bypass
// is delayed by what the host was told.
struct Step
{
    enum Kind { automate, awaitHeldSilence, letTheMessageThreadRun } kind;
    std::vector<std::pair<const char*, float>> writes {};
};

struct RunningChangeCase
{
    const char* label;
    double rate;
    std::vector<Step> steps;
};

void PrintTo (const RunningChangeCase& c, std::ostream* os)
{
    *os << c.label << " at " << c.rate << " Hz";
}

class LatencyWhileRunning : public ::testing::TestWithParam<RunningChangeCase>
{};

TEST_P (LatencyWhileRunning, AudibleBlocksLagAsTheHostCompensates)
{
    const auto& c = GetParam();
    Scene scene (c.rate);

    for (const auto& step : c.steps)
    {
        switch (step.kind)
        {
            case Step::automate:
                scene.render->automate (step.writes, scene.rig);
                break;
            case Step::awaitHeldSilence:
                // The message thread does not run here: the chain waits, silent, for the
                // report (a run of silent blocks longer than a fade).
                waitWithoutPumping ([&] { return scene.render->silentBlocksInARow() >= 8; }, 1000);
                break;
            case Step::letTheMessageThreadRun:
                settle (scene.rig, *scene.render);
                break;
        }
    }

    const auto settled = settle (scene.rig, *scene.render);
    EXPECT_EQ (scene.render->mismatches(), 0) << scene.render->firstMismatches();
    EXPECT_EQ (settled.reported, settled.lag);
}

namespace
{
const Step letItRun { Step::letTheMessageThreadRun };
const Step heldSilence { Step::awaitHeldSilence };
Step automateWrites (std::vector<std::pair<const char*, float>> writes)
{
    return { Step::automate, std::move (writes) };
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Processor, LatencyWhileRunning,
    ::testing::Values (
        RunningChangeCase { "eachOversamplingInTurn",
                            48000.0,
                            { automateWrites ({ { "oversample", 1.0f } }), letItRun,
                              automateWrites ({ { "oversample", 2.0f } }), letItRun,
                              automateWrites ({ { "oversample", 0.0f } }), letItRun } },
        RunningChangeCase { "eachOversamplingInTurn44k",
                            44100.0,
                            { automateWrites ({ { "oversample", 2.0f } }), letItRun,
                              automateWrites ({ { "oversample", 1.0f } }), letItRun,
                              automateWrites ({ { "oversample", 0.0f } }), letItRun } },
        // Set and set back on consecutive blocks, as a load does.
        RunningChangeCase {
            "setAndSetBack",
            48000.0,
            { automateWrites ({ { "oversample", 1.0f }, { "oversample", 0.0f }, { "oversample", 2.0f } }), letItRun,
              automateWrites ({ { "oversample", 0.0f }, { "oversample", 2.0f }, { "oversample", 0.0f } }), letItRun } },
        RunningChangeCase { "bypassedWhileTheReportIsAwaited",
                            48000.0,
                            { automateWrites ({ { "oversample", 1.0f } }), heldSilence,
                              automateWrites ({ { "bypass", 1.0f } }), letItRun,
                              automateWrites ({ { "bypass", 0.0f } }), letItRun } },
        RunningChangeCase { "bypassPressedAndReleasedWhileTheReportIsAwaited",
                            48000.0,
                            { automateWrites ({ { "oversample", 2.0f } }), heldSilence,
                              automateWrites ({ { "bypass", 1.0f }, { "bypass", 0.0f } }), letItRun } }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// A message thread that does not run cannot tell the host anything: the chain waits for it
// a while, then plays again rather than stay silent for good; once the message thread runs,
// the host is told.
TEST (LatencyReport, AStalledMessageThreadSilencesTheChainOnlyForAWhile)
{
    Scene scene (48000.0);
    const int oversampled = latencyOf (48000.0, 1.0f);
    ASSERT_NE (oversampled, scene.rig.p.getLatencySamples());

    const auto start = std::chrono::steady_clock::now();
    scene.render->automate ({ { "oversample", 1.0f } }, scene.rig);
    EXPECT_TRUE (waitWithoutPumping ([&] { return scene.render->lastAudibleLag() == oversampled; }, 10000))
        << "the chain stays silent";
    const double waitedSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_GE (waitedSeconds, EngineTable::kLatencyReportWaitLimitSeconds) << "the chain played before the report";

    const auto settled = settle (scene.rig, *scene.render);
    EXPECT_EQ (settled.reported, oversampled);
    EXPECT_EQ (settled.lag, oversampled);
}
