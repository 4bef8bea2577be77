/*
 * Supplies the fonts and colours of the interface and draws its buttons and combo boxes. The
 * typefaces are built once per process by sharedFaces and routed to one another for missing
 * glyphs; the constructor keeps references to them, and the font getters wrap them at a height
 * derived from uiScale. The drawing code uses uiScale too, so strokes, corners and insets grow
 * with the window. Properties set on a component choose a button's style or override a font
 * height. Where a face is missing, its pointer is null and makeFont falls back to the default
 * font.
 */
#include "ui/toolkit/CustomLookAndFeel.h"

#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/GlyphRouting.h"

#include <BinaryData.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace korvid
{
namespace
{
RoutedTypeface::Face embeddedFace (const char* resourceName, bool deferred = false)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    // A resource that is not found is passed on as zero bytes, so a negative or stale size never
    // reaches the loader.
    const size_t bytes = data != nullptr && size > 0 ? (size_t) size : 0;
    return deferred ? RoutedTypeface::deferredFace (data, bytes) : RoutedTypeface::loadFace (data, bytes);
}

// A face routed to the others for what it lacks; null when the face itself is missing.
juce::Typeface::Ptr sharedTypeface (const RoutedTypeface::Face& primary, std::vector<RoutedTypeface::Face> fallbacks)
{
    // A deferred face has no typeface yet, so either pointer counts as present. The primary then
    // goes in front of its fallbacks, whose order is kept.
    if (primary.typeface == nullptr && primary.deferred == nullptr)
        return nullptr;
    fallbacks.insert (fallbacks.begin(), primary);
    return new RoutedTypeface (std::move (fallbacks));
}

juce::Rectangle<float> insetBounds (const juce::Component& c, float s)
{
    auto b = c.getLocalBounds().toFloat();
    // A stroke is centred on its path, so moving in by half its width keeps it inside the
    // component. For a width of 100 and s = 2 the rectangle runs from 1 to 99 and the stroke from
    // 0 to 100. Tiny components give an empty size, not a negative one.
    return { b.getX() + s * 0.5f, b.getY() + s * 0.5f, juce::jmax (0.0f, b.getWidth() - s),
             juce::jmax (0.0f, b.getHeight() - s) };
}

void fillTopGloss (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float corner)
{
    const float glossH = juce::jmax (0.0f, 0.4f * r.getHeight());
    // Nothing is drawn for an empty area, which would give the gradient two identical end points.
    if (glossH <= 0.0f || r.getWidth() <= 0.0f)
        return;
    g.setGradientFill (juce::ColourGradient (colour, r.getCentreX(), r.getY(), juce::Colours::transparentBlack,
                                             r.getCentreX(), r.getY() + glossH, false));
    g.fillRoundedRectangle (r.getX(), r.getY(), r.getWidth(), glossH, corner);
}
} // namespace

const CustomLookAndFeel::Faces& CustomLookAndFeel::sharedFaces()
{
    // A function-local static is initialised once even if several threads arrive together, so
    // every look-and-feel instance shares the same typeface pointers. boldVersionOf relies on that
    // when it compares them.
    static const Faces faces = [] {
        const auto regular = embeddedFace ("PlayRegular_ttf");
        const auto bold = embeddedFace ("PlayBold_ttf");
        // The large Japanese face is parsed on a worker while the editor is built, not on the
        // message thread: the first paint needs it only for the few symbols Play lacks (▲ ▼).
        // Each face has a FreeType library of its own: the worker shares none with this thread.
        const auto japanese = embeddedFace ("IBMPlexSansJPRegular_ttf", true);
        if (japanese.deferred != nullptr)
            japanese.deferred->startParsing();
        Faces f;
        f.regular = sharedTypeface (regular, { japanese });
        f.bold = sharedTypeface (bold, { japanese, regular });
        f.japanese = sharedTypeface (japanese, { regular });
        return f;
    }();

    // JUCE resolves fonts made without a face (text editors, message boxes) through its
    // default look-and-feel, which is made anew after JUCE shuts down and starts again in
    // the same process: set Play on whichever is current (a no-op when it is already set).
    if (faces.regular != nullptr)
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (faces.regular);
    return faces;
}

