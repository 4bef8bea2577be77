/*
 * Paints a rotary slider from image strips and decides whether the user or the outside may move
 * its value during a drag. The mouse handlers set inSliderCall around the slider's own code, and
 * snapValue and valueChanged read that flag to tell a user step from any other change. A foreign
 * value that arrives mid-drag is put back to lastValue and waits in heldOffValue until mouseUp.
 * For painting, the value becomes a position, the position a frame, and the scaled frame and its
 * glow silhouette stay in frameCache and glowCache. When no strip can be had, a fallback strip and
 * then plain vector shapes take over. Typed numbers come in through valueEditor and end up as a
 * flagged, snapped user step too.
 */
#include "KnobComponent.h"

#include "SecondaryClick.h"

#include "CustomLookAndFeel.h"
#include "FontCompat.h"
#include "ImageDownscale.h"
#include "KnobComponentArt.h"
#include "KnobComponentSnapping.h"
#include "UiFunctions.h"
#include "UiScale.h"
#include "ValueEditorText.h"

#include <cmath>

namespace korvid
{
namespace
{

// Seven layers of the hover glow, outermost first: (scale, alpha).
constexpr float kGlowLayers[7][2] = { { 1.28f, 0.05f }, { 1.24f, 0.09f }, { 1.20f, 0.14f }, { 1.16f, 0.21f },
                                      { 1.12f, 0.30f }, { 1.08f, 0.41f }, { 1.05f, 0.52f } };

// Every style except top shares the gain strip. The variant counts only for small top art, where
// values other than 1 and 2 give the plain trim strip.
const char* fallbackPlainStrip (KnobComponent::Style style, bool smallArt, int variant)
{
    if (style != KnobComponent::top)
        return "dial770_knob_gain.png";
    if (! smallArt)
        return "dial770_knob_freq.png";
    return variant == 1 ? "dial770_knob_freq_trim_red.png"
        : variant == 2  ? "dial770_knob_freq_trim_yellow.png"
                        : "dial770_knob_freq_trim.png";
}

// Styles other than base and top have no dense strip and give nullptr, which drawFallbackStrip
// passes on to fallbackStripImage as it is.
const char* fallbackDenseStrip (KnobComponent::Style style, bool smallArt, int variant)
{
    if (style == KnobComponent::base)
        return "dial770_knob_gain_smooth.png";
    if (style != KnobComponent::top)
        return nullptr;
    if (! smallArt)
        return "dial770_knob_freq_smooth.png";
    return variant == 1 ? "dial770_knob_freq_smooth_trim_red.png"
        : variant == 2  ? "dial770_knob_freq_smooth_trim_yellow.png"
                        : "dial770_knob_freq_smooth_trim.png";
}

float physicalScale (juce::Graphics& g)
{
    // Never below 1, so a context that scales down does not make the cached images smaller than
    // their logical size.
    return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

} // namespace

KnobComponent::KnobComponent (Style s)
    : juce::Slider (RotaryHorizontalVerticalDrag, NoTextBox),
      style (s)
{
    setTextBoxStyle (NoTextBox, true, 0, 0);
    // The second pair runs from 225° to 495° clockwise from twelve o'clock, a sweep of 270°. The
    // drag style follows mouse distance and paint picks its own frame or pointer angle, so neither
    // depends on these angles.
    if (style == top)
        setRotaryParameters (4.198f, 1.091f, true);
    else
        setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    // The glow and the bubble may reach past the bounds.
    setPaintingIsUnclipped (true);
}

KnobComponent::~KnobComponent() = default;

//==============================================================================
float KnobComponent::getPointerProportion() const
{
    // The position in 0..1 with the slider's skew applied. The JUCE call is not const, hence the
    // cast.
    return juce::jlimit (0.0f, 1.0f, (float) const_cast<KnobComponent*> (this)->valueToProportionOfLength (getValue()));
}

// The value as -1..1 with 0 in the middle. With smoothFromRange the middle is half the slider's
// travel, skew included; without it, it is the arithmetic middle of the range: in 0..10 a value of
// 7.5 gives (7.5 - 5) / 5 = 0.5, whatever the skew.
float KnobComponent::smoothNorm() const
{
    if (smoothFromRange)
        return juce::jlimit (-1.0f, 1.0f,
                             2.0f * (float) const_cast<KnobComponent*> (this)->valueToProportionOfLength (getValue())
                                 - 1.0f);
    const double lo = getMinimum(), hi = getMaximum();
    // An empty range would divide by zero below; the knob then stands at its centre.
    if (hi <= lo)
        return 0.0f;
    return juce::jlimit (-1.0f, 1.0f, (float) ((getValue() - (lo + hi) / 2.0) / ((hi - lo) / 2.0)));
}

float KnobComponent::drawingPosition() const
{
    // Maps -1..1 onto the 0..1 that the frame lookup takes, so a smoothNorm of 0 becomes 0.5.
    if (smooth)
        return (juce::jlimit (-1.0f, 1.0f, smoothNorm()) + 1.0f) / 2.0f;
    return getPointerProportion();
}

//==============================================================================
void KnobComponent::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    hovered = true;
    if (showValueText && showValueOnHover)
        repaint();
    // The glow reaches past the knob's bounds, and a repaint of the knob alone would not cover
    // that area; mouseExit needs the same to clear it.
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void KnobComponent::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    hovered = false;
    if (showValueText && showValueOnHover)
        repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void KnobComponent::mouseDown (const juce::MouseEvent& e)
{
    dragMoved = false;
    if (isSecondaryClick (e.mods))
    {
        // The slider never sees this press, so mouseDrag and mouseUp have to skip it as well; the
        // flag carries that over to them.
        rightClickActive = true;
        if (onRightClick)
            onRightClick();
        return;
    }
    rightClickActive = false;
    {
        // Marks changes made inside the slider's handler as the user's. Without it snapValue would
        // not snap and valueChanged could revert the user's own step.
        const juce::ScopedValueSetter<bool> call (inSliderCall, true);
        juce::Slider::mouseDown (e);
    }
    // A disabled knob never starts the lock. lastValue is read after the slider's mouseDown
    // because that call may already have changed the value, for example by a modifier click that
    // resets it.
    if (isEnabled())
    {
        userInteracting = true;
        dragging = true;
        lastValue = getValue();
        if (showValueText)
            repaint();
    }
}

void KnobComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (rightClickActive)
        return;
    // The flag stays set once the mouse has been 4 px away, even if it comes back to the start. A
    // wobble of 3 px still counts as a click for mouseDoubleClick.
    if (e.getDistanceFromDragStart() >= 4)
        dragMoved = true;
    {
        const juce::ScopedValueSetter<bool> call (inSliderCall, true);
        juce::Slider::mouseDrag (e);
    }
    // Moves the lock along with the drag, so that a foreign change is reverted to the latest user
    // value and not to the one at mouse-down.
    lastValue = getValue();
}

void KnobComponent::mouseUp (const juce::MouseEvent& e)
{
    if (rightClickActive)
    {
        rightClickActive = false;
        return;
    }
    // JUCE calls mouseDoubleClick after the second mouseUp, so by then these two hold whether the
    // first and the second press of the pair were drags. The older one must be saved before it is
    // overwritten.
    previousDragMoved = lastDragMoved;
    lastDragMoved = dragMoved;
    {
        const juce::ScopedValueSetter<bool> call (inSliderCall, true);
        juce::Slider::mouseUp (e);
    }
    // Cleared before the held-off value is applied: while userInteracting is set, valueChanged
    // would take that setValue for a foreign change and put the knob back again.
    userInteracting = false;
    dragging = false;

    // The lock kept the knob on the user's value while the host moved the parameter; if the
    // user did not move it again afterwards, the parameter still holds the host's value, so
    // the knob shows that from now on instead of silently disagreeing with it.
    if (heldOffValue.has_value())
    {
        const double hostValue = *heldOffValue;
        heldOffValue.reset();
        setValue (hostValue, juce::sendNotificationSync);
        lastValue = getValue();
    }
    if (showValueText)
        repaint();
}

void KnobComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isSecondaryClick (e.mods))
        return;
    // The drag is over by now, so the bubble has an area only with showValueOnHover on and the
    // pointer over the knob. Otherwise the rectangle is empty, contains no point, and the double
    // click goes on to the reset.
    if (valueTextRectLocal().contains (e.position))
    {
        openValueEditor();
        return;
    }
    // The slider's double-click reset runs only if neither press was a drag, so a knob let go and
    // quickly grabbed again keeps its value.
    if (lastDragMoved || previousDragMoved)
        return;
    {
        const juce::ScopedValueSetter<bool> call (inSliderCall, true);
        juce::Slider::mouseDoubleClick (e);
    }
    lastValue = getValue();
}

void KnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const juce::ScopedValueSetter<bool> call (inSliderCall, true);
    // Without a snap list the slider's own wheel handling is enough, still under the flag so that
    // its change counts as the user's.
    if (snapValues.empty() || ! isEnabled())
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    // JUCE's wheel step is a fraction of the range rounded to its interval, which can land
    // between two entries or skip one; here one notch is exactly one snap entry. (JUCE 7 has
    // no way to read back a slider's full range, so the step is made here instead of by JUCE
    // with a plain range swapped in.) Repeated deliveries of one event and wheel turns with
    // a button held are ignored, as JUCE does.
    if (! isScrollWheelEnabled() || e.eventTime == lastWheelTime || e.mods.isAnyMouseButtonDown())
        return;
    lastWheelTime = e.eventTime;

    // The axis with the larger movement decides, and a horizontal one counts with its sign turned:
    // deltaX 0.3 with deltaY 0.1 gives d = -0.3 and so one step down. Only the sign is used
    // afterwards, so a fast turn is still one entry per event.
    float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        d = -d;
    wheelDirection = d > 0.0f ? 1 : d < 0.0f ? -1 : 0;
    if (wheelDirection != 0)
    {
        // snapValue returns an attempt equal to the current value unchanged, so the tiny nudge is
        // there to get past that test. Its size does not enter the result, because wheelSnapStep
        // starts from the current value and the direction.
        const double next = snapValue (getValue() + 1e-6 * wheelDirection, notDragging);
        // One host gesture per notch, as JUCE's own wheel handling makes.
        const ScopedDragNotification gesture (*this);
        setValue (next, juce::sendNotificationSync);
    }
    // Back to 0, or the next drag would step by one entry instead of going to the nearest.
    wheelDirection = 0;
    lastValue = getValue();
}

