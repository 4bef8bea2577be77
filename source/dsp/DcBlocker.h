#pragma once

#include <algorithm>

namespace korvid
{

// First-order DC blocker for up to two channels, y = x - x1 + R y1 in double precision, with
// its pole at 2 Hz. After a restart its pole can glide from 150 Hz down to 2 Hz over 40 ms,
// so that an offset present when processing resumes dies away quickly instead of over seconds.
class DcBlocker
{
public:
    static constexpr int kChannels = 2;

    // Coefficients for the rate; clears both channels and any glide.
    void prepare (double rate) noexcept
    {
        constexpr double pi = 3.141592653589793;
        dcCoeff = 1.0 - 4.0 * pi / rate;
        dcCoeffStart = 1.0 - 300.0 * pi / rate;
        dcGlideLength = (int) (std::max (rate, 1.0) * 0.04);
        dcGlideRemaining = 0;
        for (int ch = 0; ch < kChannels; ++ch)
            dcX1[ch] = dcY1[ch] = 0.0;
    }

    // The next samples start the glide from the 150 Hz pole again.
    void startGlide() noexcept { dcGlideRemaining = dcGlideLength; }
    void stopGlide() noexcept { dcGlideRemaining = 0; }
    int glideRemaining() const noexcept { return dcGlideRemaining; }

    // In place, the first min(numChannels, 2) channels; every channel sees the same glide.
    void process (float* const* channels, int numChannels, int n) noexcept
    {
        const int rem = dcGlideRemaining;
        dcGlideRemaining -= std::min (n, rem);
        for (int ch = 0; ch < std::min (numChannels, kChannels); ++ch)
        {
            float* x = channels[ch];
            double x1 = dcX1[ch], y1 = dcY1[ch];
            for (int i = 0; i < n; ++i)
            {
                const double r = (i >= rem || dcGlideLength <= 0)
                    ? dcCoeff
                    : dcCoeff + (rem - i) * (dcCoeffStart - dcCoeff) / dcGlideLength;
                const double in = x[i];
                const double y = in - x1 + r * y1;
                x1 = in;
                y1 = y;
                x[i] = (float) y;
            }
            dcX1[ch] = x1;
            dcY1[ch] = y1;
        }
    }

private:
    double dcCoeff = 0.0, dcCoeffStart = 0.0;
    int dcGlideLength = 0, dcGlideRemaining = 0;
    double dcX1[kChannels] {}, dcY1[kChannels] {};
};

} // namespace korvid
