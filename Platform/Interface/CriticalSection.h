// A re-entrant lock: the thread that holds it may enter it again and must leave it as many
// times. A contended Enter spins up to the spin count (with the processor's pause hint)
// before it sleeps in the kernel, so short critical sections never pay for a sleep.
// Not copyable or movable: other objects keep its address.
#pragma once

#include <cstdint>

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 4000);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    // True when the lock was free or already held by the calling thread; it is then held.
    bool TryEnter();
    void Leave();

private:
    uint32_t mSpinCount;
    // The platform's lock object lives here, so that a critical section needs no allocation.
    alignas(16) unsigned char mStorage[64];
};
