// The shipped model resources against the training tool (tools/train_models): every model
// loads with its metadata, is silent on silence, computes what the tool's own re-implementation
// of the engines computes, and follows the reference line stage on held-out material.

#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using korvid::WaveNetEngine;
using nlohmann::json;

namespace
{

struct ShippedModel
{
    const char* file;
    WaveNetEngine::Size size;
    bool v10;
};

constexpr WaveNetEngine::Size kSmall = WaveNetEngine::Size::small;
constexpr WaveNetEngine::Size kBig = WaveNetEngine::Size::big;
constexpr WaveNetEngine::Size kLstm = WaveNetEngine::Size::lstm;

const ShippedModel kShipped[] = {
    { "wavenet_line_small_l.json", kSmall, false },           { "wavenet_line_small_r.json", kSmall, false },
    { "wavenet_line_small_boost_l.json", kSmall, false },     { "wavenet_line_small_boost_r.json", kSmall, false },
    { "wavenet_line_big_l.json", kBig, false },               { "wavenet_line_big_r.json", kBig, false },
    { "wavenet_line_big_boost_l.json", kBig, false },         { "wavenet_line_big_boost_r.json", kBig, false },
    { "lstm_line_h48_l.json", kLstm, false },                 { "lstm_line_h48_r.json", kLstm, false },
    { "lstm_line_h48_boost_l.json", kLstm, false },           { "lstm_line_h48_boost_r.json", kLstm, false },
    { "wavenet_line_small_v10_l.json", kSmall, true },        { "wavenet_line_small_v10_r.json", kSmall, true },
    { "wavenet_line_small_boost_v10_l.json", kSmall, true },  { "wavenet_line_small_boost_v10_r.json", kSmall, true },
};

std::string resourceName (std::string file)
{
    for (auto& ch : file)
        if (ch == '.' || ch == '-')
            ch = '_';
    return file;
}

std::string resourceText (const std::string& file)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName (file).c_str(), size);
    return data != nullptr && size > 0 ? std::string (data, (size_t) size) : std::string();
}

json readFixture (const std::string& name)
{
    std::ifstream in (std::string (KORVID_SOURCE_DIR) + "/tests/fixtures/models/" + name);
    if (! in)
        return json();
    return json::parse (in);
}

WaveNetEngine::Size sizeFromName (const std::string& s)
{
    return s == "lstm" ? kLstm : (s == "big" ? kBig : kSmall);
}

std::vector<float> floats (const json& j)
{
    std::vector<float> v;
    v.reserve (j.size());
    for (const auto& x : j)
        v.push_back (x.get<float>());
    return v;
}

std::unique_ptr<WaveNetEngine> loadedEngine (const std::string& file, WaveNetEngine::Size size, int maxBlock)
{
    auto engine = WaveNetEngine::create (size, WaveNetEngine::Backend::cpu);
    if (! engine->loadFromJsonString (resourceText (file)))
        return nullptr;
    engine->prepare (48000.0, maxBlock, 0);
    engine->setDilationScale (1);
    engine->setFilmSmoothingRate (48000.0);
    return engine;
}

// Error-to-signal ratio of the correction, the part the stage adds to its input.
double correctionEsr (const std::vector<float>& in, const std::vector<float>& out, const std::vector<double>& ref)
{
    double err = 0.0, sig = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double cRef = ref[i] - (double) in[i];
        const double cModel = (double) out[i] - (double) in[i];
        err += (cModel - cRef) * (cModel - cRef);
        sig += cRef * cRef;
    }
    return sig > 0.0 ? err / sig : 0.0;
}

} // namespace

TEST (ModelResources, EveryShippedModelLoadsWithItsMetadata)
{
    for (const auto& m : kShipped)
    {
        SCOPED_TRACE (m.file);
        const auto text = resourceText (m.file);
        ASSERT_FALSE (text.empty());

        const auto doc = json::parse (text);
        const auto& md = doc.at ("__metadata__");
        EXPECT_EQ (md.at ("norm_factor").get<double>(), 0.7943000197410583);
        EXPECT_EQ (md.at ("output_gain").get<double>(), 1.0);
        if (m.v10)
        {
            EXPECT_FALSE (md.contains ("sample_rate"));
        }
        else
        {
            EXPECT_EQ (md.at ("sample_rate").get<int>(), 48000);
        }

        if (m.size == kLstm)
        {
            EXPECT_EQ (md.at ("model_type"), "LSTM");
            EXPECT_EQ (md.at ("hidden_size").get<int>(), 48);
        }
        else
        {
            const bool big = m.size == kBig;
            EXPECT_EQ (md.at ("model_type"), "WaveNetFiLM");
            EXPECT_EQ (md.at ("channels").get<int>(), big ? 16 : 8);
            EXPECT_EQ (md.at ("use_skip").get<bool>(), big);
            const auto dil = md.at ("dilations").get<std::vector<int>>();
            ASSERT_EQ (dil.size(), big ? 12u : 10u);
            for (size_t i = 0; i < dil.size(); ++i)
                EXPECT_EQ (dil[i], 2 << i);
        }

        EXPECT_NE (loadedEngine (m.file, m.size, 512), nullptr);

        // The two sides of a pair are the same model.
        std::string other = m.file;
        const auto pos = other.rfind ("_l.json");
        if (pos != std::string::npos)
        {
            EXPECT_EQ (text, resourceText (other.replace (pos, 7, "_r.json")));
        }
    }
}

