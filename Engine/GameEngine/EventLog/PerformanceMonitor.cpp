/*
 * Collects performance figures frame by frame and sends them in batches. Update adds one sample to
 * each event, and Flush passes the frame count to the events, then clears them for the next batch.
 * Access goes through Get, which checks the preference and creates the shared instance on demand,
 * while the events themselves wait for the first counted frame. Two static helpers supply light
 * list sizes and a slow-report count.
 */
#include "GameEngine/EventLog/PerformanceMonitor.h"

#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Scene/Scene.h"

#include <new>

namespace {

PerformanceMonitor* gInstance = nullptr;
PerformanceMonitor::SlowReportCount gSlowReportCount = nullptr;

bool IsEnabled() {
    return PreferenceBoundValues::Get().mPerformanceMonitorEnabled.Get();
}

// An event that cannot be made is left out.
template <class Event>
void Append(std::vector<std::unique_ptr<PerformanceMonitorEvent>>& events) {
    if (Event* event = new (std::nothrow) Event()) {
        events.emplace_back(event);
    }
}

} // namespace

// --- PerformanceMonitorBase ---

void PerformanceMonitorBase::SampleAll() {
    for (const auto& event : mEvents) {
        event->Sample();
    }
    ++mFrames;
}

void PerformanceMonitorBase::SendAll() {
    for (const auto& event : mEvents) {
        event->Send(mFrames);
    }
    mFrames = 0;
}

void PerformanceMonitorBase::FlushIfDue(int32_t interval) {
    if (mFrames < interval) {
        return;
    }
    // Sending has to come before the reset, which starts the events afresh. With an interval of
    // 30, a flush at 29 frames keeps everything, and one at 31 sends all 31.
    SendAll();
    ResetAll();
}

void PerformanceMonitorBase::ResetAll() {
    for (const auto& event : mEvents) {
        event->Reset();
    }
}

void PerformanceMonitorBase::DestroyEvents() {
    // Popping from the back fixes the order of destruction, which clear() would leave open.
    while (!mEvents.empty()) {
        mEvents.pop_back();
    }
}

// --- PerformanceMonitor ---

void PerformanceMonitor::CreateEvents() {
    Append<PerformanceMonitorEvent_CPU>(mEvents);
    Append<PerformanceMonitorEvent_GPU>(mEvents);
    Append<PerformanceMonitorEvent_Lighting>(mEvents);
    Append<PerformanceMonitorEvent_Agent>(mEvents);
    Append<PerformanceMonitorEvent_Memory>(mEvents);
}

bool PerformanceMonitor::Get(PerformanceMonitor** monitor) {
    if (!IsEnabled()) {
        return false;
    }
    if (gInstance == nullptr) {
        // Kept for the process.
        gInstance = new (std::nothrow) PerformanceMonitor();
        if (gInstance == nullptr) {
            return false;
        }
    }
    *monitor = gInstance;
    return true;
}

void PerformanceMonitor::Update() {
    // Leaving here skips creation as well as sampling, so time spent in the ignored scene never
    // moves the frame count towards the flush interval.
    if (Symbol(Scene::GetBottomVisibleSceneName()) == Symbol(kIgnoredScene)) {
        return;
    }
    // An empty list marks the first counted frame, and also the first one after DestroyEvents; new
    // events are reset before their first sample.
    if (mEvents.empty()) {
        CreateEvents();
        ResetAll();
    }
    SampleAll();
}

void PerformanceMonitor::Flush() {
    PerformanceMonitor* monitor = nullptr;
    if (!Get(&monitor)) {
        return;
    }
    monitor->FlushIfDue(PreferenceBoundValues::Get().mPerformanceMonitorFlushInterval.Get());
}

bool PerformanceMonitor::GetLightListSizes(const Scene& scene,
                                           int32_t sizes[PerformanceMonitorEvent_Lighting::kListCount]) {
    const LightManager* manager = scene.GetLightManagerIfAny();
    if (manager == nullptr) {
        return false;
    }
    // Keeps the caller's array in step with the lists: three mobilities fill entries 0 to 2, key
    // lights entry 3 and ambient lights entry 4. Without a manager the array is left untouched.
    static_assert(LightManager::kMobilityCount + 2 == PerformanceMonitorEvent_Lighting::kListCount);
    for (int32_t mobility = 0; mobility < LightManager::kMobilityCount; ++mobility) {
        sizes[mobility] = static_cast<int32_t>(manager->GetLocalLights(mobility).mCount);
    }
    sizes[LightManager::kMobilityCount] = static_cast<int32_t>(manager->GetKeyLights().mCount);
    sizes[LightManager::kMobilityCount + 1] = static_cast<int32_t>(manager->GetAmbientLights().mCount);
    return true;
}

void PerformanceMonitor::SetSlowReportCountSource(SlowReportCount source) {
    gSlowReportCount = source;
}

int32_t PerformanceMonitor::GetSlowReportCount() {
    return gSlowReportCount != nullptr ? gSlowReportCount() : 0;
}

PerformanceMonitor* PerformanceMonitor::GetInstance() {
    return gInstance;
}
