#include "GameEngine/Application/PlatformApplication.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Time/Clock.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/EngineTrace.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Render/Device/RenderThread.h"

#include "CVPlatform.h"
#include "CriticalSection.h"
#include "PlatformClock.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

namespace {

struct Filter {
    PlatformApplication::MessageFilter mpFunction;
    void* mpUserData;
};
struct Idle {
    PlatformApplication::IdleHandler mpFunction;
    void* mpUserData;
};

struct State {
    bool mbInitialized = false;
    bool mbShutDown = false;
    bool mbQuitRequested = false;
    uint64_t mExitCode = 0;
    int32_t mPumpDepth = 0;
    bool mbSuspended = false;
    bool mbCursorVisible = true;
    bool mbAppActive = false;
    // Performance-counter reading of the last suspended pass; 0 until the timer is first used.
    uint64_t mLastSuspendedFrame = 0;
    PlatformApplication::WaitHook mpWaitHook = nullptr;
    PlatformApplication::SystemCursorHook mpSystemCursorHook = nullptr;
    PlatformApplication::CursorQuery mpCursorQuery = nullptr;
    PlatformApplication::SuspendCallback mpSuspendCallback = nullptr;
    PlatformApplication::ShutdownCallback mpShutdownCallback = nullptr;
    std::vector<Filter> mFilters;
    std::vector<Idle> mIdleHandlers;
};

State& GetState() {
    static State sState;
    return sState;
}

// The queue is filled from any thread.
struct Queue {
    CriticalSection mLock{4000};
    std::deque<PlatformMessage> mMessages;
    std::atomic<PlatformApplication::WakeHook> mpWakeHook{nullptr};
};

Queue& GetQueue() {
    static Queue sQueue;
    return sQueue;
}

bool TakeMessage(PlatformMessage& message) {
    Queue& queue = GetQueue();
    CriticalSectionScope scope(&queue.mLock);
    if (queue.mMessages.empty()) {
        return false;
    }
    message = queue.mMessages.front();
    queue.mMessages.pop_front();
    return true;
}

void Wait(int32_t milliseconds) {
    if (PlatformApplication::WaitHook hook = GetState().mpWaitHook) {
        hook(milliseconds);
    }
}

// Removes the first entry registered with function and userData, when there is one.
template <class Entry, class Function>
void RemoveRegistration(std::vector<Entry>& entries, Function function, void* userData) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.mpFunction == function && entry.mpUserData == userData;
    });
    if (found != entries.end()) {
        entries.erase(found);
    }
}

// One step of suspending or resuming, for the engine trace.
void SuspendStep(int32_t number, const char* label) {
    EngineTrace::Record(EngineTraceEntry::eKind_Suspend, number, label, false);
}

double SecondsBetween(uint64_t from, uint64_t to) {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    return frequency == 0 ? 0.0 : static_cast<double>(to - from) / static_cast<double>(frequency);
}

} // namespace

bool PlatformInitializeApplication() {
    State& state = GetState();
    state.mbQuitRequested = false;
    if (state.mbInitialized) {
        return true;
    }
    // The parental-controls check of the platform object decides whether this user may play.
    if (CVPlatform* platform = CVPlatform::Get(); platform != nullptr && !platform->CheckGameAccess()) {
        return false;
    }
    state.mbInitialized = true;
    state.mbShutDown = false;
    return true;
}

void PlatformShutdownApplication() {
    State& state = GetState();
    if (state.mbShutDown) {
        return;
    }
    state.mbInitialized = false;
    state.mbShutDown = true;
}

bool PlatformApplication::IsInitialized() {
    return GetState().mbInitialized;
}

void PlatformRunLoop() {
    State& state = GetState();
    state.mbQuitRequested = false;
    // A yield before the first pass as between all others, so that the first frame of a run
    // measures time since start-up too (a headless run's first frame gets its 1/60 s).
    Wait(0);
    do {
        PlatformRunFrame();
    } while (!state.mbQuitRequested);
}

