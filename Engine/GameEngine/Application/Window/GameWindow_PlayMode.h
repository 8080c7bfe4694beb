// GameWindow_PlayMode: the window mode in which keyboard and mouse messages become the
// engine's input events. Keys are mapped through the fixed US layout by scan code (so
// bindings follow physical positions), auto-repeats are dropped, held keys and buttons are
// tracked so that keys released while another application had the focus are released on the
// next activation, and mouse buttons carry the agent under the cursor.
//
// Invariant: the held set holds the virtual keys of every key-down not yet matched by a key-up
// (1, 2 and 4 for the left, right and middle buttons); it lives as long as the mode.
//
// Threads: main thread only (the window's message handling).
#pragma once

#include "GameEngine/Application/Window/GameWindowMode.h"

#include <set>

class GameWindow_PlayMode : public GameWindowMode {
public:
    // Turns event queueing on and hides the system cursor over the game area.
    void Activate() override;
    // Turns event queueing off and shows the system cursor.
    void Deactivate() override;
    // Draws the cursors (RenderUtility::DrawCursors) into context, the frame's final
    // composition view (a RenderSceneView); nothing without one.
    void Draw(void* context) override;
    void DrawLate(void* context) override { (void)context; }
    bool ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                              int32_t mapId) override;

    const std::set<int32_t>& GetHeldKeys() const { return mHeldKeys; }

private:
    void ReleaseKeysNotDown();

    std::set<int32_t> mHeldKeys;
};
