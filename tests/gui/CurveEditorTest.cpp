/*
 * Runs the plugin's whole editor with its curve view open and checks that settings, spectra and
 * pictures come out right. ExpandedEditor sets up a processor and its editor on the test's thread,
 * which also pumps the GUI messages, while AudioThread plays blocks into the same processor from a
 * second thread. The player holds only a reference, so it has to be destroyed before the
 * ExpandedEditor, and the tests declare it later or in an inner scope for that reason. The last
 * test measures CPU time and is disabled by default.
 */
#include "../PinkNoise.h"
#include "CurveTestSupport.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <time.h>

using namespace korvid;
using namespace korvid::test;

namespace
{
enum class Signal { sine, pink, silence };

// Plays a signal into the processor from its own thread at the pace of a 48 kHz host.
class AudioThread
{
public:
    AudioThread (ThalrenEQProcessor& p, Signal s)
        : processor (p),
          signal (s)
    {
        // Started in the constructor's body, when signal and running are already initialised,
        // because run() reads both. The thread captures this, so the object must stay at its
        // address until the join.
        worker = std::thread ([this] { run(); });
    }
    ~AudioThread()
    {
        // Cleared before the join, which would otherwise wait forever. The loop sees the flag
        // after its current sleep, normally within one block.
        running = false;
        worker.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        PinkNoise pink (11);
        double phase = 0.0;
        // Deadlines are absolute: each is the previous one plus 512 / 48000 s, about 10667 µs.
        // Time spent in processBlock therefore does not add up as drift, and after a late block
        // the sleeps return at once until the thread has caught up.
        auto next = std::chrono::steady_clock::now();
        while (running)
        {
            for (int i = 0; i < 512; ++i)
            {
                float v = 0.0f;
                if (signal == Signal::sine)
                {
                    v = 0.25f * (float) std::sin (phase);
                    // 48 samples make one cycle. The phase carries over from block to block, so
                    // the sine has no jump at block edges that would smear its spectrum.
                    phase += juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
                }
                else if (signal == Signal::pink)
                {
                    v = 0.12f * pink.next();
                }
                // processBlock leaves its output in the block, so every sample is written again on
                // each pass, for silence too; otherwise the last output would become the next
                // input.
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            processor.processBlock (block, midi);
            next += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (next);
        }
    }

    ThalrenEQProcessor& processor;
    Signal signal;
    std::atomic<bool> running { true };
    std::thread worker;
};

// The expanded editor of a prepared processor with a shaped curve, on the test's screen.
struct ExpandedEditor
{
    explicit ExpandedEditor (int scalePercent)
    {
        processor = std::make_unique<ThalrenEQProcessor>();
        auto& p = *processor;
        p.uiEqCurveExpanded = true;
        p.uiEqKnobVisible = true;
        p.uiScalePercent = scalePercent;
        // The analyser's own defaults, whatever an earlier editor of the process chose.
        p.uiFftEnabled = true;
        // An index, not a size: 0, 1 and 2 stand for FFT orders 11, 12 and 13, so 1 means 4096
        // points.
        p.uiFftSize = 1;
        p.uiOctCorr = 1;
        p.uiDbScale = 12;
        p.uiFftViewCycle = 0;
        setReal (p, "msStereoMode", 0.0f);
        setReal (p, "lfGain", 4.0f);
        setReal (p, "lmfFreq", 240.0f);
        setReal (p, "lmfGain", -4.0f);
        setReal (p, "hmfGain", 6.0f);
        setReal (p, "hfGain", -2.0f);
        p.prepareToPlay (48000.0, 512);
        // JUCE hands ownership of the new editor to the caller, hence the delete in the
        // destructor.
        editor = dynamic_cast<ThalrenEQEditor*> (p.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (50);
    }
    ~ExpandedEditor()
    {
        // The processor forgets its active editor first, then the editor goes while the processor
        // it uses still exists. The unique_ptr frees the processor only after this body.
        processor->editorBeingDeleted (editor);
        delete editor;
        processor->releaseResources();
    }

    std::unique_ptr<ThalrenEQProcessor> processor;
    ThalrenEQEditor* editor = nullptr;
};

// CPU time used by the calling thread alone, so two readings can be subtracted only if both were
// taken on the same thread.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}
} // namespace

TEST (CurveInEditor, BottomBarSettingsReachTheViewAndTheProcessor)
{
    ExpandedEditor open (100);
    auto& e = *open.editor;
    auto& p = *open.processor;
    ASSERT_TRUE (e.eqFreqView->isVisible());
    EXPECT_EQ (e.eqFreqView->getBounds(), juce::Rectangle<int> (0, 678, 1140, 326));

    Pointer pointer (e);
    auto clickCentre = [&] (juce::Component& c, int mods = Pointer::left) {
        pointer.click (c, c.getLocalBounds().getCentre().toFloat(), mods);
        pumpFor (40);
    };
    // One click takes the index from 1 to 2, and with it the order from 12 to 13.
    clickCentre (e.bottomBar->getFftSizeButton());
    EXPECT_EQ (e.eqFreqView->getFftOrder(), 13);
    EXPECT_EQ (p.uiFftSize.load(), 2);
    clickCentre (e.bottomBar->getOctCorrButton(), Pointer::right);
    EXPECT_FLOAT_EQ (e.eqFreqView->getOctCorrSlope(), 0.0f);
    EXPECT_EQ (p.uiOctCorr.load(), 0);
    auto& toggle = e.bottomBar->getDbScaleToggle();
    // A click at the middle of the toggle picks 6 in place of the starting 12.
    pointer.click (toggle, { (float) toggle.getWidth() * 0.5f, (float) toggle.getHeight() * 0.5f });
    pumpFor (40);
    EXPECT_EQ (e.eqFreqView->getDbScale(), 6);
    EXPECT_EQ (p.uiDbScale.load(), 6);
    clickCentre (e.bottomBar->getFftButton());
    EXPECT_FALSE (e.eqFreqView->isFftEnabled());
    EXPECT_FALSE (p.fftFeedActive.load());
    clickCentre (e.bottomBar->getFftButton());
    EXPECT_TRUE (e.eqFreqView->isFftEnabled());
    EXPECT_TRUE (p.fftFeedActive.load());

    // A host restoring other settings moves the bar and the view without callbacks.
    p.uiFftSize = 0;
    p.uiDbScale = 3;
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    pumpFor (100);
    EXPECT_EQ (e.eqFreqView->getFftOrder(), 11);
    EXPECT_EQ (e.bottomBar->getFftSizeButton().getButtonText(), "2048");
    EXPECT_EQ (e.eqFreqView->getDbScale(), 3);

    // Hiding the curve stops the feed although the FFT switch stays on.
    e.toggleEQFreqView();
    pumpFor (60);
    // The feed needs both the FFT switch and a visible view, so either one going off has to stop
    // it.
    EXPECT_FALSE (p.fftFeedActive.load());
}

// Above the DC bin.
template <typename Spectrum>
static float loudestBin (const Spectrum& spectrumDb)
{
    // Needs at least two entries: with only one, max_element returns end(), which must not be
    // dereferenced.
    return *std::max_element (spectrumDb.begin() + 1, spectrumDb.end());
}

TEST (CurveInEditor, ScreenshotsOfTheExpandedLayoutPlaying)
{
    for (int percent : { 100, 200 })
        for (auto [signal, name] : { std::pair { Signal::sine, "sine" }, std::pair { Signal::pink, "pink" },
                                     std::pair { Signal::silence, "silence" } })
        {
            ExpandedEditor open (percent);
            {
                // The inner scope joins the audio thread before the screenshot and the checks
                // below.
                AudioThread audio (*open.processor, signal);
                pumpFor (1500); // the smoothed spectra settle
                // A busy machine can starve the audio thread: give the rings time to fill.
                const auto heard = [&] { return loudestBin (open.editor->eqFreqView->getPreSpectrumDb()) > -40.0f; };
                // Uses the same -40 dB limit as the final check, so a timeout here shows up as a
                // failure there. Silence never gets that loud and would wait the full ten seconds.
                if (signal != Signal::silence)
                    pumpUntil (heard, 10000);
            }
            pumpFor (60);
            auto& e = *open.editor;
            const auto shot = shotWithKnobArt (e);
            saveShot (shot, "curve", juce::String ("expanded_") + name + "_" + juce::String (percent));

            // Spectra drawn (or not, for silence) and never NaN.
            for (float v : e.eqFreqView->getPreSpectrumDb())
                ASSERT_TRUE (std::isfinite (v));
            const float loudest = loudestBin (e.eqFreqView->getPreSpectrumDb());
            if (signal == Signal::silence)
                EXPECT_LE (loudest, kSpectrumFloorDb + 1.0f);
            else
                EXPECT_GT (loudest, -40.0f) << name;
        }
}

TEST (CurveInEditor, ScreenshotsOfTheValuePopupAndItsEditor)
{
    for (int percent : { 100, 200 })
    {
        ExpandedEditor open (percent);
        auto& e = *open.editor;
        // Continuous Q adds the Q row to the popup, which stepped Q leaves out.
        setReal (*open.processor, "contQ", 1.0f);
        pumpFor (60);
        Pointer pointer (e);
        auto& view = *e.eqFreqView;
        pointer.move (view, view.nodePosition (EQFreqView::DragTarget::hmf));
        ASSERT_TRUE (pumpUntil ([&] { return view.getPopupAlpha() >= 1.0f; }, 2000));
        // The popup's rows are laid out when it is painted, so a paint has to come before
        // getPopupRowBounds is asked for a place to click.
        view.repaint();
        pumpFor (40);
        saveShot (view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f), "curve",
                  "popup_" + juce::String (percent));

        // Row 0 is the frequency.
        pointer.doubleClick (view, view.getPopupRowBounds (0).getCentre());
        pumpFor (60);
        ASSERT_NE (view.getValueEditor(), nullptr);
        saveShot (view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f), "curve",
                  "popup_editor_" + juce::String (percent));
        view.commitValueEditor (false);
        pumpFor (20);
    }
}