// With the property set, base and top react only within a disc, and a click outside it falls
// through to whatever lies behind. In a 100 px square r is 50, so base reaches 40 px from the
// centre and top 27.5 px. Other styles keep their full bounds.
bool KnobComponent::hitTest (int x, int y)
{
    if (! getProperties().getWithDefault (props::concentricHit, false))
        return juce::Component::hitTest (x, y);
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float d = centre.getDistanceFrom ({ (float) x, (float) y });
    const float r = (float) juce::jmin (getWidth(), getHeight()) / 2.0f;
    if (style == base)
        return d <= 0.8f * r;
    if (style == top)
        return d <= 0.55f * r;
    return juce::Component::hitTest (x, y);
}

// Sorts a change by its source. A user step is accepted and ends any hold; a change outside a
// drag, or one that merely repeats lastValue, is accepted as it is; anything else during a drag is
// refused. If the user holds 3.0 and the host sends 5.0, heldOffValue becomes 5.0, the knob
// returns to 3.0, and mouseUp sets 5.0 unless a further user step came in between.
void KnobComponent::valueChanged()
{
    if (inSliderCall)
    {
        // A user step sends the user's value to the parameter: nothing is held off any more.
        heldOffValue.reset();
        return;
    }
    if (! userInteracting || reverting || juce::approximatelyEqual (getValue(), lastValue))
        return;

    heldOffValue = getValue();
    // The revert is sent without notification, so it does not itself tell listeners about the
    // user's old value.
    const juce::ScopedValueSetter<bool> revert (reverting, true);
    setValue (lastValue, juce::dontSendNotification);
}

double KnobComponent::snapValue (double attemptedValue, DragMode)
{
    // Values set from outside are never snapped, so a host value between two entries is shown as
    // it is.
    if (snapValues.empty() || ! inSliderCall)
        return attemptedValue;
    // An attempt that moves nothing is left alone: with entries at 100 and 200, a knob standing at
    // 130 stays at 130 on a mere press and snaps only once the drag really moves it.
    if (juce::approximatelyEqual (attemptedValue, getValue()))
        return attemptedValue;
    if (wheelDirection != 0)
        return wheelSnapStep (snapValues, getValue(), wheelDirection);
    return nearestSnapValue (snapValues, attemptedValue);
}

//==============================================================================
bool KnobComponent::bubbleShowing() const
{
    return showValueText && (dragging || (showValueOnHover && hovered));
}

juce::String KnobComponent::bubbleText() const
{
    const double v = getValue();
    if (useTextFromValue)
        return const_cast<KnobComponent*> (this)->getTextFromValue (v);
    // Zero counts as positive, so 0 reads "+0.0" and 6 reads "+6.0".
    return juce::String (v >= 0.0 ? "+" : "") + juce::String (v, 1);
}

