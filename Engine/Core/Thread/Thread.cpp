// The thread registry and Thread over PlatformThread.
//
// The registry is a set of statics that need no constructor, so that queries work during
// static initialisation and after static destruction alike. Its lock is made on first use
// and never destroyed for the same reason.
//
// Pooled contexts of foreign threads: the thread-local slot of such a thread may still point
// at its context after the context was given back (only a thread can clear its own slot).
// Each pooled context therefore records the id of the thread that holds it, and a thread
// whose slot points at a pooled context held by someone else (or no one) reads as having no
// context and clears its slot. Contexts of engine threads skip this check.
#include "Core/Thread/Thread.h"

#include "Core/Thread/CriticalSectionScope.h"

#include "CriticalSection.h"
#include "PlatformThread.h"
#include "PlatformThreading.h"
#include "PlatformTls.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kPooledCount = Thread::kExternalContextCount;
constexpr uint64_t kMaxNameLength = ThreadContext::kNameSize - 1;
constexpr const char kNoContextName[] = "ExternalThread";

struct Registry {
    // Set last by InitializeRegistry (release) and read first by every query (acquire), so a
    // thread that sees it set also sees the slot index and the main context.
    std::atomic<bool> mInitialized{false};
    // The thread-local slot that points at each thread's context; kPlatformTlsInvalid while
    // the registry is down.
    std::atomic<uint32_t> mTlsIndex{kPlatformTlsInvalid};
    std::atomic<uint64_t> mMainThreadId{0};
    // The main thread is named "Main" once per process, also not again after a restart.
    bool mMainNamed = false; // under the registry lock

    // The main thread's context; only the main thread writes it after initialisation.
    ThreadContext mMainContext;

    // Filled during static initialisation, read when contexts are cleaned up.
    std::atomic<int32_t> mSlotCounter{0};
    std::atomic<Thread::SlotDestructor> mSlotDestructors[ThreadContext::kSlotCount] = {};

    // Pooled contexts of foreign threads. The chains, heads and contexts are guarded by the
    // registry lock, except that a context in use is written by its holder without it.
    ThreadContext mPooled[kPooledCount];
    int32_t mNext[kPooledCount] = {};
    int32_t mFreeHead = -1;
    int32_t mUsedHead = -1;
    // The id of the thread holding each pooled context, 0 when free. Written under the lock,
    // read without it by the holder's queries.
    std::atomic<uint64_t> mPooledOwner[kPooledCount] = {};
};

constinit Registry gRegistry;

CriticalSection& RegistryLock() {
    alignas(CriticalSection) static unsigned char sStorage[sizeof(CriticalSection)];
    static CriticalSection* const sLock = ::new (static_cast<void*>(sStorage)) CriticalSection(4000);
    return *sLock;
}

// The index of a pooled context, or -1 when the address is not one.
int32_t PooledIndexOf(const ThreadContext* context) {
    const ThreadContext* first = &gRegistry.mPooled[0];
    if (context < first || context >= first + kPooledCount) {
        return -1;
    }
    return static_cast<int32_t>(context - first);
}

void ClearScratchAndSlots(ThreadContext& context) {
    context.mScratch = ThreadScratchArea{};
    std::memset(context.mSlots, 0, sizeof(context.mSlots));
}

void CopyName(char (&destination)[ThreadContext::kNameSize], const char* name, uint64_t length) {
    const uint64_t kept = length < kMaxNameLength ? length : kMaxNameLength;
    std::memset(destination, 0, sizeof(destination));
    if (kept != 0) {
        std::memcpy(destination, name, static_cast<size_t>(kept));
    }
}

// Calls the destructor of every non-zero slot that has one and zeroes that slot.
void RunSlotDestructors(ThreadContext& context) {
    for (int32_t i = 0; i < ThreadContext::kSlotCount; ++i) {
        const uint64_t value = context.mSlots[i];
        if (value == 0) {
            continue;
        }
        const Thread::SlotDestructor destructor =
            gRegistry.mSlotDestructors[i].load(std::memory_order_acquire);
        if (destructor != nullptr) {
            destructor(value);
            context.mSlots[i] = 0;
        }
    }
}

