// A counting semaphore with a maximum count of 0x7FFFFFFF: each successful wait takes one
// count, Release adds counts. Waits measure time on the monotonic clock. The destructor
// closes it. Waiting and releasing are thread-safe; creating and closing are not.
//
// WaitOrMessage is the wait of a thread that must keep a window's messages flowing: it also
// ends when a window message arrives. A window layer installs a process-wide message hook
// that tells whether a message waits; with no hook installed it is a plain timed wait.
#pragma once

#include <cstdint>

class PlatformSemaphore {
public:
    static constexpr int32_t kMaxCount = 0x7FFFFFFF;

    PlatformSemaphore() = default;
    ~PlatformSemaphore() { Close(); }
    PlatformSemaphore(const PlatformSemaphore&) = delete;
    PlatformSemaphore& operator=(const PlatformSemaphore&) = delete;

    // False when the system could not make the semaphore or the count is outside 0..max.
    bool Create(int32_t initialCount);
    void Close();
    bool IsValid() const { return mpImpl != nullptr; }

    void Wait();
    // True when a count was taken within ms milliseconds (a negative ms waits forever).
    bool WaitTimeout(int32_t ms);
    // True when a count was available now and was taken.
    bool Poll();
    // Adds count (at least 1); false, adding nothing, when that would pass the maximum.
    bool Release(int32_t count = 1);

    // Reports whether a window message waits for the calling thread; must return at once.
    using MessageHook = bool (*)();
    // Installs the hook that WaitOrMessage watches (null removes it) and how often, in
    // milliseconds (at least 1), a waiting thread asks it. Thread-safe; a wait in progress
    // keeps the hook it started with.
    static void SetMessageHook(MessageHook hook, int32_t pollIntervalMs);
    // True when a count was taken within ms milliseconds (a negative ms waits forever).
    // False at the time-out, or as soon as the hook reports a message (it is asked when the
    // wait starts and then every poll interval); a count that is already available wins
    // over a message. Without a hook it is WaitTimeout.
    bool WaitOrMessage(int32_t ms);

private:
    struct Impl;
    Impl* mpImpl = nullptr;
};