juce::Rectangle<float> KnobComponent::bubbleRect (juce::Rectangle<float> area) const
{
    const auto text = bubbleText();
    if (text.isEmpty())
        return {};
    // The text height is a share of the knob radius within fixed bounds. A 100 px square gives r =
    // 48, so the signed number is 0.42 × 48 = 20.16 high, while a custom text would be 8.64 and is
    // raised to 9. drawBubble and openValueEditor repeat these formulas, so a change has to go
    // into all three, or the double-click area, the bubble and the editor drift apart.
    const float r = 0.48f * juce::jmin (area.getWidth(), area.getHeight());
    const float h = useTextFromValue ? juce::jlimit (9.0f, 18.0f, 0.18f * r) : juce::jlimit (11.0f, 26.0f, 0.42f * r);
    auto& self = const_cast<KnobComponent&> (*this);
    const float w = 1.1f * h + std::ceil (fontcompat::textWidth (playBoldFontFor (self, h), text));
    const auto centre = area.getCentre();
    return { centre.x - w / 2.0f, centre.y - 0.8f * h, w, 1.6f * h };
}

juce::Rectangle<float> KnobComponent::valueTextRectLocal() const
{
    if (! bubbleShowing())
        return {};
    const auto local = getLocalBounds().toFloat();
    return bubbleRect (local).getIntersection (local);
}

