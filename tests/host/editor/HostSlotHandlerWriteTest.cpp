#include "../HostComponent.h"
#include "../HostEdits.h"
#include "../PluginHost.h"
#include "../SlotWrites.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace
{
using host::kTrimMinus12;
using host::kTrimPlus12;
using Kind = host::HostEdits::Kind;

constexpr float kTrimPlus3 = 0.5625f; // Output Trim +3 dB of -24..24
} // namespace

// With the editor open a switch runs on the host's UI thread, and a host may answer the
// plug-in's edits there with writes of its own, before its handler returns (a parameter link,
// a control surface that echoes a change). Such a write is the host's, made after the slot
// write: it must stand like a write from any other thread, and the host must not be told a
// value other than the one it wrote. Here the host writes in its handler for the switch's first
// edit: "Preset A/B" back to the slot being left, "Bypass", or "Output Trim" (the slots differ in
// the trim only, so that is the start of the trim's own edit).
TEST (HostSlotHandlerWrite, AWriteTheHostMakesFromItsEditHandlerDuringASwitchStands)
{
    enum class Written { slotBack, bypass, trim };
    struct Row
    {
        const char* name;
        Written written;
    };
    for (const auto& row : { Row { "slot written back", Written::slotBack }, Row { "bypass written", Written::bypass },
                             Row { "output trim written", Written::trim } })
    {
        SCOPED_TRACE (row.name);
        host::SlotHost h;
        ASSERT_TRUE (host::storeTwoSlotsOnA (h));
        host::HostedEditor hosted (*h.plugin);
        ASSERT_NE (hosted.editor, nullptr);

        auto* target = row.written == Written::slotBack ? h.slot : row.written == Written::bypass ? h.bypass : h.trim;
        std::atomic<float> lastWrite { target->getValue() }; // what the host wrote last
        std::atomic<bool> armed { false };
        std::atomic<int> olderValues { 0 };
        float duringSwitch = 0.0f;
        host::HostEdits edits (*h.plugin, [&] (juce::AudioProcessorParameter& param, Kind kind, float value) {
            if (&param == target && kind == Kind::perform && value != lastWrite.load())
                ++olderValues;
            // A write of the target answers the start of the switch's first edit, which for the
            // trim is the trim's own; the plug-in's edits of the target itself are only counted.
            if ((&param == target && kind != Kind::begin) || ! armed.exchange (false))
                return;
            lastWrite = duringSwitch;
            target->setValue (duringSwitch);
        });

        constexpr int trials = 10;
        int trialsTold = 0, notStanding = 0;
        bool onB = false, bypassed = false;
        bool described = false;
        for (int i = 0; i < trials; ++i)
        {
            // Every trial starts from where the host and the plug-in agree.
            const bool toB = ! onB;
            switch (row.written)
            {
                case Written::slotBack:
                    duringSwitch = onB ? 1.0f : 0.0f;
                    break;
                case Written::bypass:
                    onB = toB;
                    duringSwitch = (bypassed = ! bypassed) ? 1.0f : 0.0f;
                    break;
                case Written::trim:
                    onB = toB;
                    duringSwitch = kTrimPlus3;
                    break;
            }
            const int toldBefore = olderValues.load();
            if (row.written == Written::slotBack)
                lastWrite = toB ? 1.0f : 0.0f;
            armed = true;
            h.slot->setValue (toB ? 1.0f : 0.0f);
            korvid::test::pumpUntil ([&] { return ! armed.load(); }, 1000);
            armed = false;

            // The host's write stands: the plug-in plays and saves it, and the host holds it.
            const auto stands = [&] {
                const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
                const bool slotOk = saved.onB() == onB && (h.slot->getValue() > 0.5f) == onB;
                switch (row.written)
                {
                    case Written::slotBack:
                        return slotOk && saved.trimDb == (onB ? -12.0 : 12.0)
                            && h.trim->getValue() == (onB ? kTrimMinus12 : kTrimPlus12);
                    case Written::bypass:
                        return slotOk && (saved.bypass > 0.5) == bypassed && (h.bypass->getValue() > 0.5f) == bypassed;
                    case Written::trim:
                        return slotOk && saved.trimDb == 3.0 && h.trim->getValue() == kTrimPlus3;
                }
                return false;
            };
            const bool ok = korvid::test::pumpUntil (stands, 1000);
            if (! ok && ! std::exchange (described, true))
            {
                const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
                std::printf ("trial %d: the plug-in saves slot %g, trim %g dB, bypass %g; the host holds slot %g, trim "
                             "%g, bypass %g\n",
                             i, saved.slot, saved.trimDb, saved.bypass, h.slot->getValue(), h.trim->getValue(),
                             h.bypass->getValue());
            }
            notStanding += ok ? 0 : 1;
            trialsTold += olderValues.load() > toldBefore ? 1 : 0;

            // The next trial starts from a state the plug-in and the host agree on, with slots
            // whose trims differ.
            const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
            if (row.written == Written::slotBack && ! ok)
            {
                onB = saved.onB();
                lastWrite = onB ? 1.0f : 0.0f;
                h.slot->setValue (lastWrite.load());
            }
            else if (row.written == Written::bypass && ! ok)
            {
                bypassed = saved.bypass > 0.5;
                lastWrite = bypassed ? 1.0f : 0.0f;
                h.bypass->setValue (lastWrite.load());
            }
            else if (row.written == Written::trim)
            {
                lastWrite = onB ? kTrimMinus12 : kTrimPlus12;
                h.trim->setValue (lastWrite.load());
            }
            korvid::test::pumpFor (50);
        }
        std::printf ("%s from the host's edit handler: in %d of %d switches the host was told a value other than its "
                     "last write, its write did not stand in %d\n",
                     row.name, trialsTold, trials, notStanding);
        EXPECT_EQ (trialsTold, 0);
        EXPECT_EQ (notStanding, 0);
    }
}
