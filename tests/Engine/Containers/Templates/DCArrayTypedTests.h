// The typed tests of DCArray<T>, shared by the files of the element families (one file per
// family instantiates the array and the suite for it, so each compiles on its own): the array
// invariants and the element bookkeeping are checked after each step.
//
// Family<T> says how a test makes an element of a family from a small positive number and
// reads it back; the default element reads 0.
#pragma once

#include "Containers/Templates/DCArray.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace dcarray_typed_test {

// Declared without a body, so running the suite over a type that has no specialization fails to
// compile.
template <typename T>
struct Family;

template <>
struct Family<int> {
    static int Make(int value) { return value; }
    static int Read(const int& element) { return element; }
};

template <>
struct Family<String> {
    // Long enough to live on the string heap.
    static String Make(int value) {
        // Make(12) gives "v12-padding-beyond-the-inline-buffer". Read skips the "v", and atoi
        // stops at the first "-", which gives 12 again.
        return String(("v" + std::to_string(value) + "-padding-beyond-the-inline-buffer").c_str());
    }
    static int Read(const String& element) {
        // A default String is empty and has no character after a "v" to parse, so it is mapped to
        // 0 directly.
        return element.length() == 0 ? 0 : std::atoi(element.c_str() + 1);
    }
};

template <>
struct Family<CountedElement> {
    static CountedElement Make(int value) { return CountedElement(value); }
    static int Read(const CountedElement& element) {
        // Reading doubles as a check: ExpectValid reads every element and drops the value just to
        // reach this call.
        element.CheckAlive();
        return element.Get();
    }
};

template <>
struct Family<Ptr<CountedObject>> {
    static Ptr<CountedObject> Make(int value) { return Ptr<CountedObject>(new CountedObject(value)); }
    // An empty pointer is the default element and reads 0, which is why the tests make their
    // elements from positive numbers.
    static int Read(const Ptr<CountedObject>& element) { return element ? element->mValue : 0; }
};

template <>
struct Family<WeakPtr<WeakTarget>> {
    // Targets live for the whole program, one per value.
    static WeakTarget* Target(int value) {
        // A weak pointer does not keep its target alive, so the targets are held here. Appending
        // to a std::deque leaves its existing elements in place, so the addresses handed out
        // earlier stay valid while more targets are added.
        static std::deque<WeakTarget> targets;
        // Fills up to the index asked for, so that the position equals the value: Target(3) on an
        // empty deque creates the targets 0 to 3.
        while (static_cast<int>(targets.size()) <= value) {
            targets.emplace_back(static_cast<int>(targets.size()));
        }
        return &targets[static_cast<std::size_t>(value)];
    }
    static WeakPtr<WeakTarget> Make(int value) { return WeakPtr<WeakTarget>(Target(value)); }
    static int Read(const WeakPtr<WeakTarget>& element) { return element ? element->mValue : 0; }
};

template <>
struct Family<DCArray<int>> {
    // value copies of value.
    static DCArray<int> Make(int value) {
        // Make(3) gives {3, 3, 3}, and Read looks at the first number. Elements of different
        // values thus also differ in length, and an empty array reads 0 like the default element.
        DCArray<int> array;
        for (int i = 0; i < value; ++i) {
            array.Push(value);
        }
        return array;
    }
    static int Read(const DCArray<int>& element) { return element.GetSize() == 0 ? 0 : element[0]; }
};

template <typename T>
std::vector<int> ValuesOf(const DCArray<T>& array) {
    std::vector<int> values;
    for (const T& element : array) {
        values.push_back(Family<T>::Read(element));
    }
    return values;
}

// The array invariants, and for counted records that every element is alive where it stands.
template <typename T>
void ExpectValid(const DCArray<T>& array) {
    // Validate checks the array's own rules; the lines after it check the same state from outside
    // through the public getters.
    array.Validate();
    EXPECT_GE(array.GetSize(), 0);
    EXPECT_LE(array.GetSize(), array.GetCapacity());
    EXPECT_EQ(array.GetStorage() == nullptr, array.GetCapacity() == 0);
    for (const T& element : array) {
        // The value is not needed. For counted records the read checks that the element is alive,
        // and a fault would show in the counter below.
        Family<T>::Read(element);
    }
    EXPECT_EQ(GetElementCounters().mFaults, 0);
}

