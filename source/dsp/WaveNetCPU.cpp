/*
 * Runs a dilated convolution network over one or two channels, in a FiLM variant conditioned on
 * the input level and a gated tanh/sigmoid variant. Loading checks the JSON into locals before
 * adopting it, and prepare sizes the history rings and the scratch memory. A block is cleaned and
 * projected to C values per sample, passes through the layers, and a head reduces it to one
 * residual per sample that is added to the input. Each layer reads its present input and one from
 * its dilation earlier, kept per channel in a ring. Priming with one silent sample sets the state
 * the histories start from.
 */
#include "dsp/WaveNetCPU.h"

#include "dsp/ModelJson.h"
#include "dsp/RowMajorGemm.h"
#include "dsp/SimdLevel.h"
#include "dsp/SimdVec.h"
#include "dsp/WaveNetKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #define KORVID_WN_SSE 1
#else
 #define KORVID_WN_SSE 0
#endif

namespace korvid
{

namespace
{

constexpr float kMinConditioning = 0.04462f;
// The rings are sized for this scale from the start, so changing the scale later needs no larger
// rings.
constexpr int kMaxScale = 8;
constexpr int kMaxBaseDilation = 65536;

// One row of FiLM activations: a = tanhP(z * g + b); next = cur + a; skip += a (when given).
inline void filmActivateRow (int C, const float* z, const float* g, const float* b, const float* cur, float* next,
                             float* skip)
{
    // Groups of four go through SSE and the scalar loop takes the rest: C = 10 gives two groups
    // and two single values. Without SSE the scalar loop does the whole row.
    int c = 0;
#if KORVID_WN_SSE
    for (; c + 4 <= C; c += 4)
    {
        const __m128 v = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (z + c), _mm_loadu_ps (g + c)), _mm_loadu_ps (b + c));
        const __m128 a = simd::padeTanh<simd::Sse2> (v);
        _mm_storeu_ps (next + c, _mm_add_ps (_mm_loadu_ps (cur + c), a));
        if (skip != nullptr)
            _mm_storeu_ps (skip + c, _mm_add_ps (_mm_loadu_ps (skip + c), a));
    }
#endif
    for (; c < C; ++c)
    {
        const float a = WaveNetCPU::tanhP (z[c] * g[c] + b[c]);
        next[c] = cur[c] + a;
        if (skip != nullptr)
            skip[c] += a;
    }
}

// Puts the bias into each output row before a matrix product. The product then runs with beta = 1
// and adds to these rows, so the bias needs no pass of its own.
void fillRows (float* dst, const float* bias, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        std::memcpy (dst + (long) r * cols, bias, sizeof (float) * (size_t) cols);
}

} // namespace

