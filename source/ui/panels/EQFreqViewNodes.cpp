// Editing on the curve: dragging, resetting, muting and Q by wheel on the band nodes, the
// hover popup with the band's values and its inline value editor.

#include "ui/panels/EQFreqView.h"

#include "processor/ParameterGesture.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/SecondaryClick.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"

#include <cmath>
#include <cstring>

namespace korvid
{
namespace
{
// The wait before a hovered node's popup starts to fade in, the time of a full fade, and how long
// the popup lingers after the pointer has left node or popup.
constexpr double kPopupDelayMs = 300.0;
constexpr double kPopupFadeMs = 180.0;
constexpr double kPopupHoldMs = 2000.0;
// One wheel notch (kWheelDeltaPerNotch, UiScale.h) is one Q step.
constexpr float kQStepPerNotch = 0.05f;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

float realValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue()));
}

// Opens no change gesture itself. A drag brackets its calls with the gestures begun in mouseDown
// and ended in endDrag; other callers have to bring their own.
void setReal (juce::RangedAudioParameter& p, float v)
{
    p.setValueNotifyingHost (p.convertTo0to1 (v));
}
} // namespace

//==============================================================================
EQFreqView::DragTarget EQFreqView::hitTest (juce::Point<float> p) const
{
    const float r = 14.4f * windowScale (*this, 0.75f, 2.0f);
    const auto layout = makeLayout();
    // Bands are tried from LF to HF and the first node within reach wins, not the nearest, so
    // where two nodes overlap the earlier band is picked.
    for (auto t : { DragTarget::lf, DragTarget::lmf, DragTarget::hmf, DragTarget::hf })
    {
        const float hz = bandFreqHz (t);
        if (std::isnan (hz))
            continue;
        const juce::Point<float> node (layout.xOfFreq (hz), layout.yOfDb (bandNodeDb (t)));
        if (node.getDistanceFrom (p) <= r)
            return t;
    }
    return DragTarget::none;
}

std::pair<float, float> EQFreqView::bandFreqDisplayRange (DragTarget t) const
{
    const auto* p = param (bandFreqId (t));
    if (p == nullptr)
        return { 0.0f, 0.0f };
    const auto& range = p->getNormalisableRange();
    const int style = styleChoice();
    const float a = curvemap::shownFreqForParam ((int) t, range.start, style);
    const float b = curvemap::shownFreqForParam ((int) t, range.end, style);
    return { a, juce::jmax (a, b) };
}

bool EQFreqView::isFreqRow (int row) const
{
    if (row < 0 || row > 2 || popupRowParamIds[row] == nullptr)
        return false;
    const char* freqId = bandFreqId (popupBand);
    return freqId != nullptr && std::strcmp (freqId, popupRowParamIds[row]) == 0;
}

void EQFreqView::setBandFreq (DragTarget t, float hz)
{
    if (auto* p = param (bandFreqId (t)))
        setReal (*p, curvemap::paramFreqForShown ((int) t, hz, styleChoice(), paramOn (Param::stepFreq)));
}

void EQFreqView::resetBand (DragTarget t)
{
    // Frequency and gain only, each as a gesture of its own; Q keeps its value.
    for (const char* id : { bandFreqId (t), bandGainId (t) })
        if (auto* p = param (id))
            setAsHostGesture (*p, p->getDefaultValue());
    rebuildCurve();
    repaint();
}

void EQFreqView::toggleBandMute (DragTarget t)
{
    const int band = muteBandIndex (t);
    if (band < 0)
        return;
    auto& flag = processor.muteFlags[(size_t) MuteFlag::eqGain (band, muteChIdx())];
    bool expected = flag.load();
    // Flips the flag atomically. A failed exchange loads the current value into expected, so the
    // next try inverts that value and a change made by another thread in between is not
    // overwritten.
    while (! flag.compare_exchange_weak (expected, ! expected)) {}

    // No parameter value changes with a mute, so an update is requested explicitly through the
    // band's gain parameter.
    if (const char* gainId = bandGainId (t))
        processor.forceParameterUpdate (gainId);
    rebuildCurve();
    repaint();
    markNonParameterStateChanged();
    if (onBandMuteToggled)
        onBandMuteToggled();
}

void EQFreqView::markNonParameterStateChanged()
{
    // The mutes travel in the saved state but are no parameters: tell the host the project
    // has changed, or it would not offer to save it.
    processor.markNonParameterStateChanged();
}

