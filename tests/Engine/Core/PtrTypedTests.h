// The typed tests of Ptr<T>, shared by the files of the three hook kinds (one file per kind
// instantiates the pointer and the suite for it): element types that count constructions,
// destructions and hook calls and can watch one Ptr slot, whose hooks are declared before the
// types are complete, and the fixture that checks every reference is withdrawn exactly once.
#pragma once

#include "Core/Ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace ptr_test {

// What the element types record. The counters are atomic for the threaded test; the log is
// only kept by single-threaded tests.
struct Event {
    const void* mpObject;
    int mDelta;             // +1 or -1 for a hook call, 0 for the object's destruction
    const void* mpSlotSeen; // the watched slot's pointee at that moment
    friend bool operator==(const Event&, const Event&) = default;
};

struct Stats {
    std::atomic<int> mConstructed{0};
    std::atomic<int> mDestroyed{0};
    std::atomic<int> mUp{0};
    std::atomic<int> mDown{0};
    bool mLogging = false;
    std::vector<Event> mLog;

    void Reset() {
        mConstructed = mDestroyed = mUp = mDown = 0;
        mLogging = false;
        mLog.clear();
    }
};

inline const void* const kNoSlot = &kNoSlot;

// The counting base of the element types: it counts constructions, destructions and hook
// calls, and it can watch one Ptr slot, whose value it logs at each hook call and at its
// destruction. mChild is a reference the object itself owns. The destructor is virtual so that
// this base starts every element object and logs the same address as the element pointer.
template <class Self>
struct Tracked {
    inline static Stats sStats;

    Tracked() { ++sStats.mConstructed; }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked() {
        ++sStats.mDestroyed;
        Record(0);
    }

    void Record(int delta) const {
        if (sStats.mLogging) {
            sStats.mLog.push_back({this, delta, mpWatchedSlot != nullptr ? mpWatchedSlot->Get() : kNoSlot});
        }
    }

    Ptr<Self>* mpWatchedSlot = nullptr;
    Ptr<Self> mChild;
};

// Counts no references: its lifetime is the test's business.
struct UncountedObject;
// Counts its references and lives on at zero.
struct CountedObject;
// Counts its references and deletes itself at zero.
class DeletingObject;

} // namespace ptr_test

// The hooks are declared before the types are complete, as a pointee type's header would, and
// forward to the hook kinds after recording the call.
template <>
struct PtrTraits<ptr_test::UncountedObject> {
    static void AdjustRefCount(ptr_test::UncountedObject* object, int32_t delta) noexcept;
};
template <>
struct PtrTraits<ptr_test::CountedObject> {
    static void AdjustRefCount(ptr_test::CountedObject* object, int32_t delta) noexcept;
};
template <>
struct PtrTraits<ptr_test::DeletingObject> {
    static void AdjustRefCount(ptr_test::DeletingObject* object, int32_t delta) noexcept;
};

namespace ptr_test {

struct UncountedObject : Tracked<UncountedObject> {
    static constexpr bool kCounts = false;
    static constexpr bool kDeletes = false;
};

struct CountedObject : Tracked<CountedObject> {
    static constexpr bool kCounts = true;
    static constexpr bool kDeletes = false;
    int32_t GetRefCount() const { return mRefCount.Get(); }
    AtomicRefCount mRefCount;
};

class DeletingObject : public Tracked<DeletingObject> {
public:
    static constexpr bool kCounts = true;
    static constexpr bool kDeletes = true;
    ~DeletingObject() override = default;
    int32_t GetRefCount() const { return mRefCount.Get(); }

private:
    // Only the hook touches the count.
    friend struct PtrTraits<DeletingObject>;
    AtomicRefCount mRefCount;
};

// Deleted through the base's virtual destructor.
inline std::atomic<int> gDerivedDestroyed{0};
class DeletingDerived : public DeletingObject {
public:
    ~DeletingDerived() override { ++gDerivedDestroyed; }
};

template <class T>
void RecordHook(T* object, int32_t delta) {
    ++(delta > 0 ? T::sStats.mUp : T::sStats.mDown);
    object->Record(delta);
}

} // namespace ptr_test