TEST (ModelResources, EveryShippedModelIsSilentOnSilence)
{
    const int n = 3000;   // several blocks, one of them partial
    const std::vector<float> zeros ((size_t) n, 0.0f);
    for (const auto& m : kShipped)
    {
        SCOPED_TRACE (m.file);
        auto engine = loadedEngine (m.file, m.size, 512);
        ASSERT_NE (engine, nullptr);

        std::vector<float> outL ((size_t) n, 1.0f), outR ((size_t) n, 1.0f);
        engine->processStereo (zeros.data(), zeros.data(), outL.data(), outR.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (outL[(size_t) i], 0.0f, 1e-6f) << "sample " << i;
            ASSERT_NEAR (outR[(size_t) i], 0.0f, 1e-6f) << "sample " << i;
        }
    }
}

// The tool computes each fixture's output with its own float32 re-implementation of the
// engine: load, prepare at 48 kHz with the fixture's block size, one call over the signal.
TEST (ModelResources, EnginesComputeWhatTheTrainingToolComputes)
{
    for (const char* name : { "engine_small.json", "engine_big.json", "engine_lstm.json" })
    {
        SCOPED_TRACE (name);
        const auto fx = readFixture (name);
        ASSERT_TRUE (fx.is_object());
        const auto file = fx.at ("resource").get<std::string>();
        const auto size = sizeFromName (fx.at ("engine_size").get<std::string>());
        const int maxBlock = fx.at ("max_block").get<int>();
        const float tol = fx.at ("tolerance").get<float>();
        const auto inL = floats (fx.at ("input_left"));
        const auto inR = floats (fx.at ("input_right"));
        const auto wantL = floats (fx.at ("output_left"));
        const auto wantR = floats (fx.at ("output_right"));
        const int n = (int) inL.size();
        ASSERT_GT (fx.at ("correction_rms").get<double>(), 100.0 * tol);   // the check can see a wrong correction

        auto engine = loadedEngine (file, size, maxBlock);
        ASSERT_NE (engine, nullptr);
        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        engine->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (outL[(size_t) i], wantL[(size_t) i], tol) << "left sample " << i;
            ASSERT_NEAR (outR[(size_t) i], wantR[(size_t) i], tol) << "right sample " << i;
        }

        // The mono path is the left channel alone.
        engine->reset();
        std::vector<float> mono ((size_t) n);
        engine->processChannel (inL.data(), mono.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (mono[(size_t) i], wantL[(size_t) i], tol) << "mono sample " << i;
    }
}

TEST (ModelResources, ShippedModelsFollowTheReferenceStageOnHeldOutMaterial)
{
    const auto fx = readFixture ("heldout_reference.json");
    ASSERT_TRUE (fx.is_object());
    const int maxBlock = fx.at ("max_block").get<int>();
    const auto in = floats (fx.at ("input"));
    const int n = (int) in.size();

    const auto& models = fx.at ("models");
    EXPECT_EQ (models.size(), std::size (kShipped));
    for (const auto& m : kShipped)
    {
        SCOPED_TRACE (m.file);
        ASSERT_TRUE (models.contains (m.file));
        const auto& entry = models.at (m.file);
        const auto ref = entry.at ("reference").get<std::string>();
        const auto refOut = fx.at ("references").at (ref).get<std::vector<double>>();
        ASSERT_EQ (refOut.size(), in.size());

        auto engine = loadedEngine (m.file, m.size, maxBlock);
        ASSERT_NE (engine, nullptr);
        std::vector<float> out ((size_t) n);
        engine->processChannel (in.data(), out.data(), n);

        const double esr = correctionEsr (in, out, refOut);
        std::cout << "[ esr      ] " << m.file << " vs " << ref << ": " << esr << "\n";
        EXPECT_LE (esr, entry.at ("esr_limit").get<double>());
        // Against the wrong voicing the error is far larger: the figure measures the model.
        if (ref == "normal")
        {
            EXPECT_GT (correctionEsr (in, out, fx.at ("references").at ("boost").get<std::vector<double>>()), 2.0 * esr);
        }
    }
}
