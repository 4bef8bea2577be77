// The EQ panel's layouts, its painted scales and readouts, and what the mouse does to them
// directly (scale labels, the gain readout editor).
#include "ui/panels/EQPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/panels/EQPanelText.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"

#include <cmath>

namespace korvid
{
namespace
{
constexpr float kSweep = 2.6179938f; // ±150°

float frequencyLabelAngle (int j)
{
    return 4.198f - 0.51783335f * (float) j;
}

// Stepped labels are evenly spaced by index, 30° apart with index 5 at the top, whatever their dB
// values. Continuous labels are placed by value, 12 dB spanning 150°, so a detent of 6 would lie
// at 75°.
float gainLabelAngle (int j, bool stepped)
{
    if (stepped)
        return (float) (j - 5) * juce::MathConstants<float>::pi / 6.0f;
    return kEqGainDetents[j] * kSweep / 12.0f;
}

// Rounded up so that a button sized from the result is not a fraction of a pixel narrower than its
// text.
int textWidthCeil (const juce::Font& f, const juce::String& text)
{
    return (int) std::ceil (fontcompat::textWidth (f, text));
}
} // namespace

int EQPanel::designPx (float v) const
{
    return designToPixels (v, getWidth());
}

// Recomputed from the current width on each call, so layout, painting and hit testing share one
// geometry. At one pixel per design unit, inner is 225 - 48 = 177, the first column's centre is x
// = 30 + 24 + 88.5 = 142.5, and cy is 48 + 88.5 = 136.5.
EQPanel::Columns EQPanel::columns() const
{
    Columns c {};
    c.pad = designPx (24);
    c.colW = designPx (225);
    c.inner = c.colW - 2 * c.pad;
    c.knobTop = designPx (48);
    for (int i = 0; i < 4; ++i)
    {
        c.colX[i] = designPx (30.0f + 285.0f * (float) i);
        c.cx[i] = (float) (c.colX[i] + c.pad) + 0.5f * (float) c.inner;
    }
    c.cy = (float) c.knobTop + 0.5f * (float) c.inner;
    return c;
}

// Gain labels lie on the inner circle and frequency labels on the outer one. The cosine is
// subtracted because y grows downwards, which puts angle 0 at the top. Gain positions also depend
// on stepGainOn, so the clickable spots move when stepping is switched.
juce::Point<float> EQPanel::arcLabelPosition (int band, int kind, int index) const
{
    const auto c = columns();
    const float angle = kind == 0 ? gainLabelAngle (index, stepGainOn) : frequencyLabelAngle (index);
    const float radius = (kind == 0 ? 0.42f : 0.62f) * (float) c.inner;
    return { c.cx[band] + std::sin (angle) * radius, c.cy - std::cos (angle) * radius };
}

//==============================================================================
void EQPanel::resized()
{
    const int w = getWidth();
    const auto c = columns();

    for (auto* k : freqKnobs)
        k->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    for (auto* k : gainKnobs)
        k->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    if (compactControlsOnly)
    {
        // The knobs leave the compact row by getting empty bounds, not by being made invisible, so
        // the full layout below only has to give them bounds again.
        for (int b = 0; b < 4; ++b)
        {
            freqKnobs[(size_t) b]->setBounds (0, 0, 0, 0);
            gainKnobs[(size_t) b]->setBounds (0, 0, 0, 0);
        }
        lfShelfSwitch.setVisible (false);
        hfShelfSwitch.setVisible (false);
        lfBellButton.setVisible (true);
        hfBellButton.setVisible (true);
        contFreqButton.setButtonText ("Continuous Freq");
        contQButton.setButtonText ("Continuous Q");

        // The text size follows the panel width but stays between 9 and 24 pixels, so the buttons
        // stop scaling with the panel beyond those limits.
        const auto font = playFontFor (*this, juce::jlimit (9.0f, 24.0f, (float) w * 12.0f / (float) kDesignWidth));
        const int h = designPx (28), gap = designPx (14), p = designPx (16);
        juce::Button* row[6] = { &eqInButton,     &lfBellButton,   &hfBellButton,
                                 &contGainButton, &contFreqButton, &contQButton };
        const int widths[6] = { 3 * h,
                                textWidthCeil (font, "LF Shelf") + 2 * p,
                                textWidthCeil (font, "HF Shelf") + 2 * p,
                                textWidthCeil (font, "Continuous Gain") + 2 * p,
                                textWidthCeil (font, "Continuous Freq") + 2 * p,
                                textWidthCeil (font, "Continuous Q") + 2 * p };
        // Six buttons have five gaps between them. The row is centred as a whole, so if the total
        // exceeds the width, x turns negative and the overflow is shared by both sides.
        int total = 5 * gap;
        for (int width : widths)
            total += width;
        int x = (w - total) / 2;
        const int y = (getHeight() - h) / 2;
        for (int i = 0; i < 6; ++i)
        {
            row[i]->setBounds (x, y, widths[i], h);
            x += widths[i] + gap;
        }
        return;
    }

    // Reverses the visibility and captions set by the compact branch. The captions must be
    // restored before the button widths are measured further down.
    lfShelfSwitch.setVisible (true);
    hfShelfSwitch.setVisible (true);
    lfBellButton.setVisible (false);
    hfBellButton.setVisible (false);
    contFreqButton.setButtonText ("Continuous Frequency");
    contQButton.setButtonText ("Continuous Q Control");

    for (auto* g : gainKnobs)
        g->noGlow = true; // the panel paints their glow, under the neighbouring pairs
    for (auto* f : freqKnobs)
    {
        f->noGlow = false;
        // The knob is handed the address of the processor's flag, not a copy, so a later change of
        // the setting needs no new layout.
        f->hoverGlowFlag = &processor.knobHoverGlow;
        f->showValueText = true;
        f->showValueOnHover = true;
        f->useTextFromValue = true;
    }

    const int y = designPx (8), h = designPx (26);
    eqInButton.setBounds (c.colX[0] + c.pad + c.inner / 2 - (3 * h) / 2, y, 3 * h, h);
    const auto font = playFontFor (*this, (float) designPx (14));
    juce::TextButton* cont[3] = { &contGainButton, &contFreqButton, &contQButton };
    for (int i = 0; i < 3; ++i)
    {
        // Each Continuous button is as wide as its caption plus padding and is centred over
        // columns 1 to 3; column 0 holds the EQ-in switch.
        const int bw = textWidthCeil (font, cont[i]->getButtonText()) + 2 * designPx (16);
        cont[i]->setBounds (c.colX[i + 1] + c.pad + c.inner / 2 - bw / 2, y, bw, h);
    }

    // Both sizes are given the parity of colW, which inner shares because it differs by twice the
    // pad. The halved margins are then exact and the two knobs stay concentric. With inner 177,
    // the gain knob is 173 (margin 2), while the frequency knob rounds to 170 and drops to 169
    // (margin 4).
    int gainSize = juce::roundToInt (0.98f * (float) c.inner);
    if ((c.colW - gainSize) % 2 != 0)
        --gainSize;
    int freqSize = juce::roundToInt (0.96f * (float) c.inner);
    if ((c.colW - freqSize) % 2 != 0)
        --freqSize;
    for (int b = 0; b < 4; ++b)
    {
        const int x0 = c.colX[b] + c.pad;
        gainKnobs[(size_t) b]->setBounds (x0 + (c.inner - gainSize) / 2, c.knobTop + (c.inner - gainSize) / 2, gainSize,
                                          gainSize);
        freqKnobs[(size_t) b]->setBounds (x0 + (c.inner - freqSize) / 2, c.knobTop + (c.inner - freqSize) / 2, freqSize,
                                          freqSize);
    }

    // The vertical design position is that of the switch's centre, hence the subtraction of half
    // its height. Horizontally each switch is centred midway between the two columns of its pair.
    const int sw = designPx (40), sh = designPx (49), sy = designPx (237) - sh / 2;
    lfShelfSwitch.setBounds ((c.colX[0] + c.colX[1]) / 2 + c.pad + c.inner / 2 - sw / 2, sy, sw, sh);
    hfShelfSwitch.setBounds ((c.colX[2] + c.colX[3]) / 2 + c.pad + c.inner / 2 - sw / 2, sy, sw, sh);
}

//==============================================================================
void EQPanel::paint (juce::Graphics& g)
{
    if (compactControlsOnly)
        return;
    paintEqArcs (g);

    // A component paints before its children, so a glow drawn here ends up beneath all the knobs,
    // including those of the next column.
    if (processor.knobHoverGlow.load())
        for (auto* k : gainKnobs)
            if (k->isMouseOverOrDragging (true))
                k->paintGlowInParent (g, k->getBounds());
}

void EQPanel::paintEqArcs (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const auto c = columns();
    const auto freqFont = playBoldFontFor (*this, w * 14.0f / (float) kDesignWidth);

    for (int i = 0; i < 4; ++i)
    {
        const float p = freqKnobs[(size_t) i]->getPointerProportion();
        // Lights the label nearest the pointer, even between steps: a proportion of 0.4 gives 2.4
        // and lights index 2. The clamps keep the index inside the seven labels.
        const int sel = juce::jlimit (0, 6, juce::roundToInt (6.0f * juce::jlimit (0.0f, 1.0f, p)));
        // Only the wording comes from this table. In a relabelled style the knob itself still runs
        // on the band's own table.
        const float* table = shownStepTable (i, styleIndex);

        g.setFont (freqFont);
        for (int j = 0; j < 7; ++j)
        {
            const bool lit = j == sel || (hoverKind == 1 && hoverBand == i && hoverIndex == j);
            g.setColour (lit ? colours::stepLabelLit : colours::stepLabel.withAlpha (0.85f));
            const auto at = arcLabelPosition (i, 1, j);
            drawTextInkCentred (g, freqFont, stepLabelText (table[j]), at.x, at.y);
        }

        // The radius repeats the 0.42 that arcLabelPosition uses for gain labels. Change both
        // together, or the clickable spots will part from the drawn scale.
        drawGainDbArc (g, *this, c.cx[i], c.cy, 0.42f * (float) c.inner, w * 20.0f / (float) kDesignWidth,
                       gainKnobs[(size_t) i]->getValue(), stepGainOn ? 0.0f : kSweep, true,
                       hoverKind == 0 && hoverBand == i ? hoverIndex : -1, nullptr, 0, 12.0f);
    }
}

void EQPanel::paintOverChildren (juce::Graphics& g)
{
    if (compactControlsOnly)
        return;
    // Cleared before the stepped-mode return, so after such a paint mouseDoubleClick finds no
    // readout to open. In continuous mode the loop below fills them again.
    for (auto& r : gainValueRects)
        r = {};
    if (stepGainOn)
        return;

    g.setFont (playFontFor (*this, (float) getWidth() * 12.0f / (float) kDesignWidth));
    for (int i = 0; i < 4; ++i)
    {
        auto& knob = *gainKnobs[(size_t) i];
        const auto rect = gainReadoutRect (i);
        gainValueRects[(size_t) i] = rect;
        // The typed editor covers this readout, so its text is left out, but its rectangle has
        // already been recorded.
        if (i == gainEditorBand)
            continue;
        // A muted band's readout dims with its knob.
        const bool dimmed = ! knob.isEnabled() || knob.getProperties().getWithDefault (props::visuallyDisabled, false);
        g.setColour (colours::text.withAlpha (dimmed ? 0.4f : 0.9f));
        g.drawText (knob.getTextFromValue (knob.getValue()), rect, juce::Justification::centred, false);
    }
}

juce::Rectangle<int> EQPanel::gainReadoutRect (int band) const
{
    // The readout is centred 0.52 of inner below the knob centre, then raised by 3 units. At one
    // pixel per unit its top is 48 + 88.5 + 92.04 - 7, rounded to 222, less 3, which is 219.
    const auto c = columns();
    const int rw = designPx (70), rh = designPx (14);
    return { juce::roundToInt (c.cx[band]) - rw / 2,
             juce::roundToInt ((float) c.knobTop + 0.5f * (float) c.inner + 0.52f * (float) c.inner - 0.5f * (float) rh)
                 - designPx (3),
             rw, rh };
}

//==============================================================================
bool EQPanel::arcLabelAt (juce::Point<float> p, int& band, int& kind, int& index) const
{
    // The first hit wins: bands go left to right, and a band's gain labels are tried before its
    // frequency labels where the boxes overlap. The tolerances are half extents, so a gain label's
    // box is 50 by 30 design units. On a miss the outputs are left untouched, which is why callers
    // start them at -1.
    const float w = (float) getWidth();
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 11; ++j)
        {
            const auto at = arcLabelPosition (i, 0, j);
            if (std::abs (p.x - at.x) <= w * 25.0f / (float) kDesignWidth
                && std::abs (p.y - at.y) <= w * 15.0f / (float) kDesignWidth)
            {
                band = i;
                kind = 0;
                index = j;
                return true;
            }
        }
        for (int j = 0; j < 7; ++j)
        {
            const auto at = arcLabelPosition (i, 1, j);
            if (std::abs (p.x - at.x) <= w * 29.0f / (float) kDesignWidth
                && std::abs (p.y - at.y) <= w * 10.0f / (float) kDesignWidth)
            {
                band = i;
                kind = 1;
                index = j;
                return true;
            }
        }
    }
    return false;
}

