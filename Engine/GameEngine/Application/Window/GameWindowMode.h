// GameWindowMode: what the game window does with the messages it does not handle itself and
// what it draws over each frame. The window owns one composite mode, GameWindow_GameMode,
// which holds the play mode (keyboard and mouse become input events) and the system-message
// mode (input is kept away while a system message is up) and forwards every call to the
// current one.
//
// Invariant: the game mode's current index is 1 (play) or 2 (system message); entry 0 is
// always null. Only SetMode changes the index, deactivating the old sub-mode first.
//
// Lifetime: the game mode is made by the window's constructor and deleted with the window's
// native window (or the window object); it owns its sub-modes. Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>

class Camera;
class RenderSceneView;

// What a mode's DrawLate receives while the frame's final composition is built: the third and
// second composition views, the first scene's camera (may be null) and the frame number. Lives
// for the call only.
struct GameWindowComposeRecord {
    RenderSceneView* mpThird = nullptr;
    RenderSceneView* mpSecond = nullptr;
    Camera* mpCamera = nullptr;
    int32_t mFrameNumber = 0;
};

class GameWindowMode {
public:
    virtual ~GameWindowMode() = default;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // The frame's first overlay hook: context is the final composition's first view (a
    // RenderSceneView).
    virtual void Draw(void* context) { (void)context; }
    // The frame's later hook: context is a GameWindowComposeRecord.
    virtual void DrawLate(void* context) = 0;
    // True when handled (result set).
    virtual bool ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                                      int32_t mapId) = 0;
};

class GameWindow_GameMode : public GameWindowMode {
public:
    static constexpr int32_t kPlayMode = 1;
    static constexpr int32_t kSystemMessageMode = 2;

    // Current index 1; makes the play mode and the system-message mode.
    GameWindow_GameMode();
    ~GameWindow_GameMode() override;

    void Activate() override;
    void Deactivate() override;
    void Draw(void* context) override;
    void DrawLate(void* context) override;
    bool ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                              int32_t mapId) override;

    // Deactivates the current sub-mode and activates the one at index; the same index does
    // nothing.
    void SetMode(int32_t index);
    int32_t GetModeIndex() const { return mCurrent; }
    GameWindowMode* GetMode(int32_t index) const;

private:
    GameWindowMode* Current() const { return GetMode(mCurrent); }

    int32_t mCurrent = kPlayMode;
    std::array<GameWindowMode*, 3> mModes{};
};

// Keeps game input away: event queueing is off while it is current, and key-ups are consumed.
class GameWindow_SystemMessageMode : public GameWindowMode {
public:
    void Activate() override;
    void Deactivate() override;
    void DrawLate(void* context) override { (void)context; }
    bool ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                              int32_t mapId) override;
};
