// PerformanceMonitor: gathers a few runtime figures once per frame (frame and render time,
// light and agent counts, memory use) and, when flushed, writes each figure to the event logs
// as one analytics event. It is off unless the engine preference "monitor enabled" is on.
//
// Cycle: GameEngine::Loop samples every frame (Update) unless the first visible open scene is
// the one the monitor ignores; a flush (scene activation, the dialog runtime, the script
// function FlushPerformanceMonitor) sends and resets only when at least the preference's
// flush interval of frames (default 30) were sampled since the last send, so a flush below
// it keeps accumulating. One send writes 14 events: 3 of frame time, 3 of rendering, 5 of
// lighting, 1 of agents, 2 of memory.
//
// Lifetime: the one instance is made by the first Get or Flush while the monitor is enabled
// and kept for the process; its events are made by its first Update and owned by it.
//
// Threads: main thread only. The render count it reads is published by the render thread.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/EventLog/PerformanceMonitorEvent.h"

#include <cstdint>
#include <memory>
#include <vector>

class Scene;

// The frame counter and the owned, ordered events.
class PerformanceMonitorBase {
public:
    PerformanceMonitorBase() = default;
    PerformanceMonitorBase(const PerformanceMonitorBase&) = delete;
    PerformanceMonitorBase& operator=(const PerformanceMonitorBase&) = delete;
    virtual ~PerformanceMonitorBase() = default;

    // Appends the monitor's events.
    virtual void CreateEvents() = 0;

    // Samples every event and counts the frame (no scene test).
    void SampleAll();
    // Sends every event with the frame count, then clears the count.
    void SendAll();
    // Below the flush interval nothing; otherwise sends, clears the count and resets.
    void FlushIfDue(int32_t interval);
    void ResetAll();
    // Destroys the events, last first.
    void DestroyEvents();

    int32_t GetFrames() const { return mFrames; }
    const std::vector<std::unique_ptr<PerformanceMonitorEvent>>& GetEvents() const { return mEvents; }

protected:
    std::vector<std::unique_ptr<PerformanceMonitorEvent>> mEvents;
    int32_t mFrames = 0;
};

class PerformanceMonitor final : public PerformanceMonitorBase {
public:
    // The name hash of the scene whose frames are not counted.
    static constexpr uint64_t kIgnoredScene = 0x51FE33AEDC7F089Cull;

    // Frame time, rendering, lighting, agents and memory, in that order.
    void CreateEvents() override;

    // False while the monitor is disabled or the instance cannot be made (the next call tries
    // again); otherwise monitor receives the instance.
    static bool Get(PerformanceMonitor** monitor);
    // The frame's sample (see above).
    void Update();
    // Sends and resets when the flush interval is reached; nothing while disabled.
    static void Flush();

    // --- Sources filled by other subsystems ---
    // The sizes of the five counted light lists of a scene's light manager (the local lights of
    // the three mobilities, the key lights and the ambient lights, in that order); false when the
    // scene has no light manager, which is not made for asking.
    static bool GetLightListSizes(const Scene& scene,
                                  int32_t sizes[PerformanceMonitorEvent_Lighting::kListCount]);
    // The resource cache's count of slow-load reports. The engine never arms that watchdog,
    // so the count is 0 unless a source is installed.
    using SlowReportCount = int32_t (*)();
    static void SetSlowReportCountSource(SlowReportCount source);
    static int32_t GetSlowReportCount();

    // The instance, or null before one was made (tests).
    static PerformanceMonitor* GetInstance();
};
