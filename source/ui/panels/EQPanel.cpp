/*
 * Connects the controls of a four-band EQ to the processor's parameters, showing one of two
 * channels at a time. On a channel change the controls stay and their attachments are rebuilt from
 * the eqBindings table for activeEqChannel. The step and style parameters arrive through callbacks
 * that switch the knobs between detents and continuous travel, while gain mutes live in flags on
 * the processor and are read back by refreshEqGainBypassUI. Open knob gestures are tracked so that
 * a channel change waits until none is left.
 */
#include "ui/panels/EQPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/panels/EQPanelText.h"
#include "ui/panels/PanelActions.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/EmbeddedImage.h"
#include "ui/toolkit/UiFunctions.h"

#include <cmath>

namespace korvid
{
namespace
{
// Widens a float table for the knobs' snap values; the table must hold at least count entries.
std::vector<double> asDoubles (const float* table, int count)
{
    return std::vector<double> (table, table + count);
}
} // namespace

EQPanel::EQPanel (ThalrenEQProcessor& p)
    : processor (p)
{
    setupKnobs();
    setupShelfSwitches();
    setupContButtons();
    setupEqInButton();
    rebuildEqSliderAttachments();
    // Must run before the step subscriptions: these deliver the current parameter values, and
    // continuous mode then clears the snap values installed here. The other way round, the knobs
    // would snap although stepping is off.
    installStepRanges();
    wireStepSubscriptions();
    wireGainBypass();
    refreshEqGainBypassUI();
}

EQPanel::~EQPanel() = default;

//==============================================================================
std::array<EQPanel::BindingRow, 13> EQPanel::eqBindings()
{
    // Each row names the first channel's parameter, which is moved to the active channel when it
    // is bound, and sets either a knob or a button. The two shape parameters appear twice, so the
    // switch and the text button of a band follow the same value.
    return { {
        { Param::eqOn, nullptr, &eqInButton },
        { kEqBandParams[EqBand::lf][0].freq, &lfFreqKnob, nullptr },
        { kEqBandParams[EqBand::lf][0].gain, &lfGainKnob, nullptr },
        { kEqBandParams[EqBand::lmf][0].freq, &lmfFreqKnob, nullptr },
        { kEqBandParams[EqBand::lmf][0].gain, &lmfGainKnob, nullptr },
        { kEqBandParams[EqBand::hmf][0].freq, &hmfFreqKnob, nullptr },
        { kEqBandParams[EqBand::hmf][0].gain, &hmfGainKnob, nullptr },
        { kEqBandParams[EqBand::hf][0].freq, &hfFreqKnob, nullptr },
        { kEqBandParams[EqBand::hf][0].gain, &hfGainKnob, nullptr },
        { kEqBandParams[EqBand::lf][0].shape, nullptr, &lfShelfSwitch },
        { kEqBandParams[EqBand::hf][0].shape, nullptr, &hfShelfSwitch },
        { kEqBandParams[EqBand::lf][0].shape, nullptr, &lfBellButton },
        { kEqBandParams[EqBand::hf][0].shape, nullptr, &hfBellButton },
    } };
}

void EQPanel::setupKnobs()
{
    struct Initial
    {
        double lo, hi, value;
    };
    const Initial freqInitial[4] = { { 30, 400, 50 }, { 75, 1000, 180 }, { 800, 12500, 3000 }, { 2500, 20000, 7000 } };

    for (int b = 0; b < 4; ++b)
    {
        for (auto* knob : { freqKnobs[(size_t) b], gainKnobs[(size_t) b] })
        {
            const bool isFreq = knob == freqKnobs[(size_t) b];
            addAndMakeVisible (*knob);
            knob->getProperties().set (props::externalScale, true);
            knob->getProperties().set (props::concentricHit, true);
            if (isFreq)
                knob->setRange (freqInitial[b].lo, freqInitial[b].hi);
            else
                knob->setRange (-12.0, 12.0);
            // Set silently and before onValueChange is assigned, so setting up does not trigger
            // repaints through the pair handler.
            knob->setValue (isFreq ? freqInitial[b].value : 0.0, juce::dontSendNotification);
            knob->onValueChange = [this, b, knob] { onPairValueChange (b, *knob); };
            knob->ownerChecksTypedText = isFreq; // "2.5" on the HF knob is 2.5 kHz

            // Slot in gestureOpen: frequency knobs take the even numbers and gain knobs the odd
            // ones, so band 1 uses 2 and 3.
            const int index = b * 2 + (isFreq ? 0 : 1);
            knob->onDragStart = [this, index] { noteGesture (index, true); };
            knob->onDragEnd = [this, index] { noteGesture (index, false); };
        }
    }
}

void EQPanel::setupShelfSwitches()
{
    addAndMakeVisible (lfShelfSwitch);
    lfShelfSwitch.setImages (decodeEmbeddedImage ("LF_Bell_ON.png"), decodeEmbeddedImage ("LF_Shelf_ON.png"));
    addAndMakeVisible (hfShelfSwitch);
    hfShelfSwitch.setImages (decodeEmbeddedImage ("HF_Bell_ON.png"), decodeEmbeddedImage ("HF_Shelf_ON.png"));
}

void EQPanel::setupContButtons()
{
    for (auto* b : { &contGainButton, &contFreqButton, &contQButton, &lfBellButton, &hfBellButton })
    {
        addAndMakeVisible (*b);
        styleVintageButton (*b, true);
    }
    // These two toggle themselves because a button attachment carries their state to the
    // parameter. The three buttons wired below with onClick do not: a click flips the parameter,
    // and its subscription then sets the button.
    lfBellButton.setClickingTogglesState (true);
    hfBellButton.setClickingTogglesState (true);

    // The text follows the state whoever changes it (the click, the host, a preset).
    lfBellButton.onStateChange = [this] {
        lfBellButton.setButtonText (lfBellButton.getToggleState() ? "LF Shelf" : "LF Bell");
    };
    hfBellButton.onStateChange = [this] {
        hfBellButton.setButtonText (hfBellButton.getToggleState() ? "HF Shelf" : "HF Bell");
    };
    contGainButton.onClick = [this] { flipParameter (Param::stepGain); };
    contFreqButton.onClick = [this] { flipParameter (Param::stepFreq); };
    contQButton.onClick = [this] { flipParameter (Param::contQ); };
}

void EQPanel::setupEqInButton()
{
    addAndMakeVisible (eqInButton);
    eqInButton.setImages (decodeEmbeddedImage ("EQIN_red_off.png"), decodeEmbeddedImage ("EQIN_red_on.png"));
}

//==============================================================================
void EQPanel::rebuildEqSliderAttachments()
{
    // The old bindings go first, so no control is bound to both channels at once.
    for (auto& b : bindingAttachments)
    {
        b.slider.reset();
        b.button.reset();
    }

    const auto rows = eqBindings();
    // A row's index is also its index in bindingAttachments, so the two arrays have to stay the
    // same length and order.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Param param = onChannel (rows[i].param, activeEqChannel);
        if (rows[i].knob != nullptr)
            bindingAttachments[i].slider = bindKnob (processor.apvts, param, *rows[i].knob);
        else
            bindingAttachments[i].button = bindButton (processor.apvts, param, *rows[i].button);
    }
    // Comes after the binding because a JUCE slider attachment puts its own text functions on the
    // slider, which would replace the panel's.
    applyKnobTextFormatters();
}

