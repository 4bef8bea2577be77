#pragma once

#include "WidgetTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace korvid::test
{

// A parameter's value in its own units, written as a host writes it (no gesture) and read as
// the editor reads it.
inline void setReal (ThalrenEQProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float realOf (ThalrenEQProcessor& p, const char* id)
{
    return uiParamValue (p.apvts, id);
}

// A real processor, prepared and fed with a sine so that its meters read a level.
struct LiveProcessor
{
    ThalrenEQProcessor processor;

    LiveProcessor() { processor.prepareToPlay (48000.0, 512); }
    ~LiveProcessor() { processor.releaseResources(); }

    // Runs a stereo sine of the given level (dBFS peak) through the processor.
    void playSine (float levelDb, int blocks = 40, double hz = 1000.0)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const float a = std::pow (10.0f, levelDb / 20.0f);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float s = a * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * hz / 48000.0;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
        }
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    float real (const char* id) { return realOf (processor, id); }
    void setReal (const char* id, float v) { korvid::test::setReal (processor, id, v); }

    double phase = 0.0;
};

// A live processor and a window that stands for the editor at a given width: a fixture opens
// the window, then places its panels in it at their editor size.
struct PanelFixture : ::testing::Test
{
    LiveProcessor live;
    std::unique_ptr<WidgetWindow> window;

    // A fresh window `width` pixels wide and designHeight design pixels high; returns its
    // scale. The old window and what it held go first.
    float openWindow (int width, int designHeight)
    {
        window.reset();
        pumpFor (5);
        const float s = (float) width / (float) kDesignWidth;
        window = std::make_unique<WidgetWindow> (s, designHeight);
        return s;
    }

    // Adds a panel (the window owns it) at the given bounds.
    template <typename Panel>
    Panel* place (Panel* panel, juce::Rectangle<int> bounds)
    {
        window->addAndMakeVisible (panel);
        panel->setBounds (bounds);
        return panel;
    }

    void TearDown() override
    {
        window.reset();
        pumpFor (10);
    }

    Pointer pointer() { return Pointer (*window); }

    // A click in the middle of a control, then time for what it posts.
    void click (juce::Component& c, int mods = Pointer::left, int settleMs = 10)
    {
        pointer().click (c, c.getLocalBounds().toFloat().getCentre(), mods);
        pumpFor (settleMs);
    }
};

// One panel of the processor across the window at its editor height (in design pixels), in a
// window of windowHeight design pixels; open() lays it out again at another width.
template <typename Panel, int windowHeight, int panelHeight>
struct OnePanelFixture : PanelFixture
{
    Panel* panel = nullptr;

    void SetUp() override { open (kDesignWidth); }

    void open (int width)
    {
        const float s = openWindow (width, windowHeight);
        panel = place (new Panel (live.processor), { 0, 0, width, juce::roundToInt ((float) panelHeight * s) });
        pumpFor (20);
    }
};

} // namespace korvid::test
