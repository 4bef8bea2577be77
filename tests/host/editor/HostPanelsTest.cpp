#include "../PluginHost.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "../EditorCapture.h"
#include "XPointerEvents.h"

namespace
{
// A click of the given button at a point of a window, as a user's mouse would.
void clickAt (juce::Component& window, juce::Point<int> at, unsigned int button)
{
    for (const bool press : { true, false })
    {
        host::sendButtonEvent (window, at, button, press);
        korvid::test::pumpFor (120);
    }
}
} // namespace

// Through the bundle: the panels' controls, clicked where the window shows them, change the
// parameters the host sees.
TEST (HostEditor, PanelControlsOperateTheirParameters)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    auto* unity = host::findParameter (*plugin, "Unity Gain");
    auto* lfGain = host::findParameter (*plugin, "LF Gain");
    auto* clipper = host::findParameter (*plugin, "Clipper Mode");
    ASSERT_TRUE (unity != nullptr && lfGain != nullptr && clipper != nullptr);
    const float unityBefore = unity->getValue(), lfBefore = lfGain->getValue(), clipperBefore = clipper->getValue();

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    korvid::test::pumpFor (800);
    ASSERT_EQ (editor->getWidth(), 1140); // the default window, collapsed or expanded
    const int eqTop = editor->getHeight() > 700 ? 328 : 296;

    clickAt (*editor, { 570, 96 }, Button1);          // "Unity" in the trim row
    clickAt (*editor, { 180, eqTop + 201 }, Button1); // the LF ring's "+12" label
    clickAt (*editor, { 818, 211 }, Button1);         // "Practical (0dBFS)", the selected clip mode

    EXPECT_LT (unityBefore, 0.5f);
    EXPECT_GT (unity->getValue(), 0.5f);
    EXPECT_NE (lfGain->getValue(), lfBefore);
    EXPECT_NEAR (lfGain->getValue(), 1.0f, 1e-4f); // +12 dB is the top of the range
    EXPECT_NEAR (clipperBefore, 0.5f, 1e-4f);
    EXPECT_NEAR (clipper->getValue(), 0.0f, 1e-4f); // the selected mode again: clipper off

    host::saveArtefact (host::captureWindow (*editor), "host-panels-after-clicks");
    editor.reset();
    korvid::test::pumpFor (100);
}
