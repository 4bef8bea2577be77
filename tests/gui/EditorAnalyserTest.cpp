#include "ui/toolkit/KnobStripStore.h"
#include "PanelTestSupport.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

// After gtest and JUCE: Xlib's macros clash with names in their headers.
#include "../host/EditorCapture.h"

using namespace korvid;
using namespace korvid::test;

namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The window once it has stopped changing: on a loaded machine a paint can still be on its
// way when a capture is taken, and the comparison would take it for a stale stroke.
juce::Image settledCapture (juce::Component& c)
{
    pumpFor (150);
    auto last = host::captureWindow (c);
    for (int i = 0; i < 50; ++i)
    {
        pumpFor (40);
        auto next = host::captureWindow (c);
        if (samePixels (next, last))
            return next;
        last = next;
    }
    return last;
}
} // namespace

// The analyser repaints only the strips of the plot its spectra move in: what the window shows
// after many such frames is what a full repaint of the same spectra shows.
TEST (EditorAnalyser, PartialRepaintsShowWhatAFullRepaintShows)
{
    LiveProcessor live;
    live.processor.uiScalePercent = 100;
    live.processor.uiEqCurveExpanded = true;
    live.processor.uiEqKnobVisible = true;
    auto* editor = dynamic_cast<ThalrenEQEditor*> (live.processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpFor (300);
    // The knobs' film strips arrive from worker threads; one arriving between the two captures
    // would repaint its knob in one of them only.
    ASSERT_TRUE (pumpUntil ([] { return korvid::knobArtSettled(); }, 20000));
    editor->stopUpdates(); // the test runs the ticks itself

    // A tone that moves in level and frequency, so every frame moves the spectra.
    for (int frame = 0; frame < 40; ++frame)
    {
        live.playSine (-6.0f - 4.0f * (float) (frame % 5), 4, 150.0 * std::pow (1.12, frame));
        editor->timerCallback();
        pumpFor (40);
    }
    const auto plot = editor->getLocalArea (editor->eqFreqView.get(), editor->eqFreqView->getLocalBounds());
    const auto afterFrames = settledCapture (*editor);
    ASSERT_TRUE (afterFrames.isValid());
    editor->eqFreqView->repaint();
    const auto afterFullRepaint = settledCapture (*editor);

    int differing = 0, inked = 0;
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = plot.getX(); x < plot.getRight(); ++x)
        {
            const auto a = afterFrames.getPixelAt (x, y), b = afterFullRepaint.getPixelAt (x, y);
            // The renderer may round an anti-aliased edge one step differently under another
            // clip; a stale or missing stroke differs by far more.
            const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()) });
            differing += d > 2 ? 1 : 0;
            inked += a.getBrightness() > 0.15f ? 1 : 0;
        }
    EXPECT_EQ (differing, 0);
    EXPECT_GT (inked, 2000); // the spectra, the curve and the labels were there to compare
    live.processor.editorBeingDeleted (editor);
    delete editor;
    pumpFor (10);
}
