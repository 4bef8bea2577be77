#pragma once

#include <algorithm>

namespace korvid
{

// The fade that hides a structural change of the chain: the output fades out over 20 ms, the
// owner makes the change once the fade has reached silence (at the start of the next block),
// and the output fades back in over 20 ms. A fade-in can turn into a fade-out at any point,
// starting from the gain it had reached.
class SwitchCrossfade
{
public:
    enum State : int { idle = 0, fadingOut = 1, fadingIn = 2 };

    // The step for a 20 ms fade at this rate.
    void prepare (double rate) noexcept { xfadeStep = 1.0f / (float) std::max (0.02 * rate, 1.0); }

    // Idle at full gain; the first block that calls takePendingFadeIn fades in from silence.
    void armStartUpFadeIn() noexcept
    {
        xfadeState = idle;
        xfadeGain = 1.0f;
        fadeInPending = true;
    }
    void dropPendingFadeIn() noexcept { fadeInPending = false; }

    // Starts an armed start-up fade-in: from silence.
    void takePendingFadeIn() noexcept
    {
        if (! fadeInPending)
            return;
        fadeInPending = false;
        xfadeState = fadingIn;
        xfadeGain = 0.0f;
    }

    // Fades out from the gain reached; a start-up fade-in that has not begun counts as silence.
    void fadeOut() noexcept
    {
        if (fadeInPending)
        {
            fadeInPending = false;
            xfadeGain = 0.0f;
        }
        xfadeState = fadingOut;
    }
    // A fade-out still under way turns back into a fade-in from where it is.
    void reverseFadeOut() noexcept
    {
        if (xfadeState == fadingOut)
            xfadeState = fadingIn;
    }
    // Silent at once, fading out; the owner makes its change at the next block.
    void silence() noexcept
    {
        xfadeState = fadingOut;
        xfadeGain = 0.0f;
        fadeInPending = false;
    }
    // The next fade starts from silence, whatever gain was reached.
    void restartFromSilence() noexcept { xfadeGain = 0.0f; }
    // After the change made at silence.
    void startFadeIn() noexcept { xfadeState = fadingIn; }

    bool reachedSilence() const noexcept { return xfadeState == fadingOut && xfadeGain <= 0.0f; }
    State state() const noexcept { return (State) xfadeState; }
    float gain() const noexcept { return xfadeGain; }
    float step() const noexcept { return xfadeStep; }

    // Applies the fade to n samples of every channel; each channel starts from the same gain.
    void process (float* const* channels, int numChannels, int n) noexcept
    {
        if (xfadeState == idle)
            return;

        const bool out = xfadeState == fadingOut;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float g = xfadeGain;
            float* x = channels[ch];
            for (int i = 0; i < n; ++i)
            {
                x[i] *= g;
                g = out ? std::max (g - xfadeStep, 0.0f) : std::min (g + xfadeStep, 1.0f);
            }
        }

        if (out)
        {
            xfadeGain = std::max (xfadeGain - xfadeStep * (float) n, 0.0f);
        }
        else
        {
            xfadeGain += xfadeStep * (float) n;
            if (xfadeGain >= 1.0f)
            {
                xfadeState = idle;
                xfadeGain = 1.0f;
            }
        }
    }

private:
    int xfadeState = idle;
    float xfadeGain = 1.0f;
    float xfadeStep = 1.0f / 960.0f;
    bool fadeInPending = false;
};

} // namespace korvid
