// Growth of the array or deque that holds containers, for every kind of nested container: each
// callback stays with its own container, and counted elements show that relocating a nested
// container copies nothing.
#include "ContainerMoveTestSupport.h"

#include <gtest/gtest.h>

namespace container_move_test {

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

} // namespace container_move_test
