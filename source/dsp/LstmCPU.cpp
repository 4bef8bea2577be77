/*
 * Loads a one-layer LSTM with a linear output head from JSON, arranges its weights for the kernels
 * and runs it on one or two channels. After a load, primeSilence feeds zeros until the output
 * settles, keeps that output as dcOffset and saves the state, which reset later copies into both
 * channels. Each processing call bundles the weights and the per-channel state into plain pointers
 * for the kernels. Weights and settings are shared without a lock, so loading, preparing or
 * changing the scale must not overlap with processing.
 */
#include "dsp/LstmCPU.h"

#include "dsp/LstmKernels.h"
#include "dsp/ModelJson.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define KORVID_LSTM_MXCSR 1
#else
 #define KORVID_LSTM_MXCSR 0
#endif

namespace korvid
{

namespace
{

// Clears flush-to-zero (bit 15) and denormals-are-zero (bit 6) for the scope, then restores
// the caller's control word.
class ScopedIeeeDenormals
{
public:
    // Where the macro is 0 the object changes nothing.
    ScopedIeeeDenormals()
    {
#if KORVID_LSTM_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr (saved & ~(0x8000u | 0x0040u));
#endif
    }

    ~ScopedIeeeDenormals()
    {
#if KORVID_LSTM_MXCSR
        _mm_setcsr (saved);
#endif
    }

