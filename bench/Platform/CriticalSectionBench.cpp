// CriticalSection beside std::mutex in the same run: an Enter + Leave pair around a counter
// increment, on one thread (the lock always free) and on eight threads taking one lock.
// Times are wall-clock, so that a lock whose waiters sleep is not flattered by its low
// processor time.
#include "BenchSupport.h"
#include "CriticalSection.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

namespace {

// One lock and one counter per subject, shared by the benchmark's threads. The counter is
// touched only under its lock.
std::mutex& ReferenceLock() {
    static std::mutex sLock;
    return sLock;
}

CriticalSection& EngineLock() {
    static CriticalSection sLock;
    return sLock;
}

uint64_t gReferenceCounter = 0;
uint64_t gEngineCounter = 0;

void LockPairReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    std::mutex& lock = ReferenceLock();
    for (auto _ : state) {
        lock.lock();
        ++gReferenceCounter;
        benchmark::DoNotOptimize(gReferenceCounter);
        lock.unlock();
    }
}

void LockPairCriticalSection(benchmark::State& state) {
    bench::EnsureSecondThread();
    CriticalSection& lock = EngineLock();
    for (auto _ : state) {
        lock.Enter();
        ++gEngineCounter;
        benchmark::DoNotOptimize(gEngineCounter);
        lock.Leave();
    }
}

} // namespace

BENCHMARK(LockPairReference)->Name("LockPair/Reference")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(LockPairCriticalSection)->Name("LockPair/CriticalSection")->Threads(1)->Threads(8)->UseRealTime();
