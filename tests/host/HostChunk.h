#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

// The host's chunk is JUCE's VST3 hosting record: the component's state (the plug-in's own
// chunk plus the VST3 client's private trailer) in base64 under "IComponent". These helpers
// reach the plug-in's XML inside it, and wrap a chosen plug-in chunk the same way.
namespace host
{

inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostChunk)
{
    juce::MemoryBlock component;
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize()))
        if (auto* c = outer->getChildByName ("IComponent"))
            component.fromBase64Encoding (c->getAllSubText());
    return component;
}

// Null when the chunk holds no plug-in XML.
inline std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& hostChunk)
{
    const auto component = componentState (hostChunk);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

inline juce::MemoryBlock wrapComponentState (const void* data, size_t size)
{
    juce::XmlElement outer ("VST3PluginState");
    outer.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());
    juce::MemoryBlock hostChunk;
    juce::AudioProcessor::copyXmlToBinary (outer, hostChunk);
    return hostChunk;
}

inline juce::MemoryBlock wrapPluginXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (xml, inner);
    return wrapComponentState (inner.getData(), inner.getSize());
}

// A saved plug-in state's parameter trees: the live settings and each stored slot's (null
// where a slot is missing).
struct SavedParameterTrees
{
    explicit SavedParameterTrees (const juce::MemoryBlock& componentState)
        : xml (juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize()))
    {
        live = xml.get();
        for (auto** slot : { &slotA, &slotB })
            if (auto* wrapper = xml != nullptr ? xml->getChildByName (slot == &slotA ? "abSlotA" : "abSlotB") : nullptr)
                *slot = wrapper->getFirstChildElement();
    }

    // A parameter's value in one of the trees; NaN where it is missing.
    static double valueIn (const juce::XmlElement* parameters, const char* id)
    {
        if (parameters != nullptr)
            for (auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == id)
                    return param->getDoubleAttribute ("value");
        return std::nan ("");
    }

    std::unique_ptr<juce::XmlElement> xml;
    const juce::XmlElement* live = nullptr;
    const juce::XmlElement* slotA = nullptr;
    const juce::XmlElement* slotB = nullptr;
};

// The plug-in's saved state with some of its settings replaced, restored as a project that
// holds them would be.
inline void restoreUiSettings (juce::AudioPluginInstance& plugin, const juce::NamedValueSet& settings)
{
    juce::MemoryBlock hostChunk;
    plugin.getStateInformation (hostChunk);
    auto xml = pluginXml (hostChunk);
    ASSERT_NE (xml, nullptr);
    for (const auto& s : settings)
        xml->setAttribute (s.name, s.value.toString());
    const auto changed = wrapPluginXml (*xml);
    plugin.setStateInformation (changed.getData(), (int) changed.getSize());
}

} // namespace host
