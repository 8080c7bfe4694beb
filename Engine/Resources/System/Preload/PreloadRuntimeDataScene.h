// PreloadPackage::RuntimeDataScene: the preload package of one scene (a "preloadpackagerts"
// resource, made by the content tools; the engine reads it and never writes it). It lists the
// resources the scene needs as keys; scene opening keeps the cached ones that the package names
// across the switch (CollectCachedHandles) and submits the others to the asynchronous loader
// (Preload), and scripts submit a package ahead of time or measure its video memory.
//
// Stored form: the one member mResources (DCArray<PreloadPackage::ResourceKey>), through the
// default serializer. Besides it the package keeps its own resource name (set by the naming
// operation 22) and its cache record (stored by operation 72 once the default add-to-cache
// succeeded, cleared by 73 once the default removal succeeded), and the name of the scene that
// last used it.
//
// Threads: loaded and named on the loader's threads like every resource; Preload and
// CollectCachedHandles run on the main thread, a submission in a job on a worker (a lock on the
// package's cache record keeps the package loaded meanwhile; nothing changes it while loaded).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/System/Preload/PreloadPackage.h"

#include <cstdint>

class HandleObjectInfo;

namespace PreloadPackage {

class RuntimeDataScene {
public:
    // Packages of more resources than this are submitted in a job unless asked otherwise.
    static constexpr int32_t kRunNowLimit = 16;

    RuntimeDataScene() = default;
    RuntimeDataScene(const RuntimeDataScene& source);
    RuntimeDataScene& operator=(const RuntimeDataScene& source);
    ~RuntimeDataScene() = default;

    static const char* GetFileSuffix() { return kSceneFileSuffix; }

    // Submits the keys to the asynchronous loader: on the calling thread when the package has
    // at most kRunNowLimit keys or the options ask to run now or to wait, else in a job (which
    // holds copies of the options and of the skip map's names). batch, when given, receives the
    // loads; otherwise a batch of the package's own is made with the loader's default settings.
    // A job may outlive the call: a caller's batch must then outlive the job.
    void Preload(const PreloadOptions& options, AsyncLoadManager::Batch* batch);
    // The submission itself (Preload's body): every key that is not in the skip map, passes the
    // visible-only test and whose class is registered, added with the options' delay and bias;
    // the batch is closed; with the wait option on the main thread, waited for, and the render
    // thread parked once. The render quality is not consulted.
    void SubmitPreload(const PreloadOptions& options, const BatchSettings& settings,
                       AsyncLoadManager::Batch* batch) const;

    // Enters into out, under each key's resource name, the cached handle of every key whose
    // class is registered and which counts at the current quality level, when that handle is
    // loaded or cannot be loaded; returns the map's size. The filter word is not read.
    int32_t CollectCachedHandles(Map<Symbol, HandleBase>& out, uint32_t filter = 0) const;

    // The package's resource name (its Symbol names its batches and owns its loads).
    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    // The Symbol of the name: the name's own, or (for a package the cache loaded and nothing
    // named) its cache record's, which is the same.
    Symbol GetNameSymbol() const;
    HandleObjectInfo* GetCacheRecord() const { return mpCacheRecord; }
    // The scene that last started this package's preload.
    const String& GetSceneName() const { return mSceneName; }
    void SetSceneName(const String& name) { mSceneName = name; }

    DCArray<ResourceKey> mResources;

    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<RuntimeDataScene>& meta);

private:
    String mName;
    String mSceneName;
    HandleObjectInfo* mpCacheRecord = nullptr;
};

// The cached handle of the key's plain-name address and class, when the cache holds it and it
// is loaded or cannot be loaded. The filter word is not read.
bool GetCachedHandle(const ResourceKey& key, HandleBase& out, uint32_t filter = 0);

// The handle of the package named name (a plain-name address, class RuntimeDataScene); nothing
// is loaded.
Handle<RuntimeDataScene> GetSceneHandle(const Symbol& name);

} // namespace PreloadPackage

ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataScene);
