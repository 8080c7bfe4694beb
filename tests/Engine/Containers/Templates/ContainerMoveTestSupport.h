// Helpers of the tests of containers held inside other containers: a record holding an array of
// its own kind, listeners that own one modified callback each, the fixture that finds which
// listeners a container's ring calls, and fill and read helpers for every nested kind.
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/MethodImpl.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace container_move_test {

// A record holding an array of its own kind.
struct TreeNode {
    DCArray<TreeNode> mChildren;
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<TreeNode>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace container_move_test

ENGINE_TYPE_NAME_AS(container_move_test::TreeNode, "TreeNode");

namespace container_move_test {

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
inline const void* AddressOf(ContainerInterface& container) {
    return &container;
}

// Puts one counted element holding value into a nested container of each kind.
inline void Fill(DCArray<CountedElement>& inner, int value) {
    inner.Push(CountedElement(value));
}
inline void Fill(Deque<CountedElement>& inner, int value) {
    inner.PushBack(CountedElement(value));
}
inline void Fill(List<CountedElement>& inner, int value) {
    inner.PushBack(CountedElement(value));
}
inline void Fill(Map<int, CountedElement>& inner, int value) {
    inner[value] = CountedElement(value);
}

inline int FirstValue(DCArray<CountedElement>& inner) {
    return inner.GetSize() > 0 ? inner[0].Get() : -100;
}
inline int FirstValue(Deque<CountedElement>& inner) {
    return inner.GetSize() > 0 ? inner[0].Get() : -100;
}
inline int FirstValue(List<CountedElement>& inner) {
    return inner.IsEmpty() ? -100 : inner.Front().Get();
}
inline int FirstValue(Map<int, CountedElement>& inner) {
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

} // namespace container_move_test
