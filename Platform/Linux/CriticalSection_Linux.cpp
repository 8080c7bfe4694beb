// CriticalSection as a three-state futex lock with an owner and a recursion count, kept
// inside the object's own storage so that making one never allocates and a function-local
// static can hold one.
//
// The lock word is 0 when free, 1 when held with no thread asleep on it, and 2 when held
// and some thread may be asleep in the kernel. Only a Leave that finds 2 makes the wake
// system call, so an uncontended Enter + Leave is one compare-exchange and one exchange.
// A thread that goes to sleep always sets 2 first, and whoever takes the lock from the
// sleeping path keeps 2, so no sleeper is ever forgotten (at worst one wake finds no one).
//
// Re-entry: the holder's thread id sits beside the word. Only the holder writes it (its
// own id after taking the word, 0 before giving it back); other threads read it only to
// learn that it is not theirs, which any value but their own id tells them. The recursion
// count is touched by the holder alone, under the word's acquire/release ordering.
#include "CriticalSection.h"

#include "PlatformThreading.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <linux/futex.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFree = 0;
constexpr uint32_t kLocked = 1;
constexpr uint32_t kLockedWithWaiters = 2;

struct LockState {
    // The futex word; see the states above. Taken with acquire, given with release.
    std::atomic<uint32_t> word{kFree};
    // The holding thread's id, 0 while free. Written only by the holder, relaxed.
    std::atomic<uint64_t> owner{0};
    // How many Enters the holder has not yet left. Holder only.
    uint32_t recursion = 0;
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the lock word as a plain 32-bit integer");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the owner must be read without a lock");

LockState& State(unsigned char* storage) {
    return *std::launder(reinterpret_cast<LockState*>(storage));
}

// Sleeps while the word still holds kLockedWithWaiters. Returns on a wake, on a signal, or
// at once when the word has already changed; the caller looks again in every case.
void FutexWait(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, kLockedWithWaiters, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool TryTake(std::atomic<uint32_t>& word) {
    uint32_t expected = kFree;
    return word.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

// Out of line, so that the uncontended Enter stays a small leaf. Returns with the word
// taken.
[[gnu::noinline]] void TakeContended(std::atomic<uint32_t>& word, uint32_t spinCount) {
    // Spin on reads, so that waiting processors share the cache line instead of taking it
    // from the holder, and try to take the word only once it reads free. The pauses
    // between reads double up to kMaxPausesBetweenReads: under heavy contention every read
    // pulls the line away from the holder, whose next exchange then has to fetch it back.
    // The spin count bounds the pauses, not the reads.
    constexpr uint32_t kMaxPausesBetweenReads = 64;
    uint32_t pauses = 1;
    for (uint64_t spun = 0; spun < spinCount; spun += pauses) {
        for (uint32_t pause = 0; pause < pauses; ++pause) {
            PlatformYieldProcessor();
        }
        if (word.load(std::memory_order_relaxed) == kFree && TryTake(word)) {
            return;
        }
        if (pauses < kMaxPausesBetweenReads) {
            pauses *= 2;
        }
    }
    // Mark the word as having a sleeper before sleeping; taking it from here keeps that
    // mark, since other sleepers may remain.
    while (word.exchange(kLockedWithWaiters, std::memory_order_acquire) != kFree) {
        FutexWait(word);
    }
}

// The calling thread's id, kept here as well so that the uncontended paths read it inline
// instead of calling out; 0 until the thread first takes a lock.
constinit thread_local uint64_t tThreadId = 0;

inline uint64_t CurrentThreadId() {
    uint64_t id = tThreadId;
    if (id == 0) [[unlikely]] {
        id = PlatformGetCurrentThreadId();
        tThreadId = id;
    }
    return id;
}

// Spinning only pays when the holder can run at the same time on another processor; on a
// single processor the spinner would merely delay the holder, so it blocks at once. The
// count is read once per process: the affinity seldom changes, and a stale answer costs
// only some spinning.
bool SpinningPays() {
    static const bool sMultiProcessor = PlatformGetProcessorCount() > 1;
    return sMultiProcessor;
}

} // namespace

CriticalSection::CriticalSection(uint32_t spinCount) : mSpinCount(SpinningPays() ? spinCount : 0) {
    static_assert(sizeof(LockState) <= sizeof(mStorage), "the lock must fit the inline storage");
    static_assert(alignof(LockState) <= alignof(CriticalSection), "the storage is not aligned enough");
    ::new (static_cast<void*>(mStorage)) LockState;
}

CriticalSection::~CriticalSection() {
    State(mStorage).~LockState();
}

void CriticalSection::Enter() {
    LockState& state = State(mStorage);
    const uint64_t self = CurrentThreadId();
    if (state.owner.load(std::memory_order_relaxed) == self) {
        ++state.recursion;
        return;
    }
    if (!TryTake(state.word)) {
        TakeContended(state.word, mSpinCount);
    }
    state.owner.store(self, std::memory_order_relaxed);
    state.recursion = 1;
}

bool CriticalSection::TryEnter() {
    LockState& state = State(mStorage);
    const uint64_t self = CurrentThreadId();
    if (state.owner.load(std::memory_order_relaxed) == self) {
        ++state.recursion;
        return true;
    }
    if (!TryTake(state.word)) {
        return false;
    }
    state.owner.store(self, std::memory_order_relaxed);
    state.recursion = 1;
    return true;
}

void CriticalSection::Leave() {
    LockState& state = State(mStorage);
#if defined(ENGINE_VALIDATE)
    // A Leave by a thread that does not hold the lock would give away another thread's hold.
    if (state.owner.load(std::memory_order_relaxed) != CurrentThreadId()) {
        std::fprintf(stderr, "CriticalSection: Leave by a thread that does not hold the lock\n");
        std::abort();
    }
#endif
    if (--state.recursion != 0) {
        return;
    }
    state.owner.store(0, std::memory_order_relaxed);
    if (state.word.exchange(kFree, std::memory_order_release) == kLockedWithWaiters) {
        FutexWakeOne(state.word);
    }
}
