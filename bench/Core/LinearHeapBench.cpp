// The linear heap and the asynchronous-loading heap beside glibc's malloc in the same run.
//
// LinearAlloc: one allocation per iteration; every kBatch allocations everything is released
// at once (a Reset for the linear heap, a free of each block for glibc), so the time per
// iteration is the cost of one allocation including its share of the release.
// AsyncPair: one allocate + release pair per iteration, on one thread and on four at once.
#include "BenchSupport.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/LinearHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>

namespace {

// Small enough that glibc's released blocks stay below its trim threshold, so the
// reference never pays for returning memory to the system.
constexpr uint32_t kBatch = 64;

void LinearAllocReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    const auto size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    uint32_t count = 0;
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        blocks[count] = block;
        if (++count == kBatch) {
            for (void* each : blocks) {
                std::free(each);
            }
            count = 0;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::free(blocks[i]);
    }
}

void LinearAllocLinearHeap(benchmark::State& state) {
    bench::EnsureSecondThread();
    const auto size = static_cast<uint64_t>(state.range(0));
    LinearHeap heap;
    uint32_t count = 0;
    for (auto _ : state) {
        void* block = heap.Alloc(size, 16);
        benchmark::DoNotOptimize(block);
        if (++count == kBatch) {
            heap.Reset();
            count = 0;
        }
    }
    state.counters["pages"] = heap.GetPageCount();
}

void EnsureAsyncHeap() {
    static std::once_flag once;
    // Lives until the program ends.
    std::call_once(once, [] { AsyncLoadingHeap::Create(); });
}

void AsyncPairReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void AsyncPairAsyncLoadingHeap(benchmark::State& state) {
    bench::EnsureSecondThread();
    EnsureAsyncHeap();
    const auto size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* block = AsyncLoadingHeap::Alloc(size, 16);
        benchmark::DoNotOptimize(block);
        AsyncLoadingHeap::Free(block);
    }
}

} // namespace

BENCHMARK(LinearAllocReference)->Name("LinearAlloc/Reference")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(LinearAllocLinearHeap)->Name("LinearAlloc/LinearHeap")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(AsyncPairReference)
    ->Name("AsyncPair/Reference")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Threads(1)
    ->Threads(4);
BENCHMARK(AsyncPairAsyncLoadingHeap)
    ->Name("AsyncPair/AsyncLoadingHeap")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Threads(1)
    ->Threads(4);
