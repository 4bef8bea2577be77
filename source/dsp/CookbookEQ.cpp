/*
 * Designs a four-band equaliser per channel and filters audio through it in place. Requests reach
 * the playing filters by two roads: the setters and stage calls prepare staged values under the
 * lock and raise pending, which processMain picks up at the start of a block, while the install
 * calls write the live state at once without the lock. Both roads carry tickets, and for each band
 * and channel an older ticket does not replace a newer one. The response functions read the staged
 * sets, not the playing ones.
 */
#include "dsp/CookbookEQ.h"

#include <algorithm>
#include <cmath>

namespace korvid
{
namespace
{
constexpr float kTableG[5] { 2.0f, 4.0f, 6.0f, 9.0f, 12.0f };
constexpr float kPropQ[5] { 0.37f, 0.48f, 0.55f, 0.61f, 0.65f };
constexpr float kShelfLF[5] { 5.58f, 4.29f, 3.74f, 3.59f, 3.44f };
constexpr float kShelfHF[5] { 0.16f, 0.21f, 0.26f, 0.30f, 0.34f };

constexpr float kShelfQ = 0.48f;
constexpr float kMinQ = 0.05f;
constexpr float kActiveThresholdDb = 1.0e-4f;

// Piecewise-linear lookup over kTableG of |gainDb| (capped at 12 dB).
float interpOverGain (const float (&values)[5], float gainDb)
{
    const float g = std::min (std::abs (gainDb), 12.0f);

    if (! (g > kTableG[0])) // also catches NaN
        return values[0];

    int seg = 3;
    if (g <= 4.0f)
        seg = 0;
    else if (g <= 6.0f)
        seg = 1;
    else if (g <= 9.0f)
        seg = 2;

    // For -5 dB, g is 5 and seg is 1, so t is 0.5 and propQ gives 0.48 + 0.07 * 0.5 = 0.515. Cuts
    // and boosts share the table.
    const float t = (g - kTableG[seg]) / (kTableG[seg + 1] - kTableG[seg]);
    return values[seg] + (values[seg + 1] - values[seg]) * t;
}

float propQ (float gainDb)
{
    return interpOverGain (kPropQ, gainDb);
}
float shelfCenterRatio (float gainDb, bool isHigh)
{
    return interpOverGain (isHigh ? kShelfHF : kShelfLF, gainDb);
}

float clampF (float v, float lo, float hi)
{
    // NaN and both infinities become the lower limit.
    if (! std::isfinite (v))
        v = lo;
    // The upper limit is applied last, so it wins when it lies below lo, as it can at low sample
    // rates where 0.49 of the rate undercuts a band's range.
    return std::min (std::max (v, lo), hi);
}

bool includesChannel (int chMode, int ch)
{
    // 0 or 1 picks that one channel; any other value means both.
    return (chMode != 0 && chMode != 1) || chMode == ch;
}

// |N|^2 / |D|^2 of one set at angular frequency w (radians per sample).
double setMag2 (const BiqCoeffs& c, double cw, double sw, double c2w, double s2w)
{
    double nRe, nIm, dRe, dIm;

    if (c.count == 3)
    {
        nRe = c.b0 + c.b1 * cw;
        nIm = -c.b1 * sw;
        dRe = 1.0 + c.a1 * cw;
        dIm = -c.a1 * sw;
    }
    else
    {
        nRe = c.b0 + c.b1 * cw + c.b2 * c2w;
        nIm = -(c.b1 * sw + c.b2 * s2w);
        dRe = 1.0 + c.a1 * cw + c.a2 * c2w;
        dIm = -(c.a1 * sw + c.a2 * s2w);
    }

    // The floor keeps a pole on the unit circle from dividing by zero.
    return (nRe * nRe + nIm * nIm) / std::max (dRe * dRe + dIm * dIm, 1.0e-12);
}

float bandsDb (const BiqCoeffs (&bands)[4], double w)
{
    const double cw = std::cos (w), sw = std::sin (w);
    const double c2w = std::cos (2.0 * w), s2w = std::sin (2.0 * w);

    double product = 1.0;
    for (const auto& b : bands)
        product *= std::sqrt (setMag2 (b, cw, sw, c2w, s2w));

    // Multiplying the magnitudes first needs one logarithm for all four bands; the floor of 1e-6
    // limits the result to -120 dB and keeps zero out of log10.
    return (float) (20.0 * std::log10 (std::max (product, 1.0e-6)));
}

constexpr double kTwoPi = 6.283185307179586476925;
} // namespace

// The audio thread takes tickets too.
static_assert (std::atomic<CookbookEQ::Ticket>::is_always_lock_free);

CookbookEQ::CookbookEQ()
{
    // Gives each filter its coefficient object, which writeLive dereferences without a check.
    prepare (48000.0, 512, 2);
}

void CookbookEQ::prepare (double newSampleRate, int /*maxBlock*/, int newNumChannels)
{
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;

    sampleRate = (float) newSampleRate;
    numChannels = juce::jlimit (1, 2, newNumChannels);

    reset();

    // Neutral placeholder until the band settings are re-issued for the new rate. Each filter
    // gets its own coefficient object because adoption writes into it per channel.
    const auto allPass = juce::dsp::IIR::Coefficients<float>::makeAllPass (newSampleRate, 1000.0f, 1.0f);

    for (auto& chain : chains)
    {
        for (auto& f : chain.filters)
        {
            f.coefficients = new juce::dsp::IIR::Coefficients<float> (*allPass);
            f.coefficients->coefficients.ensureStorageAllocated (8);
            f.reset();
        }
    }

    BiqCoeffs ap;
    const auto* raw = allPass->getRawCoefficients();
    const int n = std::min (allPass->coefficients.size(), 5);
    float* dst[5] { &ap.b0, &ap.b1, &ap.b2, &ap.a1, &ap.a2 };
    for (int i = 0; i < n; ++i)
        *dst[i] = raw[i];
    ap.count = n;

    // The staged sets are replaced too, so that a response read before the bands are re-issued is
    // flat instead of one designed for the old rate.
    const juce::ScopedLock sl (lock);
    for (auto& s : staged)
        s = ap;
}

void CookbookEQ::reset()
{
    for (auto& chain : chains)
        for (auto& f : chain.filters)
            f.reset();
}

float CookbookEQ::proportionalQ (float gainDb)
{
    return propQ (gainDb);
}

void CookbookEQ::setLF (float freqHz, float gainDb, int chMode)
{
    setBand (lf, freqHz, gainDb, chMode, -1.0f);
}
void CookbookEQ::setLMF (float freqHz, float gainDb, int chMode, float q)
{
    setBand (lmf, freqHz, gainDb, chMode, q);
}
void CookbookEQ::setHMF (float freqHz, float gainDb, int chMode, float q)
{
    setBand (hmf, freqHz, gainDb, chMode, q);
}
void CookbookEQ::setHF (float freqHz, float gainDb, int chMode)
{
    setBand (hf, freqHz, gainDb, chMode, -1.0f);
}

// Records the shape only: no set is designed and pending is not raised, so the change is heard
// after the next setLF for that channel. stageBand overwrites the flag with its own.
void CookbookEQ::setLFShelf (bool shelf, int chMode)
{
    const juce::ScopedLock sl (lock);
    for (int ch = 0; ch < 2; ++ch)
        if (includesChannel (chMode, ch))
            lfShelf[ch] = shelf;
}

void CookbookEQ::setHFShelf (bool shelf, int chMode)
{
    const juce::ScopedLock sl (lock);
    for (int ch = 0; ch < 2; ++ch)
        if (includesChannel (chMode, ch))
            hfShelf[ch] = shelf;
}

void CookbookEQ::setEQIn (bool on, int ch)
{
    stageEQIn (on, ch, takeTicket());
}

// A negative ch means both channels, any positive one means channel 1.
void CookbookEQ::stageEQIn (bool on, int ch, Ticket ticket)
{
    const juce::ScopedLock sl (lock);
    if (ch < 0)
    {
        stageEQInLocked (on, 0, ticket);
        stageEQInLocked (on, 1, ticket);
    }
    else
        stageEQInLocked (on, ch > 0 ? 1 : 0, ticket);
    pending.store (true, std::memory_order_release);
}

void CookbookEQ::stageEQInLocked (bool on, int ch, Ticket ticket)
{
    if (ticket < stagedEqInTicket[ch]) // a request that read its values later is staged already
        return;
    stagedEqIn[ch] = on;
    stagedEqInTicket[ch] = ticket;
}

void CookbookEQ::setBand (int band, float freqHz, float gainDb, int chMode, float q)
{
    // Taken before waiting for the lock, so requests rank by when they were made and not by who
    // got the lock first: if 8 is staged already, a late 7 is dropped in stageBandLocked.
    const auto ticket = takeTicket();
    const juce::ScopedLock sl (lock);

    for (int ch = 0; ch < 2; ++ch)
    {
        if (! includesChannel (chMode, ch))
            continue;
        const bool shelf = band == lf ? lfShelf[ch] : (band == hf ? hfShelf[ch] : false);
        stageBandLocked (band, ch, { freqHz, gainDb, q, shelf }, ticket);
    }

    pending.store (true, std::memory_order_release);
}

void CookbookEQ::stageBand (int band, int chMode, const BandSettings& settings, Ticket ticket)
{
    if (band < lf || band > hf)
        return;
    const juce::ScopedLock sl (lock);
    for (int ch = 0; ch < 2; ++ch)
        if (includesChannel (chMode, ch))
            stageBandLocked (band, ch, settings, ticket);
    pending.store (true, std::memory_order_release);
}

void CookbookEQ::stageBandLocked (int band, int ch, const BandSettings& settings, Ticket ticket)
{
    // Sets are grouped by channel and active flags by band: band 2 of channel 1 is set 6 but flag
    // 5.
    const int set = ch * 4 + band;
    if (ticket < stagedTicket[set]) // a request that read its values later is staged already
        return;
    if (band == lf)
        lfShelf[ch] = settings.shelf;
    else if (band == hf)
        hfShelf[ch] = settings.shelf;
    stagedActive[band * 2 + ch] = designBand (staged[set], band, settings);
    stagedTicket[set] = ticket;
}

// Writes the live filters, flags and tickets that processMain also uses, without the lock, so the
// two must not run at the same time. The staged set is left as it was, so snapshotResponse does
// not show this change until it is staged as well.
void CookbookEQ::installBand (int band, int chMode, const BandSettings& settings, Ticket ticket) noexcept
{
    if (band < lf || band > hf)
        return;

    // Both channels get the same settings here, so one design serves them.
    BiqCoeffs set;
    const bool isActive = designBand (set, band, settings);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (! includesChannel (chMode, ch) || ticket <= liveTicket[ch * 4 + band])
            continue;
        writeLive (band, ch, set);
        active[band * 2 + ch] = isActive;
        liveTicket[ch * 4 + band] = ticket;
    }
}

