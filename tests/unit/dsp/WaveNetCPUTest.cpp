/*
 * Exercises the CPU WaveNet engine with small JSON models built in memory: a document is loaded,
 * the engine is prepared for a sample rate and block size, and audio is run through it in mono or
 * stereo. Results are compared with a plain reference pass, with values worked out by hand, or bit
 * for bit with a second engine that was driven differently. The engine carries layer histories and
 * a smoothed input level from call to call, so the order of calls on one instance matters, and
 * comparisons use separate instances. Several tests repeat their checks at each SIMD level.
 */
#include "ModelDocs.h"
#include "dsp/WaveNetCPU.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using korvid::WaveNetCPU;
using korvid::WaveNetEngine;
using namespace korvid::testmodels;

namespace
{

// Gives each caller its own engine, loaded first and prepared afterwards at 48 kHz. The size only
// sets the geometry before loading; what the document states replaces it. Blocks longer than
// maxBlock may still be passed later, since the engine splits them into chunks of that length.
std::unique_ptr<WaveNetCPU> loadedEngine (const json& doc, int maxBlock = 64,
                                          WaveNetEngine::Size size = WaveNetEngine::Size::small)
{
    auto e = std::make_unique<WaveNetCPU> (size);
    EXPECT_TRUE (e->loadFromJsonString (doc.dump()));
    e->prepare (48000.0, maxBlock, 1);
    return e;
}

} // namespace

TEST (WaveNetEngineFactory, CreatesTheEngineOfEachSizeWithInertGpuHooks)
{
    // The GPU backend is requested on purpose: the engine that comes back must still be the CPU
    // one, here by its name and below by the dynamic_cast.
    auto lstm = WaveNetEngine::create (WaveNetEngine::Size::lstm, WaveNetEngine::Backend::gpu);
    ASSERT_NE (lstm, nullptr);
    EXPECT_STREQ (lstm->backendName(), "LSTM-CPU");

    auto small = WaveNetEngine::create (WaveNetEngine::Size::small, WaveNetEngine::Backend::gpu);
    auto* smallCpu = dynamic_cast<WaveNetCPU*> (small.get());
    ASSERT_NE (smallCpu, nullptr);
    EXPECT_EQ (smallCpu->channels(), 8);
    EXPECT_EQ (smallCpu->numLayers(), 10);
    // The receptive field is 1 plus the sum of the dilations. The small engine has ten layers with
    // dilations 2, 4 and so on up to 1024, which add up to 2046.
    EXPECT_EQ (smallCpu->receptiveField(), 2047);
    EXPECT_FALSE (smallCpu->usesSkip());
    EXPECT_FALSE (smallCpu->isLoaded());

    auto big = WaveNetEngine::create (WaveNetEngine::Size::big, WaveNetEngine::Backend::cpu);
    auto* bigCpu = dynamic_cast<WaveNetCPU*> (big.get());
    ASSERT_NE (bigCpu, nullptr);
    EXPECT_EQ (bigCpu->channels(), 16);
    EXPECT_EQ (bigCpu->receptiveField(), 8191);
    EXPECT_TRUE (bigCpu->usesSkip());

    // The GPU hooks are called through the base interface, so callers can poll them without
    // knowing which engine they hold; the CPU engines must answer with zeros and false.
    for (auto* e : { lstm.get(), small.get(), big.get() })
    {
        const auto stats = e->gpuStats();
        EXPECT_EQ (stats.encodeSeconds, 0.0);
        EXPECT_EQ (stats.fenceTimeouts, 0);
        EXPECT_FALSE (stats.deviceLost);
        EXPECT_EQ (e->pipelineLatency(), 0);
        EXPECT_EQ (e->underrunCount(), 0);
        EXPECT_FALSE (e->isGpu());
    }

    EXPECT_FALSE (WaveNetEngine::metalAvailable());
    const auto& info = korvid::korvidMetalInfo();
    EXPECT_FALSE (info.available);
    EXPECT_TRUE (info.deviceName.empty());
    EXPECT_EQ (info.memorySize, 0u);
    EXPECT_EQ (info.deviceCount, 0);
}

