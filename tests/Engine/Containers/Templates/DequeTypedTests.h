// The typed tests of Deque<T>, shared by the files of the element families (one file per family
// instantiates the deque and the suite for it): the ring buffer checked against the standard
// deque through wraps and growth with an invariant check after each step and counting elements,
// growth with a value that lives in the deque, and the ContainerInterface operations with
// checked indexes. CheckInvariant and Values serve the other deque tests as well.
#pragma once

#include "Containers/Templates/Deque.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace deque_test {

template <typename T>
void CheckInvariant(const Deque<T>& deque) {
    deque.Validate();
    EXPECT_GE(deque.GetSize(), 0);
    EXPECT_LE(deque.GetSize(), deque.GetCapacity());
    EXPECT_EQ(deque.At(deque.GetSize()), nullptr);
    EXPECT_EQ(deque.At(-1), nullptr);
    if constexpr (std::is_same_v<T, CountedElement>) {
        for (int32_t i = 0; i < deque.GetSize(); ++i) {
            EXPECT_TRUE(deque.At(i)->CheckAlive()) << i;
        }
    }
}

template <typename T>
struct Family;
template <>
struct Family<int> {
    static int Make(int n) { return n; }
    static int Read(const int& e) { return e; }
};
template <>
struct Family<String> {
    static String Make(int n) {
        return String((std::to_string(n) + " and enough text to leave the inline buffer").c_str());
    }
    static int Read(const String& e) { return e.length() == 0 ? -1 : std::atoi(e.c_str()); }
};
template <>
struct Family<CountedElement> {
    static CountedElement Make(int n) { return CountedElement(n); }
    static int Read(const CountedElement& e) { return e.Get(); }
};
template <>
struct Family<Ptr<CountedObject>> {
    static Ptr<CountedObject> Make(int n) { return Ptr<CountedObject>(new CountedObject(n)); }
    static int Read(const Ptr<CountedObject>& e) { return e.Get() != nullptr ? e->mValue : -1; }
};
template <>
struct Family<List<int>> {
    static List<int> Make(int n) {
        List<int> inner;
        inner.PushBack(n);
        return inner;
    }
    static int Read(const List<int>& e) { return e.IsEmpty() ? -1 : *e.begin(); }
};

template <typename T>
std::vector<int> Values(const Deque<T>& deque) {
    std::vector<int> values;
    for (int32_t i = 0; i < deque.GetSize(); ++i) {
        values.push_back(Family<T>::Read(*deque.At(i)));
    }
    return values;
}

template <typename T>
class DequeTypedTest : public ::testing::Test {
protected:
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }
};

TYPED_TEST_SUITE_P(DequeTypedTest);

// Random pushes, pops and erases at both ends and in the middle, against std::deque.
TYPED_TEST_P(DequeTypedTest, AgreesWithTheStandardDequeThroughWrapsAndGrowth) {
    using T = TypeParam;
    Deque<T> deque;
    std::deque<int> reference;
    std::mt19937 random(1234);
    for (int step = 0; step < 600; ++step) {
        const int n = step;
        switch (random() % 6) {
        case 0:
        case 1:
            deque.PushBack(Family<T>::Make(n));
            reference.push_back(n);
            break;
        case 2:
            deque.PushFront(Family<T>::Make(n));
            reference.push_front(n);
            break;
        case 3:
            deque.PopFront();
            if (!reference.empty()) {
                reference.pop_front();
            }
            break;
        case 4:
            deque.PopBack();
            if (!reference.empty()) {
                reference.pop_back();
            }
            break;
        case 5:
            if (!reference.empty()) {
                const int32_t index = static_cast<int32_t>(random() % reference.size());
                ASSERT_TRUE(deque.Erase(index));
                reference.erase(reference.begin() + index);
            }
            break;
        }
        CheckInvariant(deque);
        ASSERT_EQ(Values(deque), std::vector<int>(reference.begin(), reference.end())) << step;
    }
    Deque<T> copy(deque);
    CheckInvariant(copy);
    EXPECT_EQ(Values(copy), Values(deque));
    Deque<T> assigned;
    assigned.PushBack(Family<T>::Make(1));
    assigned = deque;
    EXPECT_EQ(Values(assigned), Values(deque));
    assigned = assigned;
    EXPECT_EQ(Values(assigned), Values(deque));
    Deque<T> moved(std::move(assigned));
    EXPECT_EQ(Values(moved), Values(deque));
    EXPECT_EQ(assigned.GetSize(), 0);
    assigned = std::move(moved);
    EXPECT_EQ(Values(assigned), Values(deque));
}