void CookbookEQ::installEQIn (bool on, int ch, Ticket ticket) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if ((ch >= 0 && (ch > 0 ? 1 : 0) != c) || ticket <= liveEqInTicket[c])
            continue;
        eqIn[c] = on;
        liveEqInTicket[c] = ticket;
    }
}

bool CookbookEQ::designBand (BiqCoeffs& out, int band, const BandSettings& settings) const noexcept
{
    // The audio thread designs with denormals flushed; so does every other thread, so that a
    // band staged from the same values is the same bit for bit whichever road it took.
    const juce::ScopedNoDenormals sameArithmeticOnEveryThread;

    const float gainDb = settings.gainDb;
    // Written as a negated test so that a NaN gain also ends here and gives the pass-through set
    // with the inactive flag.
    if (! (std::abs (gainDb) > kActiveThresholdDb))
    {
        out = BiqCoeffs {};
        return false;
    }

    // Keeps designs just below Nyquist: at 32 kHz the limit is 15680 Hz and caps the HF band, at
    // 48 kHz it is 23520 Hz and the 20 kHz cap applies first.
    const float nyq49 = 0.49f * sampleRate;
    const double sr = (double) sampleRate;

    switch (band)
    {
        case lf:
        case hf:
        {
            const bool high = band == hf;
            const float f = high ? clampF (settings.freqHz, 2500.0f, std::min (nyq49, 20000.0f))
                                 : clampF (settings.freqHz, 30.0f, 400.0f);

            if (settings.shelf)
            {
                // The shelf corner moves away from the set frequency by a gain-dependent ratio: at
                // 6 dB an LF setting of 100 Hz gives 374 Hz, and an HF setting of 10 kHz gives
                // 2600 Hz.
                const float corner = clampF (shelfCenterRatio (gainDb, high) * f, 1.0f, nyq49);
                vicanek::shelfTo (out, sr, corner, kShelfQ, gainDb, high);
            }
            else
            {
                const float bellQ = std::max (propQ (gainDb), kMinQ);
                vicanek::peakTo (out, sr, clampF (f, 1.0f, nyq49), bellQ, gainDb);
            }
            return true;
        }

        case lmf:
        case hmf:
        {
            const float lo = band == lmf ? 75.0f : 200.0f;
            const float hi = band == lmf ? 5000.0f : 12500.0f;
            float f = clampF (settings.freqHz, lo, std::min (nyq49, hi));
            f = clampF (f, 1.0f, nyq49);

            const float q = settings.q;
            // A positive q is held to 0.37 to 1.3, so 3 becomes 1.3; zero, negative or NaN falls
            // back to the gain-dependent value, 0.61 at 9 dB.
            float bellQ = q > 0.0f ? juce::jlimit (0.37f, 1.3f, q) : propQ (gainDb);
            bellQ = std::max (bellQ, kMinQ);
            vicanek::peakTo (out, sr, f, bellQ, gainDb);
            return true;
        }

        default:
            out = BiqCoeffs {};
            return false;
    }
}

