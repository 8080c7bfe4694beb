// Element types for the container tests that count what the containers do to them, shared by
// the array, list and deque suites.
//
// CountedElement: a record with an owned part (a heap cell of its own) that counts its
// default constructions, copies, moves, assignments and destructions, knows its own address
// (a slot moved by raw bytes instead of by its move constructor is caught by CheckAlive), and
// poisons itself when destroyed (a use after destruction or a double destruction is caught).
// Its value is reflected as member "mValue" (int), so it serializes as 4 bytes.
//
// CountedObject: a heap object owned through Ptr<CountedObject> (counting hook that deletes at
// zero); the number alive shows leaks and double releases.
//
// Every counter is a plain global: the tests run on one thread. ResetElementCounters() before
// each test; ExpectNoLiveElements() after the containers are gone.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

struct ElementCounters {
    int64_t mDefaultConstructions = 0;
    int64_t mValueConstructions = 0;
    int64_t mCopyConstructions = 0;
    int64_t mMoveConstructions = 0;
    int64_t mCopyAssignments = 0;
    int64_t mMoveAssignments = 0;
    int64_t mDestructions = 0;
    int64_t mLive = 0;   // constructed and not yet destroyed
    int64_t mFaults = 0; // a use of a dead or byte-moved element
};

inline ElementCounters& GetElementCounters() {
    static ElementCounters counters;
    return counters;
}

class CountedElement {
public:
    static constexpr uint32_t kAliveMark = 0xA11CE5EDu;
    static constexpr uint32_t kDeadMark = 0xDEADDEADu;

    CountedElement() : mpOwned(new int(1)) {
        ++GetElementCounters().mDefaultConstructions;
        Born();
    }
    explicit CountedElement(int value) : mValue(value), mpOwned(new int(1)) {
        ++GetElementCounters().mValueConstructions;
        Born();
    }
    CountedElement(const CountedElement& other) : mValue(other.mValue), mpOwned(new int(1)) {
        other.CheckAlive();
        ++GetElementCounters().mCopyConstructions;
        Born();
    }
    // Takes the other's owned cell; the other reads -1 afterwards.
    CountedElement(CountedElement&& other) noexcept
        : mValue(std::exchange(other.mValue, -1)), mpOwned(std::exchange(other.mpOwned, nullptr)) {
        other.CheckAlive();
        ++GetElementCounters().mMoveConstructions;
        Born();
    }
    CountedElement& operator=(const CountedElement& other) {
        CheckAlive();
        other.CheckAlive();
        ++GetElementCounters().mCopyAssignments;
        mValue = other.mValue;
        if (mpOwned == nullptr) {
            mpOwned = new int(1);
        }
        return *this;
    }
    CountedElement& operator=(CountedElement&& other) noexcept {
        CheckAlive();
        other.CheckAlive();
        ++GetElementCounters().mMoveAssignments;
        if (this != &other) {
            mValue = std::exchange(other.mValue, -1);
            delete mpOwned;
            mpOwned = std::exchange(other.mpOwned, nullptr);
        }
        return *this;
    }
    ~CountedElement() {
        CheckAlive();
        ++GetElementCounters().mDestructions;
        --GetElementCounters().mLive;
        delete mpOwned; // a double destruction frees twice (caught by the address sanitizer)
        mpOwned = nullptr;
        mMark = kDeadMark;
        mpSelf = nullptr;
    }

    // The value; a moved-from element reads -1.
    int Get() const { return mValue; }
    // Counts a fault when this is not a live element at the address it was constructed at.
    bool CheckAlive() const {
        if (mMark != kAliveMark || mpSelf != this) {
            ++GetElementCounters().mFaults;
            return false;
        }
        return true;
    }

    friend bool operator==(const CountedElement& a, const CountedElement& b) { return a.mValue == b.mValue; }

    static void DescribeMeta(MetaClassBuilder<CountedElement>& meta);

    // The value, reflected as "mValue".
    int32_t mValue = 0;

private:
    void Born() {
        ++GetElementCounters().mLive;
        mMark = kAliveMark;
        mpSelf = this;
    }

    int* mpOwned; // one heap cell per element, so that two owners of one would free it twice
    uint32_t mMark = 0;
    const CountedElement* mpSelf = nullptr;
};

ENGINE_TYPE_NAME(CountedElement);

inline void CountedElement::DescribeMeta(MetaClassBuilder<CountedElement>& meta) {
    meta.DefaultObjectFunctions().Member<&CountedElement::mValue>("mValue");
}

class CountedObject {
public:
    explicit CountedObject(int value = 0) : mValue(value) { ++LiveCount(); }
    ~CountedObject() { --LiveCount(); }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    static int64_t& LiveCount() {
        static int64_t live = 0;
        return live;
    }
    int32_t GetReferences() const { return mRefs.Get(); }

    int mValue;
    AtomicRefCount mRefs;
};

template <>
struct PtrTraits<CountedObject> : PtrHookCountedDeleting<CountedObject, &CountedObject::mRefs> {};

// A weak-pointer target for handle-like elements.
class WeakTarget : public WeakPointerID {
public:
    explicit WeakTarget(int value = 0) : mValue(value) {}
    int mValue;
};

ENGINE_TYPE_NAME(WeakTarget);
ENGINE_TYPE_NAME(CountedObject);

inline void ResetElementCounters() {
    GetElementCounters() = ElementCounters{};
    CountedObject::LiveCount() = 0;
}

// Every element made was destroyed, and nothing was used dead or moved by bytes.
inline void ExpectNoLiveElements() {
    EXPECT_EQ(GetElementCounters().mLive, 0);
    EXPECT_EQ(GetElementCounters().mFaults, 0);
    EXPECT_EQ(CountedObject::LiveCount(), 0);
}
