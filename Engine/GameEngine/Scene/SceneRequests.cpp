// Scene: the queued open, add and remove requests and the frame's scene processing; opening,
// the asynchronous add and remove steps, closing one scene and closing all.
//
// Walks over scene lists and entries run script code (start calls, callbacks, set-up
// callbacks) that may open, close or destroy things: each walk takes a snapshot or re-finds
// its position, so it never follows a link of something that is gone.
#include "Core/LoadContextScope.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <chrono>
#include <vector>

extern "C" {
#include "lua.h"
}

namespace {

// The request queues; main thread.
struct SceneRequests {
    bool mbOpenPending = false;
    ResourceAddress mOpenAddress;
    String mStartCall;
    int32_t mOpenPriority = 1000;
    bool mbOpenFlag = false;
    DCArray<Scene::AddSceneInfo> mAdds;
    DCArray<Scene::RemoveSceneInfo> mRemoves;
    float mAddFactor = 0.12f;
    float mRemoveFactor = 0.12f;
};

SceneRequests& Requests() {
    static SceneRequests sRequests;
    return sRequests;
}

void Run(SceneHooks::Action action) {
    if (action != nullptr) {
        action();
    }
}

// The scenes of a list now, so that a walk survives scenes moving between lists. A frame
// walks these lists every frame: up to kInline scenes are held in place, so a steady frame
// takes nothing from the heap; more go to a vector.
class SceneSnapshot {
public:
    explicit SceneSnapshot(Scene::SceneList& list) {
        for (Scene& scene : list) {
            if (mCount < kInline) {
                mInline[mCount++] = &scene;
            } else {
                mOverflow.push_back(&scene);
            }
        }
        if (!mOverflow.empty()) {
            mOverflow.insert(mOverflow.begin(), mInline, mInline + mCount);
        }
    }
    Scene* const* begin() const { return mOverflow.empty() ? mInline : mOverflow.data(); }
    Scene* const* end() const {
        return mOverflow.empty() ? mInline + mCount : mOverflow.data() + mOverflow.size();
    }

private:
    static constexpr size_t kInline = 16;
    Scene* mInline[kInline] = {};
    size_t mCount = 0;
    std::vector<Scene*> mOverflow;
};

SceneSnapshot Snapshot(Scene::SceneList& list) {
    return SceneSnapshot(list);
}

bool IsOnList(Scene::SceneList& list, const Scene* scene) {
    for (Scene& candidate : list) {
        if (&candidate == scene) {
            return true;
        }
    }
    return false;
}

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CallSceneFunction(const char* name, const Handle<Scene>& handle) {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr || !ScriptManager::IsFunctionDefined(String(name))) {
        return;
    }
    int index = 0;
    if (!ScriptManager::PushGlobalFunction(String(name), index)) {
        lua_settop(state, index - 1);
        return;
    }
    ScriptManager::PushReflectedValue(state, &handle, GetMetaClassDescription<Handle<Scene>>());
    ScriptManager::CallFunctionAt(state, index);
}

// A scene switch begins a new preload batch. What the next scene carries over is wanted in
// the new batch too; everything loaded for the batches before it may now be let go by the
// cache's memory policy once it is no longer used.
void BeginPreloadBatch(const DCArray<HandleBase>& keep) {
    for (int32_t i = 0; i < keep.GetSize(); ++i) {
        if (HandleObjectInfo* info = keep[i].GetHandleObjectInfo()) {
            info->KeepForPreloadBatches(1, 0);
        }
    }
    HandleObjectCache::AdvancePreloadBatch(1);
}

