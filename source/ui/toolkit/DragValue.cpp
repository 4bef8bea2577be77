/*
 * Turns mouse gestures and typed text into changes of one parameter, and paints what it holds.
 * Dragging and resetting work in the parameter's normalised 0 to 1, while the shown text, the fill
 * and the typed entry use its real units. A press opens a host change gesture, the drag writes
 * values inside it and the release closes it, with the dragging flag tying the three together. A
 * double-click arrives after the second release, so it can look back at how the last two gestures
 * went.
 */
#include "DragValue.h"

#include "SecondaryClick.h"

#include "CustomLookAndFeel.h"
#include "FontCompat.h"
#include "UiScale.h"

#include "processor/ParameterGesture.h"

namespace korvid
{

DragValue::DragValue (juce::RangedAudioParameter& p, juce::String text, juce::Colour c, int places)
    : parameter (p),
      label (std::move (text)),
      colour (c),
      decimals (places)
{
    // This is the real value at the top of the range, which paint divides by. A top of zero or
    // below is replaced by 1, so the division stays defined.
    maxValue = parameter.convertFrom0to1 (1.0f);
    if (maxValue <= 0.0f)
        maxValue = 1.0f;
    // The callback ignores its argument because paint reads the parameter afresh.
    attachment = std::make_unique<ParamCallbackAttachment> (
        parameter, [this] (float) { repaint(); }, nullptr);
    attachment->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

DragValue::~DragValue()
{
    // Ends the parameter callbacks before the members are destroyed, since the callback captures
    // this.
    attachment.reset();
}

DragValue::Areas DragValue::areas() const
{
    const auto b = getLocalBounds();
    Areas a;
    // With fontHeight 12 and a width of 100, the pad is 11 and the inner width 78. The label then
    // gets 41 pixels from x 11, and the value the remaining 37, from x 52 to 89.
    a.pad = juce::roundToInt (fontHeight * 0.9f);
    a.innerWidth = juce::jmax (0, b.getWidth() - 2 * a.pad);
    const int labelW = juce::jmin (juce::roundToInt ((float) a.innerWidth * 0.52f), a.innerWidth);
    a.label = { b.getX() + a.pad, b.getY(), labelW, b.getHeight() };
    a.value = { b.getX() + a.pad + labelW, b.getY(), a.innerWidth - labelW, b.getHeight() };
    return a;
}

juce::Font DragValue::font() const
{
    return makeFont (typeface, fontHeight);
}

void DragValue::mouseDown (const juce::MouseEvent& e)
{
    // Returning here leaves dragging false, so the drag and release that follow this press are
    // ignored and no host gesture is opened.
    if (isSecondaryClick (e.mods))
    {
        // Also while disabled: a muted control must stay un-mutable.
        if (onRightClick)
            onRightClick();
        return;
    }
    if (! isEnabled())
        return;
    movedInGesture = false;
    // Must be matched by endChangeGesture, which mouseUp calls when dragging is set.
    parameter.beginChangeGesture();
    dragStartValue = dragValue = parameter.getValue();
    dragging = true;
    dragStartPos = e.position;
}

void DragValue::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Once set, this stays set until the next press, even if the pointer comes back. It does not
    // hold the value back, which follows the pointer from the first pixel; it just tells a drag
    // from a click for the double-click reset.
    if (e.position.getDistanceFrom (dragStartPos) >= 4.0f)
        movedInGesture = true;
    const float dx = e.position.x - dragStartPos.x;
    const float dy = dragStartPos.y - e.position.y;
    // The axis with the larger movement wins, and a tie goes to the vertical. The offset counts
    // from the press, not from the last event: starting at 0.5, 40 pixels right and 10 up give 0.5
    // + 40 * 0.005 = 0.7.
    const float d = std::abs (dy) < std::abs (dx) ? dx : dy;
    const float v = juce::jlimit (0.0f, 1.0f, dragStartValue + d * 0.005f);
    parameter.setValueNotifyingHost (v);
    dragValue = v;
    repaint();
}

void DragValue::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // Shifts the history by one gesture. After a double-click's second release, the two flags
    // describe its first and second press.
    previousGestureMoved = lastGestureMoved;
    lastGestureMoved = movedInGesture;
    dragging = false;
    parameter.endChangeGesture();
    repaint();
}

void DragValue::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const auto value = areas().value;
    const auto x = e.position.x, y = e.position.y;
    if (x >= (float) value.getX() && x < (float) value.getRight() && y >= 0.0f && y < (float) getHeight())
    {
        openValueEditor();
        return;
    }
    // If either press was really a drag, the user has just set a value, and a reset would throw it
    // away.
    if (lastGestureMoved || previousGestureMoved)
        return;
    // The reset is one change of its own for the host (undo, automation), not a bare value.
    setAsHostGesture (parameter, parameter.getDefaultValue());
    dragStartValue = dragValue = parameter.getValue();
    repaint();
}

