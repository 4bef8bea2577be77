#include "ProcessorFixture.h"

#include "../../host/EqFigures.h"

#include <functional>

namespace eqfigures
{
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.label;
}
} // namespace eqfigures

using namespace korvid;
using namespace korvid::test;

namespace
{
// Gain in dB that the processor gives a sine of hz on one output channel, fed as the probe
// says (the same on both inputs, or opposite).
double measureGainDb (ProcessorRig& rig, eqfigures::Drive drive, int outputChannel, double hz)
{
    const double rate = eqfigures::kRate, amp = 0.25;
    const int settle = (int) (0.4 * rate), length = settle + (int) (0.2 * rate);
    auto in = silence (2, length);
    addSine (in, 0, amp, hz, rate);
    addSine (in, 1, drive == eqfigures::Drive::opposite ? -amp : amp, hz, rate);
    const auto out = rig.render (in);
    return toDb (fitSine (out[(size_t) outputChannel], settle, length, hz, rate).amplitude / amp);
}

class EqThroughProcessor : public ::testing::TestWithParam<eqfigures::Case>
{};
} // namespace

// What a listener hears through the whole processor is the response the equaliser reports
// for its settings (the response curve the editor draws), and the shared figures the host
// harness checks the bundle against are that response.
TEST_P (EqThroughProcessor, SinesMatchTheReportedResponse)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    rig.neutral();
    for (const auto& s : c.settings)
        rig.setText (s.id, s.text);
    rig.prepare (eqfigures::kRate, 512);

    for (const auto& probe : c.probes)
        for (int k = 0; k < eqfigures::kNumFreqs; ++k)
        {
            const float hz = (float) eqfigures::kFreqs[(size_t) k];
            float reported = 0.0f;
            rig.p.equaliser().computeFreqResponse (&reported, &hz, 1, probe.eqChannel);
            EXPECT_NEAR (probe.db[(size_t) k], reported, 0.01)
                << "figure for output " << probe.outputChannel << " at " << hz << " Hz";
            EXPECT_NEAR (measureGainDb (rig, probe.drive, probe.outputChannel, hz), reported, 0.05)
                << "output " << probe.outputChannel << " at " << hz << " Hz";
        }
}

INSTANTIATE_TEST_SUITE_P (Processor, EqThroughProcessor, ::testing::ValuesIn (eqfigures::cases()),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
struct RefreshCase
{
    const char* label;
    std::vector<std::pair<const char*, float>> settings;
    // The band designs the refresh must ask the equaliser for, made on a reference equaliser.
    std::function<void (CookbookEQ&)> expected;
};

void PrintTo (const RefreshCase& c, std::ostream* os)
{
    *os << c.label;
}

class BandRefresh : public ::testing::TestWithParam<RefreshCase>
{};
} // namespace

// The band refresh turns parameters into the frequencies, gains and Q of each channel's
// designs: detune and gain error of analog expansion (mirrored in mid/side), the Style A and
// Style BA remapping and continuous Q.
TEST_P (BandRefresh, AsksForTheExpectedDesigns)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    rig.neutral();
    for (const auto& [id, value] : c.settings)
        rig.set (id, value);
    rig.prepare (eqfigures::kRate, 512);

    CookbookEQ reference;
    reference.prepare (eqfigures::kRate, 512, 2);
    reference.setEQIn (true, -1);
    c.expected (reference);

    for (int ch = 0; ch < 2; ++ch)
        for (double f : eqfigures::kFreqs)
        {
            const float hz = (float) f;
            float got = 0.0f, want = 0.0f;
            rig.p.equaliser().computeFreqResponse (&got, &hz, 1, ch);
            reference.computeFreqResponse (&want, &hz, 1, ch);
            EXPECT_NEAR (got, want, 1e-3) << "channel " << ch << " at " << f << " Hz";
        }
}

INSTANTIATE_TEST_SUITE_P (
    Processor, BandRefresh,
    ::testing::Values (
        RefreshCase {
            "expansionLeftRight",
            { { "msStereoMode", 0.0f }, { "analogExpansion", 100.0f }, { "lfStep", 100.0f }, { "lfGain", 12.0f } },
            [] (CookbookEQ& eq) {
    eq.setLF (103.5f, 12.205f, 0);
    eq.setLF (96.5f, 11.795f, 1);
            } },
        RefreshCase {
            "expansionMidSide",
            { { "msStereoMode", 1.0f }, { "analogExpansion", 100.0f }, { "lfStep", 100.0f }, { "lfGain", 12.0f } },
            [] (CookbookEQ& eq) {
    eq.setLF (96.5f, 11.795f, 0);
    eq.setLF (103.5f, 12.205f, 1);
            } },
    RefreshCase {
        "expansionHalfWayBetweenErrorPoints",
        { { "msStereoMode", 0.0f }, { "analogExpansion", 50.0f }, { "hmfFreq", 5000.0f }, { "hmfGain", -9.0f } },
        [] (CookbookEQ& eq) {
    // hmf error at 9 dB is 0.20 dB, amount 0.25, detune 13 %.
    eq.setHMF (5000.0f * (1.0f + 0.13f * 0.25f), -9.0f + 0.2f * 0.25f, 0, -1.0f);
    eq.setHMF (5000.0f * (1.0f - 0.13f * 0.25f), -9.0f - 0.2f * 0.25f, 1, -1.0f);
        } },
    RefreshCase { "styleA",
                  { { "styleA", 1.0f }, { "lmfFreq", 180.0f }, { "lmfGain", 9.0f } },
                  [] (CookbookEQ& eq) { eq.setLMF (600.0f, 9.0f, -1, -1.0f); } },
    RefreshCase { "styleBA",
                  { { "styleA", 2.0f }, { "hmfFreq", 3000.0f }, { "hmfGain", 6.0f } },
                  [] (CookbookEQ& eq) { eq.setHMF (600.0f, 6.0f, -1, -1.0f); } },
    RefreshCase { "continuousQ",
                  { { "contQ", 1.0f }, { "lmfQ", 1.1f }, { "lmfFreq", 700.0f }, { "lmfGain", -6.0f } },
                  [] (CookbookEQ& eq) { eq.setLMF (700.0f, -6.0f, -1, 1.1f); } },
    RefreshCase { "unlinkedSecondSetOnTheRight",
                  { { "stereoLink", 0.0f },
                    { "hfStep", 12500.0f },
                    { "hfGain", 4.0f },
                    { "hfShelfB", 0.0f },
                    { "hfStepB", 5000.0f },
                    { "hfGainB", -2.0f } },
                  [] (CookbookEQ& eq) {
    eq.setHF (12500.0f, 4.0f, 0);
    eq.setHFShelf (false, 1);
    eq.setHF (5000.0f, -2.0f, 1);
                 } }),
    [] (const auto& info) { return std::string (info.param.label); });
