// The typed tests of List<T>, shared by the files of the element families (one file per family
// instantiates the list and the suite for it): the typed interface with an invariant check
// after each step and counting elements, and the ContainerInterface operations with their
// checked indexes. CheckInvariant and Values serve the other list tests as well.
#pragma once

#include "Containers/Templates/List.h"

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace list_test {

// The links agree both ways, the count matches the nodes, and every counted element is alive.
template <typename T>
void CheckInvariant(const List<T>& list) {
    // Validate runs the list's own checks first. The walks below repeat them from outside, through
    // the raw links.
    list.Validate();
    const ListNodeBase* head = list.GetHead();
    // A list can be without a head, as after its nodes were moved away; it must then count zero
    // elements.
    if (head == nullptr) {
        EXPECT_EQ(list.GetSize(), 0u);
        return;
    }
    uint64_t forward = 0;
    // The head carries no element: both walks start beside it and stop on reaching it again, so it
    // is never counted.
    for (const ListNodeBase* node = head->mpNext; node != head; node = node->mpNext) {
        // For the last node mpNext is the head, so this also proves that the head's mpPrev names
        // the last node.
        ASSERT_EQ(node->mpNext->mpPrev, node);
        ++forward;
        // Bounds the walk. Links that loop without passing the head would otherwise never end;
        // here the step after the count fails. ASSERT leaves only this function, and the calling
        // test goes on.
        ASSERT_LE(forward, list.GetSize());
    }
    uint64_t backward = 0;
    for (const ListNodeBase* node = head->mpPrev; node != head; node = node->mpPrev) {
        ++backward;
        ASSERT_LE(backward, list.GetSize());
    }
    EXPECT_EQ(forward, list.GetSize());
    EXPECT_EQ(backward, list.GetSize());
    // Only CountedElement has its CheckAlive called; if constexpr drops the loop for the other
    // element types, which therefore need no such member.
    if constexpr (std::is_same_v<T, CountedElement>) {
        for (const CountedElement& element : list) {
            EXPECT_TRUE(element.CheckAlive());
        }
    }
}

// Makes the element with number n and reads the number back, for each family.
template <typename T>
struct Family;

// The number is the element itself, so a default int reads as 0, while the families below use -1
// for an element without a number.
template <>
struct Family<int> {
    static int Make(int n) { return n; }
    static int Read(const int& e) { return e; }
};
template <>
struct Family<String> {
    static String Make(int n) {
        return String(("text number " + std::to_string(n) + ", long enough for the heap").c_str());
    }
    static int Read(const String& e) {
        // sscanf leaves n alone when the text does not start with the expected words, so such a
        // text reads as -1.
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
    // Each call makes a new object, so two elements made from the same number are still different
    // objects, and the returned Ptr is what keeps the object alive.
    static Ptr<CountedObject> Make(int n) { return Ptr<CountedObject>(new CountedObject(n)); }
    static int Read(const Ptr<CountedObject>& e) { return e.Get() != nullptr ? e->mValue : -1; }
};
template <>
struct Family<List<int>> {
    static List<int> Make(int n) {
        List<int> inner;
        // The inner length varies with the number: 1 gives two elements, 2 gives three, 3 gives
        // one. For n of zero or more there is at least one, so Read finds n at the front and
        // returns -1 only for an empty list.
        for (int i = 0; i < n % 3 + 1; ++i) {
            inner.PushBack(n);
        }
        return inner;
    }
    static int Read(const List<int>& e) { return e.IsEmpty() ? -1 : *e.begin(); }
};
template <>
struct Family<DCArray<String>> {
    // One text in one array: an element that owns a container that in turn owns a string.
    static DCArray<String> Make(int n) {
        DCArray<String> inner;
        inner.Push(Family<String>::Make(n));
        return inner;
    }
    static int Read(const DCArray<String>& e) { return e.GetSize() == 0 ? -1 : Family<String>::Read(e[0]); }
};

// Reduces the elements to their numbers in list order, so one expected vector such as {1, 2, 3}
// serves every family.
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
    // The counters are shared by all tests, so each starts from a reset. The lists are locals of
    // the test body and are gone before TearDown, where an element still alive is a leak.
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }

    // The tests call this through this->, because the fixture is a base class that depends on the
    // type parameter and its members are not found by plain name.
    static List<T> Make(std::initializer_list<int> values) {
        List<T> list;
        for (int n : values) {
            list.PushBack(Family<T>::Make(n));
        }
        return list;
    }
};

