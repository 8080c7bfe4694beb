// Dynamic draw data: the utility layouts, capacities with head-room (and the requests refused
// for not fitting 32 bits), reuse by layout and size, trimming by age and budget, the shared
// streams of index mode 1 and instancing, GPU-written records, and the render thread's and the
// memory release's trims on the null device. Records and graphics resources are counted back
// to where they began.
#include "Render/Frame/DynamicDrawData.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/Render/Device/RenderDeviceTestSupport.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/UtilityVertexLayout.h"
#include "Render/RenderTypeRegistration.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace dynamic_draw_data_test {

// One frame being built: a heap with its frame context and a list of dynamic draw data. The
// list goes back to the pool before the context is destroyed.
struct DynamicDrawFrame {
    LinearHeap mHeap{0x10000};
    GFXFrameContext* mpContext;
    DynamicDrawList mList;

    explicit DynamicDrawFrame(uint32_t number)
        : mpContext(mHeap.NewObject<GFXFrameContext>(mHeap, number, 0u)) {}
    ~DynamicDrawFrame() {
        mList.Validate();
        mList.Return();
        mHeap.Reset();
    }
    // Position and colour vertices (16 bytes), no indices.
    DynamicDrawResult Lines(uint32_t vertices) {
        DynamicDrawResult result;
        EXPECT_TRUE(mList.AcquireForLayout(*mpContext, result, 6, vertices, 0)) << vertices;
        return result;
    }
};

// Pools one record per (frame number, vertices), all taken at once so that none is reused,
// returned in the order given.
void PoolDistinctRecords(std::initializer_list<std::pair<int32_t, uint32_t>> records) {
    std::vector<std::unique_ptr<DynamicDrawFrame>> frames;
    for (const auto& [number, vertices] : records) {
        frames.push_back(std::make_unique<DynamicDrawFrame>(static_cast<uint32_t>(number)));
        frames.back()->Lines(vertices);
    }
    for (auto& frame : frames) {
        frame->mList.Validate();
        frame->mList.Return();
    }
    DynamicDrawPool::Validate();
}

struct DynamicDrawDataTest : ::testing::Test {
    effect_test::DeviceFixture mDevice{true};
    int32_t mLiveRecords = 0;
    int32_t mLiveResources = 0;

    void SetUp() override {
        K4GFXResource::CreateManager();
        DynamicDrawPool::Create();
        mLiveRecords = DynamicDrawPool::GetLiveRecordCount();
        mLiveResources = K4GFXResource::GetListCount(0);
    }
    void TearDown() override {
        DynamicDrawPool::Validate();
        DynamicDrawPool::Destroy();
        DynamicDrawPool::SetUtilityStreams(nullptr, nullptr);
        EXPECT_EQ(mLiveRecords, DynamicDrawPool::GetLiveRecordCount());
        // Retired vertex states hold their buffers until the sweep (the render thread's) deletes them.
        K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
        EXPECT_EQ(mLiveResources, K4GFXResource::GetListCount(0));
        K4GFXResource::DestroyManager();
    }
};

TEST(UtilityVertexLayoutTest, FourteenKindsWithTheirVertexSizes) {
    const uint32_t sizes[] = {12, 8, 4, 8, 4, 8, 16, 12, 16, 20, 24, 24, 20, 4};
    const int32_t counts[] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 1};
    for (int32_t kind = 0; kind < UtilityVertexLayout::kKindCount; ++kind) {
        K4GFXVertexState::AttributeDesc records[UtilityVertexLayout::kMaxRecords];
        EXPECT_EQ(counts[kind], UtilityVertexLayout::Get(kind, records)) << kind;
        EXPECT_EQ(sizes[kind], UtilityVertexLayout::GetVertexSize(kind)) << kind;
    }
    K4GFXVertexState::AttributeDesc records[UtilityVertexLayout::kMaxRecords];
    UtilityVertexLayout::Get(11, records);
    EXPECT_EQ(3, records[0].mFormat);
    EXPECT_EQ(eGFXPlatformAttribute_TexCoord, records[1].mAttribute);
    EXPECT_EQ(38, records[2].mFormat);
    EXPECT_EQ(eGFXPlatformAttribute_Color, records[2].mAttribute);
    UtilityVertexLayout::Get(13, records);
    EXPECT_EQ(4, records[0].mAttributeIndex);
    for (const int32_t outside : {-1, 14, 100}) {
        EXPECT_EQ(0, UtilityVertexLayout::Get(outside, records)) << outside;
        EXPECT_EQ(0u, UtilityVertexLayout::GetVertexSize(outside)) << outside;
    }
}

