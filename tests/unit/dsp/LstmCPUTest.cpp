/*
 * Compares an LSTM audio cell in float with a double-precision copy of its arithmetic, and checks
 * its loading, silence, state and denormal rules. Model documents are built as JSON, changed where
 * a test needs it, and dumped to text for the loader. The usual path is load, prepare, set the
 * dilation scale, then process samples whose state carries on from call to call. The reference
 * primes itself on zeros in its constructor, so it starts from the same resting state as the
 * engine. Most cell and kernel tests run inside forEachSimdLevel and build their engines within
 * the lambda, so no state leaks from one run to the next.
 */
#include "ModelDocs.h"
#include "dsp/LstmCPU.h"
#include "dsp/LstmKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

using korvid::LstmCPU;
using namespace korvid::testmodels;

namespace
{

// Double-precision cell with the same rate correction and priming rules.
struct LstmReference
{
    // Hidden size. The gate tensors hold 4 * H rows in the order input, forget, candidate, output,
    // and step() relies on that order.
    int H;
    // wih and bias have 4 * H entries, whh is 4 * H rows of H stored row by row, and lw has H
    // entries.
    std::vector<double> wih, whh, bias, lw;
    double lb, norm, invNorm, gain;
    int modelRate;
    // Cell steps taken per step of the model's own rate. Scale 2 with a 48 kHz model gives 2;
    // scale 1 with a 96 kHz model gives 0.5.
    double r = 1, invR = 1;
    int mode = 0;
    bool usePow = false;
    std::vector<double> h, c;
    double dc = 0;

    // Reads the same document the engine loads. Optional keys fall back to defaults, and k is the
    // dilation scale under test.
    explicit LstmReference (const json& doc, int k)
    {
        const auto& m = doc["__metadata__"];
        H = m["hidden_size"].get<int>();
        norm = m.value ("norm_factor", 1.0);
        // A norm factor near zero leaves the input unscaled instead of dividing by zero; norm
        // itself still multiplies the head.
        invNorm = norm > 1e-12 ? 1.0 / norm : 1.0;
        gain = m.value ("output_gain", 1.0);
        modelRate = m.value ("sample_rate", 48000);
        const auto& w = doc["weights"];
        wih = flat (w["lstm.weight_ih_l0"]);
        whh = flat (w["lstm.weight_hh_l0"]);
        bias = flat (w["lstm.bias_ih_l0"]);
        // The two bias vectors only ever appear as a sum, so they are folded into one here. Both
        // must have the same length.
        const auto bhh = flat (w["lstm.bias_hh_l0"]);
        for (size_t i = 0; i < bias.size(); ++i)
            bias[i] += bhh[i];
        lw = flat (w["linear.weight"]);
        lb = flat (w["linear.bias"])[0];

        // Scales below 2 count as 1.
        r = (k < 2 ? 1 : k) * 48000.0 / modelRate;
        invR = 1.0 / r;
        // Exact comparison is enough: with whole scales and a 48 kHz model, 2, 4 and 8 come out
        // exactly. Other ratios go to the general power below.
        mode = r == 8 ? 3 : r == 4 ? 2 : r == 2 ? 1 : 0;
        usePow = mode == 0 && std::abs (r - 1) > 1e-9;
        // Must come last, because priming runs step(), which needs the weights, the gains and the
        // mode.
        prime();
    }

