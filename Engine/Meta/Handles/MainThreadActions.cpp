#include "Meta/Handles/MainThreadActions.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/Thread.h"
#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "PlatformClock.h"

#include <new>
#include <utility>

namespace {

// Guards the process-wide action id counter. Held only while a number is taken; taken
// after a queue's pending lock, never before it.
CriticalSection& IdLock() {
    static CriticalSection lock(0);
    return lock;
}

int32_t gNextActionId = 0; // guarded by IdLock()

// How long a thread waiting for a busy handle sleeps between checks when no release woke it.
// Several waiters share one semaphore, so a release may wake a waiter whose handle is still
// busy while the one that was freed sleeps on; the periodic re-check bounds that delay.
constexpr int32_t kHandleFreePollMs = 5;

} // namespace

// --- Conditions ---

Ptr<MTQACondition> MTQACondition::MakeAlwaysTrue() {
    return Ptr<MTQACondition>(new AlwaysTrueCondition());
}

Ptr<MTQACondition> MTQACondition::MakeTimer(float seconds) {
    return Ptr<MTQACondition>(new TimerCondition(seconds));
}

Ptr<MTQACondition> MTQACondition::MakeHandleFree(const HandleBase& handle) {
    return Ptr<MTQACondition>(new HandleFreeCondition(handle, &MTQueuedActionQueue::GetSecond()));
}

Ptr<MTQACondition> MTQACondition::MakeAnd(Ptr<MTQACondition> a, Ptr<MTQACondition> b) {
    return Ptr<MTQACondition>(new ANDCondition(std::move(a), std::move(b)));
}

Ptr<MTQACondition> MTQACondition::MakeOr(Ptr<MTQACondition> a, Ptr<MTQACondition> b) {
    return Ptr<MTQACondition>(new ORCondition(std::move(a), std::move(b)));
}

Ptr<MTQACondition> MTQACondition::MakeNot(Ptr<MTQACondition> a) {
    return Ptr<MTQACondition>(new NOTCondition(std::move(a)));
}

Ptr<MTQACondition> MTQACondition::MakeAsyncLoadingOfHandleComplete(const HandleBase& handle) {
    return Ptr<MTQACondition>(new AsyncLoadingOfHandleComplete(handle));
}

TimerCondition::TimerCondition(float seconds)
    : mSeconds(seconds), mStart(static_cast<int64_t>(PlatformQueryPerformanceCounter())) {}

bool TimerCondition::IsMet() {
    const uint64_t elapsed = PlatformQueryPerformanceCounter() - static_cast<uint64_t>(mStart);
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    const double secondsPerTick = frequency != 0 ? 1.0 / static_cast<double>(frequency) : 0.0;
    return static_cast<double>(elapsed) * secondsPerTick >= static_cast<double>(mSeconds);
}

HandleFreeCondition::HandleFreeCondition(const HandleBase& handle, MTQueuedActionQueue* queue)
    : mHandle(handle), mpQueue(queue) {}

bool HandleFreeCondition::IsMet() {
    return !mpQueue->IsHandleBusy(mHandle);
}

ANDCondition::ANDCondition(Ptr<MTQACondition> a, Ptr<MTQACondition> b)
    : mpA(std::move(a)), mpB(std::move(b)) {}

bool ANDCondition::IsMet() {
    // A null operand counts as met, like an action without a condition.
    return (!mpA || mpA->IsMet()) && (!mpB || mpB->IsMet());
}

ORCondition::ORCondition(Ptr<MTQACondition> a, Ptr<MTQACondition> b) : mpA(std::move(a)), mpB(std::move(b)) {}

bool ORCondition::IsMet() {
    return !mpA || mpA->IsMet() || !mpB || mpB->IsMet();
}

NOTCondition::NOTCondition(Ptr<MTQACondition> a) : mpA(std::move(a)) {}

bool NOTCondition::IsMet() {
    return mpA && !mpA->IsMet();
}

AsyncLoadingOfHandleComplete::AsyncLoadingOfHandleComplete(const HandleBase& handle) : mHandle(handle) {}

bool AsyncLoadingOfHandleComplete::IsMet() {
    HandleObjectInfo* info = mHandle.GetHandleObjectInfo();
    return info == nullptr || !info->HasAsyncLoad();
}