TEST (WaveNetCPU, PadeActivations)
{
    // The approximation x(27 + x²) / (27 + 9x²) gives 4 · 43 / 171 = 172/171 at 4, slightly above
    // 1. The cut to exactly 1 applies only beyond 4, so the end point itself keeps the overshoot.
    EXPECT_FLOAT_EQ (WaveNetCPU::tanhP (4.0f), 172.0f / 171.0f);
    EXPECT_EQ (WaveNetCPU::tanhP (4.0001f), 1.0f);
    EXPECT_EQ (WaveNetCPU::tanhP (-4.0001f), -1.0f);
    EXPECT_FLOAT_EQ (WaveNetCPU::tanhP (-4.0f), -172.0f / 171.0f);
    EXPECT_EQ (WaveNetCPU::tanhP (0.0f), 0.0f);
    // The sigmoid behaves as 0.5 · (1 + tanhP(x / 2)), so its limits lie at twice the distance:
    // 8.0002 halves to 4.0001, just past the cut.
    EXPECT_EQ (WaveNetCPU::sigP (8.0002f), 1.0f);
    EXPECT_EQ (WaveNetCPU::sigP (-8.0002f), 0.0f);
    EXPECT_FLOAT_EQ (WaveNetCPU::sigP (0.0f), 0.5f);
}

