#pragma once

// Instruction-set level of the engines' kernels: 0 portable, 1 AVX2 with FMA, 2 AVX-512F.
// Detected once (CPU and OS support); tests may lower the cap to run the other paths.
// The kernels of a level are templates over its vector width (dsp/SimdVec.h), compiled in files
// named after the instruction set (…Avx2.cpp, …Avx512.cpp); a dispatcher asks activeLevel()
// and calls the matching one.

namespace korvid::simd
{

enum Level : int { portable = 0, avx2 = 1, avx512 = 2 };

// The best level this machine supports.
int supportedLevel();

// min(supported, cap). Read by the kernels on every call; cheap.
int activeLevel();

// Not for the audio thread's lifetime: set it while no engine is processing.
void setLevelCap (int cap);

} // namespace korvid::simd
