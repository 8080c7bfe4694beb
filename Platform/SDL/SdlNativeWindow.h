// SdlNativeWindow: the X11 handles behind an SDL window (its X display connection, window id
// and visual id), for a graphics back end that draws into the window through the display's
// own interface (EGL on X11). It keeps the X11 headers out of everything but its source file.
//
// Threads: main thread (SDL's window-manager calls belong to the video thread).
#pragma once

struct SDL_Window;

struct SdlX11Window {
    void* mpDisplay = nullptr; // the X11 Display, owned by SDL
    unsigned long mWindow = 0;
    unsigned long mVisualId = 0;
};

// False when the window is not on an X11 display (another SDL video driver).
bool SdlGetX11Window(SDL_Window* window, SdlX11Window& out);
