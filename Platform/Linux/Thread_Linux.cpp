// Thread_Linux and PlatformThread::CreateSuspended.
#include "Thread_Linux.h"

#include "PlatformThreading.h"

#include <cstring>
#include <limits.h>
#include <new>
#include <unistd.h>

namespace {

// Room a thread's stack needs beyond what its entry uses: the thread library carves the static
// thread-local storage of every loaded library out of the stack it is given, and the dynamic
// linker's first call through a lazily bound symbol saves the whole vector state on it. With the
// hundred-odd libraries the media decoders bring, the bare system minimum leaves too little.
constexpr uint64_t kStackHeadroom = 64 * 1024;

// The stack size to ask pthreads for: at least the system minimum and the headroom above, a
// whole number of pages. False when the request cannot be represented.
bool ComputeStackSize(uint64_t requested, size_t& out) {
    const uint64_t minimum = static_cast<uint64_t>(PTHREAD_STACK_MIN) + kStackHeadroom;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
    uint64_t size = requested < minimum ? minimum : requested;
    if (size > UINT64_MAX - (page - 1)) {
        return false;
    }
    size = (size + page - 1) / page * page;
    if (size > SIZE_MAX) {
        return false;
    }
    out = static_cast<size_t>(size);
    return true;
}

} // namespace

PlatformThread* PlatformThread::CreateSuspended(Entry entry, void* userData, uint64_t stackSize,
                                                const char* name) {
    Thread_Linux* thread = new (std::nothrow) Thread_Linux(entry, userData, name);
    if (thread == nullptr) {
        return nullptr;
    }
    if (!thread->Start(stackSize)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

Thread_Linux::Thread_Linux(Entry entry, void* userData, const char* name)
    : mEntry(entry), mpUserData(userData) {
    if (name != nullptr) {
        // The system keeps 15 bytes of a thread's name; longer names are cut there.
        std::strncpy(mName, name, sizeof(mName) - 1);
    }
}

Thread_Linux::~Thread_Linux() {
    if (mStarted && !mJoined) {
        OpenGate(Gate::Cancel);
        Join();
    }
    pthread_cond_destroy(&mGateCondition);
    pthread_mutex_destroy(&mGateMutex);
}

bool Thread_Linux::Start(uint64_t stackSize) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    bool ok = true;
    if (stackSize != 0) {
        size_t size = 0;
        ok = ComputeStackSize(stackSize, size) && pthread_attr_setstacksize(&attr, size) == 0;
    }
    ok = ok && pthread_create(&mHandle, &attr, &Thread_Linux::ThreadMain, this) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        return false;
    }
    mStarted = true;
    pthread_mutex_lock(&mGateMutex);
    while (!mIdPublished) {
        pthread_cond_wait(&mGateCondition, &mGateMutex);
    }
    pthread_mutex_unlock(&mGateMutex);
    return true;
}

void Thread_Linux::Resume() {
    OpenGate(Gate::Run);
}

void Thread_Linux::OpenGate(Gate how) {
    pthread_mutex_lock(&mGateMutex);
    if (mGate == Gate::Closed) {
        mGate = how;
        pthread_cond_broadcast(&mGateCondition);
    }
    pthread_mutex_unlock(&mGateMutex);
}

void Thread_Linux::Join() {
    if (!mStarted || mJoined) {
        return;
    }
    pthread_join(mHandle, nullptr);
    mJoined = true;
}

void* Thread_Linux::ThreadMain(void* self) {
    Thread_Linux& thread = *static_cast<Thread_Linux*>(self);
    if (thread.mName[0] != '\0') {
        PlatformSetCurrentThreadName(thread.mName);
    }
    pthread_mutex_lock(&thread.mGateMutex);
    thread.mThreadId = PlatformGetCurrentThreadId();
    thread.mIdPublished = true;
    pthread_cond_broadcast(&thread.mGateCondition);
    while (thread.mGate == Gate::Closed) {
        pthread_cond_wait(&thread.mGateCondition, &thread.mGateMutex);
    }
    const bool run = thread.mGate == Gate::Run;
    pthread_mutex_unlock(&thread.mGateMutex);
    if (run && thread.mEntry != nullptr) {
        thread.mEntry(thread.mpUserData);
    }
    return nullptr;
}
