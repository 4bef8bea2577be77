/*
 * Runs PresetFolderScan over real folder trees and checks the order, ids and limits of what it
 * finds. A scan gives two views of the same presets: nested rows, returned to the caller, and flat
 * entries kept in the scan object. The id counter is passed in and moved on, so it ends one past
 * the last id given out. The tests call symlink and chmod, so they need a POSIX system.
 */
#include "ui/editor/PresetList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace korvid
{
namespace
{
struct TempTree
{
    juce::File root = juce::File::createTempFile ("presets");

    // createTempFile only picks an unused name, so the folder itself has to be made here.
    TempTree() { root.createDirectory(); }
    ~TempTree()
    {
        // Unreadable folders must be readable again before they can be deleted.
        for (const auto& d :
             root.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
            ::chmod (d.getFullPathName().toRawUTF8(), 0755);
        // Passing false keeps the deletion from following symbolic links, which matters for the
        // trees that link back to their own root.
        root.deleteRecursively (false);
    }

    // Missing parent folders are created on the way, so a test can name a nested path directly.
    juce::File preset (const juce::String& relative, const juce::String& content = "<Parameters/>")
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        return f;
    }

    // Returns void because ASSERT_EQ needs that. A failure leaves this function but does not end
    // the test that called it.
    void link (const juce::String& relative, const juce::File& target)
    {
        const auto at = root.getChildFile (relative);
        at.getParentDirectory().createDirectory();
        ASSERT_EQ (0, ::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()));
    }
};

juce::StringArray boxTexts (const PresetFolderScan& scan)
{
    juce::StringArray out;
    for (const auto& e : scan.getEntries())
        out.add (e.boxText + "=" + juce::String (e.id));
    return out;
}

// Rows as one line: sections as name[children], presets as name=id.
juce::String describe (const std::vector<PresetFolderScan::Row>& rows)
{
    juce::StringArray parts;
    // Sections recurse into their children, so a section without presets would show up as name[]
    // and break the comparison.
    for (const auto& r : rows)
        parts.add (r.isSection() ? r.text + "[" + describe (r.children) + "]" : r.text + "=" + juce::String (r.id));
    return parts.joinIntoString (" ");
}
} // namespace

TEST (PresetFolderScan, SubFoldersFirstThenFilesSortedIgnoringCaseWithIdsInScanOrder)
{
    TempTree t;
    t.preset ("a.plpd");
    t.preset ("B.plpd");
    t.preset ("x/c.plpd");
    t.preset ("Drums/snare.plpd");
    t.preset ("Drums/Kick.plpd");
    t.preset ("drums2/Deep/tom.plpd");
    t.preset ("empty/readme.txt");               // no presets at any depth: no section
    t.preset ("onlyReserved/user default.plpd"); // reserved names are listed by the box itself
    t.preset ("onlyReserved/FACTORY DEFAULT.plpd");
    t.preset ("User Default.plpd");
    t.preset ("notes.PLPD.txt");

    PresetFolderScan scan;
    int nextId = 1001;
    const auto rows = scan.scan (t.root, {}, nextId);

    // Ids follow the walk: a folder's presets are numbered before the files beside it, so x/c gets
    // 1004 and the root's own a gets 1005. Ignoring case puts a before B. The file notes.PLPD.txt
    // is left out because its name only contains the extension and does not end with it.
    EXPECT_EQ (juce::String ("Drums[Kick=1001 snare=1002] drums2[Deep[tom=1003]] x[c=1004] a=1005 B=1006"),
               describe (rows));
    EXPECT_EQ (juce::String ("Drums/Kick=1001 Drums/snare=1002 drums2/Deep/tom=1003 x/c=1004 a=1005 B=1006"),
               boxTexts (scan).joinIntoString (" "));
    // Six presets took 1001 to 1006; skipped files use up no id.
    EXPECT_EQ (1007, nextId);
    EXPECT_FALSE (scan.wasTruncated());
    ASSERT_EQ (6u, scan.getEntries().size());
    EXPECT_EQ (t.root.getChildFile ("x/c.plpd"), scan.getEntries()[3].file);
}