void PlatformRunFrame() {
    State& state = GetState();
    if (!state.mbSuspended) {
        if (!GameEngine::Loop() || GameEngine::IsRestartRequested()) {
            state.mbQuitRequested = true;
        }
    } else {
        // A suspended pass builds nothing: it hands on the main thread's (empty) frame, so that
        // the frames the render thread finished come back, and keeps to about 30 passes a
        // second.
        RenderThread::SubmitFrame();
        const uint64_t now = PlatformQueryPerformanceCounter();
        if (state.mLastSuspendedFrame == 0) {
            state.mLastSuspendedFrame = now;
        }
        if (SecondsBetween(state.mLastSuspendedFrame, now) < PlatformApplication::kSuspendedPassSeconds) {
            Wait(PlatformApplication::kSuspendedSleepMs);
        }
        state.mLastSuspendedFrame = now;
    }
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->Poll();
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        callbacks->RunPending(JobCallbacks::kMainQueue);
    }

    // The system cursor shows unless the active game window hides it over its viewport.
    bool visible = true;
    GameWindow* window = GameWindow::GetGlobal();
    const bool windowActive = window != nullptr && window->IsActive();
    if (windowActive) {
        float x = -1.0f;
        float y = -1.0f;
        if (state.mpCursorQuery != nullptr && state.mpCursorQuery(x, y) && x >= 0.0f && x <= 1.0f &&
            y >= 0.0f && y <= 1.0f) {
            visible = window->mbShowSystemCursor;
        }
    }
    if (visible != state.mbCursorVisible) {
        PlatformSetCursorVisible(visible);
    }

    // Nothing active: a suspended application waits for the next message, a running one for at
    // most a frame.
    Wait(windowActive || state.mbAppActive ? 0
         : state.mbSuspended               ? PlatformApplication::kWaitUntilMessage
                                           : PlatformApplication::kWaitForMessage);
    PlatformPumpMessages();
    // Handlers may register or remove handlers: walk by index over what exists now.
    for (size_t i = 0; i < state.mIdleHandlers.size(); ++i) {
        const Idle idle = state.mIdleHandlers[i];
        idle.mpFunction(idle.mpUserData);
    }
}

void PlatformPumpMessages() {
    State& state = GetState();
    if (state.mPumpDepth > 0) {
        return;
    }
    ++state.mPumpDepth;
    PlatformMessage message;
    while (TakeMessage(message)) {
        const bool keyDown =
            message.mId == PlatformMessage::kKeyDown || message.mId == PlatformMessage::kSysKeyDown;
        if (keyDown && (message.mLParam & PlatformMessage::kRepeatBit) != 0) {
            continue;
        }
        bool consumed = false;
        for (size_t i = state.mFilters.size(); i-- > 0 && !consumed;) {
            const Filter filter = state.mFilters[i];
            consumed = filter.mpFunction(message, filter.mpUserData);
        }
        if (!consumed) {
            if (GameWindow* window = GameWindow::GetGlobal()) {
                window->HandleMessage(message);
            }
        }
        if (message.mId == PlatformMessage::kQuit) {
            state.mbQuitRequested = true;
            state.mExitCode = message.mWParam;
            break;
        }
    }
    --state.mPumpDepth;
}

void PlatformApplication::PostMessage(const PlatformMessage& message) {
    Queue& queue = GetQueue();
    {
        CriticalSectionScope scope(&queue.mLock);
        queue.mMessages.push_back(message);
    }
    if (WakeHook wake = queue.mpWakeHook.load(std::memory_order_acquire)) {
        wake();
    }
}

uint64_t PlatformApplication::GetQueuedCount() {
    Queue& queue = GetQueue();
    CriticalSectionScope scope(&queue.mLock);
    return queue.mMessages.size();
}

void PlatformApplication::ClearMessages() {
    Queue& queue = GetQueue();
    CriticalSectionScope scope(&queue.mLock);
    queue.mMessages.clear();
}

bool PlatformApplication::IsQuitRequested() {
    return GetState().mbQuitRequested;
}

void PlatformApplication::SetQuitRequested(bool requested) {
    GetState().mbQuitRequested = requested;
}

uint64_t PlatformApplication::GetExitCode() {
    return GetState().mExitCode;
}

void PlatformApplication::AddMessageFilter(MessageFilter filter, void* userData) {
    GetState().mFilters.push_back(Filter{filter, userData});
}

void PlatformApplication::RemoveMessageFilter(MessageFilter filter, void* userData) {
    RemoveRegistration(GetState().mFilters, filter, userData);
}

