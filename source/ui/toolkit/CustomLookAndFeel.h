#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Palette.h"

namespace korvid
{

// The single look-and-feel of the editor: palette, the three embedded faces (each a
// RoutedTypeface, so characters a face lacks are drawn by another), fonts that follow the
// window scale, and the button and combo-box styles chosen by component properties.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    juce::Typeface::Ptr playRegular;
    juce::Typeface::Ptr playBold;
    juce::Typeface::Ptr japaneseRegular;
    float uiScale = 1.0f; // clamp (editor width / kDesignWidth, 0.75, 2), written by the editor

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // The process-wide faces, made on first use from the embedded fonts (null when a font
    // resource is missing). Also installs Play as the default sans face of JUCE's default
    // look-and-feel, so text drawn without an explicit font (a text editor, a message box)
    // never depends on the fonts installed on the machine.
    struct Faces
    {
        juce::Typeface::Ptr regular, bold, japanese;
    };
    static const Faces& sharedFaces();
};

// A font of that face and height; with no face, the default font of that height.
juce::Font makeFont (juce::Typeface::Ptr typeface, float height);

// The design font height 12 (or the component's "fontHeightOverride") times the scale,
// never below 9 and never above twice the design height.
float scaledFontHeight (const juce::Component* component, float scale, float defaultHeight);

// The same face at bold weight where one is shipped (JUCE 7's Font::boldened drops an
// embedded face and looks the name up on the machine instead).
juce::Font boldVersionOf (const juce::Font& font);

// The names of the component-property protocol.
namespace props
{
inline const juce::Identifier externalScale { "externalScale" };
inline const juce::Identifier visuallyDisabled { "visuallyDisabled" };
inline const juce::Identifier concentricHit { "concentricHit" };
inline const juce::Identifier vintageButton { "vintageButton" };
inline const juce::Identifier fontHeightOverride { "fontHeightOverride" };
inline const juce::Identifier slideToggleButton { "slideToggleButton" };
inline const juce::Identifier blueBorder { "blueBorder" };
inline const juce::Identifier noBorder { "noBorder" };
inline const juce::Identifier noTopDivider { "noTopDivider" };

inline bool isSet (const juce::Component& c, const juce::Identifier& key)
{
    return static_cast<bool> (c.getProperties().getWithDefault (key, false));
}
} // namespace props

} // namespace korvid
