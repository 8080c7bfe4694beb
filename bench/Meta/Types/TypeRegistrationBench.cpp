// Start-up type registration: the time of one RegisterEngineTypes after a registry shut-down,
// and the engine-heap bytes it leaves allocated (the counter "heap_bytes"). No reference: this
// is a measurement of start-up cost, read against earlier runs of the same program.
#include "Core/Memory/EngineHeap.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Types/EngineTypeRegistration.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void TypeRegistration_Engine(benchmark::State& state) {
    int64_t retained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MetaClassDescription::ShutdownRegistry();
        const int64_t before = EngineHeap::GetBytesInUse();
        state.ResumeTiming();
        RegisterEngineTypes();
        state.PauseTiming();
        retained = EngineHeap::GetBytesInUse() - before;
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = static_cast<double>(retained);
    MetaClassDescription::ShutdownRegistry();
}
BENCHMARK(TypeRegistration_Engine)->Unit(benchmark::kMicrosecond);

} // namespace
