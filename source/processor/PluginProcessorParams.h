#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

namespace korvid
{

// Gain detents of the console's band-gain switches (dB).
inline constexpr float kEqGainDetents[11] = { -12.0f, -9.0f, -6.0f, -4.0f, -2.0f, 0.0f, 2.0f, 4.0f, 6.0f, 9.0f, 12.0f };
inline constexpr int kNumEqGainDetents = 11;

// Every parameter, in host order: the row's name is both the enum entry and the string ID.
// The order is persistent (hosts address parameters by position): renaming or reordering a
// row breaks projects and presets. `reacts`: the processor listens for changes and reacts in
// parameterChanged; `audioThread`: only the audio thread reads the value, once per block.
// clang-format off
#define KORVID_PARAMETERS(X) \
    X (bypass,          audioThread) \
    X (polarity,        audioThread) \
    X (presetAB,        reacts) \
    X (stepGain,        reacts) \
    X (stepFreq,        reacts) \
    X (styleA,          reacts) \
    X (eqOn,            reacts) \
    X (fltr,            reacts) \
    X (lfStep,          reacts) \
    X (lfGain,          reacts) \
    X (lfShelf,         reacts) \
    X (lmfFreq,         reacts) \
    X (lmfGain,         reacts) \
    X (hmfFreq,         reacts) \
    X (hmfGain,         reacts) \
    X (hfStep,          reacts) \
    X (hfGain,          reacts) \
    X (hfShelf,         reacts) \
    X (inputTrim,       reacts) \
    X (outputTrim,      reacts) \
    X (unityGain,       reacts) \
    X (unityToClip,     reacts) \
    X (refCal,          reacts) \
    X (contQ,           reacts) \
    X (lmfQ,            reacts) \
    X (hmfQ,            reacts) \
    X (clipper,         reacts) \
    X (clipperDrive,    reacts) \
    X (lecfFreq,        audioThread) \
    X (oversample,      reacts) \
    X (hybridMode,      reacts) \
    X (hybridTier,      reacts) \
    X (drive,           audioThread) \
    X (analogExpansion, reacts) \
    X (stereoLink,      reacts) \
    X (msStereoMode,    reacts) \
    X (lfStepB,         reacts) \
    X (lfGainB,         reacts) \
    X (lfShelfB,        reacts) \
    X (lmfFreqB,        reacts) \
    X (lmfGainB,        reacts) \
    X (lmfQB,           reacts) \
    X (hmfFreqB,        reacts) \
    X (hmfGainB,        reacts) \
    X (hmfQB,           reacts) \
    X (hfStepB,         reacts) \
    X (hfGainB,         reacts) \
    X (hfShelfB,        reacts) \
    X (eqOnB,           reacts) \
    X (v10Mode,         reacts) \
    X (gpuProcessing,   reacts) \
    X (mode,            reacts)
// clang-format on

// Index of each parameter in host order (the position in kParameterIds).
enum class Param : int {
#define KORVID_PARAM_ENUM(name, kind) name,
    KORVID_PARAMETERS (KORVID_PARAM_ENUM)
#undef KORVID_PARAM_ENUM
        count
};

inline constexpr int kNumParameters = (int) Param::count;
static_assert (kNumParameters == 52, "the host sees exactly these parameters");

// Every parameter's real value, in host order.
using ParameterValues = std::array<float, kNumParameters>;

// Parameters as bits (bit i: the parameter of index i).
using ParameterSet = std::uint64_t;

inline constexpr ParameterSet parameterBit (int index) noexcept
{
    return ParameterSet { 1 } << index;
}

inline constexpr bool inParameterSet (ParameterSet set, int index) noexcept
{
    return ((set >> index) & 1u) != 0;
}

// Calls fn (index) for each parameter of the set, in host order.
template <typename Fn>
void forEachParameter (ParameterSet set, Fn&& fn)
{
    for (; set != 0; set &= set - 1)
        fn (__builtin_ctzll (set));
}

enum class ParamListening { reacts, audioThread };

// Host parameter order.
inline constexpr std::array<const char*, kNumParameters> kParameterIds {
#define KORVID_PARAM_ID(name, kind) #name,
    KORVID_PARAMETERS (KORVID_PARAM_ID)
#undef KORVID_PARAM_ID
};

inline constexpr std::array<ParamListening, kNumParameters> kParamListening {
#define KORVID_PARAM_LISTENING(name, kind) ParamListening::kind,
    KORVID_PARAMETERS (KORVID_PARAM_LISTENING)
#undef KORVID_PARAM_LISTENING
};

inline constexpr const char* paramId (Param p) noexcept
{
    return kParameterIds[(size_t) p];
}

namespace detail
{
constexpr int countListened() noexcept
{
    int n = 0;
    for (auto l : kParamListening)
        n += l == ParamListening::reacts ? 1 : 0;
    return n;
}

template <size_t N>
constexpr std::array<const char*, N> listenedIds() noexcept
{
    std::array<const char*, N> ids {};
    size_t k = 0;
    for (size_t i = 0; i < kParameterIds.size(); ++i)
        if (kParamListening[i] == ParamListening::reacts)
            ids[k++] = kParameterIds[i];
    return ids;
}

constexpr bool sameText (const char* a, const char* b) noexcept
{
    while (*a != 0 && *a == *b)
        ++a, ++b;
    return *a == *b;
}

constexpr bool idsAreUnique() noexcept
{
    for (size_t i = 0; i < kParameterIds.size(); ++i)
        for (size_t j = i + 1; j < kParameterIds.size(); ++j)
            if (sameText (kParameterIds[i], kParameterIds[j]))
                return false;
    return true;
}
} // namespace detail

static_assert (detail::idsAreUnique(), "two parameters share a string ID");

// The parameters the processor reacts to; the others are read by the audio thread.
inline constexpr auto processorListenerParamIds = detail::listenedIds<(size_t) detail::countListened()>();
static_assert (processorListenerParamIds.size() == 48,
               "the four audio-thread parameters are bypass, polarity, lecfFreq and drive");

// The parameter with this string ID, or Param::count for none.
Param paramFromId (const juce::String& id) noexcept;

// The frequency, gain and shape (shelf switch or Q) parameters of one equaliser band on one channel.
struct EqBandParams
{
    Param freq, gain, shape;

