// Key callbacks of property sets: registration, change notification travelling down to the
// child sets, the immediate run of flagged sets and the deferred per-frame drain of the global
// queue, calls with current values, and PropertyKeyFunction.
//
// The pending-callback queue and the pass counter are globals of the main thread: nothing here
// is locked, and every function runs on the main thread.
#include "Meta/PropertySets/PropertySetCallbacks.h"

#include "Containers/Templates/Set.h"
#include "Core/Memory/StdAllocator.h"
#include "Meta/PropertySets/PropertySet.h"

#include <array>
#include <list>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kNotifyQueued = PropertySet::eNotify_Queued;
constexpr uint32_t kNotifyRecordPending = PropertySet::eNotify_RecordPending;
constexpr uint32_t kNotifyModified = PropertySet::eNotify_Modified;
constexpr uint32_t kNotifyDeferred = PropertySet::eNotify_Deferred;
constexpr uint32_t kKeyCallbacksRunning = PropertySet::KeyInfo::eKeyFlag_Running;
constexpr uint32_t kKeyRemoveAfterRun = PropertySet::KeyInfo::eKeyFlag_RemoveAfterRun;

// A run of one set repeats while its callbacks make further keys pending; after this many
// rounds what is still pending is dropped, which ends loops of keys that set each other.
constexpr int32_t kMaxPendingRounds = 10;
// The deferred run handles at most this many queue entries per entry present at its start, so
// callbacks that keep queueing sets cannot hold the frame.
constexpr uint64_t kQueueEntriesPerPendingSet = 1500;
// Notification and the immediate run walk down the child links recursively; the parent
// relation is kept acyclic, but a walk stops at this depth all the same so that no chain of
// sets can overflow the stack.
constexpr int32_t kMaxChildDepth = 256;

// The global queue of sets with pending callbacks, first in first out. A set is in it exactly
// while its kNotifyQueued bit is set (possibly more than once, never after it has run).
// Nodes of three words come from the size-class pools.
using PendingQueue = std::list<PropertySet*, StdAllocator<PropertySet*>>;

PendingQueue& GetPendingQueue() {
    // Never destroyed: sets in static storage may leave the queue during exit.
    static PendingQueue* sQueue = new PendingQueue();
    return *sQueue;
}

// Incremented at the start of every deferred run; script waits compare against it.
uint32_t sCallbackPassCount = 0;

// The notify bits a set had after its last run of pending records, before they were reset:
// RunPendingCallbacks hands them on to the children. Read right after that run returns.
uint32_t sRemainingNotifyFlags = 0;

// The sets whose pending records are being run, innermost first, one frame per run on the stack
// (main thread only). A change made by a callback of an immediate set would otherwise start a
// nested run of that set from inside its own run, and two keys that keep setting each other
// would recurse without end; instead the change stays pending and the running run takes it up
// in its next round, within its round limit.
struct RunningSet {
    const PropertySet* mpSet;
    RunningSet* mpOuter;
};
RunningSet* sInnermostRun = nullptr;

bool IsRunning(const PropertySet* set) {
    for (const RunningSet* frame = sInnermostRun; frame != nullptr; frame = frame->mpOuter) {
        if (frame->mpSet == set) {
            return true;
        }
    }
    return false;
}

class RunningScope {
public:
    explicit RunningScope(const PropertySet* set) : mFrame{set, sInnermostRun} { sInnermostRun = &mFrame; }
    ~RunningScope() { sInnermostRun = mFrame.mpOuter; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    RunningSet mFrame;
};

// Current depth of the recursive walks down the child links (main thread only).
int32_t sChildWalkDepth = 0;

class ChildWalkScope {
public:
    ChildWalkScope() { ++sChildWalkDepth; }
    ~ChildWalkScope() { --sChildWalkDepth; }
    ChildWalkScope(const ChildWalkScope&) = delete;
    ChildWalkScope& operator=(const ChildWalkScope&) = delete;
    static bool TooDeep() { return sChildWalkDepth >= kMaxChildDepth; }
};

// A copy of a set's child list, taken before the children are visited: an immediate child's
// callbacks may add or remove child links while the walk is under way. Short lists stay on
// the stack.
class ChildSnapshot {
public:
    template <class ChildList>
    explicit ChildSnapshot(const ChildList& children) {
        for (const auto& child : children) {
            Add(child.Get());
        }
    }
    ChildSnapshot(const ChildSnapshot&) = delete;
    ChildSnapshot& operator=(const ChildSnapshot&) = delete;