// Each row mutates a valid document; the engine must load exactly when `loads` is set and
// must never process after a failed load.
TEST (WaveNetCPU, LoaderAcceptsAndRejectsMutatedDocuments)
{
    struct Case
    {
        const char* name;
        // Builds a new document on each call, so a mutation in one row cannot leak into the next.
        std::function<json()> make;
        bool loads;
    };

    // Eight channels match the small engine's constructed count, which is why the row that removes
    // the channels key still loads.
    const auto film = [] { return filmModel (8, { 1, 2, 4 }, false, 11); };
    // A document without model_type is read as gated, so removing the key here is harmless, while
    // naming the film document "WaveNet" makes the loader look for gated tensors and fail. Tensors
    // are judged by their number of values and not by their nesting, as the row with the deeper
    // bias shows.
    const auto gated = [] { return gatedModel (4, { 1, 2 }, 12); };

    // clang-format off
    const std::vector<Case> cases {
        { "film as built", film, true },
        { "gated as built", gated, true },
        { "no metadata", [&] { auto d = film(); d.erase ("__metadata__"); return d; }, false },
        { "no weights", [&] { auto d = film(); d.erase ("weights"); return d; }, false },
        { "no dilations", [&] { auto d = film(); d["__metadata__"].erase ("dilations"); return d; }, false },
        { "dilations not an array", [&] { auto d = film(); d["__metadata__"]["dilations"] = 2; return d; }, false },
        { "empty dilations", [&] { auto d = film(); d["__metadata__"]["dilations"] = json::array(); return d; }, false },
        { "dilation as text", [&] { auto d = film(); d["__metadata__"]["dilations"][1] = "2"; return d; }, false },
        { "dilation 0", [&] { auto d = film(); d["__metadata__"]["dilations"][1] = 0; return d; }, false },
        { "negative dilation", [&] { auto d = film(); d["__metadata__"]["dilations"][1] = -4; return d; }, false },
        { "channels 17", [&] { auto d = film(); d["__metadata__"]["channels"] = 17; return d; }, false },
        { "channels 0", [&] { auto d = film(); d["__metadata__"]["channels"] = 0; return d; }, false },
        { "channels as text", [&] { auto d = film(); d["__metadata__"]["channels"] = "8"; return d; }, false },
        { "channels absent keeps 8", [&] { auto d = film(); d["__metadata__"].erase ("channels"); return d; }, true },
        { "use_skip as number", [&] { auto d = film(); d["__metadata__"]["use_skip"] = 1; return d; }, false },
        { "metadata not an object", [&] { auto d = film(); d["__metadata__"] = json::array(); return d; }, false },
        { "film read as gated", [&] { auto d = film(); d["__metadata__"]["model_type"] = "WaveNet"; return d; }, false },
        { "gated without model_type", [&] { auto d = gated(); d["__metadata__"].erase ("model_type"); return d; }, true },
        { "gated with skip", [&] { auto d = gated(); d["__metadata__"]["use_skip"] = true; return d; }, false },
        { "film.weight one too many", [&] { auto d = film(); d["weights"]["film.weight"].push_back (json::array ({ 0.1 })); return d; }, false },
        { "film.bias one short", [&] { auto d = film(); d["weights"]["film.bias"].erase (0); return d; }, false },
        { "out_proj.bias empty", [&] { auto d = film(); d["weights"]["out_proj.bias"] = json::array(); return d; }, false },
        { "conv weight short", [&] { auto d = film(); d["weights"]["convs.2.conv.weight"].erase (0); return d; }, false },
        { "conv bias missing", [&] { auto d = film(); d["weights"].erase ("convs.1.conv.bias"); return d; }, false },
        { "input_proj.bias nested deeper", [&] { auto d = film(); d["weights"]["input_proj.bias"] = json::array ({ json::array ({ d["weights"]["input_proj.bias"] }) }); return d; }, true },
        { "input_proj.weight wrong count", [&] { auto d = film(); d["weights"]["input_proj.weight"].push_back (json::array ({ json::array ({ 0.5 }) })); return d; }, false },
        { "string in tensor", [&] { auto d = film(); d["weights"]["out_proj.weight"][0][3][0] = "0.1"; return d; }, false },
        { "bool in tensor", [&] { auto d = film(); d["weights"]["out_proj.weight"][0][3][0] = true; return d; }, false },
        { "null in tensor", [&] { auto d = film(); d["weights"]["film.bias"][5] = nullptr; return d; }, false },
        { "object in tensor", [&] { auto d = film(); d["weights"]["film.bias"][5] = json::object ({ { "v", 1 } }); return d; }, false },
        { "weight too large for float", [&] { auto d = film(); d["weights"]["film.bias"][5] = 1e300; return d; }, false },
        { "norm_factor as text", [&] { auto d = film(); d["__metadata__"]["norm_factor"] = "0.8"; return d; }, false },
        { "gated res_proj short", [&] { auto d = gated(); d["weights"]["layers.1.res_proj.weight"].erase (0); return d; }, false },
        { "gated out_proj2.bias empty", [&] { auto d = gated(); d["weights"]["out_proj2.bias"] = json::array(); return d; }, false },
        { "gated out_proj1.bias missing", [&] { auto d = gated(); d["weights"].erase ("out_proj1.bias"); return d; }, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveNetCPU e (WaveNetEngine::Size::small);
        // Prepared before loading, the reverse of loadedEngine, so a successful load must also
        // leave an already prepared engine ready to process.
        e.prepare (48000.0, 64, 1);
        EXPECT_EQ (e.loadFromJsonString (c.make().dump()), c.loads);
        EXPECT_EQ (e.isLoaded(), c.loads);

        // The outputs start at 7 as a marker: after a failed load the engine must leave them
        // untouched. The 100 samples exceed the prepared 64 and so also go through the splitting
        // into chunks.
        std::vector<float> in (100, 0.25f), outL (100, 7.0f), outR (100, 7.0f);
        e.processStereo (in.data(), in.data(), outL.data(), outR.data(), 100);
        if (! c.loads)
            EXPECT_EQ (outL[50], 7.0f);
        else
            EXPECT_TRUE (std::isfinite (outL[50]));
    }

    WaveNetCPU e (WaveNetEngine::Size::big);
    // Text that is no usable model at all must make the load return false. The JSON library
    // reports syntax errors by throwing by default, and an exception that got out of the loader
    // would fail this test.
    for (const char* text :
         { "", "not json", "{\"__metadata__\": {}, // comment\n \"weights\": {}}", "[1, 2]", "{", "null" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (e.loadFromJsonString (text));
    }
}

TEST (WaveNetCPU, LoadedFileGeometryReplacesTheConstructedOne)
{
    WaveNetCPU e (WaveNetEngine::Size::big);
    ASSERT_TRUE (e.loadFromJsonString (filmModel (3, { 1, 3 }, false, 5).dump()));
    EXPECT_EQ (e.channels(), 3);
    EXPECT_EQ (e.numLayers(), 2);
    // The dilations 1 and 3 give 1 + 1 + 3 = 5, with nothing left of the big engine's own layers.
    EXPECT_EQ (e.receptiveField(), 5);
    EXPECT_FALSE (e.usesSkip());

    auto doc = filmModel (8, { 2, 4 }, false, 6);
    // Without the key the channel count from construction stands, and the tensor sizes are checked
    // against that count.
    doc["__metadata__"].erase ("channels");
    WaveNetCPU b (WaveNetEngine::Size::big);
    EXPECT_FALSE (b.loadFromJsonString (doc.dump())); // 8-channel tensors, constructed C 16
    WaveNetCPU s (WaveNetEngine::Size::small);
    EXPECT_TRUE (s.loadFromJsonString (doc.dump()));
    EXPECT_EQ (s.channels(), 8);
}

TEST (WaveNetCPU, NormFactorZeroMeansNoInputScaling)
{
    auto doc = filmModel (4, { 1, 2 }, false, 21);
    // The output is the dry input plus the norm factor times the change of the head from its
    // silent value. With a factor of 0 the input must come through bit for bit, and the reciprocal
    // used to scale the level must not be formed from 0.
    doc["__metadata__"]["norm_factor"] = 0.0;
    auto e = loadedEngine (doc);
    const auto in = noise (200, 3, 0.5f);
    std::vector<float> out (in.size());
    e->processChannel (in.data(), out.data(), (int) in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i]) << i; // head scaled by 0, nothing divided by 0
}

TEST (WaveNetCPU, SilenceGivesExactZeroOnEveryPath)
{
    // The engine subtracts the head output it found for silence when it was primed. Exact zero
    // therefore needs the running path to round just as priming did, at each SIMD level and at
    // each position in a block; a tolerance would hide a kernel that treats leftover samples
    // differently.
    forEachSimdLevel ([&] {
        struct Model
        {
            const char* name;
            json doc;
        };
        // Eight and sixteen channels fill whole AVX registers of eight floats, whereas five and
        // six leave a remainder, so both kinds of row are covered.
        const std::vector<Model> models {
            { "film C8 fused", filmModel (8, { 2, 4, 8, 16 }, false, 1) },
            { "film C16 skip", filmModel (16, { 2, 4, 8 }, true, 2) },
            { "film C5 skip", filmModel (5, { 1, 3 }, true, 3) },
            { "gated C6", gatedModel (6, { 1, 2, 4 }, 4) },
        };

        for (const auto& m : models)
        {
            SCOPED_TRACE (m.name);
            // The scale is limited to 1 to 8, so this takes both ends and one value that is not a
            // power of two.
            for (const int k : { 1, 3, 8 })
            {
                auto e = loadedEngine (m.doc, 64);
                e->setDilationScale (k);
                std::vector<float> zeros (700, 0.0f), outL (700, 1.0f), outR (700, 1.0f);

                // With a maximum block of 64, these lengths cover a single sample, a short block,
                // a full one, and 300, which is split into four chunks of 64 and one of 44. State
                // carries over from one length to the next, so silence has to stay exact across
                // calls too.
                for (const int n : { 1, 7, 64, 300 })
                {
                    e->processStereo (zeros.data(), zeros.data(), outL.data(), outR.data(), n);
                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_EQ (outL[(size_t) i], 0.0f) << "k " << k << " n " << n << " i " << i;
                        ASSERT_EQ (outR[(size_t) i], 0.0f) << "k " << k << " n " << n << " i " << i;
                    }
                    e->processChannel (zeros.data(), outL.data(), n);
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (outL[(size_t) i], 0.0f) << "mono k " << k << " n " << n << " i " << i;
                }

                // After a burst the histories are no longer silent; reset primes again.
                const auto burst = noise (100, 9, 0.8f);
                e->processStereo (burst.data(), burst.data(), outL.data(), outR.data(), 100);
                e->reset();
                e->processStereo (zeros.data(), zeros.data(), outL.data(), outR.data(), 64);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (outL[(size_t) i], 0.0f);
            }
        }
    });
}

