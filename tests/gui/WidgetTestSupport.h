#pragma once

#include "GuiTestSupport.h"
#include "ui/toolkit/CustomLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvid::test
{

// A window of the editor's design width (1140 px at 100 %), on the desktop of the test's own
// X server, with the editor's look-and-feel: widgets inside it read the same scale as in the
// editor. Events go in through its peer, so JUCE's whole mouse path runs (hover, double-click
// detection, global mouse listeners, focus).
class WidgetWindow : public juce::Component
{
public:
    explicit WidgetWindow (float uiScale = 1.0f, int height = 400)
    {
        laf = std::make_shared<CustomLookAndFeel>();
        laf->uiScale = uiScale;
        setLookAndFeel (laf.get());
        setOpaque (true);
        setSize (juce::roundToInt (1140.0f * uiScale), juce::roundToInt ((float) height * uiScale));
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        pumpFor (30);
    }

    ~WidgetWindow() override
    {
        removeFromDesktop();
        deleteAllChildren();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff141414)); }

    juce::Image snapshot (juce::Rectangle<int> area) { return createComponentSnapshot (area, true, 1.0f); }

    std::shared_ptr<CustomLookAndFeel> laf;
};

// Synthetic pointer events through the window's peer, with event times that advance so that
// JUCE sees separate events (and, when close enough, double-clicks).
class Pointer
{
public:
    explicit Pointer (juce::Component& windowToUse)
        : window (windowToUse)
    {}

    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;
    static constexpr int allButtons = juce::ModifierKeys::allMouseButtonModifiers;

    // Moves the pointer; with button flags in mods it drags.
    void move (juce::Component& c, juce::Point<float> p, int mods = 0) { send (c, p, mods); }
    void down (juce::Component& c, juce::Point<float> p, int mods = left) { send (c, p, mods); }
    void up (juce::Component& c, juce::Point<float> p, int mods = 0) { send (c, p, mods & ~allButtons); }

    void click (juce::Component& c, juce::Point<float> p, int mods = left)
    {
        move (c, p, mods & ~allButtons);
        down (c, p, mods);
        up (c, p, mods);
    }

    void doubleClick (juce::Component& c, juce::Point<float> p)
    {
        click (c, p);
        click (c, p);
    }

    void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        move (c, from, 0);
        down (c, from);
        for (int i = 1; i <= steps; ++i)
            send (c, from + (to - from) * ((float) i / (float) steps), left);
        up (c, to);
    }

    void wheel (juce::Component& c, juce::Point<float> p, float deltaY)
    {
        move (c, p);
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        window.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toPeer (c, p), time += 50,
                                            w);
    }

    // Leaves the pointer far away from every widget.
    void away() { send (window, { 1.0f, 1.0f }, 0); }

private:
    juce::Point<float> toPeer (juce::Component& c, juce::Point<float> p) { return window.getLocalPoint (&c, p); }

    void send (juce::Component& c, juce::Point<float> p, int mods)
    {
        // JUCE takes the keyboard modifiers of mouse events from its global state.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (mods);
        // And hover tests ask the X server where the pointer is: put it there too.
        juce::Desktop::setMousePosition (window.localPointToGlobal (toPeer (c, p)).roundToInt());
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toPeer (c, p),
                                            juce::ModifierKeys (mods), juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, time += 30);
    }

    juce::Component& window;
    // One clock for every pointer of the process: JUCE compares event times across windows.
    static inline juce::int64 time = juce::Time::currentTimeMillis();
};

// A processor that does nothing but hold the parameters a test gives it.
struct StubProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "p"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// A processor with a few parameters of the kinds the widgets are bound to, and a listener
// that counts what reaches the host: values and change gestures.
class WidgetTestProcessor : public StubProcessor
{
public:
    WidgetTestProcessor()
    {
        addParameter (
            gain = new juce::AudioParameterFloat ({ "lfGain", 1 }, "LF Gain", { -12.0f, 12.0f, 0.01f }, 0.0f));
        addParameter (lecf = new juce::AudioParameterFloat ({ "lecfFreq", 1 }, "LECF", { 0.0f, 10.0f, 0.01f }, 0.0f));
        addParameter (
            other = new juce::AudioParameterFloat ({ "lfGainB", 1 }, "LF Gain (R)", { -12.0f, 12.0f, 0.01f }, 0.0f));
    }

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* lecf = nullptr;
    juce::AudioParameterFloat* other = nullptr;
};

inline float normalised (const juce::AudioProcessorParameter& p)
{
    return p.getValue();
}
inline float defaultOf (const juce::AudioProcessorParameter& p)
{
    return p.getDefaultValue();
}

struct HostLog : juce::AudioProcessorParameter::Listener
{
    explicit HostLog (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~HostLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int values = 0, begins = 0, ends = 0;
};

// A widget under test in a window at 100 %, bound to the stub processor's parameters, with
// synthetic pointer events and, where a test needs one, a plain component to click away to.
struct WidgetFixture : ::testing::Test
{
    WidgetTestProcessor processor; // outlives the widgets bound to it
    WidgetWindow window;
    Pointer pointer { window };
    juce::Component* elsewhere = nullptr;

    // Adds a widget (the window owns it) at the given bounds.
    template <typename Widget>
    Widget* place (Widget* widget, juce::Rectangle<int> bounds)
    {
        widget->setBounds (bounds);
        window.addAndMakeVisible (widget);
        return widget;
    }

    void placeElsewhere() { elsewhere = place (new juce::Component(), { 600, 100, 100, 100 }); }
};

} // namespace korvid::test
