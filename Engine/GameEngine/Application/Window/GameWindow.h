// GameWindow: the engine's one top-level window. This base holds what every window shares:
// the window modes (the composite game mode and the current mode, which receives the messages
// the window does not handle itself and draws over each frame), the client rectangle and the
// system-cursor flag, and the cursor and coordinate questions the rest of the engine asks
// (where each cursor is, moving one). GameWindow_PC adds the desktop behaviour over a native
// window (message map, activation, preferences); its back ends (headless, SDL) supply the
// native window.
//
// Invariants: at most one window is the global one. GetGlobal answers it from construction
// until its native window is destroyed (then null: the modes are gone and every caller that
// needs a window does nothing), while the engine keeps its own pointer (GetOwned) until
// Release deletes the object. The current mode is the game mode from construction until the
// native window is destroyed.
//
// Threads: main thread only.
#pragma once

#include "Core/Math/Rect.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Input/InputHooks.h"

#include <cstdint>

class Camera;
class GameWindowMode;
class GameWindow_GameMode;
class RenderSceneView;
class InputAgent;
class PropertySet;
struct PlatformMessage;

class GameWindow {
public:
    // --- The engine's window object ---
    // Makes a window; null makes the headless one.
    using Factory = GameWindow* (*)();
    static void SetFactory(Factory factory);
    // Makes the engine's window with the factory when it has none; returns it.
    static GameWindow* Create();
    // The single instance, or null (none made, or its native window is gone).
    static GameWindow* GetGlobal();
    // The engine's own pointer: kept after the native window is gone, until Release.
    static GameWindow* GetOwned();
    // The end of a run: Destroy on the engine's window (when there is one).
    static void DestroyNative();
    // Deletes the engine's window object.
    static void Release();

    // What other subsystems provide; every hook may be null (nothing happens).
    struct Hooks {
        // The sound system's system pause and system mute requests.
        void (*mpSetSoundSystemPause)(bool paused) = nullptr;
        void (*mpSetSoundSystemMute)(bool muted) = nullptr;
        // Marks every camera's projection for recomputation (the client size changed).
        void (*mpInvalidateCameraProjections)() = nullptr;
        // The raw mouse handler of the input devices (multiple-cursor mode), given the raw
        // packet's value.
        void (*mpHandleRawInput)(int64_t packet) = nullptr;
        // The input devices' cursors. Without them the joystick is enabled for stick events
        // (the joystick cursor is not used) and there are no raw mice.
        bool (*mpIsJoystickEnabled)() = nullptr;
        Vector2 (*mpGetJoystickCursor)() = nullptr;
        void (*mpSetJoystickCursor)(Vector2 position) = nullptr;
        int32_t (*mpRawCursorCount)() = nullptr;
        // The cursor index raw mouse i drives; -1 for a bad index.
        int32_t (*mpRawCursorId)(int32_t index) = nullptr;
        // Client pixels; (0, 0) for a bad index.
        Vector2 (*mpRawCursorPosition)(int32_t index) = nullptr;
        // Sets and clamps to the client rectangle.
        void (*mpSetRawCursorPosition)(int32_t index, Vector2 position) = nullptr;
        // The joystick's script-visible settings: the joystick mode, the rectangle (pixels) the
        // stick-steered cursor stays in, and whether the controller is an Xbox pad.
        void (*mpSetJoystickEnabled)(bool enabled) = nullptr;
        void (*mpSetJoystickCursorLimits)(float minX, float minY, float maxX, float maxY) = nullptr;
        bool (*mpIsJoystickXbox)() = nullptr;
        // The system's active keyboard layout name ("us", "fr", ...); none reads as unknown.
        String (*mpGetKeyboardLayoutName)() = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();
    // Lets the input layer and the application loop ask the global window about cursors, the
    // viewport and the agent under the cursor.
    static void InstallInputHooks();

    virtual ~GameWindow();

    // --- Operations every window answers ---
    // Confines the system cursor to the screen rectangle {a.x, a.y, b.x, b.y}.
    virtual void ClipCursorToRect(InputPoint a, InputPoint b);
    // true: confines the system cursor to the viewport; false: releases any confinement.
    virtual void ConfineCursor(bool confine);
    // Non-zero while a native window exists.
    virtual uint64_t GetNativeHandle() const { return 0; }
    virtual bool IsActive() const { return true; }
    virtual void GetClientRect(Rect& out) const { out = mClientRect; }
    // Moves the cursor with that id (see GameWindow_PC); here: queues a "Mouse Move" event at
    // the point's logical position with the id as controller.
    virtual void SetCursorPosition(int32_t cursorId, InputPoint point);
    virtual int32_t GetCursorCount() const = 0;
    // Device pixels.
    virtual InputPoint GetCursorPosition(int32_t index) const = 0;
    virtual int32_t GetCursorId(int32_t index) const;

    // --- Operations of a window over a native one (nothing here) ---
    virtual bool GetWindowRect(Rect& out) const;
    virtual bool Show(bool show);
    virtual bool IsVisible() const { return false; }
    // Destroys the native window; without one, deletes the object (the engine's pointer is
    // cleared with it).
    virtual void Destroy();
    virtual InputPoint GetWindowPosition() const { return {}; }
    virtual void SetClientSize(int32_t width, int32_t height);
    virtual void SetFocus() {}
    virtual void SetWindowPosition(int32_t x, int32_t y);
    virtual void UpdateTitle() {}
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    // Called by the "Windowed" preference before the mode switch; every window ignores it.
    virtual void OnFullscreenChanged(bool fullscreen);
    // Posts the quit message with exit code 1.
    virtual void Quit();
    // Whether the system reports the virtual key as down now.
    virtual bool IsKeyDownNow(int32_t virtualKey) const;
    // Asks for a leave notification when the pointer leaves the client area.
    virtual void TrackMouseLeave() {}
    // The message map: true when handled, with result set. Here: the current mode's.
    virtual bool ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                                      int32_t mapId);

