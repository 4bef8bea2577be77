/*
 * Times the neural engines on the CPU at chosen kernel levels, channel counts, block sizes and
 * dilation scales. A run starts by capping the kernel level, then makeRun loads a model text,
 * prepares the engine and fills its input, and processor wraps one block as a callable for the
 * timing helpers. The per-engine cases print one line per configuration through runTimed, while
 * engineTable uses timeRepeated to set levels and channel counts side by side. The level cap is
 * shared by all of them and has to be set before makeRun.
 */
#include "BenchCases.h"

#include "dsp/LstmCPU.h"
#include "dsp/SimdLevel.h"
#include "dsp/WaveNetCPU.h"
#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The engines as the processor runs them. The shipped model of each size is used when it is
// embedded; otherwise a random-weight model of the same geometry stands in.
// KORVID_BENCH_SIMD=0, 1 or 2 caps the kernels at portable, AVX2 or AVX-512. For steady figures
// pin the run to one core (taskset -c N).

namespace
{
using nlohmann::json;
using korvid::WaveNetEngine;

// Tensors are flat arrays without a shape, so their length alone must match the geometry. Values
// come from the caller's generator in sequence, so reordering the calls changes every later
// weight.
json randomTensor (std::mt19937& rng, size_t n, float scale)
{
    std::uniform_real_distribution<float> d (-scale, scale);
    json a = json::array();
    for (size_t i = 0; i < n; ++i)
        a.push_back (d (rng));
    return a;
}

// Builds model JSON with the tensor lengths of a FiLM network of C channels. With C = 16 and 12
// layers, each film tensor has 2 * 12 * 16 = 384 values and each convolution weight 2 * 16 * 16 =
// 512. The fixed seed gives the same weights on every run.
std::string randomFilm (int C, int layers, bool skip)
{
    std::mt19937 rng (7);
    const size_t c = (size_t) C, L = (size_t) layers;
    json w, meta;
    std::vector<int> dil;
    // Dilations double from 2, so 12 layers end at 4096 and 10 layers at 1024.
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

// An LSTM has four gate blocks, hence the factor 4. For H = 48 and one input, that is 192 input
// weights and 4 * 48 * 48 = 9216 recurrent ones.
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

// Returns the model JSON and points origin at a string literal, so the caller can keep the pointer
// without owning it. The label prints it, because figures from random weights describe the
// geometry and not the shipped model.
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

const char* nameOfLevel (int level)
{
    switch (level)
    {
        case korvid::simd::avx512:
            return "AVX-512";
        case korvid::simd::avx2:
            return "AVX2";
        default:
            return "portable";
    }
}

// The level cap from KORVID_BENCH_SIMD (0, 1 or 2), or the best level the machine has.
int cappedLevel()
{
    int level = korvid::simd::supportedLevel();
    // The variable can only lower the level, never raise it above what the machine supports. Text
    // that atoi cannot read counts as 0, the portable level.
    if (const char* cap = std::getenv ("KORVID_BENCH_SIMD"))
        level = std::min (level, std::atoi (cap));
    return level;
}

// Applies the cap as well as naming it, so it must be called before the engine is built. The name
// comes from the level active afterwards, not from the one requested.
const char* levelName()
{
    korvid::simd::setLevelCap (cappedLevel());
    return nameOfLevel (korvid::simd::activeLevel());
}

// Keeps the engine together with the buffers it reads and writes. The callable from processor
// refers to this object, so it must outlive every timed call.
struct EngineRun
{
    std::unique_ptr<WaveNetEngine> engine;
    std::vector<float> inL, inR, outL, outR;
    const char* origin = "";
};

// Returns a prepared engine with its input filled, or null if the model does not load, which
// callers check before timing.
std::unique_ptr<EngineRun> makeRun (WaveNetEngine::Size size, int block, int scale)
{
    auto run = std::make_unique<EngineRun>();
    run->engine = WaveNetEngine::create (size, WaveNetEngine::Backend::cpu);
    if (! run->engine->loadFromJsonString (modelText (size, &run->origin)))
        return nullptr;

    // The engine is prepared at 48 kHz whatever the scale; the higher rate enters through the
    // dilation scale and the smoothing rate. A scale of 4 gives a smoothing rate of 192000.
    run->engine->prepare (48000.0, block, 1);
    run->engine->setDilationScale (scale);
    run->engine->setFilmSmoothingRate (48000.0 * scale);

    const auto n = (size_t) block;
    run->inL.resize (n);
    run->inR.resize (n);
    run->outL.resize (n);
    run->outR.resize (n);
    // A fixed seed gives each configuration of the same block size identical input, so differences
    // in time do not come from the signal.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (size_t i = 0; i < n; ++i)
    {
        run->inL[i] = d (rng);
        run->inR[i] = d (rng);
    }
    return run;
}

// Captures the run by reference and processes the same input block on every call, while any state
// inside the engine carries on from call to call. Any channel count other than 2 takes the mono
// path.
std::function<void()> processor (EngineRun& run, int channels, int block)
{
    return [&run, channels, block] {
        if (channels == 2)
            run.engine->processStereo (run.inL.data(), run.inR.data(), run.outL.data(), run.outR.data(), block);
        else
            run.engine->processChannel (run.inL.data(), run.outL.data(), block);
    };
}

void runEngine (WaveNetEngine::Size size, const char* sizeName, int channels, int block, int scale)
{
    // This comes first because it sets the cap under which makeRun then creates the engine.
    const char* level = levelName();
    auto run = makeRun (size, block, scale);
    if (run == nullptr)
    {
        std::printf ("%s: model failed to load\n", sizeName);
        return;
    }

    // The real-time factor has to be judged against the scaled rate: at scale 4 a block of 512
    // frames lasts 2.67 ms instead of 10.67 ms.
    const double rate = 48000.0 * scale;
    const std::string label = std::string (sizeName) + " (" + run->origin + ", " + level + "), "
        + (channels == 2 ? "stereo" : "mono") + ", block " + std::to_string (block) + ", " + std::to_string (48 * scale)
        + " kHz";

    korvid::bench::runTimed (label, block, channels, rate, processor (*run, channels, block));
}

// Six configurations per engine: both channel counts at two block sizes at 48 kHz, then both at
// 192 kHz with the larger block only.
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

// The summary: every engine at every kernel level this machine has, mono and stereo, 48 kHz,
// block 512; ns per sample (a frame of two channels is two samples) as the best and the median
// of several runs, the real-time factor of the best run, and what a stereo frame costs against a
// mono one.
KORVID_BENCH (engineTable)
{
    struct Model
    {
        WaveNetEngine::Size size;
        const char* name;
    };
    const Model models[] { { WaveNetEngine::Size::lstm, "LSTM-48" },
                           { WaveNetEngine::Size::big, "WaveNet-FiLM C16 x 12" },
                           { WaveNetEngine::Size::small, "WaveNet-FiLM C8 x 10" } };
    constexpr int block = 512;
    constexpr double rate = 48000.0;

    std::printf ("%-22s %-9s %27s %31s %8s\n", "engine, 48 kHz, 512", "level", "mono ns/sample best median",
                 "stereo ns/sample best median", "st/mono");
    // Goes from the best allowed level down to portable, so KORVID_BENCH_SIMD also shortens the
    // table. With three levels there are 18 timings of about 1.75 s each, a little over half a
    // minute in all.
    for (int level = cappedLevel(); level >= 0; --level)
    {
        korvid::simd::setLevelCap (level);
        for (const auto& m : models)
        {
            // Index 0 holds mono and index 1 stereo, both in ns per frame.
            korvid::bench::Timing t[2];
            for (const int channels : { 1, 2 })
            {
                auto run = makeRun (m.size, block, 1);
                if (run == nullptr)
                {
                    std::printf ("%s: model failed to load\n", m.name);
                    return;
                }
                t[channels - 1] = korvid::bench::timeRepeated (block, processor (*run, channels, block));
            }

            // Seconds of audio per second of computing: 1000 ns per frame at 48 kHz gives about
            // 20.8.
            const auto rt = [&] (double nsPerFrame) { return 1.0e9 / (nsPerFrame * rate); };
            // Stereo times are halved to get ns per sample, but the real-time factor and the last
            // column use whole frames. A ratio of 2 there means stereo costs as much as two mono
            // runs, and lower values show what is gained by processing the channels together.
            std::printf ("%-22s %-9s %8.1f %8.1f (%6.1fx) %10.1f %8.1f (%6.1fx)   %5.2f\n", m.name, nameOfLevel (level),
                         t[0].bestNsPerFrame, t[0].medianNsPerFrame, rt (t[0].bestNsPerFrame),
                         t[1].bestNsPerFrame / 2.0, t[1].medianNsPerFrame / 2.0, rt (t[1].bestNsPerFrame),
                         t[1].bestNsPerFrame / t[0].bestNsPerFrame);
            std::fflush (stdout);
        }
    }
    // Lifts the cap, which the loop left at portable, so that later cases are not held to it.
    korvid::simd::setLevelCap (korvid::simd::avx512);
}
