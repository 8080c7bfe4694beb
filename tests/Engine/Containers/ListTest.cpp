// List<T>: the typed interface over every element family (one typed suite with an invariant
// check after each step and counting elements), the ContainerInterface operations with their
// checked indexes, the node iterators that survive removals, the modified-callback ring, the
// length limit and the node layout.
#include "Containers/List.h"

#include "Containers/DCArray.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Every member of the template, for each element family.
template class List<int>;
template class List<String>;
template class List<CountedElement>;
template class List<Ptr<CountedObject>>;
// WeakPtr<WeakTarget> and WeakTarget* have no Family specialization below, so they stay out of the
// typed suite. Untyped tests use them instead: the empty-list test and the one on releasing
// resources.
template class List<WeakPtr<WeakTarget>>;
template class List<WeakTarget*>;
template class List<List<int>>;
template class List<DCArray<String>>;

// Reaches the count, to put a list at its length limit without making 2^59 nodes.
class ListTestAccess {
public:
    // Writes the number alone and leaves the nodes as they are. Until the caller puts the real
    // count back, the count and the ring disagree and CheckInvariant would fail.
    static void SetCount(ListBase& list, uint64_t count) { list.mCount = count; }
};

namespace list_test {

// The links agree both ways, the count matches the nodes, and every counted element is alive.
template <typename T>
void CheckInvariant(const List<T>& list) {
    // The head is a sentinel without an element: both walks start at its neighbour and stop on
    // reaching it again. A list may also have no head at all, and then its size must be 0.
    const ListNodeBase* head = list.GetHead();
    if (head == nullptr) {
        EXPECT_EQ(list.GetSize(), 0u);
        return;
    }
    uint64_t forward = 0;
    for (const ListNodeBase* node = head->mpNext; node != head; node = node->mpNext) {
        // For the last node mpNext is the head, so this also checks the head's own mpPrev. With
        // nodes A and B, A's turn tests B's back link and B's turn tests the head's.
        ASSERT_EQ(node->mpNext->mpPrev, node);
        ++forward;
        // Bounds the walk: a damaged ring that never returns to the head would otherwise loop
        // forever. A failing ASSERT returns from this helper alone, and the calling test goes on.
        ASSERT_LE(forward, list.GetSize());
    }
    uint64_t backward = 0;
    for (const ListNodeBase* node = head->mpPrev; node != head; node = node->mpPrev) {
        ++backward;
        ASSERT_LE(backward, list.GetSize());
    }
    EXPECT_EQ(forward, list.GetSize());
    EXPECT_EQ(backward, list.GetSize());
    // The branch is discarded at compile time for other element types, which need not have
    // CheckAlive.
    if constexpr (std::is_same_v<T, CountedElement>) {
        for (const CountedElement& element : list) {
            EXPECT_TRUE(element.CheckAlive());
        }
    }
}

// Makes the element with number n and reads the number back, for each family.
template <typename T>
struct Family;

// The primary template is declared but never defined, so adding a type to Families without a
// specialization here is a compile error.
template <>
struct Family<int> {
    static int Make(int n) { return n; }
    static int Read(const int& e) { return e; }
};
template <>
struct Family<String> {
    static String Make(int n) {
        // Make(3) gives "text number 3, long enough for the heap". Read scans the digits, stops at
        // the comma and returns 3; text that doesn't match leaves n at -1.
        return String(("text number " + std::to_string(n) + ", long enough for the heap").c_str());
    }
    static int Read(const String& e) {
        int n = -1;
        std::sscanf(e.c_str(), "text number %d", &n);
        return n;
    }
};
template <>
struct Family<CountedElement> {
    static CountedElement Make(int n) { return CountedElement(n); }
    static int Read(const CountedElement& e) { return e.Get(); }
};
template <>
struct Family<Ptr<CountedObject>> {
    static Ptr<CountedObject> Make(int n) { return Ptr<CountedObject>(new CountedObject(n)); }
    // A null pointer reads as -1, which lets the tests compare default elements without
    // dereferencing them.
    static int Read(const Ptr<CountedObject>& e) { return e.Get() != nullptr ? e->mValue : -1; }
};
template <>
struct Family<List<int>> {
    static List<int> Make(int n) {
        List<int> inner;
        // The inner length varies with n while its values are all n: Make(1) holds two elements,
        // Make(2) three and Make(3) one. For n of 0 or more it is never empty, so Read can take
        // the first element.
        for (int i = 0; i < n % 3 + 1; ++i) {
            inner.PushBack(n);
        }
        return inner;
    }
    static int Read(const List<int>& e) { return e.IsEmpty() ? -1 : *e.begin(); }
};
template <>
struct Family<DCArray<String>> {
    static DCArray<String> Make(int n) {
        DCArray<String> inner;
        inner.Push(Family<String>::Make(n));
        return inner;
    }
    // An empty array reads as -1. Otherwise the number comes from the text of its first string,
    // through the String family.
    static int Read(const DCArray<String>& e) { return e.GetSize() == 0 ? -1 : Family<String>::Read(e[0]); }
};

template <typename T>
std::vector<int> Values(const List<T>& list) {
    std::vector<int> values;
    for (const T& element : list) {
        values.push_back(Family<T>::Read(element));
    }
    return values;
}

template <typename T>
class ListTypedTest : public ::testing::Test {
protected:
    void SetUp() override { ResetElementCounters(); }
    // Runs after the test body has returned and its local lists are destroyed, so an element still
    // counted as live here has leaked.
    void TearDown() override { ExpectNoLiveElements(); }