TEST (WaveNetCPU, MatchesPlainReferenceForwardPass)
{
    forEachSimdLevel ([&] {
        struct Model
        {
            const char* name;
            json doc;
            int k;
        };
        const std::vector<Model> models {
            { "film C8 fused", filmModel (8, { 1, 2, 4 }, false, 31), 1 },
            { "film C3 skip, scale 2", filmModel (3, { 1, 2, 4 }, true, 32), 2 },
            { "film C16 skip", filmModel (16, { 2, 4 }, true, 33), 1 },
            { "film C10 no skip", filmModel (10, { 1, 5 }, false, 34), 1 },
            { "gated C5", gatedModel (5, { 1, 2, 4 }, 35), 1 },
            { "gated C16, scale 3", gatedModel (16, { 1, 2 }, 36), 3 },
        };

        // The 300 samples do not divide evenly by 64, so the last chunk is a short one of 44.
        const auto in = noise (300, 77, 0.6f);
        for (const auto& m : models)
        {
            SCOPED_TRACE (m.name);
            auto e = loadedEngine (m.doc, 64);
            e->setDilationScale (m.k);
            std::vector<float> out (in.size());
            e->processChannel (in.data(), out.data(), (int) in.size());

            // The reference must use the same block length of 64 as the engine: the conditioning
            // is held constant over a block, so another length would give a different signal. Only
            // closeness is asked for, since vector code may round differently from the plain pass.
            const auto expected = WaveNetReference (m.doc, m.k).run (in, 64);
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR (out[i], expected[i], 2e-4) << i;
        }
    });
}

