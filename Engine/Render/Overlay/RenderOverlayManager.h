// RenderOverlayManager: shows full-screen overlays (loading screens, save indicators) that keep
// animating while the main thread is busy. The main thread only posts commands to an overlay's
// record; the render thread applies them, draws the active overlays in each of its passes and
// runs the fade of the exclusive overlay: the scene fades to black, the overlay fades in and is
// then shown alone, and on hiding the overlay fades out and the scene fades back in. An overlay
// is exclusive when its instance says so.
//
// Invariants: every record is in exactly one of the idle list (main thread), the to-render
// list, the drawn list (render thread) or the returned list; a record is active from its
// activation until the main thread takes it back idle. The fade value stays within 0 to 1.
//
// Lifetime: one manager, made at start-up (Create) and destroyed at shut-down after the render
// thread stopped (Destroy), which unloads and destroys every instance. Threads: the records'
// instances are made, loaded and unloaded on the main thread and timed and drawn on the render
// thread; the to-render and returned lists each have their own lock, the command queues share
// one, and no two of these locks are held at once.
#pragma once

#include "Meta/Handles/Handle.h"
#include "Render/Overlay/RenderOverlayInstance.h"

#include <cstdint>
#include <memory>
#include <vector>

class RenderPass;

// Makes the instance of an overlay resource (the game's overlay code); null when it cannot.
using RenderOverlayInstanceFactory = std::unique_ptr<RenderOverlayInstance> (*)(const HandleBase& overlay);

class RenderOverlayManager {
public:
    enum CommandKind : int32_t {
        eCommand_Bump = 0,
        eCommand_BumpOnHitch = 1,
        eCommand_Show = 2,
        eCommand_Reset = 3,
    };
    // Show command values.
    static constexpr int32_t kShow = 0;
    static constexpr int32_t kHide = 2;

    enum FadeState : int32_t {
        eFade_None = 0,
        eFade_ToBlack = 1,
        eFade_OverlayIn = 2,
        eFade_OverlayOut = 3,
        eFade_FromBlack = 4,
    };

    struct Command {
        int32_t mKind = 0;
        float mValue = 0.0f;
    };

    struct Record {
        uint64_t mKey = 0;
        HandleBase mhOverlay;
        std::unique_ptr<RenderOverlayInstance> mpInstance;
        // Posted commands, under the command lock.
        std::vector<Command> mCommands;
        float mHitchBump = 0.0f;
        int32_t mKeepAliveFrames = 0;
        bool mActive = false;
        bool mResetRequested = false;
    };

    // Main thread, at start-up and shut-down. Create does nothing when a manager exists.
    static void Create(RenderOverlayInstanceFactory factory);
    static void Destroy();
    static bool Exists();

    // --- Main thread ---
    // The record of overlay, loading the resource first; with create a missing record is made
    // idle. Null when the handle is empty, the resource does not load or (without create) the
    // overlay was never shown.
    static Record* FindOrCreate(const HandleBase& overlay, bool create);
    // Extends the overlay's display time by seconds.
    static void Bump(const HandleBase& overlay, float seconds);
    // Bumps the overlay by seconds on every render pass while the main thread delivers no frame.
    static void BumpOnHitch(const HandleBase& overlay, float seconds);
    // mode kShow (or 1) shows, kHide hides; hiding an overlay never shown does nothing.
    static void Show(const HandleBase& overlay, int32_t mode);
    // Keeps a shown overlay up for 4 more rendered frames; it hides itself after them.
    static void KeepShowing(const HandleBase& overlay);
    // Whether the overlay is with the render thread; false for one never shown (no record is
    // made) or one that does not load.
    static bool IsShowing(const HandleBase& overlay);
    // Once a game frame after the hand-off: takes back the records the render thread returned,
    // unloading their instances (rebuilding those asked to reset), and counts down keep-alives.
    static void Update(bool frameRendered);

    // --- Render thread ---
    // Advances the fade by elapsed seconds, applies the posted commands, draws the fade quad and
    // the active overlays into pass (null: nothing is drawn, time still passes) and hands
    // finished records back. Answers 2 when the exclusive overlay was drawn alone over black, else
    // 1 (also without a manager).
    static int32_t BuildPasses(RenderPass* pass, float elapsed, float secondsSinceLastFrame);
    // Whether a pass now would draw and change nothing: no overlay is with the render thread
    // and no fade is under way (also without a manager).
    static bool IsIdle();

    // State, for the loop and tests.
    static int32_t GetFadeState();
    static float GetFadeValue();
    static uint64_t GetExclusiveKey();
    static int32_t GetRecordCount();

    // The manager's state (RenderOverlayManager.cpp).
    struct Manager;
};