TEST_F(DynamicDrawDataTest, CapacitiesAreAThirdMoreInStepsOf16) {
    struct Case {
        uint32_t mVertices;
        uint32_t mIndices;
        uint32_t mVertexCapacity;
        uint32_t mIndexCapacity;
    };
    const Case cases[] = {
        {0, 0, 16, 16},     {12, 12, 16, 16}, {30, 30, 48, 48},
        {16, 100, 32, 144}, {48, 1, 64, 16},  {1000, 6, 1344, 16},
    };
    DynamicDrawFrame frame(5);
    for (const Case& c : cases) {
        DynamicDrawResult result;
        ASSERT_TRUE(
            frame.mList.AcquireIndexedForLayout(*frame.mpContext, result, 6, c.mVertices, c.mIndices));
        EXPECT_EQ(c.mVertexCapacity, result.mVertexCapacity) << c.mVertices;
        EXPECT_EQ(c.mIndexCapacity, result.mIndexCapacity) << c.mIndices;
        EXPECT_EQ(16u, result.mVertexStride);
        ASSERT_NE(nullptr, result.mpVertices);
        ASSERT_NE(nullptr, result.mpIndices);
        ASSERT_NE(nullptr, result.mpIndexBuffer);
        EXPECT_EQ(result.mpIndexBuffer, result.mpVertexState->GetIndexBuffer(0));
        EXPECT_EQ(result.mpVertexBuffer, result.mpVertexState->GetVertexBuffer(0));
        EXPECT_EQ(c.mVertexCapacity, result.mpVertexBuffer->mCount);
        EXPECT_EQ(5u, result.mpVertexState->GetLastUsedFrame());
        // The frame's memory holds the whole capacity.
        std::memset(result.mpVertices, 0xCD, uint64_t{result.mVertexCapacity} * result.mVertexStride);
        std::memset(result.mpIndices, 0xCD, uint64_t{result.mIndexCapacity} * 2);
    }
    EXPECT_EQ(static_cast<int32_t>(std::size(cases)), frame.mList.mCount);
    // Without an own index buffer there is no index capacity.
    const DynamicDrawResult lines = frame.Lines(30);
    EXPECT_EQ(nullptr, lines.mpIndexBuffer);
    EXPECT_EQ(0u, lines.mIndexCapacity);
    EXPECT_EQ(nullptr, lines.mpIndices);
}

// Capacities are worked out in 64 bits: a request whose capacity or buffer size does not fit
// 32 bits is refused, takes nothing and makes nothing.
TEST_F(DynamicDrawDataTest, RequestsBeyond32BitsAreRefusedAndDrawNothing) {
    struct Case {
        const char* mName;
        int32_t mKind;
        uint32_t mVertices;
        int32_t mIndexMode;
        uint32_t mIndices;
    };
    const Case cases[] = {
        {"every vertex", 0, 0xFFFFFFFFu, 0, 0},
        {"a capacity one past 32 bits", 2, 3u << 30, 0, 0},
        {"a capacity that fits, its bytes do not", 6, 3000000000u, 0, 0},
        {"every index", 6, 4, 2, 0xFFFFFFFFu},
        {"index bytes past 32 bits", 6, 4, 2, 2000000000u},
        {"the quad indices without the render utility", 6, 4, 1, 0},
        {"no such layout", 14, 4, 0, 0},
    };
    DynamicDrawFrame frame(5);
    for (const Case& c : cases) {
        DynamicDrawResult result;
        result.mVertexCapacity = 77;
        const bool acquired =
            c.mIndexMode == 2
                ? frame.mList.AcquireIndexedForLayout(*frame.mpContext, result, c.mKind, c.mVertices,
                                                      c.mIndices)
                : frame.mList.AcquireForLayout(*frame.mpContext, result, c.mKind, c.mVertices, c.mIndexMode);
        EXPECT_FALSE(acquired) << c.mName;
        EXPECT_EQ(nullptr, result.mpVertexState) << c.mName;
        EXPECT_EQ(0u, result.mVertexCapacity) << c.mName;
        EXPECT_EQ(0, frame.mList.mCount) << c.mName;
        EXPECT_EQ(mLiveRecords, DynamicDrawPool::GetLiveRecordCount()) << c.mName;
    }
    DynamicDrawRequest noAttributes;
    DynamicDrawResult result;
    EXPECT_FALSE(frame.mList.Acquire(*frame.mpContext, result, noAttributes));
    // Retired vertex states hold their buffers until the sweep (the render thread's) deletes them.
    K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
    EXPECT_EQ(mLiveResources, K4GFXResource::GetListCount(0));
}

