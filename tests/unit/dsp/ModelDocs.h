/*
 * Builds seeded random model documents as json, and computes the output a WaveNet engine can be
 * checked against from the same kind of document. The builders draw flat lists of weights from one
 * generator and nest them into tensors. WaveNetReference flattens them again in the same row-major
 * order, so a changed shape in a builder needs the matching index arithmetic in step. Its run
 * method first finds the silent state with one step, then calls step for each sample and keeps
 * every layer's input rows as the history the dilated taps read. The kernel level cap is shared
 * state that outlives the loop which sets it.
 */
#pragma once

// Small synthetic model documents in the resource format, and plain double-precision
// reference forward passes that read the weights in their file layout.

#include "dsp/SimdLevel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace korvid::testmodels
{

// Runs fn once per kernel level this machine supports (portable, AVX2, AVX-512).
template <typename Fn>
void forEachSimdLevel (Fn fn)
{
    for (int level = 0; level <= korvid::simd::supportedLevel(); ++level)
    {
        // A failure inside fn then names the level it ran at, since the same checks repeat for
        // each one.
        SCOPED_TRACE ("kernel level " + std::to_string (level));
        korvid::simd::setLevelCap (level);
        fn();
    }
    // The cap stays in force after this function, so it goes back to the top level; otherwise
    // later tests would run under the last cap set here.
    korvid::simd::setLevelCap (korvid::simd::avx512);
}

using nlohmann::json;

// Uniform test noise in -amp..amp, the same for a seed on every run.
inline std::vector<float> noise (size_t n, unsigned seed, float amp)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amp, amp);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Advances the caller's generator, so the order of the calls in a builder decides every weight:
// adding or moving a draw changes all the values after it for the same seed.
inline std::vector<double> randomValues (std::mt19937& rng, size_t n, double scale)
{
    std::uniform_real_distribution<double> dist (-scale, scale);
    std::vector<double> v (n);
    for (auto& x : v)
        x = (double) (float) dist (rng); // exactly representable as float
    return v;
}

// Nests a flat vector into the given shape (row-major).
inline json nest (const std::vector<double>& flat, const std::vector<size_t>& shape, size_t dim = 0, size_t offset = 0)
{
    json arr = json::array();
    // Number of flat values under one index of this dimension. For shape { 8, 8, 2 } it is 16 at
    // the outermost level, so element [o][i][t] comes from flat[(o * 8 + i) * 2 + t].
    size_t inner = 1;
    for (size_t d = dim + 1; d < shape.size(); ++d)
        inner *= shape[d];

    for (size_t i = 0; i < shape[dim]; ++i)
    {
        if (dim + 1 == shape.size())
            arr.push_back (flat[offset + i]);
        else
            arr.push_back (nest (flat, shape, dim + 1, offset + i * inner));
    }
    return arr;
}

// Undoes nest by walking the arrays depth first, whatever their depth; a bare number gives a
// vector of one.
inline std::vector<double> flat (const json& j)
{
    std::vector<double> out;
    if (! j.is_array())
    {
        out.push_back (j.get<double>());
        return out;
    }
    for (const auto& e : j)
    {
        auto sub = flat (e);
        out.insert (out.end(), sub.begin(), sub.end());
    }
    return out;
}

// The film tensors hold 2 * L * c rows: the first L * c are the scales (gamma) of all layers, the
// rest the shifts (beta). Each row has one weight on the conditioning value and one bias.
inline json filmModel (int C, const std::vector<int>& dilations, bool useSkip, unsigned seed, double scale = 0.3)
{
    std::mt19937 rng (seed);
    const size_t c = (size_t) C, L = dilations.size();
    json w;
    w["input_proj.weight"] = nest (randomValues (rng, c, 1.0), { c, 1, 1 });
    w["input_proj.bias"] = nest (randomValues (rng, c, 0.1), { c });
    auto fw = randomValues (rng, 2 * L * c, scale);
    auto fb = randomValues (rng, 2 * L * c, scale);
    // Only the first half is moved, so with the default scale the gamma biases lie in 0.7..1.3 and
    // the beta biases stay around 0. Each layer then passes its signal on at roughly its own
    // level.
    for (size_t i = 0; i < L * c; ++i)
        fb[i] += 1.0; // gamma around 1
    w["film.weight"] = nest (fw, { 2 * L * c, 1 });
    w["film.bias"] = nest (fb, { 2 * L * c });
    for (size_t l = 0; l < L; ++l)
    {
        // Shape is output, input, tap. Tap 0 multiplies the delayed row and tap 1 the current one,
        // as step reads them.
        w["convs." + std::to_string (l) + ".conv.weight"] = nest (randomValues (rng, 2 * c * c, scale), { c, c, 2 });
        w["convs." + std::to_string (l) + ".conv.bias"] = nest (randomValues (rng, c, 0.1), { c });
    }
    w["out_proj.weight"] = nest (randomValues (rng, c, 0.5), { 1, c, 1 });
    w["out_proj.bias"] = nest (randomValues (rng, 1, 0.05), { 1 });

    json meta;
    meta["model_type"] = "WaveNetFiLM";
    meta["dilations"] = dilations;
    meta["channels"] = C;
    meta["use_skip"] = useSkip;
    meta["norm_factor"] = 0.7943000197410583;
    meta["output_gain"] = 1.0;
    meta["sample_rate"] = 48000;
    meta["kernel_size"] = 2;
    return json { { "__metadata__", meta }, { "weights", w } };
}