inline void PtrTraits<ptr_test::UncountedObject>::AdjustRefCount(ptr_test::UncountedObject* object,
                                                                 int32_t delta) noexcept {
    ptr_test::RecordHook(object, delta);
    PtrHookNone<ptr_test::UncountedObject>::AdjustRefCount(object, delta);
}
inline void PtrTraits<ptr_test::CountedObject>::AdjustRefCount(ptr_test::CountedObject* object,
                                                               int32_t delta) noexcept {
    ptr_test::RecordHook(object, delta);
    PtrHookCounted<ptr_test::CountedObject, &ptr_test::CountedObject::mRefCount>::AdjustRefCount(object,
                                                                                                 delta);
}
inline void PtrTraits<ptr_test::DeletingObject>::AdjustRefCount(ptr_test::DeletingObject* object,
                                                                int32_t delta) noexcept {
    ptr_test::RecordHook(object, delta);
    PtrHookCountedDeleting<ptr_test::DeletingObject, &ptr_test::DeletingObject::mRefCount>::AdjustRefCount(
        object, delta);
}

namespace ptr_test {

static_assert(sizeof(Ptr<CountedObject>) == sizeof(void*), "a Ptr is one pointer");

template <class T>
class PtrTest : public ::testing::Test {
protected:
    void SetUp() override {
        T::sStats.Reset();
        T::sStats.mLogging = true;
        gDerivedDestroyed = 0;
    }

    void TearDown() override {
        for (T* object : mOwned) {
            delete object;
        }
        Stats& stats = T::sStats;
        EXPECT_EQ(stats.mConstructed.load(), stats.mDestroyed.load()) << "an object leaked or died twice";
        EXPECT_EQ(stats.mUp.load(), stats.mDown.load()) << "a reference was not withdrawn exactly once";
    }

    // A new object. Objects of types that do not delete themselves belong to the fixture.
    T* Make() {
        T* object = new T;
        if constexpr (!T::kDeletes) {
            mOwned.push_back(object);
        }
        return object;
    }

    // The invariant after each step: liveObjects objects exist, references non-null Ptr values
    // are held in all, and each listed object's count (for counting types) is its holds.
    void Check(int liveObjects, int references, std::initializer_list<std::pair<T*, int>> holds = {}) {
        Stats& stats = T::sStats;
        EXPECT_EQ(stats.mConstructed - stats.mDestroyed, liveObjects);
        EXPECT_EQ(stats.mUp - stats.mDown, references);
        if constexpr (T::kCounts) {
            for (const auto& [object, count] : holds) {
                EXPECT_EQ(object->GetRefCount(), count) << "object " << object;
            }
        }
    }

    std::vector<Event>& Log() { return T::sStats.mLog; }

