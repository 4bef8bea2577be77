/*
 * Runs the embedded network models on the CPU backend and holds their output to silence, to stored
 * fixtures and to error limits. A model's text is fetched from the binary resources and loaded
 * into an engine of the matching size, which is then prepared and given its dilation scale and a
 * smoothing rate of sample rate times scale. Errors are measured on the correction, output minus
 * input, relative to the energy of the reference correction. Engines keep state between calls, so
 * cases that must not affect each other get their own.
 */
#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

using korvid::WaveNetEngine;
using nlohmann::json;

namespace
{

// The held-out and level fixtures must list as many models as this array, so a name added here
// without an entry there fails both tests.
const char* const kModelResources[] {
    "wavenet_line_small_l.json",
    "wavenet_line_small_r.json",
    "wavenet_line_small_boost_l.json",
    "wavenet_line_small_boost_r.json",
    "wavenet_line_small_v10_l.json",
    "wavenet_line_small_v10_r.json",
    "wavenet_line_small_boost_v10_l.json",
    "wavenet_line_small_boost_v10_r.json",
    "wavenet_line_big_l.json",
    "wavenet_line_big_r.json",
    "wavenet_line_big_boost_l.json",
    "wavenet_line_big_boost_r.json",
    "lstm_line_h48_l.json",
    "lstm_line_h48_r.json",
    "lstm_line_h48_boost_l.json",
    "lstm_line_h48_boost_r.json",
};

std::string embedded (std::string file)
{
    for (char& ch : file)
        if (ch == '.' || ch == '-')
            ch = '_';

    int size = 0;
    const char* data = BinaryData::getNamedResource (file.c_str(), size);
    return data != nullptr && size > 0 ? std::string (data, (size_t) size) : std::string();
}

// Looks for a word inside the text, so it takes both resource names and the engine_size values of
// the fixtures. Whatever contains neither lstm nor big counts as small, so a new size needs its
// own branch here.
WaveNetEngine::Size sizeOf (const std::string& resourceOrSize)
{
    if (resourceOrSize.find ("lstm") != std::string::npos)
        return WaveNetEngine::Size::lstm;
    if (resourceOrSize.find ("big") != std::string::npos)
        return WaveNetEngine::Size::big;
    return WaveNetEngine::Size::small;
}

// Returns false only if the file can't be opened. Text that isn't valid JSON makes json::parse
// throw instead.
bool readFixture (const char* name, json& out)
{
    std::ifstream file (std::string (KORVID_SOURCE_DIR) + "/tests/fixtures/models/" + name);
    if (! file)
        return false;
    std::stringstream text;
    text << file.rdbuf();
    out = json::parse (text.str());
    return true;
}

// The JSON numbers are narrowed to the float the engine works in; a text element throws.
std::vector<float> floats (const json& j)
{
    std::vector<float> v;
    for (const auto& x : j)
        v.push_back (x.get<float>());
    return v;
}

} // namespace

TEST (ShippedModels, EachLoadsAndIsSilentOnSilence)
{
    for (const char* name : kModelResources)
    {
        SCOPED_TRACE (name);
        const std::string text = embedded (name);
        ASSERT_FALSE (text.empty()) << name << " is not embedded";

        auto engine = WaveNetEngine::create (sizeOf (name), WaveNetEngine::Backend::cpu);
        ASSERT_TRUE (engine->loadFromJsonString (text));
        engine->prepare (48000.0, 512, 1);

        for (const int k : { 1, 2, 4 })
        {
            // One engine steps through the scales without a new prepare. The smoothing rate has to
            // follow the scale: 4 goes with 192000.
            engine->setDilationScale (k);
            engine->setFilmSmoothingRate (48000.0 * k);
            // The outputs start at 1, so a sample the engine never writes fails the check. 1024
            // samples are twice the prepared maximum of 512, so this also covers a call longer
            // than the maximum.
            std::vector<float> zeros (1024, 0.0f), l (1024, 1.0f), r (1024, 1.0f);
            engine->processStereo (zeros.data(), zeros.data(), l.data(), r.data(), 1024);
            for (size_t i = 0; i < zeros.size(); ++i)
            {
                ASSERT_NEAR (l[i], 0.0f, 1e-6f) << "k " << k << " sample " << i;
                ASSERT_NEAR (r[i], 0.0f, 1e-6f) << "k " << k << " sample " << i;
            }
        }
    }
}