void EQPanel::applyKnobTextFormatters()
{
    for (int b = 0; b < 4; ++b)
    {
        auto& f = *freqKnobs[(size_t) b];
        // Reads stepFreqOn and styleIndex when called, so a change to either shows only after
        // updateText. While frequency stepping is on the knob's own text is empty.
        f.textFromValueFunction = [this, b] (double hz) {
            return stepFreqOn ? juce::String() : bandFrequencyText (b, hz, styleIndex);
        };
        // f refers to the knob itself, not to a loop variable, so the captured reference stays
        // good after the loop. The limits are read when text is parsed and follow later range
        // changes.
        f.valueFromTextFunction = [this, b, &f] (const juce::String& text) {
            return parseBandFrequency (text, b, styleIndex, f.getMinimum(), f.getMaximum());
        };
        gainKnobs[(size_t) b]->textFromValueFunction = [] (double db) { return formatGain (db); };
    }
    for (int b = 0; b < 4; ++b)
    {
        // Assigning the functions does not redraw text already shown, so each knob is asked to
        // rebuild it.
        freqKnobs[(size_t) b]->updateText();
        gainKnobs[(size_t) b]->updateText();
    }
}

void EQPanel::installStepRanges()
{
    for (int b = 0; b < 4; ++b)
    {
        freqKnobs[(size_t) b]->snapValues = asDoubles (bandStepTable (b), 7);
        auto& g = *gainKnobs[(size_t) b];
        // Replaces the plain -12 to 12 range from setupKnobs with one built from the detent table;
        // the snap values come from the same table, so the two agree.
        g.setNormalisableRange (makeStepGainRange<double> (kEqGainDetents, kNumEqGainDetents, nullptr));
        g.snapValues = asDoubles (kEqGainDetents, kNumEqGainDetents);
        g.updateText();
    }
}

