// GameWindow_PC: the desktop game window over a native window. It holds the window's message
// map (activation and the time scale, power events, the modal move and menu loops, Alt+Enter
// and Alt+F4, closing), the window preferences (size, position, title) and the cursor
// operations over the system cursor, the joystick cursor and the raw mice. A back end
// (GameWindow_Headless, the SDL window) derives from it and supplies the native window: it
// turns its events into the message records of WindowMessages.h and posts them to the
// application's queue, whose pump hands them to HandleMessage.
//
// Invariants: the saved time scale is -1 exactly when no deactivation is awaiting its
// activation. Every pause of media (entering a move, size or menu loop) is matched by one
// resume (leaving it).
//
// Threads: main thread only.
#pragma once

#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "GameEngine/Application/Window/GameWindow.h"

#include <vector>

class GameWindow_PC : public GameWindow {
public:
    // Where and how large the native window starts.
    static constexpr int32_t kInitialX = 30;
    static constexpr int32_t kInitialY = 30;
    static constexpr int32_t kInitialWidth = 1024;
    static constexpr int32_t kInitialHeight = 576;

    bool ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                              int32_t mapId) override;

    // --- Cursors ---
    int32_t GetCursorCount() const override;
    int32_t GetCursorId(int32_t index) const override;
    InputPoint GetCursorPosition(int32_t index) const override;
    void SetCursorPosition(int32_t cursorId, InputPoint point) override;
    void ClipCursorToRect(InputPoint a, InputPoint b) override;
    // Confines to the viewport, converted from client to screen coordinates.
    void ConfineCursor(bool confine) override;
    // Fullscreen: {0, 0, fullscreen size}; windowed: the client rectangle.
    void GetClientRect(Rect& out) const override;

    // Destroys the native window (the object stays); without one, deletes the object.
    void Destroy() override;

    // The system cursor in client pixels; false without a native window.
    bool GetSystemCursorInClient(InputPoint& out) const {
        return NativeCursorScreenPosition(out) && NativeScreenToClient(out);
    }
    // Puts the system cursor at a client position.
    void SetSystemCursorInClient(InputPoint point) {
        if (NativeClientToScreen(point)) {
            NativeSetCursorScreenPosition(point);
        }
    }

    bool ClientPointToScreen(InputPoint& point) const { return NativeClientToScreen(point); }
    bool ScreenPointToClient(InputPoint& point) const { return NativeScreenToClient(point); }
    void ClientRectToScreen(Rect& rect) const;

    // The time scale saved at deactivation; -1 when none.
    float GetSavedTimeScale() const { return mSavedTimeScale; }

    // The device switched to fullscreen (true) or back: the back end covers the screen or
    // returns to its window.
    virtual void ApplyFullscreen(bool fullscreen) = 0;
    // The sizes the window's display offers, each size once (whatever its refresh rates);
    // empty when the back end cannot tell.
    virtual void GetDisplayModes(std::vector<Vector2>& modes) const { modes.clear(); }
    // The size of the desktop the window is on, which the fullscreen form covers; false when
    // the window has no screen (headless), which keeps the device windowed.
    virtual bool GetDesktopSize(int32_t& width, int32_t& height) const {
        (void)width;
        (void)height;
        return false;
    }
    // The device put the window in its windowed form: the frame around the client area may
    // have changed with it, so the client rectangle is taken from the native window again.
    virtual void UpdateFrame();
    // The back end's surface the graphics device presents to (the SDL window, ...); null
    // without one.
    virtual void* GetNativeSurface() const { return nullptr; }

protected:
    GameWindow_PC() = default;
    // The end of construction, once the native window exists: the client size from the
    // preferences ("Window Size", else 1024 x 576).
    void ApplyInitialClientSize();

    // --- The native window, supplied by the back end ---
    bool NativeClientRect(Rect& out) const override = 0;
    virtual bool NativeClientToScreen(InputPoint& point) const = 0;
    virtual bool NativeScreenToClient(InputPoint& point) const = 0;
    virtual bool NativeCursorScreenPosition(InputPoint& out) const = 0;
    virtual void NativeSetCursorScreenPosition(InputPoint point) = 0;
    // Confines the system cursor to the screen rectangle; null releases.
    virtual void NativeClipCursor(const Rect* screenRect) = 0;
    // Destroys the native window; false when there is none (or it cannot be destroyed).
    virtual bool NativeDestroy() = 0;
    // Clears the cursor shape over the window (fullscreen).
    virtual void NativeHideCursorShape() {}

private:
    void OnActivateApp(bool active);

    float mSavedTimeScale = -1.0f;
};
