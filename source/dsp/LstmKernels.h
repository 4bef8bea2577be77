#pragma once

// Sample-by-sample LSTM cell of one channel: AVX-512, AVX2/FMA or portable scalar, chosen at run
// time (dsp/SimdLevel.h). The two vector paths are one template (dsp/LstmKernelsSimd.h); they use
// accurate exponential and hyperbolic-tangent functions (within a couple of ulp), the portable
// path the C library's.

namespace korvid::lstmkernels
{

struct CellParams
{
    int H = 0;
    int stride = 0;               // row length of the gate vectors: 4H rounded up to 16
    const float* Wih = nullptr;   // stride (gate-major i, f, g, o; zero padded)
    const float* Whh = nullptr;   // H rows of stride
    const float* bias = nullptr;  // stride
    const float* headW = nullptr; // H
    float headB = 0.0f;
    float norm = 1.0f, invNorm = 1.0f, gain = 1.0f, dcOffset = 0.0f;
    int mode = 0; // 0 generic, 1, 2, 3: one, two, three square roots of f
    bool usePow = false;
    float invR = 1.0f;
};

// Runs n samples through the state (h, c); gates is scratch of stride floats, 64-byte aligned.
// Returns the last output (0 when n is 0).
float runScalar (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n);

// Only when the processor has AVX-512F.
float runAvx512 (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n);
float expOneAvx512 (float x);
float tanhOneAvx512 (float x);

// Only when the processor has AVX2 and FMA.
float runAvx2 (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n);
float expOneAvx2 (float x);
float tanhOneAvx2 (float x);

float run (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n);

// Exp and tanh of the active path, one value at a time (same results); for tests.
float expAccurate (float x);
float tanhAccurate (float x);

} // namespace korvid::lstmkernels
