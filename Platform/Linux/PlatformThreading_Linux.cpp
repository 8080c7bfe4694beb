// Thread services over the kernel and the C library.
//
// Thread ids are the kernel's thread ids (gettid): unique among the live threads of the
// process and the same numbers that debuggers, profilers and /proc show, so that logs can be
// matched with them. Each thread asks the kernel once and keeps the answer in a
// thread-local. A child made by fork without exec would inherit its parent's cached id; the
// engine never forks.
#include "PlatformThreading.h"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

constinit thread_local uint64_t tThreadId = 0; // 0 until the thread first asks

} // namespace

uint64_t PlatformGetCurrentThreadId() {
    uint64_t id = tThreadId;
    if (id == 0) {
        id = static_cast<uint64_t>(gettid());
        tThreadId = id;
    }
    return id;
}

void PlatformSetCurrentThreadName(const char* name) {
    if (name == nullptr) {
        return;
    }
    // pthread_setname_np refuses names longer than 15 bytes instead of cutting them.
    char cut[16] = {};
    std::memcpy(cut, name, strnlen(name, sizeof(cut) - 1));
    pthread_setname_np(pthread_self(), cut);
}

void PlatformSleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // An absolute deadline on the monotonic clock: a signal that interrupts the sleep does
    // not shorten it, and resuming never adds the time already slept.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void PlatformSwitchToThread() {
    sched_yield();
}

uint32_t PlatformGetProcessorCount() {
    // The processors this process may run on, which a container or taskset may limit below
    // the machine's count; the online count when the affinity cannot be read (more than
    // CPU_SETSIZE processors).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<uint32_t>(count);
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
        return online > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(online);
    }
    return 1;
}

bool PlatformGetHostName(char* buffer, uint64_t size) {
    // Nothing fits, not even the terminator.
    if (buffer == nullptr || size == 0) {
        return false;
    }
    // gethostname fails rather than cut a name that does not fit, so read the whole name
    // (at most HOST_NAME_MAX bytes) and cut it here.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        buffer[0] = '\0';
        return false;
    }
    const uint64_t length = std::strlen(name);
    const uint64_t kept = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, name, static_cast<size_t>(kept));
    buffer[kept] = '\0';
    return true;
}
