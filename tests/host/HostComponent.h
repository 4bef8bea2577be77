#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#ifndef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
 #define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#endif
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

// The plug-in's VST3 component, reached the way some hosts use it: saving and restoring its
// state on a thread of their own instead of the message thread (JUCE's hosting side always
// uses the message thread, so the tests that need another call the component directly).
namespace host
{

inline Steinberg::Vst::IComponent* vst3Component (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

// IComponent::getState on the calling thread: the plug-in's chunk and the VST3 client's trailer.
inline juce::MemoryBlock getComponentState (Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    if (component.getState (&stream) != Steinberg::kResultOk)
        return {};
    return juce::MemoryBlock (stream.getData(), (size_t) stream.getSize());
}

// IComponent::setState on the calling thread.
inline bool setComponentState (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& state)
{
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
    return component.setState (&stream) == Steinberg::kResultOk;
}

} // namespace host
