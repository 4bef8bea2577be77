#pragma once

#include <string>

namespace korvid
{

// Parameters of the output soft clipper, an N-norm limiter with its own exponent and make-up
// gain for each half-wave: y = sign(x) |x| g (1 + min(|x| / R, 30)^N)^(-1/N), limited to +-R.
// The processor's clipper stage runs the curve through processBlock.
class AsymTanhClipper
{
public:
    enum class Mode : int { practical = 0, accurate = 1 };

    struct ParamSet
    {
        double R = 1.0;
        double Npos = 2.5239;
        double Nneg = 2.5239;
    };

    // Starts with the shipped values in practical mode.
    AsymTanhClipper() { setMode (Mode::practical); }

    // Reads "practical_mode" and "accurate_mode"; on any error returns false and changes nothing.
    bool loadFromJsonString (const std::string& json);

    void setMode (Mode m);

    // The curve over n samples in place, single precision like the formula above (its powers are
    // the correctly rounded single-precision ones, from double-precision logarithms and
    // exponentials, 2, 4 or 8 samples at a time by the kernel level). Returns the largest gain reduction
    // max(0, 1 - |y| / (|x| g)) over the samples with |x| and g above 1e-6 (0 when there is none).
    float processBlock (float* samples, int n) const;

    // One sample through the same curve.
    float processSample (float x) const
    {
        processBlock (&x, 1);
        return x;
    }

    Mode mode = Mode::practical;
    bool off = false; // written by the processor only
    double R = 1.0;
    double Npos = 2.5239;
    double Nneg = 2.5239;
    double gainPos = 1.0;
    double gainNeg = 1.0;
    ParamSet practical;
    ParamSet accurate { 2.905, 2.5239, 2.5239 };
};

} // namespace korvid