// A request takes the smallest pooled record of its layout that holds it (a request for 0 the
// smallest of all); other layouts, index modes or GPU writing do not match.
TEST_F(DynamicDrawDataTest, ReuseTakesTheSmallestFittingRecordOfTheSameKind) {
    K4GFXVertexState* small = nullptr;
    K4GFXVertexState* middle = nullptr;
    K4GFXVertexState* large = nullptr;
    {
        DynamicDrawFrame frame(10);
        large = frame.Lines(100).mpVertexState; // 144
        small = frame.Lines(12).mpVertexState;  // 16
        middle = frame.Lines(30).mpVertexState; // 48
    }
    EXPECT_EQ(3, DynamicDrawPool::GetCount());
    DynamicDrawFrame frame(11);
    EXPECT_EQ(small, frame.Lines(0).mpVertexState);
    EXPECT_EQ(middle, frame.Lines(17).mpVertexState);
    EXPECT_EQ(11u, middle->GetLastUsedFrame());
    DynamicDrawResult other;
    ASSERT_TRUE(frame.mList.AcquireForLayout(*frame.mpContext, other, 0, 10, 0));
    EXPECT_NE(large, other.mpVertexState) << "another layout";
    ASSERT_TRUE(frame.mList.AcquireIndexedForLayout(*frame.mpContext, other, 6, 10, 4));
    EXPECT_NE(large, other.mpVertexState) << "another index mode";
    EXPECT_EQ(1, DynamicDrawPool::GetCount());
    EXPECT_EQ(large, frame.Lines(40).mpVertexState);
    EXPECT_EQ(0, DynamicDrawPool::GetCount());
    // Nothing left: a new record.
    const DynamicDrawResult fresh = frame.Lines(1);
    EXPECT_NE(small, fresh.mpVertexState);
    EXPECT_EQ(16u, fresh.mVertexCapacity);
    EXPECT_EQ(6, frame.mList.mCount);
    EXPECT_EQ(6, DynamicDrawPool::GetLiveRecordCount() - mLiveRecords);
}

// A caller's layout hash left at 0 (or two layouts hashing alike) does not hand a record of
// 12-byte vertices to a request whose vertices take 24: its frame memory would be too small.
TEST_F(DynamicDrawDataTest, RecordsOfAnotherVertexSizeAreNotReusedUnderTheSameHash) {
    K4GFXVertexState::AttributeDesc positions[UtilityVertexLayout::kMaxRecords];
    K4GFXVertexState::AttributeDesc textured[UtilityVertexLayout::kMaxRecords];
    DynamicDrawRequest small;
    small.mpAttributes = positions;
    small.mAttributeCount = UtilityVertexLayout::Get(0, positions);
    small.mVertexCount = 16;
    DynamicDrawRequest large = small;
    large.mpAttributes = textured;
    large.mAttributeCount = UtilityVertexLayout::Get(11, textured);
    K4GFXVertexState* pooled = nullptr;
    {
        DynamicDrawFrame frame(50);
        DynamicDrawResult result;
        ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, small));
        EXPECT_EQ(12u, result.mVertexStride);
        pooled = result.mpVertexState;
    }
    ASSERT_EQ(1, DynamicDrawPool::GetCount());
    DynamicDrawFrame frame(51);
    DynamicDrawResult result;
    ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, large));
    EXPECT_NE(pooled, result.mpVertexState);
    EXPECT_EQ(24u, result.mVertexStride);
    EXPECT_EQ(1, DynamicDrawPool::GetCount());
    // The request of the pooled record's own size still takes it.
    ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, small));
    EXPECT_EQ(pooled, result.mpVertexState);
}

