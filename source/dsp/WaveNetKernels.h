#pragma once

// Wide-vector kernels of the WaveNet engine, used when the processor has them (dsp/SimdLevel.h).
// Both widths are one template (dsp/WaveNetKernelsSimd.h). Each output element is computed by the
// same instructions whatever its row, so silence stays bit-exact.

namespace korvid::wnkernels
{

// One FiLM layer of C <= 16 channels over n rows (AVX-512: the Padé tanh's division through a
// refined reciprocal, within an ulp; AVX2: an exact division):
//   a = tanhP((bias + X W) * gamma + beta); next = cur + a; skip += a when skip is not null.
// The 2C inputs of row t are past row t (the layer input d samples back; rows pastStride
// floats apart, 0 for one row read by all) then cur[t]; W: 2C x C; cur, next, skip: n rows of
// C. Only when the processor has AVX-512F.
void filmLayerAvx512 (int n, int C, const float* past, int pastStride, const float* W, const float* bias,
                      const float* gamma, const float* beta, const float* cur, float* next, float* skip);

// The same with AVX2 and FMA; only when the processor has them.
void filmLayerAvx2 (int n, int C, const float* past, int pastStride, const float* W, const float* bias,
                    const float* gamma, const float* beta, const float* cur, float* next, float* skip);

} // namespace korvid::wnkernels
