// PlatformApplication: the application loop. Each pass runs one game frame (unless the
// application is suspended), the platform's poll and the finished-job callbacks, sets the
// cursor's visibility, yields, pumps the message queue and calls the idle handlers; the loop
// ends at the first quit request (a quit message, a false frame, a restart request).
//
// The message queue is the engine's own: records {id, wParam, lParam} with the system's
// message ids, filled by the window back ends (and by tests) and drained by the pump. The
// pump drops auto-repeated key-downs, offers every other message to the message filters from
// the last registered to the first (the first that returns true consumes it), dispatches the
// rest to the game window, and stops at a quit message.
//
// Waiting goes through one hook, so that a back end decides what a wait is: 0 is a yield, a
// positive value a sleep of that many milliseconds, kWaitForMessage a wait of at most a frame
// for a message (a game whose window is not active keeps running, as desktop games here do, and
// a run without a window or a window manager gets its frames), kWaitUntilMessage a block until a
// message arrives (a suspended application that is not active: nothing runs until the system
// or the window says something). A message posted from any thread ends that block through the
// wake hook. The headless engine advances its virtual clock instead, so runs are deterministic
// and every frame has a delta.
//
// The system cursor's visibility goes to the window back end through the cursor hook, which
// the back end installs while its window exists.
//
// Suspension follows the system's power events only: while suspended no game frame runs and
// the loop keeps to about 30 passes per second; resuming skips at least 4 frame builds.
//
// Threads: PostMessage from any thread; everything else on the main thread.
#pragma once

#include <cstdint>

struct PlatformMessage {
    static constexpr uint32_t kQuit = 0x12;
    static constexpr uint32_t kActivateApp = 0x1C;
    static constexpr uint32_t kKeyDown = 0x100;
    static constexpr uint32_t kSysKeyDown = 0x104;
    // lParam bit 30 of a key-down: the key was down already (an auto-repeat).
    static constexpr int64_t kRepeatBit = int64_t{1} << 30;

    uint32_t mId = 0;
    uint64_t mWParam = 0;
    int64_t mLParam = 0;
};

class PlatformApplication {
public:
    PlatformApplication() = delete;

    static constexpr int32_t kWaitForMessage = -1;
    static constexpr int32_t kWaitUntilMessage = -2;
    // A suspended pass that took less than this sleeps kSuspendedSleepMs.
    static constexpr double kSuspendedPassSeconds = 0.033;
    static constexpr int32_t kSuspendedSleepMs = 30;
    static constexpr int32_t kResumeSkipFrames = 4;

    using MessageFilter = bool (*)(const PlatformMessage& message, void* userData);
    using IdleHandler = void (*)(void* userData);
    using WaitHook = void (*)(int32_t milliseconds);
    // Called from the posting thread after each posted message, to end a kWaitUntilMessage.
    using WakeHook = void (*)();
    // Shows or hides the system cursor.
    using SystemCursorHook = void (*)(bool visible);
    using SuspendCallback = void (*)(bool suspended);
    using ShutdownCallback = void (*)();
    // Cursor 0's position normalised to the game window's viewport; false when unknown.
    using CursorQuery = bool (*)(float& x, float& y);

    static bool IsInitialized();

    static void PostMessage(const PlatformMessage& message);
    static uint64_t GetQueuedCount();
    // Empties the queue (tests).
    static void ClearMessages();

    static bool IsQuitRequested();
    static void SetQuitRequested(bool requested);
    // The wParam of the last quit message taken from the queue.
    static uint64_t GetExitCode();

    // Filters are asked from the last registered to the first, idle handlers called from the
    // first to the last. Removing takes the first registration with the same function and
    // data.
    static void AddMessageFilter(MessageFilter filter, void* userData);
    static void RemoveMessageFilter(MessageFilter filter, void* userData);
    static void AddIdleHandler(IdleHandler handler, void* userData);
    static void RemoveIdleHandler(IdleHandler handler, void* userData);

    static void SetWaitHook(WaitHook hook);
    static void SetWakeHook(WakeHook hook);
    static void SetCursorQuery(CursorQuery query);
    // Installing a hook gives it the visibility stored now; null removes it.
    static void SetSystemCursorHook(SystemCursorHook hook);

    static bool IsCursorVisible();
    static void SetAppActive(bool active);
    static bool IsAppActive();

    static ShutdownCallback GetShutdownCallback();
};

// The application's own operations, over the state above.
// Once per engine pass: clears the quit request; true at once when initialised already.
bool PlatformInitializeApplication();
// The counterpart (run by the engine's shut-down); nothing when shut down already.
void PlatformShutdownApplication();
// Runs passes until a quit is requested (at least one).
void PlatformRunLoop();
void PlatformRunFrame();
// The pump alone (for long waits elsewhere); a nested call returns without pumping.
void PlatformPumpMessages();
// Stores the visibility and gives it to the system cursor; returns it.
bool PlatformSetCursorVisible(bool visible);
void PlatformSetSuspended(bool suspended);
bool PlatformIsSuspended();
// The script's suspend callback (called with true on suspending, false on resuming) and
// shut-down callback (called by the engine's shut-down); null clears.
void PlatformSetSuspendCallback(PlatformApplication::SuspendCallback callback);
void PlatformSetShutdownCallback(PlatformApplication::ShutdownCallback callback);
