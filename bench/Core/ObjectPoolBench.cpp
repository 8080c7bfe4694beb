// Object pools beside glibc's malloc+free, on one thread and with eight threads using one
// pool at once. PoolPair allocates and frees one 32-byte block per iteration (the common
// case: the thread's own stack serves it); PoolBatch allocates 256 blocks and then frees
// them, so stacks overflow and refill through the pool's lock. PoolShuffled/<blocks> fills a
// growing pool of 224-byte blocks (512 per page, as property sets) and frees them in a
// shuffled order, so most frees find their page under the lock: the time per block should
// not grow with the number of pages.
#include "BenchSupport.h"
#include "Core/Memory/ObjectPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kBlockSize = 32;
constexpr int kPoolBatch = 256;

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
    void* blocks[kPoolBatch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = std::malloc(kBlockSize);
        }
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) {
            std::free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoolBatch);
}

void PoolBatchObjectPool(benchmark::State& state) {
    bench::EnsureSecondThread();
    ObjectPool& pool = BenchPool();
    void* blocks[kPoolBatch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = pool.Alloc();
        }
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) {
            pool.Free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoolBatch);
}

constexpr size_t kShuffledBlockSize = 224;

// The blocks of one round, and the order to free them in.
struct ShuffledRound {
    explicit ShuffledRound(int64_t count) : mBlocks(static_cast<size_t>(count)), mRandom(20261213u) {}
    std::vector<void*> mBlocks;
    std::mt19937 mRandom;
};

void PoolShuffledReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    ShuffledRound round(state.range(0));
    for (auto _ : state) {
        for (void*& block : round.mBlocks) {
            block = std::malloc(kShuffledBlockSize);
        }
        std::shuffle(round.mBlocks.begin(), round.mBlocks.end(), round.mRandom);
        for (void* block : round.mBlocks) {
            std::free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PoolShuffledObjectPool(benchmark::State& state) {
    bench::EnsureSecondThread();
    ObjectPool pool(false, "PoolShuffled", static_cast<int32_t>(kShuffledBlockSize), 512, 512, -1);
    ShuffledRound round(state.range(0));
    for (auto _ : state) {
        for (void*& block : round.mBlocks) {
            block = pool.Alloc();
        }
        std::shuffle(round.mBlocks.begin(), round.mBlocks.end(), round.mRandom);
        for (void* block : round.mBlocks) {
            pool.Free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(PoolShuffledReference)->Name("PoolShuffled/Reference")->Arg(4096)->Arg(65536)->Arg(262144);
BENCHMARK(PoolShuffledObjectPool)->Name("PoolShuffled/ObjectPool")->Arg(4096)->Arg(65536)->Arg(262144);
BENCHMARK(PoolPairReference)->Name("PoolPair/Reference")->Threads(1)->Threads(8);
BENCHMARK(PoolPairObjectPool)->Name("PoolPair/ObjectPool")->Threads(1)->Threads(8);
BENCHMARK(PoolBatchReference)->Name("PoolBatch/Reference")->Threads(1)->Threads(8);
BENCHMARK(PoolBatchObjectPool)->Name("PoolBatch/ObjectPool")->Threads(1)->Threads(8);