// The calling thread's context without initialising the registry.
ThreadContext* ReadCurrentContext() {
    const uint32_t index = gRegistry.mTlsIndex.load(std::memory_order_relaxed);
    ThreadContext* context = static_cast<ThreadContext*>(PlatformTlsGet(index));
    if (context == nullptr) {
        return nullptr;
    }
    const int32_t pooled = PooledIndexOf(context);
    if (pooled >= 0 &&
        gRegistry.mPooledOwner[pooled].load(std::memory_order_acquire) != PlatformGetCurrentThreadId()) {
        // The context was given back (and may now serve another thread).
        PlatformTlsSet(index, nullptr);
        return nullptr;
    }
    return context;
}

// Run on every new engine thread before its entry; see Thread::SetStartHook.
std::atomic<Thread::StartHook> gStartHook{nullptr};

} // namespace

// --- Registry ---

void Thread::InitializeRegistry() {
    if (gRegistry.mInitialized.load(std::memory_order_acquire)) {
        return;
    }
    CriticalSectionScope scope(&RegistryLock());
    if (gRegistry.mInitialized.load(std::memory_order_relaxed)) {
        return;
    }
    const uint32_t index = PlatformTlsAlloc();
    if (index == kPlatformTlsInvalid) {
        return;
    }
    ThreadContext& main = gRegistry.mMainContext;
    ClearScratchAndSlots(main);
    PlatformTlsSet(index, &main);
    if (!gRegistry.mMainNamed) {
        PlatformSetCurrentThreadName("Main");
        gRegistry.mMainNamed = true;
    }
    main.mFlags |= eThreadFlag_Main;
    main.mRole = eThreadRole_Main;
    CopyName(main.mName, "MainThread", sizeof("MainThread") - 1);

    for (int32_t i = 0; i < kPooledCount; ++i) {
        gRegistry.mNext[i] = i + 1 < kPooledCount ? i + 1 : -1;
        gRegistry.mPooledOwner[i].store(0, std::memory_order_relaxed);
    }
    gRegistry.mFreeHead = 0;
    gRegistry.mUsedHead = -1;

    gRegistry.mMainThreadId.store(PlatformGetCurrentThreadId(), std::memory_order_relaxed);
    gRegistry.mTlsIndex.store(index, std::memory_order_relaxed);
    gRegistry.mInitialized.store(true, std::memory_order_release);
}

void Thread::ShutdownRegistry() {
    // Without the registry no thread has a context, so there is no scratch area to free;
    // the queries would bring the registry back up, so they are not used here.
    if (!gRegistry.mInitialized.load(std::memory_order_acquire)) {
        return;
    }
    CriticalSectionScope scope(&RegistryLock());
    if (!gRegistry.mInitialized.load(std::memory_order_relaxed)) {
        return;
    }
    if (ThreadContext* current = ReadCurrentContext()) {
        ThreadScratchDestroyArea(current->mScratch);
    }
    // Normally the caller is the main thread and its area is gone now; this covers a
    // shut-down from another thread, which would otherwise lose the block.
    ThreadScratchDestroyArea(gRegistry.mMainContext.mScratch);
    RunSlotDestructors(gRegistry.mMainContext);
    for (int32_t i = gRegistry.mUsedHead; i >= 0; i = gRegistry.mNext[i]) {
        RunSlotDestructors(gRegistry.mPooled[i]);
        ThreadScratchDestroyArea(gRegistry.mPooled[i].mScratch);
        gRegistry.mPooledOwner[i].store(0, std::memory_order_relaxed);
    }
    gRegistry.mUsedHead = -1;
    gRegistry.mFreeHead = -1;

    const uint32_t index = gRegistry.mTlsIndex.exchange(kPlatformTlsInvalid, std::memory_order_relaxed);
    PlatformTlsFree(index);
    gRegistry.mMainThreadId.store(0, std::memory_order_relaxed);
    gRegistry.mInitialized.store(false, std::memory_order_release);
}