template <typename T>
void Append(DCArray<T>& array, int value) {
    // A local that is destroyed on return, so the array has to store a copy of it and not its
    // address.
    const T element = Family<T>::Make(value);
    // Adding at index == size appends. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_TRUE(array.AddElement(array.GetSize(), nullptr, &element, nullptr));
}

template <typename T>
DCArray<T> MakeArray(std::initializer_list<int> values) {
    DCArray<T> array;
    for (int value : values) {
        // The elements are appended one at a time, so the capacity follows the growth rule: one to
        // four values give 4, five to eight give 8. Tests that start from MakeArray count on these
        // capacities.
        Append(array, value);
    }
    return array;
}

template <typename T>
class DCArrayTyped : public ::testing::Test {
protected:
    // The counters are shared by all tests in the program, so each one starts them from zero;
    // TearDown then finds elements that outlived the arrays of the test.
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }
};

// The tests below are written without naming any element type. Each family's file supplies its
// type through INSTANTIATE_TYPED_TEST_SUITE_P, after the tests have been registered at the end of
// this header.
TYPED_TEST_SUITE_P(DCArrayTyped);

TYPED_TEST_P(DCArrayTyped, AppendGrowsByMaxOfFourAndCapacity) {
    DCArray<TypeParam> array;
    ExpectValid(array);
    EXPECT_EQ(array.GetCapacity(), 0);
    std::vector<int> expected;
    // A full array grows by the larger of 4 and its capacity: 0 + 4, then 4 + 4 at the fifth
    // append, 8 + 8 at the ninth and 16 + 16 at the 17th.
    const int capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32};
    for (int i = 0; i < 17; ++i) {
        // Counts from 1, because 0 is what a default element reads and a lost value could not be
        // told from it.
        Append(array, i + 1);
        expected.push_back(i + 1);
        EXPECT_EQ(array.GetCapacity(), capacities[i]) << "after append " << i + 1;
        ExpectValid(array);
    }
    EXPECT_EQ(ValuesOf(array), expected);
}

TYPED_TEST_P(DCArrayTyped, AddWithNullValueAppendsTheDefault) {
    DCArray<TypeParam> array;
    // The index equals the size of the empty array, so this is an append; the null value asks for
    // a default element, which reads 0.
    ASSERT_TRUE(array.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(array.GetSize(), 1);
    EXPECT_EQ(ValuesOf(array), std::vector<int>{0});
    ExpectValid(array);
}

TYPED_TEST_P(DCArrayTyped, InsertShiftsLaterElementsUp) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2});
    const TypeParam three = Family<TypeParam>::Make(3);
    // Everything from the insertion index on moves up by one: {1, 2} becomes {3, 1, 2}. The value
    // is passed by address and copied, so three can be inserted again further down.
    ASSERT_TRUE(array.AddElement(0, nullptr, &three, nullptr));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{3, 1, 2}));
    const TypeParam four = Family<TypeParam>::Make(4);
    ASSERT_TRUE(array.AddElement(2, nullptr, &four, nullptr));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{3, 1, 4, 2}));
    ASSERT_TRUE(array.AddElement(4, nullptr, &three, nullptr)); // index == size appends
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{3, 1, 4, 2, 3}));
    ExpectValid(array);
}

TYPED_TEST_P(DCArrayTyped, RemoveShiftsLaterElementsDown) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3});
    ASSERT_TRUE(array.RemoveElement(1));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 3}));
    // Index 1 is now the last element, so nothing has to shift. Emptying the array this way keeps
    // its capacity of 4.
    ASSERT_TRUE(array.RemoveElement(1));
    ASSERT_TRUE(array.RemoveElement(0));
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_FALSE(array.RemoveElement(0));
    ExpectValid(array);
}