juce::Font makeFont (juce::Typeface::Ptr typeface, float height)
{
    return typeface != nullptr ? fontcompat::font (typeface, height) : fontcompat::defaultFont (height);
}

float scaledFontHeight (const juce::Component* component, float scale, float defaultHeight)
{
    float base = defaultHeight;
    if (component != nullptr)
        if (const auto* v = component->getProperties().getVarPointer (props::fontHeightOverride))
            base = static_cast<float> (static_cast<double> (*v));
    // With a base of 12, scale 1.5 gives 18, scale 0.7 gives 8.4 and is raised to 9, and scale 2.5
    // gives 30 and is held at 24. The upper limit follows the base, so an override moves it as
    // well.
    const float h = scale * base;
    return h < 9.0f ? 9.0f : juce::jmin (h, 2.0f * base);
}

juce::Font boldVersionOf (const juce::Font& font)
{
    const auto& faces = CustomLookAndFeel::sharedFaces();
    const auto face = font.getTypefacePtr();
    // Faces are recognised by pointer, which works because fonts made here wrap the shared
    // typefaces. A font with another face falls through to JUCE's own boldening.
    if (face != nullptr && face == faces.regular && faces.bold != nullptr)
    {
        auto bold = makeFont (faces.bold, font.getHeight());
        // makeFont knows only face and height, so the horizontal scale has to be carried over or
        // squeezed text would widen.
        bold.setHorizontalScale (font.getHorizontalScale());
        return bold;
    }
    if (face != nullptr && (face == faces.bold || face == faces.japanese))
        return font; // no heavier face is shipped; keep the face rather than lose the glyphs
    return font.boldened();
}

