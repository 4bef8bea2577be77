#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

namespace juce
{
class Component;
}

// Help-mode descriptions of the editor's controls, one text per help key. Each text is the
// English version, one empty line ("\n\n"), then the Japanese version; neither half has an
// empty line of its own. A passage between "{warn}" and "{/warn}" is shown as a warning.
struct HelpTexts
{
    static std::unordered_map<juce::String, juce::String> create();

    // The one table of the process, built on first use and read-only afterwards.
    static const std::unordered_map<juce::String, juce::String>& get();
};

namespace korvid
{
// The help text of each control that shows one in help mode, by the control itself. The editor
// owns one; the panels and bars fill it through their registerHelpTargets.
using HelpTargetMap = std::unordered_map<juce::Component*, juce::String>;
} // namespace korvid
