// The scene preload functions: load a scene and its preload package's resources ahead of time
// (ScenePreload), and measure how much video memory one scene's package, or several scenes'
// packages together, takes (SceneGetPreloadVram, SceneGetPreloadVramCombo).
//
// A scene's package is the resource named after the scene (its name as given, normally with
// ".scene"), "_lowend" when asked or when the low-end switch is on, then ".preloadpackagerts".
// A measurement loads the package's video-memory keys (a registered class that scene preloading
// loads at once, and a quality mask that is empty or holds the current level) in blocking
// batches of 500 keys, lets the render thread draw 60 frames after each, adds up the classes'
// reported sizes and lets the cache release what nothing holds before the next batch. A
// package that is missing or does not load measures 0; nothing is reported to the script.
//
// Threads: main thread. The deferred preload runs from the main-thread action queue once the
// scene and its package have no load in flight; the package's own submission may run in a job.
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/Device/RenderThread.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/Preload/PreloadPackage.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include "lua.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Keys measured per blocking batch, and the render frames drawn after each.
constexpr int32_t kMeasureBatchSize = 500;
constexpr int32_t kFramesPerBatch = 60;

// The load batch of a script callback, named after the scene; the loader calls the callback
// once the batch is done and then destroys it. Null without a callback.
AsyncLoadManager::Batch* CallbackBatch(const ScriptArguments& args, int index, const Symbol& sceneName) {
    if (args.Count() < index) {
        return nullptr;
    }
    LuaReference callback = LuaReference::FromFunctionOrGlobalName(args.State(), index);
    if (!callback.IsSet()) {
        return nullptr;
    }
    const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
    return AsyncLoadManager::CreateBatch(sceneName, settings.mClockId, settings.mfTimeBase,
                                         new LuaReference(callback));
}

// The package's submission closes the batch it was given. A batch no package took is closed
// here, so that the loader finishes it (its callback runs, with nothing loaded) instead of
// keeping it for ever.
void CloseUnusedBatch(AsyncLoadManager::Batch* batch) {
    if (batch != nullptr) {
        AsyncLoadManager::SubmitBatch(batch);
    }
}

Symbol NameOf(const Handle<Scene>& scene) {
    const Symbol* name = scene.GetObjectName();
    return name != nullptr ? *name : Symbol();
}

// Submits the loaded scene's package; false when the scene has none or it does not load.
bool PreloadLoadedScene(Scene& scene, float time, int32_t batchNumber, bool immediate,
                        AsyncLoadManager::Batch* batch) {
    if (scene.GetPreloadPackage().IsEmpty()) {
        scene.LoadPreloadPackage(true);
    }
    PreloadPackage::RuntimeDataScene* package = scene.GetPreloadPackage().GetObject();
    if (package == nullptr) {
        return false;
    }
    // An immediate preload waits for its loads (so it runs on this thread whatever the
    // package's size) and takes every key; a deferred one takes the visible keys only.
    PreloadPackage::PreloadOptions options;
    options.mfDelay = time;
    options.mPriorityBias = batchNumber;
    options.mbRunNow = false;
    options.mbWait = immediate;
    options.mbVisibleOnly = !immediate;
    package->Preload(options, batch);
    return true;
}

// Preloads the scene's package once the scene and its package have no load in flight.
class PreloadSceneAsQueuedAction final : public MTQueuedAction {
public:
    PreloadSceneAsQueuedAction(const Handle<Scene>& scene, float time, int32_t batchNumber,
                               AsyncLoadManager::Batch* batch)
        : mhScene(scene), mfTime(time), mBatchNumber(batchNumber), mpBatch(batch) {}

    void Execute() override {
        Scene* scene = mhScene.IsEmpty() ? nullptr : mhScene.GetObject();
        if (scene == nullptr || !PreloadLoadedScene(*scene, mfTime, mBatchNumber, false, mpBatch)) {
            CloseUnusedBatch(mpBatch);
        }
        mpBatch = nullptr;
    }

private:
    Handle<Scene> mhScene;
    float mfTime;
    int32_t mBatchNumber;
    AsyncLoadManager::Batch* mpBatch;
};

