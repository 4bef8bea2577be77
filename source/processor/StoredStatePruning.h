#pragma once

#include "processor/BoundedXml.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvid
{

// The longest text a stored state keeps of any value, and the longest slot preset name it
// writes: a preset's name is its file's name, which no file system lets grow longer, and a
// number needs far less. So what is written of any state stays far inside what is read back.
constexpr int kMaxStoredTextLength = 255;

// Keeps only what a stored state is made of, before it is parsed: the root with the
// properties in rootProperties, its "PARAM" elements whose "id" names a parameter (a legacy
// one too), with only "id" and "value", the last of each id (the one the parameter tree
// applies), and, when named in slotWrappers, the first wrapper of each name with the
// parameter tree it starts with (pruned the same way, keeping only "clipperV2" of its
// properties). Anything else (unknown elements, properties and parameter ids, text, content
// below a "PARAM") has no meaning for this version and is dropped, and every value is cut to
// kMaxStoredTextLength characters: unknown or huge data then costs one pass of the scan.
class StoredStatePruning final : public XmlPruning
{
public:
    StoredStatePruning (const juce::StringArray& rootProperties, const juce::StringArray& slotWrappers);

    void startElement (std::string_view tag, int depth) override;
    int keepAttribute (std::string_view name, std::string_view value) override;
    Kept endOfStartTag() override;
    void endElement (int depth) override;

private:
    enum class Kind { root, parameter, slotWrapper, slotTree, dropped };
    struct Open
    {
        Kind kind;
        bool hadChild = false;
    };

    std::vector<std::string> rootNames, wrapperNames;
    std::vector<bool> wrapperSeen;
    std::vector<Open> open;
    Kind current = Kind::dropped;
    int currentId = -1;
    std::vector<std::string_view> keptAttributes;
};

} // namespace korvid
