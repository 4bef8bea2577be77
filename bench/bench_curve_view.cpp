#include "../tests/PinkNoise.h"
#include "BenchCases.h"

#include "processor/PluginProcessor.h"
#include "ui/panels/EQFreqView.h"
#include "ui/toolkit/CustomLookAndFeel.h"

#include <cmath>
#include <cstdio>

// Message-thread cost of the response-curve view: one analyser frame (two transforms and the
// repaint they cause, drawn into an image as the window would) at each FFT size, and one
// full curve rebuild. Times are per frame or per rebuild, in microseconds.

namespace
{
void setParam (korvid::ThalrenEQProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Rings full of pink-ish noise: what the analyser sees while music plays.
void feedRings (korvid::ThalrenEQProcessor& p)
{
    p.fftFeedActive = true;
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    PinkNoise pink (3);
    for (int n = 0; n < 40; ++n)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = 0.1f * pink.next();
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        p.processBlock (block, midi);
    }
}

void report (const char* label, const korvid::bench::Timing& t)
{
    std::printf ("%-52s best %8.1f us   median %8.1f us\n", label, t.bestNsPerFrame / 1000.0,
                 t.medianNsPerFrame / 1000.0);
    std::fflush (stdout);
}
} // namespace

KORVID_BENCH (curveViewFrames)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    korvid::ThalrenEQProcessor p;
    setParam (p, "lfGain", 4.0f);
    setParam (p, "hmfGain", -6.0f);
    p.prepareToPlay (48000.0, 512);
    feedRings (p);

    for (float scale : { 1.0f, 2.0f })
    {
        // The expanded layout's view: 1140 × 326 at 100 %.
        const int w = juce::roundToInt (1140.0f * scale), h = juce::roundToInt (326.0f * scale);
        korvid::CustomLookAndFeel laf;
        korvid::EQFreqView view (p);
        view.setLookAndFeel (&laf);
        view.setBounds (0, 0, w, h);
        view.setFftChannelContext (false, false, true, 0);
        juce::Image image (juce::Image::RGB, w, h, true);

        // What the audio thread writes between two editor ticks at 48 kHz: the rings' write
        // positions move on (their content stays the noise written above).
        auto tick = [&p] {
            constexpr int mask = korvid::ThalrenEQProcessor::kFftRingSize - 1;
            p.preEqRingWrite = (p.preEqRingWrite.load() + 1600) & mask;
            p.postEqRingWrite = (p.postEqRingWrite.load() + 1600) & mask;
        };

        for (int order : { 11, 12, 13 })
        {
            view.setFftOrder (order);
            for (int i = 0; i < 8; ++i)
            {
                tick();
                view.updateFFT(); // a frame of fresh samples is known only after a few ticks
            }
            char label[96];
            std::snprintf (label, sizeof (label), "analyser frame, order %d, %d%% (transforms)", order,
                           (int) (scale * 100));
            report (label, korvid::bench::timeRepeated (1, [&] {
                        tick();
                        view.updateFFT();
                    }));
            std::snprintf (label, sizeof (label), "analyser frame, order %d, %d%% (transforms + paint)", order,
                           (int) (scale * 100));
            report (label, korvid::bench::timeRepeated (1, [&] {
                        tick();
                        view.updateFFT();
                        juce::Graphics g (image);
                        view.paintEntireComponent (g, false);
                    }));
        }
        view.setLookAndFeel (nullptr);
    }

    korvid::EQFreqView view (p);
    report ("curve rebuild, linked", korvid::bench::timeRepeated (1, [&] { view.rebuildCurve(); }));
    setParam (p, "stereoLink", 0.0f);
    setParam (p, "fltr", 1.0f);
    view.setEqDisplay (1, false);
    report ("curve rebuild, two curves with the band limit",
            korvid::bench::timeRepeated (1, [&] { view.rebuildCurve(); }));
    p.releaseResources();
}
