// TLSF and the string heap beside glibc's malloc: an allocate + release pair of one size,
// repeated. The process starts a second thread before any measurement, because glibc skips
// its lock prefixes while a process has only one thread, which no engine process is.
#include "Core/Memory/StringHeap.h"
#include "Core/Memory/Tlsf.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

const bool gSecondThreadStarted = [] {
    std::thread([] {}).join();
    return true;
}();

void BM_GlibcMallocFree(benchmark::State& state) {
    benchmark::DoNotOptimize(gSecondThreadStarted);
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void BM_TlsfMallocFree(benchmark::State& state) {
    benchmark::DoNotOptimize(gSecondThreadStarted);
    constexpr uint64_t kBytes = 4 << 20;
    std::unique_ptr<uint64_t[]> memory(new uint64_t[kBytes / 8]);
    Tlsf::Control* control = Tlsf::CreateWithPool(memory.get(), kBytes);
    // Some live blocks, so that the pair works on a pool with neighbours and several lists.
    void* live[64];
    for (int i = 0; i < 64; ++i) {
        live[i] = Tlsf::Malloc(control, 16 + i * 24);
    }
    const auto size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* block = Tlsf::Malloc(control, size);
        benchmark::DoNotOptimize(block);
        Tlsf::Free(control, block);
    }
    for (void* block : live) {
        Tlsf::Free(control, block);
    }
    Tlsf::Destroy(control);
}

void BM_StringHeapAllocFree(benchmark::State& state) {
    benchmark::DoNotOptimize(gSecondThreadStarted);
    const auto size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* block = StringHeap::Alloc(size);
        benchmark::DoNotOptimize(block);
        StringHeap::Free(block, size);
    }
}

// glibc's pair is the reference of both groups, so it is registered under each name.
BENCHMARK(BM_GlibcMallocFree)->Name("TlsfPair/Reference")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_TlsfMallocFree)->Name("TlsfPair/Tlsf")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_GlibcMallocFree)->Name("StringHeapPair/Reference")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_StringHeapAllocFree)->Name("StringHeapPair/StringHeap")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

} // namespace