// Outputs of the training tool's own forward pass over the shipped models.
TEST (ShippedModels, ReproduceTheExportedFixtures)
{
    for (const char* fixtureName : { "engine_small.json", "engine_big.json", "engine_lstm.json" })
    {
        SCOPED_TRACE (fixtureName);
        json fx;
        ASSERT_TRUE (readFixture (fixtureName, fx)) << fixtureName << " is missing";

        const std::string resource = fx["resource"].get<std::string>();
        const std::string text = embedded (resource);
        ASSERT_FALSE (text.empty()) << resource << " is not embedded";

        auto engine = WaveNetEngine::create (sizeOf (fx["engine_size"].get<std::string>()),
                                             WaveNetEngine::Backend::cpu);
        ASSERT_TRUE (engine->loadFromJsonString (text));
        const double rate = fx["sample_rate"].get<double>();
        const int scale = fx["dilation_scale"].get<int>();
        engine->prepare (rate, fx["max_block"].get<int>(), 1);
        engine->setDilationScale (scale);
        engine->setFilmSmoothingRate (rate * scale);

        const auto inL = floats (fx["input_left"]), inR = floats (fx["input_right"]);
        const auto expL = floats (fx["output_left"]), expR = floats (fx["output_right"]);
        ASSERT_EQ (inL.size(), expL.size());
        std::vector<float> outL (inL.size()), outR (inR.size());
        engine->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), (int) inL.size());

        const double tolerance = fx["tolerance"].get<double>();
        for (size_t i = 0; i < inL.size(); ++i)
        {
            ASSERT_NEAR (outL[i], expL[i], tolerance) << "left " << i;
            ASSERT_NEAR (outR[i], expR[i], tolerance) << "right " << i;
        }
    }
}

// Every shipped model stays within its error limit against the reference stage
// it was trained on, over held-out material.
TEST (ShippedModels, HeldOutErrorWithinLimits)
{
    json fx;
    ASSERT_TRUE (readFixture ("heldout_reference.json", fx)) << "heldout_reference.json is missing";
    ASSERT_EQ (fx["models"].size(), std::size (kModelResources));

    const auto in = floats (fx["input"]);
    const double rate = fx["sample_rate"].get<double>();
    const int maxBlock = fx["max_block"].get<int>();

    for (const auto& [resource, entry] : fx["models"].items())
    {
        SCOPED_TRACE (resource);
        const std::string text = embedded (resource);
        ASSERT_FALSE (text.empty()) << resource << " is not embedded";

        auto engine = WaveNetEngine::create (sizeOf (entry["engine_size"].get<std::string>()),
                                             WaveNetEngine::Backend::cpu);
        ASSERT_TRUE (engine->loadFromJsonString (text));
        engine->prepare (rate, maxBlock, 1);
        engine->setDilationScale (fx["dilation_scale"].get<int>());
        engine->setFilmSmoothingRate (rate * fx["dilation_scale"].get<int>());

        std::vector<float> out (in.size());
        engine->processChannel (in.data(), out.data(), (int) in.size());

        const auto ref = floats (fx["references"][entry["reference"].get<std::string>()]);
        ASSERT_EQ (ref.size(), in.size());
        double err = 0, sig = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            // Taking off the input cancels in err but not in sig, so the error is measured against
            // the small change the stage makes and not against the whole signal. With in 1, ref
            // 1.01 and out 1.012 the ratio is 0.000004 / 0.0001 = 0.04; against the full signal it
            // would be about 0.000004.
            const double cModel = (double) out[i] - in[i];
            const double cRef = (double) ref[i] - in[i];
            err += (cModel - cRef) * (cModel - cRef);
            sig += cRef * cRef;
        }
        // A reference equal to the input would leave nothing to divide by.
        ASSERT_GT (sig, 0.0);
        EXPECT_LE (err / sig, entry["esr_limit"].get<double>());
    }
}

