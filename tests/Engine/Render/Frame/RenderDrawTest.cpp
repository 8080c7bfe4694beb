// Draw records and their lists, and parameter sets chained on a heap: the sort key's clamps,
// the element counts of the primitive kinds, indirect draws, list order (the sort by key,
// stable, whatever the keys), and the order and masks of appended sets.
#include "Render/Frame/RenderDraw.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadContext.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/Render/Device/RenderDeviceTestSupport.h"
#include "Render/Frame/EffectParameterSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <string>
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

// Hands out at most a given number of blocks (from a frame heap), then nothing.
class BlockBudgetAllocator final : public CVAllocator {
public:
    explicit BlockBudgetAllocator(int32_t blocks) : mBlocksLeft(blocks) {}
    void* Alloc(uint64_t size, uint64_t alignment) override {
        return mBlocksLeft-- > 0 ? mHeap.Alloc(size, alignment) : nullptr;
    }
    void Free(void*) override {}

private:
    LinearHeap mHeap;
    int32_t mBlocksLeft;
};

// What a list handed its visitor, in order: 'd' and the index of a draw, 'c' and the index
// of a dispatch, into the arrays below.
struct ListOrder {
    const RenderDraw* mpDraws = nullptr;
    const RenderDispatch* mpDispatches = nullptr;
    std::vector<std::string> mSeen;
};

RenderDrawList::Visitor RecordingVisitor(ListOrder& order) {
    RenderDrawList::Visitor visitor;
    visitor.mpDraw = [](const RenderDraw& draw, void* user) {
        auto& o = *static_cast<ListOrder*>(user);
        o.mSeen.push_back("d" + std::to_string(&draw - o.mpDraws));
    };
    visitor.mpDispatch = [](const RenderDispatch& dispatch, void* user) {
        auto& o = *static_cast<ListOrder*>(user);
        o.mSeen.push_back("c" + std::to_string(&dispatch - o.mpDispatches));
    };
    visitor.mpUser = &order;
    return visitor;
}

// Records are pushed in index order (so the lists run newest first); the list runs dispatches,
// then draws, by ascending key, equal keys in the order recorded, skipping draws of kind 0 and
// records the view's visibility set hides.
TEST(RenderDrawListTest, DispatchesThenDrawsByKeyInRecordingOrderAndVisible) {
    struct DrawCase {
        uint64_t mKey;
        uint8_t mKind;
        uint32_t mVisibility;
    };
    // Visibility set: 40 bits, bits 1, 33 set.
    const uint32_t words[2] = {1u << 1, 1u << 1};
    const RenderVisibilitySet visibility{words, 40};
    const DrawCase drawCases[] = {
        {5, 4, RenderDraw::kAlwaysVisible}, // d0
        {3, 4, 1},                          // d1: bit 1 set
        {3, 0, RenderDraw::kAlwaysVisible}, // d2: kind 0, listed but never run
        {5, 4, 2},                          // d3: bit 2 clear
        {3, 5, 33},                         // d4: bit 33 set, same key as d1, recorded later
        {1, 2, 40},                         // d5: index at the bit count: always runs
        {5, 1, 32},                         // d6: bit 32 clear
        {5, 4, 1000},                       // d7: far past the bit count
    };
    const uint64_t dispatchKeys[] = {9, 2, 9, 2};
    const uint32_t dispatchVisibility[] = {RenderDispatch::kAlwaysVisible, 0, 1, 33};
    RenderDraw draws[std::size(drawCases)];
    RenderDispatch dispatches[std::size(dispatchKeys)];
    RenderDrawList list;
    for (size_t i = 0; i < std::size(drawCases); ++i) {
        draws[i].mSortKey = drawCases[i].mKey;
        draws[i].mPrimitiveType = drawCases[i].mKind;
        draws[i].mVisibilityIndex = drawCases[i].mVisibility;
        list.PushDraw(&draws[i]);
    }
    for (size_t i = 0; i < std::size(dispatchKeys); ++i) {
        dispatches[i].mSortKey = dispatchKeys[i];
        dispatches[i].mVisibilityIndex = dispatchVisibility[i];
        list.PushDispatch(&dispatches[i]);
    }
    ListOrder order{draws, dispatches, {}};
    ASSERT_TRUE(list.Visit(visibility, RecordingVisitor(order)));
    EXPECT_EQ((std::vector<std::string>{"c3", "c0", "c2", "d5", "d1", "d4", "d0", "d7"}), order.mSeen);

    // Without a visibility set everything with a primitive runs.
    order.mSeen.clear();
    ASSERT_TRUE(list.Visit(RenderVisibilitySet(), RecordingVisitor(order)));
    EXPECT_EQ((std::vector<std::string>{"c1", "c3", "c0", "c2", "d5", "d1", "d4", "d0", "d3", "d6", "d7"}),
              order.mSeen);
    list.Release();
    EXPECT_EQ(8, list.mDrawCount) << "release leaves the records to the frame heap";
}

