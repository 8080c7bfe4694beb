// Object pools beside glibc's malloc+free, on one thread and with eight threads using one
// pool at once. PoolPair allocates and frees one 32-byte block per iteration (the common
// case: the thread's own stack serves it); PoolBatch allocates 256 blocks and then frees
// them, so stacks overflow and refill through the pool's lock.
#include "BenchSupport.h"
#include "Core/Memory/ObjectPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr size_t kBlockSize = 32;
constexpr int kBatch = 256;

ObjectPool& BenchPool() {
    static ObjectPool* const pool = ObjectPool::FindForSize(kBlockSize);
    return *pool;
}

void PoolPairReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    for (auto _ : state) {
        void* block = std::malloc(kBlockSize);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void PoolPairObjectPool(benchmark::State& state) {
    bench::EnsureSecondThread();
    ObjectPool& pool = BenchPool();
    for (auto _ : state) {
        void* block = pool.Alloc();
        benchmark::DoNotOptimize(block);
        pool.Free(block);
    }
}

void PoolBatchReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = std::malloc(kBlockSize);
        }
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) {
            std::free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void PoolBatchObjectPool(benchmark::State& state) {
    bench::EnsureSecondThread();
    ObjectPool& pool = BenchPool();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = pool.Alloc();
        }
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) {
            pool.Free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(PoolPairReference)->Name("PoolPair/Reference")->Threads(1)->Threads(8);
BENCHMARK(PoolPairObjectPool)->Name("PoolPair/ObjectPool")->Threads(1)->Threads(8);
BENCHMARK(PoolBatchReference)->Name("PoolBatch/Reference")->Threads(1)->Threads(8);
BENCHMARK(PoolBatchObjectPool)->Name("PoolBatch/ObjectPool")->Threads(1)->Threads(8);