    // Advances the cell by one sample, so it must be called once per sample and in order.
    double step (double u)
    {
        const double x = u * invNorm;
        // All gate sums are finished before the next loop runs, since that loop overwrites h and
        // the sums need the previous step's values.
        std::vector<double> a ((size_t) (4 * H));
        for (int q = 0; q < 4 * H; ++q)
        {
            a[(size_t) q] = wih[(size_t) q] * x + bias[(size_t) q];
            for (int j = 0; j < H; ++j)
                a[(size_t) q] += whh[(size_t) (q * H + j)] * h[(size_t) j];
        }
        double head = lb;
        for (int m = 0; m < H; ++m)
        {
            const auto sig = [] (double v) { return 1.0 / (1.0 + std::exp (-v)); };
            const double i = sig (a[(size_t) m]), f = sig (a[(size_t) (H + m)]);
            const double g = std::tanh (a[(size_t) (2 * H + m)]), o = sig (a[(size_t) (3 * H + m)]);
            // At ratio 1 these values leave the ordinary LSTM update unchanged.
            double t = f, s = 1;
            if (mode > 0 || usePow)
            {
                // Takes the r-th root of the forget gate, so that r steps decay the cell as much
                // as one step at the model's rate. With r = 2 and f = 0.81, t is 0.9, and two
                // steps keep 0.81.
                t = mode == 1   ? std::sqrt (f)
                    : mode == 2 ? std::sqrt (std::sqrt (f))
                    : mode == 3 ? std::pow (f, 0.125)
                                : std::pow (f, invR);
                // Scales the input so that r steps with steady gates add what one model step
                // would. For f = 0.81 and r = 2, s = 0.1 / 0.19 = 0.526, and 0.526 * (1 + 0.9) =
                // 1. As f nears 1 the quotient becomes 0 / 0, so its limit 1 / r is used.
                s = 1 - f > 1e-6 ? (1 - t) / (1 - f) : invR;
            }
            c[(size_t) m] = g * i * s + t * c[(size_t) m];
            h[(size_t) m] = std::tanh (c[(size_t) m]) * o;
            head += lw[(size_t) m] * h[(size_t) m];
        }
        // The raw input u, not the normalised x, is added to the head. The offset is taken off
        // after the gain, as prime() measured it there.
        return (norm * head + u) * gain - dc;
    }

    // Runs zeros until the output rests, then keeps h and c as they are and stores the resting
    // output as the offset. It gives up after 200 blocks of 256 samples.
    void prime()
    {
        h.assign ((size_t) H, 0);
        c.assign ((size_t) H, 0);
        dc = 0;
        double last = 0;
        for (int b = 0; b < 200; ++b)
        {
            double y = 0;
            for (int i = 0; i < 256; ++i)
                y = step (0);
            // The first block has no earlier one to compare with, as last is still its initial 0.
            const bool settled = b >= 1 && std::abs (y - last) < 1e-9;
            last = y;
            if (settled)
                break;
        }
        // Set only after the loop: step() subtracts dc, so the settling has to run with it at 0.
        dc = last;
    }
};

// Uses EXPECT because ASSERT needs a function returning void; after a failed load the engine is
// still returned.
std::unique_ptr<LstmCPU> loaded (const json& doc)
{
    auto e = std::make_unique<LstmCPU>();
    EXPECT_TRUE (e->loadFromJsonString (doc.dump()));
    e->prepare (48000.0, 512, 1);
    return e;
}

} // namespace