// --- Actions ---

MTQueuedAction::MTQueuedAction() : mpQueue(&MTQueuedActionQueue::GetFirst()) {}

MTQueuedAction::~MTQueuedAction() = default;

void MTQueuedAction::SetCondition(Ptr<MTQACondition>& condition) {
    mpCondition = std::move(condition);
}

bool MTQueuedAction::IsReady() {
    return !mpCondition || mpCondition->IsMet();
}

void MTQueuedAction::ExecuteAndComplete() {
    // A dropped or already executed action never runs (again).
    if (GetState() != eState_Pending) {
        return;
    }
    Execute();
    mState.store(eState_Executed, std::memory_order_release);
    if (GetId() != kNoId) {
        mpQueue->OnActionExecuted(this);
    }
    SignalDone();
}

void MTQueuedAction::Drop() {
    uint8_t expected = eState_Pending;
    if (mState.compare_exchange_strong(expected, eState_Dropped, std::memory_order_acq_rel)) {
        SignalDone();
    }
}

void MTQueuedAction::SignalDone() {
    if (mDoneEvent.IsValid()) {
        mDoneEvent.Set();
    }
}

int32_t MTQueuedAction::PostToMainThread(MTQueuedAction* action) {
    if (action == nullptr) {
        return kNoId;
    }
    return action->mpQueue->EnqueueAndWait(action);
}

void MTQueuedAction::PostDeferred(MTQueuedAction* action, Ptr<MTQACondition> condition) {
    if (action == nullptr) {
        return;
    }
    Ptr<MTQueuedAction> hold(action);
    if (IsMainThread() && (!condition || condition->IsMet())) {
        action->ExecuteAndComplete();
        return;
    }
    action->SetCondition(condition);
    MTQueuedActionQueue::GetSecond().Enqueue(action);
}

void MTQueuedAction::PostDeferred(MTQueuedAction* action) {
    PostDeferred(action, MTQACondition::MakeAlwaysTrue());
}

void EnsureIsLoaded<HandleObjectInfo>::Execute() {
    if (mpInfo != nullptr) {
        mpInfo->Load(BlowfishPtr());
    }
}

void EnsureHandleObjectInfoReverted::Execute() {
    if (mpHandle != nullptr && !mpHandle->IsEmpty()) {
        mpHandle->Revert();
    }
}

// --- Queues ---

MTQueuedActionQueue::MTQueuedActionQueue(Kind kind) : mKind(kind) {
    // Without the semaphore, waiters for a busy handle poll on a timer instead.
    mHandleFreedSemaphore.Create(0);
}

MTQueuedActionQueue::~MTQueuedActionQueue() {
    ClearAll();
    {
        CriticalSectionScope scope(&mBusyHandlesLock);
        mBusyHandles.clear();
    }
}

MTQueuedActionQueue& MTQueuedActionQueue::GetFirst() {
    static MTQueuedActionQueue queue(eKind_First);
    return queue;
}

MTQueuedActionQueue& MTQueuedActionQueue::GetSecond() {
    static MTQueuedActionQueue queue(eKind_Second);
    return queue;
}

int32_t MTQueuedActionQueue::NextActionId() {
    CriticalSectionScope scope(&IdLock());
    const int32_t id = gNextActionId;
    // Wraps within the non-negative range so that no id ever equals kNoId.
    gNextActionId = id == INT32_MAX ? 0 : id + 1;
    return id;
}

void MTQueuedActionQueue::AssignActionId(MTQueuedAction* action) {
    action->SetId(NextActionId());
}

void MTQueuedActionQueue::Enqueue(MTQueuedAction* action) {
    if (action == nullptr) {
        return;
    }
    Ptr<MTQueuedAction> hold(action);
    {
        CriticalSectionScope scope(&mPendingLock);
        if (!mbShut) {
            AssignActionId(action);
            mPending.push_back(hold);
            return;
        }
    }
    action->Drop();
}