// Unloads every resource that lives at a location, can be unloaded and is not in keep.
void UnloadUnusedResources(const DCArray<HandleBase>& keep) {
    struct Context {
        const DCArray<HandleBase>* mpKeep;
        std::vector<HandleBase> mUnload;
    } context{&keep, {}};
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void* data) -> int32_t {
            auto* ctx = static_cast<Context*>(data);
            if (!info->GetLocation() || !info->IsUnloadable()) {
                return HandleObjectCache::eVisit_Continue;
            }
            for (int32_t i = 0; i < ctx->mpKeep->GetSize(); ++i) {
                if ((*ctx->mpKeep)[i].GetHandleObjectInfo() == info) {
                    return HandleObjectCache::eVisit_Continue;
                }
            }
            ctx->mUnload.emplace_back(info);
            return HandleObjectCache::eVisit_Continue;
        },
        &context);
    for (HandleBase& handle : context.mUnload) {
        handle.GetHandleObjectInfo()->UnloadObject();
    }
}

} // namespace

// --- Requests ---

void Scene::AddSceneInfo::DescribeMeta(MetaClassBuilder<AddSceneInfo>& meta) {
    meta.DefaultObjectFunctions();
}

void Scene::RemoveSceneInfo::DescribeMeta(MetaClassBuilder<RemoveSceneInfo>& meta) {
    meta.DefaultObjectFunctions();
}

void Scene::RequestOpen(const ResourceAddress& address, const String& startCall, int32_t agentPriority,
                        bool flag) {
    SceneRequests& requests = Requests();
    requests.mOpenAddress = address;
    requests.mStartCall = startCall;
    requests.mOpenPriority = agentPriority;
    requests.mbOpenFlag = flag;
    requests.mbOpenPending = address.IsNonEmpty();
}

bool Scene::HasPendingOpen() {
    return Requests().mbOpenPending;
}

int32_t Scene::GetPendingAddCount() {
    return Requests().mAdds.GetSize();
}

void Scene::ClearPendingRequests() {
    SceneRequests& requests = Requests();
    requests.mbOpenPending = false;
    requests.mOpenAddress = ResourceAddress();
    requests.mStartCall = String();
    requests.mAdds.ClearElements();
    requests.mRemoves.ClearElements();
}

void Scene::RequestAdd(const ResourceAddress& address, const String& addFinishedText, int32_t agentPriority,
                       bool callCallbacks, bool async, bool thirdFlag) {
    for (const AddSceneInfo& pending : Requests().mAdds) {
        if (pending.mAddress.Equals(address)) {
            return;
        }
    }
    AddSceneInfo request;
    request.mAddress = address;
    request.mAddFinishedText = addFinishedText;
    request.mAgentPriority = agentPriority;
    request.mbCallCallbacks = callCallbacks;
    request.mbAsync = async;
    request.mbThirdFlag = thirdFlag;
    Requests().mAdds.Push(request);
}

void Scene::RequestRemove(const Symbol& name, bool async, const LuaReference& callback) {
    RemoveSceneInfo request;
    request.mName = name;
    request.mAsync = async ? 1 : 0;
    request.mCallback = callback;
    Requests().mRemoves.Push(request);
}

void Scene::SetAsyncAddFactor(float factor) {
    Requests().mAddFactor = factor;
}

void Scene::SetAsyncRemoveFactor(float factor) {
    Requests().mRemoveFactor = factor;
}

float Scene::GetAsyncAddFactor() {
    return Requests().mAddFactor;
}

float Scene::GetAsyncRemoveFactor() {
    return Requests().mRemoveFactor;
}

void Scene::NotifyPreOpen(const String& sceneName) {
    if (ScriptManager::GetState() != nullptr &&
        ScriptManager::IsFunctionDefined(String("EngineOnScenePreOpen"))) {
        const int32_t ref = ScriptManager::GetGlobalFunctionRef(String("EngineOnScenePreOpen"));
        if (ref != 0) {
            ScriptManager::CallRegistryFunction(ref, sceneName);
            ScriptManager::ReleaseRegistryRef(ref);
        }
    }
    PropertySet::ProcessPendingCallbacks();
}

// --- The frame's processing ---

