// EventLoggerEvent: one structured event of the event-log channel, with its keyed groups of
// typed values (EventKeyGroup, EventValue) and the rules by which a new value joins them.
//
// Layout: an event holds a list of key groups, newest key first; each group holds its values
// in arrival order. A value is a type byte (Symbol, integer, real), a signed level and 8 bytes
// of data. mMaxSeverity is -1 until a value arrives and then the largest level added.
//
// Lifetime: an event, its groups and its values all live in one LinearHeap, the event's
// owning heap (a thread's event heap while open, a store page's heap once copied). Nothing is
// freed on its own and no destructor runs: the owner releases everything with one Reset. The
// reference count counts parent links of child events and temporary holders; it never frees.
//
// Threads: an event is used by one thread at a time (the thread that opened it, or the holder
// of the store page). Only the reference count is atomic, so that holders on other threads may
// count it.
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/TypeName.h"

#include <bit>
#include <cstdint>
#include <new>

template <typename T>
class MetaClassBuilder;
class EventLogRegistry;

// How a value joins a group that already holds a value of its type.
enum EventDataMode : int32_t {
    eEventDataAppend = 0, // append; an equal Symbol absorbs the value instead (level raised)
    eEventDataSet = 1,    // replace the group's first value
    eEventDataAdd = 2,    // add to the group's first value (a Symbol is replaced)
    eEventDataMax = 3,    // keep the larger in the group's first value (a Symbol is replaced)
};

// The type byte of a value.
enum EventValueType : uint8_t {
    eEventValue_Symbol = 0,
    eEventValue_Int = 1,
    eEventValue_Real = 2,
};

// One typed value. Also the record by which callers hand a value to the channel (the links
// are then unused).
struct EventValue {
    EventValue* mpPrev = nullptr;
    EventValue* mpNext = nullptr;
    uint8_t mType = eEventValue_Symbol;
    int8_t mLevel = 0;
    // The Symbol's hash, the signed integer or the double, by mType.
    uint64_t mBits = 0;

    static EventValue MakeSymbol(Symbol value, int32_t level);
    static EventValue MakeInt(int64_t value, int32_t level);
    static EventValue MakeReal(double value, int32_t level);

    // Applies other to this value by mode: a value of another type, or of a type other than
    // the three known ones, is left as it is. The level always becomes the larger of the two.
    void Merge(const EventValue& other, int32_t mode);
    // Same type and same value (bit for bit for Symbols and integers, numerically for reals).
    bool Equals(const EventValue& other) const;

    // The value as a Symbol: integers by their "%lld" text, reals by their "%g" text.
    Symbol AsSymbol() const;
    // The value as a double: integers converted, Symbols 0.
    double AsDouble() const;
    // The value as a signed integer: reals truncated toward zero (saturated at the ends of the
    // range, NaN 0), Symbols 0.
    int64_t AsInt64() const;

    Symbol GetSymbol() const { return Symbol(mBits); }
    int64_t GetInt() const { return std::bit_cast<int64_t>(mBits); }
    double GetReal() const { return std::bit_cast<double>(mBits); }
};

// The values of one key in one event.
struct EventKeyGroup {
    EventKeyGroup* mpPrev = nullptr;
    EventKeyGroup* mpNext = nullptr;
    Symbol mKey;
    int32_t mValueCount = 0;
    EventValue* mpFirstValue = nullptr;
    EventValue* mpLastValue = nullptr;

    // Copies source's key and values, in order, appending to this group; value records come
    // from heap. False when the heap could not supply a record (the values copied so far stay).
    bool CopyFrom(LinearHeap& heap, const EventKeyGroup& source);
    // The first value with the same type and an equal value, or null.
    EventValue* FindValue(const EventValue& value) const;
    // Appends a copy of value (type, level, data) from heap; null when the heap is exhausted.
    EventValue* AppendValue(LinearHeap& heap, const EventValue& value);
    // The same in memory the caller took from the heap (sizeof(EventValue) bytes, aligned).
    EventValue* AppendValueAt(void* memory, const EventValue& value);
    // Places an empty group for key in heap; null when the heap is exhausted.
    static EventKeyGroup* Create(LinearHeap& heap, Symbol key);
};

