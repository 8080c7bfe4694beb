// PerformanceMonitorEvent: one group of figures of the performance monitor. Sample adds the
// current frame's figures (once per counted frame); Send writes the group's figures to the
// event logs, one AnalyticsEventValue each, averaged over the frames counted since the last
// send; Reset starts the next period.
//
// Sources: frame time from the frame clock; render time and render count from the render
// statistics (0 until a renderer publishes them); light-list sizes from the monitor's light
// source (none until lighting installs one); agents from the open scenes; memory from the
// resource cache's figures (graphics memory 0 until the graphics layer reports it).
//
// Threads: main thread only.
#pragma once

#include "Core/Symbol.h"

#include <cstdint>

class PerformanceMonitorEvent {
public:
    PerformanceMonitorEvent() = default;
    PerformanceMonitorEvent(const PerformanceMonitorEvent&) = delete;
    PerformanceMonitorEvent& operator=(const PerformanceMonitorEvent&) = delete;
    virtual ~PerformanceMonitorEvent() = default;

    virtual void Sample() = 0;
    virtual void Send(int32_t frames) = 0;
    virtual void Reset() = 0;

    // ceil(total / frames), computed in float; 0 when frames < 1.
    static int32_t Average(int32_t total, int32_t frames);

protected:
    static void SendFigure(uint64_t name, int32_t value);
    static void SendFigure(uint64_t name, float value);
};

// Frame time in whole milliseconds, and the resource cache's slow reports.
class PerformanceMonitorEvent_CPU final : public PerformanceMonitorEvent {
public:
    // Samples the frame clock's raw frame time.
    void Sample() override;
    // Adds one frame of that many seconds (whole milliseconds, truncated).
    void SampleFrameTime(float seconds);
    // Average, maximum, and the slow reports since the last send.
    void Send(int32_t frames) override;
    // The stored slow-report count stays.
    void Reset() override;

    int32_t mTotalMs = 0;
    int32_t mMaxMs = 0;
    int32_t mSlowReportsAtSend = 0;
};

// The previous frame's render time in whole milliseconds, and the render count.
class PerformanceMonitorEvent_GPU final : public PerformanceMonitorEvent {
public:
    void Sample() override;
    void Send(int32_t frames) override;
    void Reset() override;

    int32_t mTotalMs = 0;
    int32_t mMaxMs = 0;
    int32_t mMaxRenderCount = 0;
};

// The largest sums over the open scenes of each of the five counted light lists.
class PerformanceMonitorEvent_Lighting final : public PerformanceMonitorEvent {
public:
    static constexpr int32_t kListCount = 5;

    void Sample() override;
    void Send(int32_t frames) override;
    void Reset() override;

    int32_t mMax[kListCount] = {};
};

// The largest number of agents of all open scenes together.
class PerformanceMonitorEvent_Agent final : public PerformanceMonitorEvent {
public:
    void Sample() override;
    void Send(int32_t frames) override;
    void Reset() override;

    int32_t mMaxAgents = 0;
};

// The largest heap and graphics-memory use ratios (in use over budget).
class PerformanceMonitorEvent_Memory final : public PerformanceMonitorEvent {
public:
    void Sample() override;
    void Send(int32_t frames) override;
    void Reset() override;

    double mMaxHeapRatio = 0.0;
    double mMaxGraphicsRatio = 0.0;
};
