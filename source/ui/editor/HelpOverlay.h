#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/HelpTextLayout.h"

#include <unordered_map>

// The help text of each control that shows one in help mode, by the control itself.
using HelpTargetMap = std::unordered_map<juce::Component*, juce::String>;

namespace korvid
{

class CustomLookAndFeel;

// Help mode of the editor: with it on, resting the mouse half a second on a registered
// control fades in a dark band across the window (at the bottom, or at the top when the
// control is down there) with the control's text in English or Japanese; warning passages
// ("{warn}" … "{/warn}") are set bold in orange-red. The editor forwards its mouse moves,
// its timer ticks and its paintOverChildren here.
class HelpOverlay
{
public:
    explicit HelpOverlay (juce::Component& editorToCover)
        : editor (editorToCover)
    {}

    using Segment = HelpTextLayout::Run;

    HelpTargetMap helpTargets;
    bool helpMode = false;
    bool languageJa = false;
    float helpAlpha = 0.0f;
    int hoverTicks = 0;
    juce::Component* hoveredComponent = nullptr;

    std::vector<Segment> helpSegments;
    HelpTextLayout helpLayout;
    float helpLayoutHeight = 0.0f;
    float helpLineSpacing = 0.0f;
    int helpPadX = 16, helpPadY = 8;
    juce::Font helpFont, helpBoldFont;
    juce::Rectangle<int> helpBand, lastHelpBand;

    // The half of a help text for a language: English before the blank line, Japanese after
    // it; a text without one is the same in both.
    static juce::String languageHalf (const juce::String& text, bool japanese);
    // Normal and warning runs of one half; an unclosed "{warn}" runs to the end.
    static std::vector<Segment> parseRuns (juce::String text);
    // The band's bounds for a text height in an editor of w × h, kept clear of the control.
    static juce::Rectangle<int> placeBand (int w, int h, float layoutHeight, juce::Rectangle<int> control);

    // Off: forgets the hovered control and hides the band at once. The caller writes the
    // processor's setting and the help button.
    void setHelpMode (bool on);
    // The registered component at or above c (stopping at the editor): over a combo box the
    // pointer is on its inner label, which is not registered itself.
    juce::Component* findTarget (juce::Component* c) const;
    void mouseMove (const juce::MouseEvent&);
    // The fade step of one 30 Hz tick (only in help mode); mouseInside: the pointer is over
    // the editor.
    void timerStep (bool mouseInside);
    void timerStep();
    bool rebuildHelpLayoutIfNeeded();
    void repaintHelpBand();
    void paintOverChildren (juce::Graphics&);
    // A language or size change: the next rebuild lays out again (also repaints when shown).
    void setLanguage (bool japanese);

private:
    juce::Component& editor;
    struct Key
    {
        juce::Component* component = nullptr;
        bool ja = false;
        int w = 0, h = 0;
        bool operator== (const Key& o) const noexcept
        {
            return component == o.component && ja == o.ja && w == o.w && h == o.h;
        }
    } layoutKey;
    bool layoutValid = false;

    juce::Rectangle<int> bandWithSeparator (juce::Rectangle<int> band) const;
};

} // namespace korvid
