#include "BenchCases.h"

#include "dsp/LstmCPU.h"
#include "dsp/SimdLevel.h"
#include "dsp/WaveNetCPU.h"
#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// The engines as the processor runs them. The shipped model of each size is used when it is
// embedded; otherwise a random-weight model of the same geometry stands in.
// KORVID_BENCH_SIMD=0, 1 or 2 caps the kernels at portable, AVX2 or AVX-512.

namespace
{
using nlohmann::json;
using korvid::WaveNetEngine;

json randomTensor (std::mt19937& rng, size_t n, float scale)
{
    std::uniform_real_distribution<float> d (-scale, scale);
    json a = json::array();
    for (size_t i = 0; i < n; ++i)
        a.push_back (d (rng));
    return a;
}

std::string randomFilm (int C, int layers, bool skip)
{
    std::mt19937 rng (7);
    const size_t c = (size_t) C, L = (size_t) layers;
    json w, meta;
    std::vector<int> dil;
    for (int i = 0; i < layers; ++i)
        dil.push_back (2 << i);
    w["input_proj.weight"] = randomTensor (rng, c, 1.0f);
    w["input_proj.bias"] = randomTensor (rng, c, 0.1f);
    w["film.weight"] = randomTensor (rng, 2 * L * c, 0.3f);
    w["film.bias"] = randomTensor (rng, 2 * L * c, 0.3f);
    for (size_t l = 0; l < L; ++l)
    {
        w["convs." + std::to_string (l) + ".conv.weight"] = randomTensor (rng, 2 * c * c, 0.3f);
        w["convs." + std::to_string (l) + ".conv.bias"] = randomTensor (rng, c, 0.1f);
    }
    w["out_proj.weight"] = randomTensor (rng, c, 0.3f);
    w["out_proj.bias"] = randomTensor (rng, 1, 0.01f);
    meta = { { "model_type", "WaveNetFiLM" },       { "dilations", dil },  { "channels", C }, { "use_skip", skip },
             { "norm_factor", 0.7943000197410583 }, { "output_gain", 1.0 } };
    return json { { "__metadata__", meta }, { "weights", w } }.dump();
}

std::string randomLstm (int H)
{
    std::mt19937 rng (9);
    const size_t h = (size_t) H;
    json w;
    w["lstm.weight_ih_l0"] = randomTensor (rng, 4 * h, 1.0f);
    w["lstm.weight_hh_l0"] = randomTensor (rng, 4 * h * h, 0.3f);
    w["lstm.bias_ih_l0"] = randomTensor (rng, 4 * h, 0.2f);
    w["lstm.bias_hh_l0"] = randomTensor (rng, 4 * h, 0.2f);
    w["linear.weight"] = randomTensor (rng, h, 0.3f);
    w["linear.bias"] = randomTensor (rng, 1, 0.01f);
    json meta = { { "model_type", "LSTM" },
                  { "hidden_size", H },
                  { "norm_factor", 0.7943000197410583 },
                  { "output_gain", 1.0 },
                  { "sample_rate", 48000 } };
    return json { { "__metadata__", meta }, { "weights", w } }.dump();
}

std::string modelText (WaveNetEngine::Size size, const char** origin)
{
    const char* name = size == WaveNetEngine::Size::big ? "wavenet_line_big_l_json"
        : size == WaveNetEngine::Size::lstm             ? "lstm_line_h48_l_json"
                                                        : "wavenet_line_small_l_json";
    int bytes = 0;
    if (const char* data = BinaryData::getNamedResource (name, bytes); data != nullptr && bytes > 0)
    {
        *origin = "shipped";
        return std::string (data, (size_t) bytes);
    }

    *origin = "random weights";
    if (size == WaveNetEngine::Size::big)
        return randomFilm (16, 12, true);
    if (size == WaveNetEngine::Size::lstm)
        return randomLstm (48);
    return randomFilm (8, 10, false);
}

const char* levelName()
{
    if (const char* cap = std::getenv ("KORVID_BENCH_SIMD"))
        korvid::simd::setLevelCap (std::atoi (cap));

    switch (korvid::simd::activeLevel())
    {
        case korvid::simd::avx512:
            return "AVX-512";
        case korvid::simd::avx2:
            return "AVX2";
        default:
            return "portable";
    }
}

void runEngine (WaveNetEngine::Size size, const char* sizeName, int channels, int block, int scale)
{
    const char* origin = "";
    auto engine = WaveNetEngine::create (size, WaveNetEngine::Backend::cpu);
    if (! engine->loadFromJsonString (modelText (size, &origin)))
    {
        std::printf ("%s: model failed to load\n", sizeName);
        return;
    }

    const double rate = 48000.0 * scale;
    engine->prepare (48000.0, block, 1);
    engine->setDilationScale (scale);
    engine->setFilmSmoothingRate (rate);

    std::vector<float> inL ((size_t) block), inR ((size_t) block), outL ((size_t) block), outR ((size_t) block);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int i = 0; i < block; ++i)
    {
        inL[(size_t) i] = d (rng);
        inR[(size_t) i] = d (rng);
    }

    const std::string label = std::string (sizeName) + " (" + origin + ", " + levelName() + "), "
        + (channels == 2 ? "stereo" : "mono") + ", block " + std::to_string (block) + ", " + std::to_string (48 * scale)
        + " kHz";

    korvid::bench::runTimed (label, block, channels, rate, [&] {
        if (channels == 2)
            engine->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), block);
        else
            engine->processChannel (inL.data(), outL.data(), block);
    });
}

void runAll (WaveNetEngine::Size size, const char* name)
{
    for (const int channels : { 1, 2 })
        for (const int block : { 64, 512 })
            runEngine (size, name, channels, block, 1);

    runEngine (size, name, 1, 512, 4);
    runEngine (size, name, 2, 512, 4);
}

} // namespace

KORVID_BENCH (engineWaveNetSmall)
{
    runAll (WaveNetEngine::Size::small, "WaveNet-FiLM small");
}

KORVID_BENCH (engineWaveNetBig)
{
    runAll (WaveNetEngine::Size::big, "WaveNet-FiLM big");
}

KORVID_BENCH (engineLstm48)
{
    runAll (WaveNetEngine::Size::lstm, "LSTM-48");
}