class EventLoggerEvent;

template <>
struct PtrTraits<EventLoggerEvent>;

class EventLoggerEvent {
public:
    // Links on the owner's list: down and up a thread's stack, or through a store page.
    EventLoggerEvent* mpPrev = nullptr;
    EventLoggerEvent* mpNext = nullptr;

    // Places an empty event in heap (which becomes its owning heap); null when the heap is
    // exhausted.
    static EventLoggerEvent* Create(LinearHeap& heap);
    // The same in memory the caller took from heap (sizeof(EventLoggerEvent) bytes, aligned).
    static EventLoggerEvent* CreateAt(void* memory, LinearHeap& heap);

    // Empties the record: links, parent and groups cleared, count 0, id 0, severity -1,
    // suppress counter 0. The parent reference is not dropped: Init is for fresh storage.
    void Init(LinearHeap* heap);

    // Adds value under key by mode and returns the record that now holds it (a new record or
    // one that absorbed the value); null when the owning heap is exhausted, the event then
    // unchanged.
    EventValue* AddValue(Symbol key, const EventValue& value, int32_t mode);
    EventKeyGroup* FindGroup(Symbol key) const;
    // Copies source into this initialised event: id, severity, suppress counter and every
    // group and value in order, from this event's own heap. The copy has no parent. False
    // when the heap ran out (what was copied stays).
    bool CopyFrom(const EventLoggerEvent& source);
    // Appends an empty group for key after the last group, from the owning heap (no look-up:
    // for copies and reads that rebuild an event in order); null when the heap is exhausted.
    EventKeyGroup* AppendGroup(Symbol key);
    // The same in memory the caller took from the owning heap (sizeof(EventKeyGroup) bytes,
    // aligned).
    EventKeyGroup* AppendGroupAt(void* memory, Symbol key);

    void AddRef() { mRefCount.Add(1); }
    void Release() { mRefCount.Add(-1); }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Raises (true) or lowers (false) the suppress counter; a suppressed event takes no values.
    void Suppress(bool suppress) { mSuppressCount += suppress ? 1 : -1; }
    bool IsSuppressed() const { return mSuppressCount > 0; }
    int32_t GetSuppressCount() const { return mSuppressCount; }
    void SetSuppressCount(int32_t count) { mSuppressCount = count; }

    uint32_t mEventID = 0;
    int32_t mMaxSeverity = -1;

    int32_t GetGroupCount() const { return mGroupCount; }
    EventKeyGroup* GetFirstGroup() const { return mpFirstGroup; }
    EventKeyGroup* GetLastGroup() const { return mpLastGroup; }
    EventLoggerEvent* GetParent() const { return mpParent.Get(); }
    // Takes a counted reference to parent (dropping the one held before).
    void SetParent(EventLoggerEvent* parent);
    // Gives this event and each enclosing event whose mEventID is 0 the registry's next id,
    // outermost first, so that an event's id is above its parent's; an event with an id keeps
    // it. Called when a closed event is handed to the registered logs.
    void AssignEventIds(EventLogRegistry& registry);
    LinearHeap* GetHeap() const { return mpHeap; }

    // The class description: the serialized members mEventID and mMaxSeverity, and object
    // functions that create, construct and copy nothing (an event exists only inside its
    // owning heap) and destroy or delete by dropping the parent reference, freeing the record
    // only for Delete.
    static void DescribeMeta(MetaClassBuilder<EventLoggerEvent>& meta);

private:
    friend struct PtrTraits<EventLoggerEvent>;

    void RaiseSeverity(int32_t level) {
        if (level > mMaxSeverity) {
            mMaxSeverity = level;
        }
    }

