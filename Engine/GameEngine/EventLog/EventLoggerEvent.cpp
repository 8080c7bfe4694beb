#include "GameEngine/EventLog/EventLoggerEvent.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

// --- EventValue ---

void EventValue::Merge(const EventValue& other, int32_t mode) {
    if (other.mType == mType && mType <= eEventValue_Real) {
        switch (mode) {
        case eEventDataAppend:
        case eEventDataSet:
            mBits = other.mBits;
            break;
        case eEventDataAdd:
            if (mType == eEventValue_Int) {
                // Wrapping addition: a counter that overflows wraps rather than trapping.
                mBits = mBits + other.mBits;
            } else if (mType == eEventValue_Real) {
                mBits = std::bit_cast<uint64_t>(GetReal() + other.GetReal());
            } else {
                mBits = other.mBits;
            }
            break;
        case eEventDataMax:
            if (mType == eEventValue_Int) {
                if (other.GetInt() > GetInt()) {
                    mBits = other.mBits;
                }
            } else if (mType == eEventValue_Real) {
                mBits = std::bit_cast<uint64_t>(std::fmax(GetReal(), other.GetReal()));
            } else {
                mBits = other.mBits;
            }
            break;
        default:
            break;
        }
    }
    if (other.mLevel > mLevel) {
        mLevel = other.mLevel;
    }
}

bool EventValue::Equals(const EventValue& other) const {
    if (mType != other.mType) {
        return false;
    }
    switch (mType) {
    case eEventValue_Symbol:
    case eEventValue_Int:
        return mBits == other.mBits;
    case eEventValue_Real:
        return GetReal() == other.GetReal();
    default:
        return false;
    }
}

Symbol EventValue::AsSymbol() const {
    char text[64];
    switch (mType) {
    case eEventValue_Symbol:
        return GetSymbol();
    case eEventValue_Int:
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(GetInt()));
        return Symbol::FromNonNullText(text);
    case eEventValue_Real:
        std::snprintf(text, sizeof(text), "%g", GetReal());
        return Symbol::FromNonNullText(text);
    default:
        return Symbol::EmptySymbol;
    }
}

double EventValue::AsDouble() const {
    switch (mType) {
    case eEventValue_Int:
        return static_cast<double>(GetInt());
    case eEventValue_Real:
        return GetReal();
    default:
        return 0.0;
    }
}

int64_t EventValue::AsInt64() const {
    switch (mType) {
    case eEventValue_Int:
        return GetInt();
    case eEventValue_Real: {
        // A double outside the integer range has no truncation; saturate instead.
        const double real = GetReal();
        if (std::isnan(real)) {
            return 0;
        }
        if (real >= 9223372036854775808.0) {
            return std::numeric_limits<int64_t>::max();
        }
        if (real < -9223372036854775808.0) {
            return std::numeric_limits<int64_t>::min();
        }
        return static_cast<int64_t>(real);
    }
    default:
        return 0;
    }
}

// --- EventKeyGroup ---

bool EventKeyGroup::CopyFrom(LinearHeap& heap, const EventKeyGroup& source) {
    mKey = source.mKey;
    for (const EventValue* value = source.mpFirstValue; value != nullptr; value = value->mpNext) {
        if (AppendValue(heap, *value) == nullptr) {
            return false;
        }
    }
    return true;
}

EventValue* EventKeyGroup::FindValue(const EventValue& value) const {
    for (EventValue* candidate = mpFirstValue; candidate != nullptr; candidate = candidate->mpNext) {
        if (candidate->Equals(value)) {
            return candidate;
        }
    }
    return nullptr;
}

// --- EventLoggerEvent ---

void EventLoggerEvent::Init(LinearHeap* heap) {
    // Fresh storage: rebuilt in place, so a parent pointer left in the memory is forgotten
    // without dropping a reference it never took.
    new (this) EventLoggerEvent();
    mpHeap = heap;
}

void EventLoggerEvent::SetParent(EventLoggerEvent* parent) {
    mpParent = parent;
}

EventKeyGroup* EventLoggerEvent::FindGroup(Symbol key) const {
    for (EventKeyGroup* group = mpFirstGroup; group != nullptr; group = group->mpNext) {
        if (group->mKey == key) {
            return group;
        }
    }
    return nullptr;
}

