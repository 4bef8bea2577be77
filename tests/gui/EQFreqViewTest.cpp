#include "CurveTestSupport.h"
#include "dsp/FltrFilter.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;
using Target = EQFreqView::DragTarget;

namespace
{
// Row of the drawn primary curve in column x: the pixel nearest its accent blue.
int curveRowAt (const juce::Image& image, int x, int top, int bottom)
{
    const juce::Colour blue (0xff2f9fe0);
    int best = -1, bestDistance = 1 << 30;
    for (int y = juce::jmax (0, top); y < juce::jmin (image.getHeight(), bottom); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        const int d = std::abs (c.getRed() - blue.getRed()) + std::abs (c.getGreen() - blue.getGreen())
            + std::abs (c.getBlue() - blue.getBlue());
        if (d < bestDistance)
        {
            bestDistance = d;
            best = y;
        }
    }
    return bestDistance < 90 ? best : -1;
}
} // namespace

TEST (EQFreqView, CurveIsTheStagedEqualiserPlusTheBandLimitFilter)
{
    struct Case
    {
        const char* name;
        bool linked, ms, fltr;
        int editedChannel;
    };
    const Case cases[] = { { "linked", true, false, false, 0 },
                           { "unlinked, second channel", false, false, false, 1 },
                           { "mid/side, unlinked", false, true, false, 0 },
                           { "band limit on", true, false, true, 0 } };

    for (const auto& c : cases)
    {
        CurveRig rig;
        auto& p = *rig.processor;
        rig.view->setFFTEnabled (false);
        setReal (p, "stereoLink", c.linked ? 1.0f : 0.0f);
        setReal (p, "msStereoMode", c.ms ? 1.0f : 0.0f);
        setReal (p, "fltr", c.fltr ? 1.0f : 0.0f);
        setReal (p, "lfGain", 6.0f);
        setReal (p, "hmfGain", -4.0f);
        setReal (p, "hfShelf", 0.0f);
        setReal (p, "hfGain", 9.0f);
        setReal (p, "lmfGainB", 12.0f);
        setReal (p, "hfGainB", -12.0f);
        rig.view->setEqDisplay (c.editedChannel, c.linked);
        rig.settle();

        const int n = curvemap::kNumCurvePoints;
        std::vector<float> expected ((size_t) n), other ((size_t) n);
        const int primary = c.linked ? 0 : c.editedChannel;
        p.equaliser().computeFreqResponse (expected.data(), rig.view->getCurveFreqs(), n, primary);
        p.equaliser().computeFreqResponse (other.data(), rig.view->getCurveFreqs(), n, 1 - primary);
        if (c.fltr)
        {
            FltrFilter f;
            f.computeCoefficients (48000.0);
            f.addMagnitudeDB (expected.data(), rig.view->getCurveFreqs(), n, 48000.0);
            f.addMagnitudeDB (other.data(), rig.view->getCurveFreqs(), n, 48000.0);
        }
        for (int i = 0; i < n; ++i)
        {
            ASSERT_FLOAT_EQ (rig.view->getPrimaryCurveDb()[i], expected[(size_t) i]) << c.name << " point " << i;
            if (! c.linked)
            {
                ASSERT_FLOAT_EQ (rig.view->getSecondaryCurveDb()[i], other[(size_t) i]) << c.name << " point " << i;
            }
        }

        // And the drawn curve lies where the mapping puts those values, at sampled pixels.
        const auto l = rig.view->makeLayout();
        const auto image = rig.view->createComponentSnapshot (rig.view->getLocalBounds(), true, 1.0f);
        for (float hz : { 40.0f, 120.0f, 700.0f, 3100.0f, 9000.0f, 16000.0f })
        {
            // Far enough from the nodes that they do not cover the curve.
            const int x = (int) std::round (l.xOfFreq (hz));
            const float xHz = l.freqOfX ((float) x + 0.5f);
            float db[1];
            p.equaliser().computeFreqResponse (db, &xHz, 1, primary);
            if (c.fltr)
                FltrFilter::addMagnitudeDBAtRate (db, &xHz, 1, 48000.0);
            const float y = l.yOfDb (db[0]);
            if (y < l.plotY + 2 || y > l.plotY + l.plotH - 2)
                continue;
            const int row = curveRowAt (image, x, (int) l.plotY, (int) (l.plotY + l.plotH));
            EXPECT_NEAR ((float) row, y, 2.5f) << c.name << " at " << hz << " Hz";
        }
    }
}

