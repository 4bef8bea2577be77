/*
 * Combines a processor probe, run once, with an adjustable cap; the lower of the two is the level
 * in force.
 */
#include "dsp/SimdLevel.h"

#include <algorithm>
#include <atomic>

namespace korvid::simd
{

namespace
{
std::atomic<int> levelCap { avx512 };
}

int supportedLevel()
{
    static const int level = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx512f"))
            return (int) avx512;
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return (int) avx2;
#endif
        return (int) portable;
    }();
    return level;
}

int activeLevel()
{
    // A cap above the supported level changes nothing. Relaxed order suffices because the cap
    // publishes no other data.
    return std::min (supportedLevel(), levelCap.load (std::memory_order_relaxed));
}

void setLevelCap (int cap)
{
    levelCap.store (cap, std::memory_order_relaxed);
}

} // namespace korvid::simd
