// The light manager's intrusive lists: appending, unlinking the first, last, middle and only
// object, and unlinking an object that was never added.
#include "GameEngine/Lighting/LightList.h"

#include <gtest/gtest.h>

#include <vector>

namespace light_list_test {

struct Node : LightListLink<Node> {
    int mValue = 0;
};

std::vector<int> Values(const LightList<Node>& list) {
    std::vector<int> values;
    for (const Node* node = list.mpFirst; node != nullptr; node = node->mpListNext) {
        values.push_back(node->mValue);
    }
    return values;
}

TEST(LightListTest, AppendAndUnlink) {
    Node nodes[5];
    for (int i = 0; i < 5; ++i) {
        nodes[i].mValue = i;
    }
    LightList<Node> list;
    for (int i = 0; i < 4; ++i) {
        list.Append(&nodes[i]);
    }
    EXPECT_EQ(list.mCount, 4u);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));

    list.Remove(&nodes[4]); // never added: nothing changes
    EXPECT_EQ(list.mCount, 4u);
    list.Remove(&nodes[2]); // middle
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(nodes[2].mpListPrev, nullptr);
    EXPECT_EQ(nodes[2].mpListNext, nullptr);
    list.Remove(&nodes[2]); // again: nothing
    EXPECT_EQ(list.mCount, 3u);
    list.Remove(&nodes[0]); // first
    EXPECT_EQ(nodes[1].mpListPrev, nullptr);
    list.Remove(&nodes[3]); // last
    EXPECT_EQ(nodes[1].mpListNext, nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
    list.Remove(&nodes[1]); // the only one
    EXPECT_EQ(list.mCount, 0u);
    EXPECT_EQ(list.mpFirst, nullptr);
    EXPECT_EQ(list.mpLast, nullptr);
    EXPECT_TRUE(list.IsEmpty());
    list.Append(&nodes[4]);
    EXPECT_EQ(list.mpFirst, &nodes[4]);
    EXPECT_EQ(list.mpLast, &nodes[4]);
}

} // namespace light_list_test