TYPED_TEST_P(DCArrayTyped, OutOfRangeIndexesChangeNothing) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3});
    const TypeParam nine = Family<TypeParam>::Make(9);
    // Lambdas without captures convert to plain function pointers, so different calls can sit in
    // one table and run through the same checks.
    struct Case {
        const char* mpName;
        bool (*mpRun)(DCArray<TypeParam>&, const TypeParam&);
    };
    // Adding accepts 0 to size, setting and removing only 0 to size - 1. With three elements the
    // first bad index is therefore 4 for adding and 3 for setting.
    const Case cases[] = {
        {"add at -1",
         [](DCArray<TypeParam>& a, const TypeParam& v) { return a.AddElement(-1, nullptr, &v, nullptr); }},
        {"add past the end",
         [](DCArray<TypeParam>& a, const TypeParam& v) { return a.AddElement(4, nullptr, &v, nullptr); }},
        {"add at INT_MIN", [](DCArray<TypeParam>& a,
                              const TypeParam& v) { return a.AddElement(INT_MIN, nullptr, &v, nullptr); }},
        {"set at -1",
         [](DCArray<TypeParam>& a, const TypeParam& v) { return a.SetElement(-1, nullptr, &v, nullptr); }},
        {"set at size",
         [](DCArray<TypeParam>& a, const TypeParam& v) { return a.SetElement(3, nullptr, &v, nullptr); }},
        {"set null at size",
         [](DCArray<TypeParam>& a, const TypeParam&) { return a.SetElement(3, nullptr, nullptr, nullptr); }},
        {"remove at -1", [](DCArray<TypeParam>& a, const TypeParam&) { return a.RemoveElement(-1); }},
        {"remove at INT_MIN",
         [](DCArray<TypeParam>& a, const TypeParam&) { return a.RemoveElement(INT_MIN); }},
    };
    // All cases share one array, so a refused call that changed anything would be reported under
    // its own name.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.mpRun(array, nine)) << c.mpName;
        EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3})) << c.mpName;
        EXPECT_EQ(array.GetCapacity(), 4) << c.mpName;
        ExpectValid(array);
    }
    // Lookups outside the range give null, and for a valid index GetElement and At give the same
    // address.
    EXPECT_EQ(array.GetElement(-1), nullptr);
    EXPECT_EQ(array.GetElement(3), nullptr);
    EXPECT_EQ(array.GetElement(INT_MAX), nullptr);
    EXPECT_EQ(array.At(3), nullptr);
    EXPECT_EQ(array.GetElement(2), array.At(2));
}

TYPED_TEST_P(DCArrayTyped, SetStoresTheValueOrTheDefault) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3});
    const TypeParam seven = Family<TypeParam>::Make(7);
    ASSERT_TRUE(array.SetElement(0, nullptr, &seven, nullptr));
    // A null value resets the element to its default, so the third one reads 0.
    ASSERT_TRUE(array.SetElement(2, nullptr, nullptr, nullptr));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{7, 2, 0}));
    // An element assigned to itself stays as it is.
    ASSERT_TRUE(array.SetElement(1, nullptr, array.At(1), nullptr));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{7, 2, 0}));
    ExpectValid(array);
}

TYPED_TEST_P(DCArrayTyped, InsertingAValueOfTheSameArrayIsSafe) {
    // Full, so the insertion moves every element to new storage before the value is read.
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3, 4});
    ASSERT_EQ(array.GetCapacity(), 4);
    // At(3) points into storage that is given up by this insertion, so the value 4 must be kept
    // before the elements move. The capacity becomes 8, and the next insertions shift in place.
    ASSERT_TRUE(array.AddElement(0, nullptr, array.At(3), nullptr));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{4, 1, 2, 3, 4}));
    ASSERT_TRUE(array.AddElement(2, nullptr, array.At(0), nullptr)); // the value is shifted too
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{4, 1, 4, 2, 3, 4}));
    // The value, 3 at index 4, lies behind the insertion point and moves to index 5 during the
    // shift. Reading the old address afterwards would give 2, the element that moved into it.
    ASSERT_TRUE(array.AddElement(1, nullptr, array.At(4), nullptr));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{4, 3, 1, 4, 2, 3, 4}));
    // Appends a copy of the 1 at index 2, which brings the size to 8 of 8.
    ASSERT_TRUE(array.AddElement(array.GetSize(), nullptr, array.At(2), nullptr));
    ASSERT_EQ(array.GetSize(), array.GetCapacity());
    ASSERT_NE(array.Push(array[1]), nullptr); // full again: the push reallocates
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{4, 3, 1, 4, 2, 3, 4, 1, 3}));
    ExpectValid(array);
}

