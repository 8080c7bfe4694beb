// Mip generation on the null device: the passes recorded for blurred and plain chains (sizes of
// the temporaries, names, targets, inputs, what each draw reads through parameter 139 and its
// texture-view word), the 7 x 1 chain, targets the registry does not know and one-level
// targets, array mips of rectangles with their quad vertices, refused rectangle counts, and the
// frame heap, dynamic draw records and graphics resources back where they began.
#include "Render/Frame/MipGeneration.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mip_generation_test {

// A frame of its own for what takes dynamic draw data: its uploads name the pool's buffers, so
// the frame ends (its list returned, its heap reset) before the test tears the pool down.
struct OwnFrame {
    // The heap must be declared first. Members are built in this order, and the context below is
    // carved out of this heap.
    LinearHeap mHeap{0x10000};
    // The context's memory belongs to the heap, so nothing deletes it; the reset in the destructor
    // takes it back.
    GFXFrameContext* mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 9u, 0u);
    DynamicDrawList mDraws;

    // Runs when the test body ends, which is before TearDown releases the pool. The list goes back
    // first, while the heap it was used with is still intact.
    ~OwnFrame() {
        mDraws.Return();
        mHeap.Reset();
    }
};

struct MipGenerationTest : ::testing::Test {
    // A member, so the device is built before SetUp and destroyed after TearDown. The resource
    // manager and RenderUtility come and go within its lifetime.
    effect_test::DeviceFixture mDevice{true};
    int32_t mLiveResources = 0;
    int32_t mLiveRecords = 0;

    // The order sets what each baseline covers. Resources are counted before
    // RenderUtility::Initialize, so whatever it creates must be gone again by TearDown. Draw
    // records are counted after it, so only records added by the test itself show up as a
    // difference.
    void SetUp() override {
        K4GFXResource::CreateManager();
        mLiveResources = K4GFXResource::GetListCount(0);
        RenderUtility::Initialize();
        mLiveRecords = DynamicDrawPool::GetLiveRecordCount();
    }
    // Undoes SetUp in reverse and checks each baseline at the point where it should hold: draw
    // records right after ReleaseResources, resources only after the sweep below. The manager goes
    // last because the sweep and the count both need it.
    void TearDown() override {
        RenderUtility::ReleaseResources();
        EXPECT_EQ(mLiveRecords, DynamicDrawPool::GetLiveRecordCount());
        RenderUtility::Shutdown();
        // Retired vertex states hold their buffers until the sweep (the render thread's) deletes them.
        K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
        EXPECT_EQ(mLiveResources, K4GFXResource::GetListCount(0));
        K4GFXResource::DestroyManager();
    }

    // The device fixture's shared context. Tests that acquire dynamic draw data use OwnFrame or a
    // heap of their own instead.
    GFXFrameContext& Context() { return *mDevice.mpContext; }

    // A 2D temporary of the given size and mips (format 10).
    static int32_t Target(RenderTargetRegistry& registry, int32_t width, int32_t height, int32_t mips) {
        RenderTargetDescription description;
        description.mWidth = width;
        description.mHeight = height;
        description.mMipCount = mips;
        description.mFormat = 10;
        return registry.AllocateRenderTarget(description);
    }

    // Flattens the linked passes into a vector so tests can index them by level, and checks that
    // the stored count and tail pointer agree with the links. An empty record must have a null
    // tail. The vector is a snapshot: passes appended later are reachable only through the last
    // element's mpNext.
    static std::vector<const MipPassRecord*> Passes(const MipGenerationRecord& record) {
        std::vector<const MipPassRecord*> out;
        for (const MipPassRecord* pass = record.mpFirst; pass != nullptr; pass = pass->mpNext) {
            out.push_back(pass);
        }
        EXPECT_EQ(static_cast<int32_t>(out.size()), record.mPassCount);
        EXPECT_EQ(out.empty() ? nullptr : out.back(), record.mpLast);
        return out;
    }

