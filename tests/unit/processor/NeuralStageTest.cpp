#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "../../ProcessorTestAccess.h"

#include <cmath>
#include <thread>

using namespace korvid;

namespace
{
void setParam (ThalrenEQProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Renders a 1 kHz sine through the processor in blocks and returns the left channel.
struct SineRender
{
    ThalrenEQProcessor& p;
    double rate;
    int block;
    double phase = 0.0;

    std::vector<float> run (int numBlocks, float amplitude = 0.25f)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, amplitude * (float) std::sin (phase));
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    }
};

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float worst = 0.0f;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        worst = std::max (worst, std::abs (x[i] - x[i - 1]));
    return worst;
}

// Counts the fade-outs: runs of samples where the crossfade was at zero.
int countSilentRuns (const std::vector<float>& x, size_t from)
{
    int runs = 0;
    bool inRun = false;
    for (size_t i = from; i < x.size(); ++i)
    {
        const bool silent = std::abs (x[i]) < 1e-6f;
        if (silent && ! inRun)
        {
            // A sine crosses zero at single samples; a switch is silent for a while.
            size_t end = i;
            while (end < x.size() && std::abs (x[end]) < 1e-6f)
                ++end;
            if (end - i >= 8)
            {
                ++runs;
                inRun = true;
            }
        }
        else if (! silent)
            inRun = false;
    }
    return runs;
}

// Hybrid at full drive with the clipper off, so the model's correction is heard alone.
void prepareHybridAtFullDrive (ThalrenEQProcessor& p)
{
    setParam (p, "clipper", 0.0f);
    setParam (p, "mode", 1.0f);
    setParam (p, "hybridMode", 1.0f);
    setParam (p, "drive", 100.0f);
    p.prepareToPlay (48000.0, 256);
}

bool modelsEmbedded()
{
    int size = 0;
    return ProcessorAccess::modelResourceProvider() ("wavenet_line_small_l_json", size) != nullptr && size > 0;
}
} // namespace

struct StageRate
{
    double rate;
    int oversample;
    int dilation;
    int osStage;
};

TEST (NeuralStage, OversamplingRuleCapsTheStageAtEightTimes48k)
{
    // clang-format off
    const StageRate cases[] {
        { 48000.0, 0, 1, 0 },  { 48000.0, 2, 4, 2 },  { 44100.0, 1, 2, 1 },  { 96000.0, 2, 8, 2 },
        { 96000.0, 0, 2, 0 },  { 176400.0, 2, 8, 1 }, { 192000.0, 1, 8, 1 }, { 22050.0, 2, 4, 2 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        ThalrenEQProcessor p;
        setParam (p, "oversample", (float) c.oversample);
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (ProcessorAccess::chain (p).dilationScale, c.dilation) << c.rate << " x" << c.oversample;
        EXPECT_EQ (ProcessorAccess::chain (p).osStage, c.osStage) << c.rate << " x" << c.oversample;
        EXPECT_NEAR (ProcessorAccess::chain (p).nlRate, ProcessorAccess::chain (p).nlBaseRate * (1 << c.osStage), 1e-6);
    }
}

TEST (NeuralStage, LowEndCutCornerFollowsLecfAtTheBaseRate)
{
    ThalrenEQProcessor p;
    setParam (p, "lecfFreq", 5.0f);
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (ProcessorAccess::prepareLecf (p));
    EXPECT_NEAR (ProcessorAccess::chain (p).lecfFilters[0].g,
                 std::tan (juce::MathConstants<double>::pi * 100.0 / 48000.0), 1e-12);
    setParam (p, "lecfFreq", 10.0f);
    ASSERT_TRUE (ProcessorAccess::prepareLecf (p));
    EXPECT_NEAR (ProcessorAccess::chain (p).lecfFilters[1].g,
                 std::tan (juce::MathConstants<double>::pi * 500.0 / 48000.0), 1e-12);
    p.muteFlags[MuteFlag::lecf] = true;
    EXPECT_FALSE (ProcessorAccess::prepareLecf (p));
}

TEST (NeuralStage, ClipperLimitsToTheRailOfEachMode)
{
    for (const int mode : { 1, 2 })
    {
        ThalrenEQProcessor p;
        setParam (p, "clipper", (float) mode);
        setParam (p, "eqOn", 0.0f);
        p.prepareToPlay (48000.0, 256);
        SineRender render { p, 48000.0, 256 };
        const auto out = render.run (40, 4.0f);
        // Practical clamps a 4.0 peak to its rail of 1; accurate's rail of 2.905 is only
        // approached: 4 * (1 + (4 / 2.905)^2.5239)^(-1 / 2.5239) = 2.513.
        const float expected = mode == 1 ? 1.0f : 2.513f;
        float peak = 0.0f;
        for (size_t i = 2400; i < out.size(); ++i)
            peak = std::max (peak, std::abs (out[i]));
        EXPECT_NEAR (peak, expected, expected * 0.02f) << mode; // the DC blocker moves it a hair
        EXPECT_GT (p.clipReductionPeak[0].load(), 0.1f);
    }
}

// An engine that cannot load must leave the chain dry and still, not fading on every block.
TEST (NeuralStage, DamagedModelsSettleOnTheDryFallback)
{
    const auto saved = ProcessorAccess::modelResourceProvider();
    ProcessorAccess::modelResourceProvider() = [] (const char*, int& size) -> const char* {
        static const char damaged[] = "{\"__metadata__\": {\"model_type\": \"WaveNetFiLM\"}, \"weights\": [";
        size = (int) sizeof (damaged) - 1;
        return damaged;
    };

    {
        ThalrenEQProcessor p;
        prepareHybridAtFullDrive (p);
        SineRender render { p, 48000.0, 256 };
        auto out = render.run (20);
        for (int i = 0; i < 10; ++i)
        {
            p.handleAsyncUpdate();
            const auto more = render.run (10);
            out.insert (out.end(), more.begin(), more.end());
        }
        EXPECT_EQ (countSilentRuns (out, 2000), 0);
        EXPECT_FALSE (ProcessorAccess::engineTable (p).engines[0][0][0]);
        EXPECT_LT (largestStep (out, 2000, out.size()), 0.04f);
    }

    ProcessorAccess::modelResourceProvider() = saved;
}

// Each test file has its own case type: one name for two layouts would merge their
// parameter generators at link time.
namespace
{
struct SwitchCase
{
    const char* id;
    float value;

    friend void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.id << "=" << c.value; }
};

class NeuralSwitch : public ::testing::TestWithParam<SwitchCase>
{};
} // namespace

