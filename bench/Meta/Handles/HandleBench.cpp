// Handles beside plain references in the same run:
//
//   HandleLookup/<subject>/<records>    making a Handle<T> from a resource name (a Symbol) through
//                                       the cache holding <records> records, names visited in a
//                                       shuffled order, beside std::unordered_map<uint64_t, void*>
//                                       ::find over the same names' values ("Reference"), and
//                                       the least any locked, counted look-up pays ("LockFloor"):
//                                       that find, then the work the cache's rules add to it, a
//                                       bucket lock taken and left and a reference added and
//                                       dropped on the element found
//   HandleLockedAccess/<subject>        the object pointer read through a held HandleLock<T> of a
//                                       loaded resource, beside a read of the object pointer
//                                       through a pointer to a holder ("Reference")
//
// The resource class and the location are the bench's own: the location serves named bytes
// from memory, and the class's open operation makes an object from them, so loading touches
// nothing outside this file but the cache.
#include "BenchSupport.h"
#include "Meta/Handles/BenchMemoryLocation.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include "CriticalSection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A resource whose content is its bytes.
struct BenchResource {
    std::vector<uint8_t> mBytes;

    // Operation 25: mode 1 answers whether the location holds the name, mode 2 reads the bytes
    // into a new object.
    static int32_t Open(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* request = static_cast<ResourceOpenRequest*>(userData);
        if (!request->mpLocation) {
            request->mpLocation = ResourceFindLocation(request->mName);
        }
        if (!request->mpLocation) {
            return request->mMode == ResourceOpenRequest::kModeLoad ? MetaOpResult_Failed
                                                                    : MetaOpResult_Succeed;
        }
        if (request->mMode == ResourceOpenRequest::kModeExists) {
            request->mbFound = request->mpLocation->HasResource(request->mName);
            return MetaOpResult_Succeed;
        }
        if (request->mMode != ResourceOpenRequest::kModeLoad) {
            return MetaOpResult_Succeed;
        }
        Ptr<DataStream> stream =
            request->mpLocation->OpenResource(request->mName, ResourceConcreteLocation::kOpenRead, 0);
        request->mbFound = static_cast<bool>(stream);
        if (!stream) {
            return MetaOpResult_Failed;
        }
        auto* object = new BenchResource();
        object->mBytes.resize(stream->GetSize());
        DataStreamOp op;
        op.mpBuffer = object->mBytes.data();
        op.mLength = static_cast<uint32_t>(object->mBytes.size());
        request->mpObject = object;
        if (!object->mBytes.empty() && !stream->Read(op)) {
            return MetaOpResult_Failed;
        }
        request->miBytesRead = static_cast<int32_t>(object->mBytes.size());
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<BenchResource>& meta) {
        meta.Extension("benchres")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_OpenResource, &BenchResource::Open>();
    }
};

} // namespace

ENGINE_TYPE_NAME_AS(BenchResource, "BenchResource");

namespace {

// The location, the cache and count records named "bench_<i>.benchres", for one benchmark.
// Torn down in the engine's order: the cache before the table, the location last, since
// records hold counted pointers to it.
class HandleBenchWorld {
public:
    explicit HandleBenchWorld(int64_t count) {
        bench::EnsureSecondThread();
        Thread::InitializeRegistry();
        mpLocation = std::make_unique<bench::BenchMemoryLocation>("<HandleBench>/", "Bench");
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        mNames.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            char text[40];
            std::snprintf(text, sizeof(text), "bench_%lld.benchres", static_cast<long long>(i));
            mNames.emplace_back(text);
            // The cache keeps its own reference, so the record stays after the handle goes.
            Handle<BenchResource> handle(mNames.back());
            mRecords.push_back(handle.GetHandleObjectInfo());
        }
    }
    ~HandleBenchWorld() {
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        mpLocation.reset();
    }
    HandleBenchWorld(const HandleBenchWorld&) = delete;
    HandleBenchWorld& operator=(const HandleBenchWorld&) = delete;

    bench::BenchMemoryLocation& Location() { return *mpLocation; }
    const std::vector<Symbol>& Names() const { return mNames; }
    const std::vector<HandleObjectInfo*>& Records() const { return mRecords; }

private:
    std::unique_ptr<bench::BenchMemoryLocation> mpLocation;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<Symbol> mNames;
    std::vector<HandleObjectInfo*> mRecords;
};

