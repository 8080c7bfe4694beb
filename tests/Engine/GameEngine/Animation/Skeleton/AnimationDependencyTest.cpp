// The dependency list: entries linked at the tail, moved between lists, removed from the head,
// the middle and the tail, unlinked by their own destruction and by the list's, with the
// list's invariant checked after each change; and a count out of step found by the check.
#include "GameEngine/Animation/Skeleton/AnimationDependency.h"

#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

template <>
struct InvariantTestAccess<AnimationDependencyList> {
    static int32_t& Count(AnimationDependencyList& list) { return list.mCount; }
};

namespace animation_dependency_test {

struct Entry final : AnimationDependency {
    Agent* GetDependentAgent() override { return nullptr; }
};

std::vector<const AnimationDependency*> Order(const AnimationDependencyList& list) {
    std::vector<const AnimationDependency*> order;
    for (const AnimationDependency* entry = list.GetHead(); entry != nullptr;
         entry = entry->GetNextDependency()) {
        order.push_back(entry);
    }
    return order;
}

TEST(AnimationDependencyTest, EntriesLinkMoveAndUnlinkKeepingTheCount) {
    AnimationDependencyList list;
    AnimationDependencyList other;
    Entry a;
    Entry b;
    Entry c;
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushBack(&c);
    list.PushBack(nullptr);
    list.Validate();
    EXPECT_EQ(Order(list), (std::vector<const AnimationDependency*>{&a, &b, &c}));

    other.PushBack(&b); // moves it out of the first list
    list.Validate();
    other.Validate();
    EXPECT_EQ(Order(list), (std::vector<const AnimationDependency*>{&a, &c}));
    EXPECT_EQ(b.GetList(), &other);

    list.Remove(&b); // not in this list: nothing
    list.Validate();
    EXPECT_EQ(list.GetCount(), 2);
    list.Remove(&c);
    list.Validate();
    EXPECT_EQ(list.GetTail(), &a);
    {
        Entry d;
        list.PushBack(&d);
        list.PushBack(&c);
        list.Validate();
    }
    list.Validate();
    EXPECT_EQ(Order(list), (std::vector<const AnimationDependency*>{&a, &c}));

    auto doomed = std::make_unique<AnimationDependencyList>();
    doomed->PushBack(&a);
    doomed.reset();
    EXPECT_FALSE(a.IsLinked());
    list.Validate();
    EXPECT_EQ(Order(list), (std::vector<const AnimationDependency*>{&c}));
}

TEST(AnimationDependencyTest, ValidateFindsACountOutOfStep) {
    AnimationDependencyList list;
    Entry a;
    list.PushBack(&a);
    int32_t& count = InvariantTestAccess<AnimationDependencyList>::Count(list);
    count = 2;
    EXPECT_CHECK_FAILS(list.Validate(), "mCount equals the number of linked entries");
    count = 1;
    list.Validate();
}

} // namespace animation_dependency_test