void EQPanel::wireStepSubscriptions()
{
    // Stores the binding in its slot first and then asks for the current value, so the panel
    // starts in the state the parameters hold instead of waiting for the first change. An empty
    // slot is left alone.
    auto subscribe = [this] (Param param, CallbackBinding& slot, std::function<void (float)> callback) {
        slot = bindCallback (processor.apvts, param, std::move (callback));
        if (slot != nullptr)
            slot->sendInitialUpdate();
    };
    subscribe (Param::stepGain, stepGainAttachment, [this] (float v) { applyStepGain (OnOffParameter::isOn (v)); });
    subscribe (Param::stepFreq, stepFreqAttachment, [this] (float v) { applyStepFreq (OnOffParameter::isOn (v)); });
    subscribe (Param::contQ, contQAttachment,
               [this] (float v) { contQButton.setToggleState (OnOffParameter::isOn (v), juce::dontSendNotification); });
    subscribe (Param::styleA, styleAttachment, [this] (float v) {
        // Rounds to the nearest whole style and limits it to 0..2, so 1.6 becomes 2 and 3 stays at
        // 2. It is stored before the texts are rebuilt, because the formatters read it.
        styleIndex = juce::jlimit (0, 2, (int) std::lround (v));
        lmfFreqKnob.updateText();
        hmfFreqKnob.updateText();
        repaint();
    });
}

void EQPanel::applyStepGain (bool on)
{
    stepGainOn = on;
    // The button shows the opposite of the parameter: it is lit while stepping is off. Setting it
    // silently keeps this update from being taken for a click.
    contGainButton.setToggleState (! on, juce::dontSendNotification);
    for (auto* g : gainKnobs)
    {
        if (on)
        {
            g->smooth = false;
            g->snapValues = asDoubles (kEqGainDetents, kNumEqGainDetents);
        }
        else
        {
            // Without snap values the knob no longer jumps to detents; the frame and angle
            // settings after this apply to the continuous look.
            g->snapValues.clear();
            g->smooth = true;
            g->smoothFrameIndex = 5;
            g->angleOffset = 0.0541052f;
            g->angleRange = 2.6179938f;
        }
        g->repaint();
    }
    repaint();
}

void EQPanel::applyStepFreq (bool on)
{
    // Has to be stored before updateText below, since the text function returns an empty string or
    // a frequency depending on it.
    stepFreqOn = on;
    contFreqButton.setToggleState (! on, juce::dontSendNotification);
    for (int b = 0; b < 4; ++b)
    {
        auto& f = *freqKnobs[(size_t) b];
        if (on)
        {
            f.smooth = false;
            // Each band has its own table of seven frequencies, unlike the gain knobs, which share
            // one.
            f.snapValues = asDoubles (bandStepTable (b), 7);
        }
        else
        {
            f.snapValues.clear();
            f.smoothFromRange = true;
            f.smooth = true;
            f.smoothFrameIndex = 0;
            f.angleOffset = -1.0245082f;
            f.angleRange = 2.6179938f;
        }
        f.updateText();
        f.repaint();
    }
    repaint();
}

