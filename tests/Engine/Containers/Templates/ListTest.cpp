// List<T>: the ContainerInterface operations on an empty list, the node iterators that survive
// removals, the modified-callback ring, the length limit and the node layout, and the resources
// of pointer elements. The typed tests over every element family are in ListTypedTests.h,
// instantiated by one file per family.
#include "Containers/Templates/List.h"

#include "Core/Delegate/FunctionImpl.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaFillers.h"

#include "ListTypedTests.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

template class List<WeakPtr<WeakTarget>>;
template class List<WeakTarget*>;

// Reaches the count, to put a list at its length limit without making 2^59 nodes.
class ListTestAccess {
public:
    static void SetCount(ListBase& list, uint64_t count) { list.mCount = count; }
};

namespace list_test {

TEST(ListTest, AnEmptyListThroughTheInterface) {
    List<WeakTarget*> list;
    ContainerInterface& container = list;
    EXPECT_EQ(container.GetNumberOfElements(), 0);
    EXPECT_EQ(container.GetElement(0), nullptr);
    EXPECT_FALSE(container.RemoveElement(0));
    WeakTarget target;
    WeakTarget* value = &target;
    EXPECT_FALSE(container.SetElement(0, nullptr, &value, nullptr));
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
    EXPECT_EQ(container.GetIteratorElement(iterator), nullptr);
    EXPECT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list.Front(), nullptr);
    EXPECT_FALSE(container.IsKeyed());
    EXPECT_FALSE(container.Resize(4));
    EXPECT_EQ(container.GetMetaObjectPointer(), &list);
}

// The node iterator names the positions, and survives its node being removed or replaced and
// its list being assigned, cleared or destroyed.
TEST(ListTest, InterfaceIteratorsNeverHoldAFreedNode) {
    ResetElementCounters();
    {
        List<CountedElement> list;
        for (int n : {0, 1, 2, 3}) {
            list.PushBack(CountedElement(n));
        }
        ContainerInterface& container = list;
        ContainerInterface::Iterator iterator;
        container.CreateIterator(iterator);
        std::vector<String> names;
        do {
            names.push_back(container.GetIteratorElementName(iterator));
        } while (container.IteratorNext(iterator));
        EXPECT_EQ(names, (std::vector<String>{"0", "1", "2", "3"}));
        EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
        EXPECT_EQ(container.GetIteratorElementName(iterator), String("4"));
        EXPECT_EQ(container.GetIteratorKey(iterator), nullptr);

        container.ResetIterator(iterator);
        ASSERT_TRUE(container.IteratorNext(iterator)); // on element 1
        ContainerInterface::Iterator second;
        container.CreateIterator(second); // on element 0
        const CountedElement replacement(7);
        ASSERT_TRUE(container.SetElement(1, nullptr, &replacement, nullptr));
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(iterator))->Get(), 7);
        ASSERT_TRUE(container.RemoveElement(1));
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(iterator))->Get(), 2);
        EXPECT_EQ(container.GetIteratorElementName(iterator), String("1"));
        ASSERT_TRUE(container.RemoveElement(0));
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(second))->Get(), 2);

        list = List<CountedElement>(); // assigned: every iterator at the end
        EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
        EXPECT_TRUE(container.IteratorIsAtEnd(second));
        list.PushBack(CountedElement(5));
        container.ResetIterator(second);
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(second))->Get(), 5);

        // The list goes first; the records free their cells afterwards.
        auto doomed = std::make_unique<List<CountedElement>>(list);
        ContainerInterface::Iterator orphan;
        doomed->CreateIterator(orphan);
        doomed.reset();
        orphan.Release();
    }
    ExpectNoLiveElements();
}

// Records the element count each time the ring is called.
std::vector<int32_t> gRingCalls;
void OnModified(Ptr<PtrBase> container) {
    gRingCalls.push_back(reinterpret_cast<ContainerInterface*>(container.Get())->GetNumberOfElements());
}

