/*
 * Moves and presses the X server's pointer through XTest, over a connection opened in the
 * constructor and left null when it is unusable. Without a connection the calls do nothing; with
 * one, each ends in XSync, so the server has handled the event before the call returns.
 */
#include "ServerPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace korvid::test
{
ServerPointer::ServerPointer()
{
    auto* d = XOpenDisplay (nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (d != nullptr && ! XTestQueryExtension (d, &event, &error, &major, &minor))
    {
        XCloseDisplay (d);
        d = nullptr;
    }
    display = d;
}

ServerPointer::~ServerPointer()
{
    if (display == nullptr)
        return;
    // Never leave the server with a button held for the tests that follow.
    if (leftDown)
        setLeftButton (false);
    XCloseDisplay (static_cast<Display*> (display));
}

void ServerPointer::moveTo (int x, int y)
{
    if (display == nullptr)
        return;
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent (static_cast<Display*> (display), -1, x, y, CurrentTime);
    XSync (static_cast<Display*> (display), False);
}

void ServerPointer::setLeftButton (bool down)
{
    if (display == nullptr)
        return;
    XTestFakeButtonEvent (static_cast<Display*> (display), 1, down ? True : False, CurrentTime);
    XSync (static_cast<Display*> (display), False);
    leftDown = down;
}
} // namespace korvid::test
