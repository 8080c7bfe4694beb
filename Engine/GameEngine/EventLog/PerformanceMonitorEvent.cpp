/*
 * Collects per-frame figures in five groups and turns them into analytics events. Sample folds the
 * current frame into running totals and maxima, Send writes them through the shared SendFigure
 * overloads, and Reset clears them for the next period. Send clears none of these, so a caller
 * that skips Reset carries the old maxima into the next send. The frames argument matters only
 * where a total is averaged; the groups that hold maxima alone ignore it.
 */
#include "GameEngine/EventLog/PerformanceMonitorEvent.h"

#include "Core/Time/FrameStats.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"

#include <algorithm>
#include <cmath>

namespace {

// The figures' names.
constexpr uint64_t kAverageFrameMs = 0x5FA972DE6C49AE6Full;
constexpr uint64_t kMaxFrameMs = 0x139E5C8297E3DE00ull;
constexpr uint64_t kSlowReports = 0xB37FF7021913AAFAull;
constexpr uint64_t kAverageRenderMs = 0xD012ACA28715CD73ull;
constexpr uint64_t kMaxRenderMs = 0x9C2582FE7CBFBD1Cull;
constexpr uint64_t kMaxRenderCount = 0xDB7C33D6F5CF7E63ull;
constexpr uint64_t kMaxLights[PerformanceMonitorEvent_Lighting::kListCount] = {
    0x3541185B74316F07ull, 0xB51D7D0BDEFC55D7ull, 0x049EADA18AF5D12Bull, 0x17FC51F814CF3E27ull,
    0x20ACA3E25AC2E095ull};
constexpr uint64_t kMaxAgents = 0x910B257346BB2598ull;
constexpr uint64_t kMaxHeapRatio = 0x5048FB2C699EA47Full;
constexpr uint64_t kMaxGraphicsRatio = 0x4DCA943479A32DB4ull;

// The cast drops the fraction: 0.0167 s gives 16, and a frame shorter than one millisecond gives
// 0.
int32_t Milliseconds(float seconds) {
    return static_cast<int32_t>(seconds * 1000.0f);
}

// Used over total, both in MiB; 0 when total is 0.
double Ratio(uint64_t used, uint64_t total) {
    constexpr double kMiB = 1048576.0;
    if (total == 0) {
        return 0.0;
    }
    // The MiB scaling cancels out, so the result is a plain fraction: 512 MiB used of 2048 MiB
    // gives 0.25. It is not clamped, so use above the total gives more than 1.
    return (static_cast<double>(used) / kMiB) / (static_cast<double>(total) / kMiB);
}

} // namespace

// A total of 100 ms over 3 frames is 33.33 and is reported as 34. The early return also keeps a
// period without frames from dividing by zero.
int32_t PerformanceMonitorEvent::Average(int32_t total, int32_t frames) {
    if (frames < 1) {
        return 0;
    }
    return static_cast<int32_t>(std::ceil(static_cast<float>(total) / static_cast<float>(frames)));
}

// The widening to int64_t picks the integer constructor of Value; a plain int32_t would convert
// equally well to int64_t or float, and the call would be ambiguous.
void PerformanceMonitorEvent::SendFigure(uint64_t name, int32_t value) {
    AnalyticsEventValue(Symbol(AnalyticsEventValue::kPerformanceCategory), Symbol(name),
                        AnalyticsEventValue::Value(int64_t{value}))
        .Send();
}

void PerformanceMonitorEvent::SendFigure(uint64_t name, float value) {
    AnalyticsEventValue(Symbol(AnalyticsEventValue::kPerformanceCategory), Symbol(name),
                        AnalyticsEventValue::Value(value))
        .Send();
}

// --- CPU ---

void PerformanceMonitorEvent_CPU::Sample() {
    SampleFrameTime(GameEngine::GetRawFrameTime());
}

void PerformanceMonitorEvent_CPU::SampleFrameTime(float seconds) {
    // Truncation happens per frame, before summing: 60 frames of 16.7 ms add up to 960, not 1002.
    const int32_t ms = Milliseconds(seconds);
    mTotalMs += ms;
    mMaxMs = std::max(mMaxMs, ms);
}