// The dilated convolution has 2 * c outputs: the first c go through tanh and the last c through
// the sigmoid that gates them. The metadata leaves out sample_rate, kernel_size and use_skip, so a
// reader has to manage without them.
inline json gatedModel (int C, const std::vector<int>& dilations, unsigned seed, double scale = 0.3)
{
    std::mt19937 rng (seed);
    const size_t c = (size_t) C, L = dilations.size();
    json w;
    w["input_proj.weight"] = nest (randomValues (rng, c, 1.0), { c, 1, 1 });
    w["input_proj.bias"] = nest (randomValues (rng, c, 0.1), { c });
    for (size_t l = 0; l < L; ++l)
    {
        const std::string p = "layers." + std::to_string (l) + ".";
        w[p + "dilated.conv.weight"] = nest (randomValues (rng, 4 * c * c, scale), { 2 * c, c, 2 });
        w[p + "dilated.conv.bias"] = nest (randomValues (rng, 2 * c, 0.1), { 2 * c });
        w[p + "res_proj.weight"] = nest (randomValues (rng, c * c, scale), { c, c, 1 });
        w[p + "res_proj.bias"] = nest (randomValues (rng, c, 0.1), { c });
    }
    w["out_proj1.weight"] = nest (randomValues (rng, c * c, 0.5), { c, c, 1 });
    w["out_proj1.bias"] = nest (randomValues (rng, c, 0.1), { c });
    w["out_proj2.weight"] = nest (randomValues (rng, c, 0.5), { 1, c, 1 });
    w["out_proj2.bias"] = nest (randomValues (rng, 1, 0.05), { 1 });

    json meta;
    meta["model_type"] = "WaveNet";
    meta["dilations"] = dilations;
    meta["channels"] = C;
    meta["norm_factor"] = 0.7943000197410583;
    meta["output_gain"] = 1.0;
    return json { { "__metadata__", meta }, { "weights", w } };
}

// The input and recurrent weights stack four blocks of h rows, so H = 48 gives a 192 by 48
// recurrent matrix. WaveNetReference can't run this document, as it has no channels or dilations.
inline json lstmModel (int H, unsigned seed, int sampleRate = 48000, double scale = 0.4)
{
    std::mt19937 rng (seed);
    const size_t h = (size_t) H;
    json w;
    w["lstm.weight_ih_l0"] = nest (randomValues (rng, 4 * h, 1.0), { 4 * h, 1 });
    w["lstm.weight_hh_l0"] = nest (randomValues (rng, 4 * h * h, scale), { 4 * h, h });
    w["lstm.bias_ih_l0"] = nest (randomValues (rng, 4 * h, 0.2), { 4 * h });
    w["lstm.bias_hh_l0"] = nest (randomValues (rng, 4 * h, 0.2), { 4 * h });
    w["linear.weight"] = nest (randomValues (rng, h, 0.3), { 1, h });
    w["linear.bias"] = nest (randomValues (rng, 1, 0.05), { 1 });

    json meta;
    meta["model_type"] = "LSTM";
    meta["input_size"] = 1;
    meta["num_layers"] = 1;
    meta["hidden_size"] = H;
    meta["norm_factor"] = 0.7943000197410583;
    meta["output_gain"] = 1.0;
    meta["sample_rate"] = sampleRate;
    return json { { "__metadata__", meta }, { "weights", w } };
}

// Rational approximation of tanh. It reaches exactly 1 at x = 3 (3 * 36 / 108) and rises to 172 /
// 171, about 1.006, at x = 4 before the clamp takes over, so results may lie slightly outside
// -1..1.
inline double tanhPade (double x)
{
    if (x > 4.0)
        return 1.0;
    if (x < -4.0)
        return -1.0;
    return x * (x * x + 27.0) / (9.0 * x * x + 27.0);
}

