#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace korvid
{

// The user's preset folder as the preset box and the preset menu show it. The box is a flat
// list whose texts carry the folder path ("Drums/Kick"); the menu is a tree with a section
// per sub-folder and bare names. Both share one id per file: kPresetIdFirstFile plus the
// file's position in this scan, so ids are only valid until the next scan.
//
// The scan never opens a file (a damaged preset is found when it is chosen) and is bounded:
// a folder tree that is very deep, very large or loops through symbolic links ends the walk
// early instead of holding up the window.
class PresetFolderScan
{
public:
    struct Limits
    {
        int maxDepth = 12;     // sub-folder levels below the preset folder
        int maxFiles = 5000;   // presets listed
        int maxFolders = 2000; // folders entered
    };

    // One listed preset, in id order.
    struct Entry
    {
        juce::File file;
        juce::String boxText; // folder path and name: "Drums/Kick"
        int id = 0;
    };

    // One row of the menu tree: a preset (id > 0) or a sub-folder section (id 0, children).
    struct Row
    {
        juce::String text;
        int id = 0;
        std::vector<Row> children;
        bool isSection() const noexcept { return id == 0; }
    };

    PresetFolderScan() = default;
    explicit PresetFolderScan (Limits l)
        : limits (l)
    {}

    // Lists folder (and its sub-folders) with prefix before the box texts; every preset gets
    // nextId, which then advances. Sub-folder sections come first, then the folder's own
    // presets, each group sorted by path ignoring case. Files named "User Default" or
    // "Factory Default" (any case) are left out: the box lists those two itself.
    std::vector<Row> scan (const juce::File& folder, const juce::String& prefix, int& nextId);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    // True when a limit ended the walk early (the list is then incomplete).
    bool wasTruncated() const noexcept { return truncated; }

    // Children sorted by full path ignoring case; ties (names differing in case only) keep
    // a fixed order by exact comparison.
    static void sortForListing (juce::Array<juce::File>& files);
    static bool isReservedName (const juce::String& nameWithoutExtension);

private:
    std::vector<Row> scanFolder (const juce::File& folder, const juce::String& prefix, int& nextId, int depth);

    Limits limits;
    std::vector<Entry> entries;
    std::vector<std::string> pathStack; // resolved locations of the folders on the current path
    int foldersEntered = 0;
    bool truncated = false;
    bool countLimitReached = false; // ends the whole walk; a depth limit only skips deeper folders
};

} // namespace korvid