int32_t MTQueuedActionQueue::EnqueueAndWait(MTQueuedAction* action) {
    if (action == nullptr) {
        return MTQueuedAction::kNoId;
    }
    // The waiter's own reference keeps the action alive after the queue and the completed
    // list have let it go.
    Ptr<MTQueuedAction> hold(action);
    if (IsMainThread()) {
        // Waiting here would wait for ourselves: run it now, with an id so that its result
        // can be looked up like that of a posted action.
        AssignActionId(action);
        action->ExecuteAndComplete();
        return action->GetId();
    }
    if (!action->mDoneEvent.IsValid() && !action->mDoneEvent.Create(false)) {
        // Without an event, fall back to polling the state.
        Enqueue(action);
        while (action->GetState() == MTQueuedAction::eState_Pending) {
            SleepMilliseconds(1);
        }
    } else {
        Enqueue(action);
        while (action->GetState() == MTQueuedAction::eState_Pending) {
            action->mDoneEvent.Wait();
        }
    }
    return action->IsExecuted() ? action->GetId() : MTQueuedAction::kNoId;
}

Ptr<MTQueuedAction> MTQueuedActionQueue::TakeFront() {
    CriticalSectionScope scope(&mPendingLock);
    if (mPending.empty()) {
        return nullptr;
    }
    Ptr<MTQueuedAction> action = std::move(mPending.front());
    mPending.pop_front();
    return action;
}

void MTQueuedActionQueue::Requeue(Ptr<MTQueuedAction> action) {
    if (mKind == eKind_First) {
        CriticalSectionScope scope(&mPendingLock);
        mPending.push_front(std::move(action));
        return;
    }
    // The new id is taken without the pending lock, then the action goes to the back.
    AssignActionId(action.Get());
    CriticalSectionScope scope(&mPendingLock);
    mPending.push_back(std::move(action));
}

void MTQueuedActionQueue::Process(int32_t n) {
    // Each pass uses one of the n steps. Actions queued while this call runs (by another
    // thread, or by an action itself) are taken in the same call while steps are left. A
    // not-ready action ends the call: the first queue keeps it at the front, so nothing
    // queued behind it overtakes it; the second puts it at the back with a new id.
    for (int32_t step = 0; step < n; ++step) {
        Ptr<MTQueuedAction> action = TakeFront();
        if (!action) {
            return;
        }
        if (!action->IsReady()) {
            Requeue(std::move(action));
            return;
        }
        action->ExecuteAndComplete();
        action.Release();
        SleepMilliseconds(0);
        if (GetPendingCount() == 0) {
            return;
        }
    }
}

bool MTQueuedActionQueue::ProcessOne() {
    Ptr<MTQueuedAction> action = TakeFront();
    if (!action) {
        return false;
    }
    if (action->IsReady()) {
        action->ExecuteAndComplete();
        return true;
    }
    Requeue(std::move(action));
    return false;
}

void MTQueuedActionQueue::OnActionExecuted(MTQueuedAction* action) {
    Ptr<MTQueuedAction> dropped;
    {
        CriticalSectionScope scope(&mCompletedLock);
        mCompleted.emplace_back(action);
        if (mCompleted.size() > static_cast<uint64_t>(kCompletedLimit)) {
            // Released after the lock: the last reference may run a destructor.
            dropped = std::move(mCompleted.front());
            mCompleted.pop_front();
        }
    }
}

MTQueuedActionLookup MTQueuedActionQueue::FindCompleted(int32_t id) {
    MTQueuedActionLookup lookup;
    CriticalSectionScope scope(&mCompletedLock);
    for (auto it = mCompleted.rbegin(); it != mCompleted.rend(); ++it) {
        if ((*it)->GetId() == id) {
            lookup.mpAction = *it;
            if (lookup.mpAction->IsExecuted()) {
                lookup.mState = MTQueuedActionLookup::eState_Executed;
                lookup.mpResult = lookup.mpAction->GetResult();
            } else {
                lookup.mState = MTQueuedActionLookup::eState_NotExecuted;
            }
            break;
        }
    }
    return lookup;
}

void MTQueuedActionQueue::MarkHandleBusy(const HandleBase& handle) {
    CriticalSectionScope scope(&mBusyHandlesLock);
    mBusyHandles.push_back(handle);
}

void MTQueuedActionQueue::MarkHandleFree(const HandleBase& handle) {
    HandleBase released;
    CriticalSectionScope scope(&mBusyHandlesLock);
    for (auto it = mBusyHandles.begin(); it != mBusyHandles.end(); ++it) {
        if (it->Equals(handle)) {
            released = std::move(*it);
            mBusyHandles.erase(it);
            break;
        }
    }
    mHandleFreedSemaphore.Release(1);
}

