// Main-thread actions: how other threads get work done on engine state, which belongs to the
// main thread. Work travels as a reference-counted MTQueuedAction through one of two
// process-wide MTQueuedActionQueue objects that the main thread drains at fixed points of the
// frame; an action may carry an MTQACondition that keeps it queued until the condition holds.
//
// The two queues differ in what happens to an action whose condition does not hold yet:
// - the first queue (blocking posts) is strictly first in, first out: the action stays at the
//   front with its id and holds back everything behind it, so a blocking post returns only
//   after everything posted before it has run;
// - the second queue (deferred posts) lets others pass: the action gets a new id and goes to
//   the back.
// Either way the not-ready action ends that call's processing.
//
// Invariants: every queued action is held by one queue reference; an action is executed at
// most once; an action that carries an id and has been executed is kept in the first queue's
// completed list until 64 younger completions push it out. An action removed at shut-down
// (or posted while the queues are shut) is dropped: never executed, but whoever waits for it
// is woken and told so.
//
// Threads: any thread may post; only the main thread processes the queues, runs actions and
// tests conditions, and never while holding a queue lock. Lock order: a queue's pending lock,
// then the id lock. Reference counts change atomically.
#pragma once

#include "Core/Ptr.h"
#include "CriticalSection.h"
#include "Meta/Handles/Handle.h"
#include "PlatformEvent.h"
#include "PlatformSemaphore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

class HandleObjectInfo;
class MTQueuedActionQueue;

// --- Conditions ---

// A reference-counted test that gates a queued action. It deletes itself when its last Ptr
// goes. IsMet is called on the main thread only, without queue locks held.
class MTQACondition {
public:
    MTQACondition() = default;
    virtual ~MTQACondition() = default;
    MTQACondition(const MTQACondition&) = delete;
    MTQACondition& operator=(const MTQACondition&) = delete;

    virtual bool IsMet() = 0;

    // Factories (any thread); each result holds one reference.
    static Ptr<MTQACondition> MakeAlwaysTrue();
    // Reads the performance counter now; met once `seconds` of counter time have passed.
    static Ptr<MTQACondition> MakeTimer(float seconds);
    // Met while the second queue does not hold the handle as busy.
    static Ptr<MTQACondition> MakeHandleFree(const HandleBase& handle);
    // The composites take over the given references and test their operands lazily, A first.
    static Ptr<MTQACondition> MakeAnd(Ptr<MTQACondition> a, Ptr<MTQACondition> b);
    static Ptr<MTQACondition> MakeOr(Ptr<MTQACondition> a, Ptr<MTQACondition> b);
    static Ptr<MTQACondition> MakeNot(Ptr<MTQACondition> a);
    // Met when the handle's record has no asynchronous load in flight.
    static Ptr<MTQACondition> MakeAsyncLoadingOfHandleComplete(const HandleBase& handle);

    AtomicRefCount mRefCount;
};

template <>
struct PtrTraits<MTQACondition> : PtrHookCountedDeleting<MTQACondition, &MTQACondition::mRefCount> {};

class AlwaysTrueCondition final : public MTQACondition {
public:
    bool IsMet() override { return true; }
};

class TimerCondition final : public MTQACondition {
public:
    explicit TimerCondition(float seconds);
    bool IsMet() override;

    float mSeconds;
    int64_t mStart; // performance-counter reading when the condition was made
};

class HandleFreeCondition final : public MTQACondition {
public:
    HandleFreeCondition(const HandleBase& handle, MTQueuedActionQueue* queue);
    bool IsMet() override;

    HandleBase mHandle;
    MTQueuedActionQueue* mpQueue;
};

class ANDCondition final : public MTQACondition {
public:
    ANDCondition(Ptr<MTQACondition> a, Ptr<MTQACondition> b);
    bool IsMet() override;

    Ptr<MTQACondition> mpA;
    Ptr<MTQACondition> mpB;
};

class ORCondition final : public MTQACondition {
public:
    ORCondition(Ptr<MTQACondition> a, Ptr<MTQACondition> b);
    bool IsMet() override;

    Ptr<MTQACondition> mpA;
    Ptr<MTQACondition> mpB;
};

class NOTCondition final : public MTQACondition {
public:
    explicit NOTCondition(Ptr<MTQACondition> a);
    bool IsMet() override;

    Ptr<MTQACondition> mpA;
};

class AsyncLoadingOfHandleComplete final : public MTQACondition {
public:
    explicit AsyncLoadingOfHandleComplete(const HandleBase& handle);
    bool IsMet() override;

    HandleBase mHandle;
};

// --- Actions ---

