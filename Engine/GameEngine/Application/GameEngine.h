// GameEngine: the application core. Its parts, one source file each:
// - GameEngineStartup.cpp: the outer loop of a process (start, run, shut down, again while a
//   restart is asked for), the start-up order of 35 steps and the shut-down order of 23;
// - GameEngineState.cpp: what survives a restart: the reset code with its eight script bits,
//   the build-information lines, the game name, the process start time;
// - GameEngineLoop.cpp: one frame of the game (Loop) and the render hand-off (RenderFrame);
// - GameEngine.cpp (below): the frame clock.
//
// The frame clock is the once-per-frame
// update that turns the time since the previous frame into the frame delta every animated
// system advances by, the engine time scale, short averages of recent frames, the
// slow-frame count and the game time since start-up; and the little process state the
// platform object reads: the executable's path, the restart request and the handle of the
// engine preferences.
//
// Frame-time rules (AdvanceFrameTime, first thing in every frame; it never waits):
// - the raw frame time is the millisecond clock's time since the previous frame mark;
// - the delta is 0 for a raw time above 5 s (a stall or a load), else the raw time capped
//   at 0.1 s; it is then multiplied by the time scale (kept within 0 to 10) and is 0 while
//   the platform reports the game paused;
// - only a frame with a positive delta is recorded: into a 16-frame history indexed by the
//   low four bits of the frame number, from which the averages are recomputed, and into
//   the total game time. After a change of the time scale the next such frame only clears
//   the history;
// - once every 16 frames (frame number a multiple of 16) with all 16 samples valid, a mean
//   raw time above the threshold (initially 1/30 s) counts one slow window.
//
// Script functions: GetFrameNumber, GetTimeScale, SetTimeScale, ResetThresholdFrameTimeFail
// and GetThresholdFrameTimeFailCount are the functions of the same names below; the
// script's GetFrameTime is GetFrameDelta, its GetTotalTime is GetTotalGameTime, and its
// GetAverageFrameTime is GetAverageRawFrameTime (the mean of the unscaled times, not the
// mean delta that GetAverageFrameTime here returns).
//
// Threads: the frame clock is written by the main thread only. GetFrameDelta and
// GetTotalGameTime may be read on any thread (render, audio, jobs) and may give the
// previous frame's value; everything else is the main thread's.
#pragma once

#include "Core/String.h"
#include "Meta/Handles/Handle.h"

#include <atomic>
#include <cstdint>
#include <span>

class PropertySet;

// One frame of the frame history.
struct FrameTimeSample {
    float mDelta = 0.0f;   // the frame's delta (clamped and scaled)
    float mRawTime = 0.0f; // the frame's measured time
    uint8_t mValid = 0;    // 1 when recorded since the history was last cleared
};

class GameEngine {
public:
    static constexpr uint32_t kFrameHistorySize = 16;
    static constexpr float kMaxTimeScale = 10.0f;

    GameEngine() = delete;

    // The frame-time update: see the rules above.
    static void AdvanceFrameTime();
    // End of frame: moves the frame's low-memory warning count into the eight-frame window.
    static void EndFrameCounters();

    // The platform's pause query: while it answers true every frame's delta is 0. Installed
    // by the platform object at start-up; none (the default) means never paused.
    using PauseQuery = bool (*)();
    static void SetPauseQuery(PauseQuery query);

    // Frames begun: raised by 1 at the start of every AdvanceFrameTime (the first frame is 1).
    static int32_t GetFrameNumber();
    // This frame's delta in seconds: clamped, scaled, 0 while paused. Any thread.
    static float GetFrameDelta();
    // The measured time between the last two frame marks, unclamped and unscaled.
    static float GetRawFrameTime();
    // Means over the valid samples of the history: of the deltas, and of the raw times.
    static float GetAverageFrameTime();
    static float GetAverageRawFrameTime();
    // The sum of all frame deltas since start-up. Any thread.
    static float GetTotalGameTime();

    static float GetTimeScale();
    // Stores the value clamped to 0 to 10 (not-a-number gives 0) and discards the frame
    // history at the next recorded frame. The game window's pause sets 0 through this and
    // restores its kept scale the same way.
    static void SetTimeScale(float timeScale);

    // The slow-frame threshold in seconds and the number of slow 16-frame windows.
    static float GetThresholdFrameTime();
    static int32_t GetThresholdFrameTimeFailCount();
    // Count = 0 and threshold = 1 / framesPerSecond. Zero gives an infinite threshold (never
    // slow), a negative value a negative one (every full window slow).
    static void ResetThresholdFrameTimeFail(float framesPerSecond);

    // The executable's full path (UTF-8), stored once by the program's entry; it names the
    // registry subkey of the user folder's name. Survives engine restarts.
    static void SetExecutablePath(const char* path);
    static const char* GetExecutablePath();
    // The product version as four numbers joined by "."; this platform's executables carry no
    // version information, so it is always kDefaultVersion.
    static String GetVersionString();
    // The build branch: always "default".
    static String GetBuildBranch();
    // The full path of the module the game runs from: the executable, as the platform layer
    // reads it from the system (not the stored path above); empty when the system does not say.
    static String GetModulePath();
    static constexpr const char* kDefaultVersion = "1.0.0.3";
    static constexpr const char* kBuildBranch = "default";

    // The restart request: the engine is torn down and built again after the current run.
    static void RequestRestart();
    static void SetRestartRequested(bool requested);
    static bool IsRestartRequested();

