// Draw records and their lists, and parameter sets chained on a heap: the sort key's clamps,
// the element counts of the primitive kinds, indirect draws, list order, and the order and
// masks of appended sets.
#include "Render/Frame/RenderDraw.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Frame/EffectParameterSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace render_draw_test {

TEST(RenderDrawTest, SortKeyClampsLayerAndOrderAndKeepsTwoGroupBits) {
    struct Case {
        int32_t mGroup;
        int32_t mLayer;
        int32_t mOrder;
        uint64_t mKey;
    };
    const Case cases[] = {
        {0, 0, 0, (uint64_t{32768} << 46) | (uint64_t{1023} << 36)},
        {1, -40000, -5, (uint64_t{1} << 62) | (uint64_t{1023} << 36)},
        {3, 40000, 2000,
         (uint64_t{3} << 62) | (uint64_t{65535} << 46) | (uint64_t{1023} << 36) | (uint64_t{1023} << 26)},
        {4, 5, 7, (uint64_t{32773} << 46) | (uint64_t{1023} << 36) | (uint64_t{7} << 26)},
    };
    for (const Case& c : cases) {
        RenderDraw draw;
        draw.SetSortKey(c.mGroup, c.mLayer, c.mOrder);
        EXPECT_EQ(draw.mSortKey, c.mKey) << c.mGroup << " " << c.mLayer << " " << c.mOrder;
        EXPECT_EQ(draw.GetSortLayer(), c.mLayer < -32768 ? -32768 : (c.mLayer > 32767 ? 32767 : c.mLayer));
    }
}

TEST(RenderDrawTest, PrimitiveCountsAndIndirectDraws) {
    const uint32_t counts[] = {0, 10, 20, 11, 30, 12, 12, 40, 60, 0};
    for (int32_t kind = 0; kind < 10; ++kind) {
        RenderDraw draw;
        draw.SetPrimitives(kind, 3, 10, 2);
        EXPECT_EQ(draw.mCount, counts[kind]) << kind;
        EXPECT_EQ(draw.mFirst, 3u);
        EXPECT_EQ(draw.mInstanceCount, 2u);
        EXPECT_EQ(draw.mPrimitiveType, kind);
    }
    RenderDraw draw;
    EXPECT_EQ(draw.mVisibilityIndex, RenderDraw::kAlwaysVisible);
    EXPECT_EQ(draw.mPrimitiveType, 0) << "a new draw draws nothing";
    draw.SetIndexed(4, 6, 36, 1);
    K4GFXBuffer* const buffer = reinterpret_cast<K4GFXBuffer*>(&draw);
    draw.SetIndirect(5, buffer, 40);
    EXPECT_EQ(draw.mpIndirectArgs, buffer);
    EXPECT_EQ(draw.mIndirectArgsOffset, 40u);
    EXPECT_EQ(draw.mFirst + draw.mCount + draw.mInstanceCount, 0u);
}

TEST(RenderDrawTest, ListsLinkNewestFirstAndCount) {
    RenderDrawList list;
    RenderDraw draws[3];
    RenderDispatch dispatch;
    for (RenderDraw& draw : draws) {
        EXPECT_TRUE(list.PushDraw(&draw));
    }
    EXPECT_TRUE(list.PushDispatch(&dispatch));
    EXPECT_EQ(list.mDrawCount, 3);
    EXPECT_EQ(list.mDispatchCount, 1);
    EXPECT_EQ(list.mpDraws, &draws[2]);
    EXPECT_EQ(draws[2].mpNext, &draws[1]);
    EXPECT_EQ(draws[0].mpNext, nullptr);
    list.Clear();
    EXPECT_EQ(list.mpDraws, nullptr);
    EXPECT_EQ(list.mpDispatches, nullptr);
    EXPECT_EQ(list.mDrawCount + list.mDispatchCount, 0);
}

// Appending a set replays its groups oldest first, so the newest group of the result is the
// appended set's newest and every record keeps the mask of its moment.
TEST(RenderDrawTest, AppendedSetsKeepTheirOrderAndMasks) {
    LinearHeap heap(0x1000);
    std::vector<int> tags(4);
    auto group = [&](int i) {
        return reinterpret_cast<EffectParameterGroup*>(&tags[static_cast<size_t>(i)]);
    };
    auto mask = [](int32_t id) {
        EffectParameterMask m;
        m.Set(id);
        return m;
    };
    EffectParameterSet other;
    ASSERT_TRUE(other.AppendGroup(heap, group(1), mask(11)));
    ASSERT_TRUE(other.AppendGroup(heap, group(2), mask(12)));
    EffectParameterSet set;
    ASSERT_TRUE(set.AppendGroup(heap, group(0), mask(10)));
    ASSERT_TRUE(set.Append(heap, other));
    EXPECT_FALSE(set.AppendGroup(heap, nullptr, mask(13))) << "a null group adds nothing";
    ASSERT_TRUE(set.Append(heap, EffectParameterSet()));

    std::vector<EffectParameterGroup*> chain;
    std::vector<bool> hasNewest;
    for (const EffectParameterSet* node = &set; node != nullptr; node = node->mpOlder) {
        chain.push_back(node->mpGroup);
        hasNewest.push_back(node->mMask.IsSet(12));
    }
    EXPECT_EQ(chain, (std::vector<EffectParameterGroup*>{group(2), group(1), group(0)}));
    EXPECT_EQ(hasNewest, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(set.mMask.IsSet(10) && set.mMask.IsSet(11) && !set.mMask.IsSet(13));
}

} // namespace render_draw_test
