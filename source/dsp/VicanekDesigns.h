#pragma once

#include "dsp/BiqCoeffs.h"

namespace korvid::vicanek
{

// Matched second-order designs: analog poles mapped exactly, numerator solved so the
// digital magnitude equals the analog one at DC, Nyquist and one match frequency.
// Double arithmetic throughout; the result is rounded to float when stored.
// Callers pass frequencies already clamped to 1 Hz .. 0.49 x sampleRate and |gainDb| > 1e-4.

// Bell with gain gainDb and quality q centred at f0.
void peakTo (BiqCoeffs& out, double sampleRate, double f0, double q, double gainDb);

// Low (isHigh false) or high shelf with corner fc (half the dB gain there).
void shelfTo (BiqCoeffs& out, double sampleRate, double fc, double q, double gainDb, bool isHigh);

} // namespace korvid::vicanek
