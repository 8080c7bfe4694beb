// WindowDevice: what the window asks of the graphics device, answered by a stand-in until the
// device exists. The device's resolution is the window's client size and its viewport is the
// whole of it; the windowed flag and the fullscreen size are kept here, and switching to
// fullscreen asks the window to cover its screen (the back end's desktop fullscreen).
//
// Threads: main thread only.
#pragma once

#include "Core/Math/Rect.h"
#include "Core/Math/Vector2.h"
#include "Input/InputHooks.h"

class WindowDevice {
public:
    WindowDevice() = delete;

    static bool IsWindowed();
    // Records the flag and tells the window (GameWindow_PC::ApplyFullscreen).
    static void SetWindowed(bool windowed);
    static Vector2 GetFullscreenSize();
    static void SetFullscreenSize(const Vector2& size);
    // Stores the size as the preference "Window Size" (when the preferences are loaded).
    static void SetWindowSize(const Vector2& size);
    // The back buffer: the global window's client size; (0, 0) without a window.
    static InputPoint GetResolution();
    // The viewport's offset and size in the back buffer.
    static InputPoint GetViewportOffset();
    static InputPoint GetViewportSize();
    // Windowed, fullscreen size zero (tests and engine restarts).
    static void Reset();
    // Installs the preference hooks that reach the device and the window.
    static void InstallPreferenceHooks();
};
