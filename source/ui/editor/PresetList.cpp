/*
 * Walks a preset folder depth first and builds two views of it in one pass: a flat list of entries
 * kept in the object and a returned tree of menu rows, tied together by shared ids. scan resets
 * the walk and hands over to the recursive scanFolder. Reaching the folder or file count stops the
 * whole walk, while the depth limit only cuts off the branch that is too deep.
 */
#include "ui/editor/PresetList.h"

#include <algorithm>
#include <filesystem>

namespace korvid
{
namespace
{
// Where a folder really is, with every symbolic link resolved; empty when it cannot be told.
std::string resolvedLocation (const juce::File& folder)
{
    // With an error_code, a folder that does not exist or cannot be read gives an empty string
    // instead of an exception.
    std::error_code ec;
    auto path = std::filesystem::canonical (folder.getFullPathName().toStdString(), ec);
    return ec ? std::string() : path.string();
}
} // namespace

bool PresetFolderScan::isReservedName (const juce::String& name)
{
    return name.equalsIgnoreCase ("User Default") || name.equalsIgnoreCase ("Factory Default");
}

void PresetFolderScan::sortForListing (juce::Array<juce::File>& files)
{
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        const auto& pa = a.getFullPathName();
        const auto& pb = b.getFullPathName();
        // Kick and kick tie here, so the exact comparison below settles their order.
        if (const int c = pa.compareIgnoreCase (pb); c != 0)
            return c < 0;
        return pa.compare (pb) < 0;
    });
}

std::vector<PresetFolderScan::Row> PresetFolderScan::scan (const juce::File& folder, const juce::String& prefix,
                                                           int& nextId)
{
    // Entries, the folder count and truncated carry over from earlier calls, so the count limits
    // span all scans made with one object.
    pathStack.clear();
    countLimitReached = false;
    return scanFolder (folder, prefix, nextId, 0);
}

std::vector<PresetFolderScan::Row> PresetFolderScan::scanFolder (const juce::File& folder, const juce::String& prefix,
                                                                 int& nextId, int depth)
{
    std::vector<Row> sections, files;

    const auto location = resolvedLocation (folder);
    // A folder that cannot be resolved, or one already open further up this path (a link
    // back to itself or an ancestor), is not entered.
    if (location.empty() || std::find (pathStack.begin(), pathStack.end(), location) != pathStack.end())
        return {};
    if (countLimitReached || ++foldersEntered > limits.maxFolders)
    {
        truncated = countLimitReached = true;
        return {};
    }
    // Pushed after the last early return, so every push meets its pop below.
    pathStack.push_back (location);

    if (depth < limits.maxDepth)
    {
        auto subFolders = folder.findChildFiles (juce::File::findDirectories, false, "*",
                                                 juce::File::FollowSymlinks::yes);
        sortForListing (subFolders);
        for (const auto& sub : subFolders)
        {
            if (countLimitReached)
                break;
            // Kick.plpd in Drums gets the box text Drums/Kick and the row text Kick. Recursing
            // before this folder's own files makes ids rise in menu order.
            auto children = scanFolder (sub, prefix + sub.getFileName() + "/", nextId, depth + 1);
            if (! children.empty())
                sections.push_back ({ sub.getFileName(), 0, std::move (children) });
        }
    }
    else if (! folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes)
                   .isEmpty())
        truncated = true;

    auto presetFiles = folder.findChildFiles (juce::File::findFiles, false, "*.plpd", juce::File::FollowSymlinks::yes);
    sortForListing (presetFiles);
    for (const auto& file : presetFiles)
    {
        const auto name = file.getFileNameWithoutExtension();
        if (isReservedName (name))
            continue;
        // Tested before adding, so exactly maxFiles presets still count as a complete list.
        if ((int) entries.size() >= limits.maxFiles)
        {
            truncated = countLimitReached = true;
            break;
        }
        const int id = nextId++;
        entries.push_back ({ file, prefix + name, id });
        files.push_back ({ name, id, {} });
    }

    pathStack.pop_back();

    for (auto& row : files)
        sections.push_back (std::move (row));
    return sections;
}

} // namespace korvid