    // The engine preferences ("cvcache:prefs.prop"). Start-up sets the handle, shut-down clears
    // it before the handle-object cache goes.
    static Handle<PropertySet>& GetPreferences();
    static void SetPreferences(const Handle<PropertySet>& preferences);

    // ===================== Start-up and shut-down (GameEngineStartup.cpp) =====================
    // The outer loop: start-up, the run, shut-down, again while a restart was requested.
    // Returns the exit code of the last run; the caller ends the process with it (without the
    // runtime's exit-time clean-up). The crash handler is the caller's, installed first.
    static int32_t RunWithRestarts(const char* commandLine);
    // Initialize unless started; the result becomes the started flag. Always clears the restart
    // request. Idempotent while started.
    static bool Startup(const char* commandLine);
    // The 35 start-up steps; always true.
    static bool Initialize(const char* commandLine);
    // The graphics start-up of step 20: here only the game window (a restart keeps it).
    static void InitializeGraphics();
    // The 23 shut-down steps; nothing when not started. Idempotent while not started.
    static void Shutdown();
    static bool IsStarted();
    // A run of the application: the command line (null for none) replaces the stored one, then
    // the application loop runs until a quit, a false frame or a restart request.
    static int32_t Run(const char* commandLine);
    static int32_t RunApplication();
    // The command line of the current start (null outside one, and once the run began).
    static const char* GetCommandLine();
    // True while the stored command line is not empty: during start-up only.
    static bool IsRunningFromCommandLine();

    // What one pass of RunWithRestarts did, for the program's report; the observer is called
    // after the run and before its shut-down (null: none).
    struct PassReport {
        int32_t mPass = 0;      // 1 for the first start of the process
        bool mbStarted = false; // start-up succeeded
        int32_t mFrames = 0;    // game frames run by this pass
        int32_t mExitCode = 0;  // of the run
        bool mbRestartRequested = false;
    };
    using PassObserver = void (*)(const PassReport& report);
    static void SetPassObserver(PassObserver observer);

    // ==================== State kept across restarts (GameEngineState.cpp) ====================
    static constexpr uint32_t kResetReasonMask = 0x70;
    static constexpr uint32_t kResetColdStart = 0x10;
    static constexpr uint32_t kResetByScript = 0x20;
    static constexpr uint32_t kMaxBuildVersionEntries = 64;
    static constexpr uint32_t kBuildVersionPoolBytes = 1024;
    static constexpr uint32_t kGameNameBytes = 512;

    // replace: bits 4-6 are cleared before the reason is ORed in.
    static void SetResetReason(uint32_t reason, bool replace);
    static uint32_t GetResetCode();
    // Index 0 to 7 is bit 8 + index; a larger index changes nothing (reads false).
    static void SetResetUserBit(uint32_t index, bool on);
    static bool GetResetUserBit(uint32_t index);
    // Adds a copy unless the text is empty, already present (byte-wise), the list holds 64
    // entries or the 1024-byte pool has no room for it and its terminator. True when added.
    static bool AddBuildVersionInfo(const char* text);
    // The entries in the order they were added.
    static std::span<const char* const> GetBuildVersionInfo();
    // Copies the name, cut at 511 bytes so the terminator always fits.
    static void SetGameName(const char* name);
    static const char* GetGameName();
    // Calendar seconds of the first start of this process; 0 before it.
    static int64_t GetProcessStartTime();
    // Restores the process-wide state of this file, and the render device's display settings,
    // to that of a new process (tests only).
    static void ResetProcessStateForTests();
    // The frame counter, the frame delta and the total game time, and the once-per-process
    // third-frame switch of "Windowed", as in a new process (tests only; called by
    // ResetProcessStateForTests).
    static void ResetFrameStateForTests();

    // ===================== The frame (GameEngineLoop.cpp) =====================
    // One frame: true while the game window exists and is visible.
    static bool Loop();
    // The render hand-off: true when a frame was built.
    static bool RenderFrame();
    static void SetPostUpdateScriptCall(bool enabled);
    static bool GetPostUpdateScriptCall();
    static void SetRenderEnabled(bool enabled);
    static bool IsRenderEnabled();
    // Skips the next count render hand-offs (the script's RenderDelay, resume from suspension).
    static void SetRenderSkipFrames(int32_t count);
    static int32_t GetRenderSkipFrames();
    static int32_t GetRenderFrameNumber();
    static bool WasLastFrameRendered();
    // The script's text-entry dialog request, served at the end of the next render hand-off.
    static void SetPendingTextDialog(int32_t request);
    static int32_t GetPendingTextDialog();

private:
    // Start-up step 2: the process start time, set at the first start only.
    static void NoteProcessStart();
    // Records a frame with a positive delta in the history, the averages and the slow count.
    static void RecordFrame(float delta, float rawTime);

    // The frame clock; see the accessors above. mFrameDelta and mTotalGameTime are atomics
    // (relaxed) because other threads read them.
    static int32_t mFrameNumber;
    static std::atomic<float> mFrameDelta;
    static float mRawFrameTime;
    static float mAverageFrameTime;
    static float mAverageRawFrameTime;
    static std::atomic<float> mTotalGameTime;
    static float mTimeScale;
    static FrameTimeSample mFrameHistory[kFrameHistorySize];
    static bool mbHistoryResetPending; // set by every change of the time scale
    static float mThresholdFrameTime;
    static int32_t mThresholdFrameTimeFailCount;
    static PauseQuery mpPauseQuery;

    static String mExecutablePath;
    static bool mbRestartRequested;
    static Handle<PropertySet> mhPreferences;
};
