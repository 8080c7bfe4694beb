// The engine heap's allocate+free pair beside glibc's malloc+free, on one thread and on
// eight threads at once.
#include "BenchSupport.h"
#include "Core/Memory/EngineHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The argument is the block size in bytes, and with Threads(8) eight threads run this loop at
// once. The call ahead of the loop is outside the timed region.
void HeapPairReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        // Lets the pointer escape; otherwise the compiler may remove the malloc and free as a pair
        // without effect.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void HeapPairEngineHeap(benchmark::State& state) {
    bench::EnsureSecondThread();
    const uint64_t size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* block = EngineHeap::Alloc(size, 16);
        benchmark::DoNotOptimize(block);
        EngineHeap::Free(block);
    }
}

// Calls the global allocation functions directly instead of through a new expression, so no object
// is constructed and whichever operator new the program links is the one measured.
void HeapPairOperatorNew(benchmark::State& state) {
    bench::EnsureSecondThread();
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = ::operator new(size);
        benchmark::DoNotOptimize(block);
        ::operator delete(block);
    }
}

} // namespace

// Each size runs at each thread count, giving 3 x 2 = 6 runs per subject.
BENCHMARK(HeapPairReference)
    ->Name("HeapPair/Reference")
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096)
    ->Threads(1)
    ->Threads(8);
BENCHMARK(HeapPairEngineHeap)
    ->Name("HeapPair/EngineHeap")
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096)
    ->Threads(1)
    ->Threads(8);
BENCHMARK(HeapPairOperatorNew)
    ->Name("HeapPair/OperatorNew")
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096)
    ->Threads(1)
    ->Threads(8);
