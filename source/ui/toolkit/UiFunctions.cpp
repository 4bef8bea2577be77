/*
 * Gives knobs and panels their fonts, scale labels, button colours and parameter values. The two
 * arc functions pick the detent nearest the value, set the font, then work out an angle and a text
 * per label and draw it through drawTextInkCentred. That function takes glyph outlines from a
 * cache shared by the whole process, since building them for every repaint would be wasteful. The
 * parameter helpers turn normalised values into real units and put up with unknown ids.
 */
#include "ui/toolkit/UiFunctions.h"

#include "processor/OnOffParameter.h"
#include "processor/PluginProcessorParams.h"
#include "ui/toolkit/CustomLookAndFeel.h"

#include <cmath>
#include <vector>

namespace korvid
{
namespace
{
// The outline is laid out at the origin and ink is its bounding box there, so one entry serves any
// position.
struct Entry
{
    juce::String key;
    juce::Path path;
    juce::Rectangle<float> ink;
};

// There is no lock, so all text drawing and cache queries have to stay on one thread.
std::vector<Entry>& inkCache()
{
    static std::vector<Entry> cache;
    return cache;
}

// The separators keep text and font fields from running together. Height counts to two decimals,
// so fonts that differ by less share one outline.
juce::String inkKey (const juce::String& text, const juce::Font& font)
{
    const juce::juce_wchar sep = 0x1f;
    juce::String key = text;
    key << juce::String::charToString (sep) << juce::String (font.getHeight(), 2) << juce::String::charToString (sep)
        << font.getTypefaceName() << juce::String::charToString (sep) << juce::String (font.getHorizontalScale(), 3);
    if (font.isBold())
        key << "B";
    if (font.isItalic())
        key << "I";
    return key;
}

// The reference holds only until the next call, which may erase entries or move them as the vector
// grows.
const Entry& inkEntryFor (const juce::String& text, const juce::Font& font)
{
    auto& cache = inkCache();
    const auto key = inkKey (text, font);
    for (const auto& e : cache)
        if (e.key == key)
            return e;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    Entry entry;
    entry.key = key;
    glyphs.createPath (entry.path);
    entry.ink = entry.path.getBounds();
    // A new text arriving at 128 entries drops the 64 added first, leaving 65 after the push.
    // Lookups don't renew an entry's age.
    if (cache.size() >= 128)
        cache.erase (cache.begin(), cache.begin() + 64);
    cache.push_back (std::move (entry));
    return cache.back();
}

juce::Font arcFont (juce::Component& component, float fontHeight, bool bold)
{
    return bold ? playBoldFontFor (component, fontHeight) : playFontFor (component, fontHeight);
}

void drawArcLabel (juce::Graphics& g, float cx, float cy, float radius, float angle, const juce::String& text)
{
    // Sine goes to x and negated cosine to y because angles run clockwise from the top and y grows
    // downwards: angle 0 lands at (cx, cy - radius).
    drawTextInkCentred (g, g.getCurrentFont(), text, cx + std::sin (angle) * radius, cy - std::cos (angle) * radius);
}
} // namespace

juce::Font playFontFor (juce::Component& c, float height)
{
    // Another look-and-feel, or one without the typeface loaded, still gets a font, from makeFont
    // with a null typeface.
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&c.getLookAndFeel());
        laf != nullptr && laf->playRegular != nullptr)
        return makeFont (laf->playRegular, height);
    return makeFont (nullptr, height);
}

juce::Font playBoldFontFor (juce::Component& c, float height)
{
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&c.getLookAndFeel()); laf != nullptr && laf->playBold != nullptr)
        return makeFont (laf->playBold, height);
    // Without a bold typeface the regular one stands in.
    return playFontFor (c, height);
}