TYPED_TEST_P(DequeTypedTest, PushingAnElementOfTheSameDequeWhileItGrows) {
    using T = TypeParam;
    Deque<T> deque;
    for (int n = 0; n < 8; ++n) {
        deque.PushBack(Family<T>::Make(n));
    }
    ASSERT_EQ(deque.GetSize(), deque.GetCapacity()); // full: the next push grows
    deque.PushBack(deque.Front());
    CheckInvariant(deque);
    for (int n = 0; n < 7; ++n) {
        deque.PopBack();
    }
    while (deque.GetSize() < deque.GetCapacity()) {
        deque.PushFront(Family<T>::Make(20));
    }
    ASSERT_EQ(Family<T>::Read(deque.Back()), 1);
    deque.PushFront(deque.Back());
    CheckInvariant(deque);
    EXPECT_EQ(Family<T>::Read(deque.Front()), 1);
    deque.PushBack(std::move(deque.Front()));
    CheckInvariant(deque);
    EXPECT_EQ(Family<T>::Read(deque.Back()), 1);
}

TYPED_TEST_P(DequeTypedTest, ReflectedOperationsReadTheFrontBelowZeroAndAppendAtAnyIndex) {
    using T = TypeParam;
    Deque<T> deque;
    ContainerInterface& container = deque;
    EXPECT_EQ(container.GetElement(0), nullptr);
    const T value = Family<T>::Make(3);
    for (int n : {1, 2}) {
        const T element = Family<T>::Make(n);
        ASSERT_TRUE(container.AddElement(container.GetNumberOfElements(), nullptr, &element, nullptr));
    }
    // Add appends at the back whatever the index: index 0 on [1, 2] gives [1, 2, 3], and an index
    // below 0 or past the count appends too.
    EXPECT_TRUE(container.AddElement(0, nullptr, &value, nullptr));
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(container.AddElement(-1, nullptr, &value, nullptr));
    EXPECT_TRUE(container.AddElement(9, nullptr, &value, nullptr));
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 2, 3, 3, 3}));
    EXPECT_TRUE(container.RemoveElement(4));
    EXPECT_TRUE(container.RemoveElement(3));
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 2, 3}));
    // Set never changes anything.
    EXPECT_FALSE(container.SetElement(1, nullptr, &value, nullptr));
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 2, 3}));
    // Get reads the front for every index of 0 or below and null at or past the count; remove
    // takes only 0 .. count-1.
    EXPECT_EQ(container.GetElement(-4), container.GetElement(0));
    EXPECT_EQ(Family<T>::Read(*static_cast<T*>(container.GetElement(-4))), 1);
    EXPECT_EQ(container.GetElement(3), nullptr);
    EXPECT_EQ(Family<T>::Read(*static_cast<T*>(container.GetElement(2))), 3);
    EXPECT_FALSE(container.RemoveElement(3));
    EXPECT_FALSE(container.RemoveElement(-1));
    EXPECT_TRUE(container.RemoveElement(1));
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 3}));
    // The base's index iterator.
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    EXPECT_EQ(container.GetIteratorElementName(iterator), String("0"));
    EXPECT_TRUE(container.IteratorNext(iterator));
    EXPECT_EQ(Family<T>::Read(*static_cast<T*>(container.GetIteratorElement(iterator))), 3);
    EXPECT_FALSE(container.IteratorNext(iterator));
    // A default element without a value.
    EXPECT_TRUE(container.AddElement(2, nullptr, nullptr, nullptr));
    EXPECT_EQ(Family<T>::Read(deque.Back()), Family<T>::Read(T()));
    container.ClearElements();
    EXPECT_EQ(deque.GetSize(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(DequeTypedTest, AgreesWithTheStandardDequeThroughWrapsAndGrowth,
                            PushingAnElementOfTheSameDequeWhileItGrows,
                            ReflectedOperationsReadTheFrontBelowZeroAndAppendAtAnyIndex);

} // namespace deque_test