TYPED_TEST_P(DCArrayTyped, CopyTakesSizeAndCapacityAndIsIndependent) {
    DCArray<TypeParam> source = MakeArray<TypeParam>({1, 2, 3});
    // A change of 6 on the capacity of 4 gives 10. The copy must take over this 10 although it
    // holds only three elements.
    ASSERT_TRUE(source.AdjustCapacity(6));
    ASSERT_EQ(source.GetCapacity(), 10);
    DCArray<TypeParam> copy(source);
    EXPECT_EQ(copy.GetCapacity(), 10);
    EXPECT_EQ(ValuesOf(copy), (std::vector<int>{1, 2, 3}));
    const TypeParam eight = Family<TypeParam>::Make(8);
    // One element is replaced and one removed in the copy; the source must still read {1, 2, 3},
    // so the two cannot share storage.
    copy.SetElement(0, nullptr, &eight, nullptr);
    copy.RemoveElement(2);
    EXPECT_EQ(ValuesOf(source), (std::vector<int>{1, 2, 3}));
    ExpectValid(copy);
    ExpectValid(source);

    DCArray<TypeParam> empty;
    DCArray<TypeParam> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetStorage(), nullptr);
    EXPECT_EQ(emptyCopy.GetCapacity(), 0);
}

TYPED_TEST_P(DCArrayTyped, AssignmentKeepsLargeEnoughStorage) {
    DCArray<TypeParam> source = MakeArray<TypeParam>({1, 2, 3});
    ASSERT_TRUE(source.AdjustCapacity(12)); // capacity 16

    DCArray<TypeParam> small = MakeArray<TypeParam>({5});
    // Three elements would fit in the capacity of 4 that small already has, yet it ends with 16:
    // the capacities are what is compared, not the number of elements.
    small = source;
    EXPECT_EQ(small.GetCapacity(), 16);
    EXPECT_EQ(ValuesOf(small), (std::vector<int>{1, 2, 3}));

    DCArray<TypeParam> large = MakeArray<TypeParam>({5, 6, 7, 8, 9});
    // Five elements gave a capacity of 8, and 8 + 24 is 32, more than the 16 of the source.
    ASSERT_TRUE(large.AdjustCapacity(24)); // capacity 32
    const void* storage = large.GetStorage();
    // The target has the larger capacity, so it keeps its storage at the same address and only
    // replaces the elements, from five to three.
    large = source;
    EXPECT_EQ(large.GetCapacity(), 32);
    EXPECT_EQ(large.GetStorage(), storage);
    EXPECT_EQ(ValuesOf(large), (std::vector<int>{1, 2, 3}));

    DCArray<TypeParam>& alias = large;
    // Self-assignment: clearing the target first would also empty the source.
    large = alias;
    EXPECT_EQ(ValuesOf(large), (std::vector<int>{1, 2, 3}));
    ExpectValid(small);
    ExpectValid(large);
    ExpectValid(source);
}

TYPED_TEST_P(DCArrayTyped, AdjustCapacityKeepsTheFirstElements) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3, 4, 5});
    const void* storage = array.GetStorage();
    // A change of 0 succeeds without moving anything, so the storage address stays the same.
    EXPECT_TRUE(array.AdjustCapacity(0));
    EXPECT_EQ(array.GetStorage(), storage);
    EXPECT_TRUE(array.AdjustCapacity(-6)); // 8 -> 2
    EXPECT_EQ(array.GetCapacity(), 2);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2}));
    ExpectValid(array);
    // Below zero, or past the int32 range: refused, nothing changed.
    EXPECT_FALSE(array.AdjustCapacity(-3));
    EXPECT_FALSE(array.AdjustCapacity(INT_MAX));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2}));
    EXPECT_EQ(array.GetCapacity(), 2);
    // Reaching capacity 0 frees the storage and drops both remaining elements, which puts the
    // array back into the state of a new one.
    EXPECT_TRUE(array.AdjustCapacity(-2));
    EXPECT_EQ(array.GetStorage(), nullptr);
    EXPECT_EQ(array.GetSize(), 0);
    ExpectValid(array);
    EXPECT_NE(array.AppendDefault(), nullptr); // starts again at 4
    EXPECT_EQ(array.GetCapacity(), 4);
}

