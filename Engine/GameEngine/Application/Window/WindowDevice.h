// WindowDevice: what the window asks of the graphics device, answered by a stand-in until the
// device exists. The device's resolution is the window's client size and its viewport the
// part of it that keeps the locked aspect ratio; the windowed flag and the fullscreen size are kept here, and
// switching to fullscreen asks the window to cover its screen (the back end's desktop fullscreen).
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
    // The viewport: the back buffer reduced to the locked aspect ratio while the lock is on
    // (when the ratios differ by 0.01 or more), each side rounded down to an even number, and
    // centred in the back buffer (the offset is half the difference, in integer division).
    static InputPoint GetViewportOffset();
    static InputPoint GetViewportSize();
    // The aspect lock (initially off) and the locked ratio (initially 16/9).
    static void SetAspectLock(bool locked);
    static void SetLockedAspectRatio(float ratio);
    // Windowed, fullscreen size zero, aspect lock off at 16/9 (tests and engine restarts).
    static void Reset();
    // Installs the preference hooks that reach the device and the window.
    static void InstallPreferenceHooks();
};