void CookbookEQ::writeLive (int band, int ch, const BiqCoeffs& s) noexcept
{
    auto& arr = chains[ch].filters[(size_t) band].coefficients->coefficients;

    // Storage for eight values was reserved in prepare, so this never allocates.
    const int count = s.count == 3 ? 3 : 5;
    // The array length tells the JUCE filter its order, 3 values for first and 5 for second, so it
    // has to follow the set.
    if (arr.size() != count)
        arr.resize (count);

    auto* d = arr.getRawDataPointer();
    if (count == 3)
    {
        d[0] = s.b0;
        d[1] = s.b1;
        d[2] = s.a1;
    }
    else
    {
        d[0] = s.b0;
        d[1] = s.b1;
        d[2] = s.b2;
        d[3] = s.a1;
        d[4] = s.a2;
    }
}

// Takes each staged set and EQ-in switch that a newer request made than the one playing.
void CookbookEQ::adoptStaged() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int band = 0; band < 4; ++band)
        {
            const int set = ch * 4 + band;
            // A set installed directly with a later ticket stays: staged 5 does not replace live
            // 7.
            if (stagedTicket[set] <= liveTicket[set])
                continue;
            writeLive (band, ch, staged[set]);
            active[band * 2 + ch] = stagedActive[band * 2 + ch];
            liveTicket[set] = stagedTicket[set];
        }

        if (stagedEqInTicket[ch] > liveEqInTicket[ch])
        {
            eqIn[ch] = stagedEqIn[ch];
            liveEqInTicket[ch] = stagedEqInTicket[ch];
        }
    }
}