void Scene::ProcessPendingRequests(float frameDelta) {
    SceneRequests& requests = Requests();
    SceneHooks& hooks = SceneHooks::Get();

    for (Scene* scene : Snapshot(GetOpenScenes())) {
        if (IsOnList(GetOpenScenes(), scene)) {
            scene->AdvanceClock(frameDelta);
            scene->ProcessPendingDeletions();
        }
    }
    for (Scene& scene : GetOpenScenes()) {
        scene.UpdateLightGroupMasks();
        if (scene.mpLightManager != nullptr) {
            scene.mpLightManager->Update();
        }
    }
    const bool switching = requests.mbOpenPending;
    if (switching || !requests.mRemoves.IsEmpty()) {
        Run(hooks.mpEmptyPreloadQueue);
    }
    do {
        for (Scene* scene : Snapshot(GetAsyncAddScenes())) {
            if (IsOnList(GetAsyncAddScenes(), scene)) {
                LoadContextScope scope{Symbol(scene->mName)};
                scene->StepAsyncAdd(frameDelta);
            }
        }
    } while (switching && !GetAsyncAddScenes().empty());
    do {
        for (Scene* scene : Snapshot(GetAsyncRemoveScenes())) {
            if (IsOnList(GetAsyncRemoveScenes(), scene)) {
                scene->StepAsyncRemove(frameDelta);
            }
        }
    } while (switching && !GetAsyncRemoveScenes().empty());
    for (Scene& scene : GetOpenScenes()) {
        scene.AdvanceSecondClock(frameDelta);
    }

    if (ScriptManager::GetState() != nullptr) {
        if (switching) {
            Run(hooks.mpResetFrameStatistics);
            Run(hooks.mpResetAudioBuses);
            CloseAll();
            Run(hooks.mpBeginSceneSwitch);
            // The slot is emptied as its request is taken, so an open requested by the start
            // call or the open callback stays pending for the next frame.
            const ResourceAddress address = requests.mOpenAddress;
            const String startCall = requests.mStartCall;
            const int32_t priority = requests.mOpenPriority;
            requests.mbOpenPending = false;
            requests.mOpenAddress = ResourceAddress();
            requests.mStartCall = String();

            Handle<Scene> handle;
            handle.SetObjectFromAddress(address, GetMetaClassDescription<Scene>());
            if (Scene* scene = handle.GetObject()) {
                LoadContextScope scope{handle.GetObjectName() != nullptr ? *handle.GetObjectName()
                                                                         : Symbol()};
                // The switch starts a frame of the cache's own: what the last frame drew is
                // no longer in use by it, so the unloading below may let it go.
                HandleObjectInfo::AdvanceRenderFrameNumber();
                DCArray<HandleBase> keep;
                keep.Push(handle);
                if (hooks.mpCollectPreloadHandles != nullptr) {
                    hooks.mpCollectPreloadHandles(scene, keep);
                }
                BeginPreloadBatch(keep);
                UnloadUnusedResources(keep);
                Run(hooks.mpSuspendRenderThread);
                Run(hooks.mpResumeRenderThread);
                scene->mAgentPriority = priority;
                scene->mbCallCallbacks = true;
                scene->mbAsync = false;
                scene->mbSetupPending = false;
                scene->mAddFinishedText = String();
                if (!scene->mbActive) {
                    scene->BeginOpen();
                    scene->FinishOpen();
                }
                if (!startCall.empty()) {
                    ScriptManager::ExecuteString(startCall);
                }
                CallSceneFunction("EngineOnSceneOpenFinished", handle);
                Run(hooks.mpClearSubtitles);
                if (hooks.mpStartPreload != nullptr && handle.GetObject() != nullptr) {
                    hooks.mpStartPreload(handle.GetObject(), true);
                }
            }
            Run(hooks.mpEndSceneSwitch);
        }

        // Taken by position and copied: code run here may queue more adds, which run this
        // frame too.
        for (int32_t i = 0; i < requests.mAdds.GetSize(); ++i) {
            const AddSceneInfo request = requests.mAdds[i];
            Handle<Scene> handle;
            handle.SetObjectFromAddress(request.mAddress, GetMetaClassDescription<Scene>());
            Scene* scene = handle.GetObject();
            if (scene == nullptr) {
                continue;
            }
            LoadContextScope scope{handle.GetObjectName() != nullptr ? *handle.GetObjectName() : Symbol()};
            // A scene still being added or removed a few agents per frame finishes that first,
            // so it is never on two lists.
            if (IsOnList(GetAsyncAddScenes(), scene)) {
                scene->FinishAsyncAdd();
                // Set-up code may have closed the scene, and a removal callback unloaded it:
                // the request takes it again, as after a removal below.
                scene = handle.GetObject();
                if (scene == nullptr) {
                    continue;
                }
            }
            if (IsOnList(GetAsyncRemoveScenes(), scene)) {
                scene->FinishAsyncRemove();
                // The removal callback may have unloaded the scene: the request takes it again.
                scene = handle.GetObject();
                if (scene == nullptr) {
                    continue;
                }
            }
            if (!scene->mbActive) {
                scene->mAgentPriority = request.mAgentPriority;
                scene->mbCallCallbacks = request.mbCallCallbacks;
                scene->mbAsync = request.mbAsync;
                scene->mbSetupPending = false;
                scene->mAddFinishedText = request.mAddFinishedText;
                scene->BeginOpen();
                if (!request.mbAsync) {
                    scene->FinishOpen();
                }
                if (hooks.mpStartPreload != nullptr) {
                    hooks.mpStartPreload(scene, false);
                }
            }
            if (!request.mbAsync) {
                scene->OnAddFinished();
            }
        }
        requests.mAdds.ClearElements();
    }

    for (int32_t i = 0; i < requests.mRemoves.GetSize(); ++i) {
        const RemoveSceneInfo request = requests.mRemoves[i];
        Scene* scene = FindOpenScene(request.mName);
        if (scene == nullptr) {
            continue;
        }
        if (request.mAsync != 0) {
            scene->mbActive = false;
            scene->UnlinkFromLists();
            GetAsyncRemoveScenes().push_back(*scene);
            scene->mbAsync = true;
            scene->mWorkList.clear();
            scene->mRemovalCallback = request.mCallback;
            for (AgentInfo& entry : scene->mAgentList) {
                if (entry.mpAgent != nullptr) {
                    entry.mpAgent->RemoveFromAllAgents();
                    if (entry.mpAgent->AgentPendingHook::is_linked()) {
                        entry.mpAgent->AgentPendingHook::unlink();
                    }
                    scene->mWorkList.push_back(*entry.mpAgent);
                }
            }
            Agent::RebuildGlobalSet();
            scene->mpAgentCursor = scene->mWorkList.empty() ? nullptr : &scene->mWorkList.front();
            scene->mAsyncStep = 5;
            scene->mRemovalCounter = 0;
        } else {
            scene->Close();
        }
    }
    requests.mRemoves.ClearElements();
}