void EQPanel::onPairValueChange (int band, KnobComponent& changed)
{
    auto& f = *freqKnobs[(size_t) band];
    auto& g = *gainKnobs[(size_t) band];
    // Refreshes the partner knob's text; the changed knob is left out.
    if (&changed != &f)
        f.updateText();
    if (&changed != &g)
        g.updateText();

    // Widens a knob's bounds in proportion to its width: a knob 60 pixels wide gains 24 on the
    // left and right and 36 above and below. Repainting this area for both knobs avoids redrawing
    // the whole panel at each drag step.
    auto expanded = [] (const juce::Component& k) {
        return k.getBounds().expanded (juce::roundToInt (0.4f * (float) k.getWidth()),
                                       juce::roundToInt (0.6f * (float) k.getWidth()));
    };
    repaint (expanded (f).getUnion (expanded (g)));
}

void EQPanel::flipParameter (Param param)
{
    // An unknown parameter is ignored. Otherwise the current value decides the new one, so the
    // result does not depend on what the button happens to show.
    if (auto* p = processor.apvts.getParameter (paramId (param)))
        panelActions::setNormalisedAsGesture (processor.apvts, param,
                                              OnOffParameter::isOn (p->getValue()) ? 0.0f : 1.0f);
}

//==============================================================================
void EQPanel::wireGainBypass()
{
    for (int b = 0; b < 4; ++b)
        gainKnobs[(size_t) b]->onRightClick = [this, b] { toggleGainMute (b); };
    // setupKnobs adds each gain knob after its frequency knob, which would leave the gain knob on
    // top. This puts the frequency knobs in front, without taking keyboard focus.
    for (auto* f : freqKnobs)
        f->toFront (false);
}

void EQPanel::toggleGainMute (int band)
{
    if (band < 0 || band > 3)
        return;
    // Read once, so the flag and the gain parameter below are certain to belong to the same
    // channel.
    const int ch = activeEqChannel;
    // The mute is a flag and not a parameter, so nothing announces the change by itself. The steps
    // after it refresh the knobs, push the gain parameter through again, report the changed saved
    // state and tell the listener, and they need the flag already flipped.
    panelActions::toggleFlag (processor.muteFlags[(size_t) MuteFlag::eqGain (band, ch)]);
    refreshEqGainBypassUI();
    processor.forceParameterUpdate (paramId (kEqBandParams[band][ch].gain));
    panelActions::noteSavedStateChanged (processor);
    if (onBandMuteToggled)
        onBandMuteToggled();
}

void EQPanel::refreshEqGainBypassUI()
{
    const bool e = processor.editWhileBypassed.load();
    for (int b = 0; b < 4; ++b)
    {
        const bool muted = processor.muteFlags[(size_t) MuteFlag::eqGain (b, activeEqChannel)].load();
        auto& g = *gainKnobs[(size_t) b];
        // An unmuted knob works and looks normal. A muted one is disabled, unless editing while
        // bypassed is on: then it stays usable and is just drawn as disabled.
        g.setEnabled (! muted || e);
        g.getProperties().set (props::visuallyDisabled, muted && e);
        g.repaint();
    }
    repaint(); // the gain readouts follow the knobs
}

//==============================================================================
void EQPanel::setActiveEqChannel (int channel)
{
    const int c = channel > 0 ? 1 : 0;
    if (anyGestureOpen())
    {
        // A knob is held (or a step is being applied): its gesture must end on the parameter
        // it began on. The rebinding follows when it ends.
        pendingChannel = c;
        return;
    }
    // Drops a request still waiting from an earlier gesture, even if the channel is already right.
    // Otherwise asking for 1 during a drag and then for 0 after it could still end on channel 1.
    pendingChannel.reset();
    if (c == activeEqChannel)
        return;

    // Typed values belong to the channel they were typed for.
    commitGainValueEditor (true);
    // Commits have to come before the rebinding, while the knobs are still attached to the old
    // channel's parameters.
    for (auto* k : freqKnobs)
        k->commitValueEditor (true);
    for (auto* k : gainKnobs)
        k->commitValueEditor (true);

    // Set before the rebuild, which reads it to choose the parameters; the mute display reads it
    // too.
    activeEqChannel = c;
    rebuildEqSliderAttachments();
    refreshEqGainBypassUI();
    repaint();
}

