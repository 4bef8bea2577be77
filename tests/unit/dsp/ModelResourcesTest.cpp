// What the shipped model resources carry: the metadata and geometry of each model, and the
// two identical sides of every pair. Loading, silence, the training tool's fixtures and the
// held-out error are checked in ShippedModelsTest.cpp.

#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using korvid::WaveNetEngine;
using nlohmann::json;

namespace
{

// One row of the table: the resource's file name, the engine size that has to load it, and whether
// its metadata is expected to lack a sample rate.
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
    { "wavenet_line_small_l.json", kSmall, false },
    { "wavenet_line_small_r.json", kSmall, false },
    { "wavenet_line_small_boost_l.json", kSmall, false },
    { "wavenet_line_small_boost_r.json", kSmall, false },
    { "wavenet_line_big_l.json", kBig, false },
    { "wavenet_line_big_r.json", kBig, false },
    { "wavenet_line_big_boost_l.json", kBig, false },
    { "wavenet_line_big_boost_r.json", kBig, false },
    { "lstm_line_h48_l.json", kLstm, false },
    { "lstm_line_h48_r.json", kLstm, false },
    { "lstm_line_h48_boost_l.json", kLstm, false },
    { "lstm_line_h48_boost_r.json", kLstm, false },
    { "wavenet_line_small_v10_l.json", kSmall, true },
    { "wavenet_line_small_v10_r.json", kSmall, true },
    { "wavenet_line_small_boost_v10_l.json", kSmall, true },
    { "wavenet_line_small_boost_v10_r.json", kSmall, true },
};

std::string resourceName (std::string file)
{
    for (auto& ch : file)
        if (ch == '.' || ch == '-')
            ch = '_';
    return file;
}

// Gives an empty string when the resource isn't found, which the test checks before parsing.
std::string resourceText (const std::string& file)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName (file).c_str(), size);
    return data != nullptr && size > 0 ? std::string (data, (size_t) size) : std::string();
}

// Returns nullptr when the engine rejects the text, so the caller can tell a failed load from a
// usable engine. The weights are loaded before prepare is called.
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

} // namespace

// The ASSERT checks leave the whole test, so rows after a missing resource or a wrong dilation
// count aren't looked at; the EXPECT checks carry on.
TEST (ModelResources, EveryShippedModelCarriesItsMetadata)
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
            // The key has to be absent altogether; a correct value would fail too.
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
            // Only the big models feed their head from the skip sum.
            EXPECT_EQ (md.at ("use_skip").get<bool>(), big);
            const auto dil = md.at ("dilations").get<std::vector<int>>();
            ASSERT_EQ (dil.size(), big ? 12u : 10u);
            // Dilations double from 2: the small models end at 2 << 9 = 1024 and the big ones at 2
            // << 11 = 4096.
            for (size_t i = 0; i < dil.size(); ++i)
                EXPECT_EQ (dil[i], 2 << i);
        }

        EXPECT_NE (loadedEngine (m.file, m.size, 512), nullptr);

        // The two sides of a pair are the same model.
        std::string other = m.file;
        // Only the left rows find the suffix, so each pair is compared once. The 7 is the length
        // of _l.json. A missing right side reads as empty text, which can't equal the left text
        // already known to be non-empty.
        const auto pos = other.rfind ("_l.json");
        if (pos != std::string::npos)
        {
            EXPECT_EQ (text, resourceText (other.replace (pos, 7, "_r.json")));
        }
    }
}