    // What the pass's draw reads through parameter 139: {view word, render-target id}.
    static std::pair<uint64_t, int32_t> Source(const MipPassRecord& pass) {
        const EffectParameterGroup* group = pass.mDraw.mParameters.mpGroup;
        EXPECT_NE(nullptr, group);
        // EXPECT only reports and carries on, so a missing group has to leave here. The returned
        // pair matches no expected source, which makes the caller's comparison fail too.
        if (group == nullptr) {
            return {~0ull, -1};
        }
        EXPECT_EQ(eEffectBinding_RenderTexture, group->GetKind(MipGeneration::kSourceParameter));
        EXPECT_TRUE(pass.mDraw.mParameters.mMask.IsSet(MipGeneration::kSourceParameter));
        const EffectParameterGroup::Entry* entry = group->FindEntry(MipGeneration::kSourceParameter);
        const EffectParameterGroup::Slot& slot = group->GetSlot(*entry);
        // The slot keeps the packed view word in its first value and the target's id in its
        // second, widened, hence the cast back to int32_t.
        return {slot.mFirst, static_cast<int32_t>(slot.mSecond)};
    }

    // Every pass of a chain: no pass id, class 2, never cleared; the full-screen draw template.
    static void ExpectPassBasics(const MipPassRecord& pass) {
        EXPECT_EQ(21, pass.mPassId);
        EXPECT_EQ(2, pass.mPassClass);
        EXPECT_FALSE(pass.mbClearOnTargetChange);
        EXPECT_EQ(0u, pass.mDraw.mSortKey);
        EXPECT_EQ(RenderDraw::kAlwaysVisible, pass.mDraw.mVisibilityIndex);
        const K4RenderStateBlock defaults = RenderStateFields::Default();
        // The draw carries its render state as raw words, so it is compared word by word with the
        // default block.
        for (int32_t w = 0; w < 3; ++w) {
            EXPECT_EQ(defaults.mData[w], pass.mDraw.mRenderState[w]);
        }
        // No effect cache in this test: the programs are none, so the submitter skips the draws.
        EXPECT_EQ(nullptr, pass.mDraw.mpProgram);
    }
};

TEST_F(MipGenerationTest, TextureViewWordLayout) {
    // The cases fix the bit positions: first slice in bits 0 to 15, slice count in 16 to 31, first
    // mip in 48 to 55, mip count in 56 to 63. The all-ones case shows that bits 32 to 47 stay zero
    // and that no field spills into its neighbour.
    const struct {
        uint16_t mFirstSlice, mSliceCount;
        uint8_t mFirstMip, mMipCount;
        uint64_t mWord;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 3, 1, 0x0103000000000000ull},
        {5, 1, 0, 1, 0x0100000000010005ull},
        {0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF0000FFFFFFFFull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mWord,
                  MipGeneration::PackMipTextureView(c.mFirstSlice, c.mSliceCount, c.mFirstMip, c.mMipCount));
    }
}

