// GameWindow_SDL: the game window over an SDL window. It starts hidden at (30, 30), 1024 x 576
// and not resizable, with the game's "icon.png" as its icon; SDL's events are translated into
// the engine's window messages by Pump, which the application loop's wait hook calls. The
// cursor, the key state, mouse capture and confinement go through SDL; fullscreen is SDL's
// desktop fullscreen. While the window exists it is the application loop's system cursor (the
// loop's visibility shows or hides SDL's cursor) and its waker (a message posted from any thread
// ends a wait for one in SDL's queue).
//
// Invariant: the SDL window exists from construction until Destroy; SDL's video subsystem is
// initialised for as long as the object lives.
//
// Threads: main thread only (SDL's video calls belong to the thread that initialised it).
#pragma once

#include "GameEngine/Application/Window/GameWindow_PC.h"

#include <cstdint>

struct SDL_Window;

class GameWindow_SDL : public GameWindow_PC {
public:
    // Null when SDL's video cannot start or the window cannot be made.
    static GameWindow* CreateWindow();
    // Whether SDL's video starts on a display that shows windows (a display is there). SDL's
    // fall-back drivers without a screen (offscreen, dummy) count only when SDL_VIDEODRIVER
    // names one.
    static bool IsVideoAvailable();

    ~GameWindow_SDL() override;

    uint64_t GetNativeHandle() const override;
    bool IsActive() const override;
    bool GetWindowRect(Rect& out) const override;
    bool Show(bool show) override;
    bool IsVisible() const override;
    InputPoint GetWindowPosition() const override;
    void SetClientSize(int32_t width, int32_t height) override;
    void SetFocus() override;
    void SetWindowPosition(int32_t x, int32_t y) override;
    void UpdateTitle() override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    // Asks SDL's keyboard state; a generic Shift, Control or Alt is down while either of its
    // left and right keys is.
    bool IsKeyDownNow(int32_t virtualKey) const override;
    // The SDL scan code whose state is that of a virtual key other than a generic modifier; 0
    // for a key the layout has not.
    static int32_t SdlScanCodeOfVirtualKey(int32_t virtualKey);
    void ApplyFullscreen(bool fullscreen) override;
    void GetDisplayModes(std::vector<Vector2>& modes) const override;
    bool GetDesktopSize(int32_t& width, int32_t& height) const override;
    void* GetNativeSurface() const override { return mpWindow; }

    SDL_Window* GetSdlWindow() const { return mpWindow; }
    uint32_t GetWindowId() const;

    // Translates every waiting SDL event and posts the messages; with a timeout, first waits
    // up to that many milliseconds for an event.
    static void Pump(int32_t timeoutMs);
    // The application loop's wait: a yield paces frames to 60 per second, a sleep sleeps, a
    // wait for a message waits on SDL's queue (at most 16 ms, or until one arrives for a wait
    // until a message); every wait ends by pumping SDL's events.
    static void Wait(int32_t milliseconds);

protected:
    bool NativeClientRect(Rect& out) const override;
    bool NativeClientToScreen(InputPoint& point) const override;
    bool NativeScreenToClient(InputPoint& point) const override;
    bool NativeCursorScreenPosition(InputPoint& out) const override;
    void NativeSetCursorScreenPosition(InputPoint point) override;
    void NativeClipCursor(const Rect* screenRect) override;
    bool NativeDestroy() override;
    void NativeHideCursorShape() override;

private:
    explicit GameWindow_SDL(SDL_Window* window);
    void LoadIcon();

    SDL_Window* mpWindow = nullptr;
};