// Many equal keys in a list long enough that an unstable sort would mix them: each key's draws
// run in recording order, the same on every run.
TEST(RenderDrawListTest, EqualKeysKeepTheirRecordingOrder) {
    constexpr int32_t kCount = 300;
    std::vector<RenderDraw> draws(kCount);
    RenderDrawList list;
    std::vector<std::string> expected;
    for (int32_t key = 0; key < 3; ++key) {
        for (int32_t i = 0; i < kCount; ++i) {
            if ((i * 7) % 3 == 2 - key) {
                expected.push_back("d" + std::to_string(i));
            }
        }
    }
    for (int32_t i = 0; i < kCount; ++i) {
        draws[static_cast<size_t>(i)].mSortKey = static_cast<uint64_t>(2 - (i * 7) % 3) << 46;
        draws[static_cast<size_t>(i)].mPrimitiveType = 4;
        list.PushDraw(&draws[static_cast<size_t>(i)]);
    }
    ListOrder order{draws.data(), nullptr, {}};
    ASSERT_TRUE(list.Visit(RenderVisibilitySet(), RecordingVisitor(order)));
    EXPECT_EQ(expected, order.mSeen);
}

// The list's sort against the rule itself (ascending key, equal keys in recording order) over
// lists short and long, keys differing in few bits or in all 64, with runs of equal keys, already
// in order, reversed, all equal, and with hidden draws between the kept ones.
TEST(RenderDrawListTest, SortsByKeyThenRecordingOrderWhateverTheKeys) {
    struct KeyCase {
        const char* mName;
        int32_t mCount;
        uint64_t (*mKey)(int32_t i, uint64_t random);
        // Every draw whose index is a multiple of this is recorded with no primitive (0: none).
        int32_t mHiddenEvery;
    };
    const KeyCase cases[] = {
        {"short, random keys", 20, [](int32_t, uint64_t r) { return r; }, 0},
        {"just past the short length", 33, [](int32_t, uint64_t r) { return r % 7; }, 0},
        {"all 64 bits differ", 300, [](int32_t, uint64_t r) { return r; }, 0},
        {"only the top bit differs", 1000, [](int32_t, uint64_t r) { return (r & 1) << 63; }, 0},
        {"only the lowest bit differs", 1000,
         [](int32_t, uint64_t r) { return uint64_t{0xABCD} << 40 | (r & 1); }, 0},
        {"ordered keys, scattered orders", 1000,
         [](int32_t i, uint64_t) {
             RenderDraw draw;
             draw.SetSortKey(2, 0, static_cast<int32_t>((static_cast<uint32_t>(i) * 7919u) % 1024u));
             return draw.mSortKey;
         },
         0},
        {"groups, layers and orders with equal keys", 5000,
         [](int32_t, uint64_t r) {
             RenderDraw draw;
             draw.SetSortKey(static_cast<int32_t>(r % 4), static_cast<int32_t>((r >> 8) % 5) - 2,
                             static_cast<int32_t>((r >> 16) % 40));
             return draw.mSortKey;
         },
         0},
        {"state keys, a third hidden", 3000,
         [](int32_t, uint64_t r) { return (r & uint64_t{0xFFFF00000FFFFFFF}) | (uint64_t{0x3FF} << 36); }, 3},
        {"already in order with repeats", 1000, [](int32_t i, uint64_t) { return uint64_t(i / 10) << 26; },
         0},
        {"reversed", 1000, [](int32_t i, uint64_t) { return uint64_t(1000 - i) << 20; }, 7},
        {"all equal", 500, [](int32_t, uint64_t) { return uint64_t{0x8000FFC000000000}; }, 0},
    };
    // Each case walks the links, the index, an index given up when its heap ran dry part way,
    // and an index a record was linked past (both falling back to the links).
    enum Push { eLinks, eIndexed, eIndexOutOfMemory, eIndexBypassed };
    for (const KeyCase& c : cases) {
        for (const Push push : {eLinks, eIndexed, eIndexOutOfMemory, eIndexBypassed}) {
            SCOPED_TRACE(testing::Message() << c.mName << ", push " << push);
            std::mt19937_64 random(12345);
            std::vector<RenderDraw> draws(static_cast<size_t>(c.mCount));
            RenderDrawList list;
            BlockBudgetAllocator heap(push == eIndexOutOfMemory ? 1 : 1000);
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < c.mCount; ++i) {
                RenderDraw& draw = draws[static_cast<size_t>(i)];
                draw.mSortKey = c.mKey(i, random());
                // Set after the push: the walk reads the records as they are when it runs.
                draw.mPrimitiveType = 4;
                if (push == eLinks || (push == eIndexBypassed && i == c.mCount / 2)) {
                    list.PushDraw(&draw);
                } else {
                    list.PushDraw(&draw, heap);
                }
                draw.mPrimitiveType = c.mHiddenEvery != 0 && i % c.mHiddenEvery == 0 ? 0 : 4;
                if (draw.mPrimitiveType != 0) {
                    expected.push_back(i);
                }
            }
            const bool oneBlock = c.mCount <= static_cast<int32_t>(RenderDrawIndex::kFirstBlockRecords);
            EXPECT_EQ(push == eIndexed || (push == eIndexOutOfMemory && oneBlock),
                      list.mDrawIndex.Lists(list.mDrawCount));
            std::stable_sort(expected.begin(), expected.end(), [&draws](int32_t a, int32_t b) {
                return draws[static_cast<size_t>(a)].mSortKey < draws[static_cast<size_t>(b)].mSortKey;
            });
            std::vector<std::string> expectedSeen;
            for (int32_t i : expected) {
                expectedSeen.push_back("d" + std::to_string(i));
            }
            ListOrder order{draws.data(), nullptr, {}};
            ASSERT_TRUE(list.Visit(RenderVisibilitySet(), RecordingVisitor(order)));
            EXPECT_EQ(expectedSeen, order.mSeen);
        }
    }

    // Dispatches go through the same sort, listed in the index.
    std::mt19937_64 random(777);
    std::vector<RenderDispatch> dispatches(400);
    RenderDrawList list;
    BlockBudgetAllocator heap(1000);
    for (RenderDispatch& dispatch : dispatches) {
        dispatch.mSortKey = random() % 50 << 30;
        list.PushDispatch(&dispatch, heap);
    }
    EXPECT_TRUE(list.mDispatchIndex.Lists(list.mDispatchCount));
    std::vector<int32_t> expected(dispatches.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&dispatches](int32_t a, int32_t b) {
        return dispatches[static_cast<size_t>(a)].mSortKey < dispatches[static_cast<size_t>(b)].mSortKey;
    });
    std::vector<std::string> expectedSeen;
    for (int32_t i : expected) {
        expectedSeen.push_back("c" + std::to_string(i));
    }
    ListOrder order{nullptr, dispatches.data(), {}};
    ASSERT_TRUE(list.Visit(RenderVisibilitySet(), RecordingVisitor(order)));
    EXPECT_EQ(expectedSeen, order.mSeen);
}