// Takes the centre and radius of the knob just painted, not of the component, so the bubble stays
// on the cap when a text box takes part of the height.
void KnobComponent::drawBubble (juce::Graphics& g, float cx, float cy, float r)
{
    if (! bubbleShowing())
        return;
    const auto text = bubbleText();
    if (text.isEmpty())
        return;
    const float h = useTextFromValue ? juce::jlimit (9.0f, 18.0f, 0.18f * r) : juce::jlimit (11.0f, 26.0f, 0.42f * r);
    const auto font = playBoldFontFor (*this, h);
    const float w = 1.1f * h + std::ceil (fontcompat::textWidth (font, text));
    const juce::Rectangle<float> box (cx - w / 2.0f, cy - 0.8f * h, w, 1.6f * h);
    g.setColour (juce::Colours::black.withAlpha (0.74f));
    g.fillRoundedRectangle (box, 0.48f * h);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

//==============================================================================
void KnobComponent::paint (juce::Graphics& g)
{
    const float s = windowScale (*this, 0.75f, 2.0f);
    auto area = getLocalBounds().toFloat().reduced (2.0f * s);
    area.setSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
    const auto box = getTextBoxPosition();
    // The text box and a small gap come out of the height, and the knob is centred in what
    // remains. For a box above, setTop moves the top edge and keeps the bottom one, so the height
    // shrinks by the same amount.
    if (box == TextBoxBelow)
        area.setHeight (juce::jmax (0.0f, area.getHeight() - 2.0f * s - (float) getTextBoxHeight()));
    else if (box == TextBoxAbove)
    {
        const float shift = 2.0f * s + (float) getTextBoxHeight();
        area.setTop (area.getY() + shift);
        area.setHeight (juce::jmax (0.0f, area.getHeight()));
    }
    const float cx = area.getCentreX(), cy = area.getCentreY();
    const float r = 0.48f * juce::jmin (area.getWidth(), area.getHeight());
    if (r <= 0.0f)
        return;
    const float position = drawingPosition();

    // Three sources in order: the strip for this art, a fallback strip, then vector shapes. Each
    // is tried only if the one before gave nothing, so a knob is drawn whenever there is room for
    // one.
    const auto& art = knobArtSpecFor (style, smallArt, artVariant);
    if (const auto* strip = stripFor (g, art, r))
        drawArt (g, art, *strip, cx, cy, r, position);
    else if (! drawFallbackStrip (g, cx, cy, r, position, FallbackPart::knob))
        drawVectorKnob (g, cx, cy, r, position, s);

    // Comes last so that it lies over the cap, and over the dimming of a disabled knob.
    if (smooth)
        drawBubble (g, cx, cy, r);
}

// Asks for the strip at the size in physical pixels at which a frame will be shown. nullptr, at
// once for art without frames, sends the callers to the fallback.
const KnobStrip* KnobComponent::stripFor (juce::Graphics& g, const KnobArtSpec& art, float r)
{
    if (art.frames <= 0)
        return nullptr;
    const float diameter = art.capScale * 2.0f * r;
    // Rounded to whole logical pixels before the display scale is applied, in the same way as in
    // drawArt, so that both arrive at one size. A diameter of 96 with frames of 200 × 220 gives 96
    // × 106, and at a scale of 2 the request is 192 × 212.
    const int dw = juce::jmax (1, juce::roundToInt (diameter));
    const int dh = juce::jmax (1, juce::roundToInt (diameter * (float) art.frameHeight / (float) art.frameWidth));
    const float k = physicalScale (g);
    return knobStripFor (art, juce::jmax (1, juce::roundToInt ((float) dw * k)),
                         juce::jmax (1, juce::roundToInt ((float) dh * k)), this);
}

void KnobComponent::drawArt (juce::Graphics& g, const KnobArtSpec& art, const KnobStrip& kept, float cx, float cy,
                             float r, float position)
{
    const int frame = knobArtFrameIndex (art, position);
    const auto frameRect = kept.frameArea (frame);
    const auto& strip = kept.image;

    const float diameter = art.capScale * 2.0f * r;
    const int dw = juce::jmax (1, juce::roundToInt (diameter));
    const int dh = juce::jmax (1, juce::roundToInt (diameter * (float) art.frameHeight / (float) art.frameWidth));
    // The pivot is a fraction of the frame and lands on (cx, cy). With pivotX 0.5, dw 96 and cx
    // 60.25, x is 12.25: the whole part 12 goes into the final placement and the remaining 0.25
    // into the cached image.
    const float x = cx - art.pivotX * (float) dw, y = cy - art.pivotY * (float) dh;
    const float ix = std::floor (x), iy = std::floor (y);
    const float fx = x - ix, fy = y - iy;

    // Drawn before the cap so that only the part outside it shows. Without a hoverGlowFlag the
    // glow is on.
    if (isMouseOverOrDragging (true) && ! noGlow && (hoverGlowFlag == nullptr || hoverGlowFlag->load()))
        drawGlowLayers (g, glowImageFor (strip, kept.serial, frameRect, dw),
                        (float) art.frameWidth / (float) art.frameHeight, cx, cy, diameter, art.pivotX, art.pivotY,
                        0.0f);

    // One resample per frame, size and sub-pixel position, at the display's pixel density;
    // every other paint is a single blit.
    const float k = physicalScale (g);
    // One logical pixel larger than the frame, because the fractional shift can push the art
    // almost a pixel to the right and down, where it would be cut off.
    const int cw = juce::jmax (1, juce::roundToInt (k * (float) (dw + 1)));
    const int ch = juce::jmax (1, juce::roundToInt (k * (float) (dh + 1)));
    // Both fractions in 1/64 steps packed into one key. Each part is at most 64, so the factor 128
    // keeps them apart: fx 0.25 and fy 0.5 give 16 × 128 + 32 = 2080.
    const int subPixel = juce::roundToInt (fx * 64.0f) * 128 + juce::roundToInt (fy * 64.0f);
    // drawFallbackStrip shares this cache. Its entries carry a strip pointer, while those made
    // here have none and are known by the strip's serial, so neither path picks up the other's
    // image.
    auto& c = frameCache;
    if (! c.image.isValid() || c.strip != nullptr || c.serial != kept.serial || c.frame != frame || c.width != cw
        || c.height != ch || c.drawnWidth != dw || c.drawnHeight != dh || c.subPixel != subPixel)
    {
        const int sw = juce::jmax (1, juce::roundToInt ((float) dw * k));
        const int sh = juce::jmax (1, juce::roundToInt ((float) dh * k));
        const auto scaled = downscaleImage (strip, frameRect, sw, sh);
        c.image = juce::Image (juce::Image::ARGB, cw, ch, true);
        juce::Graphics cg (c.image);
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // sw and sh are rounded, so a small correction is left over: 95 wide at a scale of 1.25 is
        // 118.75, resampled to 119 and then drawn at 118.75 / 119.
        cg.drawImageTransformed (scaled,
                                 juce::AffineTransform::scale ((float) dw * k / (float) sw, (float) dh * k / (float) sh)
                                     .translated (fx * k, fy * k));
        c.strip = nullptr;
        c.serial = kept.serial;
        c.frame = frame;
        c.width = cw;
        c.height = ch;
        c.drawnWidth = dw;
        c.drawnHeight = dh;
        c.subPixel = subPixel;
    }

    // Undoes the display scale: at a scale of 2 and dw 96 the cache is 194 wide and is placed on
    // 97 logical pixels. The offset is whole because the fraction is already in the image.
    const auto placement =
        juce::AffineTransform::scale ((float) (dw + 1) / (float) cw, (float) (dh + 1) / (float) ch).translated (ix, iy);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed (c.image, placement);
    dim (g, c.image, placement);
}

const juce::Image& KnobComponent::glowImageFor (const juce::Image& strip, std::uint64_t serial,
                                                juce::Rectangle<int> frame, int width)
{
    // The glow's largest layer is 1.28 times the knob; the silhouette at that size (at most
    // twice, for dense displays) is enough for a soft halo.
    const int w = juce::jmax (1, juce::jmin (frame.getWidth(), juce::roundToInt (2.6f * (float) width)));
    const int h = juce::jmax (1, juce::roundToInt ((float) w * (float) frame.getHeight() / (float) frame.getWidth()));
    auto& c = glowCache;
    // A strip with a serial is recognised by that alone; only one with serial 0 is told apart by
    // its address. The returned reference points into glowCache and holds the new image after the
    // next call with another key.
    const auto* source = serial != 0 ? nullptr : &strip;
    if (! c.image.isValid() || c.strip != source || c.serial != serial || c.frame != frame.getX() || c.width != w)
    {
        const auto cap = capOnlyFrame (strip, frame);
        c.image = downscaleImage (cap, w, h);
        c.strip = source;
        c.serial = serial;
        c.frame = frame.getX();
        c.width = w;
    }
    return c.image;
}

// Fills the cap's silhouette with the accent colour once per layer. The layers overlap, so the
// halo is faint at the rim and grows denser towards the cap.
void KnobComponent::drawGlowLayers (juce::Graphics& g, const juce::Image& cap, float widthOverHeight, float cx,
                                    float cy, float diameter, float pivotX, float pivotY, float rotation)
{
    if (! cap.isValid())
        return;
    const juce::Graphics::ScopedSaveState save (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    for (const auto& layer : kGlowLayers)
    {
        const float w = layer[0] * diameter;
        const float h = w / widthOverHeight;
        // The order matters: scale to the layer's size, bring the pivot onto (cx, cy), then turn
        // around that point. Turning first would swing the cap away from the centre.
        const auto t = juce::AffineTransform::scale (w / (float) cap.getWidth(), h / (float) cap.getHeight())
                           .translated (cx - pivotX * w, cy - pivotY * h)
                           .rotated (rotation, cx, cy);
        g.setColour (colours::accent.withAlpha (layer[1]));
        g.drawImageTransformed (cap, t, true);
    }
}

void KnobComponent::dim (juce::Graphics& g, const juce::Image& silhouette, const juce::AffineTransform& placement)
{
    // The visuallyDisabled property gives the disabled look to a knob that still works.
    if (isEnabled() && ! getProperties().getWithDefault (props::visuallyDisabled, false))
        return;
    const juce::Graphics::ScopedSaveState save (g);
    // The silhouette's alpha becomes the clip, so the black falls on the knob and not on the
    // transparent corners of its image. The saved state takes the clip away again; otherwise it
    // would also cut the bubble that follows.
    g.reduceClipRegion (silhouette, placement);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillAll();
}

// Draws the halo alone, with b as the knob's place in the coordinates of g. Hover and noGlow are
// not tested here, so the caller decides when it appears. A knob that has only its vector form
// gets no halo.
void KnobComponent::paintGlowInParent (juce::Graphics& g, juce::Rectangle<int> b)
{
    const juce::Rectangle<float> area ((float) b.getX() + 2.0f, (float) b.getY() + 2.0f,
                                       (float) juce::jmax (0, b.getWidth() - 4),
                                       (float) juce::jmax (0, b.getHeight() - 4));
    const float cx = area.getCentreX(), cy = area.getCentreY();
    const float r = 0.48f * juce::jmin (area.getWidth(), area.getHeight());
    if (r <= 0.0f)
        return;
    const float position = drawingPosition();
    const auto& art = knobArtSpecFor (style, smallArt, artVariant);
    if (const auto* strip = stripFor (g, art, r))
    {
        const int frame = knobArtFrameIndex (art, position);
        const float diameter = art.capScale * 2.0f * r;
        drawGlowLayers (
            g, glowImageFor (strip->image, strip->serial, strip->frameArea (frame), juce::roundToInt (diameter)),
            (float) art.frameWidth / (float) art.frameHeight, cx, cy, diameter, art.pivotX, art.pivotY, 0.0f);
        return;
    }
    drawFallbackStrip (g, cx, cy, r, position, FallbackPart::glowOnly);
}

//==============================================================================
bool KnobComponent::drawFallbackStrip (juce::Graphics& g, float cx, float cy, float r, float position,
                                       FallbackPart part)
{
    // A smooth knob prefers the dense strip, whose frames carry the movement. Failing that, it
    // takes one fixed frame of the plain strip and turns it by an angle. Other knobs pick a plain
    // frame by position and are not turned.
    const juce::Image* strip = nullptr;
    int frame = 0;
    float rotation = 0.0f;
    const bool baseStyle = style == base;

    if (smooth)
    {
        if ((strip = fallbackStripImage (fallbackDenseStrip (style, smallArt, artVariant))) != nullptr)
            frame = fallbackFrameIndex (strip->getWidth() / strip->getHeight(), (smoothNorm() + 1.0f) / 2.0f,
                                        baseStyle);
        else if ((strip = fallbackStripImage (fallbackPlainStrip (style, smallArt, artVariant))) != nullptr)
        {
            frame = juce::jlimit (0, strip->getWidth() / strip->getHeight() - 1, smoothFrameIndex);
            // The middle of the travel stands at angleOffset, and the ends lie angleRange to
            // either side of it, in radians.
            rotation = angleOffset + smoothNorm() * angleRange;
        }
    }
    else if ((strip = fallbackStripImage (fallbackPlainStrip (style, smallArt, artVariant))) != nullptr)
        frame = fallbackFrameIndex (strip->getWidth() / strip->getHeight(), position, baseStyle);

    // Tells paint to go on to drawVectorKnob.
    if (strip == nullptr)
        return false;

    // Frames are squares in one row, so the height is also the frame width and width / height is
    // the frame count: a strip of 6400 × 100 has 64.
    const int side = strip->getHeight();
    const juce::Rectangle<int> frameRect (frame * side, 0, side, side);
    const bool ownGlow = isMouseOverOrDragging (true) && ! noGlow
        && (hoverGlowFlag == nullptr || hoverGlowFlag->load());
    // For glowOnly the halo is drawn whatever the hover state, and the function then ends without
    // touching frameCache.
    if (part == FallbackPart::glowOnly || ownGlow)
        drawGlowLayers (g, glowImageFor (*strip, 0, frameRect, juce::roundToInt (2.0f * r)), 1.0f, cx, cy, 2.0f * r,
                        0.5f, 0.5f, rotation);
    if (part == FallbackPart::glowOnly)
        return true;

    const float k = physicalScale (g);
    const int px = juce::jmax (1, juce::roundToInt (2.0f * r * k));
    auto& c = frameCache;
    // The rotation is not part of the key, because it is applied while drawing: a knob that moves
    // by turning one frame is resampled once and then reused.
    if (! c.image.isValid() || c.strip != strip || c.frame != frame || c.width != px)
    {
        c.image = downscaleImage (*strip, frameRect, px, px);
        c.strip = strip;
        c.serial = 0;
        c.frame = frame;
        c.width = c.height = px;
        c.subPixel = -1;
    }
    const auto placement =
        juce::AffineTransform::scale (2.0f * r / (float) px).translated (cx - r, cy - r).rotated (rotation, cx, cy);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed (c.image, placement);
    dim (g, c.image, placement);
    return true;
}

// Needs no image at all. s is the window scale and sets the line widths, while the shapes follow
// r.
void KnobComponent::drawVectorKnob (juce::Graphics& g, float cx, float cy, float r, float position, float s)
{
    const bool blue = style == plainBlue;
    const float R = (blue ? 0.64f : 0.6f) * r;
    juce::Path body;
    body.addEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);

    {
        const juce::Colour light = blue ? colours::knobBlueLight.brighter (0.05f) : colours::knobGrey.brighter (0.22f);
        const juce::Colour middle = blue ? colours::accent : colours::knobGrey;
        const juce::Colour dark = blue ? colours::knobBlueDark.darker (0.18f) : colours::knobGreyDark.darker (0.1f);
        juce::ColourGradient fill (light, cx - 0.55f * R, cy - 0.65f * R, dark, cx + 0.55f * R, cy + 0.7f * R, true);
        fill.addColour (0.52, middle);
        g.setGradientFill (fill);
        g.fillPath (body);
    }

    const int ticks = blue ? 17 : 13;
    for (int i = 0; i < ticks; ++i)
    {
        // Clockwise from the top: y grows downwards, hence the minus on the cosine, and i = 0
        // gives (0, -1).
        const float theta = juce::MathConstants<float>::twoPi * (float) i / (float) ticks;
        const float sx = std::sin (theta), sy = -std::cos (theta);
        // The alpha swings between 0.05 and 0.18 and is highest at 5.40354 rad, about 310°
        // clockwise from the top. That is the upper left, where the body's gradient is lightest
        // too.
        g.setColour (juce::Colours::white.withAlpha (0.115f + 0.065f * std::cos (theta - 5.40354f)));
        g.drawLine (cx + sx * 0.72f * R, cy + sy * 0.72f * R, cx + sx * 0.98f * R, cy + sy * 0.98f * R, s);
    }

    if (style == plainGrey)
    {
        const float capR = 0.64f * R;
        juce::ColourGradient cap (colours::knobGrey.brighter (0.28f), cx - 0.288f * R, cy - 0.352f * R,
                                  colours::knobGreyDark.darker (0.12f), cx + 0.352f * R, cy + 0.384f * R, true);
        g.setGradientFill (cap);
        g.fillEllipse (cx - capR, cy - capR, 2.0f * capR, 2.0f * capR);
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.drawEllipse (cx - capR, cy - capR, 2.0f * capR, 2.0f * capR, s);
    }

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R, 1.2f * s);
    // A stroke is centred on its path, so half a line width inwards puts its outer edge exactly on
    // the rim.
    const float inner = R - s / 2.0f;
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.drawEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner, s);

    // Pointer: 135° (lower left) clockwise through the top to 405° (lower right).
    const float angle = juce::degreesToRadians (135.0f + 270.0f * juce::jlimit (0.0f, 1.0f, position));
    // The angle runs clockwise from three o'clock because y points down: position 0.5 gives 270°,
    // that is (0, -1), straight up.
    const float ux = std::cos (angle), uy = std::sin (angle);
    const juce::Line<float> pointer (cx + ux * 0.1f * R, cy + uy * 0.1f * R, cx + ux * 0.62f * R, cy + uy * 0.62f * R);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawLine (pointer.getStartX() - 0.7f * s, pointer.getStartY() - 0.7f * s, pointer.getEndX() - 0.7f * s,
                pointer.getEndY() - 0.7f * s, 3.2f * s);
    g.setColour (colours::knobPointer);
    g.drawLine (pointer, (blue ? 3.2f : 2.6f) * s);

    if (! isEnabled() || getProperties().getWithDefault (props::visuallyDisabled, false))
    {
        // There is no image to clip to here, so the body's path limits the dimming.
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillPath (body);
    }
}