void PerformanceMonitorEvent_CPU::Send(int32_t frames) {
    SendFigure(kAverageFrameMs, Average(mTotalMs, frames));
    SendFigure(kMaxFrameMs, mMaxMs);
    // The monitor's count is read once, so the difference sent and the baseline stored come from
    // the same value. With 9 stored at the last send and 12 now, 3 is sent and 12 becomes the new
    // baseline.
    const int32_t slowReports = PerformanceMonitor::GetSlowReportCount();
    SendFigure(kSlowReports, slowReports - mSlowReportsAtSend);
    mSlowReportsAtSend = slowReports;
}

// Clearing mSlowReportsAtSend here would make the next send report the monitor's whole count
// again.
void PerformanceMonitorEvent_CPU::Reset() {
    mTotalMs = 0;
    mMaxMs = 0;
}

// --- GPU ---

void PerformanceMonitorEvent_GPU::Sample() {
    // This is the render time of the previous frame, so a period's figures lag the frame clock by
    // one frame.
    const int32_t ms = Milliseconds(FrameStats::GetPreviousRenderTime(0));
    mTotalMs += ms;
    mMaxMs = std::max(mMaxMs, ms);
    mMaxRenderCount = std::max(mMaxRenderCount, FrameStats::GetRenderCount());
}

void PerformanceMonitorEvent_GPU::Send(int32_t frames) {
    SendFigure(kAverageRenderMs, Average(mTotalMs, frames));
    SendFigure(kMaxRenderMs, mMaxMs);
    SendFigure(kMaxRenderCount, mMaxRenderCount);
}

void PerformanceMonitorEvent_GPU::Reset() {
    mTotalMs = 0;
    mMaxMs = 0;
    mMaxRenderCount = 0;
}

// --- Lighting ---

void PerformanceMonitorEvent_Lighting::Sample() {
    // Sizes are summed over the scenes before the maximum is taken: scenes with 3 and 4 lights in
    // a list count as 7. A scene whose sizes can't be had adds nothing.
    int32_t sums[kListCount] = {};
    for (Scene& scene : Scene::GetOpenScenes()) {
        int32_t sizes[kListCount] = {};
        if (PerformanceMonitor::GetLightListSizes(scene, sizes)) {
            for (int32_t i = 0; i < kListCount; ++i) {
                sums[i] += sizes[i];
            }
        }
    }
    for (int32_t i = 0; i < kListCount; ++i) {
        // Each list keeps its own peak, so the five values sent may come from different frames.
        mMax[i] = std::max(mMax[i], sums[i]);
    }
}

void PerformanceMonitorEvent_Lighting::Send(int32_t) {
    for (int32_t i = 0; i < kListCount; ++i) {
        SendFigure(kMaxLights[i], mMax[i]);
    }
}

void PerformanceMonitorEvent_Lighting::Reset() {
    std::fill(std::begin(mMax), std::end(mMax), 0);
}

// --- Agents ---

void PerformanceMonitorEvent_Agent::Sample() {
    // Counted afresh per frame, so the maximum is the peak of simultaneous agents and not a sum
    // over frames.
    int32_t agents = 0;
    for (Scene& scene : Scene::GetOpenScenes()) {
        agents += scene.GetAgentCount();
    }
    mMaxAgents = std::max(mMaxAgents, agents);
}

void PerformanceMonitorEvent_Agent::Send(int32_t) {
    SendFigure(kMaxAgents, mMaxAgents);
}

void PerformanceMonitorEvent_Agent::Reset() {
    mMaxAgents = 0;
}

// --- Memory ---

void PerformanceMonitorEvent_Memory::Sample() {
    // Without dedicated graphics memory the graphics use is counted in the heap figure and
    // the graphics ratio is 0.
    const double heap =
        Ratio(HandleObjectCachePolicy::GetHeapAllocated(), HandleObjectCachePolicy::GetHeapBudget());
    const double graphics =
        Ratio(HandleObjectCachePolicy::GetVideoAllocated(), HandleObjectCachePolicy::GetVideoSize());
    mMaxHeapRatio = std::max(mMaxHeapRatio, heap);
    mMaxGraphicsRatio = std::max(mMaxGraphicsRatio, graphics);
}

void PerformanceMonitorEvent_Memory::Send(int32_t) {
    // The cast selects the float overload of SendFigure; a double would match the int32_t and
    // float overloads equally well and not compile.
    SendFigure(kMaxHeapRatio, static_cast<float>(mMaxHeapRatio));
    SendFigure(kMaxGraphicsRatio, static_cast<float>(mMaxGraphicsRatio));
}

void PerformanceMonitorEvent_Memory::Reset() {
    mMaxHeapRatio = 0.0;
    mMaxGraphicsRatio = 0.0;
}