bool Thread::IsRegistryInitialized() {
    return gRegistry.mInitialized.load(std::memory_order_acquire);
}

uint64_t Thread::GetCurrentThreadId() {
    InitializeRegistry();
    return PlatformGetCurrentThreadId();
}

ThreadContext* Thread::GetCurrentContext() {
    InitializeRegistry();
    return ReadCurrentContext();
}

ThreadContext* Thread::GetMainContext() {
    return &gRegistry.mMainContext;
}

int32_t Thread::GetCurrentRole() {
    const ThreadContext* context = GetCurrentContext();
    return context != nullptr ? context->mRole : eThreadRole_None;
}

bool Thread::HasFlags(int32_t mask) {
    const ThreadContext* context = GetCurrentContext();
    return context != nullptr && (context->mFlags & mask) != 0;
}

bool Thread::HasNoFlags() {
    const ThreadContext* context = GetCurrentContext();
    return context != nullptr && context->mFlags < 1;
}

const char* Thread::GetCurrentThreadName() {
    const ThreadContext* context = GetCurrentContext();
    return context != nullptr ? context->mName : kNoContextName;
}

int32_t Thread::AllocateSlotIndex() {
    int32_t slot = gRegistry.mSlotCounter.load(std::memory_order_relaxed);
    do {
        if (slot >= ThreadContext::kSlotCount) {
            return -1;
        }
    } while (!gRegistry.mSlotCounter.compare_exchange_weak(slot, slot + 1, std::memory_order_relaxed));
    return slot;
}

void Thread::SetSlotDestructor(int32_t slot, SlotDestructor destructor) {
    if (slot < 0 || slot >= ThreadContext::kSlotCount) {
        return;
    }
    gRegistry.mSlotDestructors[slot].store(destructor, std::memory_order_release);
}

bool Thread::RegisterExternalThread() {
    if (!IsRegistryInitialized() || ReadCurrentContext() != nullptr) {
        return false;
    }
    ThreadContext* context = nullptr;
    {
        CriticalSectionScope scope(&RegistryLock());
        const int32_t index = gRegistry.mFreeHead;
        if (index < 0) {
            return false;
        }
        gRegistry.mFreeHead = gRegistry.mNext[index];
        gRegistry.mNext[index] = gRegistry.mUsedHead;
        gRegistry.mUsedHead = index;
        context = &gRegistry.mPooled[index];
        ClearScratchAndSlots(*context);
        // A zero role would claim the main thread's role; a foreign thread is "other".
        context->mRole = eThreadRole_Other;
        context->mFlags = 0;
        gRegistry.mPooledOwner[index].store(PlatformGetCurrentThreadId(), std::memory_order_release);
    }
    PlatformTlsSet(gRegistry.mTlsIndex.load(std::memory_order_relaxed), context);
    return true;
}

void Thread::UnregisterExternalThread(ThreadContext* context) {
    const int32_t index = PooledIndexOf(context);
    if (index < 0 || !IsRegistryInitialized()) {
        return;
    }
    {
        CriticalSectionScope scope(&RegistryLock());
        int32_t* link = &gRegistry.mUsedHead;
        while (*link >= 0 && *link != index) {
            link = &gRegistry.mNext[*link];
        }
        if (*link != index) {
            return;
        }
        *link = gRegistry.mNext[index];
        RunSlotDestructors(*context);
        ThreadScratchDestroyArea(context->mScratch);
        *context = ThreadContext{};
        gRegistry.mPooledOwner[index].store(0, std::memory_order_release);
        gRegistry.mNext[index] = gRegistry.mFreeHead;
        gRegistry.mFreeHead = index;
    }
    // The holder giving its own context back clears its slot at once; any other holder finds
    // out on its next query.
    const uint32_t tlsIndex = gRegistry.mTlsIndex.load(std::memory_order_relaxed);
    if (PlatformTlsGet(tlsIndex) == context) {
        PlatformTlsSet(tlsIndex, nullptr);
    }
}