// The base of every action. Created by the posting thread with no references; the queues and
// waiters hold it through Ptr, and the last release deletes it through the virtual
// destructor. The condition and the id are written by the poster before the action is queued
// and by the main thread afterwards; the state is atomic because waiters read it.
class MTQueuedAction {
public:
    static constexpr int32_t kNoId = -999;

    enum State : uint8_t {
        eState_Pending = 0,
        eState_Executed = 1,
        eState_Dropped = 2, // released without being run (shut-down)
    };

    // Owning queue: the first queue, whichever queue the action is put on.
    MTQueuedAction();
    virtual ~MTQueuedAction();
    MTQueuedAction(const MTQueuedAction&) = delete;
    MTQueuedAction& operator=(const MTQueuedAction&) = delete;

    virtual void Execute() = 0;
    // The action's result record for FindCompleted callers; null when it has none.
    virtual void* GetResult() { return nullptr; }

    // Takes the caller's condition reference (the caller's Ptr ends null) and releases the
    // previous condition.
    void SetCondition(Ptr<MTQACondition>& condition);
    // True without a condition, else the condition's test. Main thread.
    bool IsReady();
    // Execute, mark executed, report the completion to the owning queue when the action has
    // an id, and wake a blocked poster. Main thread.
    void ExecuteAndComplete();
    // Marks the action dropped and wakes a blocked poster; nothing runs.
    void Drop();

    bool IsExecuted() const { return GetState() == eState_Executed; }
    State GetState() const { return static_cast<State>(mState.load(std::memory_order_acquire)); }
    int32_t GetId() const { return mId.load(std::memory_order_relaxed); }
    void SetId(int32_t id) { mId.store(id, std::memory_order_relaxed); }
    MTQueuedActionQueue* GetQueue() const { return mpQueue; }

    // Posts the action to the first queue and blocks until the main thread has run it;
    // returns its id, or kNoId when it was dropped without running. On the main thread it
    // runs the action at once (with an id, so its result can be found) instead of waiting
    // for itself. The action may be a fresh one without references.
    static int32_t PostToMainThread(MTQueuedAction* action);
    // Never blocks. On the main thread with the condition met now, runs the action at once
    // (without id); otherwise attaches the condition and queues the action on the second
    // queue. Takes over both references; a null condition counts as always true.
    static void PostDeferred(MTQueuedAction* action, Ptr<MTQACondition> condition);
    static void PostDeferred(MTQueuedAction* action);

    AtomicRefCount mRefCount;

private:
    friend class MTQueuedActionQueue;

    // Wakes the poster blocked in EnqueueAndWait, when there is one.
    void SignalDone();

    MTQueuedActionQueue* const mpQueue;
    Ptr<MTQACondition> mpCondition;
    std::atomic<int32_t> mId{kNoId};
    std::atomic<uint8_t> mState{eState_Pending};
    // Made by EnqueueAndWait before the action is queued; set once the action is executed or
    // dropped. Invalid for actions nobody waits for.
    PlatformEvent mDoneEvent;
};

template <>
struct PtrTraits<MTQueuedAction> : PtrHookCountedDeleting<MTQueuedAction, &MTQueuedAction::mRefCount> {};

// Does nothing; a blocking post of it returns once everything queued before it has run.
class EnsureSkip final : public MTQueuedAction {
public:
    void Execute() override {}
};

// Primary template of the ensure-loaded actions; only the record specialisation exists.
template <class T>
class EnsureIsLoaded;

// Loads a cache record on the main thread. The record pointer is not counted: the poster
// blocks until the action has run and keeps its own reference meanwhile.
template <>
class EnsureIsLoaded<HandleObjectInfo> final : public MTQueuedAction {
public:
    explicit EnsureIsLoaded(HandleObjectInfo* info) : mpInfo(info) {}
    void Execute() override;

    HandleObjectInfo* mpInfo;
};

// Reverts the record of the caller's handle on the main thread. The handle pointer stays
// valid because the caller blocks until the action has run; the value is carried, not used.
class EnsureHandleObjectInfoReverted final : public MTQueuedAction {
public:
    EnsureHandleObjectInfoReverted(HandleBase* handle, int32_t value) : mpHandle(handle), mValue(value) {}
    void Execute() override;

    HandleBase* mpHandle;
    int32_t mValue;
};

// --- Queues ---

// What FindCompleted reports.
struct MTQueuedActionLookup {
    enum State : int32_t {
        eState_NotFound = 0,
        eState_Executed = 1,
        eState_NotExecuted = 2,
    };
    Ptr<MTQueuedAction> mpAction;
    State mState = eState_NotFound;
    void* mpResult = nullptr; // the action's GetResult when executed
};