TEST (LstmCPU, LoaderAcceptsAndRejectsMutatedDocuments)
{
    struct Case
    {
        const char* name;
        // Builds the document when the case runs, so one case's edits cannot reach another.
        std::function<json()> make;
        bool loads;
    };
    const auto base = [] { return lstmModel (6, 1); };
    const auto meta = [&] (const char* key, json value) {
        // Captures by copy, because the value parameter is gone by the time the case calls this.
        return [=] {
            auto d = base();
            d["__metadata__"][key] = value;
            return d;
        };
    };
    const auto without = [&] (const char* key) {
        return [=] {
            auto d = base();
            d["weights"].erase (key);
            return d;
        };
    };

    // clang-format off
    const std::vector<Case> cases {
        { "as built", base, true },
        { "hidden_size 97", meta ("hidden_size", 97), false },
        { "hidden_size 0", meta ("hidden_size", 0), false },
        { "hidden_size as text", meta ("hidden_size", "6"), false },
        { "num_layers 2", meta ("num_layers", 2), false },
        { "input_size 2", meta ("input_size", 2), false },
        { "sample_rate 0", meta ("sample_rate", 0), false },
        { "sample_rate too large for int", meta ("sample_rate", 1e12), false },
        { "model_type lstm", meta ("model_type", "lstm"), false },
        { "no model_type", [&] { auto d = base(); d["__metadata__"].erase ("model_type"); return d; }, false },
        { "defaults for optional keys", [&] { auto d = base(); for (auto k : { "input_size", "num_layers", "norm_factor", "output_gain", "sample_rate" }) d["__metadata__"].erase (k); return d; }, true },
        { "no metadata", [&] { auto d = base(); d.erase ("__metadata__"); return d; }, false },
        { "metadata not an object", [&] { auto d = base(); d["__metadata__"] = "LSTM"; return d; }, false },
        { "no weights", [&] { auto d = base(); d.erase ("weights"); return d; }, false },
        { "weight_ih missing", without ("lstm.weight_ih_l0"), false },
        { "weight_hh missing", without ("lstm.weight_hh_l0"), false },
        { "bias_hh missing", without ("lstm.bias_hh_l0"), false },
        { "linear.weight missing", without ("linear.weight"), false },
        { "linear.bias empty", [&] { auto d = base(); d["weights"]["linear.bias"] = json::array(); return d; }, false },
        { "weight_hh one short", [&] { auto d = base(); d["weights"]["lstm.weight_hh_l0"][0].erase (0); return d; }, false },
        { "bias_ih one extra", [&] { auto d = base(); d["weights"]["lstm.bias_ih_l0"].push_back (0.0); return d; }, false },
        { "weight_ih flat instead of nested", [&] { auto d = base(); d["weights"]["lstm.weight_ih_l0"] = flat (d["weights"]["lstm.weight_ih_l0"]); return d; }, true },
        { "string in tensor", [&] { auto d = base(); d["weights"]["linear.weight"][0][2] = "x"; return d; }, false },
        { "bool in tensor", [&] { auto d = base(); d["weights"]["linear.weight"][0][2] = false; return d; }, false },
        { "null in tensor", [&] { auto d = base(); d["weights"]["lstm.bias_hh_l0"][1] = nullptr; return d; }, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LstmCPU e;
        EXPECT_EQ (e.loadFromJsonString (c.make().dump()), c.loads);
        EXPECT_EQ (e.isLoaded(), c.loads);
        e.prepare (48000.0, 64, 1);
        // The outputs start at 5 as a marker: a rejected document must leave it in place, and a
        // loaded one must overwrite it.
        std::vector<float> in (16, 0.3f), l (16, 5.0f), r (16, 5.0f);
        e.processStereo (in.data(), in.data(), l.data(), r.data(), 16);
        EXPECT_EQ (l[8] == 5.0f, ! c.loads);
    }

    LstmCPU e;
    for (const char* text : { "", "{", "[]", "{\"__metadata__\": {\"model_type\": \"LSTM\"} /* c */}", "42" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (e.loadFromJsonString (text));
    }
}

TEST (LstmCPU, SilenceGivesZeroFromTheFirstSample)
{
    forEachSimdLevel ([&] {
        auto e = loaded (lstmModel (48, 3));
        std::vector<float> zeros (512, 0.0f), l (512), r (512);
        e->processStereo (zeros.data(), zeros.data(), l.data(), r.data(), 512);
        for (size_t i = 0; i < 512; ++i)
        {
            ASSERT_NEAR (l[i], 0.0f, 1e-6f) << i;
            ASSERT_NEAR (r[i], 0.0f, 1e-6f) << i;
        }

        const auto burst = noise (300, 4, 0.9f);
        e->processChannel (burst.data(), l.data(), 300);
        // The burst has moved the state away from rest. The first silent sample after the reset
        // shows whether the resting state is back.
        e->reset();
        e->processChannel (zeros.data(), l.data(), 64);
        EXPECT_NEAR (l[0], 0.0f, 1e-6f);

        // After a rate change the saved state still holds: silence stays (close to) silent.
        e->setDilationScale (4);
        // In the reference arithmetic the resting cell value is g * i * s / (1 - t), which equals
        // g * i / (1 - f) at any ratio, so a state settled at scale 1 is also at rest at scale 4.
        e->processChannel (zeros.data(), l.data(), 512);
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR (l[i], 0.0f, 1e-5f) << i;
    });
}

TEST (LstmCPU, RateModesMatchTheReferenceCell)
{
    forEachSimdLevel ([&] {
        struct Case
        {
            // Hidden size, dilation scale and model rate, followed by the mode, power flag and
            // ratio expected from them.
            int H, k, rate, mode;
            bool usePow;
            double r;
        };
        // Scale 2 with a 96 kHz model cancels to the plain cell, while scale 1 gives 0.5, where
        // the power squares the forget gate. Sizes 13, 5 and 9 leave a remainder in loops that
        // work in fours or eights.
        const std::vector<Case> cases {
            { 48, 1, 48000, 0, false, 1.0 }, { 48, 2, 48000, 1, false, 2.0 }, { 48, 3, 48000, 0, true, 3.0 },
            { 13, 4, 48000, 2, false, 4.0 }, { 5, 8, 48000, 3, false, 8.0 },  { 48, 2, 96000, 0, false, 1.0 },
            { 9, 1, 96000, 0, true, 0.5 },
        };

        const auto in = noise (2000, 8, 0.7f);
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("H " + std::to_string (c.H) + " k " + std::to_string (c.k) + " rate "
                          + std::to_string (c.rate));
            const auto doc = lstmModel (c.H, 100 + (unsigned) c.k, c.rate);
            auto e = loaded (doc);
            e->setDilationScale (c.k);
            EXPECT_EQ (e->rateMode(), c.mode);
            EXPECT_EQ (e->usesPow(), c.usePow);
            EXPECT_DOUBLE_EQ (e->rateRatio(), c.r);

            std::vector<float> out (in.size());
            e->processChannel (in.data(), out.data(), (int) in.size());

            // The reference primes at the final ratio while the engine was loaded before its scale
            // was set; both rest at the same state, so they can be compared from sample 0.
            LstmReference ref (doc, c.k);
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR (out[i], ref.step (in[i]), 5e-5) << i;
        }

        // Back to k = 1 after another scale: plain forget gate again.
        LstmCPU e;
        ASSERT_TRUE (e.loadFromJsonString (lstmModel (4, 1).dump()));
        e.setDilationScale (3);
        e.setDilationScale (1);
        EXPECT_EQ (e.rateMode(), 0);
        EXPECT_FALSE (e.usesPow());
        EXPECT_DOUBLE_EQ (e.rateRatio(), 1.0);
    });
}

// A forget gate that rounds to 1 has no (1 - t) / (1 - f): the input scale is 1/r.
TEST (LstmCPU, SaturatedForgetGateScalesInputByInverseRatio)
{
    forEachSimdLevel ([&] {
        json doc = lstmModel (1, 1);
        auto& w = doc["weights"];
        // Only the candidate row sees the input. The input and output gates stay at sigmoid(0) =
        // 0.5, and the forget bias of 30 gives a gate that rounds to 1 in float.
        w["lstm.weight_ih_l0"] = { { 0.0 }, { 0.0 }, { 1.0 }, { 0.0 } };
        w["lstm.weight_hh_l0"] = { { 0.0 }, { 0.0 }, { 0.0 }, { 0.0 } };
        w["lstm.bias_ih_l0"] = { 0.0, 30.0, 0.0, 0.0 };
        w["lstm.bias_hh_l0"] = { 0.0, 0.0, 0.0, 0.0 };
        w["linear.weight"] = { { 1.0 } };
        w["linear.bias"] = { 0.0 };
        doc["__metadata__"]["norm_factor"] = 1.0;

        for (const int k : { 1, 2, 3, 8 })
        {
            SCOPED_TRACE (k);
            auto e = loaded (doc);
            e->setDilationScale (k);
            const std::vector<float> in { 0.5f, 0.5f, 0.0f, 0.0f };
            std::vector<float> out (4);
            e->processChannel (in.data(), out.data(), 4);

            // c gains tanh(0.5) * 0.5 / k per loud sample and keeps it (f = 1).
            const double step = std::tanh (0.5) * 0.5 / k;
            const double o = 0.5;
            // The added 0.5 is the input passing straight through. For k = 2, step is 0.1155, so
            // the output is about 0.0575 + 0.5 = 0.5575.
            EXPECT_NEAR (out[0], std::tanh (step) * o + 0.5, 1e-6);
            EXPECT_NEAR (out[1], std::tanh (2 * step) * o + 0.5, 1e-6);
            // The last two inputs are 0, so the candidate is 0 and the cell still holds 2 * step,
            // with no input added.
            EXPECT_NEAR (out[3], std::tanh (2 * step) * o, 1e-6);
        }
    });
}

TEST (LstmCPU, SameScaleTwiceKeepsTheState)
{
    const auto doc = lstmModel (8, 5);
    auto a = loaded (doc), b = loaded (doc);
    a->setDilationScale (2);
    b->setDilationScale (2);
    const auto in = noise (400, 6, 0.8f);
    std::vector<float> oa (400), ob (400);
    a->processChannel (in.data(), oa.data(), 200);
    b->processChannel (in.data(), ob.data(), 200);
    // Only b gets the repeated call, in mid-stream. Any reset or new priming would break the exact
    // match with a.
    b->setDilationScale (2);
    a->processChannel (in.data() + 200, oa.data() + 200, 200);
    b->processChannel (in.data() + 200, ob.data() + 200, 200);
    EXPECT_EQ (oa, ob);
}

TEST (LstmCPU, UnloadedLeavesOutputsUntouched)
{
    LstmCPU e;
    e.prepare (48000.0, 64, 1);
    e.setDilationScale (2);
    std::vector<float> in (32, 0.5f), l (32, 2.0f), r (32, 2.0f);
    e.processStereo (in.data(), in.data(), l.data(), r.data(), 32);
    e.processChannel (in.data(), l.data(), 32);
    EXPECT_EQ (l, std::vector<float> (32, 2.0f));
    EXPECT_EQ (r, std::vector<float> (32, 2.0f));
}

TEST (LstmCPU, StereoChannelsAreIndependent)
{
    const auto doc = lstmModel (16, 9);
    auto s = loaded (doc), m = loaded (doc);
    const auto inL = noise (300, 1, 0.5f), inR = noise (300, 2, 0.5f);
    std::vector<float> sl (300), sr (300), ml (300);
    s->processStereo (inL.data(), inR.data(), sl.data(), sr.data(), 300);
    // A second engine runs the left input alone; exact equality shows that the right channel does
    // not leak into the left.
    m->processChannel (inL.data(), ml.data(), 300);
    EXPECT_EQ (sl, ml);
    EXPECT_NE (sl, sr);
}

#if defined(__SSE__) || defined(_M_X64)
// The caller runs with flush-to-zero and denormals-are-zero on; the cell must still see a
// denormal input-gate product, and the caller's control word must come back unchanged.
TEST (LstmCPU, RunsWithIeeeDenormalsAndRestoresTheControlWord)
{
    forEachSimdLevel ([&] {
        json doc = lstmModel (1, 1);
        auto& w = doc["weights"];
        // 1e-30 times the 1e-9 input falls below the smallest normal float, about 1.2e-38. The
        // output weight of 1e30 lifts the result back into view.
        w["lstm.weight_ih_l0"] = { { 0.0 }, { 0.0 }, { 1e-30 }, { 0.0 } };
        w["lstm.weight_hh_l0"] = { { 0.0 }, { 0.0 }, { 0.0 }, { 0.0 } };
        w["lstm.bias_ih_l0"] = { 0.0, 0.0, 0.0, 0.0 };
        w["lstm.bias_hh_l0"] = { 0.0, 0.0, 0.0, 0.0 };
        w["linear.weight"] = { { 1e30 } };
        w["linear.bias"] = { 0.0 };
        doc["__metadata__"]["norm_factor"] = 1.0;
        // Loaded before the control word changes, so loading and preparing run in the normal mode.
        auto e = loaded (doc);

        const unsigned int before = _mm_getcsr();
        // Sets bit 15, flush-to-zero, and bit 6, denormals-are-zero.
        const unsigned int ftzDaz = before | 0x8040u;
        _mm_setcsr (ftzDaz);

        const float in[1] { 1e-9f };
        float out[1] {};
        e->processChannel (in, out, 1);
        const unsigned int after = _mm_getcsr();
        // Restored before the checks, so that they and later tests do not run with flushing on.
        _mm_setcsr (before);

        EXPECT_EQ (after, ftzDaz);
        // g = 1e-39 (denormal), c = g / 2, h = c / 2, head = 1e30 h = 2.5e-10
        EXPECT_NEAR (out[0], 1.25e-9f, 1e-12f);
    });
}
#endif

TEST (LstmKernels, ExpAndTanhAreAccurate)
{
    forEachSimdLevel ([&] {
        double worstExp = 0, worstTanh = 0;
        // Within this range exp stays a normal float, from about 1.8e-35 to 5.5e34, so a relative
        // error is meaningful.
        for (double x = -80.0; x <= 80.0; x += 0.0137)
        {
            // The double results are taken at the rounded argument. Near 80, rounding alone can
            // shift x by 3.8e-6, and exp by the same relative amount, more than ten times the
            // limit.
            const float xf = (float) x;
            worstExp = std::max (worstExp,
                                 std::abs (korvid::lstmkernels::expAccurate (xf) - std::exp ((double) xf))
                                     / std::exp ((double) xf));
            const double t = std::tanh ((double) xf);
            // The floor avoids dividing by zero should a point land on 0.
            worstTanh = std::max (
                worstTanh, std::abs (korvid::lstmkernels::tanhAccurate (xf) - t) / std::max (std::abs (t), 1e-30));
        }
        EXPECT_LT (worstExp, 3e-7);
        EXPECT_LT (worstTanh, 3e-7);
        // tanh(20) differs from 1 by about 8.5e-18, far less than float can resolve, so exactly 1
        // is the correctly rounded result.
        EXPECT_EQ (korvid::lstmkernels::tanhAccurate (20.0f), 1.0f);
        EXPECT_EQ (korvid::lstmkernels::tanhAccurate (-20.0f), -1.0f);
    });
}
