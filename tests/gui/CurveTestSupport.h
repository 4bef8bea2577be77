/*
 * Gives the curve tests a processor with its view in a small window, and a listener that records
 * what the host would be told. A test acts on CurveRig through its pointer, lets messages run with
 * settle(), then compares parameters and GestureCounter's totals. A counter must be destroyed
 * before the processor it listens to, so tests declare it after the rig.
 */
#pragma once

#include "PanelTestSupport.h"
#include "WidgetTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/panels/EQFreqView.h"
#include "ui/toolkit/UiFunctions.h"

#include <cmath>
#include <map>
#include <memory>

namespace korvid::test
{

// Counts, per parameter, the change gestures and values that reach the host.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~GestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++values[id (index)]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++nonParameterChanges;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[id (index)]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[id (index)]; }

    juce::String id (int index) const
    {
        // An index out of range yields a null pointer from JUCE's array and so an empty ID, as
        // does a parameter without an ID.
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;
        return {};
    }

    // Compares totals per parameter, not their order; the second loop catches an end without any
    // begin. Reading begins["x"] for an untouched parameter inserts a zero entry, after which this
    // returns false, so absence is tested with count().
    bool balanced() const
    {
        for (const auto& [key, n] : begins)
            if (ends.count (key) == 0 || ends.at (key) != n)
                return false;
        for (const auto& [key, n] : ends)
            if (begins.count (key) == 0)
                return false;
        return true;
    }

    int totalBegins() const
    {
        int n = 0;
        for (const auto& [key, count] : begins)
            n += count;
        return n;
    }

    // Call it between gestures: clearing during one leaves its end unmatched.
    void clear()
    {
        begins.clear();
        ends.clear();
        values.clear();
        nonParameterChanges = 0;
    }

    juce::AudioProcessor& processor;
    std::map<juce::String, int> begins, ends, values;
    int nonParameterChanges = 0;
};

// A processor and the curve view in a window of the editor's width, the view below a strip
// the pointer can leave to.
struct CurveRig
{
    explicit CurveRig (float scale = 1.0f, int viewDesignHeight = 366)
        : processor (std::make_unique<ThalrenEQProcessor>()),
          window (scale, viewDesignHeight + 34),
          pointer (window)
    {
        view = new EQFreqView (*processor);
        // At scale 2 the strip is 68 pixels high and the default view 732.
        view->setBounds (0, juce::roundToInt (34.0f * scale), window.getWidth(),
                         juce::roundToInt ((float) viewDesignHeight * scale));
        window.addAndMakeVisible (view);
        settle();
    }

    // Lets the asynchronous curve rebuild and the popup timer run.
    void settle (int ms = 40) { pumpFor (ms); }

    juce::Point<float> node (EQFreqView::DragTarget t) const { return view->nodePosition (t); }

    // Declared before the window so that it is destroyed after it, and after the view that refers
    // to it.
    std::unique_ptr<ThalrenEQProcessor> processor;
    WidgetWindow window;
    Pointer pointer;
    EQFreqView* view = nullptr; // owned by the window
};

} // namespace korvid::test
