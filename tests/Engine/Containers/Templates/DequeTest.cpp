// Deque<T>: erasing from both sides and growth that relocates by move. The typed tests over every
// element family (wrap-around, growth, the ContainerInterface operations) are in
// DequeTypedTests.h, instantiated by one file per family.
#include "Containers/Templates/Deque.h"

#include "DequeTypedTests.h"

#include <gtest/gtest.h>

#include <vector>

// Every member of the template, for the element families without a typed suite of their own.
template class Deque<WeakTarget*>;
template class Deque<DCArray<String>>;

namespace deque_test {

TEST(DequeTest, ErasingMovesTheShorterSide) {
    ResetElementCounters();
    {
        Deque<CountedElement> deque;
        for (int n = 0; n < 10; ++n) {
            deque.PushBack(CountedElement(n));
        }
        const int64_t assignmentsBefore = GetElementCounters().mMoveAssignments;
        ASSERT_TRUE(deque.Erase(1)); // one element before it moves
        EXPECT_EQ(GetElementCounters().mMoveAssignments - assignmentsBefore, 1);
        ASSERT_TRUE(deque.Erase(7)); // one element after it moves
        EXPECT_EQ(GetElementCounters().mMoveAssignments - assignmentsBefore, 2);
        EXPECT_EQ(Values(deque), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 9}));
        CheckInvariant(deque);
    }
    ExpectNoLiveElements();
}

TEST(DequeTest, GrowthRelocatesByMoveAndKeepsOrder) {
    ResetElementCounters();
    {
        Deque<CountedElement> deque;
        for (int n = 0; n < 5; ++n) {
            deque.PushFront(CountedElement(n));
        }
        EXPECT_EQ(deque.GetCapacity(), 8);
        for (int n = 5; n < 9; ++n) {
            deque.PushBack(CountedElement(n));
        }
        EXPECT_EQ(deque.GetCapacity(), 16);
        EXPECT_EQ(Values(deque), (std::vector<int>{4, 3, 2, 1, 0, 5, 6, 7, 8}));
        EXPECT_EQ(GetElementCounters().mCopyConstructions, 0);
        CheckInvariant(deque);
    }
    ExpectNoLiveElements();
}

} // namespace deque_test
