// The clipper curve 4 samples at a time for AVX2 and FMA (compiled for it; called only when the
// processor has it).

#include "dsp/AsymTanhClipperBlock.h"

namespace korvid::clipcurve
{

float runAvx2 (const Shape& s, float* samples, int n)
{
    return Lanes<4>::run (s, samples, n);
}

} // namespace korvid::clipcurve
