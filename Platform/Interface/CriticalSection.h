// A re-entrant lock: the thread that holds it may enter it again and must leave it as many
// times. A contended Enter spins up to the spin count (with the processor's pause hint)
// before it sleeps in the kernel, so short critical sections never pay for a sleep.
// Not copyable or movable: other objects keep its address.
//
// The lock word is 0 when free, 1 when held with no thread asleep on it, and 2 when held and
// some thread may be asleep. The uncontended paths are inline here, since every hot lock of
// the engine pays them: Enter is one compare-exchange of the word 0 -> 1, Leave one exchange
// back to 0. Only an Enter that finds the word taken and a Leave that finds 2 call into the
// platform's code, which spins, sleeps and wakes.
//
// Re-entry: the holder's thread id sits beside the word. Only the holder writes it (its own
// id after taking the word, 0 before giving it back); other threads read it only to learn
// that it is not theirs, which any value but their own id tells them. The recursion count is
// touched by the holder alone, under the word's acquire/release ordering.
#pragma once

#include <atomic>
#include <cstdint>

namespace CriticalSectionDetail {
// The calling thread's id (never 0) as the locks compare it; 0 until the thread first asks.
extern constinit thread_local uint64_t tThreadId;
// Reads the id from the system and keeps it in tThreadId.
uint64_t FetchThreadId();
inline uint64_t CurrentThreadId() {
    const uint64_t id = tThreadId;
    return id != 0 ? id : FetchThreadId();
}
} // namespace CriticalSectionDetail

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 4000);
    ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        const uint64_t self = CriticalSectionDetail::CurrentThreadId();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mRecursion;
            return;
        }
        uint32_t expected = kFree;
        if (!mWord.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            TakeContended();
        }
        mOwner.store(self, std::memory_order_relaxed);
        mRecursion = 1;
    }
    // True when the lock was free or already held by the calling thread; it is then held.
    bool TryEnter();
    void Leave() {
#if defined(ENGINE_VALIDATE)
        // A Leave by a thread that does not hold the lock would give away another thread's hold.
        if (mOwner.load(std::memory_order_relaxed) != CriticalSectionDetail::CurrentThreadId()) {
            FailLeaveWithoutHolding();
        }
#endif
        if (--mRecursion != 0) {
            return;
        }
        mOwner.store(0, std::memory_order_relaxed);
        if (mWord.exchange(kFree, std::memory_order_release) == kLockedWithWaiters) {
            WakeOne();
        }
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kLockedWithWaiters = 2;

    // The platform's slow paths: TakeContended returns with the word taken; WakeOne wakes one
    // thread asleep on the word.
    void TakeContended();
    void WakeOne();
    [[noreturn]] static void FailLeaveWithoutHolding();

    // The lock word; see the states above. Taken with acquire, given with release.
    std::atomic<uint32_t> mWord{kFree};
    uint32_t mSpinCount;
    // The holding thread's id, 0 while free. Written only by the holder, relaxed.
    std::atomic<uint64_t> mOwner{0};
    // How many Enters the holder has not yet left. Holder only.
    uint32_t mRecursion = 0;
};
