// PlatformEvent over a mutex, a monotonic condition variable and a flag.
//
// Set also advances a generation number, and a waiter returns when the flag is set or the
// generation has moved since it began to wait. So a Set releases every thread waiting at
// that moment even when a Reset follows before they wake, as a manual-reset event must;
// with the flag alone such waiters would see it cleared and sleep on.
#include "PlatformEvent.h"

#include "MonotonicWait_Linux.h"

#include <cerrno>
#include <new>

struct PlatformEvent::Impl {
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    bool mSignalled = false;  // under mMutex
    uint64_t mGeneration = 0; // under mMutex; advanced by each Set that signals
};

bool PlatformEvent::Create(bool signalled) {
    Close();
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
    impl->mSignalled = signalled;
    mpImpl = impl;
    return true;
}

void PlatformEvent::Close() {
    if (mpImpl == nullptr) {
        return;
    }
    pthread_cond_destroy(&mpImpl->mCondition);
    pthread_mutex_destroy(&mpImpl->mMutex);
    delete mpImpl;
    mpImpl = nullptr;
}

void PlatformEvent::Wait() {
    WaitTimeout(-1);
}

bool PlatformEvent::WaitTimeout(int32_t ms) {
    // An event that was never made cannot be signalled: the wait fails at once.
    if (mpImpl == nullptr) {
        return false;
    }
    pthread_mutex_lock(&mpImpl->mMutex);
    if (!mpImpl->mSignalled && ms != 0) {
        const uint64_t generation = mpImpl->mGeneration;
        const timespec deadline = MonotonicDeadlineAfterMs(ms < 0 ? 0 : ms);
        while (!mpImpl->mSignalled && mpImpl->mGeneration == generation) {
            if (ms < 0) {
                pthread_cond_wait(&mpImpl->mCondition, &mpImpl->mMutex);
            } else if (pthread_cond_timedwait(&mpImpl->mCondition, &mpImpl->mMutex, &deadline) == ETIMEDOUT) {
                break;
            }
        }
        if (mpImpl->mGeneration != generation) {
            pthread_mutex_unlock(&mpImpl->mMutex);
            return true;
        }
    }
    const bool signalled = mpImpl->mSignalled;
    pthread_mutex_unlock(&mpImpl->mMutex);
    return signalled;
}

bool PlatformEvent::Poll() {
    return WaitTimeout(0);
}

void PlatformEvent::Set() {
    if (mpImpl == nullptr) {
        return;
    }
    pthread_mutex_lock(&mpImpl->mMutex);
    if (!mpImpl->mSignalled) {
        mpImpl->mSignalled = true;
        ++mpImpl->mGeneration;
        pthread_cond_broadcast(&mpImpl->mCondition);
    }
    pthread_mutex_unlock(&mpImpl->mMutex);
}

void PlatformEvent::Reset() {
    if (mpImpl == nullptr) {
        return;
    }
    pthread_mutex_lock(&mpImpl->mMutex);
    mpImpl->mSignalled = false;
    pthread_mutex_unlock(&mpImpl->mMutex);
}