TEST_F(MipGenerationTest, BlurredChainOf1000By600) {
    RenderTargetRegistry registry(Context().GetHeap());
    const int32_t id = Target(registry, 1000, 600, 10);
    MipGenerationRecord record;
    // The 1 beside the id turns blurring on. Ten mips leave nine levels to fill, each with a
    // horizontal and a vertical pass, hence the 18 passes expected below.
    ASSERT_TRUE(MipGeneration::RecordMips(Context(), registry, {id, 1}, -1, record));

    // Each level halves the one before and rounds down: 125 becomes 62, 75 becomes 37, and 37
    // becomes 18.
    const int32_t sizes[9][2] = {{500, 300}, {250, 150}, {125, 75}, {62, 37}, {31, 18},
                                 {15, 9},    {7, 4},     {3, 2},    {1, 1}};
    const std::vector<const MipPassRecord*> passes = Passes(record);
    ASSERT_EQ(18u, passes.size());
    EXPECT_EQ(9, record.mChildViewCount);
    // The target itself plus one temporary for each of the nine levels.
    EXPECT_EQ(10, registry.GetTemporaryCount());
    for (int32_t level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        // Relies on the registry handing out consecutive ids: the temporaries are allocated right
        // after the target, so level 1 uses id + 1 and level 9 uses id + 9.
        const int32_t temporary = id + level;
        RenderTargetDescription description;
        ASSERT_TRUE(registry.DescribeRenderTarget(description, temporary));
        EXPECT_EQ(sizes[level - 1][0], description.mWidth);
        EXPECT_EQ(sizes[level - 1][1], description.mHeight);
        EXPECT_EQ(1, description.mMipCount);
        EXPECT_EQ(10, description.mFormat);
        EXPECT_EQ("ComputeMipMaps" + std::to_string(level), registry.GetRenderTargetName(temporary));

        // The child view's pass: level - 1 of the target, filtered into the temporary.
        const MipPassRecord& horizontal = *passes[2 * (level - 1)];
        ExpectPassBasics(horizontal);
        // Child views are numbered from 0 in level order; a pass that belongs to the view itself
        // carries -1, as the vertical one does below.
        EXPECT_EQ(level - 1, horizontal.mChildView);
        EXPECT_EQ("ComputeMipMaps" + std::to_string(level) + " SubView", horizontal.mpChildViewName);
        EXPECT_EQ("Generate Mip " + std::to_string(level), horizontal.mpName);
        EXPECT_EQ(temporary, horizontal.mTarget.mId);
        EXPECT_EQ(0, horizontal.mTarget.mMip);
        EXPECT_EQ(0, horizontal.mTarget.mSlice);
        // The input list and the texture the draw reads are separate things. This pass lists only
        // the temporary it writes, while its draw reads the target through parameter 139.
        ASSERT_EQ(1, horizontal.mInputCount);
        EXPECT_EQ(temporary, horizontal.mInputs[0]);
        EXPECT_EQ(
            std::make_pair(MipGeneration::PackMipTextureView(0, 0, static_cast<uint8_t>(level - 1), 1), id),
            Source(horizontal));

        // The view's own pass: the temporary (all-zero view word) into level of the target.
        const MipPassRecord& vertical = *passes[2 * (level - 1) + 1];
        ExpectPassBasics(vertical);
        EXPECT_EQ(-1, vertical.mChildView);
        EXPECT_EQ("Generate Mip " + std::to_string(level) + " Pass1", vertical.mpName);
        EXPECT_EQ(id, vertical.mTarget.mId);
        EXPECT_EQ(level, vertical.mTarget.mMip);
        // Here the list names both the temporary being read and the target being written.
        ASSERT_EQ(2, vertical.mInputCount);
        EXPECT_EQ(temporary, vertical.mInputs[0]);
        EXPECT_EQ(id, vertical.mInputs[1]);
        EXPECT_EQ(std::make_pair(uint64_t{0}, temporary), Source(vertical));
    }
    // The full-screen triangle: one triangle of vertices 0 to 2.
    const RenderDraw& draw = passes[0]->mDraw;
    EXPECT_EQ(RenderUtility::GetResources().mpVertexStates[7], draw.mpVertexState);
    EXPECT_EQ(4, draw.mPrimitiveType);
    EXPECT_EQ(0u, draw.mFirst);
    EXPECT_EQ(3u, draw.mCount);
    EXPECT_EQ(1u, draw.mInstanceCount);
    // The highest index is the last vertex used: first 0 plus count 3, minus 1.
    EXPECT_EQ(2u, draw.mHighestIndex);
    // Each draw has a parameter group of its own.
    EXPECT_NE(passes[0]->mDraw.mParameters.mpGroup, passes[2]->mDraw.mParameters.mpGroup);
}

