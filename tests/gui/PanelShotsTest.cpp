#include "PanelTestSupport.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/MicLinePanel.h"
#include "ui/panels/TrimMeterRow.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;

// The three panels where the editor's collapsed layout puts them, with a sine playing so the
// meters show a level; saved at 100 % and 200 % for a look (build tree, artefacts/panels).
TEST (PanelShots, ThreePanelsAtBothScales)
{
    for (int width : { 1140, 2280 })
    {
        SCOPED_TRACE (width);
        LiveProcessor live;
        live.setReal ("stepGain", width == 2280 ? 0.0f : 1.0f); // both gain modes get a look
        live.setReal ("lmfGain", 4.0f);
        live.setReal ("hfShelf", 1.0f);
        live.setReal ("drive", 35.0f);
        live.setReal ("clipper", 1.0f);
        live.playSine (-14.0f, 120);

        const float s = (float) width / 1140.0f;
        auto d = [s] (int v) { return juce::roundToInt ((float) v * s); };
        WidgetWindow window (s, 600);
        auto* row = new TrimMeterRow (live.processor);
        auto* mic = new MicLinePanel (live.processor);
        auto* eq = new EQPanel (live.processor);
        for (juce::Component* c : { (juce::Component*) row, (juce::Component*) mic, (juce::Component*) eq })
            window.addAndMakeVisible (c);
        row->setBounds (0, d (8), width, d (80));
        mic->setBounds (0, d (104), width, d (112));
        eq->setBounds (0, d (232), width, d (294));
        for (int i = 0; i < 6; ++i)
            row->updateMeters();
        row->updateNumberLabels();
        pumpFor (150); // the meters rebuild their images after a settle time

        const auto shot = shotWithKnobArt (window);
        saveShot (shot, "panels", "panels_" + juce::String (juce::roundToInt (s * 100.0f)));
        EXPECT_EQ (shot.getWidth(), width);
        EXPECT_NE (row->inValueLabel.getText(), "-80.0");
        // Each panel draws its controls over the window's flat fill (its plate is the editor's
        // background, not here), and its labels' texts fit.
        for (juce::Component* c : { (juce::Component*) row, (juce::Component*) mic, (juce::Component*) eq })
        {
            EXPECT_LT (dominantColourFraction (shot, c->getBounds()), 0.9f) << c->getName();
            for (auto* d : descendantsOf (*c))
                if (auto* label = dynamic_cast<juce::Label*> (d); label != nullptr && label->isShowing())
                    EXPECT_LT (labelTextOverflow (*label), 1.0f) << label->getText();
        }
    }
}
