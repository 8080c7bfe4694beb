// GameWindow_Headless: the game window without a window system. Its native window is a record
// of what a real one would hold (position, client size, visibility, title, the system cursor,
// the keys the system reports down, the cursor confinement), which tests set and read; input
// reaches it as message records posted to the application's queue, exactly as a real back end
// posts them. It has no frame: the window rectangle is the client rectangle moved to the
// window position.
//
// Invariant: the handle is kHeadlessHandle until Destroy, then 0; destroying delivers the
// destroy message at once, as the system does.
//
// Threads: main thread only.
#pragma once

#include "GameEngine/Application/Window/GameWindow_PC.h"

#include <optional>
#include <set>

class GameWindow_Headless : public GameWindow_PC {
public:
    // The made-up handle of the headless window.
    static constexpr uint64_t kHeadlessHandle = 0x1;

    // Creates the native record hidden at (30, 30), 1024 x 576, then applies the preferences'
    // client size and title.
    GameWindow_Headless();
    ~GameWindow_Headless() override;

    uint64_t GetNativeHandle() const override { return mHandle; }
    bool IsActive() const override { return mHandle != 0 && mbActive; }
    bool GetWindowRect(Rect& out) const override;
    bool Show(bool show) override;
    bool IsVisible() const override { return mHandle != 0 && mbVisible; }
    InputPoint GetWindowPosition() const override { return mPosition; }
    void SetClientSize(int32_t width, int32_t height) override;
    void SetFocus() override { mbActive = true; }
    void SetWindowPosition(int32_t x, int32_t y) override { mPosition = {x, y}; }
    void UpdateTitle() override { mTitle = GetTitleText(); }
    void CaptureMouse() override { mbCaptured = true; }
    void ReleaseMouse() override { mbCaptured = false; }
    // A generic Shift, Control or Alt is down while its left or right key is.
    bool IsKeyDownNow(int32_t virtualKey) const override;
    void TrackMouseLeave() override { mbTrackingLeave = true; }
    void ApplyFullscreen(bool fullscreen) override { mbFullscreen = fullscreen; }
    void GetDisplayModes(std::vector<Vector2>& modes) const override { modes = mDisplayModes; }
    bool GetDesktopSize(int32_t& width, int32_t& height) const override;
    void UpdateFrame() override {
        GameWindow_PC::UpdateFrame();
        ++mFrameUpdates;
    }

    // --- The record, for tests ---
    void SetActive(bool active) { mbActive = active; }
    void SetKeyDownNow(int32_t virtualKey, bool down);
    void SetCursorScreenPosition(InputPoint screen) { mCursorScreen = screen; }
    InputPoint GetCursorScreenPosition() const { return mCursorScreen; }
    const String& GetTitle() const { return mTitle; }
    bool IsMouseCaptured() const { return mbCaptured; }
    bool IsTrackingLeave() const { return mbTrackingLeave; }
    bool IsFullscreen() const { return mbFullscreen; }
    // The display modes the window reports (none at first), as a test sets them.
    void SetDisplayModes(const std::vector<Vector2>& modes) { mDisplayModes = modes; }
    // The desktop the window reports (none at first: no screen, so the device keeps the
    // window windowed), as a test sets it.
    void SetDesktopSize(const std::optional<InputPoint>& size) { mDesktopSize = size; }
    const std::optional<Rect>& GetCursorClip() const { return mCursorClip; }
    InputPoint GetClientSize() const { return mClientSize; }
    // How often the device asked the window to update its frame.
    int32_t GetFrameUpdateCount() const { return mFrameUpdates; }
    // As the system does after the user resized the window: new client size, then WM_SIZE
    // posted.
    void ResizeByUser(int32_t width, int32_t height);

protected:
    bool NativeClientRect(Rect& out) const override;
    bool NativeClientToScreen(InputPoint& point) const override;
    bool NativeScreenToClient(InputPoint& point) const override;
    bool NativeCursorScreenPosition(InputPoint& out) const override;
    void NativeSetCursorScreenPosition(InputPoint point) override { mCursorScreen = point; }
    void NativeClipCursor(const Rect* screenRect) override;
    bool NativeDestroy() override;

private:
    uint64_t mHandle = kHeadlessHandle;
    int32_t mFrameUpdates = 0;
    InputPoint mPosition{kInitialX, kInitialY};
    InputPoint mClientSize{kInitialWidth, kInitialHeight};
    InputPoint mCursorScreen;
    bool mbVisible = false;
    bool mbActive = false;
    bool mbCaptured = false;
    bool mbTrackingLeave = false;
    bool mbFullscreen = false;
    std::vector<Vector2> mDisplayModes;
    std::optional<InputPoint> mDesktopSize;
    String mTitle{"Game Window"};
    std::set<int32_t> mKeysDown;
    std::optional<Rect> mCursorClip;
};
