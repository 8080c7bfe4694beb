// Containers held inside other containers: a container's modified callbacks go where the
// container goes. Growth and shifting of the array or deque that holds it, moving it, and fixed
// arrays of it keep each callback with its own container, never with a neighbour; copies never
// carry callbacks. Counted elements show that relocating a nested container copies nothing.
#include "Containers/ArrayDescriptions.h"
#include "Containers/DCArray.h"
#include "Containers/Deque.h"
#include "Containers/List.h"
#include "Containers/Map.h"
#include "Containers/SArray.h"
#include "Containers/Set.h"
#include "Core/Delegate/MethodImpl.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A record holding an array of its own kind.
struct TreeNode {
    DCArray<TreeNode> mChildren;
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<TreeNode>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace

ENGINE_TYPE_NAME(TreeNode);

namespace {

constexpr int kListeners = 40;

// The owner of one modified callback: counts the calls it gets.
struct Listener {
    int mCalls = 0;
    const void* mpLastContainer = nullptr;
    void OnModified(const Ptr<PtrBase>& container) {
        ++mCalls;
        mpLastContainer = container.Get();
    }
};

class ContainerMoveTest : public ::testing::Test {
protected:
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }

    void Listen(ContainerInterface& container, int listener) {
        ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
            MakeMethodDelegate(&mListeners[listener], &Listener::OnModified)));
    }

    // The listeners that the container's ring calls, by index.
    std::vector<int> Owners(ContainerInterface& container) {
        int before[kListeners];
        for (int i = 0; i < kListeners; ++i) {
            before[i] = mListeners[i].mCalls;
        }
        container.NotifyModified();
        std::vector<int> owners;
        for (int i = 0; i < kListeners; ++i) {
            if (mListeners[i].mCalls != before[i]) {
                owners.push_back(i);
            }
        }
        return owners;
    }

    // Whether every position of outer holds a container called by exactly its expected
    // listener (-1: by none).
    template <typename Outer>
    void ExpectOwners(Outer& outer, const std::vector<int>& expected) {
        ASSERT_EQ(outer.GetSize(), static_cast<int32_t>(expected.size()));
        for (int32_t i = 0; i < outer.GetSize(); ++i) {
            const std::vector<int> owners = Owners(outer[i]);
            EXPECT_EQ(owners, expected[i] < 0 ? std::vector<int>{} : std::vector<int>{expected[i]})
                << "position " << i;
        }
    }

    Listener mListeners[kListeners];
};

// The address a container's callbacks are called with.
const void* AddressOf(ContainerInterface& container) {
    return &container;
}

// Puts one counted element holding value into a nested container of each kind.
void Fill(DCArray<CountedElement>& inner, int value) {
    inner.Push(CountedElement(value));
}
void Fill(Deque<CountedElement>& inner, int value) {
    inner.PushBack(CountedElement(value));
}
void Fill(List<CountedElement>& inner, int value) {
    inner.PushBack(CountedElement(value));
}
void Fill(Map<int, CountedElement>& inner, int value) {
    inner[value] = CountedElement(value);
}

int FirstValue(DCArray<CountedElement>& inner) {
    return inner.GetSize() > 0 ? inner[0].Get() : -100;
}
int FirstValue(Deque<CountedElement>& inner) {
    return inner.GetSize() > 0 ? inner[0].Get() : -100;
}
int FirstValue(List<CountedElement>& inner) {
    return inner.IsEmpty() ? -100 : inner.Front().Get();
}
int FirstValue(Map<int, CountedElement>& inner) {
    return inner.empty() ? -100 : inner.begin()->second.Get();
}

template <typename Inner>
void PushBack(DCArray<Inner>& outer, Inner&& inner) {
    ASSERT_NE(outer.Push(std::move(inner)), nullptr);
}
template <typename Inner>
void PushBack(Deque<Inner>& outer, Inner&& inner) {
    outer.PushBack(std::move(inner));
}

// --- Growth of the holder: every kind of nested container in an array and in a deque. ---

template <typename Outer>
class ContainerMoveGrowthTest : public ContainerMoveTest {};