TEST_F(DynamicDrawDataTest, OfTwoEqualRecordsTheLastReturnedIsTakenFirst) {
    K4GFXVertexState* first = nullptr;
    K4GFXVertexState* second = nullptr;
    {
        DynamicDrawFrame a(20);
        DynamicDrawFrame b(21);
        first = a.Lines(10).mpVertexState;
        second = b.Lines(10).mpVertexState;
        a.mList.Return();
        b.mList.Return();
    }
    DynamicDrawFrame frame(22);
    EXPECT_EQ(second, frame.Lines(10).mpVertexState);
    EXPECT_EQ(first, frame.Lines(10).mpVertexState);
    // Within one list the newest taken goes back last, so it comes out first.
    frame.mList.Return();
    EXPECT_EQ(first, frame.Lines(3).mpVertexState);
}

// A list whose count or newest record is out of step with its links fails the check.
TEST_F(DynamicDrawDataTest, ValidateFindsAListOutOfStepWithItsLinks) {
    DynamicDrawFrame frame(1);
    frame.Lines(3);
    frame.Lines(40);
    frame.mList.Validate();
    ++frame.mList.mCount;
    EXPECT_CHECK_FAILS(frame.mList.Validate(), "count and newest record match its links");
    --frame.mList.mCount;
    DynamicDrawData* newest = frame.mList.mpNewest;
    frame.mList.mpNewest = newest->mpOlder;
    EXPECT_CHECK_FAILS(frame.mList.Validate(), "count and newest record match its links");
    frame.mList.mpNewest = newest;
}

TEST_F(DynamicDrawDataTest, TrimmingDestroysRecordsByAgeAndStopsAtTheBudget) {
    // Returned oldest first: frames 100, 200 (48 vertices), 300, 995.
    PoolDistinctRecords({{100, 10}, {200, 30}, {300, 10}, {995, 10}});
    ASSERT_EQ(4, DynamicDrawPool::GetCount());
    // The frame-100 record lives until it is 900 frames old.
    EXPECT_EQ(0u, DynamicDrawPool::TrimUnused(999));
    EXPECT_EQ(16u * 16u, DynamicDrawPool::TrimUnused(1000));
    EXPECT_EQ(3, DynamicDrawPool::GetCount());
    // A budget stops at the first record once reached, though older ones remain.
    EXPECT_EQ(48u * 16u, DynamicDrawPool::Trim(1000, 8, 1));
    EXPECT_EQ(2, DynamicDrawPool::GetCount());
    // The frame-995 record is too young for age 8; the frame-300 one goes.
    EXPECT_EQ(16u * 16u, DynamicDrawPool::Trim(1000, 8, 0));
    EXPECT_EQ(1, DynamicDrawPool::GetCount());
    DynamicDrawPool::Validate();
    // Ages are signed: a record from a later frame is never old.
    EXPECT_EQ(0u, DynamicDrawPool::Trim(-5, 8, 0));
    EXPECT_EQ(16u * 16u, DynamicDrawPool::Trim(995, 0, 0));
    EXPECT_EQ(0, DynamicDrawPool::GetCount());
    EXPECT_EQ(mLiveRecords, DynamicDrawPool::GetLiveRecordCount());
}

