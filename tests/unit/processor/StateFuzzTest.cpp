/*
 * Feeds damaged session chunks and preset files to one live processor and checks that its
 * parameters stay finite and in range. Each round starts again from the valid state saved at the
 * beginning, damaged either as an XML tree or as raw bytes, while the processor itself is not
 * reset, so every load lands on whatever the previous one left. The random generators have fixed
 * seeds, so a failing round comes back on the next run.
 */
#include "StateTestSupport.h"

#include <random>

using namespace korvid;
using namespace statetest;

namespace
{
using StateFuzz = SandboxedProcessorTest;

// Several entries sit just past a numeric limit: 1e39 is finite as a double but too large for a
// float, and 2147483648 and -2147483649 are one step outside a 32-bit int.
const char* const kOddValues[] { "nan", "-nan", "inf",   "-inf",       "1e39",        "-1e300",
                                 "",    "abc",  "-1",    "3.5",        "99999",       "0x10",
                                 "1,5", "  2",  "1e-45", "2147483648", "-2147483649", "\xef\xbf\xbd" };

// A structurally valid state with some values, properties and elements changed at random.
std::unique_ptr<juce::XmlElement> mutateTree (const juce::XmlElement& valid, std::mt19937& rng)
{
    auto xml = std::make_unique<juce::XmlElement> (valid);
    // The remainder is taken before the cast, so the result is never negative, and jmax turns an
    // empty range into index 0 instead of a division by zero.
    const auto pick = [&rng] (int n) { return (int) (rng() % (unsigned) juce::jmax (1, n)); };
    const int edits = 1 + pick (6);
    for (int e = 0; e < edits; ++e)
    {
        const int children = xml->getNumChildElements();
        auto* target = children > 0 ? xml->getChildElement (pick (children)) : xml.get();
        // In a slot wrapper the path runs from the wrapper to its first child and on to one of
        // that child's elements, so a parameter inside a slot can be hit. A plain parameter has no
        // children and stays the target.
        if (pick (4) == 0 && target->getFirstChildElement() != nullptr) // reach into slot trees as well
            target = target->getFirstChildElement()->getNumChildElements() > 0
                ? target->getFirstChildElement()->getChildElement (
                    pick (target->getFirstChildElement()->getNumChildElements()))
                : target;

        switch (pick (7))
        {
            case 0:
                target->setAttribute ("value", kOddValues[pick ((int) std::size (kOddValues))]);
                break;
            case 1:
                xml->setAttribute (xml->getNumAttributes() > 0 ? xml->getAttributeName (pick (xml->getNumAttributes()))
                                                               : "muteFlags",
                                   kOddValues[pick ((int) std::size (kOddValues))]);
                break;
            case 2:
                target->setAttribute ("id", kParameterIds[(size_t) pick (kNumParameters)]);
                break;
            case 3:
                // The root is the return value and must survive, so it is excluded here. It
                // becomes the target only once it has no children left.
                if (target != xml.get())
                    xml->removeChildElement (target, true);
                break;
            case 4:
                // The copy goes to the top level even if the target sat inside a slot, which
                // yields repeated ids. The root takes ownership of it.
                xml->addChildElement (new juce::XmlElement (*target));
                break;
            case 5:
                target->setTagName (pick (2) == 0 ? "abSlotA" : "abSlotB");
                break;
            default:
                target->removeAttribute ("value");
                break;
        }
    }
    return xml;
}

std::vector<char> mutateBytes (const void* data, size_t size, std::mt19937& rng)
{
    std::vector<char> bytes ((const char*) data, (const char*) data + size);
    const int edits = 1 + (int) (rng() % 8);
    // Truncating at offset 0 empties the buffer, and the second condition then stops the loop
    // before the next remainder by size. With 10 bytes, offsets run from 0 to 9, so a truncation
    // drops at least one byte.
    for (int e = 0; e < edits && ! bytes.empty(); ++e)
    {
        const size_t at = rng() % bytes.size();
        switch (rng() % 4)
        {
            case 0:
                bytes[at] = (char) rng();
                break;
            case 1:
                bytes.resize (at);
                break;
            case 2:
                bytes.insert (bytes.begin() + (long) at, (char) rng());
                break;
            default:
                bytes.erase (bytes.begin() + (long) at);
                break;
        }
    }
    return bytes;
}
} // namespace

TEST_F (StateFuzz, RandomAndMutatedChunksLeaveASaneProcessor)
{
    std::mt19937 rng (20240611);
    set (*processor, "lfGain", 4.0f);
    processor->switchPreset (true);
    set (*processor, "hfGain", -4.0f);
    // Saved after gain changes on both sides of a slot switch, so the edits are spread around that
    // switch.
    const auto valid = save (*processor);
    const auto validXml = decode (valid);

    for (int i = 0; i < 300; ++i)
    {
        std::vector<char> noise (rng() % 512);
        for (auto& b : noise)
            b = (char) rng();
        if (noise.size() >= 8 && i % 2 == 0)
            std::memcpy (noise.data(), valid.getData(), 8); // a believable header in front of noise
        processor->setStateInformation (noise.data(), (int) noise.size());

        const auto bytes = mutateBytes (valid.getData(), valid.getSize(), rng);
        processor->setStateInformation (bytes.data(), (int) bytes.size());

        // Encoding the changed tree again gives it a correct header, so this load gets past the
        // container and exercises the handling of its content. The check that follows covers all
        // three loads of the round.
        load (*processor, encode (*mutateTree (*validXml, rng)));
        expectSaneParameters (*processor);
        ASSERT_EQ (processor->apvts.state.getType().toString(), "Parameters");

        if (i % 10 == 0) // selecting and copying slots that came from damaged chunks
        {
            processor->switchPreset (! processor->presets.activeABSlot.load());
            processor->copyPresetAToB();
            expectSaneParameters (*processor);
        }
    }
    // The parameter check does not look at these two members, so they are tested here, once, on
    // what the last round left.
    ASSERT_GE (processor->uiScalePercent.load(), 75);
    ASSERT_LE (processor->uiScalePercent.load(), 200);
    ASSERT_TRUE (std::isfinite (processor->refCalInDb));
}

TEST_F (StateFuzz, RandomAndMutatedPresetFilesLeaveASaneProcessor)
{
    std::mt19937 rng (77);
    const auto file = root.getChildFile ("fuzz.plpd");
    ASSERT_EQ (processor->savePresetAs (file), ThalrenEQProcessor::PresetSaveResult::saved);
    // The same file is overwritten in each round, so both the tree and the text must be read
    // before the loop starts.
    const auto validXml = juce::parseXML (file);
    const auto validText = file.loadFileAsString();

    for (int i = 0; i < 200; ++i)
    {
        // Each round loads the file twice, first with well-formed XML whose content is wrong, then
        // with text that may no longer parse.
        mutateTree (*validXml, rng)->writeTo (file);
        processor->loadPresetFromPath (file, i % 3 == 0, true);
        expectSaneParameters (*processor);

        const auto bytes = mutateBytes (validText.toRawUTF8(), validText.getNumBytesAsUTF8(), rng);
        file.replaceWithData (bytes.data(), bytes.size());
        processor->loadPresetFromPath (file, false, true);
        expectSaneParameters (*processor);
        ASSERT_EQ (processor->apvts.state.getType().toString(), "Parameters");
    }
}
