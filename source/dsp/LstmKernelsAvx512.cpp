// The LSTM cell for AVX-512F (compiled for it; called only when the processor has it).

#include "dsp/LstmKernels.h"

#if defined(__AVX512F__)
 #include "dsp/LstmKernelsSimd.h"
#endif

namespace korvid::lstmkernels
{

#if defined(__AVX512F__)

float runAvx512 (const CellParams& p, ChannelState& s, const float* in, float* out, int n)
{
    // runCell swaps h and spare after every sample and copies the result back when n is odd, so
    // the state is in h again on return.
    return runCell<simd::Avx512> (p, s, in, out, n);
}

void runStereoAvx512 (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR,
                      float* outL, float* outR, int n)
{
    // At 16 floats per vector this takes three unit vectors per pass: 2 channels x 3 x 4 gates =
    // 24 accumulators, which fit the 32 AVX-512 registers.
    runCellStereo<simd::Avx512> (p, l, r, inL, inR, outL, outR, n);
}

float expOneAvx512 (float x)
{
    // The argument is clamped to -87..88 first, so extreme inputs give the value at the nearer
    // bound.
    return expOne<simd::Avx512> (x);
}

float tanhOneAvx512 (float x)
{
    return tanhOne<simd::Avx512> (x);
}

#elif defined(__x86_64__) || defined(_M_X64)
 #error "CMakeLists.txt compiles the files named *Avx2.cpp / *Avx512.cpp for their instruction set"
#else

// Not an x86 build: the dispatcher never gets here.
float runAvx512 (const CellParams& p, ChannelState& s, const float* in, float* out, int n)
{
    return runScalar (p, s, in, out, n);
}

void runStereoAvx512 (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR,
                      float* outL, float* outR, int n)
{
    // Reads Wih, Whh and bias with the gates scratch; panels and spare are not used.
    runScalar (p, l, inL, outL, n);
    runScalar (p, r, inR, outR, n);
}

float expOneAvx512 (float x)
{
    return expAccurate (x);
}

float tanhOneAvx512 (float x)
{
    return tanhAccurate (x);
}

#endif

} // namespace korvid::lstmkernels