//==============================================================================
void KnobComponent::openValueEditor()
{
    auto local = getLocalBounds().toFloat();
    auto rect = bubbleRect (local).getIntersection (local);
    const float r = 0.48f * juce::jmin (local.getWidth(), local.getHeight());
    const float h = useTextFromValue ? juce::jlimit (9.0f, 18.0f, 0.18f * r) : juce::jlimit (11.0f, 26.0f, 0.42f * r);

    // The knob may be bound to another parameter while the editor is open (the EQ panel
    // switching channels); the text is typed for the one it has now.
    valueEditor.onCommit = [this, target = gestureParameter] (const InlineValueEditor::Typed& typed) {
        // The target was captured on opening, so text typed for one parameter is dropped once the
        // knob is bound to another. An untouched editor applies nothing, which keeps digits that
        // the shown text had rounded away.
        if (typed.edited && target == gestureParameter)
            applyTypedValue (typed);
    };
    // Unless the owner judges typed text itself, a number beyond what the knob shows at its
    // ends is refused.
    std::optional<InlineValueEditor::Limits> limits;
    if (! ownerChecksTypedText)
    {
        // The limits are read from the shown texts of both ends, so they are in the same terms as
        // what the user types. If either text does not parse there are no limits, and only the
        // range test in applyTypedValue remains.
        const auto lo = parseTypedNumber (getTextFromValue (getMinimum()));
        const auto hi = parseTypedNumber (getTextFromValue (getMaximum()));
        if (lo.has_value() && hi.has_value())
            limits = InlineValueEditor::Limits { *lo, *hi };
    }
    valueEditor.open (*this, rect.toNearestInt(),
                      { playFontFor (*this, h), juce::Justification::centred, colours::editorBackground, colours::text,
                        colours::accent },
                      getTextFromValue (getValue()), limits);
}

void KnobComponent::commitValueEditor (bool apply)
{
    valueEditor.close (apply);
}

void KnobComponent::applyTypedValue (const InlineValueEditor::Typed& typed)
{
    // The slider's own text conversion yields the value; typed.number served only for the limits.
    // The range is tested before snapping, so a number beyond the ends is refused instead of being
    // pulled to the nearest entry, with 1e-9 of slack for rounding.
    double v = getValueFromText (typed.text);
    if (! std::isfinite (v) || v < getMinimum() - 1e-9 || v > getMaximum() + 1e-9)
        return;
    if (! snapValues.empty())
        v = nearestSnapValue (snapValues, v);
    // Counts as a user step, so valueChanged accepts it and drops any held-off value.
    const juce::ScopedValueSetter<bool> call (inSliderCall, true);
    // A plain setValue makes no gesture by itself, so the parameter is bracketed here and the host
    // sees the entry as one edit.
    if (gestureParameter != nullptr)
        gestureParameter->beginChangeGesture();
    setValue (v, juce::sendNotificationSync);
    if (gestureParameter != nullptr)
        gestureParameter->endChangeGesture();
    lastValue = getValue();
}

} // namespace korvid