    size_t Size() const { return mCount; }
    PropertySet* operator[](size_t index) const {
        return index < mInline.size() ? mInline[index] : mOverflow[index - mInline.size()];
    }

private:
    void Add(PropertySet* child) {
        if (child == nullptr) {
            return;
        }
        if (mCount < mInline.size()) {
            mInline[mCount] = child;
        } else {
            mOverflow.push_back(child);
        }
        ++mCount;
    }

    std::array<PropertySet*, 8> mInline{};
    std::vector<PropertySet*, StdAllocator<PropertySet*>> mOverflow;
    size_t mCount = 0;
};

// The record of key, null when the key has no callbacks.
PropertySetKeyCallbacks* FindRecord(const PropertySetKeyCallbackIndex& index, Symbol key) {
    auto found = index.find(key);
    return found != index.end() ? const_cast<PropertySetKeyCallbacks*>(&*found) : nullptr;
}

// Drops a record whose ring has become empty: out of the index at once, out of the list and
// deleted unless its ring is being called (the walk then deletes it, DeleteIfRemoved).
void ReleaseIfEmpty(PropertySetKeyCallbackIndex& index, PropertySetKeyCallbackList& list,
                    PropertySetKeyCallbacks& record) {
    if (record.mbRemoved || !record.mCallbacks.IsEmpty()) {
        return;
    }
    index.erase(index.iterator_to(record));
    if (record.mCallDepth != 0) {
        record.mbRemoved = true;
        record.mbPending = false;
        return;
    }
    list.erase(list.iterator_to(record));
    delete &record;
}

// Called by a walk after a call of record's ring returned: deletes the record when it was
// removed during the call and no outer walk is still calling it.
void DeleteIfRemoved(PropertySetKeyCallbackList& list, PropertySetKeyCallbacks& record) {
    if (record.mbRemoved && record.mCallDepth == 0) {
        list.erase(list.iterator_to(record));
        delete &record;
    }
}

bool AcceptObjectInSet(const void* object, const void* context) {
    const auto& objects = *static_cast<const Set<const void*>*>(context);
    return objects.find(object) != objects.end();
}

// Which ring members a call with current values reaches: every member, those of one object, or
// those of the objects of a set.
struct CallTargets {
    const void* mpObject = nullptr;
    const Set<const void*>* mpObjects = nullptr;
};

// Calls the callbacks of set with the current values of their keys, those of targets. Up to ten
// rounds: the first visits every record, later ones the records that callbacks made pending
// meanwhile. When some callback was passed over, every record gets back the pending state it
// had before, so that the rest still runs. The members of one object are found through the
// ring's index once it has one, so that each of many objects following one key can call its
// own without walking all the others.
void CallWithCurrentValues(PropertySet& set, PropertySetKeyCallbackList& list, const CallTargets& targets) {
    bool anyPassedOver = false;
    for (int32_t round = 0; round < kMaxPendingRounds; ++round) {
        uint32_t roundCalls = 0;
        for (auto it = list.begin(); it != list.end();) {
            PropertySetKeyCallbacks& record = *it;
            if (record.mbRemoved || record.mCallbacks.IsEmpty()) {
                ++it;
                continue;
            }
            if (round == 0) {
                record.mbSavedPending = record.mbPending;
            } else if (!record.mbPending) {
                ++it;
                continue;
            }
            PropertySet::KeyInfo* keyInfo = nullptr;
            PropertySet* owner = nullptr;
            set.GetKeyInfo(record.mKey, &keyInfo, &owner, PropertySet::eKeyMode_Inherit);
            const bool found =
                keyInfo != nullptr && (owner->GetPropertyFlags() & PropertySet::ePropFlag_Excluded) == 0;
            uint32_t called = 0;
            uint32_t passedOver = 0;
            ++record.mCallDepth;
            // Members of other objects stay due. The callbacks of chosen objects learn of a key
            // without a value too, from a null value and a null type (a node key, say, falls
            // back to its default); the whole ring runs with a value only, as a change does.
            if (found) {
                void* value = keyInfo->mValue.GetValuePtr();
                const MetaClassDescription* type = keyInfo->mValue.GetType();
                if (targets.mpObject != nullptr) {
                    called = record.mCallbacks.CallForObject(targets.mpObject, value, type, &passedOver);
                } else if (targets.mpObjects != nullptr) {
                    called = record.mCallbacks.CallForObjects(&AcceptObjectInSet, targets.mpObjects, value,
                                                              type, &passedOver);
                } else if (value != nullptr) {
                    called = record.mCallbacks.Call(value, type);
                }
            }
            --record.mCallDepth;
            if (called != 0) {
                record.mbPending = false;
                if (passedOver == 0) {
                    record.mbSavedPending = false;
                }
            }
            anyPassedOver = anyPassedOver || passedOver != 0;
            roundCalls += called;
            ++it;
            DeleteIfRemoved(list, record);
        }
        if (roundCalls == 0) {
            break;
        }
    }
    if (anyPassedOver) {
        for (PropertySetKeyCallbacks& record : list) {
            record.mbPending = record.mbSavedPending;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

void PropertySetKeyCallbackList::DeleteAll() {
    for (auto it = begin(); it != end();) {
        PropertySetKeyCallbacks& record = *it;
        if (record.mCallDepth != 0) {
            // The walk calling this ring deletes the record when the call returns.
            record.mbRemoved = true;
            record.mbPending = false;
            record.mCallbacks.Clear();
            ++it;
        } else {
            it = erase(it);
            delete &record;
        }
    }
}

bool PropertySet::AddKeyCallback(Symbol key, std::unique_ptr<FunctionBase> callback, bool checkKey) {
    // The key need not exist: a callback waits for the key as well as for its changes, so the
    // check changes nothing.
    (void)checkKey;
    if (callback == nullptr) {
        return false;
    }
    PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key);
    if (record == nullptr) {
        record = new PropertySetKeyCallbacks(key);
        if (record == nullptr) {
            return false;
        }
        mCallbackList.push_back(*record);
        mCallbackIndex.insert(*record);
    }
    const bool added = record->mCallbacks.AddCallback(std::move(callback));
    ReleaseIfEmpty(mCallbackIndex, mCallbackList, *record);
    return added;
}

bool PropertySet::RemoveKeyCallback(Symbol key, const FunctionBase& callback) {
    PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key);
    if (record == nullptr) {
        return false;
    }
    const bool removed = record->mCallbacks.RemoveCallback(callback);
    ReleaseIfEmpty(mCallbackIndex, mCallbackList, *record);
    return removed;
}

bool PropertySet::RemoveAllCallbacks(const void* targetObject, Symbol key) {
    // Each ring finds the target's delegates through its own index once it is long, so an
    // object leaving a set that many objects follow costs about the keys of the set, not the
    // callbacks of every other object.
    if (!key.IsEmpty()) {
        PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key);
        if (record == nullptr) {
            return false;
        }
        const uint32_t removed = record->mCallbacks.RemoveCallbacksForObject(targetObject);
        ReleaseIfEmpty(mCallbackIndex, mCallbackList, *record);
        return removed != 0;
    }
    uint32_t removed = 0;
    for (auto it = mCallbackList.begin(); it != mCallbackList.end();) {
        PropertySetKeyCallbacks& record = *it++;
        if (record.mbRemoved) {
            continue;
        }
        removed += record.mCallbacks.RemoveCallbacksForObject(targetObject);
        ReleaseIfEmpty(mCallbackIndex, mCallbackList, record);
    }
    return removed != 0;
}

bool PropertySet::HasKeyCallback(Symbol key, const FunctionBase* callback) const {
    const PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key);
    if (record == nullptr) {
        return false;
    }
    return callback == nullptr || record->mCallbacks.HasCallback(*callback);
}

