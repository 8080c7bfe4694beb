// One frame of the game and the render hand-off. The order of the stages is binding, with
// the queued main-thread actions and the deferred property-key callbacks between them. A
// stage whose subsystem is not built yet keeps its place as an empty, named stage.
#include "Containers/Templates/Periodic.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Diagnostics/PerfCounter.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/LoadContextScope.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/EngineTrace.h"
#include "GameEngine/Application/FrameValidation.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/SystemMessages.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/TextEntry.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/EventLog/SessionEventLog.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/PathMover.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Overlay/RenderOverlayManager.h"
#include "Resources/Streams/DiskCache.h"
#include "Resources/System/SaveLoadManager.h"

#include "PlatformClock.h"

namespace {

// Actions each queue runs per call.
constexpr int32_t kActionsPerCall = 6;

struct LoopState {
    bool mbLastFrameRendered = false;
    int32_t mRenderSkipFrames = 0;
    bool mbRenderEnabled = true;
    int32_t mRenderReentry = 0;
    bool mbPostUpdateScriptCall = false;
    int32_t mPendingTextDialog = 0;
    bool mbWindowedApplied = false;
};

LoopState gLoop;

void Stage(const char* label) {
    EngineTrace::Record(EngineTraceEntry::eKind_Frame, 0, label, false);
}
void EmptyStage(const char* label) {
    EngineTrace::Record(EngineTraceEntry::eKind_Frame, 0, label, true);
}

void ProcessFirst() {
    Stage("MTQueuedActionQueue::ProcessFirst");
    MTQueuedActionQueues::ProcessFirst(kActionsPerCall);
}

void ProcessPendingCallbacks() {
    Stage("PropertySet::ProcessPendingCallbacks");
    PropertySet::ProcessPendingCallbacks();
}

// The loop's performance counter, made on its first use: each frame adds the milliseconds of
// its three measured spans (the frame's work before the render hand-off, the loader's tick and
// the upkeep after it) to its current sample. The waits between frames are not among them.
void AddLoopSpan(uint64_t startTicks) {
    static PerfCounter sLoopCounter(String("GameEngine::Loop"));
    const uint64_t ticks = PlatformQueryPerformanceCounter() - startTicks;
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    if (frequency != 0) {
        sLoopCounter.AddToSample(static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency));
    }
}

void UpdateDiskCache() {
    Stage("DiskCache::Update");
    if (DiskCache* cache = DiskCache::Get()) {
        cache->Update();
    }
}

} // namespace

void GameEngine::ResetFrameStateForTests() {
    mFrameNumber = 0;
    mFrameDelta.store(0.0f, std::memory_order_relaxed);
    mTotalGameTime.store(0.0f, std::memory_order_relaxed);
    gLoop.mbWindowedApplied = false;
    Scene::ClearResetFrame();
}

bool GameEngine::Loop() {
    Stage("EventLog::BeginFrame");
    EventLog::BeginFrame();
    Stage("GameEngine::AdvanceFrameTime");
    AdvanceFrameTime();
    gLoop.mbLastFrameRendered = false;
    uint64_t spanStart = PlatformQueryPerformanceCounter();

    // The preference "Windowed" goes to the display on the third frame of the process only.
    if (GetFrameNumber() == 3 && !gLoop.mbWindowedApplied && GetPreferences().IsLoaded()) {
        gLoop.mbWindowedApplied = true;
        Stage("RenderDevice::SetWindowed");
        bool windowed = true;
        GetPreferences().GetObject()->GetKeyValue<bool>(Symbol("Windowed"), windowed, 1);
        RenderDevice::SetWindowed(windowed);
    }
    Stage("PlaybackController::UpdateAll");
    PlaybackController::UpdateAll(GetFrameDelta(), GetRawFrameTime());

    const float delta = GetFrameDelta();
    if (delta > 0.0f) {
        Stage("SoundSystem::UpdateMainThread");
        SoundSystem::Update();
        Stage("StorePlatforms::Update");
        StorePlatforms::Update(delta);
        Stage("MTQueuedActionQueue::ProcessSecond");
        MTQueuedActionQueues::ProcessSecond(kActionsPerCall);
        ProcessFirst();
        ProcessPendingCallbacks();
        Stage("InputMapper::ProcessEvents");
        InputMapper::Update();
        ProcessPendingCallbacks();
        Stage("Scene::ProcessPendingRequests");
        Scene::ProcessPendingRequests(delta);
        Stage("Agent::UpdateAll");
        Agent::UpdatePending();
        ProcessFirst();
        Stage("SaveLoadManager::Update");
        if (SaveLoadManager::IsInitialized()) {
            SaveLoadManager::Update();
        }
        Stage("PathMover::UpdateAll");
        PathMover::UpdateAll();
        Stage("ScriptManager::Update");
        {
            // What the scripts load and take this frame is charged to them.
            LoadContextScope scripts(Symbol("Script"));
            ScriptManager::Update(delta);
        }
        ProcessPendingCallbacks();
        Stage("DialogManager::Update");
        DialogManager::Get().Update();
        ProcessPendingCallbacks();
        Stage("Chore::UpdateAll");
        ChoreInst::UpdateAll();
        Stage("AnimationManager::Update");
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        ProcessPendingCallbacks();
        ProcessFirst();
        Stage("NavCam::UpdateAll");
        NavCam::UpdateAll();
        Stage("WalkAnimator::UpdateAll");
        WalkAnimator::UpdateAll();
        Stage("Mover::UpdateAll");
        Mover::UpdateAll(delta);
        Stage("Trigger::UpdateAll");
        Trigger::UpdateAll();
        Stage("Periodic::Update");
        Periodic::UpdateAll();
        Stage("WalkAnimator::UpdateAllSecondPass");
        WalkAnimator::UpdateAllLate(delta);
        ProcessFirst();
        Stage("SessionEventLog::Update");
        SessionEventLog::Update();
        Stage("EffectPreload::UpdateRecording");
        K4EffectPreload::Update();
        if (gLoop.mbPostUpdateScriptCall &&
            ScriptManager::IsFunctionDefined(EngineNames::kEnginePostUpdate)) {
            Stage("EnginePostUpdate");
            ScriptManager::CallGlobalFunction(EngineNames::kEnginePostUpdate);
        }
        ProcessPendingCallbacks();
        Stage("JobCallbacks::RunPending");
        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
            callbacks->RunPending(JobCallbacks::kMainQueue);
        }
        UpdateDiskCache();
        ProcessFirst();
        Stage("CameraBlend::UpdateAll");
        CameraBlend::UpdateAll();
        AddLoopSpan(spanStart);
        Stage("GameEngine::RenderFrame");
        gLoop.mbLastFrameRendered = RenderFrame();
        spanStart = PlatformQueryPerformanceCounter();
        Stage("AsyncLoadManager::Update");
        if (AsyncLoadManager::Get() != nullptr) {
            AsyncLoadManager::Update();
        }
        AddLoopSpan(spanStart);
    }
    Stage("RenderOverlayQueue::Update");
    RenderOverlayManager::Update(gLoop.mbLastFrameRendered);
    spanStart = PlatformQueryPerformanceCounter();
    Stage("PendingSystemMessages::ShowPending");
    PendingSystemMessages::Get().ShowPending();
    UpdateDiskCache();
    Stage("HandleObjectCache::HandleLowMemory");
    Stage("HandleObjectCache::Update");
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        HandleObjectCache::HandleLowMemory(0);
        cache->Update();
    }
    AddLoopSpan(spanStart);
    Stage("GameEngine::EndFrameCounters");
    EndFrameCounters();
    Stage("EventLog::EndFrame");
    EventLog::EndFrame();
    Stage("PerformanceMonitor::Update");
    PerformanceMonitor* monitor = nullptr;
    if (PerformanceMonitor::Get(&monitor)) {
        monitor->Update();
    }
    // Validating builds: what the frame left behind keeps its invariants (no stage is
    // recorded for it, so the frame's trace is that of every build).
    if constexpr (kEngineValidate) {
        FrameValidation::ValidateFrame();
    }

    const GameWindow* window = GameWindow::GetGlobal();
    return window != nullptr && window->GetNativeHandle() != 0 && window->IsVisible();
}

