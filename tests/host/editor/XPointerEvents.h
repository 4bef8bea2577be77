#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Include last: Xlib's macros (None, Bool, Status) clash with names in other headers.
#include <X11/Xlib.h>

namespace host
{

// Puts the X pointer at a point of a window, as a user's mouse would; the plug-in sees the
// motion through its own connection to the server.
inline void movePointer (juce::Component& window, juce::Point<int> at)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    XWarpPointer (display, 0, handle, 0, 0, 0, 0, at.x, at.y);
    XSync (display, False);
    XCloseDisplay (display);
}

// A press or a release of a mouse button at a point of a window, delivered by the X server to
// the innermost window there (the plug-in's own), as a user's mouse would. Runs no messages.
inline void sendButtonEvent (juce::Component& window, juce::Point<int> at, unsigned int button, bool press)
{
    movePointer (window, at);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto top = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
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
    XCloseDisplay (display);
}

} // namespace host