void StartDeferredPreload(const Handle<Scene>& scene, float time, int32_t batchNumber,
                          AsyncLoadManager::Batch* batch) {
    const Symbol package = PreloadPackage::GetSceneFileSymbol(NameOf(scene), false);
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mfStartTime = time;
    request.mfEndTime = -1.0f;
    request.mKeepBatches = batchNumber;
    request.mContext = package;
    AsyncLoadManager::LoadAsync(scene, request);
    const Handle<PreloadPackage::RuntimeDataScene> packageHandle = PreloadPackage::GetSceneHandle(package);
    AsyncLoadManager::LoadAsync(packageHandle, request);
    Ptr<MTQueuedAction> action(new PreloadSceneAsQueuedAction(scene, time, batchNumber, batch));
    Ptr<MTQACondition> condition =
        MTQACondition::MakeAnd(MTQACondition::MakeAsyncLoadingOfHandleComplete(scene),
                               MTQACondition::MakeAsyncLoadingOfHandleComplete(packageHandle));
    if (condition->IsMet()) {
        action->Execute();
    } else {
        MTQueuedAction::PostDeferred(action.Get(), std::move(condition));
    }
}

// The class of a video-memory key at the current quality level; null for any other key.
MetaClassDescription* VideoMemoryClass(const PreloadPackage::ResourceKey& key, int32_t quality) {
    MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(key.mMetaClassDescriptionCrc);
    if (type == nullptr || (type->GetFlags() & MetaFlag_PreloadAtOnce) == 0 ||
        !key.IsNeededAtQuality(quality)) {
        return nullptr;
    }
    return type;
}

// Unloads every loaded resource that only the cache refers to.
void ReleaseUnheld() {
    std::vector<HandleBase> unheld;
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void* context) -> int32_t {
            if (info->GetRefCount() == 1 && info->IsUnloadable()) {
                static_cast<std::vector<HandleBase>*>(context)->emplace_back(info);
            }
            return HandleObjectCache::eVisit_Continue;
        },
        &unheld);
    for (HandleBase& handle : unheld) {
        // Still held by the cache and this list alone.
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info->GetRefCount() == 2 && info->IsUnloadable()) {
            info->UnloadObject();
        }
    }
}

// Loads and measures the video-memory keys of keys in batches; the total in bytes.
uint64_t MeasureVideoMemory(const DCArray<PreloadPackage::ResourceKey>& keys, const Symbol& name) {
    const int32_t quality = PreloadPackage::GetQualityLevel();
    uint64_t total = 0;
    uint64_t visible = 0;
    for (int32_t first = 0; first < keys.GetSize(); first += kMeasureBatchSize) {
        const int32_t end = std::min(keys.GetSize(), first + kMeasureBatchSize);
        const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
        AsyncLoadManager::Batch batch(name, settings.mClockId, settings.mfTimeBase);
        AsyncLoadRequest request;
        request.mPriority = 0;
        request.mContext = name;
        for (int32_t i = first; i < end; ++i) {
            if (MetaClassDescription* type = VideoMemoryClass(keys[i], quality)) {
                PreloadPackage::AddToBatch(&batch, keys[i].mResourceName, type, request);
            }
        }
        AsyncLoadManager::SubmitBatch(&batch);
        AsyncLoadManager::WaitForBatch(&batch);
        for (int32_t frame = 0; frame < kFramesPerBatch; ++frame) {
            RenderThread::SubmitFrame();
            RenderThread::Suspend();
            RenderThread::Resume();
        }
        for (int32_t i = first; i < end; ++i) {
            MetaClassDescription* type = VideoMemoryClass(keys[i], quality);
            if (type == nullptr) {
                continue;
            }
            HandleBase handle = HandleObjectCache::FindHandle(
                ResourceAddress(eResourceScheme_Locator, keys[i].mResourceName, nullptr));
            void* object =
                handle.GetHandleObjectInfo() != HandleObjectCache::GetNullInfo() && handle.IsLoaded()
                    ? handle.GetObject()
                    : nullptr;
            if (object == nullptr) {
                continue; // "Error - could not load %s\n" goes to the debug print
            }
            uint32_t size = 0;
            if (Meta::PerformOperation(object, type, nullptr, MetaOperation_GetResourceMemorySize, &size) !=
                MetaOpResult_Succeed) {
                size = 0;
            }
            total += size;
            if (keys[i].mVisible) {
                visible += size;
            }
        }
        HandleObjectInfo::AdvanceRenderFrameNumber();
        ReleaseUnheld();
    }
    // "Total VRAM Usage" and "Start VRAM Usage" (the visible part) go to the debug print.
    (void)visible;
    return total;
}

// The package of scene name (with "_lowend" when asked), loaded and kept from purging while it
// is read; empty when no location holds it or it does not load.
Handle<PreloadPackage::RuntimeDataScene> FindPackage(const Symbol& scene, bool lowEnd) {
    const Symbol name = PreloadPackage::GetSceneFileSymbol(scene, lowEnd);
    if (!ResourceFindLocation(name)) {
        return Handle<PreloadPackage::RuntimeDataScene>(); // "Cannot find a preload package for scene %s\n"
    }
    Handle<PreloadPackage::RuntimeDataScene> package = PreloadPackage::GetSceneHandle(name);
    if (package.GetObject() == nullptr) {
        return Handle<PreloadPackage::RuntimeDataScene>();
    }
    return package;
}

