#include "processor/StoredStatePruning.h"

#include "processor/PluginProcessorParams.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace korvid
{

namespace
{
// Parameter ids as stored, numbered from 0 in host order, then the legacy ids that
// migrateLegacyParamIds renames.
int storedParameterIndex (std::string_view id)
{
    static const auto indices = [] {
        std::unordered_map<std::string_view, int> map;
        for (const auto* parameterId : kParameterIds)
            map.emplace (parameterId, (int) map.size());
        for (const auto* legacyId : { "clipperOS", "clipDrive" })
            map.emplace (legacyId, (int) map.size());
        return map;
    }();
    const auto found = indices.find (id);
    return found == indices.end() ? -1 : found->second;
}

bool contains (const std::vector<std::string>& names, std::string_view name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}
} // namespace

StoredStatePruning::StoredStatePruning (const juce::StringArray& rootProperties, const juce::StringArray& slotWrappers)
{
    for (const auto& name : rootProperties)
        rootNames.push_back (name.toStdString());
    for (const auto& name : slotWrappers)
        wrapperNames.push_back (name.toStdString());
    wrapperSeen.assign (wrapperNames.size(), false);
}

void StoredStatePruning::startElement (std::string_view tag, int depth)
{
    keptAttributes.clear();
    currentId = -1;
    current = Kind::dropped;
    if (depth == 1)
    {
        current = Kind::root;
        return;
    }

    auto& parent = open.back();
    const bool firstChild = ! std::exchange (parent.hadChild, true);
    if (parent.kind == Kind::root || parent.kind == Kind::slotTree)
    {
        if (tag == "PARAM")
            current = Kind::parameter;
        else if (parent.kind == Kind::root)
        {
            // Only the first wrapper of each slot counts.
            const auto wrapper = std::find (wrapperNames.begin(), wrapperNames.end(), tag);
            if (wrapper != wrapperNames.end() && ! wrapperSeen[(std::size_t) (wrapper - wrapperNames.begin())])
            {
                wrapperSeen[(std::size_t) (wrapper - wrapperNames.begin())] = true;
                current = Kind::slotWrapper;
            }
        }
    }
    else if (parent.kind == Kind::slotWrapper && firstChild && tag == "Parameters")
    {
        // A wrapper's slot is the element it starts with, and only when that is a parameter tree.
        current = Kind::slotTree;
    }
}

int StoredStatePruning::keepAttribute (std::string_view name, std::string_view value)
{
    bool known = false;
    switch (current)
    {
        case Kind::root:
            known = contains (rootNames, name);
            break;
        case Kind::slotTree:
            known = name == "clipperV2";
            break;
        case Kind::parameter:
            known = name == "id" || name == "value";
            break;
        case Kind::slotWrapper:
        case Kind::dropped:
            break;
    }
    // Of repeated attributes the first is the one a tree reads. Only the few known names are
    // remembered, so any number of unknown ones costs one look each.
    if (! known || std::find (keptAttributes.begin(), keptAttributes.end(), name) != keptAttributes.end())
        return 0;
    keptAttributes.push_back (name);
    if (current == Kind::parameter && name == "id")
        currentId = storedParameterIndex (value);
    return kMaxStoredTextLength;
}

XmlPruning::Kept StoredStatePruning::endOfStartTag()
{
    switch (current)
    {
        case Kind::root:
        case Kind::slotWrapper:
        case Kind::slotTree:
            open.push_back ({ current });
            return { Kept::elementWithContent };
        case Kind::parameter:
            if (currentId >= 0)
                return { Kept::element, currentId };
            return {};
        case Kind::dropped:
            break;
    }
    return {};
}

void StoredStatePruning::endElement (int)
{
    open.pop_back();
}

} // namespace korvid