bool MTQueuedActionQueue::IsHandleBusy(const HandleBase& handle) {
    CriticalSectionScope scope(&mBusyHandlesLock);
    for (const HandleBase& busy : mBusyHandles) {
        if (busy.Equals(handle)) {
            return true;
        }
    }
    return false;
}

void MTQueuedActionQueue::WaitForHandleFree(const HandleBase& handle) {
    while (IsHandleBusy(handle)) {
        if (!mHandleFreedSemaphore.IsValid() || !mHandleFreedSemaphore.WaitTimeout(kHandleFreePollMs)) {
            SleepMilliseconds(mHandleFreedSemaphore.IsValid() ? 0 : kHandleFreePollMs);
        }
    }
}

void MTQueuedActionQueue::ClearAll() {
    std::deque<Ptr<MTQueuedAction>> pending;
    {
        CriticalSectionScope scope(&mPendingLock);
        pending.swap(mPending);
    }
    // Waiters are woken before the references go; they hold their own.
    for (Ptr<MTQueuedAction>& action : pending) {
        action->Drop();
    }
    pending.clear();
    std::deque<Ptr<MTQueuedAction>> completed;
    {
        CriticalSectionScope scope(&mCompletedLock);
        completed.swap(mCompleted);
    }
}

void MTQueuedActionQueue::SetShut(bool shut) {
    CriticalSectionScope scope(&mPendingLock);
    mbShut = shut;
}

uint64_t MTQueuedActionQueue::GetPendingCount() {
    CriticalSectionScope scope(&mPendingLock);
    return mPending.size();
}

void MTQueuedActionQueue::Validate() {
    if (!kEngineValidate) {
        return;
    }
    {
        CriticalSectionScope scope(&mPendingLock);
        for (const Ptr<MTQueuedAction>& action : mPending) {
            ENGINE_VALIDATE_CHECK(action && action->mRefCount.Get() >= 1 &&
                                      action->GetState() == MTQueuedAction::eState_Pending &&
                                      action->GetId() != MTQueuedAction::kNoId,
                                  "a queued action has an id, is held by the queue and has not run");
        }
    }
    CriticalSectionScope scope(&mCompletedLock);
    ENGINE_VALIDATE_CHECK(mCompleted.size() <= static_cast<uint64_t>(kCompletedLimit),
                          "the completed list keeps at most its limit");
}

// --- Entry points ---

void MTQueuedActionQueues::Initialize() {
    IdLock();
    MTQueuedActionQueue::GetFirst().SetShut(false);
    MTQueuedActionQueue::GetSecond().SetShut(false);
}

void MTQueuedActionQueues::Shutdown() {
    for (MTQueuedActionQueue* queue : {&MTQueuedActionQueue::GetFirst(), &MTQueuedActionQueue::GetSecond()}) {
        queue->SetShut(true);
        queue->ClearAll();
    }
}

void MTQueuedActionQueues::ProcessFirst(int32_t maxActions) {
    MTQueuedActionQueue::GetFirst().Process(maxActions);
}

void MTQueuedActionQueues::ProcessSecond(int32_t maxActions) {
    MTQueuedActionQueue::GetSecond().Process(maxActions);
}

void MainThreadSync() {
    if (IsMainThread()) {
        MTQueuedActionQueue::GetFirst().Process(64);
        return;
    }
    MTQueuedAction::PostToMainThread(new (std::nothrow) EnsureSkip());
}

bool MainThreadRevertHandleObjectInfo(HandleBase* handle, int32_t value) {
    if (handle == nullptr) {
        return false;
    }
    if (IsMainThread()) {
        if (!handle->IsEmpty()) {
            handle->Revert();
        }
        return true;
    }
    return MTQueuedAction::PostToMainThread(
               new (std::nothrow) EnsureHandleObjectInfoReverted(handle, value)) != MTQueuedAction::kNoId;
}

void MTQueuedActionQueues::Validate() {
    MTQueuedActionQueue::GetFirst().Validate();
    MTQueuedActionQueue::GetSecond().Validate();
}
