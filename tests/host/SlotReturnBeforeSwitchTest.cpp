#include "SlotWrites.h"

#include <gtest/gtest.h>

#include <cstdio>

// Slot A holds Output Trim +12 dB and slot B -12 dB, slot A active. The host writes slot B, then
// Output Trim -6 dB, then slot A again on its UI thread, all before the plug-in has run the
// switch. The trim came after the slot write to B: it is slot B's, and slot A keeps what it had
// when that slot write arrived.
TEST (SlotReturn, ATrimWrittenWhileTheHostHadChosenTheOtherSlotStaysInThatSlot)
{
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));
    juce::MemoryBlock twoSlotsOnA;
    h.plugin->getStateInformation (twoSlotsOnA);

    constexpr float kTrimMinus6 = 0.375f;
    constexpr int trials = 20;
    int aTookIt = 0, bLostIt = 0;
    for (int trial = 0; trial < trials; ++trial)
    {
        h.plugin->setStateInformation (twoSlotsOnA.getData(), (int) twoSlotsOnA.getSize());
        ASSERT_TRUE (host::settlesOn (h, false));

        h.slot->setValue (1.0f);
        h.trim->setValue (kTrimMinus6);
        h.slot->setValue (0.0f);
        // The host hears slot A's trim and hands it back (JUCE's host does so up to a frame
        // later, over whatever it wrote meanwhile) before it writes again.
        host::settlesOn (h, false);
        host::letTheHostHandBack (*h.plugin);
        const auto onA = host::readSavedSlot (host::getComponentState (*h.component));
        aTookIt += ! onA.onB() && onA.trimDb == 12.0 ? 0 : 1;

        h.slot->setValue (1.0f);
        korvid::test::pumpUntil ([&] { return h.trim->getValue() == kTrimMinus6; }, 1000);
        host::letTheHostHandBack (*h.plugin);
        const auto onB = host::readSavedSlot (host::getComponentState (*h.component));
        bLostIt += onB.onB() && onB.trimDb == -6.0 ? 0 : 1;
        if (trial == 0)
            std::printf ("slot A plays %g dB (had +12), slot B %g dB (written -6)\n", onA.trimDb, onB.trimDb);
    }
    std::printf ("of %d: slot A took the trim in %d, slot B lost it in %d\n", trials, aTookIt, bLostIt);
    EXPECT_EQ (aTookIt, 0);
    EXPECT_EQ (bLostIt, 0);
}