TEST(ListTest, ClearRemovesFromTheLastAndNotifiesAfterEach) {
    List<int> list;
    for (int n : {1, 2, 3}) {
        list.PushBack(n);
    }
    ASSERT_TRUE(list.GetModifiedCallbacks().AddCallback(
        std::make_unique<FunctionImpl<void(Ptr<PtrBase>)>>(&OnModified)));
    gRingCalls.clear();
    list.ClearElements();
    EXPECT_EQ(gRingCalls, (std::vector<int32_t>{2, 1, 0}));
    gRingCalls.clear();
    list.ClearElements(); // empty: nobody is called
    EXPECT_TRUE(gRingCalls.empty());

    // The plain mutating operations call nobody; the notifying ones call once.
    EXPECT_TRUE(list.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(gRingCalls.empty());
    EXPECT_EQ(list.AddElementAndNotify(1, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(gRingCalls, (std::vector<int32_t>{2}));

    // Copies start without callbacks; assignment keeps the target's.
    List<int> copy(list);
    EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    List<int> other;
    list = other;
    EXPECT_EQ(list.GetModifiedCallbacks().GetNumCallbacks(), 1u);
}

TEST(ListTest, LengthLimitFollowsTheNodeSize) {
    EXPECT_EQ(kListNodeType<int>.mMaxCount, 0x0AAAAAAAAAAAAAAAull);
    EXPECT_EQ(kListNodeType<WeakTarget*>.mMaxCount, 0x0AAAAAAAAAAAAAAAull);
    EXPECT_EQ(kListNodeType<Ptr<CountedObject>>.mMaxCount, 0x0AAAAAAAAAAAAAAAull);
    EXPECT_EQ(kListNodeType<Vector3>.mMaxCount, 0x07FFFFFFFFFFFFFFull);
    EXPECT_EQ(kListNodeType<Color>.mMaxCount, 0x07FFFFFFFFFFFFFFull);
    EXPECT_EQ(kListNodeType<int>.mValueOffset, 16u);
}

TEST(ListTest, InsertingAtTheLimitRaisesListTooLongAndChangesNothing) {
    List<int> list;
    list.PushBack(1);
    const uint64_t limit = list.GetMaxSize();
    ListTestAccess::SetCount(list, limit);
    try {
        list.PushBack(2);
        ADD_FAILURE() << "no error raised";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "list too long");
    }
    // The interface and the stream reader fail quietly instead.
    EXPECT_FALSE(list.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(list.AppendDefault(), nullptr);
    EXPECT_EQ(list.GetSize(), limit);
    ListTestAccess::SetCount(list, 1);
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

// A count that disagrees with the nodes (the limit test's count without its nodes).
TEST(ListTest, ValidateFindsACountThatIsNotTheNodes) {
    List<int> list;
    list.PushBack(1);
    list.PushBack(2);
    ListTestAccess::SetCount(list, 3);
    EXPECT_CHECK_FAILS(list.Validate(), "the count is the number of nodes");
    ListTestAccess::SetCount(list, 2);
    list.Validate();
}

TEST(ListTest, ElementsReleaseTheirResources) {
    ResetElementCounters();
    {
        Ptr<CountedObject> object(new CountedObject(4));
        List<Ptr<CountedObject>> list;
        list.PushBack(object);
        list.PushBack(object);
        EXPECT_EQ(object->GetReferences(), 3);
        {
            List<Ptr<CountedObject>> copy(list);
            EXPECT_EQ(object->GetReferences(), 5);
        }
        EXPECT_EQ(object->GetReferences(), 3);
        list.SetElement(0, nullptr, nullptr, nullptr); // replaced by null: released
        EXPECT_EQ(object->GetReferences(), 2);
        list.RemoveElement(1);
        EXPECT_EQ(object->GetReferences(), 1);

        WeakTarget* target = new WeakTarget(3);
        List<WeakPtr<WeakTarget>> weak;
        weak.PushBack(WeakPtr<WeakTarget>(target));
        List<WeakPtr<WeakTarget>> weakCopy(weak);
        EXPECT_EQ(weakCopy.Front().Get(), target);
        delete target;
        EXPECT_EQ(weak.Front().Get(), nullptr);
    }
    ExpectNoLiveElements();
}

TEST(ListTest, CountedElementsAreCopiedOnceAndDestroyedOnce) {
    ResetElementCounters();
    {
        List<CountedElement> list;
        const CountedElement value(1);
        list.PushBack(value);
        list.PushBack(value);
        EXPECT_EQ(GetElementCounters().mCopyConstructions, 2);
        List<CountedElement> copy(list);
        EXPECT_EQ(GetElementCounters().mCopyConstructions, 4);
        List<CountedElement> moved(std::move(copy)); // nodes change hands, elements stay
        EXPECT_EQ(GetElementCounters().mCopyConstructions, 4);
        EXPECT_EQ(GetElementCounters().mMoveConstructions, 0);
        EXPECT_EQ(GetElementCounters().mLive, 5);
    }
    EXPECT_EQ(GetElementCounters().mDestructions,
              GetElementCounters().mDefaultConstructions + GetElementCounters().mValueConstructions +
                  GetElementCounters().mCopyConstructions + GetElementCounters().mMoveConstructions);
    ExpectNoLiveElements();
}

} // namespace list_test