TEST (EQFreqView, NodesShowTheActiveChannelAndStyleA)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "lfGain", 4.0f);
    setReal (p, "lfGainB", -6.0f);
    setReal (p, "styleA", 1.0f);
    setReal (p, "lmfFreq", 180.0f);
    rig.settle();

    rig.view->setEqDisplay (1, true); // linked: the first channel whatever the editor says
    EXPECT_FLOAT_EQ (rig.view->bandNodeDb (Target::lf), 4.0f);
    EXPECT_NEAR (rig.view->bandFreqHz (Target::lmf), 600.0f, 0.01f);

    setReal (p, "stereoLink", 0.0f);
    rig.view->setEqDisplay (1, false);
    EXPECT_FLOAT_EQ (rig.view->bandNodeDb (Target::lf), -6.0f);
}

TEST (EQFreqView, DragMovesTheBandInOneGesturePerParameter)
{
    CurveRig rig;
    auto& p = *rig.processor;
    GestureCounter host (p);
    const auto from = rig.node (Target::hmf);
    const auto l = rig.view->makeLayout();

    // Stepped: 1.5 octaves up snaps to a step, 40 px up is +4.5 dB, which snaps to +4.
    const juce::Point<float> to (from.x + l.plotW * std::log (2.8f) / std::log (1000.0f), from.y - 40.0f);
    rig.pointer.drag (*rig.view, from, to);
    rig.settle();

    EXPECT_FLOAT_EQ (realOf (p, "hmfGain"), 4.0f);
    EXPECT_FLOAT_EQ (realOf (p, "hmfFreq"), 8000.0f);
    EXPECT_EQ (host.begins["hmfGain"], 1);
    EXPECT_EQ (host.begins["hmfFreq"], 1);
    EXPECT_TRUE (host.balanced());
    EXPECT_EQ (host.values.count ("hmfGainB"), 0u);
    EXPECT_NEAR (rig.view->bandNodeDb (Target::hmf), 4.0f, 1e-6f);

    // Continuous: the node follows the pointer.
    setReal (p, "stepGain", 0.0f);
    setReal (p, "stepFreq", 0.0f);
    rig.settle();
    const auto start = rig.node (Target::lf);
    rig.pointer.drag (*rig.view, start, start + juce::Point<float> (l.plotW / 3.0f, -l.plotH / 6.0f));
    rig.settle();
    EXPECT_NEAR (realOf (p, "lfGain"), 6.0f, 0.05f);
    EXPECT_NEAR (realOf (p, "lfStep"), 400.0f, 1.0f); // 50 Hz × 10, limited to the band's top
}

TEST (EQFreqView, DoubleClickResetsRightClickMutesAndNeitherMoves)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "lmfGain", 6.0f);
    setReal (p, "lmfFreq", 500.0f);
    rig.settle();
    GestureCounter host (p);

    // A right-click, and a right-button drag, mute and unmute without moving anything.
    const auto at = rig.node (Target::lmf);
    rig.pointer.click (*rig.view, at, Pointer::right);
    EXPECT_TRUE (p.muteFlags[(size_t) MuteFlag::eqGain (1, 0)].load());
    rig.pointer.move (*rig.view, at);
    rig.pointer.down (*rig.view, at, Pointer::right);
    for (int i = 1; i <= 6; ++i)
        rig.pointer.move (*rig.view, at + juce::Point<float> (20.0f * i, -10.0f * i), Pointer::right);
    rig.pointer.up (*rig.view, at + juce::Point<float> (120.0f, -60.0f));
    rig.settle();
    EXPECT_FALSE (p.muteFlags[(size_t) MuteFlag::eqGain (1, 0)].load());
    EXPECT_FLOAT_EQ (realOf (p, "lmfGain"), 6.0f);
    EXPECT_FLOAT_EQ (realOf (p, "lmfFreq"), 500.0f);
    EXPECT_EQ (host.totalBegins(), 0);
    EXPECT_EQ (host.nonParameterChanges, 2); // the host sees a changed project each time

    // Muted, the node cannot be dragged unless editing muted controls is allowed.
    rig.pointer.click (*rig.view, at, Pointer::right);
    rig.pointer.drag (*rig.view, at, at + juce::Point<float> (0.0f, -60.0f));
    EXPECT_FLOAT_EQ (realOf (p, "lmfGain"), 6.0f);
    p.editWhileBypassed = true;
    rig.pointer.drag (*rig.view, at, at + juce::Point<float> (0.0f, -30.0f));
    EXPECT_GT (realOf (p, "lmfGain"), 6.0f);
    p.editWhileBypassed = false;
    rig.pointer.click (*rig.view, rig.node (Target::lmf), Pointer::right);
    ASSERT_FALSE (p.muteFlags[(size_t) MuteFlag::eqGain (1, 0)].load());
    rig.settle();

    // A double-click resets frequency and gain (not Q), one gesture each.
    host.clear();
    rig.pointer.doubleClick (*rig.view, rig.node (Target::lmf));
    rig.settle();
    EXPECT_FLOAT_EQ (realOf (p, "lmfGain"), 0.0f);
    EXPECT_FLOAT_EQ (realOf (p, "lmfFreq"), 180.0f);
    EXPECT_TRUE (host.balanced());
}

