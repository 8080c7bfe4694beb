// Thread: a named engine thread with its own ThreadContext, and the thread registry that
// maps every engine thread to its context.
//
// A Thread is made by Thread::Create from a ThreadCreateParams record: Create makes the
// thread's scratch area (on the creating thread, so that the heap holds it once Create
// returns), the operating-system thread starts suspended, is named, and runs only once the
// object is complete; on the new thread the start routine publishes the context, fills in
// role, flags and name, calls the entry, then runs the slot destructors and frees the scratch
// area. The creator owns the object, joins it and deletes it.
//
// The registry: one thread-local slot points each engine thread at its context. The thread
// that first initialises the registry becomes the main thread ("MainThread", role 0, flag
// bit 0). Threads the engine did not create (a library's worker threads calling back into
// the engine) may take one of 32 pooled contexts. Every query of the calling thread
// initialises the registry first when it is not up.
//
// Threads: the queries of the calling thread are lock-free (one thread-local read). The
// registry lock guards the pooled contexts' lists. InitializeRegistry and ShutdownRegistry
// run on the main thread while no other engine thread runs; slot indices and destructors are
// set up during static initialisation, before any second thread exists.
#pragma once

#include "Core/String.h"
#include "Core/Thread/ThreadContext.h"

#include <cstdint>
#include <memory>

class PlatformThread;

// What Thread::Create needs to make a thread; the defaults are those every creator starts
// from. The record is copied into the Thread.
struct ThreadCreateParams {
    using Entry = void (*)(void* userData);

    // The thread's name; the context keeps 31 characters, the system name 15.
    String mName;
    // Runs on the new thread with mpUserData; null runs nothing.
    Entry mpEntry = nullptr;
    void* mpUserData = nullptr;
    int32_t mRole = eThreadRole_Other;
    int32_t mFlags = 0;
    // Kept with the thread; the scheduler of the operating system is left to place it.
    int32_t mLevelHint = 0;
    // Bytes of stack; 0 or less asks for the system default, smaller sizes are raised to
    // the system minimum.
    int32_t mStackSize = 0x2000;
    // Bytes of scratch area, made by Thread::Create; 0 or less makes none.
    int32_t mScratchSize = 0x2000;
    // Kept with the thread; the scheduler of the operating system is left to place it.
    int32_t mProcessorHint = -1;
    // Kept with the thread; applied to nothing.
    uint8_t mFlagByte = 1;
};

class Thread {
public:
    // A destructor of a thread-local slot, called with the slot's non-zero value when the
    // thread ends or its pooled context is given back.
    using SlotDestructor = void (*)(uint64_t value);
    static constexpr int32_t kExternalContextCount = 32;

    // --- Registry ---

    // Sets the registry up with the calling thread as the main thread; does nothing when it
    // is up. When the system has no thread-local slot left the registry stays down and every
    // thread reads as one without a context.
    static void InitializeRegistry();
    // Frees the calling thread's scratch area; then, when the registry is up, runs the slot
    // destructors of the main context and of every pooled context in use, frees the
    // thread-local slot and marks the registry down. An engine restart runs
    // InitializeRegistry again afterwards. Every engine thread must have ended.
    static void ShutdownRegistry();
    static bool IsRegistryInitialized();
    // Runs on every thread Thread::Create makes, before its entry (null: nothing). The
    // application core installs the crash handler's per-thread preparation here at start-up,
    // so each engine thread gets what the handler needs to report a fault on it.
    using StartHook = void (*)();
    static void SetStartHook(StartHook hook);

    // The id the platform gives the calling thread.
    static uint64_t GetCurrentThreadId();
    // The calling thread's context, or null for a thread without one. A foreign thread whose
    // pooled context was given back reads null again.
    static ThreadContext* GetCurrentContext();
    static ThreadContext* GetMainContext();
    // The context's role, or eThreadRole_None (-3) without a context.
    static int32_t GetCurrentRole();
    // True when the context's flags share a bit with mask; false without a context.
    static bool HasFlags(int32_t mask);
    // True when the context's flags are below 1; false without a context.
    static bool HasNoFlags();
    // The context's name, or "ExternalThread" without a context. Valid while the thread
    // keeps its context.
    static const char* GetCurrentThreadName();

    // A fresh thread-local slot index, or -1 once all ThreadContext::kSlotCount are taken.
    // Called during static initialisation; thread-safe nevertheless.
    static int32_t AllocateSlotIndex();
    // Sets the destructor of a slot (null for none); an index outside 0..511 is ignored.
    static void SetSlotDestructor(int32_t slot, SlotDestructor destructor);

    // Gives a thread that the engine did not create a pooled context (role -1, flags 0, an
    // empty name, no scratch area). True only when the calling thread took a context now;
    // false when it already had one, when all 32 are in use (it then stays without one and
    // may try again later) or when the registry is not up.
    static bool RegisterExternalThread();
    // Gives a pooled context back: runs its slot destructors, frees a scratch area it may
    // have, zeroes it and returns it to the pool. The thread it belonged to reads as one
    // without a context from then on. A context that is not a pooled one in use is ignored.
    // May run on any thread, while the context's own thread no longer calls into the engine.
    static void UnregisterExternalThread(ThreadContext* context);

    // --- Threads ---

    // Makes and starts a thread; null when no thread could be made. Initialises the
    // registry first when it is not up.
    static Thread* Create(const ThreadCreateParams& params);
    // Joins the thread when it was not joined yet.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns once the thread has ended; joining again does nothing. Only the owner joins.
    void Join();

    // Names a thread for debuggers and system tools (the system keeps 15 characters). The
    // system names only the calling thread, so an id of another thread does nothing;
    // Thread::Create has the new thread name itself before its entry runs.
    static void SetDebuggerThreadName(uint64_t threadId, const char* name);
    // SetDebuggerThreadName for the calling thread.
    static void NameCurrentThread(const String& name);

    // The thread's context; read it from another thread only after Join.
    const ThreadContext& GetContext() const { return mContext; }
    const ThreadCreateParams& GetParams() const { return mParams; }
    uint64_t GetThreadId() const { return mThreadId; }

private:
    explicit Thread(const ThreadCreateParams& params);
    static void StartRoutine(void* self);

    // The context of the thread this object runs; written by that thread while it runs.
    ThreadContext mContext;
    const ThreadCreateParams mParams;
    uint64_t mThreadId = 0;
    // Destroyed first (the destructor resets it), which joins the thread before the
    // context and the parameters it uses go away.
    std::unique_ptr<PlatformThread> mpPlatformThread;
};

// True when the calling thread is the registry's main thread.
bool IsMainThread();