TEST_F(MipGenerationTest, PlainChainsAndTheirSizes) {
    RenderTargetRegistry registry(Context().GetHeap());
    const int32_t id = Target(registry, 1000, 600, 10);
    MipGenerationRecord record;
    // With 0 beside the id there is no blur: one pass per level reads the previous mip of the
    // target and writes the next mip of the same target.
    ASSERT_TRUE(MipGeneration::RecordMips(Context(), registry, {id, 0}, 2, record));
    const std::vector<const MipPassRecord*> passes = Passes(record);
    ASSERT_EQ(9u, passes.size());
    EXPECT_EQ(0, record.mChildViewCount);
    // The one target counted is the chain's own.
    EXPECT_EQ(1, registry.GetTemporaryCount()) << "no temporaries without blur";
    for (int32_t level = 1; level <= 9; ++level) {
        const MipPassRecord& pass = *passes[level - 1];
        ExpectPassBasics(pass);
        EXPECT_EQ(-1, pass.mChildView);
        EXPECT_EQ("Generate Mip " + std::to_string(level), pass.mpName);
        EXPECT_EQ(id, pass.mTarget.mId);
        EXPECT_EQ(level, pass.mTarget.mMip);
        EXPECT_EQ(0, pass.mTarget.mSlice);
        ASSERT_EQ(1, pass.mInputCount);
        EXPECT_EQ(id, pass.mInputs[0]);
        // The view word limits the read to the single mip above the one being written. For level 9
        // it holds first mip 8 and count 1, which is 0x0108000000000000.
        EXPECT_EQ(
            std::make_pair(MipGeneration::PackMipTextureView(0, 0, static_cast<uint8_t>(level - 1), 1), id),
            Source(pass));
    }

    // A 7 x 1 target: the height stays 1 at every level.
    const int32_t thin = Target(registry, 7, 1, 3);
    MipGenerationRecord blurred;
    // The 7 shows that a nonzero value other than 1 also selects blurring. Three mips give two
    // levels of two passes each, so four passes.
    ASSERT_TRUE(MipGeneration::RecordMips(Context(), registry, {thin, 7}, -1, blurred));
    ASSERT_EQ(4, blurred.mPassCount);
    // Width goes 7, 3, 1. Halving a height of 1 would give 0, so it is held at 1.
    const int32_t expected[2][2] = {{3, 1}, {1, 1}};
    for (int32_t level = 1; level <= 2; ++level) {
        RenderTargetDescription description;
        ASSERT_TRUE(registry.DescribeRenderTarget(description, thin + level));
        EXPECT_EQ(expected[level - 1][0], description.mWidth);
        EXPECT_EQ(expected[level - 1][1], description.mHeight);
    }

    // Records of a second call follow the first's.
    ASSERT_TRUE(MipGeneration::RecordMips(Context(), registry, {thin, 0}, -1, record));
    // Nine passes from the first call plus two from this one, which is a plain chain over the thin
    // target's two lower levels.
    EXPECT_EQ(11, record.mPassCount);
    EXPECT_EQ(thin, record.mpLast->mTarget.mId);
    // The snapshot's last element is the ninth pass of the first call. Its link was null when the
    // vector was filled and now leads to the first appended pass.
    EXPECT_EQ(passes.back()->mpNext->mTarget.mId, thin);
}

TEST_F(MipGenerationTest, UnknownTargetsFailAndSingleLevelsRecordNothing) {
    RenderTargetRegistry registry(Context().GetHeap());
    const int32_t single = Target(registry, 64, 64, 1);
    // Allocated last, so array + 1 below is the first id the registry has not handed out.
    const int32_t array = Target(registry, 64, 64, 4);
    const MipRectangle whole{0.0f, 0.0f, 1.0f, 1.0f};
    DynamicDrawList draws;
    // A target with one level is a success with nothing to do; an unknown id is a failure. Both
    // leave the record empty, so only the return value tells them apart.
    const struct {
        int32_t mId;
        bool mResult;
    } cases[] = {{-1, false}, {5, false}, {array + 1, false}, {1000, false}, {single, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mId);
        for (uint8_t blur : {0, 1}) {
            MipGenerationRecord record;
            EXPECT_EQ(c.mResult, MipGeneration::RecordMips(Context(), registry, {c.mId, blur}, -1, record));
            EXPECT_EQ(nullptr, record.mpFirst);
        }
        MipGenerationRecord record;
        EXPECT_EQ(c.mResult, MipGeneration::RecordArrayMips(Context(), registry, draws, c.mId, 0, &whole, 1,
                                                            -1, record));
        EXPECT_EQ(nullptr, record.mpFirst);
    }
    // Just the two targets made above: the blurred calls allocated no temporaries before giving up
    // or finding no level to fill.
    EXPECT_EQ(2, registry.GetTemporaryCount());
    EXPECT_EQ(0, draws.mCount) << "nothing acquired";
}