TEST (EQFreqView, UnlinkedSecondChannelEditsAndMutesTheBParameters)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "stereoLink", 0.0f);
    rig.view->setEqDisplay (1, false);
    rig.settle();
    GestureCounter host (p);

    const auto at = rig.node (Target::hf);
    rig.pointer.click (*rig.view, at, Pointer::right);
    EXPECT_TRUE (p.muteFlags[(size_t) MuteFlag::eqGain (3, 1)].load());
    EXPECT_FALSE (p.muteFlags[(size_t) MuteFlag::eqGain (3, 0)].load());
    rig.pointer.click (*rig.view, at, Pointer::right);

    rig.pointer.drag (*rig.view, at, at + juce::Point<float> (0.0f, -80.0f));
    EXPECT_GT (realOf (p, "hfGainB"), 0.0f);
    EXPECT_FLOAT_EQ (realOf (p, "hfGain"), 0.0f);
}

TEST (EQFreqView, AChannelSwitchInTheMiddleOfADragKeepsItsParameters)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "stereoLink", 0.0f);
    rig.view->setEqDisplay (0, false);
    rig.settle();
    GestureCounter host (p);

    const auto at = rig.node (Target::lf);
    rig.pointer.move (*rig.view, at);
    rig.pointer.down (*rig.view, at);
    rig.pointer.move (*rig.view, at + juce::Point<float> (0.0f, -30.0f), Pointer::left);
    rig.view->setEqDisplay (1, false); // the editor switched the edited channel meanwhile
    rig.pointer.move (*rig.view, at + juce::Point<float> (0.0f, -60.0f), Pointer::left);
    rig.pointer.up (*rig.view, at + juce::Point<float> (0.0f, -60.0f));
    rig.settle();

    EXPECT_TRUE (host.balanced());
    EXPECT_EQ (host.begins["lfGain"], 1);
    EXPECT_EQ (host.begins.count ("lfGainB"), 0u);
    EXPECT_EQ (host.values.count ("lfGainB"), 0u);
    EXPECT_GT (realOf (p, "lfGain"), 0.0f);
}

TEST (EQFreqView, WheelStepsQOneStepPerNotchOnlyInContinuousQ)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "lmfGain", 4.0f);
    rig.settle();
    const float before = realOf (p, "lmfQ");
    rig.pointer.wheel (*rig.view, rig.node (Target::lmf), 50.0f / 256.0f);
    EXPECT_FLOAT_EQ (realOf (p, "lmfQ"), before); // stepped Q: nothing

    setReal (p, "contQ", 1.0f);
    rig.settle();
    GestureCounter host (p);
    const float start = realOf (p, "lmfQ");
    rig.pointer.wheel (*rig.view, rig.node (Target::lmf), 50.0f / 256.0f);
    EXPECT_NEAR (realOf (p, "lmfQ"), start + 0.05f, 0.0011f);
    rig.pointer.wheel (*rig.view, rig.node (Target::lmf), -2.0f * 50.0f / 256.0f);
    EXPECT_NEAR (realOf (p, "lmfQ"), start - 0.05f, 0.0011f);
    EXPECT_EQ (host.begins["lmfQ"], 2);
    EXPECT_TRUE (host.balanced());
}

