// Helpers shared by the event and the semaphore: condition variables that measure their
// time-outs on the monotonic clock, so that setting the wall clock never stretches or cuts
// a wait, and the absolute deadline such a wait takes.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <time.h>

// Initialises a condition variable bound to CLOCK_MONOTONIC; false when the system refuses.
inline bool InitMonotonicCondition(pthread_cond_t* condition) {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) {
        return false;
    }
    const bool made =
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(condition, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return made;
}

// The monotonic time ms milliseconds from now (ms is not negative).
inline timespec MonotonicDeadlineAfterMs(int32_t ms) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}