    std::vector<T*> mOwned;
};

TYPED_TEST_SUITE_P(PtrTest);

TYPED_TEST_P(PtrTest, NullPointersCallNoHook) {
    {
        Ptr<TypeParam> a;
        Ptr<TypeParam> b = nullptr;
        Ptr<TypeParam> c(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(c.Get(), nullptr);
        a = b;
        b = nullptr;
        c.Release();
        a = static_cast<TypeParam*>(nullptr);
        this->Check(0, 0);
    }
    EXPECT_TRUE(this->Log().empty());
}

// Copying a Ptr and releasing every copy: the uncounted object is untouched, the counted one
// is back at zero, and the deleting one dies with the last release and not before.
TYPED_TEST_P(PtrTest, CopiesTakeAndReleasesDropOneReferenceEach) {
    TypeParam* object = this->Make();
    {
        Ptr<TypeParam> a(object);
        EXPECT_EQ(a.Get(), object);
        EXPECT_EQ(&*a, object);
        EXPECT_EQ(a.operator->(), object);
        this->Check(1, 1, {{object, 1}});
        Ptr<TypeParam> b(a);
        this->Check(1, 2, {{object, 2}});
        Ptr<TypeParam> c = object;
        this->Check(1, 3, {{object, 3}});
        b.Release();
        EXPECT_FALSE(b);
        this->Check(1, 2, {{object, 2}});
        b.Release();
        this->Check(1, 2, {{object, 2}});
        c = nullptr;
        this->Check(1, 1, {{object, 1}});
    }
    const int live = TypeParam::kDeletes ? 0 : 1;
    this->Check(live, 0);
    if constexpr (!TypeParam::kDeletes) {
        this->Check(1, 0, {{object, 0}});
        // Nothing happens at zero: the object can be referenced again.
        Ptr<TypeParam> again(object);
        this->Check(1, 1, {{object, 1}});
    }
}

// The new pointee's +1 comes before the old one's -1, and the hook's -1 sees the slot holding
// the new pointee already.
TYPED_TEST_P(PtrTest, AssignmentAnnouncesTheNewPointeeBeforeDroppingTheOld) {
    TypeParam* first = this->Make();
    TypeParam* second = this->Make();
    {
        Ptr<TypeParam> slot(first);
        Ptr<TypeParam> other(second);
        first->mpWatchedSlot = &slot;
        this->Log().clear();

        slot = other;
        this->Check(TypeParam::kDeletes ? 1 : 2, 2, {{second, 2}});
        ASSERT_GE(this->Log().size(), 2u);
        EXPECT_EQ(this->Log()[0], (Event{second, +1, kNoSlot}));
        EXPECT_EQ(this->Log()[1], (Event{first, -1, second}));
        if constexpr (TypeParam::kDeletes) {
            EXPECT_EQ(this->Log(),
                      (std::vector<Event>{{second, +1, kNoSlot}, {first, -1, second}, {first, 0, second}}));
        } else {
            EXPECT_EQ(this->Log().size(), 2u);
            first->mpWatchedSlot = nullptr;
        }

        // The raw-pointer form behaves the same.
        TypeParam* third = this->Make();
        third->mpWatchedSlot = &slot;
        slot = third;
        this->Check(TypeParam::kDeletes ? 2 : 3, 2, {{second, 1}, {third, 1}});
        this->Log().clear();
        slot = second;
        ASSERT_GE(this->Log().size(), 2u);
        EXPECT_EQ(this->Log()[0], (Event{second, +1, kNoSlot}));
        EXPECT_EQ(this->Log()[1], (Event{third, -1, second}));
        this->Check(TypeParam::kDeletes ? 1 : 3, 2, {{second, 2}});
        if constexpr (!TypeParam::kDeletes) {
            third->mpWatchedSlot = nullptr;
        }
    }
    this->Check(TypeParam::kDeletes ? 0 : 3, 0);
}

// A Ptr holding the only reference, assigned its own pointee in every form, keeps it alive.
TYPED_TEST_P(PtrTest, SelfAssignmentKeepsTheOnlyReference) {
    TypeParam* object = this->Make();
    Ptr<TypeParam> slot(object);
    Ptr<TypeParam>& alias = slot;

    slot = alias;
    this->Check(1, 1, {{object, 1}});
    slot = slot.Get();
    this->Check(1, 1, {{object, 1}});
    slot = Ptr<TypeParam>(slot);
    this->Check(1, 1, {{object, 1}});
    slot = std::move(alias);
    EXPECT_EQ(slot.Get(), object);
    this->Check(1, 1, {{object, 1}});
}

// The slot holds the only reference to an owner whose own member refers to the new pointee:
// releasing the owner destroys the Ptr the value came from (for the deleting type), which
// must not matter to the assignment, copied or moved.
TYPED_TEST_P(PtrTest, AssignmentFromAPtrInsideTheOldPointee) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        TypeParam* owner = this->Make();
        TypeParam* child = this->Make();
        const int liveBefore = TypeParam::sStats.mConstructed - TypeParam::sStats.mDestroyed;
        owner->mChild = child;
        {
            Ptr<TypeParam> slot(owner);
            this->Check(liveBefore, 2, {{owner, 1}, {child, 1}});
            if (move) {
                slot = std::move(slot->mChild);
            } else {
                slot = slot->mChild;
            }
            EXPECT_EQ(slot.Get(), child);
            if constexpr (TypeParam::kDeletes) {
                // The owner died and released its member, so the slot holds the only reference.
                this->Check(liveBefore - 1, 1, {{child, 1}});
            } else {
                this->Check(liveBefore, move ? 1 : 2, {{owner, 0}, {child, move ? 1 : 2}});
                owner->mChild.Release();
            }
        }
        this->Check(TypeParam::kDeletes ? liveBefore - 2 : liveBefore, 0);
    }
}

// Every way of releasing clears the slot before the hook sees -1, so neither the hook nor a
// destructor run from it sees the slot still pointing at the object.
TYPED_TEST_P(PtrTest, ReleaseClearsTheSlotBeforeTheHook) {
    enum { kRelease, kAssignNull, kAssignNullPtr, kDestroy };
    for (const int way : {kRelease, kAssignNull, kAssignNullPtr, kDestroy}) {
        SCOPED_TRACE(way);
        TypeParam* object = this->Make();
        std::optional<Ptr<TypeParam>> slot(std::in_place, object);
        object->mpWatchedSlot = &*slot;
        this->Log().clear();
        switch (way) {
        case kRelease:
            slot->Release();
            break;
        case kAssignNull:
            *slot = nullptr;
            break;
        case kAssignNullPtr:
            *slot = Ptr<TypeParam>();
            break;
        case kDestroy:
            slot.reset();
            break;
        }
        if constexpr (TypeParam::kDeletes) {
            EXPECT_EQ(this->Log(), (std::vector<Event>{{object, -1, nullptr}, {object, 0, nullptr}}));
        } else {
            EXPECT_EQ(this->Log(), (std::vector<Event>{{object, -1, nullptr}}));
            object->mpWatchedSlot = nullptr;
        }
        this->Check(TypeParam::kDeletes ? 0 : static_cast<int>(this->mOwned.size()), 0);
    }
}