    // Builds the list one PushBack at a time, in the given order. Tests call it through this->
    // because the fixture is a base class that depends on the type parameter.
    static List<T> Make(std::initializer_list<int> values) {
        List<T> list;
        for (int n : values) {
            list.PushBack(Family<T>::Make(n));
        }
        return list;
    }
};

using Families =
    ::testing::Types<int, String, CountedElement, Ptr<CountedObject>, List<int>, DCArray<String>>;
TYPED_TEST_SUITE(ListTypedTest, Families);

TYPED_TEST(ListTypedTest, InsertAndEraseAtEveryPosition) {
    using T = TypeParam;
    List<T> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.begin(), list.end());
    list.PushBack(Family<T>::Make(2));
    CheckInvariant(list);
    list.PushFront(Family<T>::Make(1));
    CheckInvariant(list);
    list.PushBack(Family<T>::Make(4));
    // Decrementing end() gives the last element, 4, so the new element lands between 2 and 4. The
    // returned iterator stands on the inserted element, which the next checks rely on.
    auto third = list.InsertBefore(--list.end(), Family<T>::Make(3));
    CheckInvariant(list);
    EXPECT_EQ(Family<T>::Read(*third), 3);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));

    // Erase returns the iterator after the removed element, here the one on 4. The list is then 1,
    // 2, 4, and one pop at each end leaves 2.
    auto after = list.Erase(third);
    EXPECT_EQ(Family<T>::Read(*after), 4);
    CheckInvariant(list);
    list.PopFront();
    CheckInvariant(list);
    list.PopBack();
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    list.PopBack();
    list.PopBack(); // nothing left: nothing happens
    CheckInvariant(list);
    EXPECT_TRUE(list.IsEmpty());
}

TYPED_TEST(ListTypedTest, InsertingAnElementOfTheSameList) {
    using T = TypeParam;
    List<T> list = this->Make({1, 2});
    // The argument is a reference into the list being changed, so the insertion must not disturb
    // it before the copy is made. Appending the front to 1, 2 gives 1, 2, 1; putting the back
    // before the first then gives 1, 1, 2, 1.
    list.PushBack(list.Front());
    list.InsertBefore(list.begin(), list.Back());
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 1, 2, 1}));
}