// ---------------------------------------------------------------------------------------------
// Notification

void PropertySet::NotifyChange(uint32_t kind, PropertySet* source, KeyInfo* keyInfo) {
    bool recordFound = false;
    if (keyInfo != nullptr) {
        const Symbol key = keyInfo->mKeyName;
        // A set sees a change in another set only when that set supplies the key to it: an own
        // key or an earlier parent shadows it, for this set and all its children.
        PropertySet* supplier = nullptr;
        if (source != this) {
            KeyInfo* supplied = nullptr;
            GetKeyInfo(key, &supplied, &supplier, eKeyMode_Inherit);
        }
        if (source != this && supplier != source) {
            return;
        }
        if (PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key)) {
            record->mbPending = true;
            mNotifyFlags |= kNotifyRecordPending;
            recordFound = true;
        }
    }
    // A queued bit given in kind counts as queued already; the bit itself is only ever set
    // together with a queue entry.
    mNotifyFlags |= kind & ~kNotifyQueued;
    if ((mPropertyFlags & PropertySet::ePropFlag_Runtime) != 0) {
        mNotifyFlags |= kNotifyModified;
    }

    if (!mChildList.IsEmpty() && !ChildWalkScope::TooDeep()) {
        ChildWalkScope depth;
        const ChildSnapshot children(mChildList);
        for (size_t i = 0; i < children.Size(); ++i) {
            children[i]->NotifyChange(kind, source, keyInfo);
        }
    }

    if (!recordFound) {
        return;
    }
    if ((mPropertyFlags & PropertySet::ePropFlag_Immediate) != 0 && (kind & kNotifyDeferred) == 0) {
        RunPendingCallbacks(true);
    } else if (((mNotifyFlags | kind) & kNotifyQueued) == 0) {
        mNotifyFlags |= kNotifyQueued;
        GetPendingQueue().push_back(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Runs

int32_t PropertySet::RunPendingRecords() {
    if (IsRunning(this)) {
        // The run under way on this set sees the pending bits and takes them up.
        sRemainingNotifyFlags = 0;
        return 0;
    }
    const RunningScope running(this);
    int32_t calls = 0;
    for (int32_t round = 0; round < kMaxPendingRounds && (mNotifyFlags & kNotifyRecordPending) != 0;
         ++round) {
        mNotifyFlags &= ~kNotifyRecordPending;
        for (auto it = mCallbackList.begin(); it != mCallbackList.end();) {
            PropertySetKeyCallbacks& record = *it;
            if (!record.mbPending || record.mbRemoved) {
                ++it;
                continue;
            }
            record.mbPending = false;
            KeyInfo* keyInfo = nullptr;
            PropertySet* owner = nullptr;
            GetKeyInfo(record.mKey, &keyInfo, &owner, PropertySet::eKeyMode_Inherit);
            void* value = keyInfo != nullptr ? keyInfo->mValue.GetValuePtr() : nullptr;
            if (value == nullptr) {
                ++it;
                continue;
            }
            // While the key's callbacks run, removing the key only marks it (RemoveKey), so
            // the value the callbacks were given stays valid.
            const Symbol key = record.mKey;
            const bool wasRunning = (keyInfo->mFlags & kKeyCallbacksRunning) != 0;
            keyInfo->mFlags |= kKeyCallbacksRunning;
            ++record.mCallDepth;
            calls += static_cast<int32_t>(record.mCallbacks.Call(value, keyInfo->mValue.GetType()));
            --record.mCallDepth;
            ++it;
            DeleteIfRemoved(mCallbackList, record);
            if (wasRunning) {
                continue;
            }
            // The callbacks may have cleared the key's set or removed a parent, freeing the
            // KeyInfo: find the key again instead of trusting the old pointer. A key found
            // with the running flag is the one marked above.
            keyInfo = nullptr;
            owner = nullptr;
            GetKeyInfo(key, &keyInfo, &owner, eKeyMode_Inherit);
            if (keyInfo != nullptr && (keyInfo->mFlags & kKeyCallbacksRunning) != 0) {
                keyInfo->mFlags &= ~kKeyCallbacksRunning;
                if ((keyInfo->mFlags & kKeyRemoveAfterRun) != 0) {
                    owner->RemoveKey(key);
                }
            }
        }
    }
    if ((mNotifyFlags & kNotifyRecordPending) != 0) {
        // Still pending after the last round: the remaining notifications are dropped.
        for (PropertySetKeyCallbacks& record : mCallbackList) {
            record.mbPending = false;
        }
        mNotifyFlags &= ~kNotifyRecordPending;
    }
    LeavePendingQueue();
    sRemainingNotifyFlags = mNotifyFlags;
    const bool keepModified =
        (mPropertyFlags & PropertySet::ePropFlag_Runtime) != 0 && (mNotifyFlags & kNotifyModified) != 0;
    mNotifyFlags = keepModified ? kNotifyModified : 0;
    return calls;
}

void PropertySet::LeavePendingQueue() {
    if ((mNotifyFlags & kNotifyQueued) == 0) {
        return;
    }
    PropertySet* const self = this;
    GetPendingQueue().remove(self);
    mNotifyFlags &= ~kNotifyQueued;
}

int32_t PropertySet::RunPendingCallbacks(bool withChildren) {
    int32_t calls = RunPendingRecords();
    const uint32_t remaining = sRemainingNotifyFlags;
    if (withChildren && !mChildList.IsEmpty() && !ChildWalkScope::TooDeep()) {
        ChildWalkScope depth;
        const ChildSnapshot children(mChildList);
        for (size_t i = 0; i < children.Size(); ++i) {
            children[i]->mNotifyFlags |= remaining;
            calls += children[i]->RunPendingCallbacks(true);
        }
    }
    return calls;
}

void PropertySet::ProcessPendingCallbacks() {
    ++sCallbackPassCount;
    PendingQueue& queue = GetPendingQueue();
    const uint64_t bound = static_cast<uint64_t>(queue.size()) * kQueueEntriesPerPendingSet;
    for (uint64_t step = 0; step < bound && !queue.empty(); ++step) {
        PropertySet* set = queue.front();
        if (IsRunning(set)) {
            // A drain started by a callback reached the set whose run is under way: that run
            // and the drain around it go on with the queue.
            return;
        }
        set->RunPendingRecords();
        // The run removes every entry of the set; an entry left without the queued bit would
        // otherwise be met again and again.
        if (!queue.empty() && queue.front() == set && (set->mNotifyFlags & kNotifyQueued) == 0) {
            queue.pop_front();
        }
    }
}

uint32_t PropertySet::GetCallbackPassCount() {
    return sCallbackPassCount;
}

// ---------------------------------------------------------------------------------------------
// Calls with current values

void PropertySet::CallAllCallbacks(const void* targetObject) {
    // A null object calls every callback.
    CallWithCurrentValues(*this, mCallbackList, CallTargets{targetObject, nullptr});
}

void PropertySet::CallCallbacksForObjects(const Set<const void*>& targetObjects) {
    CallWithCurrentValues(*this, mCallbackList, CallTargets{nullptr, &targetObjects});
}

void PropertySet::CallKeyCallbacksForObject(Symbol key, const void* targetObject) {
    PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key);
    if (record == nullptr) {
        return;
    }
    KeyInfo* keyInfo = nullptr;
    PropertySet* owner = nullptr;
    GetKeyInfo(key, &keyInfo, &owner, PropertySet::eKeyMode_Inherit);
    // An excluded set holding the key gives its callbacks nothing, as the calls of every key do.
    // A key without a value is passed on as a null value with a null type.
    if (keyInfo == nullptr || (owner->GetPropertyFlags() & PropertySet::ePropFlag_Excluded) != 0) {
        return;
    }
    ++record->mCallDepth;
    record->mCallbacks.CallForObject(targetObject, keyInfo->mValue.GetValuePtr(), keyInfo->mValue.GetType());
    --record->mCallDepth;
    DeleteIfRemoved(mCallbackList, *record);
}

void PropertySet::CallKeyCallbacksForObject(Symbol key, const void* targetObject, void* value,
                                            const MetaClassDescription* valueType) {
    PropertySetKeyCallbacks* record = FindRecord(mCallbackIndex, key);
    if (record == nullptr || value == nullptr || targetObject == nullptr) {
        return;
    }
    ++record->mCallDepth;
    record->mCallbacks.CallForObject(targetObject, value, valueType);
    --record->mCallDepth;
    DeleteIfRemoved(mCallbackList, *record);
}

// ---------------------------------------------------------------------------------------------
// PropertyKeyFunction

std::unique_ptr<FunctionBase> PropertyKeyFunction::Create(PropertySet* target, Symbol key) {
    return std::unique_ptr<FunctionBase>(new (std::nothrow) PropertyKeyFunction(target, key));
}

PropertyKeyFunction::PropertyKeyFunction(PropertySet* target, Symbol key) : mpTarget(target), mKey(key) {
    static_assert(sizeof(PropertyKeyFunction) == 4 * sizeof(void*), "a delegate, its target and its key");
}

PropertyKeyFunction::~PropertyKeyFunction() {
    mpTarget = nullptr;
}

bool PropertyKeyFunction::Equals(const FunctionBase* other) const {
    const auto* same = dynamic_cast<const PropertyKeyFunction*>(other);
    return same != nullptr && same->mpTarget == mpTarget && same->mKey == mKey;
}

void PropertyKeyFunction::CallTyped(void* value, const MetaClassDescription* description) {
    if (value == nullptr || description == nullptr || mpTarget == nullptr) {
        return;
    }
    mpTarget->EnsureKeyWithCallback(mKey, value, const_cast<MetaClassDescription*>(description), true);
}