// Declares the suite without any types; the tests run for a type only where a file instantiates
// the suite with it.
TYPED_TEST_SUITE_P(ListTypedTest);

TYPED_TEST_P(ListTypedTest, InsertAndEraseAtEveryPosition) {
    using T = TypeParam;
    List<T> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.begin(), list.end());
    list.PushBack(Family<T>::Make(2));
    CheckInvariant(list);
    list.PushFront(Family<T>::Make(1));
    CheckInvariant(list);
    list.PushBack(Family<T>::Make(4));
    // The list is 1, 2, 4 here and --end() stands on 4, so the 3 goes between 2 and 4. The
    // returned iterator stands on the new element.
    auto third = list.InsertBefore(--list.end(), Family<T>::Make(3));
    CheckInvariant(list);
    EXPECT_EQ(Family<T>::Read(*third), 3);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));

    // Erase returns the position after the removed one. It must be used from here on, since third
    // names a node that is gone.
    auto after = list.Erase(third);
    EXPECT_EQ(Family<T>::Read(*after), 4);
    CheckInvariant(list);
    // From 1, 2, 4 this leaves 2, 4, and PopBack then leaves 2.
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

TYPED_TEST_P(ListTypedTest, InsertingAnElementOfTheSameList) {
    using T = TypeParam;
    List<T> list = this->Make({1, 2});
    // The argument refers into the list being changed, so it must still be readable while the new
    // node is made. {1, 2} becomes {1, 2, 1}, and inserting the last element at the front gives
    // {1, 1, 2, 1}.
    list.PushBack(list.Front());
    list.InsertBefore(list.begin(), list.Back());
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 1, 2, 1}));
}

TYPED_TEST_P(ListTypedTest, CopiesAreDeepAndAssignmentReplaces) {
    using T = TypeParam;
    List<T> source = this->Make({1, 2, 3});
    List<T> copy(source);
    CheckInvariant(copy);
    EXPECT_EQ(Values(copy), Values(source));
    // Equal values in different nodes: the copy shares nothing with its source.
    EXPECT_NE(copy.GetFirstNode(), source.GetFirstNode());

    // Longer than the source, so the assignment also has to get rid of surplus elements: five
    // become three.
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

TYPED_TEST_P(ListTypedTest, MovesTakeTheNodes) {
    using T = TypeParam;
    List<T> source = this->Make({1, 2});
    // The node's address is kept to show that the move hands over the same nodes and makes no new
    // ones.
    const ListNodeBase* first = source.GetFirstNode();
    List<T> moved(std::move(source));
    EXPECT_EQ(moved.GetFirstNode(), first);
    EXPECT_TRUE(source.IsEmpty());
    CheckInvariant(source);
    // A moved-from list takes a head again on its first insertion.
    source.PushBack(Family<T>::Make(5));
    CheckInvariant(source);
    EXPECT_EQ(Values(source), (std::vector<int>{5}));

    List<T> target = this->Make({9});
    // The target's old element 9 has to be destroyed on the way; TearDown would find it alive
    // otherwise.
    target = std::move(moved);
    CheckInvariant(target);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2}));
    moved.PushFront(Family<T>::Make(6));
    EXPECT_EQ(Values(moved), (std::vector<int>{6}));
}