TYPED_TEST_P(DCArrayTyped, ResizeConstructsAndDestroys) {
    DCArray<TypeParam> array;
    // The capacity of 0 grows by 5, so it ends at exactly 5 and not at a multiple of 4; the new
    // elements are defaults.
    ASSERT_TRUE(array.Resize(5));
    EXPECT_EQ(array.GetCapacity(), 5);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 0, 0, 0, 0}));

    DCArray<TypeParam> three = MakeArray<TypeParam>({1, 2, 3});
    // 4 + 5 gives 9, although a capacity of 5 would hold the elements. The first three keep their
    // values and two defaults follow.
    ASSERT_TRUE(three.Resize(5)); // the capacity grows by the count
    EXPECT_EQ(three.GetCapacity(), 9);
    EXPECT_EQ(ValuesOf(three), (std::vector<int>{1, 2, 3, 0, 0}));
    // Destroys the elements but keeps the capacity of 9; a negative size is refused instead of
    // being taken as 0.
    ASSERT_TRUE(three.Resize(0));
    EXPECT_EQ(three.GetSize(), 0);
    EXPECT_EQ(three.GetCapacity(), 9);
    EXPECT_FALSE(three.Resize(-1));
    ExpectValid(array);
    ExpectValid(three);
}

TYPED_TEST_P(DCArrayTyped, ClearTruncateAndPopBackKeepTheStorage) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3, 4, 5});
    // Truncating to more than the size does nothing; it does not add elements.
    array.Truncate(7);
    EXPECT_EQ(array.GetSize(), 5);
    array.Truncate(3);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2, 3}));
    array.PopBack();
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 2}));
    array.ClearElements();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 8);
    // On an empty array PopBack has no effect, and a negative size for Truncate counts as 0.
    array.PopBack();
    array.Truncate(-4);
    EXPECT_EQ(array.GetSize(), 0);
    ExpectValid(array);
}

TYPED_TEST_P(DCArrayTyped, ElementNamesAreTheIndex) {
    DCArray<TypeParam> array;
    // The name is the index written as text. It is not checked against the size: the array is
    // empty, and even a negative index gets a name.
    EXPECT_EQ(array.GetElementName(12), "12");
    EXPECT_EQ(array.GetElementName(-3), "-3");
    EXPECT_EQ(array.GetNumberOfElements(), 0);
}

TYPED_TEST_P(DCArrayTyped, IterationThroughTheInterfaceVisitsEveryElement) {
    DCArray<TypeParam> array = MakeArray<TypeParam>({1, 2, 3});
    ContainerInterface& container = array;
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    std::vector<int> seen;
    // A new iterator already stands on the first element, and the loop below reads before it
    // advances, so an empty array has to be ruled out first.
    ASSERT_FALSE(container.IteratorIsAtEnd(iterator));
    do {
        // The interface hands out elements without their type, so the cast must name the element
        // type of this very array.
        seen.push_back(
            Family<TypeParam>::Read(*static_cast<TypeParam*>(container.GetIteratorElement(iterator))));
        EXPECT_EQ(container.GetIteratorKey(iterator), nullptr);
    } while (container.IteratorNext(iterator));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // IteratorNext also advances past the last element before it returns false, so the index ends
    // at the size, which is the end position.
    EXPECT_EQ(iterator.GetIndex(), 3);
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
}

// Every test of the suite has to be listed here; a test added above without its name in this list
// is reported as an error by GoogleTest.
REGISTER_TYPED_TEST_SUITE_P(DCArrayTyped, AppendGrowsByMaxOfFourAndCapacity,
                            AddWithNullValueAppendsTheDefault, InsertShiftsLaterElementsUp,
                            RemoveShiftsLaterElementsDown, OutOfRangeIndexesChangeNothing,
                            SetStoresTheValueOrTheDefault, InsertingAValueOfTheSameArrayIsSafe,
                            CopyTakesSizeAndCapacityAndIsIndependent, AssignmentKeepsLargeEnoughStorage,
                            AdjustCapacityKeepsTheFirstElements, ResizeConstructsAndDestroys,
                            ClearTruncateAndPopBackKeepTheStorage, ElementNamesAreTheIndex,
                            IterationThroughTheInterfaceVisitsEveryElement);

} // namespace dcarray_typed_test