    // A copy would write the saved control word back a second time, at the end of its own scope.
    ScopedIeeeDenormals (const ScopedIeeeDenormals&) = delete;
    ScopedIeeeDenormals& operator= (const ScopedIeeeDenormals&) = delete;

private:
    unsigned int saved = 0;
};

// Upper limit for a loaded model's hidden size; the gate scratch is sized from it once, so a load
// never has to grow it.
constexpr int kMaxHidden = 96;
constexpr int kPrimeBlock = 256;
// Priming gives up after 200 x 256 = 51200 samples.
constexpr int kPrimeMaxBlocks = 200;

} // namespace

LstmCPU::LstmCPU()
{
    gates.assign ((size_t) (4 * kMaxHidden + 16), 0.0f);
}

LstmCPU::~LstmCPU() = default;

bool LstmCPU::loadFromJsonString (const std::string& json)
{
    // Cleared first, so that every early return leaves a model that the processing calls refuse to
    // run. The weight members are replaced only once all tensors have been read.
    loaded = false;

    try
    {
        using namespace modeljson;

        nlohmann::json doc;
        if (! parseDocument (json, doc) || ! doc.is_object())
            return false;

        const auto metaIt = doc.find ("__metadata__");
        if (metaIt == doc.end() || ! metaIt->is_object())
            return false;
        const nlohmann::json& meta = *metaIt;

        std::string modelType;
        int inputSize = 1, numLayers = 1, hidden = 0, rate = 48000;
        float normFactor = 1.0f, outputGain = 1.0f;

        if (! readOptional (meta, "model_type", modelType, readString)
            || ! readOptional (meta, "input_size", inputSize, readInt)
            || ! readOptional (meta, "num_layers", numLayers, readInt)
            || ! readOptional (meta, "hidden_size", hidden, readInt)
            || ! readOptional (meta, "norm_factor", normFactor, readFloat)
            || ! readOptional (meta, "output_gain", outputGain, readFloat)
            || ! readOptional (meta, "sample_rate", rate, readInt))
            return false;

        // hidden starts at 0, which fails here, so a usable size has to come from the metadata.
        if (modelType != "LSTM" || inputSize != 1 || numLayers != 1 || hidden < 1 || hidden > kMaxHidden || rate < 1)
            return false;

        const auto weightsIt = doc.find ("weights");
        if (weightsIt == doc.end())
            return false;
        const nlohmann::json& weights = *weightsIt;

        const size_t h = (size_t) hidden;
        std::vector<float> wih, whh, bih, bhh, lw, lb;

        if (! readTensor (weights, "lstm.weight_ih_l0", wih, 4 * h)
            || ! readTensor (weights, "lstm.weight_hh_l0", whh, 4 * h * h)
            || ! readTensor (weights, "lstm.bias_ih_l0", bih, 4 * h)
            || ! readTensor (weights, "lstm.bias_hh_l0", bhh, 4 * h) || ! readTensor (weights, "linear.weight", lw, h)
            || ! readTensor (weights, "linear.bias", lb) || lb.empty())
            return false;

        H = (unsigned int) hidden;
        norm = normFactor;
        // A zero, tiny or negative factor gives an inverse of 1 instead of a division by zero or a
        // sign flip.
        invNorm = normFactor > 1e-12f ? 1.0f / normFactor : 1.0f;
        gain = outputGain;
        modelRate = rate;

        const size_t S = (size_t) stride();
        Wih.assign (S, 0.0f);
        bias.assign (S, 0.0f);
        // The format stores separate input and recurrent biases, but a gate adds both, so one
        // summed vector is enough. Entries from 4H up to the stride stay zero.
        for (size_t q = 0; q < 4 * h; ++q)
        {
            Wih[q] = wih[q];
            bias[q] = bih[q] + bhh[q];
        }

        // [4H][H] to H rows of 4H: row j holds hidden unit j's weights for every gate.
        Whh.assign (h * S, 0.0f);
        // With H = 2, the weight from unit 1 into gate row 5 moves from whh[11] to Whh[S + 5].
        for (size_t q = 0; q < 4 * h; ++q)
            for (size_t j = 0; j < h; ++j)
                Whh[j * S + q] = whh[q * h + j];

        // Per block of 16 units and per recurrent input j: the block's i, f, g and o weights.
        const size_t blocks = (size_t) padded() / lstmkernels::kUnitBlock;
        constexpr size_t unit = lstmkernels::kUnitBlock;
        panels.assign (blocks * h * 4 * unit, 0.0f);
        inputPanel.assign (blocks * 4 * unit, 0.0f);
        biasPanel.assign (blocks * 4 * unit, 0.0f);
        for (size_t m = 0; m < h; ++m)
        {
            const size_t block = m / unit, lane = m % unit;
            for (size_t g = 0; g < 4; ++g)
            {
                // The tensors list all units of one gate before the next gate, so gate g of unit m
                // is row g H + m. For H = 40, the second gate (g = 1) of unit 21 is row 61; the
                // unit sits in block 1, lane 5, and its input weight lands at 64 + 16 + 5 = 85.
                const size_t q = g * h + m;
                inputPanel[block * 4 * unit + g * unit + lane] = Wih[q];
                biasPanel[block * 4 * unit + g * unit + lane] = bias[q];
                for (size_t j = 0; j < h; ++j)
                    panels[(block * h + j) * 4 * unit + g * unit + lane] = whh[q * h + j];
            }
        }

        // Padded with zeros, so lanes beyond H carry no weight in the output.
        headW.assign ((size_t) padded(), 0.0f);
        std::copy (lw.begin(), lw.end(), headW.begin());
        headB = lb[0];

        clearState();

        // Must be set before priming, because primeSilence returns early on a model that is not
        // loaded and would leave no saved state.
        loaded = true;
        primeSilence();
        return true;
    }
    catch (...)
    {
        loaded = false;
        return false;
    }
}

void LstmCPU::prepare (double sampleRate, int maxBlock, int reserved)
{
    (void) sampleRate;
    (void) maxBlock;
    (void) reserved;

    // Gives the state vectors the current padded size, which restoreSaved relies on as it copies
    // without a check. It also zeroes the spare vectors, which restoreSaved does not touch.
    clearState();
    reset();
}

void LstmCPU::clearState()
{
    for (auto* v : { &h0, &c0, &h1, &c1, &spare0, &spare1 })
        v->assign ((size_t) padded(), 0.0f);
}

// Copying the saved state is cheap; without one, the full priming run happens here.
void LstmCPU::reset()
{
    if (saved)
        restoreSaved();
    else
        primeSilence();
}

void LstmCPU::restoreSaved()
{
    // The snapshot was taken from channel 0 and serves both channels, so they restart identically.
    std::copy (savedH.begin(), savedH.end(), h0.begin());
    std::copy (savedC.begin(), savedC.end(), c0.begin());
    std::copy (savedH.begin(), savedH.end(), h1.begin());
    std::copy (savedC.begin(), savedC.end(), c1.begin());
}

void LstmCPU::setFilmSmoothingRate (double rate)
{
    (void) rate;
}

void LstmCPU::setDilationScale (int k)
{
    if (k < 2)
        k = 1;

    // r is the running rate, k x 48000, over the model's own rate. With k = 2, a 48000 Hz model
    // gives r = 2 and mode 1, while a 96000 Hz model gives r = 1 and mode 0. Loading does not
    // recompute r, so call this again after loading a model with another rate.
    const double newR = (double) k * 48000.0 / (double) modelRate;
    // An unchanged ratio returns before the reset, so repeated calls do not disturb running audio.
    if (std::abs (newR - r) < 1e-9)
        return;

    r = newR;
    invR = (float) (1.0 / r);

    // Exact comparison works because whole-number ratios such as 192000 / 48000 have no rounding
    // error in double.
    if (r == 8.0)
        mode = 3;
    else if (r == 4.0)
        mode = 2;
    else if (r == 2.0)
        mode = 1;
    else
        mode = 0;

    // Set for ratios without a mode of their own, except 1: k = 1 with a 44100 Hz model gives r of
    // about 1.088 and sets it.
    usePow = (mode == 0 && std::abs (r - 1.0) > 1e-9);
    reset();
}

lstmkernels::CellParams LstmCPU::cellParams() const
{
    // The pointers refer to the member vectors and hold only until the next load reassigns them,
    // so the struct is rebuilt for each run and not kept.
    lstmkernels::CellParams p;
    p.H = (int) H;
    p.stride = stride();
    p.Wih = Wih.data();
    p.Whh = Whh.data();
    p.bias = bias.data();
    p.headW = headW.data();
    p.headB = headB;
    p.norm = norm;
    p.invNorm = invNorm;
    p.gain = gain;
    p.dcOffset = dcOffset;
    p.mode = mode;
    p.usePow = usePow;
    p.invR = invR;
    p.blocks = padded() / lstmkernels::kUnitBlock;
    p.panels = panels.data();
    p.inputPanel = inputPanel.data();
    p.biasPanel = biasPanel.data();
    return p;
}

lstmkernels::ChannelState LstmCPU::channelState (int channel)
{
    lstmkernels::ChannelState s;
    s.h = channel == 0 ? h0.data() : h1.data();
    s.c = channel == 0 ? c0.data() : c1.data();
    s.spare = channel == 0 ? spare0.data() : spare1.data();
    // Both channels get the same scratch buffer, so two runs on one instance must not overlap.
    s.gates = gates.data();
    return s;
}

float LstmCPU::stepChannel (int channel, const float* in, float* out, int n)
{
    auto state = channelState (channel);
    return lstmkernels::run (cellParams(), state, in, out, n);
}

void LstmCPU::primeSilence()
{
    clearState();
    saved = false;
    // Zeroed before the run because cellParams passes it to the kernel; the offset measured below
    // must not include an earlier one.
    dcOffset = 0.0f;

    if (H == 0 || ! loaded)
        return;

    // The primed state must not depend on the calling thread's denormal mode.
    ScopedIeeeDenormals ieee;

    float zeros[kPrimeBlock] {};
    float out[kPrimeBlock];
    float last = 0.0f;

    for (int block = 0; block < kPrimeMaxBlocks; ++block)
    {
        const float y = stepChannel (0, zeros, out, kPrimeBlock);
        // The first block has no predecessor: last is still 0, and an output that happened to be
        // near 0 would pass as settled.
        const bool settled = block >= 1 && std::abs (y - last) < 1e-9f;
        last = y;
        if (settled)
            break;
    }

    // Taken even if the block limit was reached before the output settled.
    dcOffset = last;
    savedH = h0;
    savedC = c0;
    h1 = h0;
    c1 = c0;
    saved = true;
}

void LstmCPU::processChannel (const float* in, float* out, int n)
{
    // Returns without writing to out, so the caller must not expect silence or a copy of the input
    // there. The size test catches state vectors that do not match the loaded model.
    if (! loaded || n <= 0 || h0.size() != (size_t) padded())
        return;

    // Puts processing in the same denormal mode as priming, whatever the calling thread has set.
    ScopedIeeeDenormals ieee;
    // Advances channel 0 only; the state of channel 1 stands still during mono runs.
    stepChannel (0, in, out, n);
}

void LstmCPU::processStereo (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (! loaded || n <= 0 || h1.size() != (size_t) padded())
        return;

    ScopedIeeeDenormals ieee;
    auto left = channelState (0), right = channelState (1);
    lstmkernels::runStereo (cellParams(), left, right, inL, inR, outL, outR, n);
}

} // namespace korvid