void Validate(const ThreadContext& context) {
    ENGINE_VALIDATE_CHECK(std::memchr(context.mName, 0, ThreadContext::kNameSize) != nullptr,
                          "a context's name is zero-terminated");
    ENGINE_VALIDATE_CHECK((context.mFlags & eThreadFlag_Main) == 0 || context.mRole == eThreadRole_Main,
                          "only the main thread's context carries the main flag");
    Validate(context.mScratch);
}

bool IsMainThread() {
    Thread::InitializeRegistry();
    return PlatformGetCurrentThreadId() == gRegistry.mMainThreadId.load(std::memory_order_relaxed);
}

// --- Threads ---

Thread::Thread(const ThreadCreateParams& params) : mParams(params) {
    ClearScratchAndSlots(mContext);
}

Thread::~Thread() {
    mpPlatformThread.reset();
}

Thread* Thread::Create(const ThreadCreateParams& params) {
    InitializeRegistry();
    Thread* thread = new (std::nothrow) Thread(params);
    if (thread == nullptr) {
        return nullptr;
    }
    // The scratch area is made here, on the creating thread, rather than by the new thread as
    // it starts: the heap then holds it once Create returns, so what a caller counts on the
    // heap after making its threads does not depend on when the system first runs them. The
    // start routine makes it again only when the heap refused it here.
    if (params.mScratchSize > 0) {
        ThreadScratchCreateArea(thread->mContext.mScratch, static_cast<uint64_t>(params.mScratchSize));
    }
    const uint64_t stackSize = params.mStackSize > 0 ? static_cast<uint64_t>(params.mStackSize) : 0;
    // The platform has the new thread name itself (an empty name leaves it unnamed) before
    // it waits for Resume.
    PlatformThread* platformThread = PlatformThread::CreateSuspended(&Thread::StartRoutine, thread, stackSize,
                                                                     thread->mParams.mName.c_str());
    if (platformThread == nullptr) {
        ThreadScratchDestroyArea(thread->mContext.mScratch);
        delete thread;
        return nullptr;
    }
    thread->mpPlatformThread.reset(platformThread);
    thread->mThreadId = platformThread->GetThreadId();
    platformThread->Resume();
    return thread;
}

void Thread::SetStartHook(StartHook hook) {
    gStartHook.store(hook, std::memory_order_release);
}

void Thread::StartRoutine(void* self) {
    Thread& thread = *static_cast<Thread*>(self);
    ThreadContext& context = thread.mContext;
    const ThreadCreateParams& params = thread.mParams;
    const uint32_t tlsIndex = gRegistry.mTlsIndex.load(std::memory_order_relaxed);
    PlatformTlsSet(tlsIndex, &context);
    context.mRole = params.mRole;
    context.mFlags = params.mFlags;
    CopyName(context.mName, params.mName.c_str(), params.mName.length());
    // Made by Create unless the heap refused it there: one more try.
    if (params.mScratchSize > 0) {
        ThreadScratchCreate(static_cast<uint64_t>(params.mScratchSize));
    }
    if (const StartHook hook = gStartHook.load(std::memory_order_acquire)) {
        hook();
    }
    if (params.mpEntry != nullptr) {
        params.mpEntry(params.mpUserData);
    }
    RunSlotDestructors(context);
    ThreadScratchDestroy();
    PlatformTlsSet(tlsIndex, nullptr);
}

void Thread::Join() {
    if (mpPlatformThread != nullptr) {
        mpPlatformThread->Join();
    }
}

void Thread::SetDebuggerThreadName(uint64_t threadId, const char* name) {
    if (name != nullptr && threadId == PlatformGetCurrentThreadId()) {
        PlatformSetCurrentThreadName(name);
    }
}

void Thread::NameCurrentThread(const String& name) {
    SetDebuggerThreadName(PlatformGetCurrentThreadId(), name.c_str());
}
