// The FiLM layer for AVX2 and FMA (compiled for it; called only when the processor has it).

#include "dsp/WaveNetKernels.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include "dsp/WaveNetKernelsSimd.h"
#elif defined(__x86_64__) || defined(_M_X64)
 #error "CMakeLists.txt compiles the files named *Avx2.cpp / *Avx512.cpp for their instruction set"
#endif

namespace korvid::wnkernels
{

void filmLayerAvx2 (int n, int C, const float* past, int pastStride, const float* W, const float* bias,
                    const float* gamma, const float* beta, const float* cur, float* next, float* skip)
{
#if defined(__AVX2__) && defined(__FMA__)
    filmLayerAnyC<simd::Avx2> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
#else
    // Not an x86 build: the dispatcher never gets here.
    (void) n, (void) C, (void) past, (void) pastStride, (void) W, (void) bias, (void) gamma, (void) beta;
    (void) cur, (void) next, (void) skip;
#endif
}

} // namespace korvid::wnkernels
