#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "InlineValueEditor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvid
{

struct KnobArtSpec;
struct KnobStrip;

// The rotary control of every knob in the editor: a juce::Slider drawn from photographed
// film strips, with a hover glow, an optional value bubble that can be typed into, snapping
// with one-entry wheel steps, a lock that keeps the knob where the user holds it while the
// host moves the parameter, a right-click callback and dimmed drawing of muted controls.
class KnobComponent : public juce::Slider
{
public:
    enum Style {
        plainBlue = 0, // no art: vector knob only
        plainGrey = 1, // no art: vector knob only
        top = 2,       // frequency and small knobs
        base = 3       // the large EQ gain knobs
    };

    explicit KnobComponent (Style);
    ~KnobComponent() override;

    // Configuration, set by the owner after construction.
    std::function<void()> onRightClick;
    std::vector<double> snapValues;
    bool noGlow = false;
    // The processor's knob-hover-glow setting; read atomically on every paint.
    const std::atomic<bool>* hoverGlowFlag = nullptr;
    bool showValueText = false;
    bool showValueOnHover = false;
    bool useTextFromValue = false;
    juce::AudioProcessorParameter* gestureParameter = nullptr;
    // The owner's valueFromTextFunction refuses junk and out-of-range text itself (with NaN)
    // and reads shorthands the shown range cannot judge ("2.5" meaning 2.5 kHz).
    bool ownerChecksTypedText = false;
    bool smallArt = false;
    int artVariant = 0;
    bool smooth = false;
    bool smoothFromRange = false;
    int smoothFrameIndex = 0;
    float angleOffset = 0.0f;
    float angleRange = 0.0f;

    float getPointerProportion() const;
    void paintGlowInParent (juce::Graphics& g, juce::Rectangle<int> boundsInParent);
    void openValueEditor();
    void commitValueEditor (bool apply);
    float smoothNorm() const;

    // The open inline editor, or null.
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }
    // Where the value bubble is (and so where a double-click opens the editor); empty when
    // the bubble is not showing.
    juce::Rectangle<float> valueTextRectLocal() const;

    Style getStyle() const noexcept { return style; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void valueChanged() override;
    double snapValue (double attemptedValue, DragMode) override;

private:
    struct FrameCache
    {
        juce::Image image;
        // The source: a fall-back strip's image, or a film strip's serial (its kept size changes).
        const juce::Image* strip = nullptr;
        std::uint64_t serial = 0;
        int frame = -1, width = 0, height = 0, drawnWidth = 0, drawnHeight = 0, subPixel = -1;
    };

    Style style;
    bool hovered = false, dragging = false, dragMoved = false;
    bool lastDragMoved = false, previousDragMoved = false;
    bool rightClickActive = false, userInteracting = false;
    bool inSliderCall = false, reverting = false;
    double lastValue = 0.0;
    // The latest value the host set while the user held the knob and the lock reverted it; it
    // is what the parameter holds until the user moves the knob again.
    std::optional<double> heldOffValue;
    int wheelDirection = 0;
    juce::Time lastWheelTime;

    InlineValueEditor valueEditor;

    FrameCache frameCache, glowCache;

    float drawingPosition() const;
    bool bubbleShowing() const;
    juce::String bubbleText() const;
    juce::Rectangle<float> bubbleRect (juce::Rectangle<float> area) const;
    void drawBubble (juce::Graphics&, float cx, float cy, float r);
    // The film strip for drawing at radius r (null while it is not decoded yet, or missing).
    const KnobStrip* stripFor (juce::Graphics&, const KnobArtSpec&, float r);
    void drawArt (juce::Graphics&, const KnobArtSpec&, const KnobStrip& strip, float cx, float cy, float r,
                  float position);
    void drawGlowLayers (juce::Graphics&, const juce::Image& cap, float widthOverHeight, float cx, float cy,
                         float diameter, float pivotX, float pivotY, float rotation);
    const juce::Image& glowImageFor (const juce::Image& strip, std::uint64_t serial, juce::Rectangle<int> frame,
                                     int width);
    enum class FallbackPart { knob, glowOnly };
    bool drawFallbackStrip (juce::Graphics&, float cx, float cy, float r, float position, FallbackPart);
    void drawVectorKnob (juce::Graphics&, float cx, float cy, float r, float position, float scale);
    void dim (juce::Graphics&, const juce::Image& silhouette, const juce::AffineTransform& placement);
    void applyTypedValue (const InlineValueEditor::Typed&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobComponent)
};

} // namespace korvid
