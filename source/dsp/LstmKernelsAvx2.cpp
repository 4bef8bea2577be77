// The LSTM cell for AVX2 and FMA (compiled for it; called only when the processor has it).

#include "dsp/LstmKernels.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include "dsp/LstmKernelsSimd.h"
#endif

namespace korvid::lstmkernels
{

#if defined(__AVX2__) && defined(__FMA__)

float runAvx2 (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n)
{
    return runCell<simd::Avx2> (p, h, c, gates, in, out, n);
}

float expOneAvx2 (float x)
{
    return expOne<simd::Avx2> (x);
}

float tanhOneAvx2 (float x)
{
    return tanhOne<simd::Avx2> (x);
}

#elif defined(__x86_64__) || defined(_M_X64)
 #error "CMakeLists.txt compiles the files named *Avx2.cpp / *Avx512.cpp for their instruction set"
#else

// Not an x86 build: the dispatcher never gets here.
float runAvx2 (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n)
{
    return runScalar (p, h, c, gates, in, out, n);
}

float expOneAvx2 (float x)
{
    return expAccurate (x);
}

float tanhOneAvx2 (float x)
{
    return tanhAccurate (x);
}

#endif

} // namespace korvid::lstmkernels
