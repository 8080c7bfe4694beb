// Submitting preload packages to the asynchronous loader beside plain loops doing the same
// look-ups and the same additions, in the same run:
//
//   PreloadScene/<subject>/10000    a scene package of 10,000 keys (no skip map, every key
//                                   visible) submitted on the calling thread into a batch
//                                   ("Package"), beside a loop over the same keys looking each
//                                   class up and adding the same load to one batch
//                                   ("Reference")
//   PreloadNode/<subject>/100000    a dialog node's preload from 50,000 s into a vector of
//                                   100,000 resources (one first used every second) with a
//                                   window of 1,000 s ("Package"), beside std::lower_bound on the
//                                   vector plus the same look-ups and additions ("Reference")
//
// Goals, as time ratios (lower is faster): PreloadScene <= 1.2, PreloadNode <= 1.3.
//
// The resources are in no location: the first pass makes their cache records and sees their
// loads fail, and every later pass, of either subject, finds them failed and is refused at once.
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/System/Preload/PreloadPackage.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int32_t kSceneKeys = 10000;
constexpr int32_t kNodeResources = 100000;
constexpr float kNodeStart = 50000.0f;
constexpr float kNodeWindow = 1000.0f;

// What a running game has for loading: the job scheduler, the handle cache and the loader.
struct PreloadWorld {
    PreloadWorld() {
        Thread::InitializeRegistry();
        SyncEventPool::Create();
        AsyncLoadingHeap::Create();
        CVAllocatorsInitialize();
        if (!JobScheduler::Exists()) {
            JobScheduler::Create(4);
        }
        PropertySetDescriptions::RegisterPropertySetTypes();
        PreloadPackage::RegisterTypes();
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        AsyncLoadManager::Initialize();
        const uint64_t type = GetMetaClassDescription<PropertySet>()->mHash;
        for (int32_t i = 0; i < kSceneKeys; ++i) {
            PreloadPackage::ResourceKey key;
            key.mResourceName = Symbol(("scene_resource_" + std::to_string(i) + ".prop").c_str());
            key.mMetaClassDescriptionCrc = type;
            key.mVisible = true;
            mScene.mResources.Push(key);
        }
        mScene.SetName(String("bench.scene.preloadpackagerts"));
        PreloadDlgObjIdAndResourceVector* vector = mDialog.mDialogResourceVectors.AppendDefault();
        vector->mID = DlgObjID(uint64_t{1});
        for (int32_t i = 0; i < kNodeResources; ++i) {
            PreloadDialogResourceInfo* info = vector->mVector.AppendDefault();
            info->mResourceKey.mResourceName =
                Symbol(("node_resource_" + std::to_string(i) + ".prop").c_str());
            info->mResourceKey.mMetaClassDescriptionCrc = type;
            info->mResourceKey.mRenderQualities.mWords[0] = 0; // every quality level
            info->mResourceSeenTimes.mfEarliest = static_cast<float>(i);
            info->mResourceSeenTimes.mfLatest = static_cast<float>(i) + 2.0f;
        }
        mDialog.SetName(String("bench.dlog.preloadpackagertd"));
        // Every record is made and its load has failed before anything is timed.
        const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
        AsyncLoadManager::Batch warm(Symbol("warm"), settings.mClockId, settings.mfTimeBase);
        AsyncLoadRequest request;
        for (const PreloadPackage::ResourceKey& key : mScene.mResources) {
            AsyncLoadManager::AddToBatch(&warm,
                                         ResourceAddress(eResourceScheme_Locator, key.mResourceName, nullptr),
                                         GetMetaClassDescription<PropertySet>(), request);
        }
        for (const PreloadDialogResourceInfo& info : vector->mVector) {
            AsyncLoadManager::AddToBatch(
                &warm, ResourceAddress(eResourceScheme_Locator, info.mResourceKey.mResourceName, nullptr),
                GetMetaClassDescription<PropertySet>(), request);
        }
        AsyncLoadManager::SubmitBatch(&warm);
        AsyncLoadManager::WaitForBatch(&warm);
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    PreloadPackage::RuntimeDataScene mScene;
    PreloadPackage::RuntimeDataDialog mDialog;
};

PreloadWorld& World() {
    static PreloadWorld* sWorld = new PreloadWorld();
    return *sWorld;
}

ResourceAddress PlainAddress(const Symbol& name) {
    return ResourceAddress(eResourceScheme_Locator, name, nullptr);
}

void PreloadScenePackage(benchmark::State& state) {
    PreloadWorld& world = World();
    PreloadPackage::PreloadOptions options;
    options.mbRunNow = true;
    const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
    for (auto _ : state) {
        AsyncLoadManager::Batch batch(Symbol("bench"), settings.mClockId, settings.mfTimeBase);
        world.mScene.SubmitPreload(options, settings, &batch);
        benchmark::DoNotOptimize(batch.mpRoot);
    }
    state.SetItemsProcessed(state.iterations() * kSceneKeys);
}

void PreloadSceneReference(benchmark::State& state) {
    PreloadWorld& world = World();
    const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mfEndTime = -1.0f;
    request.mContext = Symbol("bench");
    for (auto _ : state) {
        AsyncLoadManager::Batch batch(Symbol("bench"), settings.mClockId, settings.mfTimeBase);
        for (const PreloadPackage::ResourceKey& key : world.mScene.mResources) {
            if (MetaClassDescription* type =
                    MetaClassDescription::FindByTypeCrc(key.mMetaClassDescriptionCrc)) {
                AsyncLoadManager::AddToBatch(&batch, PlainAddress(key.mResourceName), type, request);
            }
        }
        AsyncLoadManager::SubmitBatch(&batch);
        benchmark::DoNotOptimize(batch.mpRoot);
    }
    state.SetItemsProcessed(state.iterations() * kSceneKeys);
}

PreloadPackage::DialogPreloadRequest NodeRequest() {
    PreloadPackage::DialogPreloadRequest request;
    request.mVectorNode = DlgObjID(uint64_t{1});
    request.mStartedNode = DlgObjID(uint64_t{2});
    request.mfStartTime = kNodeStart;
    request.mfWindow = kNodeWindow;
    request.mbFromNode = false;
    return request;
}

void PreloadNodePackage(benchmark::State& state) {
    PreloadWorld& world = World();
    const PreloadPackage::DialogPreloadRequest request = NodeRequest();
    const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
    for (auto _ : state) {
        world.mDialog.SubmitPreload(request, settings);
    }
}

void PreloadNodeReference(benchmark::State& state) {
    PreloadWorld& world = World();
    const DCArray<PreloadDialogResourceInfo>& vector = world.mDialog.mDialogResourceVectors[0].mVector;
    const PreloadPackage::BatchSettings settings = PreloadPackage::GetDefaultBatchSettings();
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mfEndTime = -1.0f;
    request.mContext = Symbol("bench");
    for (auto _ : state) {
        AsyncLoadManager::Batch batch(Symbol("bench"), settings.mClockId, settings.mfTimeBase);
        const PreloadDialogResourceInfo* first = std::lower_bound(
            vector.begin(), vector.end(), kNodeStart, [](const PreloadDialogResourceInfo& info, float time) {
                return info.mResourceSeenTimes.mfEarliest < time;
            });
        for (const PreloadDialogResourceInfo* info = first; info != vector.end(); ++info) {
            if (info->mResourceSeenTimes.mfEarliest > kNodeStart + kNodeWindow) {
                break;
            }
            if (MetaClassDescription* type =
                    MetaClassDescription::FindByTypeCrc(info->mResourceKey.mMetaClassDescriptionCrc)) {
                request.mfStartTime = info->mResourceSeenTimes.mfEarliest - kNodeStart;
                AsyncLoadManager::AddToBatch(&batch, PlainAddress(info->mResourceKey.mResourceName), type,
                                             request);
            }
        }
        AsyncLoadManager::SubmitBatch(&batch);
        benchmark::DoNotOptimize(batch.mpRoot);
    }
}

} // namespace

BENCHMARK(PreloadScenePackage)->Name("PreloadScene/Package/10000")->Unit(benchmark::kMicrosecond);
BENCHMARK(PreloadSceneReference)->Name("PreloadScene/Reference/10000")->Unit(benchmark::kMicrosecond);
BENCHMARK(PreloadNodePackage)->Name("PreloadNode/Package/100000")->Unit(benchmark::kMicrosecond);
BENCHMARK(PreloadNodeReference)->Name("PreloadNode/Reference/100000")->Unit(benchmark::kMicrosecond);