CustomLookAndFeel::CustomLookAndFeel()
{
    const auto& faces = sharedFaces();
    playRegular = faces.regular;
    playBold = faces.bold;
    japaneseRegular = faces.japanese;
    // Fonts made without a face resolve through the look-and-feel in use, so this instance needs
    // the default as well as the global one set in sharedFaces.
    if (playRegular != nullptr)
        setDefaultSansSerifTypeface (playRegular);

    // These are defaults: a colour set on a component itself takes precedence, as TrimMeterRow
    // does for the Unity button.
    setColour (juce::ResizableWindow::backgroundColourId, colours::windowBackground);
    setColour (juce::Slider::thumbColourId, colours::accent);
    setColour (juce::Slider::rotarySliderFillColourId, colours::accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, colours::rotaryOutline);
    setColour (juce::Label::textColourId, colours::text);
    setColour (juce::TextButton::buttonColourId, colours::button);
    setColour (juce::TextButton::buttonOnColourId, colours::accent);
    setColour (juce::TextButton::textColourOffId, colours::text);
    setColour (juce::TextButton::textColourOnId, colours::darkText);
    setColour (juce::ComboBox::backgroundColourId, colours::button);
    setColour (juce::ComboBox::textColourId, colours::text);
    setColour (juce::ComboBox::outlineColourId, colours::button);
    setColour (juce::ComboBox::arrowColourId, colours::accent);
    setColour (juce::PopupMenu::backgroundColourId, colours::menuBackground);
    setColour (juce::PopupMenu::textColourId, colours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, colours::darkText);
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const float s = uiScale;
    const auto r = insetBounds (button, s);
    const bool on = button.getToggleState();

    // c serves the borderless and vintage styles; the slide toggle and the default style choose
    // their own colours below. Pressed wins over hovered, and the disabled change comes last so it
    // applies on top of either.
    auto c = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;
    if (down)
        c = c.darker (0.2f);
    else if (highlighted)
        c = c.brighter (0.15f);
    if (! button.isEnabled())
        c = c.withSaturation (0.12f).darker (0.45f);

    // The style properties are tested in order and each branch returns, so if several are set the
    // first one tested wins.
    if (props::isSet (button, props::slideToggleButton))
    {
        const float corner = 4.0f * s;
        g.setColour (colours::toggleTrack);
        g.fillRoundedRectangle (r, corner);
        // The colours come from the look-and-feel, not the button, so a colour set on a slide
        // toggle has no effect. withAlpha replaces the alpha, hence the multiplication by a: a
        // text colour at half alpha gets an outline of 0.2 instead of 0.4.
        const auto t = findColour (juce::TextButton::textColourOffId);
        const float a = t.getFloatAlpha();
        g.setColour (t.withAlpha (0.1f * a));
        g.fillRoundedRectangle (r, corner);
        g.setColour (t.withAlpha (0.4f * a));
        g.drawRoundedRectangle (r, corner, s);
        // An idle toggle that is off shows the bare track; the layers below are added only when it
        // is on or hovered.
        if (! on && ! highlighted)
            return;
        const auto h = on ? findColour (juce::TextButton::buttonOnColourId)
                          : findColour (juce::TextButton::textColourOffId);
        const float b = h.getFloatAlpha();
        const float fill = on ? 0.18f : 0.16f * b, outline = on ? 0.7f : 0.55f * b, gloss = on ? 0.1f : 0.1f * b;
        g.setColour (h.withAlpha (fill));
        g.fillRoundedRectangle (r, corner);
        g.setColour (h.withAlpha (outline));
        g.drawRoundedRectangle (r, corner, s);
        fillTopGloss (g, r, h.withAlpha (gloss), corner);
        return;
    }

    if (props::isSet (button, props::noBorder))
    {
        // Fills the whole bounds, without the inset, so that adjoining buttons meet without a gap.
        // The divider is lowered by half its thickness to stay inside.
        const auto b = button.getLocalBounds().toFloat();
        g.setColour (c);
        g.fillRect (b);
        if (! props::isSet (button, props::noTopDivider))
        {
            g.setColour (colours::outline);
            g.drawLine (b.getX(), b.getY() + s * 0.5f, b.getRight(), b.getY() + s * 0.5f, s);
        }
        return;
    }

    if (props::isSet (button, props::vintageButton))
    {
        const float corner = 3.0f * s;
        // The values here are for a button that is on; off gets a darker face, a stronger gradient
        // and a shorter shadow. k is the shadow's drop in units of s.
        float k = 1.7f, brighten = 0.2f, darken = 0.25f;
        if (! on)
        {
            c = c.darker (0.32f);
            k = 1.4f;
            brighten = 0.14f;
            darken = 0.34f;
        }
        // The shadow goes first because the face must cover all of it except the part that sticks
        // out at the right and bottom.
        g.setColour (juce::Colours::black.withAlpha (0.26f));
        g.fillRoundedRectangle (r.translated (s, k * s), corner);
        g.setGradientFill (juce::ColourGradient (c.brighter (brighten), r.getX(), r.getY(), c.darker (darken),
                                                 r.getRight(), r.getBottom(), false));
        g.fillRoundedRectangle (r, corner);
        g.setColour (on ? c.brighter (0.35f).withAlpha (0.72f) : c.brighter (0.3f).withAlpha (0.48f));
        g.drawLine (r.getX() + 2 * s, r.getY() + s, r.getRight() - 2 * s, r.getY() + s, s);
        if (on)
        {
            const juce::Rectangle<float> halo (r.getX() - 0.8f * s, r.getY() - 0.8f * s,
                                               juce::jmax (0.0f, r.getWidth() + 1.6f * s),
                                               juce::jmax (0.0f, r.getHeight() + 1.6f * s));
            g.setColour (colours::accentHalo.withAlpha (0.2f));
            g.drawRoundedRectangle (halo, corner, s);
        }
        g.setColour (colours::outline.darker (0.35f));
        g.drawRoundedRectangle (r, corner, s);
        return;
    }

    const float corner = 4.0f * s;
    // In the default style backgroundColour is not used: pressing and hovering change opacity, not
    // hue.
    juce::Colour accent;
    if (on)
        accent = button.findColour (juce::TextButton::buttonOnColourId).brighter (0.12f);
    else if (props::isSet (button, props::blueBorder))
        accent = colours::accent;
    else
        accent = button.findColour (juce::TextButton::buttonColourId);
    float fill = on ? 0.58f : 0.18f, outline = on ? 1.0f : 0.7f;
    if (down)
    {
        // On and pressed gives 0.58 + 0.14 = 0.72, off and hovered 0.18 + 0.07 = 0.25.
        fill = juce::jmin (fill + 0.14f, 0.88f);
        outline = 0.9f;
    }
    else if (highlighted)
    {
        fill = juce::jmin (fill + 0.07f, 0.88f);
        outline = 1.0f;
    }
    // Comes after the pressed and hovered cases and overwrites their values, so a disabled button
    // looks the same whatever the mouse does.
    if (! button.isEnabled())
    {
        accent = accent.withSaturation (0.2f);
        fill = 0.07f;
        outline = 0.3f;
    }
    g.setColour (accent.withAlpha (fill));
    g.fillRoundedRectangle (r, corner);
    fillTopGloss (g, r, accent.withAlpha (0.1f), corner);
    g.setColour (accent.withAlpha (outline));
    g.drawRoundedRectangle (r, corner, s);
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // The button height JUCE passes is ignored: text follows the window scale and any height
    // override, so buttons of different heights share one text size.
    return makeFont (playRegular, scaledFontHeight (&button, uiScale, 12.0f));
}