TYPED_TEST_P(ListTypedTest, ReflectedOperationsWalkFromTheFirstNode) {
    using T = TypeParam;
    List<T> list = this->Make({1, 2, 3});
    // The same object seen through its interface, so changes made by one name show at once through
    // the other.
    ContainerInterface& container = list;
    EXPECT_EQ(container.GetNumberOfElements(), 3);
    EXPECT_EQ(container.GetContainerDataClassDescription(), ContainerElementPolicy<T>::GetDescription());

    // Get: a negative index is the first element, one at or past the count nothing.
    struct GetCase {
        int32_t mIndex;
        int mExpected; // -1: null
    };
    for (const GetCase& row : {GetCase{-2, 1}, GetCase{-1, 1}, GetCase{0, 1}, GetCase{1, 2}, GetCase{2, 3},
                               GetCase{3, -1}, GetCase{7, -1}}) {
        void* element = container.GetElement(row.mIndex);
        if (row.mExpected < 0) {
            EXPECT_EQ(element, nullptr) << row.mIndex;
        } else {
            ASSERT_NE(element, nullptr) << row.mIndex;
            EXPECT_EQ(Family<T>::Read(*static_cast<T*>(element)), row.mExpected);
        }
    }

    // At or past the count, removing and setting change nothing; adding appends. A negative
    // index addresses the first element.
    const T extra = Family<T>::Make(9);
    EXPECT_FALSE(container.RemoveElement(3));
    EXPECT_FALSE(container.SetElement(3, nullptr, &extra, nullptr));
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    // Index 7 appends, giving 1, 2, 3, 9; index -1 then inserts before the first element.
    EXPECT_TRUE(container.AddElement(7, nullptr, &extra, nullptr));
    EXPECT_TRUE(container.AddElement(-1, nullptr, &extra, nullptr));
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{9, 1, 2, 3, 9}));
    // Removes the leading 9. The next call copies element 1, a 2, over the first, giving 2, 2, 3,
    // 9, and removing index 3 drops the last 9.
    EXPECT_TRUE(container.RemoveElement(-1));
    EXPECT_TRUE(container.SetElement(-5, nullptr, container.GetElement(1), nullptr));
    EXPECT_TRUE(container.RemoveElement(3));
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 2, 3}));
    list = this->Make({1, 2, 3});

    // In range.
    EXPECT_TRUE(container.SetElement(1, nullptr, &extra, nullptr));
    EXPECT_EQ(Values(list), (std::vector<int>{1, 9, 3}));
    EXPECT_TRUE(container.SetElement(0, nullptr, container.GetElement(2), nullptr)); // an element of the list
    EXPECT_TRUE(container.SetElement(2, nullptr, container.GetElement(2), nullptr)); // itself
    EXPECT_EQ(Values(list), (std::vector<int>{3, 9, 3}));
    // {3, 9, 3} becomes {9, 3, 9, 3}. The next value is taken from the list itself: element 1, a
    // 3, is appended at index 4.
    EXPECT_TRUE(container.AddElement(0, nullptr, &extra, nullptr));
    EXPECT_TRUE(container.AddElement(4, nullptr, container.GetElement(1), nullptr)); // count: appends
    EXPECT_EQ(Values(list), (std::vector<int>{9, 3, 9, 3, 3}));
    EXPECT_TRUE(container.RemoveElement(0));
    EXPECT_TRUE(container.RemoveElement(3));
    CheckInvariant(list);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 9, 3}));

    // Without a value: the element type's default.
    EXPECT_TRUE(container.AddElement(3, nullptr, nullptr, nullptr));
    EXPECT_TRUE(container.SetElement(0, nullptr, nullptr, nullptr));
    CheckInvariant(list);
    // Compared with a default T read the same way, because the number differs by family: 0 for
    // int, -1 for a null pointer or an empty list.
    EXPECT_EQ(Family<T>::Read(list.Front()), Family<T>::Read(T()));
    EXPECT_EQ(Family<T>::Read(list.Back()), Family<T>::Read(T()));
    // The list holds four elements here: a name is the index written out, with no check against
    // the count.
    EXPECT_EQ(container.GetElementName(7), String("7"));
}

// Every test of the suite has to be named here, before any file instantiates it; GoogleTest
// reports one left out as an error.
REGISTER_TYPED_TEST_SUITE_P(ListTypedTest, InsertAndEraseAtEveryPosition, InsertingAnElementOfTheSameList,
                            CopiesAreDeepAndAssignmentReplaces, MovesTakeTheNodes,
                            ReflectedOperationsWalkFromTheFirstNode);

} // namespace list_test
