/*
 * Builds and runs the trim strip: parameter bindings drive the knobs and buttons, clicks go back
 * through panelActions gestures, and atomics in the processor supply the levels and the
 * calibration value. updateMeters reads the levels, feeds both LED meters and advances the
 * smoothed values; updateNumberLabels then turns those, or the current peaks, into text, so it
 * belongs after updateMeters. The position of the Unity button is not stored here but derived from
 * two parameters whenever it is needed. resized places the children, and paint adds the dB arcs
 * around the knobs.
 */
#include "ui/panels/TrimMeterRow.h"

#include "processor/PluginProcessor.h"
#include "ui/panels/PanelActions.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"

#include <cmath>

namespace korvid
{

float sanitiseMeterDb (float db)
{
    // NaN is tested first because it fails every comparison, so jlimit would hand it back
    // unchanged. The infinities are ordered and clamp normally.
    if (std::isnan (db))
        return -80.0f;
    return juce::jlimit (-80.0f, 24.0f, db);
}

juce::String meterReadoutText (float e)
{
    // Non-finite levels show the floor, +infinity included. From −79.95 down, one decimal would
    // read −80.0 or lower anyway.
    if (! std::isfinite (e) || e <= -79.95f)
        return "-80.0";
    const float f = juce::jlimit (-80.0f, 24.0f, e);
    return juce::String (f > 0.0f ? "+" : "") + juce::String (f, 1);
}

juce::String trimValueText (double x)
{
    // Values that round to zero lose their sign: −0.04 gives "0.0 dB" instead of "-0.0 dB", while
    // 3.2 gives "+3.2 dB".
    if (std::abs (x) < 0.05)
        return "0.0 dB";
    return juce::String (x > 0.0 ? "+" : "") + juce::String (x, 1) + " dB";
}

TrimMeterRow::TrimMeterRow (ThalrenEQProcessor& p)
    : processor (p)
{
    for (auto* label : { &inLabel, &outLabel, &inValueLabel, &outValueLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    inLabel.setColour (juce::Label::textColourId, colours::text);
    outLabel.setColour (juce::Label::textColourId, colours::text);
    inValueLabel.setColour (juce::Label::textColourId, colours::text.withAlpha (0.88f));
    outValueLabel.setColour (juce::Label::textColourId, colours::text.withAlpha (0.88f));

    inputTrimAttachment = bindKnob (processor.apvts, Param::inputTrim, inputTrimKnob);
    outputTrimAttachment = bindKnob (processor.apvts, Param::outputTrim, outputTrimKnob);

    for (auto* knob : { &inputTrimKnob, &outputTrimKnob })
    {
        addAndMakeVisible (*knob);
        knob->noGlow = true;
        knob->showValueText = true;
        knob->showValueOnHover = true;
        knob->smallArt = true;
        knob->artVariant = 0;
        knob->getProperties().set (props::externalScale, true);
        // Set after the binding, so it replaces any text function the binding installed;
        // updateText then rewrites the current value with it.
        knob->textFromValueFunction = [] (double v) { return trimValueText (v); };
        knob->updateText();
    }
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);
    for (auto* knob : { &inputTrimKnob, &outputTrimKnob })
    {
        knob->smooth = true;
        knob->smoothFrameIndex = 0;
        knob->angleOffset = -1.0245082f;
        // paint passes the same 2.6179938 to drawGainDbArc, so change the two together.
        knob->angleRange = 2.6179938f;
        // The arc around a knob is painted by this row, so the row must repaint an area larger
        // than the knob. A 66 pixel knob adds 26 pixels at the left and right and 40 above and
        // below.
        knob->onValueChange = [this, knob] {
            const int w = knob->getWidth();
            repaint (
                knob->getBounds().expanded (juce::roundToInt (0.4f * (float) w), juce::roundToInt (0.6f * (float) w)));
        };
    }

    addAndMakeVisible (unityButton);
    addAndMakeVisible (unityClipButton);
    styleVintageButton (unityButton, true);
    styleVintageButton (unityClipButton, true);

    // dontSendNotification matters here: a notification would run onClick, which writes the
    // parameter again in answer to its own change.
    unityToClipAttachment = bindCallback (processor.apvts, Param::unityToClip, [this] (float v) {
        unityClipButton.setToggleState (OnOffParameter::isOn (v), juce::dontSendNotification);
    });
    if (unityToClipAttachment != nullptr)
        unityToClipAttachment->sendInitialUpdate();

    unityClipButton.onClick = [this] { clickUnityClip(); };
    unityButton.onCycle = [this] (int step) { cycleUnityState (step); };

    // The button's look depends on both parameters together, so either one triggers the same full
    // refresh. A parameter that cannot be bound is skipped, and the call after the loop sets the
    // first state.
    for (const Param param : { Param::unityGain, Param::refCal })
        if (auto binding = bindCallback (processor.apvts, param, [this] (float) { refreshUnityButton(); }))
            unityStateAttachments.push_back (std::move (binding));

    refreshUnityButton();
    startTimerHz (30);
}

TrimMeterRow::~TrimMeterRow()
{
    // Stopped before the members go, since the Timer base is destroyed after them and a late
    // callback would touch dead buttons.
    stopTimer();
}

//==============================================================================
int TrimMeterRow::unityState() const
{
    // Ref Cal is tested first, so it wins if a host or a restored state has both parameters on.
    if (uiParamOn (processor.apvts, Param::refCal))
        return 2;
    if (uiParamOn (processor.apvts, Param::unityGain))
        return 1;
    return 0;
}

void TrimMeterRow::refreshUnityButton()
{
    const bool refCalOn = uiParamOn (processor.apvts, Param::refCal);
    const bool unityOn = uiParamOn (processor.apvts, Param::unityGain);

    juce::String text = "Unity";
    if (refCalOn)
    {
        text = "Ref Cal";
        const float cal = processor.refCalInDb.load();
        // Below 0.05 dB the number would round to zero, so the plain name is shown: 3.2 gives "Ref
        // Cal (+3.2)", 0.03 gives "Ref Cal".
        if (std::isfinite (cal) && std::abs (cal) >= 0.05f)
            text << " (" << (cal >= 0.0f ? "+" : "") << juce::String (cal, 1) << ")";
    }
    unityButton.setButtonText (text);
    unityButton.setToggleState (unityOn || refCalOn, juce::dontSendNotification);
    unityButton.setColour (juce::TextButton::buttonOnColourId, refCalOn ? colours::engagedMode : colours::accent);
    unityButton.setColour (juce::TextButton::textColourOnId, refCalOn ? colours::text : colours::darkText);
    unityButton.repaint();
}

void TrimMeterRow::cycleUnityState (int step)
{
    // The second modulo keeps backward steps in range, because % can be negative in C++: from Off
    // with step −1, −1 % 3 is −1, plus 3 is 2, which is Ref Cal. From Ref Cal with step 1, 3 wraps
    // to 0.
    const int t = ((unityState() + step) % 3 + 3) % 3;
    auto& state = processor.apvts;
    if (t == 0)
    {
        // Off also clears Unity > Clip; the other two states leave it as it is.
        panelActions::setAsGesture (state, Param::refCal, 0.0f);
        panelActions::setAsGesture (state, Param::unityGain, 0.0f);
        panelActions::setAsGesture (state, Param::unityToClip, 0.0f);
    }
    else if (t == 1)
    {
        // The state being left is switched off before the new one is switched on, so this sequence
        // never turns both on, even between the gestures. Each call is a separate gesture.
        panelActions::setAsGesture (state, Param::refCal, 0.0f);
        panelActions::setAsGesture (state, Param::unityGain, 1.0f);
    }
    else
    {
        panelActions::setAsGesture (state, Param::unityGain, 0.0f);
        panelActions::setAsGesture (state, Param::refCal, 1.0f);
    }
    refreshUnityButton();
}

void TrimMeterRow::clickUnityClip()
{
    auto* p = processor.apvts.getParameter (paramId (Param::unityToClip));
    if (p == nullptr)
        return;
    const bool wasOn = OnOffParameter::isOn (p->getValue());
    // Set before the gesture, so that whatever reacts to the parameter change can already see that
    // the user made it.
    processor.unityToClipByUser = true;
    panelActions::setNormalisedAsGesture (processor.apvts, Param::unityToClip, wasOn ? 0.0f : 1.0f);
    // Switching the clip mode on brings Unity gain on with it if it was off; switching it off
    // leaves Unity gain alone. The getValue test avoids an empty gesture when Unity gain is
    // already on.
    if (! wasOn)
        if (auto* unity = processor.apvts.getParameter (paramId (Param::unityGain));
            unity != nullptr && ! OnOffParameter::isOn (unity->getValue()))
            panelActions::setNormalisedAsGesture (processor.apvts, Param::unityGain, 1.0f);
}

void TrimMeterRow::timerCallback()
{
    const float x = processor.refCalInDb.load();
    // lastRefCalDb moves only when the text is refreshed, so slow drift adds up instead of being
    // missed: at 0.02 dB a tick the third tick reaches 0.06 and refreshes. A non-finite reading
    // keeps the last text.
    if (std::isfinite (x) && std::abs (x - lastRefCalDb) >= 0.05f)
    {
        lastRefCalDb = x;
        refreshUnityButton();
    }
}

//==============================================================================
void TrimMeterRow::setMeterMode (bool peak)
{
    peakMode = peak;
    inMeter.displayMode = peak ? 1 : 0;
    outMeter.displayMode = peak ? 1 : 0;
    inMeter.repaint();
    outMeter.repaint();
    // Refreshed at once, so the new mode does not wait for the next timer tick. This also advances
    // the smoothing by one step.
    updateMeters();
    updateNumberLabels();
}

void TrimMeterRow::updateMeters()
{
    const auto& in = processor.inputMeter;
    const auto& out = processor.outputMeter;
    // Relaxed loads are enough because each level stands alone and no other data is published
    // through it. Left and right may therefore come from different updates.
    const float inRmsL = sanitiseMeterDb (in.rmsDbL.load (std::memory_order_relaxed));
    const float inRmsR = sanitiseMeterDb (in.rmsDbR.load (std::memory_order_relaxed));
    const float outRmsL = sanitiseMeterDb (out.rmsDbL.load (std::memory_order_relaxed));
    const float outRmsR = sanitiseMeterDb (out.rmsDbR.load (std::memory_order_relaxed));

    inMeter.setLevels (inRmsL, inRmsR);
    outMeter.setLevels (outRmsL, outRmsR);
    inMeter.setPeakLevels (sanitiseMeterDb (in.peakDbL.load (std::memory_order_relaxed)),
                           sanitiseMeterDb (in.peakDbR.load (std::memory_order_relaxed)));
    outMeter.setPeakLevels (sanitiseMeterDb (out.peakDbL.load (std::memory_order_relaxed)),
                            sanitiseMeterDb (out.peakDbR.load (std::memory_order_relaxed)));

    // The inputs are finite and bounded, so the smoothed values stay so too.
    smoothedInDb += (juce::jmax (inRmsL, inRmsR) - smoothedInDb) * 0.917f;
    // Each call covers 91.7 % of the remaining distance: a jump from −80 to 0 reads −6.64 after
    // one call and about −0.55 after two. The speed thus depends on how often updateMeters is
    // called.
    smoothedOutDb += (juce::jmax (outRmsL, outRmsR) - smoothedOutDb) * 0.917f;
}

void TrimMeterRow::updateNumberLabels()
{
    auto shown = [this] (const ThalrenEQProcessor::MeterPair& m, float smoothed) {
        if (! peakMode)
            return smoothed;
        // Peaks are shown unsmoothed, as the louder of the two channels, so a short peak is not
        // understated.
        return juce::jmax (sanitiseMeterDb (m.peakDbL.load (std::memory_order_relaxed)),
                           sanitiseMeterDb (m.peakDbR.load (std::memory_order_relaxed)));
    };
    inValueLabel.setText (meterReadoutText (shown (processor.inputMeter, smoothedInDb)), juce::dontSendNotification);
    outValueLabel.setText (meterReadoutText (shown (processor.outputMeter, smoothedOutDb)), juce::dontSendNotification);
}

void TrimMeterRow::registerHelpTargets (HelpTargetMap& map)
{
    const auto& texts = HelpTexts::get();
    const std::pair<juce::Component*, const char*> pairs[] = {
        { &inputTrimKnob, paramId (Param::inputTrim) },
        { &outputTrimKnob, paramId (Param::outputTrim) },
        { &unityButton, paramId (Param::unityGain) },
        { &unityClipButton, paramId (Param::unityToClip) },
    };
    // The parameter id doubles as the help key. A key without a text adds no entry, so the map
    // never gains an empty help text from here.
    for (const auto& [component, key] : pairs)
        if (auto it = texts.find (key); it != texts.end())
            map[component] = it->second;
}

//==============================================================================
void TrimMeterRow::paint (juce::Graphics& g)
{
    static const float kTrimSteps[9] = { -24.0f, -18.0f, -12.0f, -6.0f, 0.0f, 6.0f, 12.0f, 18.0f, 24.0f };
    const float w = (float) getWidth();
    const float fontHeight = juce::jmax (w * 9.0f / (float) kDesignWidth, 8.0f);
    for (auto* knob : { &inputTrimKnob, &outputTrimKnob })
    {
        const auto b = knob->getBounds().toFloat();
        // The arcs are drawn here because a child's painting is clipped to its own bounds and they
        // reach beyond the knob. The radius follows the row's width, as the knob bounds do.
        drawGainDbArc (g, *this, b.getX() + b.getWidth() / 2.0f, b.getY() + b.getHeight() / 2.0f, w * 0.027405262f,
                       fontHeight, knob->getValue(), 2.6179938f, false, -1, kTrimSteps, 9, 24.0f);
    }
}

void TrimMeterRow::resized()
{
    const int w = getWidth(), h = getHeight();
    auto d = [w] (float k) { return designToPixels (k, w); };

    const float labelFont = juce::jlimit (9.0f, 24.0f, (float) w * 12.0f / (float) kDesignWidth);
    // The readouts grow with the window up to 200 %: held at 14 px they read half size there.
    const float readoutFont = juce::jlimit (8.0f, 20.0f, (float) w * 10.0f / (float) kDesignWidth);
    // The look-and-feel sizes label text from the window scale and a design height; the
    // design height that gives these sizes is handed to it.
    const float scale = juce::jlimit (0.75f, 2.0f, (float) w / (float) kDesignWidth);
    for (auto* label : { &inLabel, &outLabel })
    {
        // At twice the design width labelFont is 24 and scale 2, so 12 is stored and
        // scaledFontHeight multiplies it back to 24.
        label->getProperties().set (props::fontHeightOverride, labelFont / scale);
        label->setFont (playFontFor (*label, labelFont));
    }
    for (auto* label : { &inValueLabel, &outValueLabel })
    {
        label->getProperties().set (props::fontHeightOverride, readoutFont / scale);
        label->setFont (playFontFor (*label, readoutFont));
    }
    for (auto* knob : { &inputTrimKnob, &outputTrimKnob })
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    const int ks = d (66), mx = d (40), pad = d (24);
    inputTrimKnob.setBounds (mx, (h - ks) / 2, ks, ks);
    outputTrimKnob.setBounds (w - ks - mx, (h - ks) / 2, ks, ks);

    const int x1 = mx + ks + pad;
    const int lw = d (36), rh = d (16), lh = d (18), k8 = d (8);
    // Mirrors the left side: the OUT label ends as far from the right edge as the IN label starts
    // from the left.
    const int ox = w - x1 - lw;
    inLabel.setBounds (x1, d (20), lw, lh);
    outLabel.setBounds (ox, d (20), lw, lh);
    // In design units this is 52 wide and starts 8 further left than the 36 wide label above, so
    // the two share a centre line.
    inValueLabel.setBounds (x1 - k8, d (40), lw + rh, rh);
    outValueLabel.setBounds (ox - k8, d (40), lw + rh, rh);

    const auto buttonFont = playFontFor (unityButton,
                                         juce::jlimit (9.0f, 24.0f, (float) w * 12.0f / (float) kDesignWidth));
    int uw = 0;
    // Measured over the widest texts the buttons are meant to show, so neither the buttons nor the
    // meters shift when the text changes between Unity and Ref Cal.
    for (const char* text : { "Unity", "Unity > Clip", "Ref Cal (-24.0)" })
        uw = juce::jmax (uw, (int) std::ceil (fontcompat::textWidth (buttonFont, text)));
    uw += pad;
    const int bh = d (26), gap = d (6);
    const int ux = (w - uw) / 2, uy = (h - (2 * bh + gap)) / 2;
    unityButton.setBounds (ux, uy, uw, bh);
    unityClipButton.setBounds (ux, uy + bh + gap, uw, bh);

    const int k4 = d (4);
    const int inX = x1 + lw + k4;
    // The meters take the width left between the labels and the buttons, so the button block has
    // to be placed first. The left meter stops rh before the buttons; the right one ends where the
    // OUT label begins.
    inMeter.setBounds (inX, k8, ux - rh - inX, h - rh);
    const int outX = ux + uw + rh + k4;
    outMeter.setBounds (outX, k8, ox - outX, h - rh);
}

} // namespace korvid