EventValue* EventLoggerEvent::AddValue(Symbol key, const EventValue& value, int32_t mode) {
    EventKeyGroup* group = FindGroup(key);
    if (group == nullptr) {
        group = EventKeyGroup::Create(*mpHeap, key);
        if (group == nullptr) {
            return nullptr;
        }
        // The newest key goes first.
        group->mpNext = mpFirstGroup;
        if (mpFirstGroup != nullptr) {
            mpFirstGroup->mpPrev = group;
        } else {
            mpLastGroup = group;
        }
        mpFirstGroup = group;
        ++mGroupCount;
    }

    EventValue* stored = nullptr;
    if (mode != eEventDataAppend && group->mpFirstValue != nullptr) {
        stored = group->mpFirstValue;
        stored->Merge(value, mode);
    } else if (mode == eEventDataAppend && value.mType == eEventValue_Symbol &&
               (stored = group->FindValue(value)) != nullptr) {
        stored->Merge(value, eEventDataAppend);
    } else {
        stored = group->AppendValue(*mpHeap, value);
        if (stored == nullptr) {
            return nullptr;
        }
    }
    RaiseSeverity(stored->mLevel);
    return stored;
}

bool EventLoggerEvent::CopyFrom(const EventLoggerEvent& source) {
    mEventID = source.mEventID;
    mMaxSeverity = source.mMaxSeverity;
    mSuppressCount = source.mSuppressCount;
    // The copy outlives the source's heap, which holds the parent: a copy keeps no parent, or
    // it would point into memory that the source thread's next reset hands out again.
    for (const EventKeyGroup* from = source.mpFirstGroup; from != nullptr; from = from->mpNext) {
        // Appended after the groups copied so far, so the order stays the source's.
        EventKeyGroup* group = AppendGroup(from->mKey);
        if (group == nullptr || !group->CopyFrom(*mpHeap, *from)) {
            return false;
        }
    }
    return true;
}

// --- Reflection ---

namespace {

void* NewNothing() {
    return nullptr;
}
void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}
void DestroyEvent(void* object) {
    static_cast<EventLoggerEvent*>(object)->SetParent(nullptr);
}
void DeleteEvent(void* object) {
    DestroyEvent(object);
    ::operator delete(object);
}

constexpr MetaObjectFunctions kEventObjectFunctions = {
    &NewNothing, &DeleteEvent, &ConstructNothing, &CopyConstructNothing, &DestroyEvent, nullptr,
};

} // namespace

// An event that has an id got it together with all its ancestors, so the unnumbered ones are a
// run from this event upwards.
void EventLoggerEvent::AssignEventIds(EventLogRegistry& registry) {
    // The common case: only the event itself is unnumbered, so there is no run to list.
    if (mEventID == 0) {
        const EventLoggerEvent* parent = GetParent();
        if (parent == nullptr || parent->mEventID != 0) {
            mEventID = registry.NextEventId();
            return;
        }
    }
    uint64_t count = 0;
    for (EventLoggerEvent* at = this; at != nullptr && at->mEventID == 0; at = at->GetParent()) {
        ++count;
    }
    if (count == 0) {
        return;
    }
    // The run is listed in the owning heap (the thread's, while the event is open), released
    // with the events at its next reset.
    auto** run = mpHeap == nullptr ? nullptr
                                   : static_cast<EventLoggerEvent**>(
                                         mpHeap->Alloc(count * sizeof(EventLoggerEvent*), alignof(void*)));
    if (run != nullptr) {
        EventLoggerEvent* at = this;
        for (uint64_t i = 0; i < count; ++i, at = at->GetParent()) {
            run[i] = at;
        }
        for (uint64_t i = count; i != 0; --i) {
            run[i - 1]->mEventID = registry.NextEventId();
        }
        return;
    }
    // No memory for the list: find the topmost unnumbered ancestor again for each id.
    for (uint64_t remaining = count; remaining != 0; --remaining) {
        EventLoggerEvent* at = this;
        for (uint64_t i = 1; i < remaining; ++i) {
            at = at->GetParent();
        }
        at->mEventID = registry.NextEventId();
    }
}

void EventLoggerEvent::DescribeMeta(MetaClassBuilder<EventLoggerEvent>& meta) {
    meta.ObjectFunctions(&kEventObjectFunctions)
        .Member<&EventLoggerEvent::mEventID>("mEventID")
        .Member<&EventLoggerEvent::mMaxSeverity>("mMaxSeverity");
}
