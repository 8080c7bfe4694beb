// GameEngine: the application core. This part holds the frame clock: the once-per-frame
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

    // The restart request: the engine is torn down and built again after the current run.
    static void RequestRestart();
    static void SetRestartRequested(bool requested);
    static bool IsRestartRequested();

    // The engine preferences ("cvcache:prefs.prop"). Start-up sets the handle, shut-down clears
    // it before the handle-object cache goes.
    static Handle<PropertySet>& GetPreferences();
    static void SetPreferences(const Handle<PropertySet>& preferences);

private:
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
