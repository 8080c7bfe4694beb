// EventStore: 100,000 events of four integer values each, opened, filled and closed through
// the event-log channel into a registered store (Store), beside appending the same four
// {key, type, level, value} records per event to a preallocated flat array (Reference). The
// store's open page is handed over whenever it fills, and the end of every 1,000 events stands
// for a frame's end (EventLog::FlushAll), where the handed-over page is let go: the store's
// storage lives only in the memory cache, so pages are never written.
//
// StoreCopy: the store's own share alone: the same closed event (four values) handed 100,000
// times to the registered store's event log, as the channel hands it over, with the same
// frames' ends.
//
// Counter MallocPerEvent: calls of malloc (beneath the engine heap) per event while the
// events were logged; pages of the page heap and the page records are the only allocations,
// shared by the events of a page.
#include "MallocCount.h"
#include "SharedHandleCache.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLogStoreRegistry.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kEvents = 100000;
constexpr int64_t kEventsPerFrame = 1000;
constexpr int32_t kLevel = 10;

const Symbol& Key(int index) {
    static const Symbol keys[4] = {Symbol("Scene"), Symbol("Agent"), Symbol("Frame"), Symbol("Value")};
    return keys[index];
}

// The services the channel and the store need, made once for the program's life, and the
// registered store over a storage of the memory cache.
void EnsureStore() {
    static const bool made = [] {
        Thread::InitializeRegistry();
        EventLog::CreateRegistry();
        bench::EnsureHandleCache();
        EventLogStoreRegistry::Create();
        ResourceAddress address;
        address.InitFromStringWithMode(String("bench.estore"), eResourceScheme_CVCache);
        auto* storage = new EventStorage();
        storage->SetName(String("bench.estore"));
        Handle<EventStorage> handle;
        handle.SetObjectInfo(
            HandleObjectCache::AddCachedObject(address, storage, GetMetaClassDescription<EventStorage>())
                .GetHandleObjectInfo());
        EventLogStoreRegistry::Get()->Add(String("bench"), handle, {}, {});
        return true;
    }();
    (void)made;
}

struct FlatRecord {
    uint64_t mKey;
    uint8_t mType;
    int8_t mLevel;
    int64_t mValue;
};

void EventStoreReference(benchmark::State& state) {
    std::vector<FlatRecord> records(static_cast<size_t>(kEvents) * 4);
    for (auto _ : state) {
        size_t at = 0;
        for (int64_t event = 0; event < kEvents; ++event) {
            for (int key = 0; key < 4; ++key) {
                records[at++] = FlatRecord{Key(key).GetCRC(), 1, kLevel, event + key};
            }
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void EventStoreStore(benchmark::State& state) {
    EnsureStore();
    uint64_t mallocs = 0;
    for (auto _ : state) {
        malloc_count::Start();
        for (int64_t event = 0; event < kEvents; ++event) {
            EventLog::BeginEvent(__FILE__, __LINE__);
            for (int key = 0; key < 4; ++key) {
                EventLog::AddDataInt64(Key(key), event + key, kLevel, eEventDataAppend);
            }
            EventLog::EndEvent();
            if ((event + 1) % kEventsPerFrame == 0) {
                EventLog::FlushAll();
            }
        }
        mallocs += malloc_count::Stop();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["MallocPerEvent"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations() * kEvents);
}

void EventStoreStoreCopy(benchmark::State& state) {
    EnsureStore();
    EventLog_Store* store = EventLogStoreRegistry::Get()->Find(String("bench"));
    LinearHeap heap(4096);
    EventLoggerEvent* event = EventLoggerEvent::Create(heap);
    for (int key = 0; key < 4; ++key) {
        event->AddValue(Key(key), EventValue::MakeInt(key, kLevel), eEventDataAppend);
    }
    uint64_t mallocs = 0;
    for (auto _ : state) {
        malloc_count::Start();
        for (int64_t index = 0; index < kEvents; ++index) {
            event->mEventID = static_cast<uint32_t>(index + 1);
            store->OnEndEvent(*event);
            if ((index + 1) % kEventsPerFrame == 0) {
                EventLog::FlushAll();
            }
        }
        mallocs += malloc_count::Stop();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["MallocPerEvent"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations() * kEvents);
}

} // namespace

BENCHMARK(EventStoreStoreCopy)->Name("EventStore/StoreCopy/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(EventStoreReference)->Name("EventStore/Reference/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(EventStoreStore)->Name("EventStore/Store/100000")->Unit(benchmark::kMillisecond);
