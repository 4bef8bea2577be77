/*
 * Opens the plug-in's editor through the bundle and checks the window by size and by captured
 * pixels. Each test loads its own plug-in, opens an editor on it, then resizes or scales the
 * editor and lets messages run before capturing the window. The captures must match the expected
 * pixel size and hold enough colours to rule out a blank window.
 */
#include "../PluginHost.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "../EditorCapture.h"

using host::HostedEditor;

namespace
{
// Takes the number after "VmRSS:" up to the line's end; parsing stops at the unit, so "  5120 kB"
// gives 5120. A missing field gives 0.
long residentKb()
{
    auto status = juce::File ("/proc/self/status").loadFileAsString();
    auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getLargeIntValue();
}

juce::Image settleAndCapture (juce::AudioProcessorEditor& editor)
{
    // The first wait lets a resize or scale change take effect; the second lets the requested
    // repaint reach the window before it is captured.
    korvid::test::pumpFor (400);
    editor.repaint();
    korvid::test::pumpFor (200);
    return host::captureWindow (editor);
}
} // namespace

TEST (HostEditor, OpensOurEditorAndFollowsHostSizesAtEveryLayoutWidth)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());
    const long before = residentKb();
    {
        HostedEditor hosted (*plugin);
        // A figure for the record, not a limit.
        std::printf ("host resident memory: %ld KiB before the editor, %ld KiB with it open\n", before, residentKb());
        ASSERT_NE (hosted.editor, nullptr);
        auto& editor = *hosted.editor;
        EXPECT_EQ (editor.getWidth(), 1140); // our own window, not the generic parameter list
        EXPECT_EQ (editor.getHeight(), 686);

        // 75, 100 and 200 % of 1140 x 686; 514.5 is cut to 514.
        const std::pair<int, int> sizes[] = { { 855, 514 }, { 1140, 686 }, { 2280, 1372 } };
        for (const auto& [w, h] : sizes)
        {
            editor.setSize (w, h);
            const auto shot = settleAndCapture (editor);
            ASSERT_TRUE (shot.isValid());
            EXPECT_EQ (shot.getWidth(), w);
            EXPECT_EQ (shot.getHeight(), h);
            EXPECT_GT (host::distinctColours (shot), 8) << "nothing drawn at " << w;
            EXPECT_TRUE (host::saveArtefact (shot, "host-editor-" + juce::String (w)).existsAsFile());
        }

        // A host's own size outside the proportion is corrected by the plug-in's rules.
        editor.setSize (1140, 900);
        korvid::test::pumpFor (400);
        // The height follows from the width: 1140 keeps 686, not 900.
        EXPECT_EQ (editor.getHeight(), 686);
    }
    // Closed and opened again.
    {
        HostedEditor again (*plugin);
        ASSERT_NE (again.editor, nullptr);
        EXPECT_GT (again.editor->getWidth(), 0);
    }
}

TEST (HostEditor, AHostContentScaleOfTwoScalesTheWholeWindow)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    // Declared after the plug-in, so it is destroyed first.
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.editor, nullptr);
    hosted.editor->setScaleFactor (2.0f);
    const auto shot = settleAndCapture (*hosted.editor);
    ASSERT_TRUE (shot.isValid());
    // Measured on the captured window: 2 x 1140 by 2 x 686.
    EXPECT_EQ (shot.getWidth(), 2280);
    EXPECT_EQ (shot.getHeight(), 1372);
    EXPECT_GT (host::distinctColours (shot), 8);
    host::saveArtefact (shot, "host-editor-content-scale-2");
}
