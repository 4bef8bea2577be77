#pragma once

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/ProductFolder.h"
#include "processor/SessionUi.h"

#include <map>
#include <memory>

namespace statetest
{

// Each test gets its own application-data folder and a fresh session snapshot, so user
// defaults and snapshots written by one test never reach another.
struct SandboxedProcessorTest : ::testing::Test
{
    juce::File root;
    std::unique_ptr<korvid::ThalrenEQProcessor> processor;

    void SetUp() override
    {
        // Unique across the test processes that ctest runs side by side.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("korvid-state-test-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        korvid::setApplicationDataRootForTesting (root);
        plui::sessionUi().captured = false;
        processor = std::make_unique<korvid::ThalrenEQProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        plui::sessionUi().captured = false;
        korvid::setApplicationDataRootForTesting ({});
        root.deleteRecursively();
    }

    juce::File presetFolder() const { return processor->getUserPresetDirectory(); }
};

inline float value (korvid::ThalrenEQProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// Sets a parameter the way the editor does: through the host, with its real value.
inline void set (korvid::ThalrenEQProcessor& p, const char* id, float realValue)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
    param->endChangeGesture();
}

inline std::map<juce::String, float> allValues (korvid::ThalrenEQProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto* id : korvid::kParameterIds)
        values[id] = value (p, id);
    return values;
}

inline juce::MemoryBlock save (korvid::ThalrenEQProcessor& p)
{
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    return chunk;
}

inline void load (korvid::ThalrenEQProcessor& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

inline std::unique_ptr<juce::XmlElement> decode (const juce::MemoryBlock& chunk)
{
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

inline juce::MemoryBlock encode (const juce::XmlElement& xml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (xml, chunk);
    return chunk;
}

inline juce::XmlElement* paramElement (juce::XmlElement& parent, const juce::String& id)
{
    for (auto* e : parent.getChildWithTagNameIterator ("PARAM"))
        if (e->getStringAttribute ("id") == id)
            return e;
    return nullptr;
}

// A slot tree's value of one parameter (NaN when missing).
inline double slotValue (const juce::ValueTree& slot, const char* id)
{
    const auto child = slot.getChildWithProperty ("id", id);
    return child.isValid() ? (double) child.getProperty ("value") : std::nan ("");
}

// Every parameter holds a finite value inside its range.
inline void expectSaneParameters (korvid::ThalrenEQProcessor& p)
{
    for (const auto* id : korvid::kParameterIds)
    {
        const float v = value (p, id);
        const auto& range = p.apvts.getParameter (id)->getNormalisableRange();
        ASSERT_TRUE (std::isfinite (v)) << id;
        ASSERT_GE (v, range.start) << id;
        ASSERT_LE (v, range.end) << id;
    }
}

} // namespace statetest