// The indexes 0..count-1 in a fixed shuffled order, so that neither side walks its memory in
// insertion order.
std::vector<uint32_t> ShuffledOrder(int64_t count) {
    std::vector<uint32_t> order(static_cast<size_t>(count));
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    std::mt19937_64 random(20240611u);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

// The reference map holds the same record pointers under the same 64-bit name values. It
// only yields the pointer; the handle also touches the record (its reference count), which is
// part of what a handle costs.
void BM_LookupReference(benchmark::State& state) {
    HandleBenchWorld world(state.range(0));
    std::unordered_map<uint64_t, void*> map;
    map.reserve(world.Names().size());
    for (size_t i = 0; i < world.Names().size(); ++i) {
        map.emplace(world.Names()[i].GetCRC(), world.Records()[i]);
    }
    std::vector<uint64_t> keys;
    for (uint32_t index : ShuffledOrder(state.range(0))) {
        keys.push_back(world.Names()[index].GetCRC());
    }
    size_t next = 0;
    for (auto _ : state) {
        const auto found = map.find(keys[next]);
        benchmark::DoNotOptimize(found->second);
        if (++next == keys.size()) {
            next = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor of a look-up that follows the cache's locking and counting rules: the reference
// map's find, the lock of the name's bucket (one of eight re-entrant critical sections, as the
// cache has) held around taking a reference, and the reference dropped again, as a handle's
// destruction does. Its two lock operations and two counter changes are the atomic
// read-modify-write instructions every handle look-up makes; the ratio of the handle to this
// subject is what the cache adds beyond them.
void BM_LookupLockFloor(benchmark::State& state) {
    // As large as a cache record and packed like the record pool's blocks, so that both sides
    // spread over as much memory once the records outgrow the caches.
    struct Counted {
        std::atomic<int32_t> miRefCount{1};
        unsigned char mRest[sizeof(HandleObjectInfo) - sizeof(std::atomic<int32_t>)];
    };
    HandleBenchWorld world(state.range(0));
    std::vector<Counted> elements(world.Names().size());
    std::unordered_map<uint64_t, Counted*> map;
    map.reserve(world.Names().size());
    for (size_t i = 0; i < world.Names().size(); ++i) {
        map.emplace(world.Names()[i].GetCRC(), &elements[i]);
    }
    std::vector<uint64_t> keys;
    for (uint32_t index : ShuffledOrder(state.range(0))) {
        keys.push_back(world.Names()[index].GetCRC());
    }
    CriticalSection locks[HandleObjectCache::kBucketCount];
    size_t next = 0;
    for (auto _ : state) {
        const uint64_t key = keys[next];
        CriticalSection& lock = locks[key & (HandleObjectCache::kBucketCount - 1)];
        lock.Enter();
        Counted* found = map.find(key)->second;
        found->miRefCount.fetch_add(1, std::memory_order_acq_rel);
        lock.Leave();
        benchmark::DoNotOptimize(found);
        found->miRefCount.fetch_add(-1, std::memory_order_acq_rel);
        if (++next == keys.size()) {
            next = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// One lookup is the handle's construction from the Symbol (the address, the bucket lock, the
// tree search and the reference) and its destruction (the reference dropped).
void BM_LookupHandle(benchmark::State& state) {
    HandleBenchWorld world(state.range(0));
    std::vector<Symbol> keys;
    for (uint32_t index : ShuffledOrder(state.range(0))) {
        keys.push_back(world.Names()[index]);
    }
    size_t next = 0;
    for (auto _ : state) {
        Handle<BenchResource> handle(keys[next]);
        benchmark::DoNotOptimize(handle.GetHandleObjectInfo());
        if (++next == keys.size()) {
            next = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // A lookup that made a record instead of finding one would time creation, not lookup.
    if (HandleObjectCache::Count() != static_cast<int32_t>(state.range(0)) ||
        world.Records().front() != Handle<BenchResource>(world.Names().front()).GetHandleObjectInfo()) {
        state.SkipWithError("a lookup did not find the existing record");
    }
}

// The reference for a held lock is a plain pointer dereference, not the hash-map lookup: code
// that holds a HandleLock already holds its record, so the alternative it replaces is code
// holding a pointer to wherever the object pointer lives, not code that searches for it. The
// holder is reached through a pointer, as the record is through the handle, so both sides do
// the same two dependent loads before the caller has the object.
struct ObjectHolder {
    void* mpObject = nullptr;
};

void BM_LockedAccessReference(benchmark::State& state) {
    auto object = std::make_unique<BenchResource>();
    auto holder = std::make_unique<ObjectHolder>();
    holder->mpObject = object.get();
    ObjectHolder* path = holder.get();
    for (auto _ : state) {
        // The compiler must assume path changed, so the loads are not hoisted out of the loop.
        benchmark::DoNotOptimize(path);
        auto* resource = static_cast<BenchResource*>(path->mpObject);
        benchmark::DoNotOptimize(resource);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LockedAccessHandleLock(benchmark::State& state) {
    HandleBenchWorld world(1);
    world.Location().Put(world.Names().front(), std::vector<uint8_t>(64, 0x5A));
    HandleLock<BenchResource> lock(Handle<BenchResource>(world.Names().front()));
    if (lock.GetObject() == nullptr) {
        state.SkipWithError("the resource did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(lock);
        BenchResource* resource = lock.GetObject();
        benchmark::DoNotOptimize(resource);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_LookupReference)->Name("HandleLookup/Reference")->Arg(1000)->Arg(100000);
BENCHMARK(BM_LookupLockFloor)->Name("HandleLookup/LockFloor")->Arg(1000)->Arg(100000);
BENCHMARK(BM_LookupHandle)->Name("HandleLookup/Handle")->Arg(1000)->Arg(100000);
BENCHMARK(BM_LockedAccessReference)->Name("HandleLockedAccess/Reference");
BENCHMARK(BM_LockedAccessHandleLock)->Name("HandleLockedAccess/HandleLock");