// Frames that draw the same few things reach a steady pool: after the first frame nothing is
// made, and clearing the pool gives every record and graphics resource back.
TEST_F(DynamicDrawDataTest, SteadyFramesReuseEverythingAndClearingGivesItBack) {
    int32_t madeAfterFirst = 0;
    for (uint32_t number = 1; number <= 50; ++number) {
        DynamicDrawFrame frame(number);
        frame.Lines(10 + number % 5);
        frame.Lines(100);
        DynamicDrawResult indexed;
        ASSERT_TRUE(frame.mList.AcquireIndexedForLayout(*frame.mpContext, indexed, 11, 40, 60));
        if (number == 1) {
            madeAfterFirst = DynamicDrawPool::GetLiveRecordCount();
        }
        EXPECT_EQ(madeAfterFirst, DynamicDrawPool::GetLiveRecordCount()) << number;
        EXPECT_EQ(0, DynamicDrawPool::GetCount()) << number;
        DynamicDrawPool::TrimUnused(static_cast<int32_t>(number));
    }
    EXPECT_EQ(3, DynamicDrawPool::GetCount());
    EXPECT_EQ(3, madeAfterFirst - mLiveRecords);
    DynamicDrawPool::Clear();
    EXPECT_EQ(0, DynamicDrawPool::GetCount());
    EXPECT_TRUE(DynamicDrawPool::Exists());
    EXPECT_EQ(mLiveRecords, DynamicDrawPool::GetLiveRecordCount());
    // Retired vertex states hold their buffers until the sweep (the render thread's) deletes them.
    K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
    EXPECT_EQ(mLiveResources, K4GFXResource::GetListCount(0));
}

TEST_F(DynamicDrawDataTest, WithoutAPoolNothingIsTakenAndReturnedRecordsAreDestroyed) {
    {
        DynamicDrawFrame frame(3);
        frame.Lines(8);
        DynamicDrawPool::Destroy();
        EXPECT_FALSE(DynamicDrawPool::Exists());
        DynamicDrawResult result;
        EXPECT_FALSE(frame.mList.AcquireForLayout(*frame.mpContext, result, 6, 8, 0));
        EXPECT_EQ(1, frame.mList.mCount);
    }
    EXPECT_EQ(mLiveRecords, DynamicDrawPool::GetLiveRecordCount());
    EXPECT_EQ(0u, DynamicDrawPool::TrimUnused(5000));
    EXPECT_EQ(0u, DynamicDrawPool::FreeMemory(1));
}

TEST_F(DynamicDrawDataTest, GPUWrittenRecordsGetDeviceBuffersAndNoFrameMemory) {
    K4GFXVertexState::AttributeDesc attributes[UtilityVertexLayout::kMaxRecords];
    DynamicDrawRequest request;
    request.mpAttributes = attributes;
    request.mAttributeCount = UtilityVertexLayout::Get(0, attributes);
    request.mLayoutHash = 1234;
    request.mIndexMode = 2;
    request.mVertexCount = 40;
    request.mIndexCount = 90;
    request.mbGPUWritten = 1;
    K4GFXBuffer* vertices = nullptr;
    {
        DynamicDrawFrame frame(30);
        DynamicDrawResult result;
        ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, request));
        EXPECT_EQ(nullptr, result.mpVertices);
        EXPECT_EQ(nullptr, result.mpIndices);
        vertices = result.mpVertexBuffer;
        EXPECT_TRUE(vertices->GetDeviceBuffer());
        EXPECT_TRUE(result.mpIndexBuffer->GetDeviceBuffer());
        EXPECT_EQ(4, vertices->mResourceUsage);
        EXPECT_EQ(0x30u, vertices->mBufferUsage & 0x30u);
        EXPECT_EQ(0x30u, result.mpIndexBuffer->mBufferUsage & 0x30u);
        EXPECT_EQ(64u * 12u, vertices->GetPlatformSize());
        // A CPU-written request of the same layout and hash is another kind of record.
        request.mbGPUWritten = 0;
        ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, request));
        EXPECT_NE(vertices, result.mpVertexBuffer);
        EXPECT_NE(nullptr, result.mpVertices);
        request.mbGPUWritten = 1;
    }
    DynamicDrawFrame frame(31);
    DynamicDrawResult result;
    ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, request));
    EXPECT_EQ(vertices, result.mpVertexBuffer);
    EXPECT_EQ(31u, vertices->GetLastUsedFrame());
    EXPECT_EQ(31u, result.mpIndexBuffer->GetLastUsedFrame());
}

