// The clipper curve 8 samples at a time for AVX-512F (compiled for it; called only when the
// processor has it).

#include "dsp/AsymTanhClipperBlock.h"

namespace korvid::clipcurve
{

float runAvx512 (const Shape& s, float* samples, int n)
{
    return Lanes<8>::run (s, samples, n);
}

} // namespace korvid::clipcurve