// --- Opening ---

void Scene::BeginOpen() {
    const bool async = mbAsync;
    mbAsync = false;
    mbClosing = false;
    if (mpOwnCacheRecord != nullptr) {
        mpOwnCacheRecord->ModifyRefCount(1);
        mpOwnCacheRecord->ModifyLockCount(1);
    }
    CreateDefaultCameraLayer();
    if (AgentInfo* entry = FindAgentInfo(Symbol(mName))) {
        if (entry->mpAgent == nullptr) {
            CreateAgentForEntry(entry, mbCallCallbacks);
        }
        mpSceneAgent = entry->mpAgent;
    }
    LockReferencedScenes();
    DCArray<Handle<Scene>> referenced;
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        referenced.Push(mReferencedScenes[i]);
    }
    for (int32_t i = 0; i < referenced.GetSize(); ++i) {
        AddReferencedSceneAgents(referenced[i]);
    }
    if (async) {
        mpEntryCursor = mAgentList.empty() ? nullptr : &mAgentList.front();
        mAsyncStep = 0;
        mWorkList.clear();
        UnlinkFromLists();
        GetAsyncAddScenes().push_back(*this);
    } else {
        std::vector<Symbol> names;
        for (AgentInfo& entry : mAgentList) {
            names.push_back(entry.mNameKey);
        }
        for (const Symbol& name : names) {
            AgentInfo* entry = FindAgentInfo(name);
            if (entry != nullptr && entry->mpAgent == nullptr && !entry->IsRuntimeEntry() &&
                !entry->mhSourceScene.IsLoaded()) {
                CreateAgentForEntry(entry, mbCallCallbacks);
            }
        }
    }
    mbAsync = async;
}