void CookbookEQ::processMain (juce::AudioBuffer<float>& buffer)
{
    if (pending.load (std::memory_order_acquire))
    {
        // Does not wait for a setter: when the lock is held elsewhere, pending stays true, this
        // block plays the old filters and the next one tries again.
        const juce::ScopedTryLock stl (lock);
        if (stl.isLocked())
        {
            adoptStaged();
            // Cleared while still holding the lock. Setters raise the flag under it as well, so a
            // request staged after this adoption cannot have its flag wiped.
            pending.store (false, std::memory_order_release);
        }
    }

    bool chanActive[2];
    for (int ch = 0; ch < 2; ++ch)
        chanActive[ch] = active[lf * 2 + ch] || active[lmf * 2 + ch] || active[hmf * 2 + ch] || active[hf * 2 + ch];

    if (! (eqIn[0] || eqIn[1]) || ! (chanActive[0] || chanActive[1]))
        return;

    const int numSamples = buffer.getNumSamples();
    const int chans = std::min (buffer.getNumChannels(), 2);

    if (numSamples <= 0)
        return;

    for (int ch = 0; ch < chans; ++ch)
    {
        if (! eqIn[ch] || ! chanActive[ch])
            continue;

        float* data = buffer.getWritePointer (ch);
        juce::dsp::AudioBlock<float> block (&data, 1, (size_t) numSamples);
        juce::dsp::ProcessContextReplacing<float> ctx (block);

        for (auto& f : chains[ch].filters)
            f.process (ctx);
    }
}

