// Containers held inside other containers: a container's modified callbacks go where the
// container goes. Shifting of the array or deque that holds it, move-assigning an array from
// inside its own element, fixed arrays of containers and a callback that relocates its own
// container keep each callback with its own container, never with a neighbour. Growth of the
// holder is in ContainerMoveGrowthTest.cpp, moves and copies of each kind in
// ContainerMoveKindsTest.cpp.
#include "ContainerMoveTestSupport.h"

#include <gtest/gtest.h>

namespace container_move_test {

TEST_F(ContainerMoveTest, ArrayRemovalAndInsertionKeepCallbacksWithTheirContainers) {
    DCArray<DCArray<CountedElement>> outer;
    std::vector<int> expected;
    for (int i = 0; i < 6; ++i) {
        DCArray<CountedElement> inner;
        Fill(inner, i);
        Listen(inner, i);
        PushBack(outer, std::move(inner));
        expected.push_back(i);
    }
    ExpectOwners(outer, expected);

    // Removing the front: the others move down with their callbacks; the removed container's
    // callbacks go with it.
    ASSERT_TRUE(outer.RemoveElement(0));
    expected.erase(expected.begin());
    ExpectOwners(outer, expected);
    ASSERT_TRUE(outer.RemoveElement(2));
    expected.erase(expected.begin() + 2);
    ExpectOwners(outer, expected);

    // Inserting at the front and in the middle: the new containers start without callbacks.
    ASSERT_TRUE(outer.AddElement(0, nullptr, nullptr, nullptr));
    expected.insert(expected.begin(), -1);
    ExpectOwners(outer, expected);
    DCArray<CountedElement> value;
    Fill(value, 50);
    Listen(value, 30);
    ASSERT_TRUE(outer.AddElement(2, nullptr, &value, nullptr));
    expected.insert(expected.begin() + 2, -1);
    ExpectOwners(outer, expected);
    EXPECT_EQ(Owners(value), std::vector<int>{30}) << "the inserted copy leaves the value's callbacks";
    EXPECT_EQ(FirstValue(outer[2]), 50);

    // Inserting an element of the array itself into it: a copy, without callbacks.
    ASSERT_TRUE(outer.AddElement(0, nullptr, &outer[3], nullptr));
    expected.insert(expected.begin(), -1);
    ExpectOwners(outer, expected);
    EXPECT_EQ(FirstValue(outer[0]), FirstValue(outer[4]));

    // Every removed container's delegates were deleted with it: nobody calls listener 0 or 3.
    int calls = 0;
    for (int32_t i = 0; i < outer.GetSize(); ++i) {
        calls += static_cast<int>(outer[i].NotifyModified());
    }
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(GetElementCounters().mCopyConstructions, 2) << "only the two inserted values are copied";
}

TEST_F(ContainerMoveTest, DequeErasingOnEitherSideKeepsCallbacksWithTheirContainers) {
    Deque<DCArray<CountedElement>> outer;
    std::vector<int> expected;
    for (int i = 0; i < 7; ++i) {
        DCArray<CountedElement> inner;
        Fill(inner, i);
        Listen(inner, i);
        PushBack(outer, std::move(inner));
        expected.push_back(i);
    }
    // Index 2 of 7 shifts the front side, index 3 of 6 the back side.
    ASSERT_TRUE(outer.RemoveElement(2));
    expected.erase(expected.begin() + 2);
    ExpectOwners(outer, expected);
    ASSERT_TRUE(outer.RemoveElement(3));
    expected.erase(expected.begin() + 3);
    ExpectOwners(outer, expected);

    // Pushing at the front wraps and grows the ring buffer.
    for (int i = 10; i < 14; ++i) {
        DCArray<CountedElement> inner;
        Fill(inner, i);
        Listen(inner, i);
        outer.PushFront(std::move(inner));
        expected.insert(expected.begin(), i);
    }
    ExpectOwners(outer, expected);
    EXPECT_EQ(GetElementCounters().mCopyConstructions, 0);
}

TEST_F(ContainerMoveTest, MoveAssigningAnArrayFromInsideItsOwnElement) {
    // The source lives inside an element that the assignment destroys.
    DCArray<TreeNode> tree;
    tree.Push(TreeNode{});
    tree[0].mValue = 1;
    tree[0].mChildren.Push(TreeNode{});
    tree[0].mChildren[0].mValue = 2;
    Listen(tree[0].mChildren, 5);
    tree = std::move(tree[0].mChildren);
    ASSERT_EQ(tree.GetSize(), 1);
    EXPECT_EQ(tree[0].mValue, 2);
    EXPECT_EQ(Owners(tree), std::vector<int>{5});
}

// --- Fixed arrays of containers. ---

TEST_F(ContainerMoveTest, FixedArraysOfContainersMoveTheirCallbacks) {
    using Pair = SArray<DCArray<CountedElement>, 2>;
    DCArray<Pair> outer;
    std::vector<int> expected;
    for (int i = 0; i < 9; ++i) { // three growths
        Pair pair;
        Fill(pair[0], 2 * i);
        Fill(pair[1], 2 * i + 1);
        Listen(pair[0], 2 * i);
        Listen(pair[1], 2 * i + 1);
        ASSERT_NE(outer.Push(std::move(pair)), nullptr);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Owners(outer[i][0]), std::vector<int>{2 * i});
        EXPECT_EQ(Owners(outer[i][1]), std::vector<int>{2 * i + 1});
        EXPECT_EQ(FirstValue(outer[i][1]), 2 * i + 1);
    }
    ASSERT_TRUE(outer.RemoveElement(0));
    EXPECT_EQ(Owners(outer[0][0]), std::vector<int>{2});
    EXPECT_EQ(Owners(outer[0][1]), std::vector<int>{3});

    Pair moved(std::move(outer[0]));
    EXPECT_EQ(Owners(moved[1]), std::vector<int>{3});
    EXPECT_EQ(Owners(outer[0][1]), std::vector<int>{});
    Pair copy(moved);
    EXPECT_EQ(Owners(copy[1]), std::vector<int>{});
    EXPECT_EQ(FirstValue(copy[1]), 3);
    EXPECT_EQ(GetElementCounters().mCopyConstructions, 2);
}

// --- A callback that relocates its own container. ---

TEST_F(ContainerMoveTest, ACallbackThatGrowsTheArrayHoldingItsContainerFinishesTheWalk) {
    DCArray<DCArray<int>> outer;
    for (int i = 0; i < 4; ++i) {
        outer.Push(DCArray<int>());
    }
    ASSERT_EQ(outer.GetSize(), outer.GetCapacity());
    struct Grower {
        DCArray<DCArray<int>>* mpOuter;
        int mCalls = 0;
        void OnModified(const Ptr<PtrBase>&) {
            ++mCalls;
            mpOuter->Push(DCArray<int>()); // the container being notified moves to new storage
        }
    } grower{&outer};
    ASSERT_TRUE(
        outer[0].GetModifiedCallbacks().AddCallback(MakeMethodDelegate(&grower, &Grower::OnModified)));
    Listen(outer[0], 0);
    EXPECT_EQ(outer[0].NotifyModified(), 2u);
    EXPECT_EQ(grower.mCalls, 1);
    EXPECT_EQ(mListeners[0].mCalls, 1);
    EXPECT_EQ(outer.GetSize(), 5);
    EXPECT_EQ(outer[0].GetModifiedCallbacks().GetNumCallbacks(), 2u);
}

} // namespace container_move_test
