/*
 * Lays out, draws and wires a row of level, voicing, saturation and stereo controls to the
 * processor. Most controls go through parameter bindings: a user action writes the parameter, and
 * the binding's callback then updates the widget. Clip Gain is bound by hand because its range
 * depends on another parameter, and the stage mutes are processor flags with no binding, so their
 * toggles refresh the knobs directly. The constructor builds the widgets before binding them,
 * since binding sends initial values into them. The measurement buttons follow the processor's
 * state only when the update method is called, so it must be called repeatedly while a measurement
 * runs.
 */
#include "ui/panels/MicLinePanel.h"

#include "processor/PluginProcessor.h"
#include "ui/panels/PanelActions.h"
#include "ui/panels/TrimMeterRow.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"
#include "ui/toolkit/ValueEditorText.h"

#include <cmath>
#include <limits>

namespace korvid
{
namespace
{
// Each table has five entries, the count paint passes to drawValueArc along with it; a table of
// another length needs that argument changed too.
const float pctTicks[5] = { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f };
const float dbTicks[5] = { 0.0f, 6.0f, 12.0f, 18.0f, 24.0f };
const float dbBiTicks[5] = { -24.0f, -12.0f, 0.0f, 12.0f, 24.0f };
const char* const kStyleNames[3] = { "Style B", "Style A", "Style BA" };
} // namespace

juce::String percentKnobText (double v)
{
    // Written as a negated comparison so that NaN also reads "OFF". 0.04 gives "OFF", 0.3 rounds
    // to "0%" and 49.6 to "50%".
    if (! (v >= 0.05))
        return "OFF";
    return juce::String ((int) std::round (juce::jmin (v, 100.0))) + "%";
}

double parseKnobNumber (const juce::String& typed, double low, double high)
{
    if (typed.trim().equalsIgnoreCase ("off") && typedNumberInRange (0.0, low, high))
        return 0.0;
    const auto number = parseTypedNumber (typed);
    if (! number.has_value() || ! typedNumberInRange (*number, low, high))
        return std::numeric_limits<double>::quiet_NaN();
    // The limits are put in order first because jlimit expects its lower bound not to exceed the
    // upper one.
    return juce::jlimit (juce::jmin (low, high), juce::jmax (low, high), *number);
}

MicLinePanel::MicLinePanel (ThalrenEQProcessor& p)
    : processor (p)
{
    // Order matters: bindParameters pushes the current parameter values into the widgets, so their
    // colours, toggle modes and art must be set up by then. The mute state comes last because it
    // is read from the processor's flags, which no binding delivers.
    setupLabels();
    setupButtons();
    setupKnobs();
    bindParameters();
    refreshNlMuteUI();
}

MicLinePanel::~MicLinePanel()
{
    // A Clip Gain drag cut short by the window closing still ends its host gesture.
    if (clipGestureActive && clipDriveAttachment != nullptr)
        clipDriveAttachment->endGesture();
}

//==============================================================================
void MicLinePanel::setupLabels()
{
    for (auto* label : { &autoGainLabel, &voicingLabel, &driveLabel, &analogExpansionLabel, &clipGainLabel,
                         &clipModeLabel, &stereoLabel })
    {
        label->setColour (juce::Label::textColourId, colours::panelLabel);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
}

void MicLinePanel::setupButtons()
{
    // The cast gives all entries of the braced list one pointer type; with a StyleCycleButton
    // pointer among them the list's type could not be deduced.
    for (juce::TextButton* b :
         { &autoInputButton, &autoOutputButton, static_cast<juce::TextButton*> (&voicingButton), &fltrButton,
           &practicalButton, &accurateButton, &stereoLinkButton, &leftChannelButton, &rightChannelButton })
    {
        addAndMakeVisible (*b);
        styleVintageButton (*b, true);
    }
    autoInputButton.onClick = [this] { measurementClicked (true); };
    autoOutputButton.onClick = [this] { measurementClicked (false); };
    voicingButton.onCycle = [this] (int step) { stepVoicing (step); };

    fltrButton.setClickingTogglesState (true);
    stereoLinkButton.setClickingTogglesState (true);

    for (auto* b : { &practicalButton, &accurateButton })
    {
        b->setClickingTogglesState (true);
        // In a radio group a click can only switch a button on, so a second click on the lit
        // button leaves it lit and still calls onClick. clipModeClicked uses that second click to
        // turn the clipper off.
        b->setRadioGroupId (201, juce::dontSendNotification);
    }
    practicalButton.setColour (juce::TextButton::buttonOnColourId, colours::engagedMode);
    practicalButton.setColour (juce::TextButton::textColourOnId, colours::text);
    practicalButton.onClick = [this] { clipModeClicked (practicalButton, 1); };
    accurateButton.onClick = [this] { clipModeClicked (accurateButton, 2); };

    leftChannelButton.onClick = [this] { setActiveCh (0); };
    rightChannelButton.onClick = [this] { setActiveCh (1); };
}

void MicLinePanel::setupKnobs()
{
    const std::pair<KnobComponent*, int> knobs[] = { { &driveKnob, 1 },
                                                     { &analogExpansionKnob, 2 },
                                                     { &clipGainKnob, 1 } };
    for (const auto& [knob, variant] : knobs)
    {
        addAndMakeVisible (*knob);
        knob->getProperties().set (props::externalScale, true);
        knob->noGlow = true;
        knob->smallArt = true;
        knob->artVariant = variant;
        knob->showValueText = true;
        knob->showValueOnHover = true;
        knob->useTextFromValue = true;
        knob->smooth = true;
        knob->smoothFrameIndex = 0;
        knob->angleOffset = -1.0245082f;
        // The same number as sweep in paint, which draws the scale around the knob; change both
        // together or the scale and the knob's turn no longer agree.
        knob->angleRange = 2.6179938f;
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // The value arcs are painted by the panel and not by the knobs, so a knob change has to
        // repaint the panel. bindParameters replaces this handler for Clip Gain, and its version
        // repaints as well.
        knob->onValueChange = [this] { repaint(); };
    }

    driveKnob.onRightClick = [this] { toggleStageMute (MuteFlag::drive); };
    analogExpansionKnob.onRightClick = [this] { toggleStageMute (MuteFlag::analogExpansion); };
    clipGainKnob.onRightClick = [this] { toggleStageMute (MuteFlag::clipDrive); };
}

void MicLinePanel::bindParameters()
{
    auto& state = processor.apvts;
    driveAttachment = bindKnob (state, Param::drive, driveKnob);
    analogExpansionAttachment = bindKnob (state, Param::analogExpansion, analogExpansionKnob);
    fltrAttachment = bindButton (state, Param::fltr, fltrButton);
    stereoLinkButtonAttachment = bindButton (state, Param::stereoLink, stereoLinkButton);

    // Clip Gain: a hand-made binding, since the knob's range follows "Unity > Clip".
    clipRangeExtended = uiParamOn (state, Param::unityToClip);
    // Must precede the initial updates: a slider clamps what it is given to its current range, so
    // a stored -10 dB would show as 0 without the extended range.
    clipGainKnob.setRange (clipRangeExtended ? -24.0 : 0.0, 24.0, 0.01);
    clipGainKnob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    clipGainWhileUnityClipOff = uiParamValue (state, Param::clipperDrive);

    const auto attach = [&state] (Param param, std::function<void (float)> callback) {
        return bindCallback (state, param, std::move (callback));
    };
    styleAttachment = attach (Param::styleA, [this] (float v) {
        styleIndex = juce::jlimit (0, 2, (int) std::round (v));
        voicingButton.setButtonText (kStyleNames[styleIndex]);
        voicingButton.setToggleState (styleIndex != 0, juce::dontSendNotification);
    });
    clipDriveAttachment = attach (Param::clipperDrive, [this] (float v) { clipDriveChanged (v); });
    clipperAttachment = attach (Param::clipper, [this] (float v) {
        const int c = (int) std::round (v);
        practicalButton.setToggleState (c == 1, juce::dontSendNotification);
        accurateButton.setToggleState (c == 2, juce::dontSendNotification);
    });
    unityToClipAttachment = attach (Param::unityToClip, [this] (float v) { unityToClipChanged (v); });
    msModeAttachment = attach (Param::msStereoMode, [this] (float) { refreshStereoUI(); });
    stereoLinkAttachment = attach (Param::stereoLink, [this] (float) { refreshStereoUI(); });

    // Sent only once all six bindings are stored. Clip Gain comes before "Unity > Clip", so the
    // knob already holds the parameter's value when setClipRange reads it back.
    for (auto* a : { styleAttachment.get(), clipDriveAttachment.get(), clipperAttachment.get(),
                     unityToClipAttachment.get(), msModeAttachment.get(), stereoLinkAttachment.get() })
        if (a != nullptr)
            a->sendInitialUpdate();

    clipGainKnob.onDragStart = [this] {
        if (clipDriveAttachment != nullptr && ! clipGestureActive)
            clipDriveAttachment->beginGesture();
        // Records whether a gesture was really opened, so that drag end, value changes and the
        // destructor agree on whether one must be closed. A repeated drag start does not open a
        // second one.
        clipGestureActive = clipDriveAttachment != nullptr;
    };
    clipGainKnob.onDragEnd = [this] {
        if (clipGestureActive && clipDriveAttachment != nullptr)
            clipDriveAttachment->endGesture();
        clipGestureActive = false;
    };
    clipGainKnob.onValueChange = [this] {
        if (clipDriveAttachment != nullptr)
        {
            const auto v = (float) clipGainKnob.getValue();
            // During a drag the change joins the gesture already open with the host; outside one
            // it is wrapped in its own begin and end. Nesting a complete gesture inside an open
            // drag would unbalance the pairs.
            if (clipGestureActive)
                clipDriveAttachment->setValueAsPartOfGesture (v);
            else
                clipDriveAttachment->setValueAsCompleteGesture (v);
        }
        repaint();
    };

    installKnobTexts();
}

void MicLinePanel::installKnobTexts()
{
    for (auto* knob : { &driveKnob, &analogExpansionKnob })
    {
        knob->textFromValueFunction = [] (double v) { return percentKnobText (v); };
        knob->valueFromTextFunction = [] (const juce::String& t) { return parseKnobNumber (t, 0.0, 100.0); };
        knob->updateText();
    }
    clipGainKnob.textFromValueFunction = [] (double v) { return trimValueText (v); };
    clipGainKnob.valueFromTextFunction = [this] (const juce::String& t) {
        return parseKnobNumber (t, clipGainKnob.getMinimum(), clipGainKnob.getMaximum());
    };
    clipGainKnob.updateText();
}

//==============================================================================
void MicLinePanel::stepVoicing (int step)
{
    const int current = (int) std::round (uiParamValue (processor.apvts, Param::styleA));
    // Adding 3 keeps the sum from going negative when stepping back, as % keeps the sign in C++:
    // from 0 a step of -1 gives 2, and from 2 a step of +1 gives 6 % 3 = 0. The button's caption
    // is not set here; it follows through the style binding.
    panelActions::setAsGesture (processor.apvts, Param::styleA, (float) ((current + step + 3) % 3));
}

void MicLinePanel::toggleStageMute (int flag)
{
    // The flag is no parameter, so no callback reports the change and everything that depends on
    // it is prompted here: the knobs' look, a forced update for Analog Expansion and Clip Gain,
    // the note that the saved state changed and, last, the curve's callback, which therefore sees
    // the new flag.
    panelActions::toggleFlag (processor.muteFlags[(size_t) flag]);
    if (flag == MuteFlag::drive)
        refreshNlMuteUI();
    else if (flag == MuteFlag::analogExpansion)
    {
        refreshNlMuteUI();
        processor.forceParameterUpdate (paramId (Param::analogExpansion));
    }
    else
    {
        processor.forceParameterUpdate (paramId (Param::clipperDrive));
        refreshNlMuteUI();
    }
    panelActions::noteSavedStateChanged (processor);
    if (flag == MuteFlag::analogExpansion && onAnalogExpansionMuteToggled)
        onAnalogExpansionMuteToggled();
}

void MicLinePanel::refreshNlMuteUI()
{
    // A muted knob is normally disabled. With editWhileBypassed on it stays enabled for editing
    // and is only marked as visually disabled.
    const bool ewb = processor.editWhileBypassed.load();
    for (auto [knob, flag] : { std::pair<KnobComponent*, int> { &driveKnob, MuteFlag::drive },
                               std::pair<KnobComponent*, int> { &clipGainKnob, MuteFlag::clipDrive } })
    {
        const bool muted = processor.muteFlags[(size_t) flag].load();
        knob->setEnabled (! muted || ewb);
        knob->getProperties().set (props::visuallyDisabled, muted && ewb);
        knob->repaint();
    }
    const bool aeMuted = processor.muteFlags[(size_t) MuteFlag::analogExpansion].load();
    // Mono outranks editWhileBypassed: the knob is then disabled whatever the mute says, and the
    // visual mark is left off. The label ignores editWhileBypassed and is dimmed by a mute or by
    // mono alone.
    analogExpansionKnob.setEnabled (! mono && (! aeMuted || ewb));
    analogExpansionKnob.getProperties().set (props::visuallyDisabled, aeMuted && ! mono && ewb);
    analogExpansionKnob.repaint();
    analogExpansionLabel.setEnabled (! aeMuted && ! mono);
    repaint();
}

void MicLinePanel::setMonoMode (bool isMono)
{
    mono = isMono;
    stereoLinkButton.setEnabled (! mono);
    stereoLinkButton.setAlpha (mono ? 0.4f : 1.0f);
    refreshNlMuteUI();
}

//==============================================================================
void MicLinePanel::clipDriveChanged (float v)
{
    // Values that arrive while "Unity > Clip" is on are left out, so the remembered one stays the
    // user's last value from before the switch. unityToClipChanged offers it back later.
    if (! uiParamOn (processor.apvts, Param::unityToClip))
        clipGainWhileUnityClipOff = v;
    // The user's hand on the knob wins until release (the knob keeps its own value then).
    if (clipGainKnob.isEnabled() && clipGainKnob.isMouseButtonDown())
        return;
    clipGainKnob.setValue (v, juce::dontSendNotification);
    repaint();
}

void MicLinePanel::setClipRange (bool extended)
{
    // Read before setRange, which clamps the knob. Narrowing from -10 dB then shows 0, while 6 dB
    // stays 6. Nothing is sent, so the parameter itself keeps its value.
    const double v = clipGainKnob.getValue();
    clipGainKnob.setRange (extended ? -24.0 : 0.0, 24.0, 0.01);
    // The range change may have clamped the knob; it shows the parameter again, unheld.
    if (! clipGainKnob.isMouseButtonDown())
        clipGainKnob.setValue (juce::jlimit (clipGainKnob.getMinimum(), 24.0, v), juce::dontSendNotification);
}

void MicLinePanel::unityToClipChanged (float v)
{
    const bool on = OnOffParameter::isOn (v);
    const bool firstUpdate = ! unityToClipSeen.has_value();
    // On the first update the previous state is taken to equal the current one, so opening the
    // window never counts as a switch. Example of a full round: Clip Gain is 6 dB, switching on
    // stores 6 with pending set, and switching off queues 6 to be written back.
    const bool was = unityToClipSeen.value_or (on);
    unityToClipSeen = on;
    clipRangeExtended = on;
    auto& memory = processor.clipGainMemory;
    const juce::Component::SafePointer<MicLinePanel> safe (this);

    if (on)
    {
        // A window opened while "Unity > Clip" is on keeps what was remembered when it was
        // switched on; only a real switch remembers anew.
        if (! firstUpdate && ! was)
        {
            // The memory lives in the processor, so it outlasts this panel. The state generation
            // is kept with the value to tell later whether the processor's state has been replaced
            // in between.
            memory.value = clipGainWhileUnityClipOff;
            memory.stateGeneration = processor.stateGeneration.load();
            memory.pending = true;
            // Runs after the current message has finished, dropping the mark left by switching on,
            // so that a later switch-off needs a mark of its own. The SafePointer covers a panel
            // deleted before then.
            juce::MessageManager::callAsync ([safe] {
                if (safe != nullptr)
                    safe->processor.unityToClipByUser = false;
            });
        }
        setClipRange (true);
    }
    else
    {
        setClipRange (false);
        if (! firstUpdate && was && memory.pending)
        {
            // Value and generation are copied into the lambda because the memory may be
            // overwritten before it runs; pending is cleared just below, while the call is still
            // queued.
            juce::MessageManager::callAsync ([safe, value = memory.value, generation = memory.stateGeneration] {
                if (safe == nullptr)
                    return;
                auto& p = safe->processor;
                // The exchange stands first, so the user mark is consumed even when another
                // condition stops the restore. A changed generation means the remembered value
                // belongs to an earlier state and is dropped.
                if (! p.unityToClipByUser.exchange (false) || safe->clipDriveAttachment == nullptr
                    || p.stateGeneration.load() != generation)
                    return;
                safe->clipDriveAttachment->setValueAsCompleteGesture (juce::jlimit (0.0f, 24.0f, value));
            });
        }
        // Switched off by hand or otherwise (also while the window was closed): nothing is
        // offered back later.
        memory.pending = false;
    }
    repaint();
}

void MicLinePanel::clipModeClicked (juce::TextButton& button, int mode)
{
    // Switching one button of the group on switches the other off, and JUCE calls that one's
    // onClick too. Its toggle state is off by then, so this check lets only the button that is lit
    // write the parameter.
    if (! button.getToggleState() || clipperAttachment == nullptr)
        return;
    const int current = (int) std::round (uiParamValue (processor.apvts, Param::clipper));
    // Clicking the mode already in use writes 0, which turns the clipper off; the binding's
    // callback then unlights both buttons. With the parameter at 1, a click on Practical gives 0
    // and one on Accurate gives 2.
    clipperAttachment->setValueAsCompleteGesture (current == mode ? 0.0f : (float) mode);
}

//==============================================================================
void MicLinePanel::measurementClicked (bool input)
{
    // Any state but idle makes a click cancel, so the button counting down doubles as its own stop
    // button.
    if (processor.measurementState.load() != MeasurementState::idle)
        processor.cancelMeasurement();
    else if (input)
        processor.startRMSCal();
    else
        processor.startLoudnessMatch();
    updateMeasurementButtons();
}

void MicLinePanel::updateMeasurementButtons()
{
    const auto state = processor.measurementState.load();
    if (state == MeasurementState::running)
    {
        const int target = processor.measurementTargetSamples;
        // The countdown scales progress to three seconds: 48000 of 144000 samples is a third, so
        // "2.0s" remain. A target of 0 counts as no progress and avoids dividing by zero.
        const double fraction = target > 0
            ? juce::jlimit (0.0, 1.0, (double) processor.measurementSamples.load() / (double) target)
            : 0.0;
        const double elapsed = 3.0 * fraction;
        const auto suffix = juce::String (3.0 - elapsed, 1) + "s";
        if (processor.measurementMode.load() == MeasurementMode::rmsCal)
        {
            autoInputButton.setButtonText ("Cal... " + suffix);
            // The other button is disabled for the duration, so only the one showing the countdown
            // can cancel. The early return below keeps these texts from being reset.
            autoOutputButton.setEnabled (false);
            autoInputButton.setEnabled (true);
        }
        else
        {
            autoOutputButton.setButtonText ("Output... " + suffix);
            autoInputButton.setEnabled (false);
            autoOutputButton.setEnabled (true);
        }
        return;
    }
    // The processor hands a finished measurement over once, to whichever caller sees it
    // first (this tick or its own deferred work); a second call finds nothing to apply.
    if (state == MeasurementState::complete)
        processor.finalizeMeasurement();
    autoInputButton.setButtonText ("Auto Input");
    autoOutputButton.setButtonText ("Auto Output");
    autoInputButton.setEnabled (true);
    autoOutputButton.setEnabled (true);
}

//==============================================================================
bool MicLinePanel::isStereoLinked() const
{
    return uiParamOn (processor.apvts, Param::stereoLink);
}

void MicLinePanel::setActiveCh (int channel)
{
    const int c = channel > 0 ? 1 : 0;
    // While linked, the channel is forced to 0; leaving the memory alone then lets refreshStereoUI
    // go back to the user's choice when the link is released.
    if (! isStereoLinked())
        lastUnlinkedCh = c;
    if (c != activeCh)
    {
        activeCh = c;
        if (onActiveChannelChanged)
            onActiveChannelChanged (c);
    }
    // Set even when the channel did not change: these two buttons do not toggle on clicks, so
    // their lit state comes from here and from refreshStereoUI.
    leftChannelButton.setToggleState (activeCh == 0, juce::dontSendNotification);
    rightChannelButton.setToggleState (activeCh == 1, juce::dontSendNotification);
}

void MicLinePanel::refreshStereoUI()
{
    const bool linked = isStereoLinked();
    const bool ms = uiParamOn (processor.apvts, Param::msStereoMode);
    leftChannelButton.setButtonText (ms ? "M" : "L");
    rightChannelButton.setButtonText (ms ? "S" : "R");

    // Acts on a change of the link. With R being edited, linking moves to channel 0 but still
    // remembers 1, and unlinking returns to 1. The branch below brings the channel back to 0 if it
    // was moved while linked.
    if (linked != lastLinked)
    {
        lastLinked = linked;
        if (! linked)
            setActiveCh (lastUnlinkedCh);
        else if (activeCh != 0)
            setActiveCh (0);
    }
    else if (linked && activeCh != 0)
    {
        setActiveCh (0);
    }

    leftChannelButton.setEnabled (! linked);
    rightChannelButton.setEnabled (! linked);
    leftChannelButton.setToggleState (activeCh == 0, juce::dontSendNotification);
    rightChannelButton.setToggleState (activeCh == 1, juce::dontSendNotification);
    // Called even if the channel is the same, for instance when only the M/S naming changed, so
    // listeners must accept repeats; a real change above has already reported once. Calls during
    // construction reach nobody, as the owner cannot have set the callback yet.
    if (onActiveChannelChanged)
        onActiveChannelChanged (activeCh);
}

void MicLinePanel::registerHelpTargets (HelpTargetMap& map)
{
    const auto& texts = HelpTexts::get();
    const std::pair<juce::Component*, const char*> pairs[] = {
        { &autoInputButton, "autoInput" },
        { &autoOutputButton, "autoOutput" },
        { &voicingButton, paramId (Param::styleA) },
        { &fltrButton, paramId (Param::fltr) },
        { &driveKnob, paramId (Param::drive) },
        { &analogExpansionKnob, paramId (Param::analogExpansion) },
        { &clipGainKnob, paramId (Param::clipperDrive) },
        { &accurateButton, paramId (Param::clipper) },
        { &practicalButton, paramId (Param::clipper) },
        { &stereoLinkButton, paramId (Param::stereoLink) },
        { &leftChannelButton, "eqChannel" },
        { &rightChannelButton, "eqChannel" },
    };
    // A control whose key has no help text is skipped and gets no entry. The keys are mostly
    // parameter ids, and both clip mode buttons share one text.
    for (const auto& [component, key] : pairs)
        if (auto it = texts.find (key); it != texts.end())
            map[component] = it->second;
}

//==============================================================================
void MicLinePanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float radius = 0.027405262f * w;
    const float fontHeight = juce::jmax (8.0f, 9.0f * w / (float) kDesignWidth);
    constexpr float sweep = 2.6179938f;

    for (auto* knob : { &driveKnob, &analogExpansionKnob })
    {
        const auto c = knob->getBounds().toFloat().getCentre();
        drawValueArc (g, *this, c.x, c.y, radius, fontHeight, knob->getValue(), 0.0f, 100.0f, sweep, pctTicks, 5, false,
                      false, 1.0f);
    }
    const auto c = clipGainKnob.getBounds().toFloat().getCentre();
    // The scale must match the knob's range, so the flag and the range are switched together in
    // unityToClipChanged. The extended form uses the ticks from -24 to 24.
    if (clipRangeExtended)
        drawValueArc (g, *this, c.x, c.y, radius, fontHeight, clipGainKnob.getValue(), -24.0f, 24.0f, sweep, dbBiTicks,
                      5, true, false, 1.0f);
    else
        drawValueArc (g, *this, c.x, c.y, radius, fontHeight, clipGainKnob.getValue(), 0.0f, 24.0f, sweep, dbTicks, 5,
                      false, false, 1.0f);
}

void MicLinePanel::resized()
{
    const int w = getWidth();
    auto d = [w] (float v) { return designToPixels (v, w); };

    const int labelY = d (8), labelH = d (16);
    // In design units the first row starts at 30, just 6 below the labels, and the second at 62.
    // Each term is converted on its own, so the rows build on the same pixel values as the labels.
    const int y1 = d (16) + d (8) + d (6), rowH = d (26);
    const int y2 = y1 + rowH + d (6);
    // Column k runs from -3 to 3 around the middle, 124 design units apart; column -3 is centred
    // 372 units to the left.
    const int cx = w / 2, m = d (124);
    auto centre = [cx, m] (int k) { return cx + k * m; };

    auto place = [&] (juce::Label& label, int k, int width, juce::Component* row1, juce::Component* row2) {
        const int x = centre (k) - width / 2;
        label.setBounds (x, labelY, width, labelH);
        if (row1 != nullptr)
            row1->setBounds (x, y1, width, rowH);
        if (row2 != nullptr)
            row2->setBounds (x, y2, width, rowH);
    };

    place (autoGainLabel, -3, d (104), &autoInputButton, &autoOutputButton);
    place (voicingLabel, -2, d (104), &voicingButton, &fltrButton);

    const int knobSize = d (66);
    // Centres the 66 unit knob in a height of 112 and shifts it down by 4, so it spans 27 to 93 in
    // design units.
    const int knobY = (d (112) - knobSize) / 2 + d (4);
    const std::tuple<juce::Label*, KnobComponent*, int> knobs[] = { { &driveLabel, &driveKnob, -1 },
                                                                    { &analogExpansionLabel, &analogExpansionKnob, 0 },
                                                                    { &clipGainLabel, &clipGainKnob, 1 } };
    for (const auto& [label, knob, k] : knobs)
    {
        label->setBounds (centre (k) - d (75), labelY, d (150), labelH);
        knob->setBounds (centre (k) - knobSize / 2, knobY, knobSize, knobSize);
    }

    const auto font = playFontFor (*this, juce::jlimit (9.0f, 24.0f, 12.0f * (float) w / (float) kDesignWidth));
    // Both mode buttons take the width of the longer caption plus padding, so the pair lines up
    // and neither text is cut short by the other's size.
    const int modeWidth = juce::jmax ((int) std::ceil (fontcompat::textWidth (font, practicalButton.getButtonText())),
                                      (int) std::ceil (fontcompat::textWidth (font, accurateButton.getButtonText())))
        + d (30);
    place (clipModeLabel, 2, modeWidth, &practicalButton, &accurateButton);

    const int stereoWidth = d (116);
    place (stereoLabel, 3, stereoWidth, &stereoLinkButton, nullptr);
    // The second stereo row is split by hand, which is why place got no second component: of 116
    // units, two halves of 56 leave a gap of 4.
    const int left = centre (3) - stereoWidth / 2, half = (stereoWidth - d (4)) / 2;
    leftChannelButton.setBounds (left, y2, half, rowH);
    rightChannelButton.setBounds (left + half + d (4), y2, half, rowH);
}

} // namespace korvid