void wn_gemm_rm_base (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                      float* C, int ldc)
{
    gemm::rowMajorSgemm (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

// One whole FiLM layer for 8 channels without a skip sum: the product with 16 inputs per row, the
// activation and the residual in one pass. X holds n rows of 16, past values first, and W holds 16
// rows of 8. It stands in for fillRows, the matrix product and filmActivateRow.
void wn_film_fused_C8K16_base (int n, const float* X, const float* W, const float* bias, const float* gamma,
                               const float* beta, const float* residual, float* out)
{
#if KORVID_WN_SSE
    const __m128 b0 = _mm_loadu_ps (bias), b1 = _mm_loadu_ps (bias + 4);
    const __m128 g0 = _mm_loadu_ps (gamma), g1 = _mm_loadu_ps (gamma + 4);
    const __m128 be0 = _mm_loadu_ps (beta), be1 = _mm_loadu_ps (beta + 4);

    for (int t = 0; t < n; ++t)
    {
        const float* x = X + (long) t * 16;
        __m128 z0 = b0, z1 = b1;

        // Each input value is broadcast and scales its own row of W, so the eight sums build up in
        // two registers without a horizontal add.
        for (int k = 0; k < 16; ++k)
        {
            const __m128 xk = _mm_set1_ps (x[k]);
            z0 = _mm_add_ps (z0, _mm_mul_ps (xk, _mm_loadu_ps (W + k * 8)));
            z1 = _mm_add_ps (z1, _mm_mul_ps (xk, _mm_loadu_ps (W + k * 8 + 4)));
        }

        const __m128 a0 = simd::padeTanh<simd::Sse2> (_mm_add_ps (_mm_mul_ps (z0, g0), be0));
        const __m128 a1 = simd::padeTanh<simd::Sse2> (_mm_add_ps (_mm_mul_ps (z1, g1), be1));
        const float* res = residual + (long) t * 8;
        float* o = out + (long) t * 8;
        _mm_storeu_ps (o, _mm_add_ps (a0, _mm_loadu_ps (res)));
        _mm_storeu_ps (o + 4, _mm_add_ps (a1, _mm_loadu_ps (res + 4)));
    }
#else
    for (int t = 0; t < n; ++t)
    {
        const float* x = X + (long) t * 16;
        for (int c = 0; c < 8; ++c)
        {
            float z = bias[c];
            for (int k = 0; k < 16; ++k)
                z += x[k] * W[k * 8 + c];
            out[t * 8 + c] = WaveNetCPU::tanhP (z * gamma[c] + beta[c]) + residual[t * 8 + c];
        }
    }
#endif
}

//==============================================================================
WaveNetCPU::WaveNetCPU (WaveNetEngine::Size size)
{
    // The dilations double from 2: the small size has 10 layers up to 1024, the big one 12 layers
    // up to 4096. At scale 1 that makes a receptive field of 2047 or 8191 samples. Only the
    // geometry is set here; the weights come with a load.
    std::vector<int> dilations;
    const bool big = (size == WaveNetEngine::Size::big);
    const int layersCount = big ? 12 : 10;

    for (int i = 0; i < layersCount; ++i)
        dilations.push_back (2 << i);

    constructedC = big ? 16 : 8;
    configureGeometry (constructedC, dilations, big);
    setFilmSmoothingRate (48000.0);
}

WaveNetCPU::~WaveNetCPU() = default;

// Sets the dimensions only. Rings and scratch still have their old sizes afterwards, so a change
// of C or L must be followed by allocateScratch before a block runs.
void WaveNetCPU::configureGeometry (int channels, const std::vector<int>& dilations, bool skip)
{
    C = channels;
    L = (int) dilations.size();
    baseDilations = dilations;
    useSkip = skip;
    applyDilationScale();
}

void WaveNetCPU::applyDilationScale()
{
    effDilations.resize ((size_t) L);
    // Starts at 1 for the present sample, and each layer adds its scaled dilation. Base dilations
    // 2, 4, 8 at scale 2 become 4, 8, 16 and give 29.
    receptive = 1;

    for (int l = 0; l < L; ++l)
    {
        effDilations[(size_t) l] = k * baseDilations[(size_t) l];
        receptive += effDilations[(size_t) l];
    }

    effDilationsCopy = effDilations;
}

bool WaveNetCPU::loadFromJsonString (const std::string& json)
{
    // Cleared first, so a failed load leaves the engine unloaded even though the earlier weights
    // are still in the members; the process calls then return without writing output.
    loaded = false;

    try
    {
        using namespace modeljson;

        nlohmann::json doc;
        if (! parseDocument (json, doc) || ! doc.is_object())
            return false;

        const auto weightsIt = doc.find ("weights");
        const auto metaIt = doc.find ("__metadata__");
        if (weightsIt == doc.end() || metaIt == doc.end())
            return false;

        const nlohmann::json& meta = *metaIt;
        const nlohmann::json& weights = *weightsIt;

        std::string modelType = "WaveNet";
        if (! readOptional (meta, "model_type", modelType, readString))
            return false;
        const bool filmModel = (modelType == "WaveNetFiLM");

        // A missing or non-array entry leaves this list empty, which the check further down
        // rejects.
        std::vector<int> dilations;
        if (const auto it = meta.find ("dilations"); it != meta.end() && it->is_array())
        {
            for (const auto& d : *it)
            {
                int v = 0;
                if (! readInt (d, v))
                    return false;
                dilations.push_back (v);
            }
        }

        // Starts from the constructor's channel count and not from C, which an earlier load may
        // have changed.
        int channelsValue = constructedC;
        bool skip = false;
        if (! readOptional (meta, "channels", channelsValue, readInt)
            || ! readOptional (meta, "use_skip", skip, readBool))
            return false;

        // The upper limit matches the fixed arrays of 16 gammas and betas in the layer code; more
        // channels would write past them.
        if (channelsValue < 1 || channelsValue > 16 || dilations.empty())
            return false;

        // A dilation below 1 would read ahead of the block; a huge one would size the
        // histories beyond reason.
        for (const int d : dilations)
            if (d < 1 || d > kMaxBaseDilation)
                return false;

        // The gated layers feed nothing into the skip sum, so such a head would read zeros.
        if (! filmModel && skip)
            return false;

        float normFactor = 1.0f, outputGain = 1.0f;
        if (! readOptional (meta, "norm_factor", normFactor, readFloat)
            || ! readOptional (meta, "output_gain", outputGain, readFloat))
            return false;

        const int c = channelsValue;
        const int layersCount = (int) dilations.size();

        std::vector<float> inWeight, inBias;
        if (! readTensor (weights, "input_proj.weight", inWeight, (size_t) c)
            || ! readTensor (weights, "input_proj.bias", inBias, inWeight.size()))
            return false;

        std::vector<LayerW> newLayers ((size_t) layersCount);
        std::vector<float> fW, fB, oW, o1W, o1B, o2W;
        float oB = 0.0f, o2B = 0.0f;
        std::vector<float> raw, rawBias;

        // File order [out o][in i][tap t] to rows t*C + i, columns o.
        auto convertConv = [c] (const std::vector<float>& src, int cout) {
            // The row order must match buildIm2col: tap 0 multiplies the past value and tap 1 the
            // present one. With c = 8 and cout = 8, the weight for output 1, input 2, tap 1 moves
            // from index (8 + 2) * 2 + 1 = 21 to (8 + 2) * 8 + 1 = 81.
            std::vector<float> dst ((size_t) (2 * c * cout));
            for (int o = 0; o < cout; ++o)
                for (int i = 0; i < c; ++i)
                    for (int t = 0; t < 2; ++t)
                        dst[(size_t) ((t * c + i) * cout + o)] = src[(size_t) ((o * c + i) * 2 + t)];
            return dst;
        };

        // File order [out][in] to [in][out].
        auto transpose = [c] (const std::vector<float>& src) {
            // The products multiply rows of activations by the weight matrix from the right, so
            // the weights need one row per input.
            std::vector<float> dst ((size_t) (c * c));
            for (int o = 0; o < c; ++o)
                for (int i = 0; i < c; ++i)
                    dst[(size_t) (i * c + o)] = src[(size_t) (o * c + i)];
            return dst;
        };

        if (filmModel)
        {
            // The first half holds the gamma entries of all layers and the second half the beta
            // entries, c per layer. With 10 layers and c = 8 there are 160 values and the betas
            // begin at 80.
            const size_t filmCount = (size_t) layersCount * 2u * (size_t) c;
            if (! readTensor (weights, "film.bias", fB, filmCount)
                || ! readTensor (weights, "film.weight", fW, filmCount))
                return false;

            for (int l = 0; l < layersCount; ++l)
            {
                const std::string prefix = "convs." + std::to_string (l) + ".conv.";
                if (! readTensor (weights, prefix + "weight", raw, (size_t) (2 * c * c))
                    || ! readTensor (weights, prefix + "bias", rawBias, (size_t) c))
                    return false;

                const auto converted = convertConv (raw, c);
                newLayers[(size_t) l].convW.assign (converted.begin(), converted.end());
                newLayers[(size_t) l].convB.assign (rawBias.begin(), rawBias.end());
            }

            // The bias is read without a required size, so the empty test must come before its
            // first value is taken.
            if (! readTensor (weights, "out_proj.weight", oW, (size_t) c)
                || ! readTensor (weights, "out_proj.bias", raw) || raw.empty())
                return false;
            oB = raw[0];
        }
        else
        {
            for (int l = 0; l < layersCount; ++l)
            {
                const std::string prefix = "layers." + std::to_string (l) + ".";
                auto& layer = newLayers[(size_t) l];

                // The gated convolution has 2c outputs, c for the tanh half and c for the sigmoid
                // half. With c inputs and 2 taps that makes 4 * c * c weights.
                if (! readTensor (weights, prefix + "dilated.conv.weight", raw, (size_t) (4 * c * c)))
                    return false;
                const auto converted = convertConv (raw, 2 * c);
                layer.convW.assign (converted.begin(), converted.end());

                if (! readTensor (weights, prefix + "dilated.conv.bias", raw, (size_t) (2 * c)))
                    return false;
                layer.convB.assign (raw.begin(), raw.end());

                if (! readTensor (weights, prefix + "res_proj.weight", raw, (size_t) (c * c)))
                    return false;
                const auto resT = transpose (raw);
                layer.resW.assign (resT.begin(), resT.end());

                if (! readTensor (weights, prefix + "res_proj.bias", raw, (size_t) c))
                    return false;
                layer.resB.assign (raw.begin(), raw.end());
            }

            if (! readTensor (weights, "out_proj1.weight", raw, (size_t) (c * c)))
                return false;
            o1W = transpose (raw);

            if (! readTensor (weights, "out_proj1.bias", o1B, (size_t) c)
                || ! readTensor (weights, "out_proj2.weight", o2W, (size_t) c)
                || ! readTensor (weights, "out_proj2.bias", raw) || raw.empty())
                return false;
            o2B = raw[0];
        }

        // Every check passed: adopt the model.
        film = filmModel;
        // Uses the dilation scale already set, so a scale chosen before the load also applies to
        // the new model.
        configureGeometry (c, dilations, skip);
        norm = normFactor;
        // A zero, tiny or negative factor gives 1 here instead of a division by it.
        invNorm = normFactor > 1e-12f ? 1.0f / normFactor : 1.0f;
        gain = outputGain;
        inW = std::move (inWeight);
        inB = std::move (inBias);
        layers = std::move (newLayers);
        filmW = std::move (fW);
        filmB = std::move (fB);
        outW = std::move (oW);
        outB = oB;
        out1W = std::move (o1W);
        out1B = std::move (o1B);
        out2W = std::move (o2W);
        out2B = o2B;

        // Before the first prepare the block size is unknown, and prepare does the allocation.
        // Otherwise the buffers must be resized now, because C and L may have changed and reset
        // runs the model.
        if (maxBlock > 0)
            allocateScratch();

        // Must be set before reset, since primeSilence runs the network only when a model is
        // loaded.
        loaded = true;
        reset();
        return true;
    }
    catch (...)
    {
        loaded = false;
        return false;
    }
}

void WaveNetCPU::allocateScratch()
{
    // Room for two channels of maxBlock rows, at least one row each. A block lays its channels
    // back to back with n rows each, so a shorter block fills only the front.
    const size_t rows = 2u * (size_t) std::max (maxBlock, 1);
    const size_t c = (size_t) C;

    for (auto& h : hist)
    {
        h.rings.assign ((size_t) L, {});
        h.silence.assign ((size_t) L, AlignedFloats (c, 0.0f));
        h.ringRows.assign ((size_t) L, 0);
        h.writePos.assign ((size_t) L, 0);
        h.sincePrime = 0;

        for (int l = 0; l < L; ++l)
        {
            // A block is written before its past rows are read, so the ring must hold the longest
            // look-back plus a full block. Base dilation 2 with blocks of 512 needs 8 * 2 + 512 =
            // 528 rows; with fewer, new rows would overwrite past ones still to be read.
            const int ringRows = kMaxScale * baseDilations[(size_t) l] + maxBlock;
            h.ringRows[(size_t) l] = ringRows;
            h.rings[(size_t) l].assign ((size_t) ringRows * c, 0.0f);
        }
    }

    scratch.x0.assign (rows * c, 0.0f);
    scratch.layerA.assign (rows * c, 0.0f);
    scratch.layerB.assign (rows * c, 0.0f);
    scratch.im2col.assign (rows * 2 * c, 0.0f);
    scratch.pre.assign (rows * 2 * c, 0.0f);
    scratch.act.assign (rows * c, 0.0f);
    scratch.head.assign (rows * c, 0.0f);
    scratch.skip.assign (rows * c, 0.0f);
    scratch.input.assign (rows, 0.0f);
}

void WaveNetCPU::prepare (double sampleRate, int maxBlockIn, int reserved)
{
    (void) reserved;
    // At least 64 rows, also for smaller or non-positive requests. Longer calls are cut into
    // pieces of this size, so this bounds the memory and not the caller's block length.
    maxBlock = std::max (maxBlockIn, 64);
    allocateScratch();
    setFilmSmoothingRate (sampleRate);
    reset();
}

void WaveNetCPU::reset()
{
    primeSilence();
}

void WaveNetCPU::setFilmSmoothingRate (double rate)
{
    if (! std::isfinite (rate))
        rate = 48000.0;

    // One-pole coefficient with a time constant of 1 / 11.71875 s, about 85 ms at any rate from 1
    // Hz up. At 48 kHz that is 4096 samples and a coefficient of about 0.99976.
    filmA = (float) std::exp (-11.71875 / std::max (rate, 1.0));
}

// Clamps to 1..kMaxScale, the range the rings are sized for. An unchanged scale returns early and
// keeps the histories. A new one primes them again, because the deeper layers' stored inputs were
// computed with the old spacing.
void WaveNetCPU::setDilationScale (int newK)
{
    newK = std::clamp (newK, 1, kMaxScale);
    if (newK == k)
        return;

    k = newK;
    applyDilationScale();
    reset();
}

// Puts the network in the state it would have after endless silence by running one zero sample
// through both channels with the priming flag set. Each layer then keeps its constant input as its
// silence row, which stands for all samples before the start. This avoids running a whole
// receptive field of zeros.
void WaveNetCPU::primeSilence()
{
    // The offset must be 0 during the run, because the run measures it. A level of 0, not
    // negative, puts the conditioning at its floor.
    dcOffset = 0.0f;
    ms[0] = ms[1] = 0.0f;

    if (loaded && maxBlock > 0)
    {
        priming = true;
        const float zeros[2] {};
        float outs[2] {};
        const float* ins[2] { zeros, zeros + 1 };
        float* outsP[2] { outs, outs + 1 };
        processBatchBlock (2, ins, outsP, 1);
        priming = false;
        // Both channels had the same input, so the first one's output serves for both. Subtracting
        // it later makes lasting silence come out as zero.
        dcOffset = outs[0];
    }
    else
    {
        // Silent (zero) histories: every past row reads the zeroed silence row.
        for (auto& h : hist)
        {
            for (auto& row : h.silence)
                std::fill (row.begin(), row.end(), 0.0f);
            std::fill (h.writePos.begin(), h.writePos.end(), 0);
            h.sincePrime = 0;
        }
    }

    // A negative level means none has been measured yet, so the next FiLM block seeds it from its
    // own signal.
    ms[0] = ms[1] = -1.0f;
}

// Follows the mean square of the raw input and turns it into one conditioning value per channel,
// which stays constant for the block. invNorm brings the level to the scale of the network input.
void WaveNetCPU::updateFilmRms (int channel, const float* in, int n)
{
    float& m = ms[channel];

    if (m < 0.0f)
    {
        // The first block after a reset takes its own mean square, so the conditioning does not
        // have to climb from zero.
        double acc = 0.0;
        for (int t = 0; t < n; ++t)
            acc += (double) in[t] * (double) in[t];
        m = n > 0 ? (float) (acc / n) : 0.0f;
        cond[channel] = std::max (kMinConditioning, std::sqrt (m) * invNorm);
        return;
    }

    // The level is read before this block's samples are added, so the conditioning of a later
    // block depends only on earlier ones.
    cond[channel] = std::max (kMinConditioning, std::sqrt (m) * invNorm);

    for (int t = 0; t < n; ++t)
    {
        const float x2 = in[t] * in[t];
        m = (m - x2) * filmA + x2;
    }
}

// Claims n rows in a layer's ring and returns where its past rows lie. It advances the write
// position but writes no rows: the caller must fill them from *start, with wrapping. The block
// must not exceed maxBlock.
WaveNetCPU::PastRows WaveNetCPU::reserveHistory (int channel, int layer, int n, int* start)
{
    auto& h = hist[channel];
    const int P = h.ringRows[(size_t) layer];
    const int d = effDilations[(size_t) layer];
    int wp = h.writePos[(size_t) layer];
    long long since = h.sincePrime;

    if (priming)
    {
        // Silence forever before this sample: every earlier input of the layer is the row that is
        // about to be written (the caller copies it into the silence row).
        wp = 0;
        since = 0;
    }

    // Row t reads the input of sample since + t - d; before 0 that is the silence row.
    PastRows past;
    // With d = 16, since = 10, wp = 10 and n = 8, rows 0 to 5 read silence. Row 6 reads sample 0,
    // at ring row 10 + 6 - 16 = 0. Once since reaches d there are no silent rows left.
    past.silentRows = (int) std::clamp ((long long) d - since, 0LL, (long long) n);
    int src = wp + past.silentRows - d;
    // One wrap is enough, because d is never larger than the ring.
    if (src < 0)
        src += P;
    past.ringStart = src;

    *start = wp;
    wp += n;
    if (wp >= P)
        wp -= P;
    h.writePos[(size_t) layer] = wp;
    return past;
}

// Stores a block of layer inputs in the ring and returns the matching past rows. During priming
// the single row is also kept as the layer's silence row.
WaveNetCPU::PastRows WaveNetCPU::writeHistory (int channel, int layer, const float* layerIn, int n)
{
    auto& h = hist[channel];
    float* ring = h.rings[(size_t) layer].data();
    const int P = h.ringRows[(size_t) layer];
    const size_t rowBytes = sizeof (float) * (size_t) C;

    int wp = 0;
    const PastRows past = reserveHistory (channel, layer, n, &wp);
    if (priming)
        std::memcpy (h.silence[(size_t) layer].data(), layerIn, rowBytes);

    // A block that reaches the end of the ring is copied in two parts. With 528 rows, wp = 524 and
    // n = 8, four rows go to the end and four to the start.
    const int first = std::min (n, P - wp);
    std::memcpy (ring + (long) wp * C, layerIn, rowBytes * (size_t) first);
    if (first < n)
        std::memcpy (ring, layerIn + (long) first * C, rowBytes * (size_t) (n - first));
    return past;
}

// Lays out the convolution input, 2C values per row: the input from one dilation ago, then the
// present one. The block must already be in the ring, because with d = 2 row 5 reads row 3 of this
// same block.
void WaveNetCPU::buildIm2col (int channel, int layer, PastRows past, const float* layerIn, float* im2colRows,
                              int n) const
{
    const float* ring = hist[channel].rings[(size_t) layer].data();
    const float* silent = hist[channel].silence[(size_t) layer].data();
    const int P = hist[channel].ringRows[(size_t) layer];
    const int twoC = 2 * C;
    int src = past.ringStart;

    for (int t = 0; t < n; ++t)
    {
        float* row = im2colRows + (long) t * twoC;
        const float* before = silent;
        if (t >= past.silentRows)
        {
            // The ring position moves only once the silent rows are over, since ringStart already
            // points at the first row taken from the ring.
            before = ring + (long) src * C;
            if (++src == P)
                src = 0;
        }
        const float* now = layerIn + (long) t * C;
        for (int c = 0; c < C; ++c)
        {
            row[c] = before[c];
            row[C + c] = now[c];
        }
    }
}

// Runs the FiLM layers with the wide kernels and returns the last layer's output rows. Skip sums
// gather in the shared scratch rows, which the caller must have zeroed. With the inputs already in
// the rings, no im2col rows are built.
float* WaveNetCPU::runFilmLayersWide (int numChannels, int n, bool avx512)
{
    const auto kernel = avx512 ? wnkernels::filmLayerAvx512 : wnkernels::filmLayerAvx2;
    float* const skipRows = useSkip ? scratch.skip.data() : nullptr;
    float* const lastRows = scratch.layerA.data();
    const size_t rowBytes = sizeof (float) * (size_t) C;

    // Channel by channel through all layers. Each layer reads its inputs (this block's and the
    // past ones) from its ring and writes its outputs straight into the next layer's ring, where
    // they are that layer's inputs; only the first layer's inputs are copied in.
    for (int b = 0; b < numChannels; ++b)
    {
        auto& h = hist[b];
        const long base = (long) b * n * C;
        int curStart = 0;
        PastRows past = writeHistory (b, 0, scratch.x0.data() + base, n);
        // writeHistory has already moved the write position past the block, so stepping back n
        // rows, with one wrap, finds its start again.
        curStart = h.writePos[0] - n;
        if (curStart < 0)
            curStart += h.ringRows[0];

        for (int l = 0; l < L; ++l)
        {
            const LayerW& lw = layers[(size_t) l];
            float gamma[16], beta[16];
            // Gamma scales the convolution output and beta shifts it before the tanh. Both are
            // linear in the channel's conditioning value, so one set per layer serves the whole
            // block.
            for (int c = 0; c < C; ++c)
            {
                const size_t gi = (size_t) (l * C + c);
                const size_t bi = (size_t) ((L + l) * C + c);
                gamma[c] = filmW[gi] * cond[b] + filmB[gi];
                beta[c] = filmW[bi] * cond[b] + filmB[bi];
            }

            const float* ring = h.rings[(size_t) l].data();
            const int P = h.ringRows[(size_t) l];
            float* outRing = nullptr;
            int outP = 0, outPos = 0;
            PastRows nextPast {};
            if (l + 1 < L)
            {
                // The next layer's rows are claimed before they are computed, because the kernel
                // writes straight into them. The past rows found here are used when the loop
                // reaches that layer. The last layer has no next ring and writes to the scratch
                // rows.
                nextPast = reserveHistory (b, l + 1, n, &outPos);
                outRing = h.rings[(size_t) l + 1].data();
                outP = h.ringRows[(size_t) l + 1];
            }

            // Runs of rows over which no ring wraps; rows still before the priming read the
            // silence row.
            int pastPos = past.ringStart, curPos = curStart;
            for (int t = 0; t < n;)
            {
                const bool silent = t < past.silentRows;
                // The kernel needs contiguous rows, so a run ends at the first wrap or at the end
                // of the silent rows. With n = 64, 14 silent rows and no wrap there are two runs,
                // of 14 and 50 rows.
                int run = std::min (n - t, P - curPos);
                run = std::min (run, silent ? past.silentRows - t : P - pastPos);
                if (outRing != nullptr)
                    run = std::min (run, outP - outPos);

                const float* pastRows = silent ? h.silence[(size_t) l].data() : ring + (long) pastPos * C;
                float* out = outRing != nullptr ? outRing + (long) outPos * C : lastRows + base + (long) t * C;
                // A stride of 0 makes the kernel read the single silence row again for each row of
                // the run.
                kernel (run, C, pastRows, silent ? 0 : C, lw.convW.data(), lw.convB.data(), gamma, beta,
                        ring + (long) curPos * C, out, skipRows != nullptr ? skipRows + base + (long) t * C : nullptr);

                t += run;
                if (! silent && (pastPos += run) == P)
                    pastPos = 0;
                if ((curPos += run) == P)
                    curPos = 0;
                if (outRing != nullptr && (outPos += run) == outP)
                    outPos = 0;
            }

            if (outRing != nullptr)
            {
                // outPos is now one past the block, so its start is n rows back; the next layer
                // reads its present inputs from there.
                curStart = outPos - n;
                if (curStart < 0)
                    curStart += outP;
                // During priming the single row just computed is the next layer's constant input,
                // so it becomes that layer's silence row.
                if (priming)
                    std::memcpy (h.silence[(size_t) l + 1].data(), outRing + (long) curStart * C, rowBytes);
            }
            past = nextPast;
        }
    }

    return lastRows;
}

// Takes the projected rows in x0 through the layers and leaves one head value per row in
// scratch.head. The conditioning must be up to date and the skip rows zeroed before the call.
void WaveNetCPU::runLayers (int numChannels, int n)
{
    const int rows = numChannels * n;
    const int twoC = 2 * C;
    float* cur = scratch.x0.data();
    // Layers alternate between the two buffers, so a layer never writes over the rows it is
    // reading: layer 0 goes from x0 to layerA, layer 1 from layerA to layerB.
    float* bufs[2] { scratch.layerA.data(), scratch.layerB.data() };
    float* skip = useSkip ? scratch.skip.data() : nullptr;
    float gammaBeta[2][2][16];

    // The gated model is pinned to the portable level, since the wide kernels handle FiLM layers
    // only.
    const int wideLevel = film ? simd::activeLevel() : simd::portable;
    const bool wide = wideLevel > simd::portable;
    if (wide)
        cur = runFilmLayersWide (numChannels, n, wideLevel >= simd::avx512);

    // The portable and the gated layers: inputs copied into the rings, im2col rows, products.
    for (int l = 0; l < L && ! wide; ++l)
    {
        const LayerW& lw = layers[(size_t) l];
        float* next = bufs[l & 1];

        PastRows past[2] {};
        for (int b = 0; b < numChannels; ++b)
            past[b] = writeHistory (b, l, cur + (long) b * n * C, n);

        for (int b = 0; b < numChannels; ++b)
            buildIm2col (b, l, past[b], cur + (long) b * n * C, scratch.im2col.data() + (long) b * n * twoC, n);

        if (film)
        {
            for (int b = 0; b < numChannels; ++b)
            {
                for (int c = 0; c < C; ++c)
                {
                    const size_t gi = (size_t) (l * C + c);
                    const size_t bi = (size_t) ((L + l) * C + c);
                    gammaBeta[b][0][c] = filmW[gi] * cond[b] + filmB[gi];
                    gammaBeta[b][1][c] = filmW[bi] * cond[b] + filmB[bi];
                }
            }

            // The fused kernel fits 8 channels and gathers no skip sum; other shapes take the
            // general product and the row activation below.
            if (C == 8 && skip == nullptr)
            {
                for (int b = 0; b < numChannels; ++b)
                    wn_film_fused_C8K16_base (n, scratch.im2col.data() + (long) b * n * 16, lw.convW.data(),
                                              lw.convB.data(), gammaBeta[b][0], gammaBeta[b][1], cur + (long) b * n * 8,
                                              next + (long) b * n * 8);
            }
            else
            {
                float* pre = scratch.pre.data();
                fillRows (pre, lw.convB.data(), rows, C);
                // The channels' rows lie back to back, so a single product covers both. Only the
                // activation is split by channel, as gamma and beta differ.
                wn_gemm_rm_base (rows, C, twoC, 1.0f, scratch.im2col.data(), twoC, lw.convW.data(), C, 1.0f, pre, C);

                for (int b = 0; b < numChannels; ++b)
                {
                    for (int t = 0; t < n; ++t)
                    {
                        const long r = (long) (b * n + t) * C;
                        filmActivateRow (C, pre + r, gammaBeta[b][0], gammaBeta[b][1], cur + r, next + r,
                                         skip != nullptr ? skip + r : nullptr);
                    }
                }
            }
        }
        else
        {
            float* pre = scratch.pre.data();
            float* act = scratch.act.data();
            fillRows (pre, lw.convB.data(), rows, twoC);
            wn_gemm_rm_base (rows, twoC, twoC, 1.0f, scratch.im2col.data(), twoC, lw.convW.data(), twoC, 1.0f, pre,
                             twoC);

            for (int r = 0; r < rows; ++r)
            {
                const float* z = pre + (long) r * twoC;
                float* g = act + (long) r * C;
                float* o = next + (long) r * C;
                const float* x = cur + (long) r * C;
                for (int c = 0; c < C; ++c)
                {
                    // The first C outputs of the convolution carry the signal and the other C gate
                    // it between 0 and 1.
                    g[c] = tanhP (z[c]) * sigP (z[C + c]);
                    // The output row is preset to the layer input plus the residual bias. The
                    // product after the loop runs with beta = 1 and adds the projected
                    // activations, which completes the residual connection.
                    o[c] = x[c] + lw.resB[(size_t) c];
                }
            }

            wn_gemm_rm_base (rows, C, C, 1.0f, act, C, lw.resW.data(), C, 1.0f, next, C);
        }

        cur = next;
    }

    // Head.
    const float* h = skip != nullptr ? skip : cur;
    float* head = scratch.head.data();

    // The FiLM head is one weighted sum per row, taken over the skip sum when there is one and
    // otherwise over the last layer's output.
    if (film)
    {
        for (int r = 0; r < rows; ++r)
        {
            const float* hr = h + (long) r * C;
            float acc = 0.0f;
            for (int c = 0; c < C; ++c)
                acc += outW[(size_t) c] * hr[c];
            head[r] = acc + outB;
        }
    }
    else
    {
        // cur is the last layer's output and no longer needed: rectify it in place.
        float* relu = cur;
        for (long i = 0; i < (long) rows * C; ++i)
            relu[i] = std::max (relu[i], 0.0f);

        // The last layer is done with its activation buffer, so the head reuses it for its hidden
        // rows.
        float* u = scratch.act.data();
        fillRows (u, out1B.data(), rows, C);
        wn_gemm_rm_base (rows, C, C, 1.0f, relu, C, out1W.data(), C, 1.0f, u, C);

        for (int r = 0; r < rows; ++r)
        {
            const float* ur = u + (long) r * C;
            float acc = 0.0f;
            for (int c = 0; c < C; ++c)
                acc += out2W[(size_t) c] * std::max (ur[c], 0.0f);
            head[r] = acc + out2B;
        }
    }
}

// Processes up to maxBlock samples for one or two channels. The input is copied to scratch before
// any output is written, so in and out may be the same buffers.
void WaveNetCPU::processBatchBlock (int numChannels, const float* const* in, float* const* out, int n)
{
    float* input = scratch.input.data();

    // A non-finite sample would poison the histories and the level for good: the model hears
    // silence instead.
    for (int b = 0; b < numChannels; ++b)
    {
        for (int t = 0; t < n; ++t)
        {
            const float v = in[b][t];
            input[b * n + t] = std::isfinite (v) ? v : 0.0f;
        }
    }

    float* x0 = scratch.x0.data();
    for (int r = 0; r < numChannels * n; ++r)
    {
        // The network works on the input divided by norm; the output line multiplies its result by
        // norm again.
        const float u = invNorm * input[r];
        float* row = x0 + (long) r * C;
        for (int c = 0; c < C; ++c)
            row[c] = inW[(size_t) c] * u + inB[(size_t) c];
    }

    // Must run before the layers, which read the conditioning. It gets the cleaned input without
    // normalisation, because updateFilmRms applies invNorm itself.
    if (film)
        for (int b = 0; b < numChannels; ++b)
            updateFilmRms (b, input + b * n, n);

    // The layers add to the skip rows, so sums left from the previous block must be cleared first.
    if (useSkip)
        std::fill (scratch.skip.begin(), scratch.skip.begin() + (long) numChannels * n * C, 0.0f);

    runLayers (numChannels, n);

    // Advanced only after the last layer, because each layer of a block must see the same count
    // when it works out its silent rows. The priming run restarts the count, leaving it at 1.
    for (int b = 0; b < numChannels; ++b)
        hist[b].sincePrime = (priming ? 0 : hist[b].sincePrime) + n;

    const float* head = scratch.head.data();
    // The head predicts what the model adds to the input. With norm 2, head 0.1, input 0.5, gain
    // 0.5 and offset 0.01 the result is (0.2 + 0.5) * 0.5 - 0.01 = 0.34.
    for (int b = 0; b < numChannels; ++b)
        for (int t = 0; t < n; ++t)
            out[b][t] = (norm * head[b * n + t] + input[b * n + t]) * gain - dcOffset;
}

// Mono path, which uses and advances only channel 0's histories and level. Without a model, or
// with n <= 0, out is left untouched.
void WaveNetCPU::processChannel (const float* in, float* out, int n)
{
    if (! loaded || n <= 0)
        return;

    // Before prepare there are no buffers to run in, so the signal passes through unchanged;
    // memmove allows the two ranges to overlap.
    if (maxBlock <= 0)
    {
        if (in != out)
            std::memmove (out, in, sizeof (float) * (size_t) n);
        return;
    }

    for (int done = 0; done < n;)
    {
        // Cuts a long call to fit the scratch rows: 1000 samples with maxBlock 512 run as 512 and
        // 488. The histories carry over between the pieces, but the conditioning is renewed for
        // each one.
        const int m = std::min (maxBlock, n - done);
        const float* ins[1] { in + done };
        float* outs[1] { out + done };
        processBatchBlock (1, ins, outs, m);
        done += m;
    }
}

// Runs both channels as one batch with separate histories and levels, under the same rules as
// processChannel for a missing model or prepare.
void WaveNetCPU::processStereo (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (! loaded || n <= 0)
        return;

    if (maxBlock <= 0)
    {
        if (inL != outL)
            std::memmove (outL, inL, sizeof (float) * (size_t) n);
        if (inR != outR)
            std::memmove (outR, inR, sizeof (float) * (size_t) n);
        return;
    }

    for (int done = 0; done < n;)
    {
        const int m = std::min (maxBlock, n - done);
        // Both channels advance by the same m, which keeps their histories in step.
        const float* ins[2] { inL + done, inR + done };
        float* outs[2] { outL + done, outR + done };
        processBatchBlock (2, ins, outs, m);
        done += m;
    }
}

} // namespace korvid
