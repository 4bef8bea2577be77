#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

using korvid::WaveNetEngine;
using nlohmann::json;

namespace
{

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

WaveNetEngine::Size sizeOf (const std::string& resourceOrSize)
{
    if (resourceOrSize.find ("lstm") != std::string::npos)
        return WaveNetEngine::Size::lstm;
    if (resourceOrSize.find ("big") != std::string::npos)
        return WaveNetEngine::Size::big;
    return WaveNetEngine::Size::small;
}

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
    int found = 0;
    for (const char* name : kModelResources)
    {
        const std::string text = embedded (name);
        if (text.empty())
            continue;
        ++found;
        SCOPED_TRACE (name);

        auto engine = WaveNetEngine::create (sizeOf (name), WaveNetEngine::Backend::cpu);
        ASSERT_TRUE (engine->loadFromJsonString (text));
        engine->prepare (48000.0, 512, 1);

        for (const int k : { 1, 2, 4 })
        {
            engine->setDilationScale (k);
            engine->setFilmSmoothingRate (48000.0 * k);
            std::vector<float> zeros (1024, 0.0f), l (1024, 1.0f), r (1024, 1.0f);
            engine->processStereo (zeros.data(), zeros.data(), l.data(), r.data(), 1024);
            for (size_t i = 0; i < zeros.size(); ++i)
            {
                ASSERT_NEAR (l[i], 0.0f, 1e-6f) << "k " << k << " sample " << i;
                ASSERT_NEAR (r[i], 0.0f, 1e-6f) << "k " << k << " sample " << i;
            }
        }
    }

    if (found == 0)
        GTEST_SKIP() << "no model resources embedded yet";
    EXPECT_EQ (found, (int) std::size (kModelResources));
}

// Outputs of the training tool's own forward pass over the shipped models.
TEST (ShippedModels, ReproduceTheExportedFixtures)
{
    int checked = 0;
    for (const char* fixtureName : { "engine_small.json", "engine_big.json", "engine_lstm.json" })
    {
        json fx;
        if (! readFixture (fixtureName, fx))
            continue;
        SCOPED_TRACE (fixtureName);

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
        ++checked;
    }

    if (checked == 0)
        GTEST_SKIP() << "no model fixtures exported yet";
}

// Every shipped model stays within its error limit against the reference stage it was trained
// on, over held-out material.
TEST (ShippedModels, HeldOutErrorWithinLimits)
{
    json fx;
    if (! readFixture ("heldout_reference.json", fx))
        GTEST_SKIP() << "no held-out fixture exported yet";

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
            const double cModel = (double) out[i] - in[i];
            const double cRef = (double) ref[i] - in[i];
            err += (cModel - cRef) * (cModel - cRef);
            sig += cRef * cRef;
        }
        ASSERT_GT (sig, 0.0);
        EXPECT_LE (err / sig, entry["esr_limit"].get<double>());
    }
}
