/*
 * Holds the frame clock's static state and the small process state kept beside it.
 * AdvanceFrameTime runs first in a frame: it raises the frame number, measures the elapsed time,
 * derives the delta and passes a positive one to RecordFrame, which uses the new frame number to
 * pick its history slot. The accessors then report that result until the next frame. SetTimeScale
 * reaches back into this path through a flag that RecordFrame consumes.
 */
#include "GameEngine/Application/GameEngine.h"

#include "Core/Time/FrameClock.h"
#include "Core/Time/FrameStats.h"
#include "Core/Time/LowMemory.h"

#include "PlatformProcess.h"

#include <algorithm>

namespace {

// Stall rule and cap of the frame delta, in seconds.
constexpr double kStallTime = 5.0;
constexpr double kMaxFrameDelta = 0.1;

} // namespace

constinit int32_t GameEngine::mFrameNumber = 0;
constinit std::atomic<float> GameEngine::mFrameDelta{0.0f};
constinit float GameEngine::mRawFrameTime = 0.0f;
constinit float GameEngine::mAverageFrameTime = 0.0f;
constinit float GameEngine::mAverageRawFrameTime = 0.0f;
constinit std::atomic<float> GameEngine::mTotalGameTime{0.0f};
constinit float GameEngine::mTimeScale = 1.0f;
constinit FrameTimeSample GameEngine::mFrameHistory[kFrameHistorySize] = {};
// Starts true, so the first frame with a positive delta takes the discard path and the averages
// stay 0 until the second.
constinit bool GameEngine::mbHistoryResetPending = true;
constinit float GameEngine::mThresholdFrameTime = 1.0f / 30.0f;
constinit int32_t GameEngine::mThresholdFrameTimeFailCount = 0;
constinit GameEngine::PauseQuery GameEngine::mpPauseQuery = nullptr;
String GameEngine::mExecutablePath;
constinit bool GameEngine::mbRestartRequested = false;
Handle<PropertySet> GameEngine::mhPreferences;

void GameEngine::AdvanceFrameTime() {
    // Wraps rather than overflowing after 2^31 frames.
    mFrameNumber = static_cast<int32_t>(static_cast<uint32_t>(mFrameNumber) + 1u);
    FrameStats::Advance();

    const double elapsed = FrameClock::Lap();
    mRawFrameTime = static_cast<float>(elapsed);

    // The cap comes before the scale, so a scale of 10 can still yield a delta of 1.0 s. At scale
    // 2, a raw 0.016 s gives 0.032, 0.25 s gives 0.2 and 6 s gives 0.
    float delta = elapsed > kStallTime ? 0.0f : static_cast<float>(std::min(elapsed, kMaxFrameDelta));
    delta *= mTimeScale;
    if (mpPauseQuery != nullptr && mpPauseQuery()) {
        delta = 0.0f;
    }
    mFrameDelta.store(delta, std::memory_order_relaxed);

    // A frame with no delta (paused, scaled by 0, a stall) records nothing.
    if (delta > 0.0f) {
        RecordFrame(delta, mRawFrameTime);
        // A separate load and store loses no update because only the main thread writes; the
        // atomic is there for readers on other threads.
        mTotalGameTime.store(mTotalGameTime.load(std::memory_order_relaxed) + delta,
                             std::memory_order_relaxed);
    }
}