TYPED_TEST(ListTypedTest, CopiesAreDeepAndAssignmentReplaces) {
    using T = TypeParam;
    List<T> source = this->Make({1, 2, 3});
    List<T> copy(source);
    CheckInvariant(copy);
    EXPECT_EQ(Values(copy), Values(source));
    // Equal values alone would not rule out shared nodes; different first nodes show that the copy
    // has its own.
    EXPECT_NE(copy.GetFirstNode(), source.GetFirstNode());

    // The target starts longer than the source, so the assignment must also drop the surplus
    // elements, not just overwrite the first three.
    List<T> target = this->Make({7, 8, 9, 10, 11});
    target = source;
    CheckInvariant(target);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3}));
    target = target; // self-assignment changes nothing
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3}));
    List<T> empty;
    target = empty;
    CheckInvariant(target);
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(Values(source), (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(ListTypedTest, MovesTakeTheNodes) {
    using T = TypeParam;
    List<T> source = this->Make({1, 2});
    // Remembering the node's address tells a transfer from a copy: after the move the same node
    // must be first in the new list.
    const ListNodeBase* first = source.GetFirstNode();
    List<T> moved(std::move(source));
    EXPECT_EQ(moved.GetFirstNode(), first);
    EXPECT_TRUE(source.IsEmpty());
    CheckInvariant(source);
    // A moved-from list takes a head again on its first insertion.
    source.PushBack(Family<T>::Make(5));
    CheckInvariant(source);
    EXPECT_EQ(Values(source), (std::vector<int>{5}));

    // The target already holds an element, so the move assignment has to release it as well as
    // take over the nodes.
    List<T> target = this->Make({9});
    target = std::move(moved);
    CheckInvariant(target);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2}));
    // A list emptied by move assignment accepts insertions again too, this time at the front.
    moved.PushFront(Family<T>::Make(6));
    EXPECT_EQ(Values(moved), (std::vector<int>{6}));
}