//==============================================================================
void EQFreqView::mouseMove (const juce::MouseEvent& e)
{
    const bool fftHover = fftEnabled && ! monoInput && fftLabelBounds.contains (e.position);
    const bool editHover = ! monoInput && ! stereoLinked && editLabelBounds.contains (e.position);
    if (fftHover != fftLabelHover || editHover != editLabelHover)
    {
        fftLabelHover = fftHover;
        editLabelHover = editHover;
        repaint();
    }

    const bool pointing = hitTest (e.position) != DragTarget::none || editHover || fftHover;
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // timerCallback stops the timer once the popup is gone, so a move has to start it again for a
    // hovered node to be noticed.
    startTimerHz (60);
}

void EQFreqView::mouseEnter (const juce::MouseEvent&)
{
    startTimerHz (60);
}

void EQFreqView::mouseExit (const juce::MouseEvent&)
{
    if (fftLabelHover || editLabelHover)
    {
        fftLabelHover = editLabelHover = false;
        repaint();
    }
    // A drag may run outside the view: its band stays the hovered one and its popup stays up until
    // the button is released.
    if (dragTarget != DragTarget::none)
        return;
    hoverTarget = DragTarget::none;
    if (! valueEditor.isOpen()) // moving into the popup's editor leaves the view too
        startPopupFadeOut();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void EQFreqView::mouseDown (const juce::MouseEvent& e)
{
    dragMoved = false;

    if (! monoInput)
    {
        if (! stereoLinked && editLabelBounds.contains (e.position))
        {
            dragging = false;
            dragTarget = DragTarget::none;
            if (onChannelSwapRequested)
                onChannelSwapRequested();
            return;
        }
        if (handleFftLabelClick (e))
            return;
    }

    // The secondary click only mutes: it never starts a drag, so it cannot move the band.
    if (isSecondaryClick (e.mods))
    {
        const auto t = hitTest (e.position);
        if (t != DragTarget::none)
            toggleBandMute (t);
        return;
    }

    if (popupVisible() && popupBounds.contains (e.position))
        return; // rows are edited by a double-click

    const auto t = hitTest (e.position);
    dragTarget = t;
    if (t == DragTarget::none)
    {
        hideValuePopup();
        repaint();
        return;
    }

    // A muted band takes no edits unless editWhileBypassed is set; a press on it ends here without
    // a reset or a drag.
    const bool locked = isBandMuted (t) && ! processor.editWhileBypassed.load();
    // A second click resets only if the press before it stayed a click. A drag followed quickly by
    // another press would otherwise count as a double-click and throw the dragged values away.
    if (locked || (e.getNumberOfClicks() >= 2 && ! lastGestureDragged))
    {
        if (! locked)
            resetBand (t);
        dragging = false;
        dragTarget = DragTarget::none;
        hideValuePopup();
        repaint();
        return;
    }

    dragFreqParam = param (bandFreqId (t));
    dragGainParam = param (bandGainId (t));
    if (dragFreqParam == nullptr || dragGainParam == nullptr)
    {
        dragFreqParam = dragGainParam = nullptr;
        dragTarget = DragTarget::none;
        return;
    }

    // mouseDrag works out its positions from these start values, not from the previous event, so
    // snapping to steps or detents does not eat up small movements.
    dragStartPos = e.position;
    dragStartHz = bandFreqHz (t);
    dragStartDb = bandNodeDb (t);
    showValuePopup (t, true);
    // Both gestures stay open until endDrag, so the host sees the whole drag as one edit of each
    // parameter.
    dragGainParam->beginChangeGesture();
    dragFreqParam->beginChangeGesture();
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void EQFreqView::mouseDrag (const juce::MouseEvent& e)
{
    // The 4 px only settle whether this press counts as a drag for the next double-click. The
    // values below follow the pointer from the first event.
    if (e.position.getDistanceFrom (dragStartPos) >= 4.0f)
        dragMoved = true;

    const auto t = dragTarget;
    if (t == DragTarget::none || dragFreqParam == nullptr || dragGainParam == nullptr)
        return;

    hoverTarget = t;
    showValuePopup (t, false);

    const auto l = makeLayout();
    const int style = styleChoice();
    // The pointer's travel is added to the node's starting place, so a node gripped off its centre
    // does not jump. The limit keeps the frequency within the plot's ends.
    const float x = juce::jlimit (l.plotX, l.plotX + l.plotW,
                                  l.xOfFreq (dragStartHz) + (e.position.x - dragStartPos.x));
    setReal (*dragFreqParam, curvemap::paramFreqForShown ((int) t, l.freqOfX (x), style, paramOn (Param::stepFreq)));

    // Screen y grows downwards, hence start minus current. With 18 dB over 360 px, moving up 40 px
    // adds 2 dB.
    float gain = dragStartDb + (dragStartPos.y - e.position.y) * l.fullRangeDb / juce::jmax (1.0f, l.plotH);
    gain = juce::jlimit (-12.0f, 12.0f, gain);
    if (paramOn (Param::stepGain))
        gain = curvemap::nearestGainDetent (gain);
    setReal (*dragGainParam, gain);

    // The node shows what the parameters hold after their snapping.
    dragging = false;
    dragHz = curvemap::shownFreqForParam ((int) t, realValue (*dragFreqParam), style);
    dragDb = realValue (*dragGainParam);
    dragging = true;
}

// Ends the gestures mouseDown began and forgets the pointers, so a second call has nothing left to
// end.
void EQFreqView::endDrag()
{
    if (dragGainParam != nullptr)
        dragGainParam->endChangeGesture();
    if (dragFreqParam != nullptr)
        dragFreqParam->endChangeGesture();
    dragFreqParam = dragGainParam = nullptr;
    dragging = false;
    dragTarget = DragTarget::none;
}

void EQFreqView::mouseUp (const juce::MouseEvent& e)
{
    // Stored ahead of the early return, so a press that grabbed no node updates it as well.
    lastGestureDragged = dragMoved;
    if (dragTarget == DragTarget::none)
        return;

    endDrag();
    const auto node = hitTest (e.position);
    if (node != DragTarget::none)
    {
        showValuePopup (node, false);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        hideValuePopup();
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    repaint();
}

void EQFreqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! popupVisible())
        return;
    const auto p = e.getPosition().toFloat();
    for (int row = 0; row < popupRowCount; ++row)
        if (popupRowParamIds[row] != nullptr && popupRowBounds[row].contains (p))
        {
            openValueEditor (row);
            return;
        }
}

void EQFreqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto t = hitTest (e.position);
    auto* q = param (bandQId (t));
    // With no node under the pointer, or a band without Q, the wheel goes on to the default
    // handling and saved-up travel is dropped.
    if (q == nullptr)
    {
        wheelTravel = 0.0f;
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Wheel travel in notches; fine-grained deltas (touchpads) add up to whole steps.
    wheelTravel += wheelNotches (wheel);
    // Three deltas of 0.4 add up to 1.2: one step of 0.05 is applied and 0.2 is kept. Truncating
    // towards zero treats both directions alike.
    const float steps = std::trunc (wheelTravel);
    if (steps == 0.0f)
        return;
    wheelTravel -= steps;

    const auto& range = q->getNormalisableRange();
    const float value = juce::jlimit (range.start, range.end, realValue (*q) + steps * kQStepPerNotch);
    setAsHostGesture (*q, q->convertTo0to1 (value));
}

//==============================================================================
bool EQFreqView::popupVisible() const
{
    return popupBand != DragTarget::none && popupAlpha > 0.01f;
}

void EQFreqView::startPopupFadeOut()
{
    popupTargetAlpha = 0.0f;
    // Zero means no request is waiting, so a pending delayed popup is cancelled too.
    popupRequestMs = 0.0;
    popupLastTickMs = nowMs();
    startTimerHz (60);
}

void EQFreqView::hideValuePopup()
{
    startPopupFadeOut();
}

void EQFreqView::showValuePopup (DragTarget t, bool delayed)
{
    if (t == DragTarget::none)
    {
        startPopupFadeOut();
        return;
    }

    // An open editor belongs to the band it was opened for: finish it before the popup
    // shows another one.
    if (valueEditor.isOpen() && t != editingBand)
        commitValueEditor (true);

    // Three cases follow: another band restarts from invisible, with or without the delay; an
    // immediate request for the same band aims straight at full opacity; a delayed one starts
    // waiting only if the popup is fading or gone and no wait is running yet.
    const double now = nowMs();
    if (t != popupBand)
    {
        popupBand = t;
        popupAlpha = 0.0f;
        popupTargetAlpha = delayed ? 0.0f : 1.0f;
        popupRequestMs = now;
        popupLastTickMs = now;
    }
    else if (! delayed)
    {
        popupTargetAlpha = 1.0f;
        popupRequestMs = 0.0;
    }
    else if (popupTargetAlpha <= 0.0f && popupRequestMs <= 0.0)
    {
        popupRequestMs = now;
        popupLastTickMs = now;
        if (popupAlpha <= 0.01f)
            popupAlpha = 0.0f;
    }
    startTimerHz (60);
}

// Runs the popup: finds what is hovered, sets the opacity to aim for, moves popupAlpha towards it
// and repaints only if opacity, band or hover changed. The order matters, since the fade step uses
// the target chosen just before it.
void EQFreqView::timerCallback()
{
    const double now = nowMs();
    if (popupLastTickMs <= 0.0)
        popupLastTickMs = now;

    // The pointer is polled because mouse moves stop reaching the view while it is over the
    // popup's editor.
    const auto mouse = getMouseXYRelative().toFloat();
    const bool mouseInView = isShowing() && getLocalBounds().toFloat().contains (mouse);
    auto h = dragTarget;
    if (h == DragTarget::none)
        h = mouseInView ? hitTest (mouse) : DragTarget::none;

    const bool editorOpen = valueEditor.isOpen();
    const auto before = std::make_tuple (popupAlpha, popupBand, hoverTarget);

    if (popupVisible() && popupBounds.contains (mouse))
    {
        mouseInPopup = true;
        // Renewed on each tick inside the popup, so the two seconds run from the moment the
        // pointer leaves.
        popupHoldUntilMs = now + kPopupHoldMs;
    }
    else
    {
        mouseInPopup = false;
        if (editorOpen)
            popupHoldUntilMs = now + kPopupHoldMs;
    }

    if (h != hoverTarget)
    {
        hoverTarget = h;
        if (h != DragTarget::none)
        {
            // While a value is typed the popup stays on its band, whatever is hovered.
            if (! editorOpen)
            {
                // A newly hovered node cancels the hold left from the previous one and starts its
                // own delay; a different band also begins from transparent.
                popupHoldUntilMs = 0.0;
                if (h != popupBand)
                {
                    popupBand = h;
                    popupAlpha = 0.0f;
                }
                popupTargetAlpha = dragTarget != DragTarget::none ? 1.0f : 0.0f;
                popupRequestMs = now;
            }
        }
        else
        {
            // Leaving a node keeps its popup for the hold time, which lets the pointer cross the
            // gap to the popup and edit there.
            if (popupVisible() && ! mouseInPopup && ! editorOpen)
                popupHoldUntilMs = now + kPopupHoldMs;
            popupRequestMs = 0.0;
        }
    }

    // Without a hovered node the hold decides; a drag shows the popup at once; a hovered node
    // waits until its delay has run out, and until then the earlier target stands.
    const bool keep = mouseInPopup || editorOpen || now < popupHoldUntilMs;
    if (h == DragTarget::none)
        popupTargetAlpha = keep ? 1.0f : 0.0f;
    else if (dragTarget != DragTarget::none)
        popupTargetAlpha = 1.0f;
    else if (popupRequestMs > 0.0 && now - popupRequestMs >= kPopupDelayMs)
    {
        popupTargetAlpha = 1.0f;
        // The fade starts when the delay ends: a tick that comes late (a busy message thread)
        // must not count the waiting time as fade and show the popup at once.
        popupLastTickMs = juce::jmax (popupLastTickMs, popupRequestMs + kPopupDelayMs);
    }

    // Progress follows elapsed time, not tick count: 18 ms move the opacity by 0.1. A gap longer
    // than the fade is limited to one full step.
    const float step = (float) juce::jlimit (0.0, 1.0, (now - popupLastTickMs) / kPopupFadeMs);
    popupLastTickMs = now;
    if (popupAlpha < popupTargetAlpha)
        popupAlpha = juce::jmin (popupTargetAlpha, popupAlpha + step);
    else
        popupAlpha = juce::jmax (popupTargetAlpha, popupAlpha - step);

    // The band is forgotten only after the fade has ended, because painting still needs it to draw
    // the vanishing popup.
    if (h == DragTarget::none && ! keep && popupTargetAlpha <= 0.0f && popupAlpha <= 0.0f)
        popupBand = DragTarget::none;

    if (before != std::make_tuple (popupAlpha, popupBand, hoverTarget))
        repaint();
    // Nothing is left to animate; the next mouse move or popup request starts the timer again.
    if (popupBand == DragTarget::none && popupAlpha <= 0.0f)
        stopTimer();
}

//==============================================================================
void EQFreqView::paintValuePopup (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    // Besides drawing, this records popupBounds, the row rectangles and the row ids. mouseDown,
    // mouseDoubleClick, timerCallback and openValueEditor read from these, so they work on the
    // popup as last painted.
    const auto t = popupBand;
    const float a = popupAlpha;
    const float s = l.s;
    const float f = bandFreqHz (t);

    struct Row
    {
        const char* label;
        juce::String value;
        juce::Colour colour;
        const char* id;
    };
    Row rows[3];
    int count = 0;
    rows[count++] = { "Freq:", curvemap::popupFreqText (f), colours::popupFreq, bandFreqId (t) };
    // A band without a Q id gets two rows, which moves gain up to row 1. Rows are therefore told
    // apart by parameter id, not by index.
    if (const char* qId = bandQId (t))
        rows[count++] = { "Q:", curvemap::popupQText (uiParamValue (processor.apvts, qId)), colours::popupQ, qId };
    rows[count++] = { "Gain:", curvemap::popupGainText (bandNodeDb (t)), colours::accent, bandGainId (t) };

    const auto font = playFontFor (*this, juce::jlimit (10.0f, 16.0f, 12.0f * s));
    // The width stops growing at 178 px while the insets and the label column go on scaling:
    // beyond about 125 % the values would be cut off, so the popup widens to hold them.
    float widestValue = 0.0f;
    for (int i = 0; i < count; ++i)
        widestValue = juce::jmax (widestValue, fontcompat::textWidth (font, rows[i].value));
    // At s = 1.5 the first term stops at 178 while insets and label take 120, leaving 58 px; a
    // value wider than that widens the popup.
    const float width = juce::jmax (juce::jlimit (132.0f, 178.0f, 142.0f * s),
                                    std::ceil (24.0f * s + 52.0f * s + widestValue + 4.0f * s));
    const float rowH = 17.0f * s;
    const float height = (float) count * rowH + 12.0f * s;

    const float nx = l.xOfFreq (f), ny = l.yOfDb (bandNodeDb (t));
    const float cx = l.plotX + l.plotW / 2.0f, cy = l.plotY + l.plotH / 2.0f;
    float x = nx < cx ? nx + 22.0f * s : nx - width - 22.0f * s;
    float y = ny < cy ? ny + 22.0f * s : ny - height - 22.0f * s;
    // Example with a plot from 50, 400 wide, a popup of 142 and a margin of 8: a start of 330 is
    // pulled back to 300, one of 40 is moved to 58.
    auto keepInside = [m = 8.0f * s] (float v, float start, float extent, float size) {
        return v < start + m ? start + m : juce::jmin (v, start + extent - size - m);
    };
    x = keepInside (x, l.plotX, l.plotW, width);
    y = keepInside (y, l.plotY, l.plotH, height);

    popupBounds = { x, y, width, height };
    popupRowCount = count;

    const auto colour = bandColour (t);
    g.setColour (colours::popupBackground.withAlpha (0.92f * a));
    g.fillRoundedRectangle (popupBounds, 3.0f * s);
    g.setColour (colour.withAlpha (0.85f * a));
    g.drawRoundedRectangle (popupBounds.getX() + 0.5f, popupBounds.getY() + 0.5f, juce::jmax (0.0f, width - 1.0f),
                            juce::jmax (0.0f, height - 1.0f), 3.0f * s, 1.0f);
    g.setColour (colour.withAlpha (0.9f * a));
    g.fillRoundedRectangle (x, y + 4.0f * s, 3.0f * s, juce::jmax (0.0f, height - 8.0f * s), 1.5f * s);

    g.setFont (font);
    auto content = popupBounds.reduced (10.0f * s, 6.0f * s);
    content.removeFromLeft (4.0f * s);
    // All three slots are rewritten, so a band with two rows leaves no id or rectangle from an
    // earlier band in the third.
    for (int i = 0; i < 3; ++i)
    {
        popupRowParamIds[i] = i < count ? rows[i].id : nullptr;
        popupRowBounds[i] = {};
    }
    for (int i = 0; i < count; ++i)
    {
        auto rowArea = content.removeFromTop (juce::jmin (content.getHeight(), rowH));
        // Stored before the label is cut off, so a double-click on the label opens the editor too.
        popupRowBounds[i] = rowArea;
        auto labelArea = rowArea.removeFromLeft (juce::jmin (rowArea.getWidth(), 52.0f * s));
        g.setColour (rows[i].colour.withMultipliedAlpha (a));
        g.drawText (rows[i].label, labelArea, juce::Justification::centredLeft, false);
        if (i == editingRow && valueEditor.isOpen())
            continue; // the editor sits on the value
        g.setColour (colours::text.withMultipliedAlpha (a));
        g.drawText (rows[i].value, rowArea, juce::Justification::centredRight, false);
    }
}

//==============================================================================
void EQFreqView::openValueEditor (int row)
{
    // Closes an earlier editor first: its onClose clears editingRow and editingBand, and would
    // wipe the new values if it ran after they are set below.
    commitValueEditor (false);
    if (row < 0 || row > 2)
        return;
    auto* p = param (popupRowParamIds[row]);
    if (p == nullptr)
        return;

    editingRow = row;
    editingBand = popupBand;
    const bool freq = isFreqRow (row);

    double value = realValue (*p);
    if (freq)
    {
        // The editor opens with the frequency as shown, which can differ from the parameter's on a
        // remapped band. If it is not finite, the parameter's own value stands.
        const float shown = bandFreqHz (editingBand);
        if (std::isfinite (shown))
            value = shown;
    }

    // A frequency is judged as it is applied (kHz typed without the "k", the style's shown
    // range); the other rows take what their parameter's range holds.
    std::optional<InlineValueEditor::Limits> limits;
    if (! freq)
        limits = InlineValueEditor::Limits { p->getNormalisableRange().start, p->getNormalisableRange().end };

    valueEditor.onClose = [this] {
        editingRow = -1;
        editingBand = DragTarget::none;
    };
    // Band, parameter and row kind are captured at opening, so the typed value reaches them even
    // if the popup has moved on or onClose has cleared editingBand.
    valueEditor.onCommit = [this, band = editingBand, p, freq] (const InlineValueEditor::Typed& typed) {
        applyTypedValue (band, *p, freq, typed);
    };
    const auto colour = bandColour (editingBand);
    valueEditor.open (*this, popupRowBounds[row].toNearestInt(),
                      { playFontFor (*this, juce::jlimit (10.0f, 16.0f, 12.0f * makeLayout().s)),
                        juce::Justification::centredRight, colours::editorBackground, colours::text, colour },
                      curvemap::editorStartText (value), limits);
    // The band's colour marks the focus and the selection too, as it does the popup's frame.
    if (auto* ed = valueEditor.get())
    {
        ed->setColour (juce::TextEditor::focusedOutlineColourId, colour);
        ed->setColour (juce::TextEditor::highlightColourId, colour.withAlpha (0.4f));
    }
}

void EQFreqView::commitValueEditor (bool apply)
{
    valueEditor.close (apply);
}

// An untouched row applies too: it opens with the value itself, not the rounded text the
// popup shows, so confirming it leaves the value where it is.
void EQFreqView::applyTypedValue (DragTarget band, juce::RangedAudioParameter& p, bool freq,
                                  const InlineValueEditor::Typed& typed)
{
    const auto& range = p.getNormalisableRange();
    if (freq)
    {
        // Typed text is checked against the shown range and then mapped back, so on a remapped
        // band the user types A-scale numbers while the parameter receives a value on its own
        // scale.
        const int style = styleChoice();
        const float lo = curvemap::shownFreqForParam ((int) band, range.start, style);
        const float hi = juce::jmax (lo, curvemap::shownFreqForParam ((int) band, range.end, style));
        const auto hz = curvemap::typedFrequency (typed.text, lo, hi);
        // Refused text leaves the parameter untouched and skips the forced update below.
        if (! hz.has_value())
            return;
        setAsHostGesture (
            p,
            p.convertTo0to1 (curvemap::paramFreqForShown ((int) band, (float) *hz, style, paramOn (Param::stepFreq))));
    }
    else
    {
        setAsHostGesture (p, p.convertTo0to1 (juce::jlimit (range.start, range.end, (float) typed.number)));
    }
    processor.forceParameterUpdate (p.paramID);
}

} // namespace korvid