bool GameEngine::RenderFrame() {
    // The render counter, made on the first call and kept for the process: declared for a
    // profiler's call tree, which nothing here builds.
    [[maybe_unused]] static PerfCounter sRenderingCounter(String("Rendering"));
    // A lost device needs no step of its own here: its present marks the display dirty, and the
    // hand-off of the next frame built (RenderBuildFrame) builds the display again.
    bool result = false;
    if (!gLoop.mbRenderEnabled) {
        result = false;
    } else if (gLoop.mRenderSkipFrames > 0) {
        EmptyStage("Scene::PrepareForRender");
        Stage("Scene::DetectCameraCut");
        Scene::DetectCameraCut();
        Stage("RenderSkipFrame");
        RenderUpdateSkippedFrame();
        --gLoop.mRenderSkipFrames;
    } else if (gLoop.mRenderReentry != 0) {
        result = false;
    } else {
        ++gLoop.mRenderReentry;
        EmptyStage("Scene::PrepareForRender");
        Stage("Scene::DetectCameraCut");
        Scene::DetectCameraCut();
        if (GameWindow::GetGlobal() != nullptr) {
            Stage("RenderBuildFrame");
            {
                LoadContextScope render(Symbol("Render"));
                result = RenderBuildFrame();
            }
            // The frame is built: what it stamped may be unloaded from now on.
            HandleObjectInfo::AdvanceRenderFrameNumber();
            UpdateDiskCache();
        }
        gLoop.mRenderSkipFrames = 0;
        --gLoop.mRenderReentry;
    }
    if (gLoop.mPendingTextDialog == 2) {
        // The text-entry dialog opens here, with the render thread parked: the dialog's own
        // message loop may not run while a frame waits for the device.
        Stage("TextEntryDialog");
        RenderThread::Suspend();
        TextEntry::Open();
        RenderThread::Resume();
        gLoop.mPendingTextDialog = 0;
    }
    return result;
}

void GameEngine::SetPostUpdateScriptCall(bool enabled) {
    gLoop.mbPostUpdateScriptCall = enabled;
}

bool GameEngine::GetPostUpdateScriptCall() {
    return gLoop.mbPostUpdateScriptCall;
}

void GameEngine::SetRenderEnabled(bool enabled) {
    gLoop.mbRenderEnabled = enabled;
}

bool GameEngine::IsRenderEnabled() {
    return gLoop.mbRenderEnabled;
}

void GameEngine::SetRenderSkipFrames(int32_t count) {
    gLoop.mRenderSkipFrames = count;
}

int32_t GameEngine::GetRenderSkipFrames() {
    return gLoop.mRenderSkipFrames;
}

int32_t GameEngine::GetRenderFrameNumber() {
    return HandleObjectInfo::GetRenderFrameNumber();
}

bool GameEngine::WasLastFrameRendered() {
    return gLoop.mbLastFrameRendered;
}

void GameEngine::SetPendingTextDialog(int32_t request) {
    gLoop.mPendingTextDialog = request;
}

int32_t GameEngine::GetPendingTextDialog() {
    return gLoop.mPendingTextDialog;
}
