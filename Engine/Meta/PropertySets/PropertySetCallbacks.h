// The key-callback records of a PropertySet and the delegate that forwards values into a key.
//
// A set keeps one PropertySetKeyCallbacks record per key that has callbacks: the record holds
// the key, its pending state and the ring of delegates (Callbacks) to call with the key's value.
// Each record is linked into two containers of its set at once: the registration-ordered list
// (PropertySetKeyCallbackList, which owns the records and deletes them) and the index ordered by
// the key's 64-bit hash compared as unsigned (PropertySetKeyCallbackIndex, which only links
// them). Invariant: a live record is in both or in neither; a record whose ring becomes empty
// leaves both and is deleted, except while one of its callbacks is being called (see
// mCallDepth): then it leaves the index at once and the list when the call returns.
//
// PropertyKeyFunction is a delegate whose typed call stores the value it receives into a key of
// another set, so one set's key can follow another's.
//
// Threads: main thread only, like the sets that hold these; nothing is locked.
#pragma once

#include "Core/Delegate/Callbacks.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>

#include <cstdint>
#include <memory>

class PropertySet;

// Normal links: the hooks are neither checked nor reset on unlink, so a container may be emptied
// in constant time (clear) while the records are deleted through the other container.
using PropertySetKeyCallbacksListHook =
    boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>>;
using PropertySetKeyCallbacksIndexHook =
    boost::intrusive::set_member_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>,
                                      boost::intrusive::optimize_size<true>>;

// One key's callbacks in one set. Allocated from the pool "PropertySet::KeyCallbacks"; new gives
// null when the pool has nothing.
class PropertySetKeyCallbacks {
    ENGINE_POOLED_CLASS(PropertySetKeyCallbacks, eObjectPoolClass_PropertySetKeyCallbacks)

public:
    explicit PropertySetKeyCallbacks(Symbol key) : mKey(key) {}
    PropertySetKeyCallbacks(const PropertySetKeyCallbacks&) = delete;
    PropertySetKeyCallbacks& operator=(const PropertySetKeyCallbacks&) = delete;

    // Position in the set's registration-ordered list.
    PropertySetKeyCallbacksListHook mListHook;
    Symbol mKey;
    // The key's callbacks are due at the next run.
    bool mbPending = false;
    // mbPending as it was when a call with current values began; given back when that call
    // left some callbacks uncalled.
    bool mbSavedPending = false;
    // The ring is being called: the record is not deleted before the outermost call returns,
    // because the walk still needs its list position. A record removed meanwhile is marked
    // mbRemoved (it is already out of the index) and deleted by the walk that ends the call.
    uint8_t mCallDepth = 0;
    bool mbRemoved = false;
    // The delegates, called in insertion order with the key's value and its class.
    Callbacks mCallbacks;
    // Position in the set's index by key hash.
    PropertySetKeyCallbacksIndexHook mIndexHook;
};

// The index's key: the record's Symbol, ordered as unsigned 64-bit hash.
struct PropertySetKeyCallbacksKeyOf {
    using type = Symbol;
    const Symbol& operator()(const PropertySetKeyCallbacks& record) const { return record.mKey; }
};

// The set's records ordered by key hash, for registration and removal by key. Links only; the
// list below owns the records.
using PropertySetKeyCallbackIndex = boost::intrusive::set<
    PropertySetKeyCallbacks,
    boost::intrusive::member_hook<PropertySetKeyCallbacks, PropertySetKeyCallbacksIndexHook,
                                  &PropertySetKeyCallbacks::mIndexHook>,
    boost::intrusive::key_of_value<PropertySetKeyCallbacksKeyOf>,
    boost::intrusive::compare<Symbol::CompareCRC>, boost::intrusive::constant_time_size<false>>;

// The set's records in the order their keys first got a callback (new records at the end), with
// a 32-bit count. Owns the records: DeleteAll and the destructor delete every one still linked
// (the index must not be used for them afterwards; clearing it is constant time). A set is not
// destroyed from inside one of its own callbacks: its records would go while being called.
class PropertySetKeyCallbackList
    : public boost::intrusive::list<
          PropertySetKeyCallbacks,
          boost::intrusive::member_hook<PropertySetKeyCallbacks, PropertySetKeyCallbacksListHook,
                                        &PropertySetKeyCallbacks::mListHook>,
          boost::intrusive::constant_time_size<true>, boost::intrusive::size_type<uint32_t>> {
public:
    PropertySetKeyCallbackList() = default;
    ~PropertySetKeyCallbackList() { DeleteAll(); }
    PropertySetKeyCallbackList(const PropertySetKeyCallbackList&) = delete;
    PropertySetKeyCallbackList& operator=(const PropertySetKeyCallbackList&) = delete;

    // Deletes every record with its callbacks, except records whose ring is being called: those
    // lose their callbacks, are marked removed and stay linked until their call returns (the
    // walk then deletes them). Empty the index before or after; do not search it in between.
    void DeleteAll();
};

// A delegate that stores every value it receives into the key mKey of mpTarget
// (EnsureKeyWithCallback, forced). The target is not counted: whoever registers the delegate
// removes it before the target set dies. Allocated from the global heap.
class PropertyKeyFunction final : public FunctionBase {
public:
    // Null when the allocation fails. The caller owns the delegate until it hands it to a ring.
    static std::unique_ptr<FunctionBase> Create(PropertySet* target, Symbol key);

    PropertyKeyFunction(PropertySet* target, Symbol key);
    ~PropertyKeyFunction() override;

    // Equal to another PropertyKeyFunction with the same target and key.
    bool Equals(const FunctionBase* other) const override;
    // Stores the value (of class description) into the target's key; a null value or class is
    // ignored.
    void CallTyped(void* value, const MetaClassDescription* description) override;

    PropertySet* GetTarget() const { return mpTarget.Get(); }
    Symbol GetKey() const { return mKey; }

private:
    Ptr<PropertySet> mpTarget;
    Symbol mKey;
};