// Index mode 1 draws through the render utility's quad indices; an instanced record adds its
// quad-corner stream and marks its own stream as stepping per instance.
TEST_F(DynamicDrawDataTest, SharedQuadIndicesAndInstancedCorners) {
    K4GFXBuffer* quads = K4GFXBuffer::CreateIndexBuffer(96, 16, 0);
    quads->AdjustRefCount(1);
    auto* corners = new K4GFXVertexState();
    corners->AdjustRefCount(1);
    K4GFXVertexState::AttributeDesc corner[UtilityVertexLayout::kMaxRecords];
    UtilityVertexLayout::Get(3, corner);
    corners->AddInterleavedBuffer(4, corner, 1, 0, 0, 0, nullptr);
    DynamicDrawPool::SetUtilityStreams(quads, corners);
    {
        DynamicDrawFrame frame(40);
        const DynamicDrawResult text = [&] {
            DynamicDrawResult result;
            EXPECT_TRUE(frame.mList.AcquireForLayout(*frame.mpContext, result, 12, 64, 1));
            return result;
        }();
        EXPECT_EQ(quads, text.mpVertexState->GetIndexBuffer(0));
        EXPECT_EQ(nullptr, text.mpIndexBuffer);
        EXPECT_EQ(0u, text.mIndexCapacity);

        K4GFXVertexState::AttributeDesc attributes[UtilityVertexLayout::kMaxRecords];
        DynamicDrawRequest request;
        request.mpAttributes = attributes;
        request.mAttributeCount = UtilityVertexLayout::Get(6, attributes);
        request.mInstanced = 1;
        request.mVertexCount = 10;
        DynamicDrawResult result;
        ASSERT_TRUE(frame.mList.Acquire(*frame.mpContext, result, request));
        K4GFXVertexState* state = result.mpVertexState;
        EXPECT_EQ(2u, state->mVertexBufferCount);
        EXPECT_EQ(corners->GetVertexBuffer(0), state->GetVertexBuffer(1));
        EXPECT_EQ(corners->GetVertexBuffer(0), state->FindInputBuffer(eGFXPlatformAttribute_TexCoord, 0));
        EXPECT_EQ(1,
                  state->mAttributes[state->FindAttributeSlot(eGFXPlatformAttribute_Position, 0)].mCarried);
        EXPECT_EQ(0,
                  state->mAttributes[state->FindAttributeSlot(eGFXPlatformAttribute_TexCoord, 0)].mCarried);
    }
    DynamicDrawPool::Clear();
    quads->AdjustRefCount(-1);
    corners->AdjustRefCount(-1);
}

// The render thread trims the pool after each frame it executes, and the graphics memory
// release frees what is at least 8 frames old before anything else.
struct DynamicDrawRenderThreadTest : render_test::RenderThreadFixture {
    void SetUp() override {
        RenderThreadFixture::SetUp();
        DynamicDrawPool::Create();
    }
    void TearDown() override {
        DynamicDrawPool::Validate();
        DynamicDrawPool::Destroy();
        RenderThreadFixture::TearDown();
    }
};

TEST_F(DynamicDrawRenderThreadTest, EachExecutedFrameTrimsRecords900FramesOld) {
    const int32_t counter = RenderThread::GetFrameCounter();
    // Records of 16 position-and-colour vertices (256 bytes) last taken in those frames.
    PoolDistinctRecords({{counter - 1000, 4}, {counter - 10, 4}});
    ASSERT_EQ(2, DynamicDrawPool::GetCount());
    RenderThread::Start();
    RenderThread::Resume();
    SubmitOne();
    WaitUntilDrawn(1);
    for (int32_t i = 0; i < 5000 && DynamicDrawPool::GetCount() != 1; ++i) {
        PlatformSleep(1);
    }
    EXPECT_EQ(1, DynamicDrawPool::GetCount());
    RenderThread::Stop();
}

TEST_F(DynamicDrawRenderThreadTest, TheGraphicsMemoryReleaseFreesRecordsEightFramesOld) {
    const int32_t counter = RenderThread::GetFrameCounter();
    PoolDistinctRecords({{counter - 7, 4}, {counter - 8, 4}, {counter - 9, 4}});
    ASSERT_EQ(3, DynamicDrawPool::GetCount());
    // The young record is passed over; the budget is reached with the first old one.
    EXPECT_EQ(256u, ReleaseGraphicsMemory(1));
    EXPECT_EQ(2, DynamicDrawPool::GetCount());
    EXPECT_EQ(256u, ReleaseGraphicsMemory(~0ull));
    EXPECT_EQ(1, DynamicDrawPool::GetCount());
}

} // namespace dynamic_draw_data_test
