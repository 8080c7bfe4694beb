/*
 * Submits a scene's listed resources as one load batch and finds those of them that the handle
 * cache already holds. Preload either calls SubmitPreload directly or wraps the call in a
 * SceneSubmission for a worker, so both routes filter and submit through the same code. The batch
 * may come from the caller, in which case it is filled and submitted here as well.
 * CollectCachedHandles is separate from that path and adds no loads.
 */
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/System/Preload/PreloadPackageMetaOps.h"

#include <algorithm>
#include <vector>

namespace PreloadPackage {

namespace {

// The options a job works with: the caller's, with its own copy of the skip map's names.
class SceneSubmission final : public QueuedSubmission {
public:
    // Copies the names from the caller's skip map, as that map may be gone when the job runs.
    // Indexing creates an empty handle for each name: SubmitPreload looks at the keys alone, so
    // the job need not hold the skipped resources. The options are then pointed at the copy, and a
    // null map stays null.
    SceneSubmission(const RuntimeDataScene& package, const PreloadOptions& options,
                    const BatchSettings& settings, AsyncLoadManager::Batch* batch)
        : QueuedSubmission(package.GetCacheRecord()), mPackage(package), mOptions(options),
          mSettings(settings), mpBatch(batch) {
        if (options.mpSkipMap != nullptr) {
            for (const auto& entry : *options.mpSkipMap) {
                mSkipMap[entry.first];
            }
        }
        mOptions.mpSkipMap = options.mpSkipMap != nullptr ? &mSkipMap : nullptr;
    }

