#include "Core/WeakPtr.h"

#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Probe : WeakPointerID {
    int mValue = 0;
};

// A class whose WeakPointerID part does not start the object, beside another base.
struct OtherBase {
    virtual ~OtherBase() = default;
    long long mPadding[3] = {};
};
struct Multi : OtherBase, Probe {
    int mExtra = 7;
};

} // namespace

template class WeakPtr<Probe>;
template class WeakPtr<Multi>;

namespace {

static_assert(sizeof(WeakPtr<Probe>) == sizeof(void*), "a weak pointer is one pointer");

// Slots in use in the "WeakPointerSlot" pool.
uint64_t SlotsInUse() {
    ObjectPool& pool = WeakPointerSlot::GetObjectPool();
    return pool.GetUsedBytes() / static_cast<uint64_t>(pool.GetElementSize());
}

class WeakPtrTest : public ::testing::Test {
protected:
    void SetUp() override { mSlotsBefore = SlotsInUse(); }
    // Slots made by the test and still alive.
    uint64_t NewSlots() const { return SlotsInUse() - mSlotsBefore; }

    uint64_t mSlotsBefore = 0;
};

TEST_F(WeakPtrTest, SlotPoolIsTheNamedPoolOfSixteenByteElements) {
    EXPECT_STREQ(WeakPointerSlot::GetObjectPool().GetName(), "WeakPointerSlot");
    EXPECT_EQ(WeakPointerSlot::GetObjectPool().GetElementSize(), 16);
    // Alloc takes a block of the pool, Free gives it back; more than an element gets nothing.
    void* block = WeakPointerSlot::Alloc(sizeof(WeakPointerSlot));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(NewSlots(), 1u);
    WeakPointerSlot::Free(static_cast<WeakPointerSlot*>(block));
    EXPECT_EQ(NewSlots(), 0u);
    EXPECT_EQ(WeakPointerSlot::Alloc(17), nullptr);
    WeakPointerSlot::Free(nullptr);
}

// The object dies while weak pointers hold its slot: they read null, and the last release
// frees the slot.
TEST_F(WeakPtrTest, PointerReadsNullOnceTheObjectIsGone) {
    auto object = std::make_unique<Probe>();
    object->mValue = 42;
    WeakPtr<Probe> first(object.get());
    WeakPtr<Probe> second = first;
    EXPECT_EQ(first.Get(), object.get());
    EXPECT_EQ(first->mValue, 42);
    EXPECT_TRUE(static_cast<bool>(second));
    WeakPointerSlot* slot = first.GetSlot();
    EXPECT_EQ(slot->mWeakCount, 2);
    first.Validate();
    object->ValidateWeakPointerSlot();

    object.reset();
    first.Validate();
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_FALSE(static_cast<bool>(first));
    EXPECT_EQ(first.GetSlot(), slot);
    EXPECT_EQ(NewSlots(), 1u);

    first.Release();
    EXPECT_EQ(first.GetSlot(), nullptr);
    EXPECT_EQ(slot->mWeakCount, 1);
    EXPECT_EQ(NewSlots(), 1u);
    second.Release();
    EXPECT_EQ(NewSlots(), 0u);
    second.Release(); // releasing an empty pointer does nothing
    EXPECT_EQ(NewSlots(), 0u);
}

// The slot stays with a living object at count 0 and is reused; the object's death frees it.
TEST_F(WeakPtrTest, SlotIsReusedWhileTheObjectLivesAndFreedWithIt) {
    auto object = std::make_unique<Probe>();
    EXPECT_EQ(object->GetWeakPointerSlot(), nullptr);
    WeakPointerSlot* slot = nullptr;
    {
        WeakPtr<Probe> weak(object.get());
        slot = weak.GetSlot();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(object->GetWeakPointerSlot(), slot);
        EXPECT_EQ(slot->mpObject, static_cast<WeakPointerID*>(object.get()));
        EXPECT_EQ(slot->mWeakCount, 1);
    }
    EXPECT_EQ(object->GetWeakPointerSlot(), slot);
    EXPECT_EQ(slot->mWeakCount, 0);
    EXPECT_EQ(NewSlots(), 1u);
    object->ValidateWeakPointerSlot();

    WeakPtr<Probe> again(object.get());
    EXPECT_EQ(again.GetSlot(), slot);
    EXPECT_EQ(slot->mWeakCount, 1);
    again.Release();

    object.reset();
    EXPECT_EQ(NewSlots(), 0u);
}

// Objects never weakly referenced have no slot; a null object gives an empty pointer.
TEST_F(WeakPtrTest, NullAndUnreferencedObjects) {
    { Probe never; }
    WeakPtr<Probe> empty;
    WeakPtr<Probe> fromNull(static_cast<Probe*>(nullptr));
    WeakPtr<Probe> fromNullptr = nullptr;
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(fromNull.GetSlot(), nullptr);
    EXPECT_EQ(fromNullptr.GetSlot(), nullptr);
    EXPECT_EQ(NewSlots(), 0u);
}

// Copies raise the shared count, moves hand the slot over, and assignment acquires the new
// slot before it releases the old one.
TEST_F(WeakPtrTest, CopiesMovesAndAssignments) {
    Probe a;
    Probe b;
    WeakPtr<Probe> one(&a);
    WeakPtr<Probe> two(&a);
    WeakPointerSlot* slotA = one.GetSlot();
    EXPECT_EQ(two.GetSlot(), slotA);
    EXPECT_EQ(slotA->mWeakCount, 2);

    WeakPtr<Probe> three(one);
    EXPECT_EQ(slotA->mWeakCount, 3);

    WeakPtr<Probe> moved(std::move(three));
    EXPECT_EQ(three.GetSlot(), nullptr);
    EXPECT_EQ(moved.GetSlot(), slotA);
    EXPECT_EQ(slotA->mWeakCount, 3);

    WeakPtr<Probe>& self = moved;
    moved = self; // copy to itself
    EXPECT_EQ(slotA->mWeakCount, 3);
    moved = std::move(self); // move to itself
    EXPECT_EQ(moved.GetSlot(), slotA);
    EXPECT_EQ(slotA->mWeakCount, 3);

    moved = &a; // the same object again
    EXPECT_EQ(slotA->mWeakCount, 3);

    moved = &b;
    WeakPointerSlot* slotB = moved.GetSlot();
    EXPECT_NE(slotB, slotA);
    EXPECT_EQ(slotA->mWeakCount, 2);
    EXPECT_EQ(slotB->mWeakCount, 1);
    EXPECT_EQ(moved.Get(), &b);

    two = moved; // copy assignment across objects
    EXPECT_EQ(slotA->mWeakCount, 1);
    EXPECT_EQ(slotB->mWeakCount, 2);

    one = std::move(two); // move assignment across objects
    EXPECT_EQ(two.GetSlot(), nullptr);
    EXPECT_EQ(slotA->mWeakCount, 0);
    EXPECT_EQ(slotB->mWeakCount, 2);

    moved = nullptr;
    EXPECT_EQ(slotB->mWeakCount, 1);
    EXPECT_EQ(NewSlots(), 2u);
    for (const WeakPtr<Probe>* weak : {&one, &two, &three, &moved}) {
        weak->Validate();
    }
    a.ValidateWeakPointerSlot();
    b.ValidateWeakPointerSlot();
}

// A slot whose count misses a holder would be freed under it.
TEST_F(WeakPtrTest, ValidateFindsASlotThatDoesNotCountItsHolder) {
    Probe object;
    WeakPtr<Probe> weak(&object);
    weak.GetSlot()->mWeakCount = 0;
    EXPECT_CHECK_FAILS(weak.Validate(), "counts every weak pointer");
    weak.GetSlot()->mWeakCount = 1;
    Probe other;
    WeakPointerSlot* slot = weak.GetSlot();
    slot->mpObject = &other;
    EXPECT_CHECK_FAILS(object.ValidateWeakPointerSlot(), "attached to the object");
    slot->mpObject = &object;
}

// Reassigning the last weak pointer of a dead object frees the old slot.
TEST_F(WeakPtrTest, AssigningAwayFromADeadObjectFreesItsSlot) {
    Probe living;
    WeakPtr<Probe> weak;
    {
        Probe dying;
        weak = &dying;
    }
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(NewSlots(), 1u);
    weak = &living;
    EXPECT_EQ(weak.Get(), &living);
    EXPECT_EQ(NewSlots(), 1u);
    weak.Release();
}

// A copied object is a different object: it gets no slot of the original's, and assignment
// keeps each object's own slot.
TEST_F(WeakPtrTest, CopiedObjectsHaveTheirOwnSlots) {
    auto original = std::make_unique<Probe>();
    WeakPtr<Probe> toOriginal(original.get());
    Probe copy(*original);
    EXPECT_EQ(copy.GetWeakPointerSlot(), nullptr);
    WeakPtr<Probe> toCopy(&copy);
    WeakPointerSlot* copySlot = copy.GetWeakPointerSlot();
    copy = *original;
    EXPECT_EQ(copy.GetWeakPointerSlot(), copySlot);
    EXPECT_EQ(toCopy.Get(), &copy);
    copy.ValidateWeakPointerSlot();
    toCopy.Validate();

    original.reset();
    EXPECT_EQ(toOriginal.Get(), nullptr);
    EXPECT_EQ(toCopy.Get(), &copy);
}

// Weak pointers of different classes to one object share a slot, and each reads its own
// class's address even when the WeakPointerID part does not start the object.
TEST_F(WeakPtrTest, PointersOfDifferentClassesReadTheRightAddress) {
    auto object = std::make_unique<Multi>();
    WeakPtr<Multi> asMulti(object.get());
    WeakPtr<Probe> asProbe(object.get());
    EXPECT_EQ(asMulti.GetSlot(), asProbe.GetSlot());
    EXPECT_EQ(asMulti.Get(), object.get());
    EXPECT_EQ(asProbe.Get(), static_cast<Probe*>(object.get()));
    EXPECT_NE(static_cast<void*>(asProbe.Get()), static_cast<void*>(object.get()));
    EXPECT_EQ(asMulti->mExtra, 7);

    // Deleted through the base class its pointer reads null from every class.
    std::unique_ptr<OtherBase> base(object.release());
    base.reset();
    EXPECT_EQ(asMulti.Get(), nullptr);
    EXPECT_EQ(asProbe.Get(), nullptr);
}

// Many objects and pointers made and dropped in mixed order leave no slot behind.
TEST_F(WeakPtrTest, MixedLifetimesLeaveNoSlots) {
    constexpr int kObjects = 600; // more than the pool's first page
    std::vector<std::unique_ptr<Probe>> objects;
    std::vector<WeakPtr<Probe>> weaks;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<Probe>());
        objects.back()->mValue = i;
        weaks.emplace_back(objects.back().get());
        if (i % 3 == 0) {
            WeakPtr<Probe> copy = weaks.back();
            weaks.push_back(copy);
        }
    }
    EXPECT_EQ(NewSlots(), static_cast<uint64_t>(kObjects));
    for (int i = 0; i < kObjects; i += 2) {
        objects[i].reset();
    }
    for (const WeakPtr<Probe>& weak : weaks) {
        weak.Validate();
        if (weak.Get() != nullptr) {
            EXPECT_EQ(weak->mValue % 2, 1);
        }
    }
    weaks.clear();
    EXPECT_EQ(NewSlots(), static_cast<uint64_t>(kObjects / 2));
    objects.clear();
    EXPECT_EQ(NewSlots(), 0u);
}

} // namespace
