#pragma once

#include <cmath>

namespace korvid
{

// One low-end-cut filter: a trapezoidal state-variable high-pass with a Butterworth
// damping (k = sqrt 2), run in double precision. It shapes only what the analog stage's
// models and saturation table see; the stage mixes their residual back onto the dry signal.
struct LecfSvf
{
    double g = 0.0, k = 1.4142135623730951, h = 0.0, a2 = 0.0, a3 = 0.0;
    double ic1eq = 0.0, ic2eq = 0.0;

    // Puts the corner at cornerHz for a filter that runs at rate (keeps the state).
    void setCorner (double cornerHz, double rate) noexcept
    {
        g = std::tan (3.141592653589793 * cornerHz / rate);
        h = 1.0 / (1.0 + g * (k + g));
        a2 = g * h;
        a3 = g * a2;
    }

    void clearState() noexcept { ic1eq = ic2eq = 0.0; }

    // High-pass output for one input sample.
    double highPass (double x) noexcept
    {
        const double d = x - ic2eq;
        const double bp = h * ic1eq + a2 * d;
        const double lp = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0 * bp - ic1eq;
        ic2eq = 2.0 * lp - ic2eq;
        return x - lp - k * bp;
    }
};

} // namespace korvid