// Uses sigmoid(x) = 0.5 + 0.5 * tanh(x / 2), so the clamp starts at |x| = 8. For x = 2, h is 1 and
// the result is 0.5 + 0.5 * 28 / 36 = 0.889, against 0.881 for the true sigmoid.
inline double sigPade (double x)
{
    const double h = 0.5 * x;
    if (h > 4.0)
        return 1.0;
    if (h < -4.0)
        return 0.0;
    return 0.5 + 0.5 * tanhPade (h);
}

// WaveNet forward pass over one channel, block by block, with silence before the first sample.
// Conditioning per block as the engine does it; film only.
struct WaveNetReference
{
    json doc;
    int C = 0, L = 0, k = 1;
    bool film = true, skip = false;
    double norm = 1, invNorm = 1, gain = 1;
    // Decay per sample of the running mean square, fixed for 48 kHz: 48000 / 11.71875 = 4096
    // samples to fall to 1/e.
    double filmA = std::exp (-11.71875 / 48000.0);

    // Scale multiplies every dilation. Any model_type other than WaveNetFiLM, or none at all,
    // selects the gated layout.
    explicit WaveNetReference (const json& d, int scale = 1)
        : doc (d),
          k (scale)
    {
        const auto& m = doc["__metadata__"];
        C = m["channels"].get<int>();
        L = (int) m["dilations"].size();
        film = m.value ("model_type", std::string ("WaveNet")) == "WaveNetFiLM";
        skip = m.value ("use_skip", false);
        norm = m.value ("norm_factor", 1.0);
        // A norm of zero, or too near it to divide by, leaves the input unscaled.
        invNorm = norm > 1e-12 ? 1.0 / norm : 1.0;
        gain = m.value ("output_gain", 1.0);
    }

    // Copies the whole tensor out of the json on each call, and step does this for every sample,
    // so test signals should be short. The name must exist in the document, as the const lookup
    // doesn't add it.
    std::vector<double> w (const std::string& name) const { return flat (doc["weights"][name]); }

    // Layer inputs (rows of C) and head for one sample, given the delayed rows per layer.
    template <typename Delayed>
    double step (double in, double cond, std::vector<std::vector<double>>& layerInputs, Delayed delayed) const
    {
        const auto wIn = w ("input_proj.weight"), bIn = w ("input_proj.bias");
        std::vector<double> x ((size_t) C), skipSum ((size_t) C, 0.0);
        for (int c = 0; c < C; ++c)
            x[(size_t) c] = wIn[(size_t) c] * (invNorm * in) + bIn[(size_t) c];

        const auto fw = film ? w ("film.weight") : std::vector<double>();
        const auto fb = film ? w ("film.bias") : std::vector<double>();

        layerInputs.assign ((size_t) L, {});
        for (int l = 0; l < L; ++l)
        {
            // Recorded before the layer runs: the delayed tap reads the layer's input, not its
            // output.
            layerInputs[(size_t) l] = x;
            const std::vector<double> past = delayed (l, x);
            std::vector<double> next ((size_t) C);

            if (film)
            {
                const auto cw = w ("convs." + std::to_string (l) + ".conv.weight");
                const auto cb = w ("convs." + std::to_string (l) + ".conv.bias");
                for (int o = 0; o < C; ++o)
                {
                    double z = cb[(size_t) o];
                    for (int i = 0; i < C; ++i)
                        z += cw[(size_t) ((o * C + i) * 2)] * past[(size_t) i]
                            + cw[(size_t) ((o * C + i) * 2 + 1)] * x[(size_t) i];
                    // With L = 2 and C = 8, layer 1 and output 3 use row 11 for gamma and row 27
                    // for beta.
                    const size_t gi = (size_t) (l * C + o), bi = (size_t) ((L + l) * C + o);
                    const double a = tanhPade (z * (fw[gi] * cond + fb[gi]) + (fw[bi] * cond + fb[bi]));
                    next[(size_t) o] = x[(size_t) o] + a;
                    // The skip sum collects the activations alone, without the residual x that
                    // next carries on.
                    skipSum[(size_t) o] += a;
                }
            }
            else
            {
                const std::string p = "layers." + std::to_string (l) + ".";
                const auto cw = w (p + "dilated.conv.weight"), cb = w (p + "dilated.conv.bias");
                const auto rw = w (p + "res_proj.weight"), rb = w (p + "res_proj.bias");
                std::vector<double> z ((size_t) (2 * C)), g ((size_t) C);
                for (int o = 0; o < 2 * C; ++o)
                {
                    z[(size_t) o] = cb[(size_t) o];
                    for (int i = 0; i < C; ++i)
                        z[(size_t) o] += cw[(size_t) ((o * C + i) * 2)] * past[(size_t) i]
                            + cw[(size_t) ((o * C + i) * 2 + 1)] * x[(size_t) i];
                }
                for (int c = 0; c < C; ++c)
                    g[(size_t) c] = tanhPade (z[(size_t) c]) * sigPade (z[(size_t) (C + c)]);
                for (int o = 0; o < C; ++o)
                {
                    double v = x[(size_t) o] + rb[(size_t) o];
                    for (int i = 0; i < C; ++i)
                        v += rw[(size_t) (o * C + i)] * g[(size_t) i];
                    next[(size_t) o] = v;
                }
            }
            x = next;
        }

        if (film)
        {
            const auto ow = w ("out_proj.weight");
            // With use_skip the head sees the sum of all layers' activations, otherwise the last
            // layer's residual output.
            const auto& h = skip ? skipSum : x;
            double head = w ("out_proj.bias")[0];
            for (int c = 0; c < C; ++c)
                head += ow[(size_t) c] * h[(size_t) c];
            return head;
        }

        // The gated head is ReLU, a C by C projection, ReLU again, then a projection to one value.
        const auto w1 = w ("out_proj1.weight"), b1 = w ("out_proj1.bias"), w2 = w ("out_proj2.weight");
        double head = w ("out_proj2.bias")[0];
        for (int o = 0; o < C; ++o)
        {
            double u = b1[(size_t) o];
            for (int i = 0; i < C; ++i)
                u += w1[(size_t) (o * C + i)] * std::max (x[(size_t) i], 0.0);
            head += w2[(size_t) o] * std::max (u, 0.0);
        }
        return head;
    }

