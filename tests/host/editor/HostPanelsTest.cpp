#include "../PluginHost.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "../EditorCapture.h"

namespace
{
// A click of the given button at a point of a window, delivered by the X server to the
// innermost window there (the plug-in's own), as a user's mouse would.
void clickAt (juce::Component& window, juce::Point<int> at, unsigned int button)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto top = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    XWarpPointer (display, 0, top, 0, 0, 0, 0, at.x, at.y);
    XSync (display, False);

    ::Window target = top, child = 0;
    int x = at.x, y = at.y;
    for (int depth = 0; depth < 8; ++depth)
    {
        int tx = 0, ty = 0;
        if (! XTranslateCoordinates (display, top, target, at.x, at.y, &tx, &ty, &child))
            break;
        x = tx;
        y = ty;
        if (child == 0)
            break;
        target = child;
    }
    int rootX = 0, rootY = 0;
    ::Window ignored = 0;
    XTranslateCoordinates (display, top, DefaultRootWindow (display), at.x, at.y, &rootX, &rootY, &ignored);

    for (const bool press : { true, false })
    {
        XEvent e {};
        e.xbutton.type = press ? ButtonPress : ButtonRelease;
        e.xbutton.display = display;
        e.xbutton.window = target;
        e.xbutton.root = DefaultRootWindow (display);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        e.xbutton.state = press ? 0 : (button == Button1 ? Button1Mask : Button3Mask);
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
        XSendEvent (display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync (display, False);
        korvid::test::pumpFor (120);
    }
    XCloseDisplay (display);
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
