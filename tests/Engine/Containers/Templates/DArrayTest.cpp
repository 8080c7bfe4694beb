// DArray<T>: growth by its capacity (8 when empty), copies and assignment, checked access, and
// the element bookkeeping of a counting element type.
#include "Containers/Templates/DArray.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

// Every member of the template, for each element family.
template class DArray<int>;
template class DArray<String>;
template class DArray<CountedElement>;
template class DArray<Ptr<CountedObject>>;
template class DArray<CountedObject*>;

namespace {

class DArrayTest : public ::testing::Test {
protected:
    // Every count read in a test starts from zero here, so the tests can compare against absolute
    // numbers such as 33 live elements.
    void SetUp() override { ResetElementCounters(); }
    // Runs once the test body has returned and its local arrays are destroyed, so an element that
    // an array failed to destroy still shows up as live.
    void TearDown() override { ExpectNoLiveElements(); }
};

std::vector<int> ValuesOf(const DArray<CountedElement>& array) {
    std::vector<int> values;
    for (const CountedElement& element : array) {
        // Checks the element before its value is read, so a slot without a living element is
        // noticed even if its bytes still hold the expected number.
        element.CheckAlive();
        values.push_back(element.Get());
    }
    return values;
}

template <typename T>
void ExpectValid(const DArray<T>& array) {
    array.Validate();
    EXPECT_LE(array.GetSize(), array.GetCapacity());
    // Storage and capacity go together: the pointer is null exactly when the capacity is 0. An
    // array emptied by Truncate keeps capacity 8 and so must still have storage.
    EXPECT_EQ(array.GetStorage() == nullptr, array.GetCapacity() == 0);
    EXPECT_EQ(GetElementCounters().mFaults, 0);
}

TEST_F(DArrayTest, AppendGrowsByCapacityStartingAtEight) {
    DArray<CountedElement> array;
    std::vector<int> expected;
    for (int i = 0; i < 33; ++i) {
        ASSERT_NE(array.Push(CountedElement(i)), nullptr);
        expected.push_back(i);
        // The capacity doubles when a push finds the array full: the ninth push (i = 8) takes it
        // from 8 to 16, the 17th to 32 and the 33rd to 64.
        const int32_t capacity = i < 8 ? 8 : i < 16 ? 16 : i < 32 ? 32 : 64;
        EXPECT_EQ(array.GetCapacity(), capacity);
        ExpectValid(array);
    }
    EXPECT_EQ(ValuesOf(array), expected);
    // Growth moved elements and copied none.
    EXPECT_EQ(GetElementCounters().mCopyConstructions, 0);
    EXPECT_EQ(GetElementCounters().mLive, 33);
}

TEST_F(DArrayTest, CheckedAccessAndTruncation) {
    DArray<CountedElement> array;
    array.Push(CountedElement(1));
    array.Push(CountedElement(2));
    // With two elements the valid indexes are 0 and 1; an index on either side of them gives null.
    EXPECT_EQ(array.At(-1), nullptr);
    EXPECT_EQ(array.At(2), nullptr);
    EXPECT_EQ(array.At(1)->Get(), 2);
    array.Truncate(1);
    EXPECT_EQ(GetElementCounters().mLive, 1);
    // A negative size counts as 0: the last element goes, while the storage of 8 stays.
    array.Truncate(-5);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 8);
    ExpectValid(array);
}

TEST_F(DArrayTest, CopyAndAssignment) {
    DArray<CountedElement> source;
    for (int i = 0; i < 3; ++i) {
        source.Push(CountedElement(i + 1));
    }
    DArray<CountedElement> copy(source);
    EXPECT_EQ(copy.GetCapacity(), 8);
    EXPECT_EQ(ValuesOf(copy), (std::vector<int>{1, 2, 3}));

    DArray<CountedElement> target;
    target.Push(CountedElement(9));
    target = source;
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{1, 2, 3}));
    DArray<CountedElement>& alias = target;
    // Source and target are the same object here, so the elements must not be destroyed before
    // they have been read.
    target = alias;
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{1, 2, 3}));
    // Writing to the target must leave the source alone, which holds only if assignment copied the
    // elements and did not share the storage.
    target[0] = CountedElement(5);
    EXPECT_EQ(ValuesOf(source), (std::vector<int>{1, 2, 3}));

    DArray<CountedElement> empty;
    DArray<CountedElement> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetStorage(), nullptr);
    ExpectValid(target);
    ExpectValid(copy);
}

TEST_F(DArrayTest, AdjustCapacityKeepsTheFirstElementsOrRefuses) {
    DArray<CountedElement> array;
    for (int i = 0; i < 5; ++i) {
        array.Push(CountedElement(i));
    }
    EXPECT_TRUE(array.AdjustCapacity(0));
    // The argument is a change to the capacity, not a new capacity. Three slots remain, so the
    // elements 3 and 4 are destroyed and the live count drops to 3.
    EXPECT_TRUE(array.AdjustCapacity(-5)); // 8 -> 3
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(GetElementCounters().mLive, 3);
    // Both changes are refused with the array untouched: 3 - 4 is below zero, and 3 + INT_MAX does
    // not fit in an int32.
    EXPECT_FALSE(array.AdjustCapacity(-4));
    EXPECT_FALSE(array.AdjustCapacity(INT_MAX));
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 1, 2}));
    // 3 - 3 leaves capacity 0, which releases the storage and destroys the remaining elements.
    EXPECT_TRUE(array.AdjustCapacity(-3));
    EXPECT_EQ(array.GetStorage(), nullptr);
    ExpectValid(array);
}

TEST_F(DArrayTest, PushingAnElementOfTheSameFullArrayIsSafe) {
    DArray<CountedElement> array;
    for (int i = 0; i < 8; ++i) {
        array.Push(CountedElement(i));
    }
    ASSERT_EQ(array.GetSize(), array.GetCapacity());
    // The argument refers into the storage that this push has to replace, so its value must be
    // taken before the old element is moved from or destroyed.
    ASSERT_NE(array.Push(array[3]), nullptr);
    ASSERT_NE(array.AppendDefault(), nullptr);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 3, 0}));
    ExpectValid(array);
}

TEST_F(DArrayTest, CountedPointersStayBalanced) {
    Ptr<CountedObject> shared(new CountedObject(1));
    {
        DArray<Ptr<CountedObject>> array;
        for (int i = 0; i < 20; ++i) {
            array.Push(shared);
        }
        // One reference for shared and one for each of the 20 elements. The copy below adds 20
        // more (41), and truncating it to 10 gives 10 back (31).
        EXPECT_EQ(shared->GetReferences(), 21);
        DArray<Ptr<CountedObject>> copy(array);
        EXPECT_EQ(shared->GetReferences(), 41);
        copy.Truncate(10);
        EXPECT_EQ(shared->GetReferences(), 31);
    }
    // Both arrays are gone at the end of the block, leaving the reference of shared alone.
    EXPECT_EQ(shared->GetReferences(), 1);
}

} // namespace