int nearestIndex (double value, const float* table, int count)
{
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i)
    {
        const double d = std::abs (value - (double) table[i]);
        // The strict comparison keeps the lower index on a tie. An empty table also returns 0, so
        // callers must check count before indexing with it.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

float gainArcAngle (const float* detents, int count, int i, float sweep, float maxAbs)
{
    // A zero or negative maximum cannot spread the labels: fall back to 30° steps.
    if (sweep > 0.0f && maxAbs > 0.0f)
        return detents[i] * sweep / maxAbs;
    return ((float) i - (float) (count - 1) * 0.5f) * 0.5235988f;
}

float valueArcAngle (float v, float rangeStart, float rangeEnd, float sweep)
{
    const float mid = (rangeStart + rangeEnd) * 0.5f;
    // The middle of the range sits at the top: for 0 to 10, a v of 10 is 5 above the middle, and 5
    // × 2 × sweep / 10 is exactly sweep.
    return rangeEnd > rangeStart ? (v - mid) * 2.0f * sweep / (rangeEnd - rangeStart) : 0.0f;
}

juce::String gainArcLabel (float detent)
{
    if (detent == 0.0f)
        return "0";
    const int whole = (int) detent; // truncated: −0.4 reads 0, +0.4 reads +0
    return (detent > 0.0f ? "+" : "") + juce::String (whole);
}

void drawGainDbArc (juce::Graphics& g, juce::Component& component, float cx, float cy, float radius, float fontHeight,
                    double value, float sweep, bool bold, int forcedIndex, const float* detents, int count,
                    float maxAbs)
{
    // The caller's count is replaced together with the table, but maxAbs is still the caller's and
    // has to suit these detents.
    if (detents == nullptr)
    {
        detents = kEqGainDetents;
        count = 11;
    }
    const int nearest = nearestIndex (value, detents, count);
    g.setFont (arcFont (component, fontHeight, bold));
    if (count < 1)
        return;
    for (int i = 0; i < count; ++i)
    {
        g.setColour (i == nearest || i == forcedIndex ? colours::accent : juce::Colours::white);
        drawArcLabel (g, cx, cy, radius, gainArcAngle (detents, count, i, sweep, maxAbs), gainArcLabel (detents[i]));
    }
}

void drawValueArc (juce::Graphics& g, juce::Component& component, float cx, float cy, float radius, float fontHeight,
                   double value, float rangeStart, float rangeEnd, float sweep, const float* values, int count,
                   bool signedLabels, bool bold, float alpha)
{
    if (values == nullptr || count < 1)
        return;
    const int nearest = nearestIndex (value, values, count);
    g.setFont (arcFont (component, fontHeight, bold));
    for (int i = 0; i < count; ++i)
    {
        const float v = values[i];
        const float angle = valueArcAngle (v, rangeStart, rangeEnd, sweep);
        const auto colour = i == nearest ? colours::accent : juce::Colours::white;
        g.setColour (colour.withMultipliedAlpha (alpha));
        // The sign depends on the rounded number, so 0.4 reads 0 here, whereas gainArcLabel would
        // give +0.
        const int rounded = juce::roundToInt (v);
        drawArcLabel (g, cx, cy, radius, angle, (signedLabels && rounded > 0 ? "+" : "") + juce::String (rounded));
    }
}

void drawTextInkCentred (juce::Graphics& g, const juce::Font& font, const juce::String& text, float cx, float cy)
{
    if (text.isEmpty())
        return;
    const auto& entry = inkEntryFor (text, font);
    // Text without ink, such as spaces, draws nothing. Subtracting the ink's own origin makes up
    // for side bearings and baseline: ink from x 2, 10 wide, centred on 50 moves by 43 and covers
    // 45 to 55.
    if (entry.ink.getWidth() > 0.0f && entry.ink.getHeight() > 0.0f)
        g.fillPath (entry.path,
                    juce::AffineTransform::translation (cx - entry.ink.getWidth() * 0.5f - entry.ink.getX(),
                                                        cy - entry.ink.getHeight() * 0.5f - entry.ink.getY()));
}

int inkCacheSize()
{
    return (int) inkCache().size();
}

// Builds the same key as the drawing code but adds nothing on a miss.
bool inkCacheContains (const juce::String& text, const juce::Font& font)
{
    const auto key = inkKey (text, font);
    for (const auto& e : inkCache())
        if (e.key == key)
            return true;
    return false;
}

void styleVintageButton (juce::TextButton& b, bool vintage)
{
    // Passing false doesn't clear the property on a button that already has it.
    if (vintage)
        b.getProperties().set (props::vintageButton, true);
    b.setColour (juce::TextButton::buttonColourId, colours::button);
    b.setColour (juce::TextButton::buttonOnColourId, colours::accent);
    b.setColour (juce::TextButton::textColourOffId, colours::text);
    b.setColour (juce::TextButton::textColourOnId, colours::darkText);
}

void applyDoubleClickDefault (juce::Slider& s, const juce::AudioProcessorValueTreeState& state,
                              const juce::String& parameterId)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return;
    // Defaults are normalised, so they are clamped to 0..1 before the range turns them into the
    // slider's units.
    const float d = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
    const float v = state.getParameterRange (parameterId).convertFrom0to1 (d);
    // The modifier lets a single Alt-click reset the slider as well.
    s.setDoubleClickReturnValue (true, v, juce::ModifierKeys::altModifier);
}

// An unknown id gives 0, which may lie outside the range a real parameter would have.
float uiParamValue (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return 0.0f;
    return state.getParameterRange (parameterId).convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
}

float uiParamValue (const juce::AudioProcessorValueTreeState& state, Param param)
{
    return uiParamValue (state, paramId (param));
}

bool uiParamOn (const juce::AudioProcessorValueTreeState& state, Param param)
{
    auto* parameter = state.getParameter (paramId (param));
    // isOn gets the normalised value, with no conversion through the range.
    return parameter != nullptr && OnOffParameter::isOn (parameter->getValue());
}

} // namespace korvid
