#include "ProcessorFixture.h"

#include "../../host/EqFigures.h"

#include <thread>

// Equaliser changes that a host makes off the message thread (automation on its audio thread,
// writes from its other threads) play from the next block the processor gets, whether or not
// the message thread runs meanwhile; here it never does.
using namespace korvid;
using namespace korvid::test;

namespace eqfigures
{
void PrintTo (const Case& c, std::ostream* os);
} // namespace eqfigures

namespace
{
class EqFiguresFromTheBlock : public ::testing::TestWithParam<eqfigures::Case>
{};

// Runs `work` on a thread of its own, as a host's audio thread.
void onAudioThread (const std::function<void()>& work)
{
    std::thread audio (work);
    audio.join();
}
} // namespace

// Every setting of a figure case (bands of both sets, link, mid/side, Style, expansion) written
// from the host's audio thread right before its blocks: the sines of the very first render after
// the writes already give the figures.
TEST_P (EqFiguresFromTheBlock, HoldFromTheFirstBlockAfterTheWrites)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (eqfigures::kRate, 512);
    onAudioThread ([&] {
        for (const auto& s : c.settings)
            rig.setText (s.id, s.text);
        const double rate = eqfigures::kRate, amp = 0.25;
        // Long enough for the switch crossfade that link and mid/side changes fade through.
        const int length = 8192, from = 4096;
        for (const auto& probe : c.probes)
            for (int k = 0; k < eqfigures::kNumFreqs; k += 2)
            {
                const double hz = eqfigures::kFreqs[(size_t) k];
                auto in = silence (2, length);
                addSine (in, 0, amp, hz, rate);
                addSine (in, 1, probe.drive == eqfigures::Drive::opposite ? -amp : amp, hz, rate);
                const auto out = rig.render (in);
                const double db = toDb (fitSine (out[(size_t) probe.outputChannel], from, length, hz, rate).amplitude
                                        / amp);
                EXPECT_NEAR (db, probe.db[(size_t) k], 0.05)
                    << "output " << probe.outputChannel << " at " << hz << " Hz";
            }
    });
}

INSTANTIATE_TEST_SUITE_P (Processor, EqFiguresFromTheBlock, ::testing::ValuesIn (eqfigures::cases()),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

struct ChangeCase
{
    const char* label;
    Settings setup;  // on the message thread, before preparing
    Settings change; // made after a few blocks
};

void PrintTo (const ChangeCase& c, std::ostream* os)
{
    *os << c.label;
}

class EqChangeRoads : public ::testing::TestWithParam<ChangeCase>
{};

// The first sample (of any channel) at which two renders differ, or -1.
int firstDifference (const Signal& a, const Signal& b)
{
    int first = -1;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            if (a[ch][i] != b[ch][i])
            {
                first = first < 0 ? (int) i : juce::jmin (first, (int) i);
                break;
            }
    return first;
}

Settings withBands (Settings more)
{
    Settings s { { "clipper", 0.0f },  { "lfGain", 6.0f },    { "lmfGain", -4.0f },
                 { "hmfGain", 6.0f },  { "hfGain", 3.0f },    { "lfGainB", -3.0f },
                 { "lmfGainB", 5.0f }, { "hmfGainB", -6.0f }, { "hfGainB", 4.0f } };
    s.insert (s.end(), more.begin(), more.end());
    return s;
}
} // namespace

// The same change made on the message thread (an editor's knob) or off it (host automation)
// sounds the same from the block after it, sample for sample: the block designs what the
// message thread would have staged, and uses the same switch crossfade where the knob does.
TEST_P (EqChangeRoads, OffTheMessageThreadSoundsAsOnIt)
{
    const auto& c = GetParam();
    const auto in = [] {
        auto s = silence (2, 8192);
        addSine (s, 0, 0.2, 110.0, 48000.0);
        addSine (s, 0, 0.1, 1234.5, 48000.0);
        addSine (s, 1, 0.15, 330.0, 48000.0);
        addSine (s, 1, 0.1, 9000.0, 48000.0);
        return s;
    }();
    const auto play = [&] (int road) { // 0: no change, 1: message thread, 2: another thread
        ProcessorRig rig;
        for (const auto& [id, v] : c.setup)
            rig.set (id, v);
        rig.prepare (48000.0, 512);
        pumpFor (20);
        rig.render (in);
        for (const auto& [id, v] : c.change)
            if (road == 1)
                rig.set (id, v);
            else if (road == 2)
                rig.setFromOtherThread (id, v);
        return rig.render (in);
    };
    const auto unchanged = play (0), knob = play (1), automated = play (2);
    EXPECT_EQ (firstDifference (knob, automated), -1);
    EXPECT_NE (firstDifference (unchanged, automated), -1) << "the change is heard";
}

INSTANTIATE_TEST_SUITE_P (
    Processor, EqChangeRoads,
    ::testing::Values (
        ChangeCase { "lfShelf", withBands ({}), { { "lfShelf", 0.0f } } },
        ChangeCase { "hfStep", withBands ({}), { { "hfStep", 2500.0f } } },
        ChangeCase { "lmfQ", withBands ({ { "contQ", 1.0f } }), { { "lmfQ", 1.2f } } },
        ChangeCase { "contQOff", withBands ({ { "contQ", 1.0f }, { "hmfQ", 1.2f } }), { { "contQ", 0.0f } } },
        ChangeCase { "eqOn", withBands ({}), { { "eqOn", 0.0f } } },
        ChangeCase { "eqOnB", withBands ({ { "stereoLink", 0.0f } }), { { "eqOnB", 0.0f } } },
        ChangeCase { "stereoLink", withBands ({}), { { "stereoLink", 0.0f } } },
        ChangeCase {
            "msStereoModeTurnsTheDetune", withBands ({ { "analogExpansion", 80.0f } }), { { "msStereoMode", 0.0f } } },
        ChangeCase { "analogExpansion", withBands ({}), { { "analogExpansion", 80.0f } } },
        ChangeCase { "styleBA", withBands ({}), { { "styleA", 2.0f } } },
        ChangeCase { "secondSetQ",
                     withBands ({ { "stereoLink", 0.0f }, { "contQ", 1.0f } }),
                     { { "hmfQB", 0.9f }, { "lfStepB", 300.0f } } },
        ChangeCase { "allBandsAtOnce",
                     withBands ({}),
                     { { "lfGain", -9.0f }, { "lmfFreq", 700.0f }, { "hmfGain", 12.0f }, { "hfShelf", 0.0f } } }),
    [] (const auto& info) { return std::string (info.param.label); });