bool EQPanel::anyGestureOpen() const
{
    for (bool open : gestureOpen)
        if (open)
            return true;
    return false;
}

void EQPanel::noteGesture (int knobIndex, bool open)
{
    gestureOpen[(size_t) knobIndex] = open;
    // With two knobs held, the first release posts nothing; the change is queued when the last
    // gesture closes.
    if (! open && pendingChannel.has_value() && ! anyGestureOpen())
    {
        // Not from inside the slider's own drag-end notification: the attachment being
        // replaced is one of its listeners.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<EQPanel> (this)] {
            // The panel may be gone by the time the message is delivered, and the pointer is then
            // null.
            if (safe != nullptr)
                safe->applyPendingChannel();
        });
    }
}

void EQPanel::applyPendingChannel()
{
    // Checked again because things can change before the message arrives: a direct channel change
    // clears the request, and a new gesture keeps it waiting until that gesture ends and posts
    // another message.
    if (! pendingChannel.has_value() || anyGestureOpen())
        return;
    const int c = *pendingChannel;
    pendingChannel.reset();
    setActiveEqChannel (c);
}

void EQPanel::setKnobValueAsGesture (KnobComponent& knob, double value)
{
    // A NaN or infinite value is dropped before a gesture begins, so the host sees nothing of it.
    if (! std::isfinite (value))
        return;
    // One host gesture round the change (the slider attachment only begins one for drags).
    const juce::Slider::ScopedDragNotification gesture (knob);
    // The notification must be synchronous: an asynchronous one would arrive after the gesture
    // object has gone and the gesture has ended.
    knob.setValue (value, juce::sendNotificationSync);
}

void EQPanel::setCompactControlsOnly (bool compact)
{
    if (compact == compactControlsOnly)
        return;
    compactControlsOnly = compact;
    // The size has not changed, so no layout would follow by itself; it is run by hand to place
    // the controls for the new mode.
    resized();
    repaint();
}

void EQPanel::registerHelpTargets (HelpTargetMap& map)
{
    const auto& texts = HelpTexts::get();
    // Controls that share a parameter share its text, as the shelf switch and bell button of a
    // band do. The keys do not depend on the active channel, so the map needs no update when it
    // changes.
    const std::pair<juce::Component*, const char*> pairs[] = {
        { &lfFreqKnob, paramId (Param::lfStep) },       { &lfGainKnob, paramId (Param::lfGain) },
        { &lfShelfSwitch, paramId (Param::lfShelf) },   { &lfBellButton, paramId (Param::lfShelf) },
        { &hfBellButton, paramId (Param::hfShelf) },    { &lmfFreqKnob, paramId (Param::lmfFreq) },
        { &lmfGainKnob, paramId (Param::lmfGain) },     { &hmfFreqKnob, paramId (Param::hmfFreq) },
        { &hmfGainKnob, paramId (Param::hmfGain) },     { &hfFreqKnob, paramId (Param::hfStep) },
        { &hfGainKnob, paramId (Param::hfGain) },       { &hfShelfSwitch, paramId (Param::hfShelf) },
        { &contGainButton, paramId (Param::stepGain) }, { &contFreqButton, paramId (Param::stepFreq) },
        { &contQButton, paramId (Param::contQ) },       { &eqInButton, paramId (Param::eqOn) },
    };
    // A control whose key has no text gets no entry, and an entry the map already holds for a
    // control is replaced.
    for (const auto& [component, key] : pairs)
        if (auto it = texts.find (key); it != texts.end())
            map[component] = it->second;
}

} // namespace korvid