TEST_F(MipGenerationTest, ArrayMipsOfRectangles) {
    OwnFrame frame;
    RenderTargetRegistry registry(frame.mHeap);
    DynamicDrawList& draws = frame.mDraws;
    RenderTargetDescription description;
    description.mWidth = 512;
    description.mHeight = 512;
    description.mArraySize = 8;
    description.mMipCount = 4;
    description.mFormat = 10;
    const int32_t id = registry.AllocateRenderTarget(description);
    // Each rectangle is left, top, width and height as fractions of the target, so the same
    // numbers fit every mip.
    const MipRectangle rectangles[2] = {{0.5f, 0.0f, 0.5f, 0.5f}, {0.0f, 0.25f, 0.25f, 0.75f}};
    MipGenerationRecord record;
    ASSERT_TRUE(
        MipGeneration::RecordArrayMips(*frame.mpContext, registry, draws, id, 3, rectangles, 2, 1, record));
    // All three levels share one dynamic draw record, because the vertices do not depend on the
    // level's size.
    EXPECT_EQ(1, draws.mCount);
    // Two rectangles of four vertices need room for 8; the pool may hand out a larger buffer.
    EXPECT_LE(8u, draws.mpNewest->mVertexCapacity);
    const std::vector<const MipPassRecord*> passes = Passes(record);
    ASSERT_EQ(3u, passes.size());
    EXPECT_EQ(0, record.mChildViewCount);
    for (int32_t level = 1; level <= 3; ++level) {
        const MipPassRecord& pass = *passes[level - 1];
        ExpectPassBasics(pass);
        EXPECT_EQ("Generate Array 3 Mip " + std::to_string(level), pass.mpName);
        EXPECT_EQ(id, pass.mTarget.mId);
        EXPECT_EQ(level, pass.mTarget.mMip);
        EXPECT_EQ(3, pass.mTarget.mSlice);
        ASSERT_EQ(1, pass.mInputCount);
        EXPECT_EQ(id, pass.mInputs[0]);
        // Unlike a plain chain, the view also pins the slice. For slice 3 and level 3 the word is
        // 0x0102000000010003: one mip from mip 2, one slice from slice 3.
        EXPECT_EQ(
            std::make_pair(MipGeneration::PackMipTextureView(3, 1, static_cast<uint8_t>(level - 1), 1), id),
            Source(pass));
        // Two quads from the shared quad indices: vertices 0 to 7, 4 triangles, 12 indices.
        EXPECT_EQ(draws.mpNewest->mpVertexState, pass.mDraw.mpVertexState);
        EXPECT_EQ(4, pass.mDraw.mPrimitiveType);
        EXPECT_EQ(0u, pass.mDraw.mFirst);
        EXPECT_EQ(12u, pass.mDraw.mCount);
        EXPECT_EQ(1u, pass.mDraw.mInstanceCount);
        EXPECT_EQ(0u, pass.mDraw.mLowestIndex);
        EXPECT_EQ(7u, pass.mDraw.mHighestIndex);
    }
}

TEST_F(MipGenerationTest, RectangleVerticesCoverTheSameRegionAtEveryLevel) {
    // The top-right quarter: clip x 0 to 1, clip y 1 to 0; then a strip on the left.
    const MipRectangle rectangles[2] = {{0.5f, 0.0f, 0.5f, 0.5f}, {0.0f, 0.25f, 0.25f, 0.75f}};
    // Each row is clip x, clip y, then texture u, v, with corners in the order top left, top
    // right, bottom right, bottom left. Clip x is 2u - 1 and clip y is 1 - 2v: the strip's left
    // edge u = 0 gives -1, its right edge 0.25 gives -0.5, its top v = 0.25 gives 0.5 and its
    // bottom 1 gives -1.
    const float expected[8][4] = {
        {0.0f, 1.0f, 0.5f, 0.0f},    {1.0f, 1.0f, 1.0f, 0.0f},   {1.0f, 0.0f, 1.0f, 0.5f},
        {0.0f, 0.0f, 0.5f, 0.5f},    {-1.0f, 0.5f, 0.0f, 0.25f}, {-0.5f, 0.5f, 0.25f, 0.25f},
        {-0.5f, -1.0f, 0.25f, 1.0f}, {-1.0f, -1.0f, 0.0f, 1.0f},
    };
    // A stride wider than the vertex leaves the bytes between vertices alone.
    constexpr uint32_t kStride = 20;
    // Forty floats, five per vertex, prefilled with a value that no expected vertex contains. The
    // fifth float of each stride must still hold it afterwards.
    std::vector<float> memory(8 * kStride / 4, -7.0f);
    MipGeneration::WriteRectangleVertices(rectangles, 2, memory.data(), kStride);
    for (uint32_t v = 0; v < 8; ++v) {
        for (uint32_t i = 0; i < 4; ++i) {
            // Exact comparison works because all the inputs and results are multiples of a
            // quarter, which floats represent without rounding.
            EXPECT_EQ(expected[v][i], memory[v * kStride / 4 + i]) << v << " " << i;
        }
        EXPECT_EQ(-7.0f, memory[v * kStride / 4 + 4]) << v;
    }
}

