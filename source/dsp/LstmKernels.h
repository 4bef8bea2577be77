#pragma once

// Sample-by-sample LSTM cell of one channel: AVX-512, AVX2/FMA or portable scalar, chosen at run
// time (dsp/SimdLevel.h). The two vector paths are one template (dsp/LstmKernelsSimd.h); their
// exponential (table and polynomial) and hyperbolic tangent (polynomial, or a ratio of
// exponentials) are within a few ulp (dsp/SimdVec.h), the portable path uses the C library's.

namespace korvid::lstmkernels
{

// Hidden units are handled in blocks of 16 by the vector paths.
constexpr int kUnitBlock = 16;

struct CellParams
{
    int H = 0;
    int stride = 0;               // row length of the gate vectors: 4H rounded up to 16
    const float* Wih = nullptr;   // stride (gate-major i, f, g, o; zero padded)
    const float* Whh = nullptr;   // H rows of stride
    const float* bias = nullptr;  // stride
    const float* headW = nullptr; // blocks x 16, zero padded
    float headB = 0.0f;
    float norm = 1.0f, invNorm = 1.0f, gain = 1.0f, dcOffset = 0.0f;
    int mode = 0; // 0 generic, 1, 2, 3: one, two, three square roots of f
    bool usePow = false;
    float invR = 1.0f;

    // The vector paths' copy of the weights: per block of 16 hidden units, its four gates' 16
    // weights (i, f, g, o: 64 floats) for every recurrent input j in turn, so that a block's pass
    // over the inputs reads one contiguous panel at fixed offsets. Units past H have zero weights,
    // so their state stays 0.
    int blocks = 0;                    // (H + 15) / 16
    const float* panels = nullptr;     // blocks x H x 64
    const float* inputPanel = nullptr; // blocks x 64
    const float* biasPanel = nullptr;  // blocks x 64
};

// One channel's recurrent state. h, c and spare hold blocks x 16 floats (zero past H), 64-byte
// aligned; spare takes the new h while the old one is still read. gates: stride floats of
// scratch for the portable path.
struct ChannelState
{
    float* h = nullptr;
    float* c = nullptr;
    float* spare = nullptr;
    float* gates = nullptr;
};

// Runs n samples through one channel's state; returns the last output (0 when n is 0).
float runScalar (const CellParams& p, ChannelState& s, const float* in, float* out, int n);

// Only when the processor has AVX-512F.
float runAvx512 (const CellParams& p, ChannelState& s, const float* in, float* out, int n);
void runStereoAvx512 (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR,
                      float* outL, float* outR, int n);
float expOneAvx512 (float x);
float tanhOneAvx512 (float x);

// Only when the processor has AVX2 and FMA.
float runAvx2 (const CellParams& p, ChannelState& s, const float* in, float* out, int n);
void runStereoAvx2 (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR,
                    float* outL, float* outR, int n);
float expOneAvx2 (float x);
float tanhOneAvx2 (float x);

float run (const CellParams& p, ChannelState& s, const float* in, float* out, int n);

// Both channels in one pass over the weights: each weight load feeds both recurrences, and one
// channel's activations overlap the other's products. Each channel's result is the same as
// run() on it alone.
void runStereo (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR, float* outL,
                float* outR, int n);

// Exp and tanh of the active path, one value at a time (same results); for tests.
float expAccurate (float x);
float tanhAccurate (float x);

} // namespace korvid::lstmkernels
