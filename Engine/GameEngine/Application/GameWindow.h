// GameWindow: the single game window of the engine. This is the part every back end shares:
// a native handle, shown and visible flags, activity, and Quit, which posts the quit message
// (exit code 1) to the application's message queue. The headless back end is this class as
// it is: its handle is a made-up non-zero value, and nothing draws.
//
// Invariant: at most one window is the global one; GetGlobal answers null before Create and
// after Destroy. A restart keeps the window (start-up finds it and does not make another).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

struct PlatformMessage;

class GameWindow {
public:
    // The made-up handle of the headless window.
    static constexpr uint64_t kHeadlessHandle = 0x1;

    // Makes the global window when there is none; returns it.
    static GameWindow* Create();
    // Destroys the global window (when there is one) and forgets it.
    static void Destroy();
    static GameWindow* GetGlobal();

    // Non-zero while the window exists.
    uint64_t GetNativeHandle() const { return mNativeHandle; }
    void Show(bool show) { mbVisible = show; }
    bool IsVisible() const { return mbVisible; }
    // The active window of the application (keyboard focus).
    bool IsActive() const { return mbActive; }
    void SetActive(bool active) { mbActive = active; }
    // Whether the system cursor shows over the viewport while the window is active.
    bool mbShowSystemCursor = false;

    // Posts the quit message with exit code 1: the application loop ends at its next pump.
    void Quit();
    // A message the pump dispatched to the window. The headless window keeps the
    // application's activity (WM_ACTIVATEAPP) and otherwise only counts.
    void HandleMessage(const PlatformMessage& message);
    uint64_t GetHandledCount() const { return mHandledCount; }

private:
    GameWindow() = default;

    uint64_t mNativeHandle = kHeadlessHandle;
    bool mbVisible = false;
    bool mbActive = false;
    uint64_t mHandledCount = 0;
};