    // In parameter-list order: 0 frequency, 1 gain, 2 shape.
    constexpr Param operator[] (int slot) const noexcept { return slot == 0 ? freq : (slot == 1 ? gain : shape); }
};

inline constexpr int kNumEqBands = 4;

// The parameters of each band (lf, lmf, hmf, hf) on the first [0] and the second [1] channel:
// the processor, the parameter list and the editor all read the bands from here.
// clang-format off
inline constexpr EqBandParams kEqBandParams[kNumEqBands][2] {
    { { Param::lfStep,  Param::lfGain,  Param::lfShelf }, { Param::lfStepB,  Param::lfGainB,  Param::lfShelfB } },
    { { Param::lmfFreq, Param::lmfGain, Param::lmfQ },    { Param::lmfFreqB, Param::lmfGainB, Param::lmfQB } },
    { { Param::hmfFreq, Param::hmfGain, Param::hmfQ },    { Param::hmfFreqB, Param::hmfGainB, Param::hmfQB } },
    { { Param::hfStep,  Param::hfGain,  Param::hfShelf }, { Param::hfStepB,  Param::hfGainB,  Param::hfShelfB } },
};
// clang-format on

// One equaliser parameter of the first channel and its second-channel twin.
struct EqChannelPair
{
    Param base, second;
};

namespace detail
{
constexpr std::array<EqChannelPair, 13> eqChannelPairs() noexcept
{
    std::array<EqChannelPair, 13> pairs {};
    size_t k = 0;
    for (const auto& band : kEqBandParams)
        for (int slot = 0; slot < 3; ++slot)
            pairs[k++] = { band[0][slot], band[1][slot] };
    pairs[k] = { Param::eqOn, Param::eqOnB };
    return pairs;
}
} // namespace detail

// First-channel / second-channel pairs of the equaliser parameters.
inline constexpr auto kEqBaseBPairs = detail::eqChannelPairs();

namespace detail
{
// The second channel's parameter is the first one's ID with "B" after it.
constexpr bool isSecondChannelName (const char* base, const char* second) noexcept
{
    while (*base != 0 && *base == *second)
        ++base, ++second;
    return *base == 0 && second[0] == 'B' && second[1] == 0;
}

constexpr bool channelPairsAreTwins() noexcept
{
    for (const auto& [base, second] : kEqBaseBPairs)
        if (! isSecondChannelName (paramId (base), paramId (second)))
            return false;
    return true;
}
} // namespace detail

static_assert (detail::channelPairsAreTwins(), "a band table row pairs a parameter with another than its twin");

// The second channel's twin of a first-channel equaliser parameter; any other parameter as it is.
constexpr Param secondChannelOf (Param p) noexcept
{
    for (const auto& [base, second] : kEqBaseBPairs)
        if (base == p)
            return second;
    return p;
}

// The parameter `p` names on `channel` (0 first, 1 second).
constexpr Param onChannel (Param p, int channel) noexcept
{
    return channel == 1 ? secondChannelOf (p) : p;
}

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
// The same for the values a load is about to write.
void alignStepSnapToValues (const ParameterValues& values, std::atomic<bool>& freqSnap,
                            std::atomic<bool>& gainSnap) noexcept;

} // namespace korvid