using GrowingHolders = ::testing::Types<DCArray<DCArray<CountedElement>>, DCArray<Deque<CountedElement>>,
                                        DCArray<List<CountedElement>>, DCArray<Map<int, CountedElement>>,
                                        Deque<DCArray<CountedElement>>, Deque<List<CountedElement>>,
                                        Deque<Map<int, CountedElement>>>;
TYPED_TEST_SUITE(ContainerMoveGrowthTest, GrowingHolders);

TYPED_TEST(ContainerMoveGrowthTest, GrowthKeepsEachNestedContainersCallbacksAndCopiesNothing) {
    using Inner = typename TypeParam::value_type;
    constexpr int kCount = 33; // past several growths of both holders
    std::vector<int> expected;
    {
        TypeParam outer;
        for (int i = 0; i < kCount; ++i) {
            Inner inner;
            Fill(inner, i);
            this->Listen(inner, i);
            PushBack(outer, std::move(inner));
            EXPECT_EQ(inner.GetModifiedCallbacks().GetNumCallbacks(), 0u) << "moved from";
            expected.push_back(i);
        }
        EXPECT_GE(outer.GetCapacity(), kCount);
        this->ExpectOwners(outer, expected);
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(outer[i].GetModifiedCallbacks().GetNumCallbacks(), 1u);
            EXPECT_EQ(this->mListeners[i].mpLastContainer, AddressOf(outer[i]));
            EXPECT_EQ(FirstValue(outer[i]), i);
        }
        EXPECT_EQ(GetElementCounters().mCopyConstructions, 0)
            << "relocating a container copies none of its elements";
        EXPECT_EQ(GetElementCounters().mLive, kCount);
    }
    EXPECT_EQ(GetElementCounters().mLive, 0);
}

// --- Shifting: removal and insertion never hand callbacks to a neighbour. ---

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

// --- Moving and copying the containers themselves. ---

template <typename Container>
class ContainerMoveKindsTest : public ContainerMoveTest {};

using ContainerKinds = ::testing::Types<DCArray<CountedElement>, Deque<CountedElement>, List<CountedElement>,
                                        Map<int, CountedElement>>;
TYPED_TEST_SUITE(ContainerMoveKindsTest, ContainerKinds);

TYPED_TEST(ContainerMoveKindsTest, MovesCarryTheCallbacksAndCopiesDoNot) {
    TypeParam source;
    Fill(source, 1);
    this->Listen(source, 0);
    ContainerInterface::MetaOperation_AttachScriptObject(static_cast<ContainerInterface*>(&source), nullptr,
                                                         nullptr, nullptr);

    TypeParam copy(source);
    EXPECT_EQ(this->Owners(copy), std::vector<int>{});
    EXPECT_EQ(FirstValue(copy), 1);

    TypeParam moved(std::move(source));
    EXPECT_EQ(this->Owners(moved), std::vector<int>{0});
    EXPECT_EQ(this->mListeners[0].mpLastContainer, AddressOf(moved));
    EXPECT_EQ(this->Owners(source), std::vector<int>{});
    EXPECT_EQ(FirstValue(moved), 1);
    // The script flag belongs to the object at its address.
    EXPECT_FALSE(moved.HasScriptObject());
    EXPECT_TRUE(source.HasScriptObject());

    // Move assignment: the target's own delegates are deleted, the source's come along.
    TypeParam target;
    Fill(target, 2);
    this->Listen(target, 1);
    target = std::move(moved);
    EXPECT_EQ(this->Owners(target), std::vector<int>{0});
    EXPECT_EQ(this->Owners(moved), std::vector<int>{});
    EXPECT_EQ(FirstValue(target), 1);

    // Copy assignment keeps the target's own.
    copy = target;
    EXPECT_EQ(this->Owners(copy), std::vector<int>{});
    EXPECT_EQ(this->Owners(target), std::vector<int>{0});

    TypeParam& self = target;
    target = std::move(self);
    EXPECT_EQ(this->Owners(target), std::vector<int>{0});
    EXPECT_EQ(FirstValue(target), 1);
    EXPECT_EQ(this->mListeners[1].mCalls, 0);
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

} // namespace