TYPED_TEST(ListTypedTest, ReflectedOperationsWithCheckedIndexes) {
    using T = TypeParam;
    List<T> list = this->Make({1, 2, 3});
    ContainerInterface& container = list;
    EXPECT_EQ(container.GetNumberOfElements(), 3);
    EXPECT_EQ(container.GetContainerDataClassDescription(), ContainerElementPolicy<T>::GetDescription());

    // Get: only 0 .. count-1.
    struct GetCase {
        int32_t mIndex;
        int mExpected; // -1: null
    };
    for (const GetCase& row : {GetCase{-2, -1}, GetCase{-1, -1}, GetCase{0, 1}, GetCase{1, 2}, GetCase{2, 3},
                               GetCase{3, -1}, GetCase{7, -1}}) {
        void* element = container.GetElement(row.mIndex);
        if (row.mExpected < 0) {
            EXPECT_EQ(element, nullptr) << row.mIndex;
        } else {
            ASSERT_NE(element, nullptr) << row.mIndex;
            // The interface returns an untyped pointer to the element itself, not to its node, so
            // it can be cast straight to T.
            EXPECT_EQ(Family<T>::Read(*static_cast<T*>(element)), row.mExpected);
        }
    }

    // Out-of-range changes nothing.
    const T extra = Family<T>::Make(9);
    EXPECT_FALSE(container.RemoveElement(-1));
    EXPECT_FALSE(container.RemoveElement(3));
    EXPECT_FALSE(container.SetElement(-1, nullptr, &extra, nullptr));
    EXPECT_FALSE(container.SetElement(3, nullptr, &extra, nullptr));
    // Adding accepts one index more than the other operations: 0 to count, where count appends.
    // With three elements 3 would be valid, so the first index refused is 4.
    EXPECT_FALSE(container.AddElement(-1, nullptr, &extra, nullptr));
    EXPECT_FALSE(container.AddElement(4, nullptr, &extra, nullptr));
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));

    // In range.
    EXPECT_TRUE(container.SetElement(1, nullptr, &extra, nullptr));
    EXPECT_EQ(Values(list), (std::vector<int>{1, 9, 3}));
    // The value pointer aims into the list itself, so the replacement must cope with a source that
    // is another element or the very one being replaced. From 1, 9, 3 the first call gives 3, 9, 3
    // and the second leaves that unchanged.
    EXPECT_TRUE(container.SetElement(0, nullptr, container.GetElement(2), nullptr)); // an element of the list
    EXPECT_TRUE(container.SetElement(2, nullptr, container.GetElement(2), nullptr)); // itself
    EXPECT_EQ(Values(list), (std::vector<int>{3, 9, 3}));
    EXPECT_TRUE(container.AddElement(0, nullptr, &extra, nullptr));
    // The preceding insertion made the list 9, 3, 9, 3, so index 4 equals the count and element 1,
    // a 3, is appended.
    EXPECT_TRUE(container.AddElement(4, nullptr, container.GetElement(1), nullptr)); // count: appends
    EXPECT_EQ(Values(list), (std::vector<int>{9, 3, 9, 3, 3}));
    // Removal shifts the later indexes: taking 0 from 9, 3, 9, 3, 3 leaves 3, 9, 3, 3, and index 3
    // is then the last element.
    EXPECT_TRUE(container.RemoveElement(0));
    EXPECT_TRUE(container.RemoveElement(3));
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 9, 3}));

    // Without a value: the element type's default.
    EXPECT_TRUE(container.AddElement(3, nullptr, nullptr, nullptr));
    EXPECT_TRUE(container.SetElement(0, nullptr, nullptr, nullptr));
    CheckInvariant(list);
    // Comparing against a freshly made T() avoids fixing one expected number, as the default reads
    // differently by family: 0 for int, -1 for a null Ptr.
    EXPECT_EQ(Family<T>::Read(list.Front()), Family<T>::Read(T()));
    EXPECT_EQ(Family<T>::Read(list.Back()), Family<T>::Read(T()));
    // The name is the index as decimal text and is not checked against the count: the list has
    // four elements here.
    EXPECT_EQ(container.GetElementName(7), String("7"));
}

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
    // Index 0 equals the count of an empty list, so adding works where setting and removing
    // failed. The missing value becomes a null pointer.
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
        // A new iterator already stands on the first element, so its name is read before the first
        // advance. IteratorNext returns false once it moves past the last element, which ends the
        // loop after "3".
        do {
            names.push_back(container.GetIteratorElementName(iterator));
        } while (container.IteratorNext(iterator));
        EXPECT_EQ(names, (std::vector<String>{"0", "1", "2", "3"}));
        EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
        // At the end the iterator's position equals the count, so its name is "4" although no such
        // element exists.
        EXPECT_EQ(container.GetIteratorElementName(iterator), String("4"));
        EXPECT_EQ(container.GetIteratorKey(iterator), nullptr);

        container.ResetIterator(iterator);
        ASSERT_TRUE(container.IteratorNext(iterator)); // on element 1
        ContainerInterface::Iterator second;
        container.CreateIterator(second); // on element 0
        const CountedElement replacement(7);
        ASSERT_TRUE(container.SetElement(1, nullptr, &replacement, nullptr));
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(iterator))->Get(), 7);
        // Removing the element under the iterator moves it to the next one. The list goes from 0,
        // 7, 2, 3 to 0, 2, 3, so the iterator reads 2 and its name is still "1", now that
        // element's position.
        ASSERT_TRUE(container.RemoveElement(1));
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(iterator))->Get(), 2);
        EXPECT_EQ(container.GetIteratorElementName(iterator), String("1"));
        // The second iterator stood on element 0 and moves to 2 in the same way, so both iterators
        // now share one element.
        ASSERT_TRUE(container.RemoveElement(0));
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(second))->Get(), 2);

        list = List<CountedElement>(); // assigned: every iterator at the end
        EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
        EXPECT_TRUE(container.IteratorIsAtEnd(second));
        list.PushBack(CountedElement(5));
        // An iterator sent to the end by the assignment stays registered for use: resetting it
        // puts it on the new first element.
        container.ResetIterator(second);
        EXPECT_EQ(static_cast<CountedElement*>(container.GetIteratorElement(second))->Get(), 5);

        // The list goes first; the records free their cells afterwards.
        auto doomed = std::make_unique<List<CountedElement>>(list);
        ContainerInterface::Iterator orphan;
        doomed->CreateIterator(orphan);
        // The list is destroyed while an iterator is still attached, so the Release that follows
        // must work without the list.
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
    // The callback runs after each removal and sees the remaining count: three elements give 2, 1,
    // 0, not 3, 2, 1.
    EXPECT_EQ(gRingCalls, (std::vector<int32_t>{2, 1, 0}));
    gRingCalls.clear();
    list.ClearElements(); // empty: nobody is called
    EXPECT_TRUE(gRingCalls.empty());

    // The plain mutating operations call nobody; the notifying ones call once.
    EXPECT_TRUE(list.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(gRingCalls.empty());
    EXPECT_EQ(list.AddElementAndNotify(1, nullptr, nullptr, nullptr), 1u);
    // The previous AddElement made the count 1 without a call, so the single entry recorded here
    // is 2.
    EXPECT_EQ(gRingCalls, (std::vector<int32_t>{2}));

    // Copies start without callbacks; assignment keeps the target's.
    List<int> copy(list);
    EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    List<int> other;
    list = other;
    EXPECT_EQ(list.GetModifiedCallbacks().GetNumCallbacks(), 1u);
}