TEST (EQFreqView, PopupShowsAfterAHoverDelayFadesAndLingers)
{
    // The view's times, which it measures on this clock: what the popup shows follows from how
    // long ago a move or press was, however late a busy machine runs the ticks and the pumps.
    // So each check below holds whenever it is made, or is made only while its moment has not
    // passed.
    constexpr double kDelayMs = 300.0, kFadeMs = 180.0, kHoldMs = 2000.0;
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    CurveRig rig;
    const auto node = rig.node (Target::hmf);
    const double start = now();
    rig.pointer.move (*rig.view, node);

    pumpFor (200);
    if (now() - start < kDelayMs)
    {
        EXPECT_EQ (rig.view->getPopupAlpha(), 0.0f) << "shown before the hover delay";
    }
    ASSERT_TRUE (pumpUntil ([&] { return rig.view->getPopupAlpha() >= 1.0f; }, 2000));
    // (Less a little for the rounding of the fade's steps.)
    EXPECT_GE (now() - start, kDelayMs + kFadeMs - 30.0) << "shown before the delay and the fade";
    EXPECT_EQ (rig.view->getPopupBand(), Target::hmf);

    // Off the node but inside the view, it stays for 2 s and then fades.
    const auto empty = juce::Point<float> (node.x, rig.view->makeLayout().plotY + 4.0f);
    const double left = now();
    rig.pointer.move (*rig.view, empty);
    pumpFor (1200);
    if (now() - left < kHoldMs)
    {
        EXPECT_FLOAT_EQ (rig.view->getPopupAlpha(), 1.0f);
    }
    ASSERT_TRUE (pumpUntil ([&] { return rig.view->getPopupAlpha() <= 0.0f; }, 2500));
    EXPECT_EQ (rig.view->getPopupBand(), Target::none);

    // A pressed node shows it at once: the fade starts at the press, with no hover delay. At
    // the first tick that shows the popup, its alpha says that the fade began no later than
    // alpha * kFadeMs before now, which a fade held back by the delay cannot have. (A tick so
    // late that it finds the fade complete says nothing either way.)
    const double pressed = now();
    rig.pointer.move (*rig.view, node);
    rig.pointer.down (*rig.view, node);
    ASSERT_TRUE (pumpUntil ([&] { return rig.view->getPopupAlpha() > 0.0f; }, 2000));
    if (const float alpha = rig.view->getPopupAlpha(); alpha < 1.0f)
    {
        EXPECT_LT (now() - alpha * kFadeMs, pressed + kDelayMs) << "waited for the hover delay";
    }
    EXPECT_TRUE (pumpUntil ([&] { return rig.view->getPopupAlpha() >= 1.0f; }, 2000));
    rig.pointer.up (*rig.view, node);

    // Leaving the view fades it out.
    rig.pointer.away();
    EXPECT_TRUE (pumpUntil ([&] { return rig.view->getPopupAlpha() <= 0.0f; }, 1000));
}

namespace
{
// Hovers a node until its popup is fully shown, then double-clicks a row.
juce::TextEditor* openRowEditor (CurveRig& rig, Target band, int row)
{
    rig.pointer.move (*rig.view, rig.node (band));
    // Coming back to its node from the popup starts the hover delay again, so a popup still
    // shown from before fades out first: on a loaded machine that fade can end while the rows
    // are laid out. The rows are clicked once the popup is seen to stay.
    const auto shown = [&] (float alpha) {
        return rig.view->getPopupAlpha() >= alpha && rig.view->getPopupBand() == band;
    };
    for (int tries = 0;; ++tries)
    {
        if (! pumpUntil ([&] { return shown (1.0f); }, 2000))
            return nullptr;
        rig.view->repaint();
        rig.settle(); // painted: the rows are laid out
        if (shown (0.5f))
            break;
        if (tries == 3)
            return nullptr;
    }
    const auto r = rig.view->getPopupRowBounds (row).getCentre();
    rig.pointer.doubleClick (*rig.view, r);
    rig.settle();
    return rig.view->getValueEditor();
}

void type (CurveRig& rig, juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The editor reports Return through its message queue; taken or refused, it then closes.
    EXPECT_TRUE (pumpUntil ([&] { return rig.view->getValueEditor() == nullptr; }, 2000)) << text;
}
} // namespace