juce::Font CustomLookAndFeel::getAlertWindowTitleFont()
{
    // The message and button fonts of alerts return this one, so a change here alters all three.
    return makeFont (playRegular, juce::jlimit (9.0f, 24.0f, 12.0f * uiScale));
}

juce::Font CustomLookAndFeel::getAlertWindowMessageFont()
{
    return getAlertWindowTitleFont();
}

juce::Font CustomLookAndFeel::getAlertWindowFont()
{
    return getAlertWindowTitleFont();
}

juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    return makeFont (playRegular, juce::jlimit (9.0f, 28.0f, 14.0f * uiScale));
}

void CustomLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth,
                                                     idealHeight);
    // The base class may return a row too low for the scaled font. At scale 1 the font is 14 high
    // and 1.4 times that is 19.6, so rows are at least 20. Separators keep the height from the
    // base class.
    if (! isSeparator)
        idealHeight = juce::jmax (idealHeight, (int) std::ceil (1.4f * getPopupMenuFont().getHeight()));
}

void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                      int buttonW, int buttonH, juce::ComboBox& box)
{
    const float s = uiScale, corner = 4.0f * s;
    // The same half-stroke inset as insetBounds, worked out from the size JUCE passes in.
    const juce::Rectangle<float> r (s * 0.5f, s * 0.5f, juce::jmax (0.0f, (float) width - s),
                                    juce::jmax (0.0f, (float) height - s));
    g.setColour (colours::button.withAlpha (0.18f));
    g.fillRoundedRectangle (r, corner);
    fillTopGloss (g, r, colours::button.withAlpha (0.1f), corner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId).withAlpha (0.85f));
    g.drawRoundedRectangle (r, corner, s);

    const float cx = (float) buttonX + (float) buttonW * 0.5f, cy = (float) buttonY + (float) buttonH * 0.5f;
    juce::Path arrow;
    // The arrow is 8 s wide and points down, centred across the button zone that JUCE reserves at
    // the side of the box.
    arrow.addTriangle (cx - 4 * s, cy - 2 * s, cx + 4 * s, cy - 2 * s, cx, cy + 3.2f * s);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return makeFont (playRegular, scaledFontHeight (&box, uiScale, 12.0f));
}

juce::PopupMenu::Options CustomLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Starts from the base options so their settings are kept; only the parent is added.
    auto options = juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
    // Inside the editor, not on the desktop: a host that scales the editor (content scale)
    // scales the menu with it. Without an editor above, the top-level window serves.
    juce::Component* parent = box.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (parent == nullptr)
        parent = box.getTopLevelComponent() != &box ? box.getTopLevelComponent() : nullptr;
    return parent != nullptr ? options.withParentComponent (parent) : options;
}

juce::Font CustomLookAndFeel::getLabelFont (juce::Label& label)
{
    // The text of a combo box is a child label. Reading the property from the box gives it the
    // size getComboBoxFont returns, so an override belongs on the box, not on the inner label.
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        return makeFont (playRegular, scaledFontHeight (box, uiScale, 12.0f));
    // A font set on the label is not consulted here, so its drawn size is changed through the
    // height override, as TrimMeterRow does in resized.
    return makeFont (playRegular, scaledFontHeight (&label, uiScale, 12.0f));
}

} // namespace korvid
