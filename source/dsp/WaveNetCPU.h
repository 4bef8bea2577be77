#pragma once

#include "dsp/AlignedVector.h"
#include "dsp/WaveNetEngine.h"

#include <vector>

namespace korvid
{

// Row-major single-precision product C = alpha * A * B + beta * C (no transposes); the layer
// products of the WaveNet engine.
void wn_gemm_rm_base (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                      float* C, int ldc);

// One FiLM layer of 8 channels without skip sum, for n rows:
// out[c] = tanhP(z * gamma[c] + beta[c]) + residual[c] with z = bias[c] + sum_k X[k] * W[k][c].
// X: n rows of the 16 im2col inputs; W: 16 x 8; residual and out: n rows of 8.
void wn_film_fused_C8K16_base (int n, const float* X, const float* W, const float* bias, const float* gamma,
                               const float* beta, const float* residual, float* out);

// Causal dilated-convolution network (kernel 2) with FiLM conditioning on the input's smoothed
// level, or the gated variant. Its head's output is a correction added to the input.
class WaveNetCPU final : public WaveNetEngine
{
public:
    struct LayerW
    {
        AlignedFloats convW; // 2C rows (tap-major: row k*C + i) x Cout columns
        AlignedFloats convB;
        AlignedFloats resW; // gated: C x C, [in][out]
        AlignedFloats resB;
    };

    // Per layer, the layer inputs of the most recent samples: a ring of rows of C floats,
    // long enough for the largest dilation scale plus one block. Inputs from before the last
    // priming are all that layer's silence row, so priming writes one row per layer instead of
    // the whole history.
    struct ChannelHistory
    {
        std::vector<AlignedFloats> rings;
        std::vector<AlignedFloats> silence;
        std::vector<int> ringRows;
        std::vector<int> writePos;
        long long sincePrime = 0; // samples run since the priming sample
    };

    // Where a block's past rows (d samples back) come from: `silentRows` copies of the silence
    // row, then ring rows from `ringStart` on.
    struct PastRows
    {
        int silentRows = 0;
        int ringStart = 0;
    };

    struct Scratch
    {
        AlignedFloats x0;     // input projection, rows x C
        AlignedFloats layerA; // layer input / output ping-pong, rows x C
        AlignedFloats layerB;
        AlignedFloats im2col; // rows x 2C
        AlignedFloats pre;    // rows x Cout
        AlignedFloats act;    // gated activations, rows x C
        AlignedFloats head;   // rows x C (gated head) then the head values
        AlignedFloats skip;   // rows x C
        AlignedFloats input;  // the model's input samples, rows
    };

    explicit WaveNetCPU (WaveNetEngine::Size size = WaveNetEngine::Size::small);
    ~WaveNetCPU() override;

    const char* backendName() const override { return "CPU"; }
    bool loadFromJsonString (const std::string& json) override;
    void prepare (double sampleRate, int maxBlock, int reserved) override;
    void reset() override;
    void setFilmSmoothingRate (double rate) override;
    void setDilationScale (int k) override;
    void processChannel (const float* in, float* out, int n) override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) override;

    void configureGeometry (int channels, const std::vector<int>& dilations, bool skip);
    void allocateScratch();
    void primeSilence();
    void processBatchBlock (int numChannels, const float* const* in, float* const* out, int n);
    void updateFilmRms (int channel, const float* in, int n);

    // Padé activations of the network.
    static float tanhP (float x)
    {
        if (x > 4.0f)
            return 1.0f;
        if (x < -4.0f)
            return -1.0f;
        const float x2 = x * x;
        return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    }

    static float sigP (float x)
    {
        const float h = 0.5f * x;
        if (h > 4.0f)
            return 1.0f;
        if (h < -4.0f)
            return 0.0f;
        return 0.5f + 0.5f * tanhP (h);
    }

    int channels() const { return C; }
    int numLayers() const { return L; }
    int receptiveField() const { return receptive; }
    int dilationScale() const { return k; }
    const std::vector<int>& effectiveDilations() const { return effDilations; }
    bool isLoaded() const { return loaded; }
    bool isFilm() const { return film; }
    bool usesSkip() const { return useSkip; }
    float filmCoefficient() const { return filmA; }
    float meanSquare (int channel) const { return ms[channel & 1]; }

private:
    void applyDilationScale();
    void runLayers (int numChannels, int n);
    // The FiLM layers on the wide-vector kernels; returns the last layer's output rows.
    float* runFilmLayersWide (int numChannels, int n, bool avx512);
    // Takes the ring rows for the block's layer inputs (their first row in *start, n rows on,
    // wrapping) and returns where the block's past rows are. While priming, the rows restart at 0.
    PastRows reserveHistory (int channel, int layer, int n, int* start);
    // Stores the block's layer inputs in the layer's ring; returns where its past rows are.
    PastRows writeHistory (int channel, int layer, const float* layerIn, int n);
    void buildIm2col (int channel, int layer, PastRows past, const float* layerIn, float* im2colRows, int n) const;

    int constructedC = 8;
    int C = 8;
    int L = 0;
    int receptive = 1;
    int maxBlock = 0;
    std::vector<int> effDilations;
    std::vector<int> effDilationsCopy;
    std::vector<int> baseDilations;
    int k = 1;

    std::vector<float> inW, inB;
    std::vector<LayerW> layers;
    std::vector<float> out1W, out1B, out2W;
    float out2B = 0.0f;
    bool film = true;
    bool useSkip = false;
    std::vector<float> outW;
    float outB = 0.0f;
    std::vector<float> filmW, filmB;
    float filmA = 0.0f;
    float ms[2] { -1.0f, -1.0f };
    float cond[2] { 0.0f, 0.0f }; // conditioning of the current block, per channel
    float norm = 1.0f, invNorm = 1.0f, gain = 1.0f;

    ChannelHistory hist[2];
    Scratch scratch;
    bool loaded = false;
    bool priming = false;
    float dcOffset = 0.0f;
};

} // namespace korvid
