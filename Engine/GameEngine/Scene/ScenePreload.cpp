/*
 * Connects the scene switch to the preload packages through function pointers, which Install sets
 * and Uninstall clears. On an open, the collect step loads the scene's package and fills
 * gpPendingSkipMap, and the start step later takes that map over and hands it to the package's
 * Preload. An add uses the start step alone, which loads the package itself if the scene holds
 * none. The map is the state that passes between the two steps, so for an open the collect step
 * has to run first, for the same scene.
 */
#include "GameEngine/Scene/ScenePreload.h"

#include "Containers/Templates/Map.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/Preload/PreloadPackage.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <cstdio>
#include <memory>

namespace {

// The cached handles an open collected, kept from the collection until the preload that
// follows the open (the same switch); then dropped.
std::unique_ptr<Map<Symbol, HandleBase>> gpPendingSkipMap;

void EmptyQueue() {
    PreloadPackage::EmptyPreloadQueue();
}

PreloadPackage::RuntimeDataScene* LoadedPackage(Scene* scene) {
    const Handle<PreloadPackage::RuntimeDataScene>& handle = scene->GetPreloadPackage();
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

void CollectPreloadHandles(Scene* scene, DCArray<HandleBase>& out) {
    // Drops a map left by an earlier open whose start step never ran, so a scene without a package
    // can't inherit another scene's handles.
    gpPendingSkipMap.reset();
    // Forced, so a scene with mbPreloadable clear gets its package on an open too.
    scene->LoadPreloadPackage(true);
    PreloadPackage::RuntimeDataScene* package = LoadedPackage(scene);
    if (package == nullptr) {
        return;
    }
    // The package itself stays loaded too: the preload after the open reads it.
    out.Push(scene->GetPreloadPackage());
    // Created before the count is known: a package with nothing cached leaves an empty map, not a
    // null one.
    gpPendingSkipMap = std::make_unique<Map<Symbol, HandleBase>>();
    const int32_t found = package->CollectCachedHandles(*gpPendingSkipMap);
    if (found <= 0) {
        return;
    }
    // Formed for the debug print, which discards it.
    char text[160];
    std::snprintf(text, sizeof(text),
                  "Found %d resources in current preload that already exist in cache (out of %d entries)\n",
                  found, package->mResources.GetSize());
    for (const auto& entry : *gpPendingSkipMap) {
        // Entries that are not loaded are not kept alive through out, but they do stay in the skip
        // map.
        if (entry.second.IsLoaded()) {
            out.Push(entry.second);
        }
    }
}

void StartPreload(Scene* scene, bool atOnce) {
    // Moving the map out first leaves the global null on each return path below. The local keeps
    // ownership through the Preload call, as the options carry only a raw pointer.
    std::unique_ptr<Map<Symbol, HandleBase>> skip = std::move(gpPendingSkipMap);
    // An open has already tried a forced load in CollectPreloadHandles, so only an add loads here,
    // and then only if mbPreloadable allows it.
    if (!atOnce && scene->GetPreloadPackage().IsEmpty()) {
        scene->LoadPreloadPackage(false);
    }
    PreloadPackage::RuntimeDataScene* package = LoadedPackage(scene);
    if (package == nullptr) {
        return;
    }
    PreloadPackage::PreloadOptions options;
    if (atOnce) {
        package->SetSceneName(scene->mName);
        options.mfDelay = 0.0f;
        options.mPriorityBias = -1;
        options.mbRunNow = true;
        options.mbVisibleOnly = true;
        options.mpSkipMap = skip.get();
    }
    package->Preload(options, nullptr);
}

void ParkRenderThread() {
    RenderThread::SubmitFrame();
    RenderThread::Suspend();
    RenderThread::Resume();
}

// Returns false and leaves out untouched when no scene is visible.
bool BottomSceneSettings(PreloadPackage::BatchSettings& out) {
    Scene* scene = Scene::GetBottomVisibleScene();
    if (scene == nullptr) {
        return false;
    }
    out.mClockId = scene->GetClockId();
    out.mfTimeBase = scene->GetTime();
    return true;
}

} // namespace

// Each early return leaves mhPreloadPackage as it was, so callers test the handle afterwards
// instead of a result.
void Scene::LoadPreloadPackage(bool force) {
    if (!mbPreloadable && !force) {
        return;
    }
    const String name = PreloadPackage::GetSceneFileName(mName, false);
    const Symbol symbol(name);
    if (!ResourceFindLocation(symbol)) {
        return;
    }
    mhPreloadPackage = PreloadPackage::GetSceneHandle(symbol);
    if (PreloadPackage::RuntimeDataScene* package = mhPreloadPackage.GetObject()) {
        package->SetName(name);
    }
}

namespace ScenePreload {

void Install() {
    SceneHooks& hooks = SceneHooks::Get();
    hooks.mpEmptyPreloadQueue = &EmptyQueue;
    hooks.mpCollectPreloadHandles = &CollectPreloadHandles;
    hooks.mpStartPreload = &StartPreload;
    // Edits a copy of the current hooks and writes it back, so hooks not named here keep their
    // values.
    PreloadPackage::Hooks preload = PreloadPackage::GetHooks();
    preload.mpGetQualityLevel = &RenderConfig::GetQualityLevel;
    preload.mpParkRenderThread = &ParkRenderThread;
    preload.mpGetSceneBatchSettings = &BottomSceneSettings;
    PreloadPackage::SetHooks(preload);
}

void Uninstall() {
    // Drained while the hooks are still set, so submissions finishing here can still reach the
    // services.
    PreloadPackage::DrainSubmissions();
    SceneHooks& hooks = SceneHooks::Get();
    hooks.mpEmptyPreloadQueue = nullptr;
    hooks.mpCollectPreloadHandles = nullptr;
    hooks.mpStartPreload = nullptr;
    PreloadPackage::SetHooks(PreloadPackage::Hooks());
    gpPendingSkipMap.reset();
}

// Gives -1 when no collection is pending or the scene had no package, and 0 when a package was
// found but the map is empty.
int32_t GetPendingSkipCount() {
    return gpPendingSkipMap ? static_cast<int32_t>(gpPendingSkipMap->size()) : -1;
}

} // namespace ScenePreload