// A one-channel, one-layer model whose output shows its conditioning: the convolution and gamma
// are zero and beta = cond, so the head is tanhP(cond).
TEST (WaveNetCPU, ConditioningFollowsTheSmoothedLevel)
{
    json doc = filmModel (1, { 1 }, false, 1);
    auto& w = doc["weights"];
    w["input_proj.weight"] = { 0.0 };
    w["input_proj.bias"] = { 0.0 };
    // The first weight feeds gamma and the second feeds beta, so gamma stays 0 and beta equals the
    // conditioning value.
    w["film.weight"] = { 0.0, 1.0 };
    w["film.bias"] = { 0.0, 0.0 };
    w["convs.0.conv.weight"] = { 0.0, 0.0 };
    w["convs.0.conv.bias"] = { 0.0 };
    w["out_proj.weight"] = { 1.0 };
    w["out_proj.bias"] = { 0.0 };
    doc["__metadata__"]["norm_factor"] = 0.5;

    auto e = loadedEngine (doc, 64);
    // The level is divided by the norm factor of 0.5, hence the multiplication by 2.
    const double invNorm = 2.0;
    const double floorCond = 0.04462;
    // Smoothing factor per sample. 11.71875 / 48000 equals 1 / 4096, so the level has a time
    // constant of 4096 samples, about 85 ms.
    const double filmA = std::exp (-11.71875 / 48000.0);
    // Recovers the head output from the audio by undoing the dry sum, the norm factor and the
    // subtracted silent value. The result is the tanh of the conditioning and not the conditioning
    // itself, so the expected values below go through tanhPade as well.
    const auto cond = [&] (const std::vector<float>& in, const std::vector<float>& out) {
        // out = 0.5 * (tanhP(cond) - tanhP(floor)) + in, constant over the block
        const double y = (double) out[10] - in[10];
        return 2.0 * y + tanhPade (floorCond);
    };

    std::vector<float> out (64);
    const std::vector<float> loud (64, 0.5f), quiet (64, 0.1f), silent (64, 0.0f);

    // First block after a reset: its own mean square.
    e->processChannel (loud.data(), out.data(), 64);
    // A constant 0.5 has a mean square of 0.25 and a root of 0.5; times 2 the conditioning is 1,
    // and the approximate tanh of that is 28/36, about 0.778.
    EXPECT_NEAR (cond (loud, out), tanhPade (0.5 * invNorm), 1e-6);
    // Equal offsets on the first and last sample show that the conditioning does not move within
    // the block.
    EXPECT_NEAR (out[0] - loud[0], out[63] - loud[63], 1e-7);

    // Next block: the level as it stood at its start, then smoothed sample by sample.
    e->processChannel (quiet.data(), out.data(), 64);
    EXPECT_NEAR (cond (quiet, out), tanhPade (0.5 * invNorm), 1e-6);
    // The loud block left the level at 0.25. Moving 64 samples towards 0.01 gives 0.01 + 0.24 ·
    // exp(-64 / 4096), about 0.2463, so the third block sees a conditioning near 0.9925 instead of
    // 1.
    double ms = 0.25;
    for (int i = 0; i < 64; ++i)
        ms = filmA * ms + (1 - filmA) * 0.01;
    e->processChannel (quiet.data(), out.data(), 64);
    EXPECT_NEAR (cond (quiet, out), tanhPade (std::sqrt (ms) * invNorm), 1e-6);

    // Never below the floor: silence right after a reset gives exactly the primed output.
    e->reset();
    e->processChannel (silent.data(), out.data(), 64);
    EXPECT_EQ (out[10], 0.0f);

    // A long silence after a loud block decays towards the floor but never under it.
    e->processChannel (loud.data(), out.data(), 64);
    // 400 blocks are 25600 samples, a little over six time constants. Even a mean square of 0.25
    // would have decayed to a conditioning of about 0.044, below the floor of 0.04462, so the
    // floor takes over and the output equals the primed one exactly.
    for (int b = 0; b < 400; ++b)
        e->processChannel (silent.data(), out.data(), 64);
    EXPECT_EQ (out[10], 0.0f);
    EXPECT_GE (e->meanSquare (0), 0.0f);
}