void Scene::FinishOpen() {
    // The figures gathered so far belong to the scenes open before this one.
    PerformanceMonitor::Flush();
    UnlinkFromLists();
    mbActive = true;
    GetOpenScenes().push_back(*this);
    SetRenderPriority(mRenderPriority);
    if (mbAsync) {
        mpAgentCursor = nullptr;
        Agent::SetupBatch(mWorkList);
        Agent::RebuildGlobalSet();
    } else {
        LoadContextScope scope{Symbol(mName)};
        Agent::UpdatePending();
    }
    mbAsync = false;
    GetLightGroup(Symbol("default"), true);
    if (SceneHooks::Get().mpSceneOpened != nullptr) {
        SceneHooks::Get().mpSceneOpened(this);
    }
}

void Scene::OnAddFinished() {
    if (!mAddFinishedText.empty()) {
        const String text = mAddFinishedText;
        mAddFinishedText = String();
        if (ScriptManager::GetState() != nullptr) {
            ScriptManager::ExecuteString(text);
        }
    }
    CallSceneFunction("EngineOnSceneAddFinished", GetHandle());
}

void Scene::FinishAsyncAdd() {
    if (!IsOnList(GetAsyncAddScenes(), this) || mbActive) {
        return;
    }
    while (mAsyncStep != 4) {
        RunAddStep();
        // A set-up callback finished the add (SceneSetAgentPriorities) or closed the scene:
        // the scene is opened once, and a closed one stays closed.
        if (!IsOnList(GetAsyncAddScenes(), this)) {
            return;
        }
    }
    FinishOpen();
    OnAddFinished();
}

void Scene::FinishAsyncRemove() {
    while (IsOnList(GetAsyncRemoveScenes(), this)) {
        if (mAsyncStep == 7) {
            UnlinkFromLists();
            // Active again for a moment, so that the close releases what an open scene holds.
            mbActive = true;
            Close();
            return;
        }
        RunRemoveStep();
    }
}

void Scene::AdvanceAgentCursor() {
    // An agent that left the work list (its scene's batch was set up) ends the walk.
    if (mpAgentCursor == nullptr || !mpAgentCursor->AgentPendingHook::is_linked()) {
        mpAgentCursor = nullptr;
        return;
    }
    auto next = std::next(mWorkList.iterator_to(*mpAgentCursor));
    mpAgentCursor = next != mWorkList.end() ? &*next : nullptr;
}

void Scene::StepAsyncAdd(float frameDelta) {
    const double start = NowSeconds();
    const double budget = static_cast<double>(frameDelta) * Requests().mAddFactor;
    do {
        RunAddStep();
        // Script code of the step finished or closed this add itself (only the list is
        // looked at: a closed scene's removal callback may have unloaded it).
        if (!IsOnList(GetAsyncAddScenes(), this)) {
            return;
        }
    } while (mAsyncStep != 4 && NowSeconds() - start < budget);
    if (mAsyncStep == 4) {
        FinishOpen();
        OnAddFinished();
    }
}