TEST (EQFreqView, TypedValuesAreTakenInRangeOrRefused)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "stepFreq", 0.0f);
    rig.settle();
    GestureCounter host (p);

    auto* editor = openRowEditor (rig, Target::hmf, 0);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "3000");
    type (rig, *editor, "2k");
    EXPECT_EQ (rig.view->getValueEditor(), nullptr);
    EXPECT_FLOAT_EQ (realOf (p, "hmfFreq"), 2000.0f);
    EXPECT_EQ (host.begins["hmfFreq"], 1);

    for (const char* junk : { "nan", "inf", "-5", "99999", "abc" })
    {
        editor = openRowEditor (rig, Target::hmf, 0);
        ASSERT_NE (editor, nullptr) << junk;
        type (rig, *editor, junk);
        rig.settle();
        EXPECT_FLOAT_EQ (realOf (p, "hmfFreq"), 2000.0f) << junk;
    }

    editor = openRowEditor (rig, Target::hmf, 1); // gain (no Q row in stepped-Q mode)
    ASSERT_NE (editor, nullptr);
    type (rig, *editor, "-4.5");
    EXPECT_FLOAT_EQ (realOf (p, "hmfGain"), -4.0f); // the gain detents still snap
    editor = openRowEditor (rig, Target::hmf, 1);
    ASSERT_NE (editor, nullptr);
    type (rig, *editor, "30");
    EXPECT_FLOAT_EQ (realOf (p, "hmfGain"), -4.0f);
    EXPECT_TRUE (host.balanced());
    rig.settle (100); // editors handed over for deletion are gone without harm
}

TEST (EQFreqView, AnOpenEditorKeepsItsBandWhileAnotherNodeIsHovered)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "stepGain", 0.0f);
    rig.settle();

    auto* editor = openRowEditor (rig, Target::lmf, 1);
    ASSERT_NE (editor, nullptr);
    rig.pointer.move (*rig.view, rig.node (Target::hmf));
    pumpFor (500);
    EXPECT_EQ (rig.view->getPopupBand(), Target::lmf);
    ASSERT_EQ (rig.view->getValueEditor(), editor);
    type (rig, *editor, "3");
    EXPECT_FLOAT_EQ (realOf (p, "lmfGain"), 3.0f);
    EXPECT_FLOAT_EQ (realOf (p, "hmfGain"), 0.0f);
}

TEST (EQFreqView, AnalyserWaitsForAFreshFrameAndFindsASine)
{
    CurveRig rig;
    auto& p = *rig.processor;
    setReal (p, "msStereoMode", 0.0f); // left/right: the average of two equal channels is the sine
    p.prepareToPlay (48000.0, 512);
    rig.view->setFftChannelContext (false, false, true, 0);

    // Nothing fed yet: the spectra stay on the floor instead of analysing stale zeros.
    rig.view->updateFFT();
    rig.view->updateFFT();
    for (float v : rig.view->getPreSpectrumDb())
        ASSERT_FLOAT_EQ (v, kSpectrumFloorDb);

    p.fftFeedActive = true;
    const double hz = 100.0 * 48000.0 / 4096.0; // bin 100 of the default 4096 points
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    int t = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        for (int b = 0; b < 2; ++b)
        {
            for (int i = 0; i < 512; ++i, ++t)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i,
                                     0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t / 48000.0));
            p.processBlock (block, midi);
        }
        rig.view->updateFFT();
    }
    const auto& pre = rig.view->getPreSpectrumDb();
    const auto peak = std::max_element (pre.begin() + 1, pre.begin() + 2049) - pre.begin();
    EXPECT_EQ (peak, 100);
    EXPECT_NEAR (pre[(size_t) peak], 20.0f * std::log10 (0.25f / 2.0f), 1.0f);
    for (float v : pre)
        ASSERT_TRUE (std::isfinite (v));
    p.releaseResources();
}
