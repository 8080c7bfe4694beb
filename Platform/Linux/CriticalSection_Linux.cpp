// The slow paths of CriticalSection over a futex on the lock word (the fast paths are inline
// in the header).
//
// Only a Leave that finds 2 makes the wake system call, so an uncontended Enter + Leave is one
// compare-exchange and one exchange. A thread that goes to sleep always sets 2 first, and
// whoever takes the lock from the sleeping path keeps 2, so no sleeper is ever forgotten (at
// worst one wake finds no one).
#include "CriticalSection.h"

#include "PlatformThreading.h"

#include <cstdio>
#include <cstdlib>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the lock word as a plain 32-bit integer");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the owner must be read without a lock");

namespace CriticalSectionDetail {

constinit thread_local uint64_t tThreadId = 0;

uint64_t FetchThreadId() {
    const uint64_t id = PlatformGetCurrentThreadId();
    tThreadId = id;
    return id;
}

} // namespace CriticalSectionDetail

namespace {

// Spinning only pays when the holder can run at the same time on another processor; on a
// single processor the spinner would merely delay the holder, so it blocks at once. The
// count is read once per process: the affinity seldom changes, and a stale answer costs
// only some spinning.
bool SpinningPays() {
    static const bool sMultiProcessor = PlatformGetProcessorCount() > 1;
    return sMultiProcessor;
}

bool TryTake(std::atomic<uint32_t>& word) {
    uint32_t expected = 0;
    return word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

} // namespace

CriticalSection::CriticalSection(uint32_t spinCount) : mSpinCount(SpinningPays() ? spinCount : 0) {}

void CriticalSection::TakeContended() {
    // Spin on reads, so that waiting processors share the cache line instead of taking it
    // from the holder, and try to take the word only once it reads free. The pauses
    // between reads double up to kMaxPausesBetweenReads: under heavy contention every read
    // pulls the line away from the holder, whose next exchange then has to fetch it back.
    // The spin count bounds the pauses, not the reads.
    constexpr uint32_t kMaxPausesBetweenReads = 64;
    uint32_t pauses = 1;
    for (uint64_t spun = 0; spun < mSpinCount; spun += pauses) {
        for (uint32_t pause = 0; pause < pauses; ++pause) {
            PlatformYieldProcessor();
        }
        if (mWord.load(std::memory_order_relaxed) == kFree && TryTake(mWord)) {
            return;
        }
        if (pauses < kMaxPausesBetweenReads) {
            pauses *= 2;
        }
    }
    // Mark the word as having a sleeper before sleeping; taking it from here keeps that
    // mark, since other sleepers may remain. The wait returns on a wake, on a signal, or at
    // once when the word no longer holds 2; the loop looks again in every case.
    while (mWord.exchange(kLockedWithWaiters, std::memory_order_acquire) != kFree) {
        syscall(SYS_futex, &mWord, FUTEX_WAIT_PRIVATE, kLockedWithWaiters, nullptr, nullptr, 0);
    }
}

void CriticalSection::WakeOne() {
    syscall(SYS_futex, &mWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void CriticalSection::FailLeaveWithoutHolding() {
    std::fprintf(stderr, "CriticalSection: Leave by a thread that does not hold the lock\n");
    std::abort();
}

bool CriticalSection::TryEnter() {
    const uint64_t self = CriticalSectionDetail::CurrentThreadId();
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mRecursion;
        return true;
    }
    if (!TryTake(mWord)) {
        return false;
    }
    mOwner.store(self, std::memory_order_relaxed);
    mRecursion = 1;
    return true;
}
