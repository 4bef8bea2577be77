/*
 * Turns the current parameter values into filter settings for the four EQ bands and stages them in
 * the chain's EQ. refreshAllEQ sends each band through refreshEQBand, which asks
 * eqBandUpdatesFromParameters for one or two updates and hands them over under a single ticket. On
 * the way, the gain picks up an interpolated console error, mid-band frequencies may move to
 * another step table, and analog expansion pulls the two channels apart. A compile-time table
 * answers the reverse question, which band a parameter belongs to.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

namespace korvid
{

namespace
{
// The console's gain error under analog expansion (dB), measured at 2, 4, 6, 9 and 12 dB.
constexpr double kG[5] { 2.0, 4.0, 6.0, 9.0, 12.0 };
// One row per band, one column per gain in kG.
constexpr double kE[4][5] {
    { -0.12, -0.25, -0.20, -0.38, -0.41 },
    { -0.03, -0.06, -0.05, -0.24, -0.38 },
    { 0.02, 0.01, 0.01, -0.20, -0.36 },
    { -0.35, -0.70, -0.55, -0.70, -0.50 },
};
constexpr double kDetune[4] { 0.07, 0.04, 0.13, 0.05 };

// Interpolates linearly between the measured gains and down to zero below 2 dB; from 12 dB up the
// last error holds. The result is a magnitude, and the caller's factor gives it a direction. Band
// 0 at 3 dB: |-0.12 - 0.13 * 0.5| = 0.185.
double aeGainErrDb (int band, double absGain)
{
    if (absGain < 0.0001)
        return 0.0;
    if (absGain <= kG[0])
        return std::abs (kE[band][0] * absGain / 2.0);
    if (absGain >= kG[4])
        return std::abs (kE[band][4]);
    int s = 0;
    while (s < 3 && absGain > kG[s + 1])
        ++s;
    const double t = (absGain - kG[s]) / (kG[s + 1] - kG[s]);
    return std::abs (kE[band][s] + (kE[band][s + 1] - kE[band][s]) * t);
}

// Moves a frequency from its own step table onto the "Style A" mid-band steps, keeping
// its position between steps.
double remapToStyleA (double f, const float* own)
{
    double p;
    if (f <= own[0])
        p = 0.0;
    else if (f >= own[6])
        p = 1.0;
    else
    {
        int i = 0;
        while (i < 5 && own[i + 1] < f)
            ++i;
        // Logarithmic position over six intervals: the geometric middle of own[2] and own[3] gives
        // 2.5 / 6 and lands on the geometric middle of a[2] and a[3].
        p = (i + std::log (f / own[i]) / std::log ((double) own[i + 1] / own[i])) / 6.0;
    }
    const double q = 6.0 * juce::jlimit (0.0, 1.0, p);
    // The cap of 5 keeps a[j + 1] inside the table: q = 6 gives j = 5 and exponent 1, which is
    // a[6].
    const int j = juce::jlimit (0, 5, (int) std::floor (q));
    const auto* a = CookbookEQ::LMF_HZ_A;
    return a[j] * std::pow ((double) a[j + 1] / a[j], q - j);
}
} // namespace

namespace
{
// Parameters outside the EQ bands keep -1. Evaluated at compile time, so an index beyond the array
// fails the build.
constexpr std::array<int, kNumParameters> bandOfEachParameter()
{
    std::array<int, kNumParameters> band {};
    for (auto& b : band)
        b = -1;
    for (int which = 0; which < kNumEqBands; ++which)
        for (const auto& params : kEqBandParams[which])
            for (int slot = 0; slot < 3; ++slot)
                band[(size_t) params[slot]] = which;
    return band;
}

constexpr auto kBandOfParameter = bandOfEachParameter();
} // namespace

int ThalrenEQProcessor::eqBandOf (Param param) noexcept
{
    return param == Param::count ? -1 : kBandOfParameter[(size_t) param];
}

// What the parameters ask of one band now: one update for both channels, or one for each
// (unlinked, or detuned in opposite directions by the analog expansion).
ThalrenEQProcessor::EqBandUpdates ThalrenEQProcessor::eqBandUpdatesFromParameters (int band) const noexcept
{
    EqBandUpdates result;
    if (band < 0 || band > 3)
        return result;

    const bool link = rawOn (Param::stereoLink);
    const double amount = muteFlags[MuteFlag::analogExpansion].load() ? 0.0 : 0.005 * raw (Param::analogExpansion);
    const double sign = rawOn (Param::msStereoMode) ? -1.0 : 1.0;
    const int style = rawChoice (Param::styleA, 3);

    const auto update = [&] (int set, int channelMode, double x) {
        const auto& ids = kEqBandParams[band][set];
        const double g = muteFlags[MuteFlag::eqGain (band, set)].load() ? 0.0 : raw (ids.gain);
        const double k = amount * x;
        const double gain = g + aeGainErrDb (band, std::abs (g)) * k;

        double f = raw (ids.freq);
        if (band == EqBand::lmf && style == 1)
            f = remapToStyleA (f, CookbookEQ::LMF_HZ);
        else if (band == EqBand::hmf && style == 2)
            f = remapToStyleA (f, CookbookEQ::HMF_HZ);
        // The detune is relative to the remapped frequency: band 0 at 1000 Hz with k = 0.5 gives
        // 1035 Hz, and 965 Hz with k = -0.5.
        const double freq = f * (1.0 + kDetune[band] * k);

        // A q of -1 stays in place for the outer bands and while contQ is off.
        CookbookEQ::BandSettings settings { (float) freq, (float) gain, -1.0f, false };
        if (band == EqBand::lf || band == EqBand::hf)
            settings.shelf = rawOn (ids.shape);
        else if (rawOn (Param::contQ))
            settings.q = raw (ids.shape);
        result.updates[result.count++] = { channelMode, settings };
    };

    if (link && amount <= 0.0)
    {
        update (0, -1, 0.0);
        return result;
    }
    update (0, 0, sign);
    // Linked channels both read set 0 and differ only in the sign of the expansion.
    update (link ? 0 : 1, 1, -sign);
    return result;
}

void ThalrenEQProcessor::refreshEQBand (int band)
{
    // Drawn before the parameters are read: a ticket drawn afterwards could label values older
    // than itself.
    const auto ticket = chain.cookbookEQ.takeTicket();
    const auto bandUpdates = eqBandUpdatesFromParameters (band);
    for (int i = 0; i < bandUpdates.count; ++i)
        chain.cookbookEQ.stageBand (band, bandUpdates.updates[i].channelMode, bandUpdates.updates[i].settings, ticket);
}

void ThalrenEQProcessor::refreshAllEQ()
{
    for (int band = 0; band < 4; ++band)
        refreshEQBand (band);
    applyEqInFromParameters();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // The callback runs here only on the message thread or when no message manager exists; other
    // threads hand the work over.
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        if (onEqChanged)
            onEqChanged();
        return;
    }
    handOverWork (kWorkEqIn);
}

} // namespace korvid