void Scene::RunAddStep() {
    switch (mAsyncStep) {
    case 0:
        if (mpEntryCursor != nullptr) {
            AgentInfo* entry = mpEntryCursor;
            auto next = std::next(mAgentList.iterator_to(*entry));
            mpEntryCursor = next != mAgentList.end() ? &*next : nullptr;
            if (entry->mpAgent == nullptr && !entry->IsRuntimeEntry() && !entry->mhSourceScene.IsLoaded()) {
                if (Agent* agent = CreateAgentForEntry(entry, mbCallCallbacks)) {
                    agent->MoveToBatch(mWorkList);
                }
            }
        } else {
            mAsyncStep = 1;
            mpAgentCursor = mWorkList.empty() ? nullptr : &mWorkList.front();
        }
        break;
    case 1:
        if (mpAgentCursor == nullptr) {
            mAsyncStep = 2;
            mpAgentCursor = mWorkList.empty() ? nullptr : &mWorkList.front();
        } else if (mpAgentCursor == mpSceneAgent) {
            AdvanceAgentCursor();
        } else if (mbSetupPending) {
            // The mesh preparation runs its deferred key callbacks an object per step.
            if (mpAgentCursor->StepRenderablePreparation(mStagedSetup)) {
                mbSetupPending = false;
                AdvanceAgentCursor();
            }
        } else {
            mpAgentCursor->SetupFirstStage(mStagedSetup);
            mbSetupPending = true;
        }
        break;
    case 2:
        if (mpAgentCursor == nullptr) {
            mAsyncStep = mbCallCallbacks ? 3 : 4;
            mpAgentCursor = mbCallCallbacks && !mWorkList.empty() ? &mWorkList.front() : nullptr;
        } else {
            Agent* agent = mpAgentCursor;
            AdvanceAgentCursor();
            if (agent != mpSceneAgent) {
                agent->SetupRemainingModules();
            }
        }
        break;
    case 3:
        if (mpAgentCursor == nullptr) {
            mAsyncStep = 4;
        } else {
            Agent* agent = mpAgentCursor;
            AdvanceAgentCursor();
            if (agent != mpSceneAgent) {
                agent->RerunSetupCallbacks();
            }
        }
        break;
    default:
        break;
    }
}

// --- Removing ---

void Scene::StepAsyncRemove(float frameDelta) {
    const double start = NowSeconds();
    const double budget = static_cast<double>(frameDelta) * Requests().mRemoveFactor;
    do {
        RunRemoveStep();
        // A destroy callback closed every scene, this one with them: it is closed already.
        if (!IsOnList(GetAsyncRemoveScenes(), this)) {
            return;
        }
    } while (mAsyncStep != 7 && NowSeconds() - start < budget);
    if (mAsyncStep == 7) {
        FinishAsyncRemove();
    }
}

void Scene::RunRemoveStep() {
    switch (mAsyncStep) {
    case 5:
        if (mpAgentCursor != nullptr) {
            const bool done = mpAgentCursor->PrepareMeshStep(static_cast<uint32_t>(mRemovalCounter));
            ++mRemovalCounter;
            if (done) {
                AdvanceAgentCursor();
                mRemovalCounter = 0;
            }
        } else {
            mpAgentCursor = mWorkList.empty() ? nullptr : &mWorkList.front();
            mAsyncStep = 6;
            mpSceneAgent = nullptr;
        }
        break;
    case 6:
        if (mpAgentCursor != nullptr) {
            Agent* agent = mpAgentCursor;
            AdvanceAgentCursor();
            agent->AgentPendingHook::unlink();
            AgentInfo* entry = FindAgentInfo(agent->mNameSymbol);
            if (entry != nullptr && entry->mpAgent == agent) {
                DestroyEntryAgent(entry);
                if (entry->IsRuntimeEntry()) {
                    DeleteEntry(entry);
                }
            } else {
                Agent::Destroy(agent);
            }
        } else {
            mpAgentCursor = mWorkList.empty() ? nullptr : &mWorkList.front();
            mAsyncStep = 7;
        }
        break;
    default:
        mAsyncStep = 7;
        break;
    }
}

// --- Closing ---