TEST (WaveNetCPU, DilationScaleCases)
{
    WaveNetCPU e (WaveNetEngine::Size::small);
    // The scale works on the constructed geometry, with no model loaded. It multiplies each
    // dilation, so 2 becomes 6, 1024 becomes 3072, and the receptive field is 1 + 3 · 2046 = 6139.
    e.setDilationScale (3);
    EXPECT_EQ (e.dilationScale(), 3);
    EXPECT_EQ (e.effectiveDilations().front(), 6);
    EXPECT_EQ (e.effectiveDilations().back(), 3072);
    EXPECT_EQ (e.receptiveField(), 6139);

    // Out-of-range scales are clamped and not refused: 12 becomes 8 here, and 0 becomes 1 below.
    e.setDilationScale (12);
    EXPECT_EQ (e.dilationScale(), 8);
    EXPECT_EQ (e.receptiveField(), 1 + 8 * 2046);

    e.setDilationScale (0);
    EXPECT_EQ (e.dilationScale(), 1);
    EXPECT_EQ (e.receptiveField(), 2047);

    // The same k again re-primes nothing: the state carries on.
    const auto doc = filmModel (8, { 2, 4 }, false, 41);
    auto a = loadedEngine (doc);
    auto b = loadedEngine (doc);
    a->setDilationScale (2);
    b->setDilationScale (2);
    const auto in = noise (256, 5, 0.5f);
    std::vector<float> outA (256), outB (256);
    a->processChannel (in.data(), outA.data(), 128);
    b->processChannel (in.data(), outB.data(), 128);
    // Only b gets the repeated call, between two halves of one signal. Had it cleared the
    // histories or the level, the second half of b would differ from a.
    b->setDilationScale (2);
    a->processChannel (in.data() + 128, outA.data() + 128, 128);
    b->processChannel (in.data() + 128, outB.data() + 128, 128);
    EXPECT_EQ (outA, outB);
}

TEST (WaveNetCPU, LongBlocksEqualChunkedCallsAndStereoEqualsMono)
{
    forEachSimdLevel ([&] {
        for (const auto& doc : { filmModel (8, { 2, 4, 8 }, false, 51), filmModel (16, { 1, 2, 4 }, true, 52),
                                 gatedModel (4, { 1, 2 }, 53) })
        {
            const auto inL = noise (1000, 1, 0.7f), inR = noise (1000, 2, 0.3f);

            // One call of 1000 samples in chunks of 64 against calls of 64 (and a last of 40).
            auto whole = loadedEngine (doc, 64);
            auto pieces = loadedEngine (doc, 512);
            std::vector<float> a (1000), b (1000);
            whole->processChannel (inL.data(), a.data(), 1000);
            for (int start = 0; start < 1000; start += 64)
                pieces->processChannel (inL.data() + start, b.data() + start, std::min (64, 1000 - start));
            EXPECT_EQ (a, b);

            // Both channels batched give each channel's own mono result.
            auto stereo = loadedEngine (doc, 256);
            auto monoL = loadedEngine (doc, 256);
            auto monoR = loadedEngine (doc, 256);
            std::vector<float> sL (1000), sR (1000), mL (1000), mR (1000);
            // The sides differ in content and loudness, so a mix-up of histories or smoothed
            // levels between the channels would show. Each mono run has its own engine, because a
            // shared one would carry the left signal's state into the right.
            stereo->processStereo (inL.data(), inR.data(), sL.data(), sR.data(), 1000);
            monoL->processChannel (inL.data(), mL.data(), 1000);
            monoR->processChannel (inR.data(), mR.data(), 1000);
            EXPECT_EQ (sL, mL);
            EXPECT_EQ (sR, mR);
        }
    });
}

