#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace korvid
{

// Gain detents of the console's band-gain switches (dB).
inline constexpr float kEqGainDetents[11] = { -12.0f, -9.0f, -6.0f, -4.0f, -2.0f, 0.0f, 2.0f, 4.0f, 6.0f, 9.0f, 12.0f };
inline constexpr int kNumEqGainDetents = 11;

inline constexpr int kNumParameters = 52;

// Index of each parameter in host order (the position in kParameterIds).
enum class Param : int {
    bypass,
    polarity,
    presetAB,
    stepGain,
    stepFreq,
    styleA,
    eqOn,
    fltr,
    lfStep,
    lfGain,
    lfShelf,
    lmfFreq,
    lmfGain,
    hmfFreq,
    hmfGain,
    hfStep,
    hfGain,
    hfShelf,
    inputTrim,
    outputTrim,
    unityGain,
    unityToClip,
    refCal,
    contQ,
    lmfQ,
    hmfQ,
    clipper,
    clipperDrive,
    lecfFreq,
    oversample,
    hybridMode,
    hybridTier,
    drive,
    analogExpansion,
    stereoLink,
    msStereoMode,
    lfStepB,
    lfGainB,
    lfShelfB,
    lmfFreqB,
    lmfGainB,
    lmfQB,
    hmfFreqB,
    hmfGainB,
    hmfQB,
    hfStepB,
    hfGainB,
    hfShelfB,
    eqOnB,
    v10Mode,
    gpuProcessing,
    mode,
    count
};

// Host parameter order; persistent: renaming or reordering breaks projects and presets.
extern const std::array<const char*, kNumParameters> kParameterIds;

// The parameters the processor reacts to; the other four are read by the audio thread.
extern const std::array<const char*, 48> processorListenerParamIds;

// First-channel / second-channel pairs of the equaliser parameters.
extern const std::array<std::pair<const char*, const char*>, 13> kEqBaseBPairs;

namespace detail
{
template <typename T>
inline T nearestOf (T value, const T* table, int n) noexcept
{
    int best = 0;
    for (int k = 1; k < n; ++k)
        if (std::abs (value - table[k]) < std::abs (value - table[best]))
            best = k;
    return table[best];
}

inline bool snapWanted (const std::atomic<bool>* snap) noexcept
{
    return snap != nullptr && snap->load (std::memory_order_relaxed);
}

// Rounding half away from zero to the resolution a frequency is shown with.
template <typename T>
inline T legalFrequency (T v) noexcept
{
    if (v < T (10))
        return std::round (v * T (100)) / T (100);
    if (v < T (100))
        return std::round (v * T (10)) / T (10);
    return std::round (v);
}
} // namespace detail

// Stepped frequency range: the steps sit at equal normalised distances with a geometric
// sweep between them; with the snap flag set, values land on the nearest step.
template <typename T>
juce::NormalisableRange<T> makeStepFreqRange (const T* steps, int numSteps, const std::atomic<bool>* snap)
{
    jassert (steps != nullptr && numSteps >= 2);
    const int n = numSteps;

    auto fromNorm = [steps, n, snap] (T, T, T proportion) -> T {
        // A non-finite proportion never indexes the table.
        const T p = std::isfinite (proportion) ? juce::jlimit (T (0), T (1), proportion) : T (0);
        const T pos = T (n - 1) * p;
        const int i = juce::jlimit (0, n - 2, (int) std::floor (pos));
        const T f = steps[i] * std::pow (steps[i + 1] / steps[i], pos - T (i));

        if (! detail::snapWanted (snap))
            return f;

        T local[64];
        const int count = juce::jmin (n, 64);
        for (int k = 0; k < count; ++k)
            local[k] = steps[k];

        if (! detail::snapWanted (snap))
            return f;

        return detail::nearestOf (f, local, count);
    };

    auto toNorm = [steps, n] (T, T, T v) -> T {
        if (! std::isfinite (v))
            return T (0);
        if (v <= steps[0])
            return T (0);
        if (v >= steps[n - 1])
            return T (1);
        int i = 0;
        while (i < n - 2 && steps[i + 1] < v)
            ++i;
        return (T (i) + std::log (v / steps[i]) / std::log (steps[i + 1] / steps[i])) / T (n - 1);
    };

    auto legal = [] (T, T, T v) -> T { return detail::legalFrequency (v); };

    return juce::NormalisableRange<T> (steps[0], steps[n - 1], fromNorm, toNorm, legal);
}

// Stepped gain range: detents at multiples of 1/(n-1) with linear dB between them.
template <typename T>
juce::NormalisableRange<T> makeStepGainRange (const float* detents, int numDetents, const std::atomic<bool>* snap)
{
    jassert (detents != nullptr && numDetents >= 2);
    const int n = numDetents;

    auto fromNorm = [detents, n, snap] (T, T, T proportion) -> T {
        const T p = std::isfinite (proportion) ? juce::jlimit (T (0), T (1), proportion) : T (0);
        const T pos = T (n - 1) * p;
        const int i = juce::jlimit (0, n - 2, (int) std::floor (pos));
        const T g = T (detents[i]) + (T (detents[i + 1]) - T (detents[i])) * (pos - T (i));

        if (! detail::snapWanted (snap) || ! detail::snapWanted (snap))
            return g;

        int best = 0;
        for (int k = 1; k < n; ++k)
            if (std::abs (g - T (detents[k])) < std::abs (g - T (detents[best])))
                best = k;
        return T (detents[best]);
    };

    auto toNorm = [detents, n] (T, T, T v) -> T {
        if (! std::isfinite (v))
            return T (0);
        if (v <= T (detents[0]))
            return T (0);
        if (v >= T (detents[n - 1]))
            return T (1);
        int i = 0;
        while (i < n - 2 && T (detents[i + 1]) < v)
            ++i;
        return (T (i) + (v - T (detents[i])) / (T (detents[i + 1]) - T (detents[i]))) / T (n - 1);
    };

    return juce::NormalisableRange<T> (T (-12), T (12), fromNorm, toNorm);
}

// Value text of the float parameters ("50 Hz", "-3.50 dB", "0.55").
juce::String formatParamValue (float value, const juce::String& unit, bool isQ);

// Text value of the float parameters: "off" is 0, otherwise the leading number (0 if none).
// May return NaN or infinity for such text; the parameters refuse those.
float parseParamText (const juce::String& text);

// Value text of "drive" and "analogExpansion".
juce::String formatPercentValue (float value);

// Sets the snap flags from a state about to be applied, so its values convert with the
// snapping it was saved with.
void alignStepSnapToTree (const juce::ValueTree& state, std::atomic<bool>& freqSnap, std::atomic<bool>& gainSnap);

} // namespace korvid