void EQPanel::mouseMove (const juce::MouseEvent& e)
{
    int b = -1, k = -1, n = -1;
    arcLabelAt (e.position, b, k, n);
    // Repaints only when the label under the mouse changes, not on each movement. Leaving a label
    // counts as a change, because a miss keeps all three at -1.
    if (b != hoverBand || k != hoverKind || n != hoverIndex)
    {
        hoverBand = b;
        hoverKind = k;
        hoverIndex = n;
        repaint();
    }
}

void EQPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverBand != -1)
    {
        hoverBand = hoverKind = hoverIndex = -1;
        repaint();
    }
}

void EQPanel::mouseDown (const juce::MouseEvent& e)
{
    int band = -1, kind = -1, index = -1;
    if (! arcLabelAt (e.position, band, kind, index))
        return;
    if (kind == 1)
    {
        // Takes the value from the band's own table even when the label shows another one. The
        // index is the same in both, so the knob lands on the step whose label was clicked.
        setKnobValueAsGesture (*freqKnobs[(size_t) band], bandStepTable (band)[index]);
        return;
    }
    // A muted band's gain knob is disabled: its labels must not change it either.
    auto& gain = *gainKnobs[(size_t) band];
    if (gain.isEnabled())
        setKnobValueAsGesture (gain, kEqGainDetents[index]);
}

void EQPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto& r = gainValueRects[(size_t) i];
        if (r.getWidth() > 0 && r.getHeight() > 0 && r.contains (e.getPosition()))
        {
            openGainValueEditor (i);
            return;
        }
    }
}

//==============================================================================
void EQPanel::openGainValueEditor (int band)
{
    // Drops any edit in progress before the band is checked, so a call with an invalid or muted
    // band still dismisses an open editor.
    commitGainValueEditor (false);
    if (band < 0 || band > 3 || ! gainKnobs[(size_t) band]->isEnabled())
        return;

    auto& knob = *gainKnobs[(size_t) band];
    gainEditor.onClose = [this] { gainEditorBand = -1; };
    // Set anew on each opening, because the handler is tied to this band's knob. Text that
    // parseBandGain rejects arrives as NaN and leaves the gain alone.
    gainEditor.onCommit = [this, &knob] (const InlineValueEditor::Typed& typed) {
        // A band muted meanwhile keeps its gain.
        const double v = parseBandGain (typed.text);
        if (knob.isEnabled() && std::isfinite (v))
            setKnobValueAsGesture (knob, v);
    };
    gainEditor.open (*this, gainReadoutRect (band),
                     { playFontFor (*this, (float) getWidth() * 12.0f / (float) kDesignWidth),
                       juce::Justification::centred, colours::editorBackground, colours::text, colours::accent },
                     knob.getTextFromValue (knob.getValue()), InlineValueEditor::Limits { -12.0, 12.0 });
    // Assigned last, since closing an earlier editor resets it to -1 through onClose.
    gainEditorBand = band;
}

void EQPanel::commitGainValueEditor (bool apply)
{
    gainEditor.close (apply);
}

} // namespace korvid
