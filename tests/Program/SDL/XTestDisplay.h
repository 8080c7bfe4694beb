// XTestDisplay: the test's own connection to the X display, to drive an SDL window from
// outside as a user would: whether the server shows the window, keys typed through the XTest
// extension, and the window's pixels read back from the server. It keeps the X11 headers out
// of the test files, whose engine types share names with X11's (Cursor, Window, ...).
//
// Invariant: IsUsable() holds when DISPLAY names a server that answered and has XTest; every
// other call needs it.
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

class XTestDisplay {
public:
    XTestDisplay();
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    bool IsUsable() const { return mpDisplay != nullptr && mbHasXTest; }
    // Whether the SDL window is an X11 window the server shows (mapped and viewable).
    bool IsShown(SDL_Window* window) const;
    // Presses and releases the key of an X key symbol name ("w", "Right"); false when the
    // keyboard has no such key.
    bool TypeKey(const char* keySymbolName);
    // The default screen's size in pixels.
    void ScreenSize(int32_t& width, int32_t& height) const;
    // The size the server gives the SDL window now (0 x 0 when it has none).
    void WindowSize(SDL_Window* window, int32_t& width, int32_t& height) const;
    // Waits until the server has handled every request of this connection.
    void Sync();
    // The window's size as the server has it.
    bool GetWindowSize(SDL_Window* window, int32_t& width, int32_t& height) const;
    // The window's pixels from (0, 0) as RGB bytes row by row; empty when the server returns
    // no image or the window is smaller than that on the server.
    std::vector<uint8_t> ReadRgb(SDL_Window* window, int32_t width, int32_t height) const;

private:
    void* mpDisplay = nullptr; // the X11 Display
    bool mbHasXTest = false;
};