    // Processes `in` in blocks of `block` samples (one engine chunk each).
    std::vector<double> run (const std::vector<float>& in, int block) const
    {
        const auto dil = doc["__metadata__"]["dilations"].get<std::vector<int>>();
        const double floorCond = 0.04462;

        // Silence state: each layer's input when the input has always been 0.
        std::vector<std::vector<double>> silentInputs;
        // Under constant input every delayed row equals the current one, so handing x back as the
        // past gives the settled state in a single pass.
        const double silentHead = step (0.0, floorCond, silentInputs,
                                        [] (int, const std::vector<double>& x) { return x; });
        // Output of the settled silent model. Taking it off each sample makes silence come out as
        // zero.
        const double dc = (norm * silentHead) * gain;

        std::vector<std::vector<std::vector<double>>> history ((size_t) L); // [layer][time] row
        std::vector<double> out;
        // Negative marks that no block has been seen yet; a real mean square can't be below 0.
        double ms = -1.0;

        // Block must be positive, or start would never advance.
        for (size_t start = 0; start < in.size(); start += (size_t) block)
        {
            const size_t end = std::min (in.size(), start + (size_t) block);
            double cond = floorCond;
            if (film)
            {
                // The first block is conditioned on its own level: if all its samples are 0.5, ms
                // is 0.25 and cond is 0.5 / 0.7943 = 0.629.
                if (ms < 0)
                {
                    double acc = 0;
                    for (size_t t = start; t < end; ++t)
                        acc += (double) in[t] * in[t];
                    ms = acc / (double) (end - start);
                    cond = std::max (floorCond, std::sqrt (ms) * invNorm);
                }
                else
                {
                    // Later blocks take cond before their own samples are added to ms, so it lags
                    // by a block and the output depends on the block size.
                    cond = std::max (floorCond, std::sqrt (ms) * invNorm);
                    for (size_t t = start; t < end; ++t)
                        ms = filmA * ms + (1.0 - filmA) * (double) in[t] * in[t];
                }
            }

            for (size_t t = start; t < end; ++t)
            {
                std::vector<std::vector<double>> inputs;
                const double head = step (in[t], cond, inputs, [&] (int l, const std::vector<double>&) {
                    const long d = (long) k * dil[(size_t) l];
                    // With k = 2 and a dilation of 4, sample 7 still reads the silent row and
                    // sample 8 reads row 0. The delay must be at least 1, because the row for t is
                    // stored only after step returns.
                    const long past = (long) t - d;
                    return past < 0 ? silentInputs[(size_t) l] : history[(size_t) l][(size_t) past];
                });
                for (int l = 0; l < L; ++l)
                    history[(size_t) l].push_back (inputs[(size_t) l]);
                // The network's output is added to the dry input, so norm scales only the head
                // while gain scales both.
                out.push_back ((norm * head + in[t]) * gain - dc);
            }
        }
        return out;
    }
};

} // namespace korvid::testmodels