// The sort arrays come from the thread's scratch area, which is given back afterwards; an area
// too small for them, or none at all, falls back to the heap with the same order.
TEST(RenderDrawListTest, ATooSmallScratchAreaFallsBackToTheHeap) {
    constexpr int32_t kCount = 64;
    std::vector<RenderDraw> draws(kCount);
    RenderDrawList list;
    for (int32_t i = 0; i < kCount; ++i) {
        draws[static_cast<size_t>(i)].mSortKey = static_cast<uint64_t>((i * 37) % 11);
        draws[static_cast<size_t>(i)].mPrimitiveType = 4;
        list.PushDraw(&draws[static_cast<size_t>(i)]);
    }
    struct Result {
        bool mRan = false;
        std::vector<std::string> mSeen;
        int32_t mMarkBefore = -1;
        int32_t mMarkAfter = -1;
        uint32_t mFreeBefore = 0;
        uint32_t mFreeAfter = 0;
    };
    // The calling thread's area is swapped for one of each size, then restored.
    ThreadContext* context = Thread::GetCurrentContext();
    ASSERT_NE(nullptr, context);
    const uint64_t ownSize = context->mScratch.mSize;
    ThreadScratchDestroy();
    auto runWithScratch = [&](uint64_t scratchBytes) {
        Result result;
        ThreadScratchCreate(scratchBytes);
        ThreadScratchAlloc(8, 8); // something below the list's arrays
        result.mMarkBefore = ThreadScratchGetMark();
        result.mFreeBefore = ThreadScratchGetFree();
        ListOrder order{draws.data(), nullptr, {}};
        result.mRan = list.Visit(RenderVisibilitySet(), RecordingVisitor(order));
        result.mSeen = order.mSeen;
        result.mMarkAfter = ThreadScratchGetMark();
        result.mFreeAfter = ThreadScratchGetFree();
        ThreadScratchDestroy();
        return result;
    };
    const Result roomy = runWithScratch(0x10000);
    const Result tiny = runWithScratch(64);
    const Result none = runWithScratch(0);
    ASSERT_TRUE(roomy.mRan && tiny.mRan && none.mRan);
    EXPECT_EQ(static_cast<size_t>(kCount), roomy.mSeen.size());
    EXPECT_EQ(roomy.mSeen, tiny.mSeen);
    EXPECT_EQ(roomy.mSeen, none.mSeen);
    for (const Result* r : {&roomy, &tiny, &none}) {
        EXPECT_EQ(r->mMarkBefore, r->mMarkAfter);
        EXPECT_EQ(r->mFreeBefore, r->mFreeAfter);
    }
    EXPECT_GT(roomy.mFreeBefore, 32u * kCount) << "the roomy area holds the arrays";
    EXPECT_LT(tiny.mFreeBefore, 32u * kCount) << "the tiny one does not";
    ThreadScratchCreate(ownSize);
}