class MTQueuedActionQueue {
public:
    static constexpr int32_t kCompletedLimit = 64;

    enum Kind : int32_t {
        eKind_First = 0,  // not-ready actions keep their place
        eKind_Second = 1, // not-ready actions get a new id and go to the back
    };

    explicit MTQueuedActionQueue(Kind kind);
    // Drops what is still listed (waking its waiters).
    ~MTQueuedActionQueue();
    MTQueuedActionQueue(const MTQueuedActionQueue&) = delete;
    MTQueuedActionQueue& operator=(const MTQueuedActionQueue&) = delete;

    // The two process-wide queues, made on first use (thread-safe) and kept until exit.
    static MTQueuedActionQueue& GetFirst();
    static MTQueuedActionQueue& GetSecond();

    // Takes the next id and appends the action, holding one reference. A queue that is shut
    // drops the action at once instead.
    void Enqueue(MTQueuedAction* action);
    // Enqueue, then block until the action has been executed or dropped; returns its id, or
    // MTQueuedAction::kNoId when it was dropped. On the main thread, which would wait for
    // itself, the action runs at once instead (with an id, so its result can be found).
    int32_t EnqueueAndWait(MTQueuedAction* action);
    // Takes up to n actions from the front (main thread), running each ready one; see the
    // queue rules at the top. Returns early when the queue is empty.
    void Process(int32_t n);
    // One step: takes the front action and runs it when ready (true), or requeues it by the
    // queue's rule (false). False on an empty queue.
    bool ProcessOne();
    // A running action with an id reports here: kept in the completed list (at most 64).
    void OnActionExecuted(MTQueuedAction* action);
    // Searches the completed list from the newest for the id.
    MTQueuedActionLookup FindCompleted(int32_t id);

    // The busy set: a multiset of handles, compared with HandleBase::Equals.
    void MarkHandleBusy(const HandleBase& handle);
    void MarkHandleFree(const HandleBase& handle);
    bool IsHandleBusy(const HandleBase& handle);
    // Returns once the handle is not busy. Any thread but the one that would free it.
    void WaitForHandleFree(const HandleBase& handle);

    // Drops every pending action (waking its waiters) and empties the completed list.
    void ClearAll();
    // While shut, Enqueue drops what it is given, so nobody waits for a queue no one drains.
    void SetShut(bool shut);

    // Pending actions now; a snapshot for tests and statistics.
    uint64_t GetPendingCount();
    // Validating builds: under the queue's locks, every pending action has an id, is held by
    // the queue and has not run, and the completed list keeps at most kCompletedLimit.
    void Validate();
    Kind GetKind() const { return mKind; }

    // The process-wide action id counter (under the id lock).
    static int32_t NextActionId();
    static void AssignActionId(MTQueuedAction* action);

private:
    // Puts a not-ready action back by the queue's rule.
    void Requeue(Ptr<MTQueuedAction> action);
    // Takes the front action under the pending lock; null when empty.
    Ptr<MTQueuedAction> TakeFront();

    const Kind mKind;
    // Guarded by mPendingLock.
    std::deque<Ptr<MTQueuedAction>> mPending;
    bool mbShut = false;
    // Guarded by mCompletedLock; oldest first.
    std::deque<Ptr<MTQueuedAction>> mCompleted;
    // Guarded by mBusyHandlesLock.
    std::vector<HandleBase> mBusyHandles;
    CriticalSection mPendingLock{0};
    CriticalSection mCompletedLock{0};
    CriticalSection mBusyHandlesLock{0};
    // Released once whenever a handle leaves the busy set.
    PlatformSemaphore mHandleFreedSemaphore;
};

// The engine's entry points for the two queues. Main thread.
class MTQueuedActionQueues {
public:
    MTQueuedActionQueues() = delete;

    // Makes the id lock and both queues ready and opens them.
    static void Initialize();
    // Shuts both queues (first, then second): pending actions are dropped without running,
    // their waiters woken; the completed lists are emptied.
    static void Shutdown();
    static void ProcessFirst(int32_t maxActions);
    static void ProcessSecond(int32_t maxActions);
    // Validating builds: both queues' Validate.
    static void Validate();
};

// Blocking helpers (any thread; on the main thread they do the work directly).

// Main thread: processes up to 64 actions of the first queue. Elsewhere: returns once the
// main thread has run everything queued on the first queue before this call.
void MainThreadSync();
// Reverts the handle's record on the main thread (at once there, when the handle is not
// empty); elsewhere posts an EnsureHandleObjectInfoReverted and waits for it. True when the
// revert ran.
bool MainThreadRevertHandleObjectInfo(HandleBase* handle, int32_t value);
