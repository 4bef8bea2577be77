/*
 * Connects the bar's controls, places them in scaled design coordinates and paints the two meter
 * bars. The GPU button and the LECF value work on processor parameters, the LECF mute flips a
 * processor flag, and the analyser choices leave through callbacks. The readout setters remember
 * what was last shown and do nothing when neither text nor bar would change. cpuMeterX and
 * grMeterX are settled once in the constructor, and both resized() and the painting start from
 * them, so labels and bars stay aligned.
 */
#include "ui/editor/BottomBar.h"

#include "dsp/WaveNetEngine.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiScale.h"
#include "ui/toolkit/WebPage.h"

#include <cmath>

namespace korvid
{
namespace
{
// Indexed by fftSizeIndex together with sizeLabels and orders, so the three must keep the same
// length and sequence. kOctCorrColors, octLabels and slopes are tied to octCorrIndex in the same
// way.
const juce::Colour kFftSizeColors[3] { colours::lightestSetting, colours::accent, colours::heaviestSetting };
const juce::Colour kOctCorrColors[3] { juce::Colours::white.withAlpha (0.5f), colours::accent,
                                       colours::heaviestSetting };
constexpr int kDbScaleVals[3] { 3, 6, 12 };
const char* const sizeLabels[3] { "2048", "4096", "8192" };
const char* const octLabels[3] { "Off", "+3dB", "+4.5dB" };
// Powers of two matching sizeLabels: 2^11 is 2048, 2^12 is 4096 and 2^13 is 8192.
constexpr int orders[3] { 11, 12, 13 };
constexpr float slopes[3] { 0.0f, 3.0f, 4.5f };

const char* const kCreditText = "Pellam Audio";

void styleBarButton (juce::TextButton& b, juce::Colour onColour, juce::Colour textOff)
{
    b.getProperties().set (props::fontHeightOverride, 14.0);
    b.getProperties().set (props::slideToggleButton, true);
    b.setColour (juce::TextButton::buttonColourId, colours::barBackground);
    b.setColour (juce::TextButton::buttonOnColourId, onColour);
    b.setColour (juce::TextButton::textColourOffId, textOff);
    b.setColour (juce::TextButton::textColourOnId, onColour);
}
} // namespace

// Stretches v onto a scale from -36 to 0 and blends between two neighbouring gradient colours in
// one of three segments, which meet at -12 (v = 2/3) and -6 (v = 5/6). Values outside 0..1 take
// the end colours, so callers need not clamp.
juce::Colour arcGradColour (float v)
{
    const float d = v < 0.0f ? -36.0f : juce::jmin (v, 1.0f) * 36.0f - 36.0f;
    // This is k to the power 2.5, so a segment keeps near its first colour and turns late. For v =
    // 0.5, d is -18, k is 0.75 and the blend is about 0.49.
    auto ease = [] (float k) {
        k = juce::jlimit (0.0f, 1.0f, k);
        return k * k * std::sqrt (k);
    };
    // The factors turn each segment into 0..1: here -36 gives 0 and -12 gives 1. The next segment
    // does the same from -12 to -6, and the last from -6 to 0, so the colour has no jump at the
    // joins.
    if (d < -12.0f)
        return colours::loadGradient[0].interpolatedWith (colours::loadGradient[1], ease (d / 24.0f + 1.5f));
    if (d < -6.0f)
        return colours::loadGradient[1].interpolatedWith (colours::loadGradient[2], ease (d / 6.0f + 2.0f));
    return colours::loadGradient[2].interpolatedWith (colours::loadGradient[3], ease (d / 6.0f + 1.0f));
}

juce::String BottomBar::productPageAddress()
{
    return KORVID_PRODUCT_URL;
}

BottomBar::BottomBar (ThalrenEQProcessor& p)
    : processor (p)
{
    addAndMakeVisible (homeButton);
    homeButton.setColour (juce::TextButton::buttonColourId, colours::button);
    homeButton.setColour (juce::TextButton::textColourOffId, colours::text);
    // Only the build setting's address is ever opened from here.
    homeButton.onClick = [] { webpage::open (productPageAddress()); };

    creditLabel.setText (kCreditText, juce::dontSendNotification);
    for (auto* label : { &creditLabel, &cpuLabel, &cpuValueLabel, &grLabel, &grValueLabel })
    {
        addAndMakeVisible (label);
        label->getProperties().set (props::fontHeightOverride, 14.0);
        label->setColour (juce::Label::textColourId, colours::text);
        label->setJustificationType (label == &creditLabel ? juce::Justification::centredLeft
                                                           : juce::Justification::centredRight);
    }

    addAndMakeVisible (dbScaleToggle);
    dbScaleToggle.numPositions = 3;
    dbScaleToggle.labels[0] = "3dB";
    dbScaleToggle.labels[1] = "6dB";
    dbScaleToggle.labels[2] = "12dB";
    dbScaleToggle.stopColours[0] = colours::lightestSetting;
    dbScaleToggle.stopColours[1] = colours::middleSetting;
    dbScaleToggle.stopColours[2] = colours::heaviestSetting;
    dbScaleToggle.textColour = colours::text;
    dbScaleToggle.jumpTo (2);
    // The position is clamped before it indexes kDbScaleVals; position 1 reports 6.
    dbScaleToggle.onChange = [this] (int position) {
        position = juce::jlimit (0, 2, position);
        dbScaleToggle.glideTo (position);
        if (onDbScaleChanged)
            onDbScaleChanged (kDbScaleVals[position]);
    };

    addAndMakeVisible (fftButton);
    fftButton.setClickingTogglesState (true);
    styleBarButton (fftButton, colours::toggleStops[0], colours::text.withAlpha (0.5f));
    fftButton.setToggleState (true, juce::dontSendNotification);
    fftButton.onClick = [this] {
        // JUCE flips the toggle before it calls onClick, so this reports the new state.
        if (onFftToggled)
            onFftToggled (fftButton.getToggleState());
    };

    // Added hidden, then shown only if Metal is available.
    addChildComponent (gpuButton);
    gpuButton.setClickingTogglesState (true);
    styleBarButton (gpuButton, colours::engagedMode, colours::text.withAlpha (0.5f));
    // Kept so that setGpuUiState() can restore the normal colour after the pending or fallback
    // one.
    gpuOnColour = gpuButton.findColour (juce::TextButton::buttonOnColourId);
    gpuAvailable = WaveNetEngine::metalAvailable();
    gpuButton.setVisible (gpuAvailable);
    gpuButton.setEnabled (gpuAvailable);
    // Both meters move 72 design units to the left when the GPU button is shown, because that
    // button takes the space where the CPU bar would otherwise stand.
    cpuMeterX = gpuAvailable ? 944 : 1016;
    grMeterX = gpuAvailable ? 826 : 898;
    gpuAttachment = bindButton (processor.apvts, Param::gpuProcessing, gpuButton);
    gpuButton.onClick = [this] {
        // Switching on shows the waiting colour at once, without a wait for the next
        // setGpuUiState(). The state is set along with the colours because a later setGpuUiState
        // (pending) returns early; the 0.55 alpha must therefore match the one used there.
        if (gpuButton.getToggleState() && gpuUiState != GpuUi::pending)
        {
            gpuUiState = GpuUi::pending;
            const auto waiting = colours::text.withAlpha (0.55f);
            gpuButton.setColour (juce::TextButton::buttonOnColourId, waiting);
            gpuButton.setColour (juce::TextButton::textColourOnId, waiting);
        }
    };

    auto setUpCycle = [this] (CycleButton& b, juce::Colour textOff) {
        addAndMakeVisible (b);
        styleBarButton (b, colours::toggleStops[0], textOff);
    };
    setUpCycle (fftSizeButton, kFftSizeColors[fftSizeIndex]);
    setUpCycle (octCorrButton, kOctCorrColors[octCorrIndex]);
    fftSizeButton.onCycle = [this] (int step) { cycleFftSize (step); };
    octCorrButton.onCycle = [this] (int step) { cycleOctCorr (step); };

    // lecfValue stays null if the parameter is not found, which is why the other methods test it
    // before use.
    if (auto* lecf = processor.apvts.getParameter (paramId (Param::lecfFreq)))
    {
        lecfValue = std::make_unique<DragValue> (*lecf, "LECF", colours::lecfValue, 1);
        addAndMakeVisible (*lecfValue);
        lecfValue->onRightClick = [this] {
            auto& flag = processor.muteFlags[(size_t) MuteFlag::lecf];
            bool expected = flag.load();
            // Flips the flag atomically. A failed exchange loads the current value into expected,
            // so the retry inverts what is really there and a change from another thread is not
            // overwritten by a stale value.
            while (! flag.compare_exchange_weak (expected, ! expected)) {}
            refreshLecfMuteUI();
            // A saved setting that is no parameter: the host must still see a changed project.
            processor.markNonParameterStateChanged();
        };
        refreshLecfMuteUI();
    }
}

BottomBar::~BottomBar() = default;

//==============================================================================
void BottomBar::cycleFftSize (int step)
{
    // Adding 3 keeps a backward step from going negative: from index 0, step -1 gives 2. Steps
    // must not be lower than -3, or the index could fall below zero.
    fftSizeIndex = (step + fftSizeIndex + 3) % 3;
    fftSizeButton.setButtonText (sizeLabels[fftSizeIndex]);
    fftSizeButton.setColour (juce::TextButton::textColourOffId, kFftSizeColors[fftSizeIndex]);
    if (onFftOrderChanged)
        onFftOrderChanged (orders[fftSizeIndex]);
}

void BottomBar::cycleOctCorr (int step)
{
    octCorrIndex = (step + octCorrIndex + 3) % 3;
    octCorrButton.setButtonText (octLabels[octCorrIndex]);
    octCorrButton.setColour (juce::TextButton::textColourOffId, kOctCorrColors[octCorrIndex]);
    if (onOctCorrSlopeChanged)
        onOctCorrSlopeChanged (slopes[octCorrIndex]);
}

// Restores what the bar shows. The FFT toggle is set silently and the size and octave callbacks
// are not called, so the caller has to hand those settings to the analyser itself. The indices are
// clamped because they may come from stored data and go straight into the tables.
void BottomBar::applyStoredDisplayState (bool fftOn, int sizeIndex, int octIndex, int dbScale)
{
    fftButton.setToggleState (fftOn, juce::dontSendNotification);

    fftSizeIndex = juce::jlimit (0, 2, sizeIndex);
    fftSizeButton.setButtonText (sizeLabels[fftSizeIndex]);
    fftSizeButton.setColour (juce::TextButton::textColourOffId, kFftSizeColors[fftSizeIndex]);

    octCorrIndex = juce::jlimit (0, 2, octIndex);
    octCorrButton.setButtonText (octLabels[octCorrIndex]);
    octCorrButton.setColour (juce::TextButton::textColourOffId, kOctCorrColors[octCorrIndex]);

    // A scale that is not in the table goes to the next larger stop, or to the last one: 5 selects
    // 6dB and 20 selects 12dB.
    const int position = juce::jmin (dbScale <= 3 ? 0 : (dbScale <= 6 ? 1 : 2), dbScaleToggle.numPositions - 1);
    dbScaleToggle.jumpTo (position);
}

// A muted value is normally disabled. While editing in bypass is allowed it stays enabled and is
// only marked as visually disabled, so it can still be changed. Call this again whenever either
// flag changes, since nothing here watches them.
void BottomBar::refreshLecfMuteUI()
{
    if (lecfValue == nullptr)
        return;
    const bool muted = processor.muteFlags[(size_t) MuteFlag::lecf].load();
    const bool bypassEdit = processor.editWhileBypassed.load();
    lecfValue->setEnabled (! (muted && ! bypassEdit));
    lecfValue->getProperties().set (props::visuallyDisabled, muted && bypassEdit);
    // Changing a property does not make JUCE redraw the component.
    lecfValue->repaint();
}

void BottomBar::setGpuUiState (GpuUi state)
{
    if (state == gpuUiState)
        return;
    gpuUiState = state;
    // Off and active share the normal colour: only the "on" colours are set here, and the toggle
    // state decides whether they are used.
    const auto c = state == GpuUi::pending ? colours::text.withAlpha (0.55f)
        : state == GpuUi::fallback         ? colours::gpuFallback
                                           : gpuOnColour;
    gpuButton.setColour (juce::TextButton::buttonOnColourId, c);
    gpuButton.setColour (juce::TextButton::textColourOnId, c);
    gpuButton.repaint();
}

void BottomBar::setCpuUsage (float percent)
{
    const auto text = juce::String (percent, 1) + "%";
    // The bar level is held in thousandths, so 42.3 percent becomes 423. The text is compared as
    // well because the level stops at 1000 while the text goes on changing above 100 percent. The
    // cached level starts at -1, which no real level matches, so the first call always gets
    // through.
    const int q = juce::roundToInt (juce::jlimit (0.0f, 1.0f, percent / 100.0f) * 1000.0f);
    if (q == cpuQuantised && text == cpuText)
        return;
    cpuQuantised = q;
    cpuText = text;
    cpuLoadPercent = percent;
    cpuValueLabel.setText (text, juce::dontSendNotification);
    cpuValueLabel.setColour (juce::Label::textColourId, arcGradColour (percent / 100.0f));
    // Only the bar needs this; the labels redraw themselves.
    repaint (meterBarRect (cpuMeterX));
}

void BottomBar::setClipperGR (float normalised, float dB)
{
    // Below 0.05 one decimal would round to zero anyway. The fixed text also keeps a negative
    // input from showing a minus sign, and the label is then dimmed.
    const bool reducing = dB >= 0.05f;
    const auto text = reducing ? juce::String (dB, 1) + " dB" : juce::String ("0.0 dB");
    const int q = juce::roundToInt (juce::jlimit (0.0f, 1.0f, normalised) * 1000.0f);
    if (q == grQuantised && text == grText)
        return;
    grQuantised = q;
    grText = text;
    grNormShown = normalised;
    grValueLabel.setText (text, juce::dontSendNotification);
    grValueLabel.setColour (juce::Label::textColourId,
                            reducing ? arcGradColour (grNormShown) : colours::text.withAlpha (0.5f));
    repaint (meterBarRect (grMeterX));
}

// Fills the map from component to help text. A key without a text is skipped, and a label shares
// its key with its value so that both explain the same meter. The map is keyed by component
// pointers, so its entries must not be used after the bar is gone.
void BottomBar::registerHelpTargets (HelpTargetMap& map)
{
    const auto& texts = HelpTexts::get();
    auto add = [&] (juce::Component* c, const char* key) {
        if (c == nullptr)
            return;
        if (auto it = texts.find (key); it != texts.end())
            map[c] = it->second;
    };
    add (&homeButton, "home");
    add (lecfValue.get(), "lecf");
    add (&fftButton, "fftToggle");
    add (&gpuButton, paramId (Param::gpuProcessing));
    add (&fftSizeButton, "fftSize");
    add (&octCorrButton, "octCorr");
    add (&cpuLabel, "cpuMeter");
    add (&cpuValueLabel, "cpuMeter");
    add (&grLabel, "grMeter");
    add (&grValueLabel, "grMeter");
    add (&dbScaleToggle, "fftScale");
}

//==============================================================================
juce::Rectangle<int> BottomBar::barBounds (int designX) const
{
    const int w = getWidth();
    const float s = (float) w / (float) kDesignWidth;
    auto r = [w] (float v) { return designToPixels (v, w); };
    // The bar takes the row that resized() gives the controls, inset by r (2) above and below. The
    // pieces are rounded one by one, as they are there, because rounding a sum could differ by a
    // pixel.
    return { juce::roundToInt ((float) designX * s), r (6) + r (2), r (6), r (28) - 2 * r (2) };
}

juce::Rectangle<int> BottomBar::meterBarRect (int designX) const
{
    // One pixel of margin, so a repaint also covers the edges of the bar.
    return barBounds (designX).expanded (1);
}

void BottomBar::paintBar (juce::Graphics& g, int designX, float value) const
{
    const float s = (float) getWidth() / (float) kDesignWidth;
    const auto bounds = barBounds (designX).toFloat();
    g.setColour (colours::loadTrack);
    g.fillRoundedRectangle (bounds, 2.0f * s);
    const float fill = juce::jlimit (0.0f, 1.0f, value) * bounds.getHeight();
    // The bar grows upwards from the bottom: a value of 0.25 in a bar 24 px high fills 6 px. A
    // fill of half a pixel or less is left out.
    if (fill > 0.5f)
    {
        g.setColour (arcGradColour (value));
        g.fillRoundedRectangle (bounds.withTop (bounds.getBottom() - fill), 2.0f * s);
    }
}

void BottomBar::paint (juce::Graphics& g)
{
    g.fillAll (colours::barBackground);
    g.setColour (colours::accent.withAlpha (0.7f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    paintBar (g, cpuMeterX, cpuLoadPercent / 100.0f);
    paintBar (g, grMeterX, grNormShown);
}

// The house icon is drawn here because paint() runs before the children, and the home button would
// cover it.
void BottomBar::paintOverChildren (juce::Graphics& g)
{
    const float k = windowScale (*this, 0.75f, 2.0f);
    const auto b = homeButton.getBounds().toFloat();
    const float z = juce::jlimit (10.0f, 18.0f, b.getHeight() * 0.52f);
    const float cx = b.getCentreX();
    const float top = b.getCentreY() - z / 2.0f;
    const float left = cx - z / 2.0f;

    juce::Path house;
    // The roof is a triangle from 0.2 to 0.8 of the icon size; the body below it is narrower, from
    // 0.28 to 0.72, and starts at the height of the eaves.
    house.startNewSubPath (cx, top + 0.1f * z);
    house.lineTo (left + z - 0.2f * z, top + 0.45f * z);
    house.lineTo (left + 0.2f * z, top + 0.45f * z);
    house.closeSubPath();
    house.addRectangle (left + 0.28f * z, top + 0.45f * z, 0.44f * z, 0.45f * z);

    g.setColour (colours::text);
    g.strokePath (house, juce::PathStrokeType (1.5f * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void BottomBar::resized()
{
    const int w = getWidth();
    const float s = (float) w / (float) kDesignWidth;
    auto r = [w] (float v) { return designToPixels (v, w); };
    const int y = r (6), h = r (28);

    // Taken on each resize because the font height follows the width, and because JUCE looks for
    // the look and feel through the parents, which the constructor does not have yet.
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
    {
        const float fontHeight = juce::jlimit (9.0f, 28.0f, (float) w * 14.0f / (float) kDesignWidth);
        dbScaleToggle.typeface = laf->playRegular;
        dbScaleToggle.fontHeight = fontHeight;
        dbScaleToggle.repaint();
        if (lecfValue != nullptr)
        {
            lecfValue->typeface = laf->playRegular;
            lecfValue->fontHeight = fontHeight;
            lecfValue->repaint();
        }
    }

    homeButton.setBounds (r (2) + r (8), y, r (30) - 2 * r (2), h);
    creditLabel.setBounds (r (30) + r (8), y, r (110), h);

    // The row is chained leftwards from the GR bar: f covers the GR label, value and gap, gx is
    // the left of the LECF slot and hx that of the octave slot. With grMeterX at 826 and r() one
    // to one, f is 78, gx is 645 and hx is 574. Widening one item therefore moves everything to
    // its left.
    const int xGr = juce::roundToInt ((float) grMeterX * s);
    const int xCpu = juce::roundToInt ((float) cpuMeterX * s);
    const int f = r (50) + r (24) + r (4);
    const int gx = xGr - r (15) - r (88) - f;
    const int hx = gx - r (56) - r (15);
    dbScaleToggle.setBounds (r (2) + hx - r (140) - r (8) - r (56) - r (44), y, r (140) - 2 * r (2), h);
    fftButton.setBounds (hx + r (2) - r (56) - r (44), y, r (44) - 2 * r (2), h);
    fftSizeButton.setBounds (hx + r (2) - r (56), y, r (56) - 2 * r (2), h);
    octCorrButton.setBounds (hx + r (2), y, r (56) - 2 * r (2), h);
    if (lecfValue != nullptr)
        lecfValue->setBounds (gx + r (2), y, r (88) - 2 * r (2), h);

    cpuLabel.setBounds (xCpu - r (4) - r (36) - r (52), y, r (36), h);
    cpuValueLabel.setBounds (xCpu - r (4) - r (52), y, r (52), h);
    if (gpuAvailable)
        gpuButton.setBounds (r (1026) + r (2) - r (6) - r (48), y, r (48) - 2 * r (2), h);
    grLabel.setBounds (xGr - f, y, r (24), h);
    grValueLabel.setBounds (xGr - f + r (24), y, r (50), h);
}

} // namespace korvid