TEST_F(MipGenerationTest, RectangleCountsOutsideOneTo16384AreRefused) {
    OwnFrame frame;
    RenderTargetRegistry registry(frame.mHeap);
    DynamicDrawList& draws = frame.mDraws;
    const int32_t id = Target(registry, 256, 256, 3);
    // One more than the limit, so the 16385 case is refused for its count and not for lack of
    // data.
    std::vector<MipRectangle> rectangles(16385, MipRectangle{0.0f, 0.0f, 0.01f, 0.01f});
    // 16384 rectangles use 65536 vertices, so the highest index is 65535, the last that fits in 16
    // bits. The 0xFFFFFFFF case would wrap if multiplied by 4 in 32 bits, and a null array is
    // refused even with a valid count.
    const struct {
        uint32_t mCount;
        bool mbNull;
        bool mResult;
    } cases[] = {{0, false, false}, {16385, false, false}, {0xFFFFFFFFu, false, false},
                 {1, true, false},  {1, false, true},      {16384, false, true}};
    // Running total across the cases: the list is shared, so a refused call must leave its count
    // where the last accepted one put it.
    int32_t acquired = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCount);
        MipGenerationRecord record;
        EXPECT_EQ(c.mResult, MipGeneration::RecordArrayMips(*frame.mpContext, registry, draws, id, 0,
                                                            c.mbNull ? nullptr : rectangles.data(), c.mCount,
                                                            -1, record));
        // Three mips make two passes when accepted; a refusal leaves the record empty.
        EXPECT_EQ(c.mResult ? 2 : 0, record.mPassCount);
        acquired += c.mResult ? 1 : 0;
        EXPECT_EQ(acquired, draws.mCount);
        if (c.mResult) {
            // Four vertices and six indices per rectangle: one gives 3 and 6, 16384 give 65535 and
            // 98304.
            EXPECT_EQ(4 * c.mCount - 1, record.mpFirst->mDraw.mHighestIndex);
            EXPECT_EQ(6 * c.mCount, record.mpFirst->mDraw.mCount);
        }
    }
    // A slice beyond the view word's 16 bits is refused too.
    MipGenerationRecord record;
    // Cut to 16 bits, 0x10000 would become slice 0, so it has to be refused before the view word
    // is packed.
    EXPECT_FALSE(MipGeneration::RecordArrayMips(*frame.mpContext, registry, draws, id, 0x10000,
                                                rectangles.data(), 1, -1, record));
}

TEST_F(MipGenerationTest, FrameHeapAndPoolsAreBackWhereTheyBeganAfterFrames) {
    // Frames on a heap of their own, reset after each as the frame slots are: everything a
    // frame of mips took goes with the reset, and its dynamic draw record back to the pool.
    LinearHeap heap(0x10000);
    uint64_t pageBytes = 0;
    uint64_t bytesLeft = 0;
    // Negative until the first frame has been measured. That frame sets the baselines because it
    // is the one that grows the heap and the pool.
    int32_t pooled = -1;
    for (uint32_t frame = 1; frame <= 20; ++frame) {
        {
            GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, frame, 0u);
            ASSERT_NE(nullptr, context);
            RenderTargetRegistry registry(heap);
            const int32_t id = Target(registry, 1024, 1024, 11);
            DynamicDrawList draws;
            const MipRectangle quarter{0.0f, 0.0f, 0.5f, 0.5f};
            MipGenerationRecord record;
            ASSERT_TRUE(MipGeneration::RecordMips(*context, registry, {id, 1}, -1, record));
            ASSERT_TRUE(
                MipGeneration::RecordArrayMips(*context, registry, draws, id, 0, &quarter, 1, -1, record));
            // Eleven mips leave ten levels: twenty passes for the blurred chain and ten for the
            // array chain.
            EXPECT_EQ(30, record.mPassCount);
        }
        // Comes after the inner scope closes, so the registry and the draw list are destroyed
        // while the heap memory they used is still valid.
        heap.Reset();
        if (pooled < 0) {
            pooled = DynamicDrawPool::GetCount();
            pageBytes = heap.GetTotalPageBytes();
            bytesLeft = heap.GetBytesLeft();
            EXPECT_EQ(1, pooled);
        }
        EXPECT_EQ(pooled, DynamicDrawPool::GetCount()) << frame;
        // The pooled record stays alive between frames and is reused; a second one appearing in a
        // later frame would mean the first had not come back.
        EXPECT_EQ(mLiveRecords + pooled, DynamicDrawPool::GetLiveRecordCount()) << frame;
        EXPECT_EQ(pageBytes, heap.GetTotalPageBytes()) << frame;
        // Page bytes catch growth by whole pages, and bytes left catch smaller leftovers within a
        // page.
        EXPECT_EQ(bytesLeft, heap.GetBytesLeft()) << frame;
    }
}

} // namespace mip_generation_test
