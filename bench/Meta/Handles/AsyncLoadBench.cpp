// The asynchronous loader beside loading one by one in the same run:
//
//   AsyncLoad/Reference/<count>   <count> small resources loaded one after another on the main
//                                 thread through HandleObjectInfo::Load (the default open: a
//                                 MetaStream over the resource's bytes)
//   AsyncLoad/Loader/<count>      the same resources requested from the asynchronous loader,
//                                 all due now, then AsyncLoadManager::Update until every one is
//                                 attached (wall time, the main thread spinning on Update)
//   AsyncLoad/LoaderMainThread/<count>
//                                 the same load, timing only the main thread's own work: the
//                                 LoadAsync calls and the Update calls that finished something
//                                 (what a frame pays; the reads happen on job threads)
//
// Both sides read the same bytes from the same memory location through the same class
// operations, so the ratio shows what reading on job threads in parallel (and finishing on
// the main thread) gains or costs against a plain synchronous loop. Each iteration first
// unloads every record (untimed).
#include "BenchSupport.h"
#include "Meta/Handles/AsyncLoadBenchRuns.h"
#include "Meta/Handles/BenchMemoryLocation.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// A small resource: an int32 and a short text.
struct AsyncBenchResource {
    int32_t mValue = 0;
    String mText;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<AsyncBenchResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        if (stream->SerializeInt32(&self->mValue) != 4 || stream->SerializeString(&self->mText) == 0) {
            return MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<AsyncBenchResource>& meta) {
        meta.Extension("asyncbenchres")
            .DefaultObjectFunctions()
            .Member<&AsyncBenchResource::mValue>("mValue")
            .Operation<MetaOperation_Serialize, &AsyncBenchResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace

ENGINE_TYPE_NAME_AS(AsyncBenchResource, "AsyncBenchResource");

namespace {

std::vector<uint8_t> ResourceBytes(int32_t value) {
    AsyncBenchResource object;
    object.mValue = value;
    object.mText = String("a small resource");
    return bench::SerializedResourceBytes(&object, GetMetaClassDescription<AsyncBenchResource>());
}

// Scheduler, location, cache, loader and count records, torn down in the engine's order.
class AsyncBenchWorld {
public:
    explicit AsyncBenchWorld(int64_t count) {
        bench::EnsureSecondThread();
        Thread::InitializeRegistry();
        mMadeEvents = SyncEventPool::Create();
        mMadeScheduler = JobScheduler::Create();
        mMadeHeap = AsyncLoadingHeap::Create();
        mpLocation = std::make_unique<bench::BenchMemoryLocation>("<AsyncLoadBench>/", "AsyncBench");
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        AsyncLoadManager::Initialize();
        for (int64_t i = 0; i < count; ++i) {
            char text[48];
            std::snprintf(text, sizeof(text), "async_%lld.asyncbenchres", static_cast<long long>(i));
            const Symbol name(text);
            mpLocation->Put(name, ResourceBytes(static_cast<int32_t>(i)));
            mHandles.push_back(HandleObjectCache::FindOrCreateInfo(
                mpLocation->GetAddress().MakeChild(name), GetMetaClassDescription<AsyncBenchResource>()));
        }
    }
    ~AsyncBenchWorld() {
        AsyncLoadManager::Shutdown();
        mHandles.clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        mpLocation.reset();
        if (mMadeHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mMadeScheduler) {
            JobScheduler::Destroy();
        }
        if (mMadeEvents) {
            SyncEventPool::Destroy();
        }
    }
    AsyncBenchWorld(const AsyncBenchWorld&) = delete;
    AsyncBenchWorld& operator=(const AsyncBenchWorld&) = delete;

    std::vector<HandleBase>& Handles() { return mHandles; }

private:
    bool mMadeEvents = false;
    bool mMadeScheduler = false;
    bool mMadeHeap = false;
    std::unique_ptr<bench::BenchMemoryLocation> mpLocation;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<HandleBase> mHandles;
};

void BM_LoadReference(benchmark::State& state) {
    AsyncBenchWorld world(state.range(0));
    bench::RunReference(state, world.Handles());
}

void BM_LoadLoader(benchmark::State& state) {
    AsyncBenchWorld world(state.range(0));
    bench::RunLoader(state, world.Handles());
}

void BM_LoadLoaderMainThread(benchmark::State& state) {
    AsyncBenchWorld world(state.range(0));
    bench::RunLoaderMainThread(state, world.Handles());
}

} // namespace

BENCHMARK(BM_LoadReference)->Name("AsyncLoad/Reference")->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLoader)->Name("AsyncLoad/Loader")->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLoaderMainThread)
    ->Name("AsyncLoad/LoaderMainThread")
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