void GameEngine::RecordFrame(float delta, float rawTime) {
    if (mbHistoryResetPending) {
        // The first frame after a change of the time scale only discards the old history;
        // the averages keep their values until the next recorded frame.
        for (FrameTimeSample& sample : mFrameHistory) {
            sample.mValid = 0;
        }
        mbHistoryResetPending = false;
        return;
    }
    // The mask works as a modulo only while the history size is a power of two: frame 37 goes to
    // slot 5. An unrecorded frame leaves its slot's older sample valid, so the window can reach
    // back further than 16 frames.
    const uint32_t slot = static_cast<uint32_t>(mFrameNumber) & (kFrameHistorySize - 1);
    mFrameHistory[slot] = FrameTimeSample{delta, rawTime, 1};

    uint32_t validCount = 0;
    float deltaSum = 0.0f;
    float rawSum = 0.0f;
    for (const FrameTimeSample& sample : mFrameHistory) {
        if (sample.mValid != 0) {
            ++validCount;
            deltaSum += sample.mDelta;
            rawSum += sample.mRawTime;
        }
    }
    mAverageFrameTime = 0.0f;
    mAverageRawFrameTime = 0.0f;
    if (validCount != 0) {
        mAverageFrameTime = deltaSum / static_cast<float>(validCount);
        mAverageRawFrameTime = rawSum / static_cast<float>(validCount);
    }
    // Judged once per 16 frames, on a full window.
    if (validCount == kFrameHistorySize && slot == 0 && mAverageRawFrameTime > mThresholdFrameTime) {
        // If every frame from 1 on has a positive delta, frame 1 only clears and frame 16 sees 15
        // samples, so frame 32 is the first judged, over frames 17 to 32. When a multiple of 16
        // goes unrecorded, that judgement is skipped.
        ++mThresholdFrameTimeFailCount;
    }
}

void GameEngine::EndFrameCounters() {
    LowMemory::EndFrame(mFrameNumber);
}

void GameEngine::SetPauseQuery(PauseQuery query) {
    mpPauseQuery = query;
}

int32_t GameEngine::GetFrameNumber() {
    return mFrameNumber;
}

float GameEngine::GetFrameDelta() {
    return mFrameDelta.load(std::memory_order_relaxed);
}

float GameEngine::GetRawFrameTime() {
    return mRawFrameTime;
}

float GameEngine::GetAverageFrameTime() {
    return mAverageFrameTime;
}

float GameEngine::GetAverageRawFrameTime() {
    return mAverageRawFrameTime;
}

float GameEngine::GetTotalGameTime() {
    return mTotalGameTime.load(std::memory_order_relaxed);
}

float GameEngine::GetTimeScale() {
    return mTimeScale;
}

void GameEngine::SetTimeScale(float timeScale) {
    // std::max(0, NaN) is 0: a not-a-number scale becomes 0.
    mTimeScale = std::max(0.0f, std::min(timeScale, kMaxTimeScale));
    // Set even when the value is unchanged. At scale 0 no frame is recorded, so the flag waits
    // until the delta is positive again.
    mbHistoryResetPending = true;
}

float GameEngine::GetThresholdFrameTime() {
    return mThresholdFrameTime;
}

int32_t GameEngine::GetThresholdFrameTimeFailCount() {
    return mThresholdFrameTimeFailCount;
}

void GameEngine::ResetThresholdFrameTimeFail(float framesPerSecond) {
    mThresholdFrameTimeFailCount = 0;
    // The history is kept, so the next judgement may include frames measured before this call. A
    // rate of 20 gives a threshold of 0.05 s.
    mThresholdFrameTime = 1.0f / framesPerSecond;
}

void GameEngine::SetExecutablePath(const char* path) {
    mExecutablePath = path != nullptr ? path : "";
}

const char* GameEngine::GetExecutablePath() {
    // The pointer refers to the stored string's own buffer; don't keep it across a
    // SetExecutablePath call.
    return mExecutablePath.c_str();
}

String GameEngine::GetVersionString() {
    return String(kDefaultVersion);
}

String GameEngine::GetBuildBranch() {
    return String(kBuildBranch);
}

String GameEngine::GetModulePath() {
    char path[4096];
    // The buffer is uninitialized and is read only when the platform call returns nonzero.
    return PlatformGetExecutablePath(path, sizeof(path)) != 0 ? String(path) : String();
}

void GameEngine::RequestRestart() {
    mbRestartRequested = true;
}

void GameEngine::SetRestartRequested(bool requested) {
    mbRestartRequested = requested;
}

bool GameEngine::IsRestartRequested() {
    return mbRestartRequested;
}

Handle<PropertySet>& GameEngine::GetPreferences() {
    return mhPreferences;
}

void GameEngine::SetPreferences(const Handle<PropertySet>& preferences) {
    mhPreferences = preferences;
}
