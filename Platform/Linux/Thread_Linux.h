// Thread_Linux: a PlatformThread over a joinable pthread. The new thread names itself,
// publishes its id and then waits at the start gate; the gate opens once, either to run the
// entry (Resume) or to let the thread end without running it (deleting an unresumed thread).
// Invariant: once CreateSuspended has returned the object, the thread exists, carries its
// name and its id is known; the object outlives the thread because it is joined before it
// is destroyed.
#pragma once

#include "PlatformThread.h"

#include <pthread.h>

class Thread_Linux final : public PlatformThread {
public:
    Thread_Linux(Entry entry, void* userData, const char* name);
    // Opens the gate without running the entry when the thread was never resumed, then joins.
    ~Thread_Linux() override;

    // Starts the thread behind the closed gate and waits until it has named itself and
    // published its id. False when no thread could be made (the object may then be deleted).
    bool Start(uint64_t stackSize);

    void Resume() override;
    void Join() override;
    uint64_t GetThreadId() const override { return mThreadId; }

private:
    enum class Gate { Closed, Run, Cancel };

    static void* ThreadMain(void* self);
    void OpenGate(Gate how);

    const Entry mEntry;
    void* const mpUserData;
    char mName[16] = {}; // the name the system keeps, zero-terminated; empty leaves it unnamed

    // Owner-only: written by Start and Join on the creating (owning) thread.
    pthread_t mHandle{};
    bool mStarted = false;
    bool mJoined = false;

    // The gate; mGate, mIdPublished and mThreadId are written under mGateMutex. mThreadId is
    // written once, before Start returns, and only read after that.
    pthread_mutex_t mGateMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t mGateCondition = PTHREAD_COND_INITIALIZER;
    Gate mGate = Gate::Closed;
    bool mIdPublished = false;
    uint64_t mThreadId = 0;
};