TEST (WaveNetCPU, UnloadedDoesNothingAndUnpreparedCopies)
{
    WaveNetCPU unloaded (WaveNetEngine::Size::small);
    unloaded.prepare (48000.0, 64, 1);
    const auto in = noise (32, 1, 0.5f);
    std::vector<float> l (32, 3.0f), r (32, 3.0f);
    // Without a model there is nothing to compute, and the outputs keep their marker value of 3 in
    // both the stereo and the mono call.
    unloaded.processStereo (in.data(), in.data(), l.data(), r.data(), 32);
    unloaded.processChannel (in.data(), l.data(), 32);
    EXPECT_EQ (l, std::vector<float> (32, 3.0f));
    EXPECT_EQ (r, std::vector<float> (32, 3.0f));

    WaveNetCPU unprepared (WaveNetEngine::Size::small);
    ASSERT_TRUE (unprepared.loadFromJsonString (filmModel (8, { 2 }, false, 3).dump()));
    // Loaded but never prepared: the input is passed through to both outputs, so the marker values
    // from above must now be gone.
    unprepared.processStereo (in.data(), in.data(), l.data(), r.data(), 32);
    EXPECT_EQ (l, in);
    EXPECT_EQ (r, in);
}

TEST (WaveNetCPU, NonFiniteInputIsHeardAsSilence)
{
    auto e = loadedEngine (filmModel (8, { 2, 4 }, false, 61));
    std::vector<float> in (64, 0.0f), out (64);
    // The smoothed level feeds back into itself, so a single NaN that reached it would stay for
    // good, and one in a layer history would spread through the later layers. Bad samples must be
    // replaced before either is updated, which the exact silence of the following block shows.
    in[3] = std::numeric_limits<float>::quiet_NaN();
    in[9] = std::numeric_limits<float>::infinity();
    e->processChannel (in.data(), out.data(), 64);
    const std::vector<float> zeros (64, 0.0f);
    e->processChannel (zeros.data(), out.data(), 64);
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
}

// After a reset the engine behaves exactly like a fresh one, however far back its layers look.
TEST (WaveNetCPU, ResetForgetsAllHistory)
{
    forEachSimdLevel ([] {
        for (const auto& doc : { filmModel (8, { 2, 64, 512 }, false, 71), filmModel (16, { 4, 256 }, true, 72),
                                 gatedModel (4, { 8, 128 }, 73) })
        {
            auto used = loadedEngine (doc, 128);
            auto fresh = loadedEngine (doc, 128);
            // Set on both engines, as the scale changes the output. The first model then looks
            // back 3 · (2 + 64 + 512) = 1734 samples.
            used->setDilationScale (3);
            fresh->setDilationScale (3);

            // Both signals are longer than the longest look-back: the burst fills the histories
            // completely, and the 4000 samples after the reset run long enough for a leftover
            // value in the deepest layer to reach the output.
            const auto burst = noise (5000, 11, 0.9f), in = noise (4000, 12, 0.4f);
            std::vector<float> a (5000), b (5000);
            used->processStereo (burst.data(), burst.data(), a.data(), b.data(), 5000);
            used->reset();

            std::vector<float> usedL (4000), usedR (4000), freshL (4000), freshR (4000);
            used->processStereo (in.data(), in.data(), usedL.data(), usedR.data(), 4000);
            fresh->processStereo (in.data(), in.data(), freshL.data(), freshR.data(), 4000);
            EXPECT_EQ (usedL, freshL);
            EXPECT_EQ (usedR, freshR);
        }
    });
}
