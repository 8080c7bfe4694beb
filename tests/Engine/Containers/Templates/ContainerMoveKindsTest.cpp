// Moving and copying containers of each kind: moves carry the modified callbacks, copies never
// do.
#include "ContainerMoveTestSupport.h"

#include <gtest/gtest.h>

namespace container_move_test {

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

} // namespace container_move_test
