/*
 * Turns the path in KORVID_VST3_BUNDLE into a running plug-in instance: the bundle is scanned for
 * a description, and the instance is created from it. Each load scans again. Parameters are then
 * found by shown name.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

// Loads the built bundle the way a DAW does: through JUCE's VST3 hosting.
namespace host
{

inline juce::File bundlePath()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("KORVID_VST3_BUNDLE", {}));
}

inline juce::PluginDescription describeBundle (const juce::File& bundle = bundlePath())
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    // Returned by value, since the array deletes its descriptions on return; an empty one stands
    // for a bundle with no plug-in.
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate = 48000.0,
                                                        int blockSize = 512)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (describeBundle (bundle), sampleRate, blockSize, error);
    // EXPECT, because ASSERT cannot return from a non-void function; callers still get the null.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    return load (bundlePath(), sampleRate, blockSize);
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (200) == name)
            return p;
    return nullptr;
}

// JUCE's VST3 client names every parameter by the 31-bit hash of its string ID.
inline juce::String vst3IdFor (const char* stringId)
{
    // The mask clears the sign bit, so a hash of -1 gives 2147483647.
    return juce::String ((int) (juce::String (stringId).hashCode() & 0x7fffffff));
}

} // namespace host