CookbookEQ::ResponseSnapshot CookbookEQ::snapshotResponse (int ch) const
{
    const int c = ch > 0 ? 1 : 0;
    ResponseSnapshot snap;

    // Only the copy happens under the lock, so evaluating the curve afterwards does not make
    // processMain's try-lock fail. Staged sets show a change even while no audio is running to
    // adopt it.
    const juce::ScopedLock sl (lock);
    for (int band = 0; band < 4; ++band)
        snap.bands[band] = staged[c * 4 + band];
    snap.eqIn = stagedEqIn[c];
    snap.sampleRate = sampleRate;
    return snap;
}

float CookbookEQ::evalResponseDb (const ResponseSnapshot& snapshot, float hz)
{
    if (! snapshot.eqIn)
        return 0.0f;

    const double w = kTwoPi * (double) hz / (double) snapshot.sampleRate;
    return bandsDb (snapshot.bands, w);
}

void CookbookEQ::computeFreqResponse (float* dstDb, const float* freqsHz, int n, int channel) const
{
    if (n < 1 || dstDb == nullptr || freqsHz == nullptr)
        return;

    // One snapshot serves all n points, so a setter running meanwhile cannot mix two settings in
    // one curve.
    const ResponseSnapshot snap = snapshotResponse (channel);

    if (! snap.eqIn)
    {
        std::fill (dstDb, dstDb + n, 0.0f);
        return;
    }

    const double toW = kTwoPi / (double) snap.sampleRate;

    // Four frequencies per pass: independent lanes the compiler can keep in vector registers.
    constexpr int kLanes = 4;
    // With n = 10 the lanes cover points 0 to 7 in two passes, and the last loop does 8 and 9.
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        double cw[kLanes], sw[kLanes], c2w[kLanes], s2w[kLanes], prod[kLanes];

        for (int k = 0; k < kLanes; ++k)
        {
            const double w = toW * (double) freqsHz[i + k];
            cw[k] = std::cos (w);
            sw[k] = std::sin (w);
            c2w[k] = std::cos (2.0 * w);
            s2w[k] = std::sin (2.0 * w);
            prod[k] = 1.0;
        }

        for (const auto& b : snap.bands)
            for (int k = 0; k < kLanes; ++k)
                prod[k] *= std::sqrt (setMag2 (b, cw[k], sw[k], c2w[k], s2w[k]));

        for (int k = 0; k < kLanes; ++k)
            dstDb[i + k] = (float) (20.0 * std::log10 (std::max (prod[k], 1.0e-6)));
    }

    for (; i < n; ++i)
        dstDb[i] = bandsDb (snap.bands, toW * (double) freqsHz[i]);
}

} // namespace korvid