// Measurement, run by hand: the message thread's CPU share of an open expanded editor with
// the analyser on and pink noise playing (--gtest_also_run_disabled_tests).
TEST (CurveInEditor, DISABLED_MeasureEditorCpuShare)
{
    for (int order : { 0, 11, 12, 13 }) // 0: the analyser off, for comparison
        for (int percent : { 100, 200 })
        {
            ExpandedEditor open (percent);
            open.processor->uiFftEnabled = order != 0;
            // Turns an order into its index: 13 gives 2. The 0 of the comparison run would give
            // -11 and is clamped to 0.
            open.processor->uiFftSize = juce::jmax (0, order - 11);
            AudioThread audio (*open.processor, Signal::pink);
            // Keeps the cost of opening the window out of the measured interval.
            pumpFor (500);
            const double cpu0 = threadCpuSeconds();
            const double wall0 = juce::Time::getMillisecondCounterHiRes();
            pumpFor (5000);
            // CPU seconds over wall seconds: 0.25 s of work in 5 s gives 0.05, printed as 5.00 %.
            // The audio thread's work is not included, since the clock is per thread.
            const double share = (threadCpuSeconds() - cpu0)
                / ((juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0);
            std::printf ("editor message thread, order %d, %d %%: %.2f %% of one core\n", order, percent,
                         100.0 * share);
        }
}
