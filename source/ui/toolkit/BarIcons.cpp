/*
 * Draws the top bar icons as vector paths in the caller's coordinates. The stroked icons are built
 * around the button's centre from fractions of one size, s, so they scale as a whole. Undo and
 * redo are fixed SVG shapes that fillArrow fits into a square and fills. Size limits and stroke
 * widths take the window scale k, which iconScale derives from the top-level component.
 */
#include "ui/toolkit/BarIcons.h"

#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiScale.h"

namespace korvid::BarIcons
{
namespace
{
juce::Colour iconColour (bool on)
{
    return on ? juce::Colours::white : colours::text;
}

juce::Point<float> centre (juce::Rectangle<int> button)
{
    return button.toFloat().getCentre();
}

// At 100 % the limits are 10 and 18 pixels.
float iconSize (juce::Rectangle<int> button, float k)
{
    // With k = 1 a button 26 pixels high gives 13.52, while one 40 high would give 20.8 and is
    // held at 18.
    return juce::jlimit (10.0f * k, 18.0f * k, 0.52f * (float) button.getHeight());
}

juce::PathStrokeType strokeFor (float k)
{
    return { 1.5f * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void fillArrow (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k, const juce::Path& shape)
{
    // A shape that failed to parse is empty and has no bounds to fit into the square.
    if (shape.isEmpty())
        return;
    // The shape is a static shared by every paint, so the fit is applied to a copy; transforming
    // the original would accumulate from one paint to the next.
    auto path = shape;
    const float side = juce::jlimit (12.0f * k, 22.0f * k, 0.62f * (float) button.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (centre (button));
    path.applyTransform (path.getTransformToScaleToFit (square, true, juce::Justification::centred));
    g.setColour (iconColour (on));
    g.fillPath (path);
}
} // namespace

float iconScale (const juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    // Before layout the width is 0; that gives a neutral 1 instead of the lower limit 0.75.
    return top != nullptr && top->getWidth() > 0
        ? juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / (float) kDesignWidth)
        : 1.0f;
}

void drawPower (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k)
{
    const auto c = centre (button);
    const float s = iconSize (button, k);
    juce::Path p;
    // JUCE measures arc angles clockwise from twelve o'clock, so this runs from 63° to 297° and
    // leaves a 126° gap at the top for the stem.
    p.addCentredArc (c.x, c.y, 0.45f * s, 0.45f * s, 0.0f, 1.0995574f, 5.183628f, true);
    p.startNewSubPath (c.x, c.y - 0.5175f * s);
    p.lineTo (c.x, c.y - 0.09f * s);
    g.setColour (iconColour (on));
    g.strokePath (p, strokeFor (k));
}

void drawPolarity (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k)
{
    const auto c = centre (button);
    const float s = iconSize (button, k);
    juce::Path p;
    p.addEllipse (c.x - 0.42f * s, c.y - 0.42f * s, 0.84f * s, 0.84f * s);
    // 0.29694 is about 0.42 times cos 45°, so both ends of the slash lie on the circle.
    p.startNewSubPath (c.x - 0.29694f * s, c.y + 0.29694f * s);
    p.lineTo (c.x + 0.29694f * s, c.y - 0.29694f * s);
    g.setColour (iconColour (on));
    g.strokePath (p, strokeFor (k));
}

void drawTray (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k, bool save)
{
    const auto c = centre (button);
    const float s = iconSize (button, k);
    const float trayTop = c.y - s * 0.5f, left = c.x - s * 0.5f;
    juce::Path p;
    if (save)
    {
        p.startNewSubPath (c.x, trayTop + 0.1f * s);
        p.lineTo (c.x, trayTop + 0.6f * s);
        // The head is one line through the tip, so the tip gets a curved joint instead of two
        // loose ends.
        p.startNewSubPath (c.x - 0.3f * s, trayTop + 0.3f * s);
        p.lineTo (c.x, trayTop + 0.6f * s);
        p.lineTo (c.x + 0.3f * s, trayTop + 0.3f * s);
    }
    else
    {
        p.startNewSubPath (c.x, trayTop + 0.6f * s);
        p.lineTo (c.x, trayTop + 0.1f * s);
        p.startNewSubPath (c.x - 0.3f * s, trayTop + 0.4f * s);
        p.lineTo (c.x, trayTop + 0.1f * s);
        p.lineTo (c.x + 0.3f * s, trayTop + 0.4f * s);
    }
    // Both arrows share this open tray. Its sides start at 0.7 of the size, below the arrow's
    // lowest point at 0.6.
    p.startNewSubPath (left + 0.15f * s, trayTop + 0.7f * s);
    p.lineTo (left + 0.15f * s, trayTop + 0.95f * s);
    p.lineTo (left + 0.85f * s, trayTop + 0.95f * s);
    p.lineTo (left + 0.85f * s, trayTop + 0.7f * s);
    g.setColour (iconColour (on));
    g.strokePath (p, strokeFor (k));
}

// Six teeth of four corners each, and a hub.
void drawGear (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k)
{
    const auto c = centre (button);
    const float s = iconSize (button, k);
    const float r0 = 0.312f * s, r1 = 0.48f * s;
    juce::Path p;
    bool first = true;
    for (int corner = 0; corner < 6; ++corner)
    {
        // The y axis points down, so −90° is the top. Each 60° step rises to the outer radius by
        // 18°, stays there until 30°, returns by 42° and leaves 18° of root before the next tooth.
        const float a = -90.0f + 60.0f * (float) corner;
        for (const auto& [radius, offset] :
             { std::pair<float, float> { r0, 0.0f }, { r1, 18.0f }, { r1, 30.0f }, { r0, 42.0f } })
        {
            const float rad = juce::degreesToRadians (a + offset);
            const juce::Point<float> pt { c.x + radius * std::cos (rad), c.y + radius * std::sin (rad) };
            // The path is started once, so all 24 corners join into a single outline.
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
    }
    p.closeSubPath();
    p.addEllipse (c.x - 0.1536f * s, c.y - 0.1536f * s, 0.3072f * s, 0.3072f * s);
    g.setColour (iconColour (on));
    g.strokePath (p, strokeFor (k));
}

void drawUndo (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k)
{
    // Parsed at the first paint and reused afterwards.
    static const juce::Path shape = juce::Drawable::parseSVGPath (
        "M12.5 8c-2.65 0-5.05.99-6.9 2.6L2 7v9h9l-3.62-3.62c1.39-1.16 3.16-1.88 5.12-1.88 3.54 0 6.55 2.31 7.6 "
        "5.5l2.37-.78C21.08 11.03 17.15 8 12.5 8z");
    fillArrow (g, button, on, k, shape);
}

void drawRedo (juce::Graphics& g, juce::Rectangle<int> button, bool on, float k)
{
    static const juce::Path shape = juce::Drawable::parseSVGPath (
        "M18.4 10.6C16.55 8.99 14.15 8 11.5 8c-4.65 0-8.58 3.03-9.96 7.22L3.9 16c1.05-3.19 4.05-5.5 7.6-5.5 1.95 "
        "0 3.73.72 5.12 1.88L13 16h9V7l-3.6 3.6z");
    fillArrow (g, button, on, k, shape);
}

} // namespace korvid::BarIcons