    // A message the pump dispatched to the window: the message map with map id 0.
    void HandleMessage(const PlatformMessage& message);
    uint64_t GetHandledCount() const { return mHandledCount; }

    // --- Modes ---
    void DrawModeOverlay(void* context);
    void DrawModeLate(void* context);

    // --- The frame's final composition (frame-building hooks, installed at graphics start-up) ---
    // The global window's current mode adds its passes to the first composition view (its
    // Draw, given the view: the play mode draws the cursors), then composes the third and second
    // views (its DrawLate, given a GameWindowComposeRecord living for the call). Without a
    // global window nothing is added.
    static void AddFinalViewPasses(RenderSceneView& view);
    static void ComposeFinalViews(RenderSceneView& third, RenderSceneView& second, Camera* camera,
                                  int32_t frameNumber);
    GameWindowMode* GetCurrentMode() const { return mpCurrentMode; }
    GameWindow_GameMode* GetGameMode() const { return mpGameMode; }

    void SetShowSystemCursor(bool show) { mbShowSystemCursor = show; }
    bool GetShowSystemCursor() const { return mbShowSystemCursor; }
    // Whether the system cursor shows while over the game area; the play mode lowers it.
    bool mbShowSystemCursor = true;

    // The modes are deleted and the window stops being the global one.
    void OnNativeWindowDestroyed();

    // --- Cursors ---
    // The first index whose cursor id is cursorId; -1 when none.
    int32_t FindCursorIndex(int32_t cursorId) const;
    Vector2 GetCursorLogicalPosition(int32_t index) const;

    // --- Window preferences (each does nothing while the engine preferences are not loaded) ---
    static constexpr const char* kDefaultTitle = "Pellomar Games";
    static constexpr const char* kWindowPositionKey = "Game Window Position";
    static constexpr const char* kWindowNameKey = "Game Window Name";
    // "Game Window Position" := {x, y, 0, 0} of the window.
    void SaveWindowPosition();
    // Moves the window to the first Rect stored under "Game Window Position": the set's own
    // entry, else its parents' in order, depth first. An entry of another type is passed over.
    void RestoreWindowPosition();
    // The caption: "Game Window Name" of the preferences, else the default.
    static String GetTitleText();
    // The end of a move or size loop: resume media; then save the position, take the native
    // client rectangle and store a changed client size as "Window Size".
    void OnExitSizeMove();

    // --- Media held while a modal loop blocks the game loop ---
    // Raises (lowers) the media pause count and sends the sound system's pause and mute
    // requests with true (false).
    void PauseMediaAndSound();
    void ResumeMediaAndSound();
    // How many window holds are open (each one a pause on every movie that was playing).
    static int32_t GetMediaPauseCount();

    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

protected:
    // Becomes the global window and builds and activates the game mode.
    GameWindow();

    // The native window's client rectangle; false without one (here: never one).
    virtual bool NativeClientRect(Rect& out) const;
    // The engine preferences when they are loaded, else null.
    static PropertySet* LoadedPreferences();

    GameWindowMode* mpCurrentMode = nullptr;
    GameWindow_GameMode* mpGameMode = nullptr;
    Rect mClientRect;

private:
    uint64_t mHandledCount = 0;
};

// --- The render device's figures as pixel points (zero before the device applied a size) ---
// The device resolution (the back buffer's area), the viewport's size and its offset in it.
InputPoint DeviceResolution();
InputPoint DeviceViewportSize();
InputPoint DeviceViewportOffset();

// --- Coordinate spaces (zero values without a window) ---
// Device pixels over the device resolution.
Vector2 DevicePixelsToLogical(Vector2 device);
Vector2 DevicePixelsToLogical(InputPoint device);
// Logical position times the device resolution, truncated.
InputPoint LogicalToDevicePixels(Vector2 logical);
// Logical position times the client size, truncated.
InputPoint LogicalToClientPixels(Vector2 logical);

// --- Picking ---
// The selectable picking at a window pixel (the viewport offset included) or a logical
// position (viewport fractions): installed by the engine's start-up; null finds nothing. The
// scene, when not null, is the Scene the pick is limited to.
struct AgentPickHooks {
    InputAgent* (*mpPickAtPixel)(InputPoint devicePixel, bool gameSelectableOnly, void* scene) = nullptr;
    InputAgent* (*mpPickAtLogical)(Vector2 logical, bool gameSelectableOnly, void* scene) = nullptr;
    bool (*mpHitTestAtPixel)(InputAgent* agent, InputPoint devicePixel) = nullptr;
    bool (*mpHitTestAtLogical)(InputAgent* agent, Vector2 logical) = nullptr;
};
void SetAgentPickHooks(const AgentPickHooks& hooks);
// Null unless a window exists and is active.
InputAgent* PickAgentAtScreenPos(InputPoint devicePixel, bool gameSelectableOnly, void* scene);
InputAgent* PickAgentAtLogicalPos(Vector2 logical, bool gameSelectableOnly, void* scene);
// Null when no cursor record has the index.
InputAgent* PickAgentAtCursor(int32_t cursorIndex, bool gameSelectableOnly);
bool IsAgentUnderCursor(InputAgent* agent, int32_t cursorIndex);
bool IsAgentAtScreenPos(InputAgent* agent, InputPoint devicePixel);
bool IsAgentAtLogicalPos(InputAgent* agent, Vector2 logical);