TEST_P (NeuralSwitch, OneFadeNoJumpAndANewSound)
{
    if (! modelsEmbedded())
        GTEST_SKIP() << "no models embedded";

    const auto [id, value] = GetParam();
    ThalrenEQProcessor p;
    prepareHybridAtFullDrive (p);

    SineRender render { p, 48000.0, 256 };
    auto before = render.run (40, 0.7f);
    const size_t changeAt = before.size();
    setParam (p, id, value);
    setParam (p, id, value); // a second change inside the fade still makes one switch
    auto after = render.run (40, 0.7f);

    std::vector<float> all (before);
    all.insert (all.end(), after.begin(), after.end());
    EXPECT_EQ (countSilentRuns (all, 2000), 1) << id;
    EXPECT_LT (largestStep (all, 2000, all.size()), 0.7f * 0.14f) << id; // the sine's own step is 0.092

    // The last 20 ms of each setting, a whole number of periods apart, sound different.
    double diff = 0.0;
    for (size_t i = 0; i < 960; ++i)
        diff += std::abs (before[changeAt - 960 + i] - after[after.size() - 960 + i]);
    EXPECT_GT (diff / 960.0, 1e-4) << id;
    EXPECT_EQ (p.getLatencySamples(), 0);
}

INSTANTIATE_TEST_SUITE_P (Processor, NeuralSwitch,
                          ::testing::Values (SwitchCase { "hybridTier", 1.0f }, SwitchCase { "hybridTier", 2.0f },
                                             SwitchCase { "hybridMode", 2.0f }, SwitchCase { "v10Mode", 1.0f },
                                             SwitchCase { "mode", 0.0f }),
                          [] (const auto& info) {
    return std::string (info.param.id) + std::to_string ((int) info.param.value);
});

// The audio thread keeps processing while the message thread automates structural and
// equaliser parameters and loads engines; run under ThreadSanitizer to catch races.
TEST (NeuralStage, ConcurrentAutomationAndEngineLoads)
{
    ThalrenEQProcessor p;
    setParam (p, "mode", 1.0f);
    setParam (p, "hybridMode", 1.0f);
    setParam (p, "drive", 50.0f);
    p.prepareToPlay (44100.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        SineRender render { p, 44100.0, 128 };
        while (! stop.load())
            for (float v : render.run (4))
                if (! std::isfinite (v))
                    finite = false;
    });

    const std::pair<const char*, float> moves[] {
        { "hybridTier", 1.0f },   { "lmfGain", 6.0f },          { "oversample", 1.0f }, { "hybridMode", 2.0f },
        { "msStereoMode", 0.0f }, { "hybridTier", 2.0f },       { "v10Mode", 1.0f },    { "fltr", 1.0f },
        { "stereoLink", 0.0f },   { "inputTrim", -3.0f },       { "clipper", 2.0f },    { "oversample", 2.0f },
        { "mode", 0.0f },         { "analogExpansion", 80.0f }, { "mode", 1.0f },       { "hybridTier", 0.0f },
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& [id, value] : moves)
        {
            setParam (p, id, value);
            p.handleAsyncUpdate();
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }

    // Automation from a host thread defers its work to the message thread.
    std::thread host ([&] {
        for (int i = 0; i < 50; ++i)
            setParam (p, "hfGain", (float) (i % 12));
    });
    host.join();
    p.handleAsyncUpdate();

    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
    p.releaseResources();
}

// A host that sends more samples than it announced gets them processed in chunks.
TEST (NeuralStage, BlocksLongerThanPreparedAreChunked)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ThalrenEQProcessor p;
        setParam (p, "mode", 1.0f);
        setParam (p, "hybridMode", 1.0f);
        setParam (p, "drive", 80.0f);
        setParam (p, "oversample", 2.0f);
        p.prepareToPlay (rate, 64);
        juce::AudioBuffer<float> buffer (2, 64 * 7 + 5);
        juce::MidiBuffer midi;
        for (int round = 0; round < 4; ++round)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.01 * i + ch));
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
    }
}