void Scene::DestroyAllEntryAgents() {
    // A snapshot of names; entries are found again before each destruction, since the
    // destruction callbacks may remove or rename entries.
    for (int32_t pass = 0; pass < 8; ++pass) {
        std::vector<Symbol> names;
        for (AgentInfo& entry : mAgentList) {
            if (entry.mpAgent != nullptr) {
                names.push_back(entry.mNameKey);
            }
        }
        if (names.empty()) {
            return;
        }
        for (const Symbol& name : names) {
            AgentInfo* entry = FindAgentInfo(name);
            if (entry == nullptr || entry->mpAgent == nullptr) {
                continue;
            }
            DestroyEntryAgent(entry);
            if (entry->IsRuntimeEntry()) {
                DeleteEntry(entry);
            }
        }
    }
}

void Scene::Close() {
    // Reached again from inside this scene's close (a destroy callback closing every scene):
    // the close under way finishes it; off the lists, the outer walk moves on.
    if (mbCloseRunning) {
        UnlinkFromLists();
        return;
    }
    mbCloseRunning = true;
    // Frames in flight may still draw the scene's objects: the render thread finishes them
    // before the agents' graphics objects go (a no-op inside a scene switch, which already
    // holds the device, and when no render thread runs).
    SceneHooks& hooks = SceneHooks::Get();
    Run(hooks.mpSuspendRenderThread);
    CloseNow();
    Run(hooks.mpResumeRenderThread);
}

void Scene::CloseNow() {
    mbClosing = true;
    mCameraChangeCallbacks.clear();
    mMeshes.clear();
    SceneHooks::Get().CallSceneClosing(this);
    // The controllers the scene's playback let go of (those just finished among them).
    PlaybackController::DeleteUnreferenced();
    mbClosedMarker = true;
    const bool wasActive = mbActive;
    UnlockReferencedScenes();
    for (AgentInfo& entry : mAgentList) {
        if (entry.mhSourceScene.IsLoaded()) {
            entry.UnlinkReferencedProperties();
        }
    }
    ProcessPendingDeletions();
    mpSceneAgent = nullptr;
    mpActiveCamera = nullptr;
    DestroyAllEntryAgents();
    ReleaseSceneServices();
    mWorkList.clear();
    mpAgentCursor = nullptr;
    mpEntryCursor = nullptr;
    PropertySet::ProcessPendingCallbacks();
    UnlinkFromLists();
    DestroyCameraLayers();
    if (wasActive && mpOwnCacheRecord != nullptr) {
        HandleObjectInfo* record = mpOwnCacheRecord;
        record->ModifyLockCount(-1);
        record->ModifyRefCount(-1);
    }
    mbActive = false;
    mbAsync = false;
    mbCloseRunning = false;
    // The scene holds nothing of its own cache record any more: the removal callback may
    // unload it, and then nothing of the scene is touched after the call.
    WeakPtr<Scene> alive(this);
    if (mRemovalCallback.IsSet()) {
        LuaReference callback = mRemovalCallback;
        mRemovalCallback = LuaReference();
        if (lua_State* state = ScriptManager::GetState()) {
            const int top = lua_gettop(state);
            callback.Push(state);
            if (lua_type(state, -1) == LUA_TFUNCTION) {
                ScriptManager::CallProtected(state, 0, 0);
            }
            lua_settop(state, top);
        }
    }
    if (alive.Get() != nullptr) {
        mbHidden = false;
    }
}

void Scene::CloseAll() {
    for (int32_t guard = 0; guard < 64 && !GetAsyncAddScenes().empty(); ++guard) {
        for (Scene* scene : Snapshot(GetAsyncAddScenes())) {
            scene->FinishAsyncAdd();
        }
    }
    for (int32_t guard = 0; guard < 64 && !GetAsyncRemoveScenes().empty(); ++guard) {
        for (Scene* scene : Snapshot(GetAsyncRemoveScenes())) {
            scene->FinishAsyncRemove();
        }
    }
    SceneHooks& hooks = SceneHooks::Get();
    Run(hooks.mpClearActingRecords);
    Run(hooks.mpStopDialogs);
    Trigger::ClearAllInside();
    Run(hooks.mpResetPhysics);
    while (!GetOpenScenes().empty()) {
        GetOpenScenes().front().Close();
    }
    Agent::DestroyAllInScenes();
}
