#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "InlineValueEditor.h"
#include "ParamBinding.h"

#include <functional>
#include <memory>

namespace korvid
{

// A compact value box bound to one parameter: the label on the left, the value (or "OFF" at
// zero) on the right and a fill bar for its share of the range. Dragging up or right raises
// it (200 pixels cover the range), a double-click on the value types it, a double-click on
// the label resets it to the default, a right-click goes to the owner.
class DragValue : public juce::Component
{
public:
    DragValue (juce::RangedAudioParameter& parameter, juce::String label, juce::Colour colour, int decimals);
    ~DragValue() override;

    std::function<void()> onRightClick;
    float fontHeight = 12.0f;
    juce::Typeface::Ptr typeface;

    void openValueEditor();
    void commitValueEditor (bool apply);
    juce::Rectangle<int> valueEditorRect() const;
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;

private:
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::Colour colour;
    int decimals;
    CallbackBinding attachment;
    InlineValueEditor valueEditor;
    float maxValue = 1.0f;
    float dragStartValue = 0.0f;
    juce::Point<float> dragStartPos;
    bool movedInGesture = false, lastGestureMoved = false, previousGestureMoved = false;
    bool dragging = false;
    float dragValue = 0.0f;

    struct Areas
    {
        juce::Rectangle<int> label, value;
        int pad = 0, innerWidth = 0;
    };
    Areas areas() const;
    juce::Font font() const;
    juce::String shownValueText() const;
    void applyTypedValue (const InlineValueEditor::Typed&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragValue)
};

} // namespace korvid
