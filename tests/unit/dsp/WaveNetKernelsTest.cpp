#include "dsp/SimdLevel.h"
#include "dsp/WaveNetKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using Kernel = void (*) (int, int, const float*, int, const float*, const float*, const float*, const float*,
                         const float*, float*, float*);

std::vector<float> uniform (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

} // namespace

// The layer kernel computes each row with the same instructions whether the row lies in a full
// tile or among those left over after the tiles, so n rows in one call equal n calls of one row,
// for every count of rows left over (the tiles hold up to 12 rows), packed and strided past rows.
TEST (WaveNetKernels, RowsInOneCallEqualRowsOneByOne)
{
    struct Level
    {
        int level;
        Kernel kernel;
    };
    std::vector<Level> levels;
    if (korvid::simd::supportedLevel() >= korvid::simd::avx2)
        levels.push_back ({ korvid::simd::avx2, korvid::wnkernels::filmLayerAvx2 });
    if (korvid::simd::supportedLevel() >= korvid::simd::avx512)
        levels.push_back ({ korvid::simd::avx512, korvid::wnkernels::filmLayerAvx512 });
    if (levels.empty())
        GTEST_SKIP() << "no vector kernels on this processor";

    for (const auto& level : levels)
        for (const int C : { 8, 16, 5 })
            for (const bool packed : { true, false })
                for (int n = 1; n <= 30; ++n)
                {
                    SCOPED_TRACE ("level " + std::to_string (level.level) + ", C " + std::to_string (C) + ", "
                                  + (packed ? "packed" : "strided") + ", " + std::to_string (n) + " rows");
                    const int stride = packed ? C : 2 * C + 3;
                    const auto past = uniform ((size_t) (n * stride + C), 1);
                    const auto W = uniform ((size_t) (2 * C * C), 2), bias = uniform ((size_t) C, 3);
                    const auto gamma = uniform ((size_t) C, 4), beta = uniform ((size_t) C, 5);
                    const auto cur = uniform ((size_t) (n * C), 6), skip = uniform ((size_t) (n * C), 7);

                    std::vector<float> next (cur.size()), skipAll = skip;
                    level.kernel (n, C, past.data(), stride, W.data(), bias.data(), gamma.data(), beta.data(),
                                  cur.data(), next.data(), skipAll.data());

                    std::vector<float> nextRows (cur.size()), skipRows = skip;
                    for (int t = 0; t < n; ++t)
                        level.kernel (1, C, past.data() + t * stride, stride, W.data(), bias.data(), gamma.data(),
                                      beta.data(), cur.data() + t * C, nextRows.data() + t * C,
                                      skipRows.data() + t * C);

                    ASSERT_EQ (next, nextRows);
                    ASSERT_EQ (skipAll, skipRows);
                }
}
