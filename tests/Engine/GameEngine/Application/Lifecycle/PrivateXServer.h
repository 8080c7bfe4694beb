// PrivateXServer: an Xvfb server of the test's own, started on a display number the server
// picks, and a connection to it that sees the engine program's window from outside as a user
// would: the top-level window the server shows, its size, its pixels, resizing it, and keys
// pressed in it (through the XTest extension, as from a keyboard), the pointer warped over it
// and clicked, and the titles of its windows. It keeps the X11 headers out of the test files,
// whose engine types share names with X11's.
//
// Invariant: IsUsable() holds when the server started and answered; every other call needs it.
// The server ends with this object.
//
// Threads: one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class PrivateXServer {
public:
    // Starts Xvfb with one screen of width x height x 24; whyNot tells why it could not.
    PrivateXServer(int32_t width, int32_t height);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool IsUsable() const { return mpDisplay != nullptr; }
    const std::string& WhyNot() const { return mWhyNot; }
    // The DISPLAY value that names the server (":N").
    const std::string& DisplayName() const { return mDisplayName; }

    // The first top-level window the server shows (mapped and viewable, larger than 1 x 1);
    // 0 when there is none.
    unsigned long FindShownWindow() const;
    // The window's size as the server has it; false when it is gone.
    bool GetWindowSize(unsigned long window, int32_t& width, int32_t& height) const;
    // The window's pixels from (0, 0) as RGB bytes row by row; empty when the server returns
    // no image (the window is gone, or smaller than that).
    std::vector<uint8_t> ReadRgb(unsigned long window, int32_t width, int32_t height) const;
    // Asks the server to give the window a new size, as a window manager would.
    void ResizeWindow(unsigned long window, int32_t width, int32_t height);
    // Gives the window the keyboard (no window manager does) and presses Alt+Enter in it, as a
    // user would; false when the server has no such keys or no XTest.
    bool PressAltEnter(unsigned long window);
    // The same with Return alone, as a user acknowledges a message box.
    bool PressReturn(unsigned long window);
    // Gives the window the keyboard and moves the pointer to (x, y) of the window, as another
    // program (a remote desktop, an automation tool) warps it: no device moved; false when the
    // window is gone.
    bool WarpPointer(unsigned long window, int32_t x, int32_t y);
    // Presses and releases the left mouse button where the pointer is, as from a mouse; false
    // when the server has no XTest.
    bool ClickLeft();
    // The first top-level window the server shows whose title is the given text; 0 when none.
    unsigned long FindShownWindowTitled(const std::string& title) const;
    // Starts watching the window for being unmapped or destroyed; false when it is gone already.
    bool WatchForClose(unsigned long window);
    // Whether a watched window has been unmapped or destroyed since the watch began. Its id
    // alone cannot tell: a client that connects after the window's own has gone may be given
    // the same ids, so the next window it shows can have the id of the one that closed.
    bool HasClosed(unsigned long window);

private:
    // Presses the keys in order and releases them in the reverse order, in the window.
    bool PressKeys(unsigned long window, const std::vector<unsigned long>& keySyms);
    // The top-level windows the server shows, the topmost first.
    std::vector<unsigned long> ShownWindows() const;

    pid_t mServer = -1;
    void* mpDisplay = nullptr; // the X11 Display
    std::string mDisplayName;
    std::string mWhyNot;
};
