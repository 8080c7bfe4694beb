// A manual-reset event: once set it stays signalled, releasing every waiter, until reset.
// Waits measure time on the monotonic clock. Create and Close may be called again to make
// a fresh event; the destructor closes it. Waiting, setting and resetting are thread-safe;
// creating and closing are not (the owner does them while no one else uses the event).
#pragma once

#include <cstdint>

class PlatformEvent {
public:
    PlatformEvent() = default;
    ~PlatformEvent() { Close(); }
    PlatformEvent(const PlatformEvent&) = delete;
    PlatformEvent& operator=(const PlatformEvent&) = delete;

    // False when the system could not make the event; it then stays invalid.
    bool Create(bool signalled);
    void Close();
    bool IsValid() const { return mpImpl != nullptr; }

    void Wait();
    // True when the event was signalled within ms milliseconds (a negative ms waits forever).
    bool WaitTimeout(int32_t ms);
    // True when the event is signalled now.
    bool Poll();
    void Set();
    void Reset();

private:
    struct Impl;
    Impl* mpImpl = nullptr;
};