TYPED_TEST_P(PtrTest, MovesHandOverTheReferenceWithoutHooks) {
    TypeParam* first = this->Make();
    TypeParam* second = this->Make();
    Ptr<TypeParam> a(first);
    Ptr<TypeParam> b(second);
    this->Log().clear();

    Ptr<TypeParam> moved(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(moved.Get(), first);
    EXPECT_TRUE(this->Log().empty());
    this->Check(2, 2, {{first, 1}, {second, 1}});

    // Into a null slot: no hook at all.
    a = std::move(moved);
    EXPECT_EQ(moved.Get(), nullptr);
    EXPECT_EQ(a.Get(), first);
    EXPECT_TRUE(this->Log().empty());

    // Into a holding slot: only the old pointee's -1.
    b = std::move(a);
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), first);
    ASSERT_GE(this->Log().size(), 1u);
    EXPECT_EQ(this->Log()[0], (Event{second, -1, kNoSlot}));
    this->Check(TypeParam::kDeletes ? 1 : 2, 1, {{first, 1}});
}

TYPED_TEST_P(PtrTest, ComparesAndOrdersByAddress) {
    TypeParam* x = this->Make();
    TypeParam* y = this->Make();
    Ptr<TypeParam> px(x);
    Ptr<TypeParam> py(y);
    Ptr<TypeParam> null;
    const bool xFirst = std::less<TypeParam*>{}(x, y);

    EXPECT_TRUE(px == Ptr<TypeParam>(px));
    EXPECT_TRUE(px != py);
    EXPECT_TRUE(px == x);
    EXPECT_TRUE(x == px);
    EXPECT_TRUE(px != y);
    EXPECT_TRUE(null == nullptr);
    EXPECT_TRUE(px != nullptr);
    EXPECT_EQ(px < py, xFirst);
    EXPECT_EQ(px < y, xFirst);
    EXPECT_TRUE(null < px && null < py);

    std::set<Ptr<TypeParam>> ordered{py, px, null, px};
    EXPECT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.begin()->Get(), nullptr);
    EXPECT_EQ(std::next(ordered.begin())->Get(), xFirst ? x : y);
    this->Check(2, 4, {{x, 2}, {y, 2}});

    // Comparing with a raw pointer takes no reference: an object nothing counts yet survives.
    TypeParam* uncounted = this->Make();
    this->Log().clear();
    EXPECT_FALSE(px == uncounted);
    EXPECT_NE(px < uncounted, uncounted < px);
    EXPECT_TRUE(this->Log().empty());
    if constexpr (TypeParam::kDeletes) {
        delete uncounted;
    }
}

// Threads copy and release references to one object while the main thread drops its own, so
// the last release (and, for the deleting type, the destruction) happens on some worker.
// Under the thread sanitizer this also checks that the destruction is ordered after every
// other thread's use.
TYPED_TEST_P(PtrTest, ConcurrentCopiesAndReleasesKeepTheCountExact) {
    TypeParam::sStats.mLogging = false;
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    TypeParam* object = this->Make();
    Ptr<TypeParam> shared(object);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([own = shared, &ready, &go, t]() mutable {
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            std::vector<Ptr<TypeParam>> copies(4);
            for (int round = 0; round < kRounds; ++round) {
                copies[round % 4] = own;
                Ptr<TypeParam> local(copies[(round + t) % 4]);
                copies[(round + 1) % 4] = std::move(local);
                if (round % 7 == 0) {
                    copies[(round + 2) % 4].Release();
                }
            }
            copies.clear();
            own.Release();
        });
    }
    while (ready.load() != kThreads) {
        std::this_thread::yield();
    }
    this->Check(1, kThreads + 1, {{object, kThreads + 1}});
    shared.Release();
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    this->Check(TypeParam::kDeletes ? 0 : 1, 0);
    if constexpr (!TypeParam::kDeletes) {
        this->Check(1, 0, {{object, 0}});
    }
}

REGISTER_TYPED_TEST_SUITE_P(PtrTest, NullPointersCallNoHook, CopiesTakeAndReleasesDropOneReferenceEach,
                            AssignmentAnnouncesTheNewPointeeBeforeDroppingTheOld,
                            SelfAssignmentKeepsTheOnlyReference, AssignmentFromAPtrInsideTheOldPointee,
                            ReleaseClearsTheSlotBeforeTheHook, MovesHandOverTheReferenceWithoutHooks,
                            ComparesAndOrdersByAddress, ConcurrentCopiesAndReleasesKeepTheCountExact);

} // namespace ptr_test