void PlatformApplication::AddIdleHandler(IdleHandler handler, void* userData) {
    GetState().mIdleHandlers.push_back(Idle{handler, userData});
}

void PlatformApplication::RemoveIdleHandler(IdleHandler handler, void* userData) {
    RemoveRegistration(GetState().mIdleHandlers, handler, userData);
}

void PlatformApplication::SetWaitHook(WaitHook hook) {
    GetState().mpWaitHook = hook;
}

void PlatformApplication::SetWakeHook(WakeHook hook) {
    GetQueue().mpWakeHook.store(hook, std::memory_order_release);
}

void PlatformApplication::SetSystemCursorHook(SystemCursorHook hook) {
    State& state = GetState();
    state.mpSystemCursorHook = hook;
    if (hook != nullptr) {
        hook(state.mbCursorVisible);
    }
}

void PlatformApplication::SetCursorQuery(CursorQuery query) {
    GetState().mpCursorQuery = query;
}

bool PlatformSetCursorVisible(bool visible) {
    // Without a window back end's hook (headless) the flag is all there is.
    State& state = GetState();
    state.mbCursorVisible = visible;
    if (state.mpSystemCursorHook != nullptr) {
        state.mpSystemCursorHook(visible);
    }
    return visible;
}

bool PlatformApplication::IsCursorVisible() {
    return GetState().mbCursorVisible;
}

void PlatformApplication::SetAppActive(bool active) {
    GetState().mbAppActive = active;
}

bool PlatformApplication::IsAppActive() {
    return GetState().mbAppActive;
}

void PlatformSetSuspended(bool suspended) {
    State& state = GetState();
    if (suspended == state.mbSuspended) {
        return;
    }
    state.mbSuspended = suspended;
    if (suspended) {
        SuspendStep(1, "ScriptSuspendCallback");
        if (state.mpSuspendCallback != nullptr) {
            state.mpSuspendCallback(true);
        }
        // Every movie holds a pause while the application is suspended.
        SuspendStep(2, "MoviePlayers::Pause");
        RenderObject_HLSMovie::SetApplicationSuspended(true);
        SuspendStep(3, "SoundSystem::SetSystemPause");
        SoundSystem::SetMixerSuspendedIfCreated(true);
        SuspendStep(4, "SoundSystem::SetSystemMute");
        SoundSystem::SetMasterMuteIfCreated(true);
        // The render thread is parked while the application is suspended (unless something
        // parked it already: a second park would need a resume nothing makes); the first
        // submit after that gives it the device back.
        if (!RenderThread::IsSuspended()) {
            SuspendStep(5, "RenderThread::Suspend");
            RenderThread::Suspend();
        }
        return;
    }
    SuspendStep(1, "MoviePlayers::Resume");
    RenderObject_HLSMovie::SetApplicationSuspended(false);
    SuspendStep(2, "SoundSystem::SetSystemPause");
    SoundSystem::SetMixerSuspendedIfCreated(false);
    // The time the controllers present after a pause was not reached by playing.
    SuspendStep(3, "PlaybackController::MarkAllTimeSet");
    PlaybackController::MarkAllTimeSet();
    // Unmuted only once the controllers are resumed, so nothing stale is heard first.
    SuspendStep(4, "SoundSystem::SetSystemMute");
    SoundSystem::SetMasterMuteIfCreated(false);
    // The counter's frequency may have changed while the system slept.
    SuspendStep(5, "Timer::RefreshFrequency");
    PerfCounterInitFrequency();
    GameEngine::SetRenderSkipFrames(
        std::max(PlatformApplication::kResumeSkipFrames, GameEngine::GetRenderSkipFrames()));
    SuspendStep(6, "ScriptSuspendCallback");
    if (state.mpSuspendCallback != nullptr) {
        state.mpSuspendCallback(false);
    }
}

bool PlatformIsSuspended() {
    return GetState().mbSuspended;
}

void PlatformSetSuspendCallback(PlatformApplication::SuspendCallback callback) {
    GetState().mpSuspendCallback = callback;
}

void PlatformSetShutdownCallback(PlatformApplication::ShutdownCallback callback) {
    GetState().mpShutdownCallback = callback;
}

PlatformApplication::ShutdownCallback PlatformApplication::GetShutdownCallback() {
    return GetState().mpShutdownCallback;
}
