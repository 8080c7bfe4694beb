// The preload recorder's cost per recorded program use as a recording grows, in one run. The
// reference of each family is the same work at 100 entries:
//
//   EffectPreloadGrow/Reference     recordings of 100 distinct programs, each used twice (the
//                                   first use adds its entry, the second finds it)
//   EffectPreloadGrow/Entries10000  the same with recordings of 10,000 programs
//   EffectPreloadRepeat/Reference   uses of programs already recorded, in a recording of 100
//   EffectPreloadRepeat/Entries10000  the same in a recording of 10,000
//
// Every iteration makes 20,000 uses (Grow) or one use (Repeat), so the times compare directly;
// the counter "per_use" gives seconds per use. The ratio to the reference should be at most
// about 2: entries are found through a hash index, so a use does not grow with the recording
// (a linear search would make the 10,000 case about a hundred times dearer).
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStreamMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// "<User>/" for the benchmark: every created pack is a stream in memory.
class MemoryUserLocation final : public ResourceConcreteLocation {
public:
    MemoryUserLocation() : ResourceConcreteLocation(Symbol("<User>/"), 1) {}
    bool GetResourceSymbols(ResourceSymbolSet&, const String*) override { return true; }
    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol&) override { return false; }
    int32_t GetResourceAccess(const Symbol&) override { return 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override {
        return Ptr<DataStream>(new DataStreamMemory(ResourceAddress(), 0x10000, nullptr));
    }
};

// The program use number i: distinct static and dynamic keys for every i.
bool RecordUse(uint32_t i) {
    const uint32_t staticKey[2] = {i * 2654435761u, i & 0x3FFFFFu};
    return K4EffectPreload::RecordEffect(i % 226, staticKey, (i * 40503u) & 0x3FFFFFFFu, 0, -1.0f);
}

void SetCounters(benchmark::State& state, int64_t usesPerIteration) {
    state.SetItemsProcessed(state.iterations() * usesPerIteration);
    // Seconds per use (printed with its SI prefix, "52n" = 52 ns).
    state.counters["per_use"] = benchmark::Counter(static_cast<double>(state.iterations() * usesPerIteration),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr uint32_t kGrowUses = 20000;

void EffectPreloadGrow(benchmark::State& state, uint32_t count) {
    MemoryUserLocation user;
    K4EffectPreload::Initialize();
    K4EffectPreload::SetAutoRecordingEnabled(true);
    auto record = [count] {
        for (uint32_t i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(RecordUse(i));
        }
        for (uint32_t i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(RecordUse(i));
        }
    };
    // A first recording outside the timing: the recorder keeps its tables' memory from one
    // recording to the next, so the timed ones measure the uses, not the first touch of fresh
    // pages.
    K4EffectPreload::RecordScene("Bench.scene");
    record();
    for (auto _ : state) {
        for (uint32_t recording = 0; recording < kGrowUses / (2 * count); ++recording) {
            state.PauseTiming();
            // Ends the last recording (its sort and write are the frame's, not a use's) and
            // begins the next, empty.
            K4EffectPreload::RecordScene("Bench.scene");
            state.ResumeTiming();
            record();
        }
    }
    K4EffectPreload::Shutdown();
    SetCounters(state, kGrowUses);
}

void EffectPreloadRepeat(benchmark::State& state, uint32_t count) {
    MemoryUserLocation user;
    K4EffectPreload::Initialize();
    K4EffectPreload::SetAutoRecordingEnabled(true);
    K4EffectPreload::RecordScene("Bench.scene");
    for (uint32_t i = 0; i < count; ++i) {
        RecordUse(i);
    }
    uint32_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RecordUse(next));
        next = next + 1 == count ? 0 : next + 1;
    }
    K4EffectPreload::Shutdown();
    SetCounters(state, 1);
}

} // namespace

BENCHMARK_CAPTURE(EffectPreloadGrow, Reference, 100u);
BENCHMARK_CAPTURE(EffectPreloadGrow, Entries10000, 10000u);
BENCHMARK_CAPTURE(EffectPreloadRepeat, Reference, 100u);
BENCHMARK_CAPTURE(EffectPreloadRepeat, Entries10000, 10000u);