TEST (PresetFolderScan, SymbolicLinkLoopsAddNothingAndEndTheWalk)
{
    TempTree t;
    t.preset ("a.plpd");
    t.preset ("sub/b.plpd");
    t.link ("sub/backToRoot", t.root); // an ancestor on the scan path
    t.link ("self", t.root);           // the folder itself
    // The folder deeper holds nothing but this link to its own parent, so it must not appear as a
    // section either.
    t.link ("sub/deeper/loop", t.root.getChildFile ("sub"));

    PresetFolderScan scan;
    int nextId = 1001;
    const auto rows = scan.scan (t.root, {}, nextId);
    EXPECT_EQ (juce::String ("sub[b=1001] a=1002"), describe (rows));
}

TEST (PresetFolderScan, UnreadableFoldersAndDamagedFilesDoNotStopTheScan)
{
    TempTree t;
    // The damaged file is still expected in the rows below: its content does not keep it from
    // being listed.
    t.preset ("damaged.plpd", "not a preset at all \x01\x02");
    t.preset ("locked/hidden.plpd");
    t.preset ("open/ok.plpd");
    ASSERT_EQ (0, ::chmod (t.root.getChildFile ("locked").getFullPathName().toRawUTF8(), 0));

    PresetFolderScan scan;
    int nextId = 1001;
    const auto rows = scan.scan (t.root, {}, nextId);
    // As root the locked folder stays readable, so only what must hold for everyone is checked.
    if (::geteuid() != 0)
        EXPECT_EQ (juce::String ("open[ok=1001] damaged=1002"), describe (rows));
    // For root, hidden.plpd may be listed too and shift the ids after it, so these checks leave
    // the numbers out.
    EXPECT_TRUE (describe (rows).contains ("damaged="));
    EXPECT_TRUE (describe (rows).contains ("open[ok="));
}

TEST (PresetFolderScan, MissingFolderGivesNothing)
{
    PresetFolderScan scan;
    int nextId = 1001;
    EXPECT_TRUE (scan.scan (juce::File ("/nonexistent/korvid/presets"), {}, nextId).empty());
    EXPECT_EQ (1001, nextId);
}

TEST (PresetFolderScan, LimitsEndTheWalkEarly)
{
    TempTree t;
    juce::String deep;
    // Builds a chain of six nested folders with one preset in each, from d0/p.plpd down to the one
    // in d5.
    for (int i = 0; i < 6; ++i)
    {
        deep += "d" + juce::String (i) + "/";
        t.preset (deep + "p.plpd");
    }
    for (int i = 0; i < 20; ++i)
        t.preset ("many/p" + juce::String (i).paddedLeft ('0', 2) + ".plpd");

    {
        // The first limit cuts the depth: the presets in d0, d1 and d2 are found and those in d3
        // to d5 are not. Only that branch is cut short, as all 20 presets in many are still
        // listed.
        PresetFolderScan scan ({ 3, 5000, 2000 });
        int nextId = 1001;
        scan.scan (t.root, {}, nextId);
        EXPECT_TRUE (scan.wasTruncated());
        EXPECT_EQ (3 + 20, (int) scan.getEntries().size()); // d0/…/d2 and many
    }
    {
        // A depth of 12 is more than the tree has, so here the second limit ends the walk, at 10
        // of the 26 presets. They take ids 1001 to 1010.
        PresetFolderScan scan ({ 12, 10, 2000 });
        int nextId = 1001;
        scan.scan (t.root, {}, nextId);
        EXPECT_TRUE (scan.wasTruncated());
        EXPECT_EQ (10, (int) scan.getEntries().size());
        EXPECT_EQ (1011, nextId);
    }
}

} // namespace korvid
