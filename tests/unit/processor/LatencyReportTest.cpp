#include "ProcessorFixture.h"
#include "../../ProcessorTestAccess.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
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
// the host) and read the lag from the audio: each block carries an impulse.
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
// processed, each with an impulse at kImpulseAt.
class FreeRunningRender
{
public:
    explicit FreeRunningRender (ThalrenEQProcessor& p)
        : processor (p)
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
    int lastAudibleLag() const { return lastLag.load(); }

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
            processor.processBlock (buffer, midi);

            int lag = 0;
            float peak = 0.0f;
            for (int i = 0; i < kBlock; ++i)
                if (std::abs (buffer.getSample (0, i)) > peak)
                {
                    peak = std::abs (buffer.getSample (0, i));
                    lag = i - kImpulseAt;
                }
            if (peak < kAudible)
                continue;
            lastLag = lag;
            ++audible;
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
    std::atomic<bool> running { true }, pauseRequested { false }, paused { false };
    std::atomic<int> audible { 0 }, lastLag { -1 };
    mutable std::mutex mutex;
    std::deque<std::function<void()>> queued;
    bool acting = false;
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
        render = std::make_unique<FreeRunningRender> (rig.p);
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
