#pragma once

#include "../../MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace host
{

// A plug-in's editor opened in its own desktop window as a host opens it, given settleMs to lay
// out and paint; closed (deleted before the instance, as hosts must) when this goes.
struct HostedEditor
{
    explicit HostedEditor (juce::AudioPluginInstance& plugin, int settleMs = 400)
        : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setVisible (true);
        korvid::test::pumpFor (settleMs);
    }
    ~HostedEditor() { editor.reset(); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace host