// The scene a name names (a string, a number's text or a Symbol value), not loaded; the empty
// handle for a scene or resource object, which ScenePreload takes as a scene to preload now.
Handle<Scene> SceneNameHandle(const ScriptArguments& args, int index) {
    lua_State* state = args.State();
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER && !ScriptManager::IsSymbolUserdata(state, index)) {
        return Handle<Scene>();
    }
    return ScriptManager::ToSceneHandle(state, index);
}

} // namespace

// ScenePreload(scene, time[, batch = 1[, immediate = false[, callback]]]): starts loading the
// scene and its package's resources. A scene named without immediate is loaded in the
// background with its package, which is submitted once both have arrived; with immediate, or
// given as a scene or resource object, the scene is loaded now and its package submitted at
// once (its keys waited for only with immediate). The callback (a function or a global's name)
// is called once everything the preload asked for has loaded.
ENGINE_SCRIPT_API(Scenes, ScenePreload, "Onnba") {
    const float time = args.Float(2);
    // The batch takes its default only when the script passed fewer arguments: a given nil,
    // or a value that is no number, reads as 0, as the integer conversion reads it.
    const int32_t batchNumber = args.Count() >= 3 ? args.Int(3, 0) : 1;
    const bool immediate = args.Count() >= 4 && args.Bool(4);
    const Handle<Scene> handle = SceneNameHandle(args, 1);
    if (!handle.IsEmpty() && !immediate) {
        StartDeferredPreload(handle, time, batchNumber, CallbackBatch(args, 5, NameOf(handle)));
    } else if (Scene* scene = ScriptManager::ToScene(args.State(), 1)) {
        AsyncLoadManager::Batch* batch = CallbackBatch(args, 5, Symbol(scene->mName));
        if (!PreloadLoadedScene(*scene, time, batchNumber, immediate, batch)) {
            CloseUnusedBatch(batch);
        }
    }
    args.Clear();
    return 0;
}

// SceneGetPreloadVram(scene[, verbosity = 0[, lowEnd = false]]): the video memory of the
// scene's package in bytes; 0 when there is none.
ENGINE_SCRIPT_API(Scenes, SceneGetPreloadVram, "kab") {
    const Symbol scene = args.Key(1);
    const bool lowEnd = args.Bool(3);
    uint64_t total = 0;
    if (const Handle<PreloadPackage::RuntimeDataScene> package = FindPackage(scene, lowEnd);
        !package.IsEmpty()) {
        HandleObjectInfo* info = package.GetHandleObjectInfo();
        info->SetNonPurgable(true);
        total = MeasureVideoMemory(package.GetObject()->mResources, scene);
        info->SetNonPurgable(false);
    }
    args.Clear();
    return args.PushNumber(static_cast<double>(static_cast<uint32_t>(total)));
}

// SceneGetPreloadVramCombo(scenes[, verbosity = 0[, lowEnd = false]]): the video memory of the
// packages of every scene the table lists, each resource counted once.
ENGINE_SCRIPT_API(Scenes, SceneGetPreloadVramCombo, "tab") {
    const bool lowEnd = args.Bool(3);
    DCArray<PreloadPackage::ResourceKey> combined;
    lua_State* state = args.State();
    const int32_t quality = PreloadPackage::GetQualityLevel();
    if (lua_type(state, 1) == LUA_TTABLE) {
        lua_pushnil(state);
        while (lua_next(state, 1) != 0) {
            const Symbol scene = ScriptManager::ToSymbol(state, -1);
            lua_pop(state, 1);
            const Handle<PreloadPackage::RuntimeDataScene> package = FindPackage(scene, lowEnd);
            if (package.IsEmpty()) {
                continue;
            }
            for (const PreloadPackage::ResourceKey& key : package.GetObject()->mResources) {
                if (VideoMemoryClass(key, quality) == nullptr) {
                    continue;
                }
                const bool present = std::any_of(combined.begin(), combined.end(), [&](const auto& other) {
                    return other.mResourceName == key.mResourceName;
                });
                if (!present) {
                    combined.Push(key);
                }
            }
        }
    }
    const uint64_t total = MeasureVideoMemory(combined, Symbol("Combo"));
    args.Clear();
    return args.PushNumber(static_cast<double>(static_cast<uint32_t>(total)));
}

// SceneSetSkipRenderResroucesDuringPreload(...): does nothing.
ENGINE_SCRIPT_API(Scenes, SceneSetSkipRenderResroucesDuringPreload, "") {
    args.Clear();
    return 0;
}
