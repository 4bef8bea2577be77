#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

namespace korvid
{

// Where the editor's rows are, as the window chrome needs it: everything the painted ground
// and the rails depend on. Rectangles are in the editor's coordinates; an absent component
// has empty bounds and is not visible.
struct ChromeGeometry
{
    int width = 0, height = 0;
    bool knobsVisible = true;
    int topBarBottom = 0;
    juce::Rectangle<int> trimMeterRow, micLinePanel, eqPanel;
    bool micLinePanelPresent = false, eqPanelPresent = false, eqPanelVisible = false;
    juce::Rectangle<int> eqCurveButton, eqKnobsButton;
    bool eqCurveButtonVisible = false, eqKnobsButtonVisible = false;
    bool compactLayout = false;
};

// The key a rendered ground belongs to: size, layout flags, row positions and the two bar
// buttons. Any change of one of them renders the ground again.
juce::String chromeCacheKey (const ChromeGeometry&);

// Tiles the blue panel texture over area at the given opacity, anchored to the top-level
// window so that every component drawing it continues one seamless pattern.
void overlayBlueVintageTextureSpanning (juce::Graphics&, juce::Component&, juce::Rectangle<float> area, float alpha);

// The faceplate's soft horizontal shading across span: darker sides, a lighter middle.
void overlayFaceplateShading (juce::Graphics&, juce::Rectangle<float> span, juce::Rectangle<float> area);

// Rack rails above and below each row, black gaps between them and the walnut end pieces.
void paintChromeRails (juce::Graphics&, const ChromeGeometry&);

// The editor's painted background: the dark ground with the texture and the shading,
// rendered once per cache key (it is costly at large sizes), then the rails on every paint.
class WindowChrome
{
public:
    WindowChrome();
    ~WindowChrome();

    // Starts rendering the ground for the editor at this size on a worker thread, when none has
    // been rendered yet: the editor is sized before its first paint, which then only waits for
    // the rest of it. Later sizes render in paint.
    void prepare (juce::Component& editor, int width, int height);
    void paint (juce::Graphics&, juce::Component& editor, const ChromeGeometry&);

    juce::Image chromeCache;
    juce::String chromeKey;
    int renders = 0; // grounds rendered so far (tests and the benchmark read it)

private:
    std::future<juce::Image> preparedGround;
    int preparedWidth = 0, preparedHeight = 0;
    juce::Point<int> preparedOrigin;
};

} // namespace korvid
