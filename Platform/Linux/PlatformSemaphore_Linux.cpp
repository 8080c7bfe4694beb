// PlatformSemaphore over a mutex, a monotonic condition variable and a count. Release wakes
// one waiter per added count (at most as many as wait), not all of them.
//
// WaitOrMessage waits on the semaphore in slices of the hook's poll interval and asks the
// hook between slices: a release ends the wait at once, a message within one interval.
#include "PlatformSemaphore.h"

#include "MonotonicWait_Linux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>

namespace {

// The window layer's message hook and its poll interval; any thread reads them.
constinit std::atomic<PlatformSemaphore::MessageHook> gMessageHook{nullptr};
constinit std::atomic<int32_t> gMessagePollIntervalMs{1};

} // namespace

struct PlatformSemaphore::Impl {
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    int32_t mCount = 0;   // under mMutex; 0..kMaxCount
    int32_t mWaiters = 0; // under mMutex; threads inside a blocking wait
};

bool PlatformSemaphore::Create(int32_t initialCount) {
    Close();
    if (initialCount < 0 || initialCount > kMaxCount) {
        return false;
    }
    Impl* impl = new (std::nothrow) Impl;
    if (impl == nullptr) {
        return false;
    }
    if (pthread_mutex_init(&impl->mMutex, nullptr) != 0) {
        delete impl;
        return false;
    }
    if (!InitMonotonicCondition(&impl->mCondition)) {
        pthread_mutex_destroy(&impl->mMutex);
        delete impl;
        return false;
    }
    impl->mCount = initialCount;
    mpImpl = impl;
    return true;
}

void PlatformSemaphore::Close() {
    if (mpImpl == nullptr) {
        return;
    }
    pthread_cond_destroy(&mpImpl->mCondition);
    pthread_mutex_destroy(&mpImpl->mMutex);
    delete mpImpl;
    mpImpl = nullptr;
}

void PlatformSemaphore::Wait() {
    WaitTimeout(-1);
}

bool PlatformSemaphore::WaitTimeout(int32_t ms) {
    // A semaphore that was never made has no count to take: the wait fails at once.
    if (mpImpl == nullptr) {
        return false;
    }
    pthread_mutex_lock(&mpImpl->mMutex);
    if (mpImpl->mCount == 0 && ms != 0) {
        const timespec deadline = MonotonicDeadlineAfterMs(ms < 0 ? 0 : ms);
        ++mpImpl->mWaiters;
        while (mpImpl->mCount == 0) {
            if (ms < 0) {
                pthread_cond_wait(&mpImpl->mCondition, &mpImpl->mMutex);
            } else if (pthread_cond_timedwait(&mpImpl->mCondition, &mpImpl->mMutex, &deadline) == ETIMEDOUT) {
                break;
            }
        }
        --mpImpl->mWaiters;
    }
    // A count that arrived together with the time-out is still taken.
    const bool taken = mpImpl->mCount > 0;
    if (taken) {
        --mpImpl->mCount;
    }
    pthread_mutex_unlock(&mpImpl->mMutex);
    return taken;
}

bool PlatformSemaphore::Poll() {
    return WaitTimeout(0);
}

bool PlatformSemaphore::Release(int32_t count) {
    if (mpImpl == nullptr || count < 1) {
        return false;
    }
    pthread_mutex_lock(&mpImpl->mMutex);
    if (count > kMaxCount - mpImpl->mCount) {
        pthread_mutex_unlock(&mpImpl->mMutex);
        return false;
    }
    mpImpl->mCount += count;
    // Each signal unblocks at least one blocked waiter; a waiter that finds the count
    // already taken by someone else simply waits again.
    const int32_t wake = std::min(count, mpImpl->mWaiters);
    for (int32_t i = 0; i < wake; ++i) {
        pthread_cond_signal(&mpImpl->mCondition);
    }
    pthread_mutex_unlock(&mpImpl->mMutex);
    return true;
}

void PlatformSemaphore::SetMessageHook(MessageHook hook, int32_t pollIntervalMs) {
    gMessagePollIntervalMs.store(pollIntervalMs > 0 ? pollIntervalMs : 1, std::memory_order_relaxed);
    gMessageHook.store(hook, std::memory_order_release);
}

bool PlatformSemaphore::WaitOrMessage(int32_t ms) {
    const MessageHook hook = gMessageHook.load(std::memory_order_acquire);
    if (hook == nullptr) {
        return WaitTimeout(ms);
    }
    if (mpImpl == nullptr) {
        return false;
    }
    const int32_t interval = gMessagePollIntervalMs.load(std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (Poll()) {
            return true;
        }
        if (hook()) {
            return false;
        }
        int32_t slice = interval;
        if (ms >= 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            if (elapsed >= ms) {
                return false;
            }
            slice = std::min<int32_t>(slice, static_cast<int32_t>(ms - elapsed));
        }
        if (WaitTimeout(slice)) {
            return true;
        }
    }
}
