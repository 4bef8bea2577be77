#pragma once

// The X server's own pointer, moved and pressed through the XTest extension: what the
// server then reports (XQueryPointer) is what a user's hand would have done, also outside
// every window of the test. Kept out of the test files so that Xlib's macros stay here.
namespace korvid::test
{
class ServerPointer
{
public:
    ServerPointer();
    ~ServerPointer();
    ServerPointer (const ServerPointer&) = delete;
    ServerPointer& operator= (const ServerPointer&) = delete;

    // False when the display cannot be opened or lacks XTest.
    bool ok() const noexcept { return display != nullptr; }
    void moveTo (int screenX, int screenY);
    void setLeftButton (bool down);

private:
    void* display = nullptr;
    bool leftDown = false;
};
} // namespace korvid::test