    void Submit() override { mPackage.SubmitPreload(mOptions, mSettings, mpBatch); }

private:
    const RuntimeDataScene& mPackage;
    PreloadOptions mOptions;
    BatchSettings mSettings;
    // Not owned. A batch from the caller has to live until the job has ended; with null,
    // SubmitPreload makes its own.
    AsyncLoadManager::Batch* mpBatch;
    Map<Symbol, HandleBase> mSkipMap;
};

} // namespace

// The cache record is not copied, so a copy of a package without a name no longer gets its Symbol
// from the record.
RuntimeDataScene::RuntimeDataScene(const RuntimeDataScene& source)
    : mResources(source.mResources), mName(source.mName), mSceneName(source.mSceneName) {}

RuntimeDataScene& RuntimeDataScene::operator=(const RuntimeDataScene& source) {
    if (this != &source) {
        mResources = source.mResources;
        mName = source.mName;
        mSceneName = source.mSceneName;
    }
    return *this;
}

Symbol RuntimeDataScene::GetNameSymbol() const {
    if (mName.empty() && mpCacheRecord != nullptr) {
        return mpCacheRecord->GetObjectName();
    }
    return Symbol(mName);
}

void RuntimeDataScene::Preload(const PreloadOptions& options, AsyncLoadManager::Batch* batch) {
    const BatchSettings settings = GetDefaultBatchSettings();
    // A list of exactly kRunNowLimit keys still runs here. Waiting forces this route too, since a
    // queued job would let the call return before the loads were even submitted.
    if (mResources.GetSize() <= kRunNowLimit || options.mbRunNow || options.mbWait) {
        SubmitPreload(options, settings, batch);
        return;
    }
    // The queue takes ownership of the submission and deletes it.
    QueueSubmission(new SceneSubmission(*this, options, settings, batch));
}

void RuntimeDataScene::SubmitPreload(const PreloadOptions& options, const BatchSettings& settings,
                                     AsyncLoadManager::Batch* batch) const {
    const Symbol owner = GetNameSymbol();
    // Keeps a batch made here alive until the function returns. The settings are used for that
    // batch alone; one passed in keeps the clock and time base it was made with.
    std::unique_ptr<AsyncLoadManager::Batch> own;
    if (batch == nullptr) {
        own = std::make_unique<AsyncLoadManager::Batch>(owner, settings.mClockId, settings.mfTimeBase);
        batch = own.get();
    }
    // One request serves every key, so all of them share the same delay, priority and number of
    // batches to stay loaded for.
    AsyncLoadRequest request;
    request.mPriority = options.mbWait ? 0 : -1;
    request.mfStartTime = options.mfDelay;
    request.mfEndTime = -1.0f;
    request.mKeepBatches = options.mPriorityBias;
    request.mbSkipSound = false;
    request.mbWait = options.mbWait;
    request.mContext = owner;
    for (const ResourceKey& key : mResources) {
        if (options.mpSkipMap != nullptr &&
            options.mpSkipMap->find(key.mResourceName) != options.mpSkipMap->end()) {
            continue;
        }
        if (options.mbVisibleOnly && !key.mVisible) {
            continue;
        }
        // A key whose class is not registered has no type to load it as, and is passed over
        // without failing the rest.
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(key.mMetaClassDescriptionCrc);
        if (type == nullptr) {
            continue;
        }
        AddToBatch(batch, key.mResourceName, type, request);
    }
    // Runs even when every key was skipped. For a caller's batch this also submits whatever the
    // caller had added to it before.
    AsyncLoadManager::SubmitBatch(batch);
    // The wait comes first, so that the render thread is parked once the loads are done. The
    // parking hook belongs to the main thread, hence the thread test.
    if (options.mbWait && IsMainThread()) {
        AsyncLoadManager::WaitForBatch(batch);
        if (GetHooks().mpParkRenderThread != nullptr) {
            GetHooks().mpParkRenderThread();
        }
    }
}

// The map is not emptied first, and the result is its full size: with 2 entries already in it and
// 3 new names found, 5 is returned. A name already present gets the handle found here.
int32_t RuntimeDataScene::CollectCachedHandles(Map<Symbol, HandleBase>& out, uint32_t filter) const {
    for (const ResourceKey& key : mResources) {
        HandleBase handle;
        if (GetCachedHandle(key, handle, filter)) {
            out[key.mResourceName] = handle;
        }
    }
    return static_cast<int32_t>(out.size());
}

// On false, out is left untouched. Keys with an unregistered class or not needed at the current
// quality are turned down before the cache is searched.
bool GetCachedHandle(const ResourceKey& key, HandleBase& out, uint32_t) {
    if (MetaClassDescription::FindByTypeCrc(key.mMetaClassDescriptionCrc) == nullptr ||
        !key.IsNeededAtQuality(GetQualityLevel())) {
        return false;
    }
    HandleBase handle =
        HandleObjectCache::FindHandle(ResourceAddress(eResourceScheme_Locator, key.mResourceName, nullptr));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // Both a missing record and the cache's shared null record mean that nothing is held under
    // this name.
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        return false;
    }
    // Turns down a resource that is not loaded but still could be. A loaded one passes.
    if (!handle.IsLoaded() && handle.IsLoadedOrLoadable()) {
        return false;
    }
    out = handle;
    return true;
}

Handle<RuntimeDataScene> GetSceneHandle(const Symbol& name) {
    return Handle<RuntimeDataScene>(name);
}

// --- Meta-operations ---

int32_t RuntimeDataScene::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData) {
    return SetPackageName(object, userData, &RuntimeDataScene::mName);
}

int32_t RuntimeDataScene::MetaAddToCache(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    // Noting the record lets GetNameSymbol answer for an unnamed package and gives queued
    // submissions something to lock.
    return AddPackageToCache(object, description, member, userData, &RuntimeDataScene::mpCacheRecord);
}

int32_t RuntimeDataScene::MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData) {
    return RemovePackageFromCache(object, description, member, userData, &RuntimeDataScene::mpCacheRecord);
}

// The resource list is the one registered member; the package name, scene name and cache record
// are not.
void RuntimeDataScene::DescribeMeta(MetaClassBuilder<RuntimeDataScene>& meta) {
    meta.Extension(kSceneFileSuffix)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetObjectName, &RuntimeDataScene::MetaSetName>()
        .Operation<MetaOperation_AddToCache, &RuntimeDataScene::MetaAddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &RuntimeDataScene::MetaRemoveFromCache>()
        .Member<&RuntimeDataScene::mResources>("mResources");
}

} // namespace PreloadPackage