TEST(ListTest, LengthLimitFollowsTheNodeSize) {
    // The limit is the largest 64-bit value divided by the node size, rounded down. Two 8-byte
    // links plus an int or a pointer make a 24-byte node, which gives this number.
    EXPECT_EQ(kListNodeType<int>.mMaxCount, 0x0AAAAAAAAAAAAAAAull);
    EXPECT_EQ(kListNodeType<WeakTarget*>.mMaxCount, 0x0AAAAAAAAAAAAAAAull);
    EXPECT_EQ(kListNodeType<Ptr<CountedObject>>.mMaxCount, 0x0AAAAAAAAAAAAAAAull);
    // These larger values bring the node to 32 bytes, and the same division gives 2^59 - 1.
    EXPECT_EQ(kListNodeType<Vector3>.mMaxCount, 0x07FFFFFFFFFFFFFFull);
    EXPECT_EQ(kListNodeType<Color>.mMaxCount, 0x07FFFFFFFFFFFFFFull);
    EXPECT_EQ(kListNodeType<int>.mValueOffset, 16u);
}

TEST(ListTest, InsertingAtTheLimitRaisesListTooLongAndChangesNothing) {
    List<int> list;
    list.PushBack(1);
    const uint64_t limit = list.GetMaxSize();
    // The count claims a full list while a single node exists, so the next insertion meets the
    // limit at once.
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
    // The real count must be back before CheckInvariant compares it with the one node. That the
    // node still holds 1 shows the failed insertions left nothing behind.
    ListTestAccess::SetCount(list, 1);
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

TEST(ListTest, ElementsReleaseTheirResources) {
    ResetElementCounters();
    {
        Ptr<CountedObject> object(new CountedObject(4));
        List<Ptr<CountedObject>> list;
        list.PushBack(object);
        list.PushBack(object);
        // One reference belongs to the local pointer and one to each of the two elements. Copying
        // the list adds two more, which go when the copy leaves its scope.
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
        // The weak elements do not own the target, so the test deletes it itself, and the element
        // must then read as null instead of keeping the old address.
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
        // Five are alive: the local value, two in the first list and the two whose nodes passed
        // from copy to moved.
        EXPECT_EQ(GetElementCounters().mLive, 5);
    }
    // Checked after the inner scope has closed. Summing every kind of construction means that one
    // leaked or twice destroyed element upsets the balance.
    EXPECT_EQ(GetElementCounters().mDestructions,
              GetElementCounters().mDefaultConstructions + GetElementCounters().mValueConstructions +
                  GetElementCounters().mCopyConstructions + GetElementCounters().mMoveConstructions);
    ExpectNoLiveElements();
}

} // namespace list_test
