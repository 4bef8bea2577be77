#pragma once

#include "WidgetTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/toolkit/UiFunctions.h"

#include <cmath>
#include <memory>

namespace korvid::test
{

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
    float real (const char* id) { return uiParamValue (processor.apvts, id); }
    void setReal (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    double phase = 0.0;
};

// Saves a screenshot into the build tree's artefacts (panels/).
inline void savePanelShot (const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File (KORVID_ARTEFACT_DIR).getChildFile ("panels");
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace korvid::test