// The counts bound the walk: a list whose count is below its links runs only the newest ones.
TEST(RenderDrawListTest, TheWalkTakesAtMostTheCountedRecords) {
    RenderDraw draws[3];
    RenderDrawList list;
    for (RenderDraw& draw : draws) {
        draw.mPrimitiveType = 4;
        list.PushDraw(&draw);
    }
    list.mDrawCount = 2;
    ListOrder order{draws, nullptr, {}};
    ASSERT_TRUE(list.Visit(RenderVisibilitySet(), RecordingVisitor(order)));
    EXPECT_EQ((std::vector<std::string>{"d1", "d2"}), order.mSeen);
    RenderDrawList empty;
    EXPECT_TRUE(empty.Visit(RenderVisibilitySet(), RecordingVisitor(order)));
}

// The render thread executes the passes' lists: a pass of a thousand visible draws sorts in the
// render thread's scratch area (its mark is up while the draws run), so steady frames take
// nothing from the heap for it.
struct RenderThreadListTest : render_test::RenderThreadFixture {
    static constexpr int32_t kDraws = 1000;

    struct Sight {
        std::atomic<bool> mbRan{false};
        int32_t mVisited = 0;
        int32_t mMarkBefore = -1;
        int32_t mMarkWhileRunning = -1;
        int32_t mMarkAfter = -1;
    };
    static inline RenderDrawList* spList = nullptr;
    static inline Sight* spSight = nullptr;

    // Runs the list once, on the render thread, and then draws nothing.
    class ListFrame final : public RenderFrameBase {
    public:
        using RenderFrameBase::RenderFrameBase;
        bool Execute(GFXPlatformContext&, GFXRenderStatistics&) override {
            Sight& sight = *spSight;
            if (!sight.mbRan.load()) {
                RenderDrawList::Visitor visitor;
                visitor.mpDraw = [](const RenderDraw&, void* user) {
                    auto& seen = *static_cast<Sight*>(user);
                    if (seen.mVisited++ == 0) {
                        seen.mMarkWhileRunning = ThreadScratchGetMark();
                    }
                };
                visitor.mpUser = &sight;
                sight.mMarkBefore = ThreadScratchGetMark();
                spList->Visit(RenderVisibilitySet(), visitor);
                sight.mMarkAfter = ThreadScratchGetMark();
                sight.mbRan = true;
            }
            return true;
        }
    };
};

TEST_F(RenderThreadListTest, AThousandDrawsSortInTheRenderThreadsScratchArea) {
    std::vector<RenderDraw> draws(kDraws);
    RenderDrawList list;
    for (int32_t i = 0; i < kDraws; ++i) {
        draws[static_cast<size_t>(i)].mSortKey = static_cast<uint64_t>((i * 37) % 101);
        draws[static_cast<size_t>(i)].mPrimitiveType = 4;
        list.PushDraw(&draws[static_cast<size_t>(i)]);
    }
    Sight sight;
    spList = &list;
    spSight = &sight;
    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                   GFXFrameContext* context) -> RenderFrameBase* {
        return heap.NewObject<ListFrame>(heap, number, context);
    };
    RenderThread::SetHooks(hooks);
    RenderThread::Start();
    RenderThread::Resume();
    SubmitOne();
    for (int32_t i = 0; i < 5000 && !sight.mbRan.load(); ++i) {
        PlatformSleep(1);
    }
    RenderThread::Stop();
    spList = nullptr;
    spSight = nullptr;
    ASSERT_TRUE(sight.mbRan.load());
    EXPECT_EQ(kDraws, sight.mVisited);
    EXPECT_GT(sight.mMarkWhileRunning, sight.mMarkBefore) << "the sort array came from the heap";
    EXPECT_EQ(sight.mMarkBefore, sight.mMarkAfter);
}

} // namespace render_draw_test