namespace
{

// The engine as the plug-in drives it: one engine runs both channels through
// processStereo, in host blocks that need not match its maximum block.
void runAsPlugin (WaveNetEngine& engine, const std::vector<float>& inL, const std::vector<float>& inR,
                  std::vector<float>& outL, std::vector<float>& outR, int hostBlock)
{
    // The outputs are sized from the inputs, so callers can pass empty vectors. The engine is not
    // reset, so a second run continues from the state of the first. inR must be as long as inL,
    // and hostBlock must be above 0 or the loop never advances.
    outL.assign (inL.size(), 0.0f);
    outR.assign (inR.size(), 0.0f);
    for (size_t start = 0; start < inL.size(); start += (size_t) hostBlock)
    {
        // The last block takes what is left: 1000 samples in blocks of 480 go as 480, 480 and 40.
        const int n = (int) std::min ((size_t) hostBlock, inL.size() - start);
        engine.processStereo (inL.data() + start, inR.data() + start, outL.data() + start, outR.data() + start, n);
    }
}

double correctionEsr (const std::vector<float>& in, const std::vector<float>& out,
                      const std::vector<float>& refCorrection)
{
    double err = 0, sig = 0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // refCorrection is already reference minus input, so the input is taken off the output
        // alone.
        const double d = ((double) out[i] - in[i]) - refCorrection[i];
        err += d * d;
        sig += (double) refCorrection[i] * refCorrection[i];
    }
    // A silent reference gives 1e9, so the case fails its limit and doesn't pass by way of a
    // division by zero.
    return sig > 0 ? err / sig : 1e9;
}

// Sets up an engine from the fixture's rate, block size and scale, in the same order as the tests
// above. It returns null if the text doesn't load, so callers must check before use.
std::unique_ptr<WaveNetEngine> loadedEngine (const std::string& resource, const std::string& size, const json& fx)
{
    auto engine = WaveNetEngine::create (sizeOf (size), WaveNetEngine::Backend::cpu);
    if (! engine->loadFromJsonString (embedded (resource)))
        return nullptr;
    const double rate = fx["sample_rate"].get<double>();
    const int scale = fx["dilation_scale"].get<int>();
    engine->prepare (rate, fx["max_block"].get<int>(), 1);
    engine->setDilationScale (scale);
    engine->setFilmSmoothingRate (rate * scale);
    return engine;
}

} // namespace

// Driven from -30 to +12 dBFS peak (the input trim and the EQ make hot peaks
// ordinary use), each model keeps its per-level error limit against its
// reference stage on held-out stereo cases: a two-tone on the left, programme
// on the right.
TEST (ShippedModels, FollowTheReferenceAtEveryLevel)
{
    json fx;
    ASSERT_TRUE (readFixture ("levels_reference.json", fx)) << "levels_reference.json is missing";
    ASSERT_EQ (fx["models"].size(), std::size (kModelResources));
    const int hostBlock = fx["host_block"].get<int>();

    for (const auto& [resource, entry] : fx["models"].items())
    {
        SCOPED_TRACE (resource);
        ASSERT_FALSE (embedded (resource).empty()) << resource << " is not embedded";
        const std::string voicing = entry["reference"].get<std::string>();

        for (const auto& c : fx["cases"])
        {
            const int level = c["peak_db"].get<int>();
            SCOPED_TRACE ("peak " + std::to_string (level) + " dBFS");
            // Each level gets a new engine, since state left by one case would otherwise reach
            // into the next.
            auto engine = loadedEngine (resource, entry["engine_size"].get<std::string>(), fx);
            ASSERT_NE (engine, nullptr);

            const auto inL = floats (c["input_left"]), inR = floats (c["input_right"]);
            std::vector<float> outL, outR;
            runAsPlugin (*engine, inL, inR, outL, outR, hostBlock);

            const std::string key = std::to_string (level);
            const double limit = entry["esr_limit"][key].get<double>();
            // The corrections are stored once per reference stage, and models that name the same
            // stage share them.
            const double twoTone = correctionEsr (inL, outL, floats (c["corrections"][voicing]["left"]));
            const double programme = correctionEsr (inR, outR, floats (c["corrections"][voicing]["right"]));
            EXPECT_LE (twoTone, limit) << "two-tone";
            EXPECT_LE (programme, limit) << "programme";

            // The training tool measured the same figure through its copy of the
            // engine. The LSTM's rail units reach the output through head weights
            // about a hundred times those of its other units, so at -30 dBFS, where
            // the correction is tiny, the engine's vectorised tanh and exp and the
            // tool's exact ones part by up to 1e-3 of ESR (sixteen rail units: 7e-4).
            const double tool = entry["esr"][key].get<double>();
            const double floor = entry["engine_size"] == "lstm" ? 1e-3 : 1e-4;
            // The tool's figure stands for the worse channel, so the larger of the two is compared
            // with it. The allowance is 2 percent plus the floor: a figure of 0.01 allows 0.0002 +
            // 0.0001 = 0.0003, or 0.0012 for an LSTM. The check works both ways, so a result that
            // is much better than the tool's fails too.
            EXPECT_NEAR (std::max (twoTone, programme), tool, 0.02 * tool + floor);
        }
    }
}