    AtomicRefCount mRefCount;
    int32_t mGroupCount = 0;
    EventKeyGroup* mpFirstGroup = nullptr;
    EventKeyGroup* mpLastGroup = nullptr;
    Ptr<EventLoggerEvent> mpParent;
    LinearHeap* mpHeap = nullptr;
    int32_t mSuppressCount = 0;
};

template <>
struct PtrTraits<EventLoggerEvent> : PtrHookCounted<EventLoggerEvent, &EventLoggerEvent::mRefCount> {};

// The records below are made for every value of every event, by the thread that logs and again
// by the store page that copies the event, so they are inline.

inline EventValue EventValue::MakeSymbol(Symbol value, int32_t level) {
    EventValue result;
    result.mType = eEventValue_Symbol;
    result.mLevel = static_cast<int8_t>(level);
    result.mBits = value.GetCRC();
    return result;
}

inline EventValue EventValue::MakeInt(int64_t value, int32_t level) {
    EventValue result;
    result.mType = eEventValue_Int;
    result.mLevel = static_cast<int8_t>(level);
    result.mBits = std::bit_cast<uint64_t>(value);
    return result;
}

inline EventValue EventValue::MakeReal(double value, int32_t level) {
    EventValue result;
    result.mType = eEventValue_Real;
    result.mLevel = static_cast<int8_t>(level);
    result.mBits = std::bit_cast<uint64_t>(value);
    return result;
}

inline EventValue* EventKeyGroup::AppendValue(LinearHeap& heap, const EventValue& value) {
    void* memory = heap.Alloc(sizeof(EventValue), alignof(EventValue));
    return memory != nullptr ? AppendValueAt(memory, value) : nullptr;
}

inline EventValue* EventKeyGroup::AppendValueAt(void* memory, const EventValue& value) {
    auto* record = new (memory) EventValue();
    record->mType = value.mType;
    record->mLevel = value.mLevel;
    record->mBits = value.mBits;
    record->mpPrev = mpLastValue;
    if (mpLastValue != nullptr) {
        mpLastValue->mpNext = record;
    } else {
        mpFirstValue = record;
    }
    mpLastValue = record;
    ++mValueCount;
    return record;
}

inline EventKeyGroup* EventKeyGroup::Create(LinearHeap& heap, Symbol key) {
    void* memory = heap.Alloc(sizeof(EventKeyGroup), alignof(EventKeyGroup));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* group = new (memory) EventKeyGroup();
    group->mKey = key;
    return group;
}

inline EventLoggerEvent* EventLoggerEvent::Create(LinearHeap& heap) {
    void* memory = heap.Alloc(sizeof(EventLoggerEvent), alignof(EventLoggerEvent));
    return memory != nullptr ? CreateAt(memory, heap) : nullptr;
}

inline EventLoggerEvent* EventLoggerEvent::CreateAt(void* memory, LinearHeap& heap) {
    auto* event = new (memory) EventLoggerEvent();
    event->mpHeap = &heap;
    return event;
}

inline EventKeyGroup* EventLoggerEvent::AppendGroup(Symbol key) {
    if (mpHeap == nullptr) {
        return nullptr;
    }
    void* memory = mpHeap->Alloc(sizeof(EventKeyGroup), alignof(EventKeyGroup));
    return memory != nullptr ? AppendGroupAt(memory, key) : nullptr;
}

inline EventKeyGroup* EventLoggerEvent::AppendGroupAt(void* memory, Symbol key) {
    auto* group = new (memory) EventKeyGroup();
    group->mKey = key;
    group->mpPrev = mpLastGroup;
    if (mpLastGroup != nullptr) {
        mpLastGroup->mpNext = group;
    } else {
        mpFirstGroup = group;
    }
    mpLastGroup = group;
    ++mGroupCount;
    return group;
}

ENGINE_TYPE_NAME(EventLoggerEvent);