void DragValue::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

juce::Rectangle<int> DragValue::valueEditorRect() const
{
    const auto b = getLocalBounds();
    const auto a = areas();
    // The box is sized for the text of the largest value, so it keeps its width whatever is shown
    // now. With fontHeight 12, a text width of 30 and a component 100 wide, it runs from x 54 to
    // 99, 10 pixels past the value area.
    const int tw = (int) std::ceil (fontcompat::textWidth (font(), juce::String (maxValue, decimals)));
    const int w0 = juce::roundToInt (fontHeight * 0.8f);
    const int height = juce::roundToInt (fontHeight * 1.5f);
    const int x = b.getX() + a.pad + a.innerWidth - (w0 + tw) + 5;
    const int y = b.getY() + b.getHeight() / 2 - height / 2;
    return { x, y, w0 + tw + 5, height };
}

void DragValue::openValueEditor()
{
    const auto& range = parameter.getNormalisableRange();
    valueEditor.onCommit = [this] (const InlineValueEditor::Typed& typed) { applyTypedValue (typed); };
    valueEditor.open (*this, valueEditorRect(),
                      { font(), juce::Justification::centredRight, colours::fieldBackground, colours::text, colour },
                      shownValueText(), InlineValueEditor::Limits { range.start, range.end });
}

void DragValue::commitValueEditor (bool apply)
{
    valueEditor.close (apply);
}

// Also the reference that applyTypedValue compares with, so the editor must be opened with exactly
// this text.
juce::String DragValue::shownValueText() const
{
    return juce::String (parameter.convertFrom0to1 (parameter.getValue()), decimals);
}

void DragValue::applyTypedValue (const InlineValueEditor::Typed& typed)
{
    // The text still showing the value (opened and clicked away) does not re-quantise it to
    // the shown decimals.
    if (typed.text.trim() == shownValueText())
        return;
    // The parameter parses the text itself and returns a normalised value. A result that is not
    // finite or lies outside 0 to 1 is dropped rather than clamped, leaving the parameter as it
    // was.
    const float normalised = parameter.getValueForText (typed.text);
    if (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
        setAsHostGesture (parameter, normalised);
}

void DragValue::paint (juce::Graphics& g)
{
    const float k = windowScale (*this, 0.75f, 2.0f);
    const float r = 4.0f * k;
    const auto local = getLocalBounds().toFloat();
    auto inset = [] (juce::Rectangle<float> b, float by) {
        return juce::Rectangle<float> (b.getX() + by, b.getY() + by, juce::jmax (0.0f, b.getWidth() - 2.0f * by),
                                       juce::jmax (0.0f, b.getHeight() - 2.0f * by));
    };
    const auto R = inset (local, k / 2.0f);

    // During a drag the box follows the dragged position instead of reading the parameter back.
    const float n = dragging ? dragValue : parameter.getValue();
    const float real = parameter.convertFrom0to1 (n);
    // The share is taken in real units, so a skewed range still fills in proportion to the number
    // shown: 5 of 20 fills a quarter. Negative values give an empty bar.
    const float f = juce::jlimit (0.0f, 1.0f, real / maxValue);
    const bool on = real > 0.0001f;

    g.setColour (colours::fieldBackground);
    g.fillRoundedRectangle (R, r);
    if (f > 0.001f)
    {
        const juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (getLocalBounds());
        g.setColour (colour.withAlpha (0.15f));
        g.fillRoundedRectangle ({ R.getX(), R.getY(), juce::jmax (f * R.getWidth(), 0.0f), R.getHeight() }, r);
    }
    g.setColour (on ? colour.withAlpha (0.55f) : colours::fieldOutline);
    g.drawRoundedRectangle (inset (local, k), r, k);

    g.setFont (font());
    const auto a = areas();
    g.setColour (on ? colour : colours::text.withAlpha (0.5f));
    g.drawText (label, a.label, juce::Justification::centredLeft, false);
    g.setColour (on ? colours::text : colours::text.withAlpha (0.5f));
    g.drawText (on ? juce::String (real, decimals) : juce::String ("OFF"), a.value, juce::Justification::centredRight,
                false);

    // Drawn last so that it dims the fill, border and text together. The property gives the same
    // look to a control that still takes input.
    if (! isEnabled() || props::isSet (*this, props::visuallyDisabled))
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (R, r);
    }
}

} // namespace korvid