// Far beyond the range (+18 and +24 dBFS peaks) the output stays finite and
// bounded and the correction carries no DC.
TEST (ShippedModels, StayBoundedBeyondTheRange)
{
    json fx;
    ASSERT_TRUE (readFixture ("levels_reference.json", fx)) << "levels_reference.json is missing";
    const int hostBlock = fx["host_block"].get<int>();
    constexpr double pi = 3.14159265358979323846;

    for (const char* name : kModelResources)
    {
        SCOPED_TRACE (name);
        ASSERT_FALSE (embedded (name).empty()) << name << " is not embedded";
        for (const double peakDb : { 18.0, 24.0 })
        {
            SCOPED_TRACE ("peak " + std::to_string ((int) peakDb) + " dBFS");
            // The name serves as resource and as size, since sizeOf finds the size in it. The
            // fixture supplies only the rate, block size and scale here.
            auto engine = loadedEngine (name, name, fx);
            ASSERT_NE (engine, nullptr);

            const size_t n = 24000;
            // 18 dB gives a peak of about 7.94 and 24 dB about 15.85, with full scale at 1.
            const double peak = std::pow (10.0, peakDb / 20.0);
            std::vector<float> inL (n), inR (n);
            for (size_t i = 0; i < n; ++i)
            {
                const double t = (double) i / 48000.0;
                // Each sine has half the peak, so their sum can't exceed it.
                inL[i] = (float) (0.5 * peak * (std::sin (2 * pi * 60.0 * t) + std::sin (2 * pi * 1300.0 * t)));
                inR[i] = (float) (peak * std::sin (2 * pi * 220.0 * t));
            }
            std::vector<float> outL, outR;
            runAsPlugin (*engine, inL, inR, outL, outR, hostBlock);

            for (const auto* pair : { &outL, &outR })
            {
                const auto& in = pair == &outL ? inL : inR;
                double maxOut = 0, dc = 0;
                for (size_t i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (std::isfinite (pair->at (i))) << "sample " << i;
                    maxOut = std::max (maxOut, (double) std::abs (pair->at (i)));
                    // Only the second half counts, once the start has settled. Its 12000 samples
                    // are 0.25 s at 48000 Hz and hold 15, 325 and 55 whole cycles of 60, 1300 and
                    // 220 Hz. The tones and their harmonics therefore average out and only DC
                    // remains; a new tone or length has to keep this fit.
                    if (i >= n / 2)
                        dc += (double) pair->at (i) - in[i];
                }
                dc /= (double) (n / 2);
                EXPECT_LE (maxOut, 1.5 * peak);
                EXPECT_LE (std::abs (dc), 0.03 * peak); // below -30 dB re the peak
            }

            // Silence afterwards: once the level detector has fallen back (about a
            // second after a +24 dBFS peak), the output is silent again.
            std::vector<float> zeros (96000, 0.0f);
            // The same engine goes on, still in the state the loud passage left.
            runAsPlugin (*engine, zeros, zeros, outL, outR, hostBlock);
            // The first 1.5 s of the 2 s of zeros go unchecked, to give the detector time to fall.
            for (size_t i = 72000; i < zeros.size(); ++i)
            {
                ASSERT_NEAR (outL[i], 0.0f, 1e-6f) << "sample " << i;
                ASSERT_NEAR (outR[i], 0.0f, 1e-6f) << "sample " << i;
            }
        }
    }
}
