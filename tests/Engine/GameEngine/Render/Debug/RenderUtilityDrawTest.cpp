// The render utility's immediate drawing into a frame's graph on the null device: a package of
// the four simple utility effects (the plain one also with per-vertex colours and with the
// clip plane), the built-in shapes, and a view with passes 6 and 10. Each case reads the draw
// records the passes received (program, shape, primitive kind and counts, vertex range, render
// state) and the constant blocks written for them, against values worked out by hand.
#include "GameEngine/Render/Debug/RenderUtilityGraphDraw.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Input/Cursor.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace render_utility_draw_test {

namespace W = ShaderPackageWriter;

// Both resolvers hand back the key they were asked for, so the feature bits in a draw's program
// are the ones the utility requested, with nothing added or dropped on the way.
void DrawResolveStatic(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    out[0] = requested[0];
    out[1] = requested[1];
}
uint32_t DrawResolveDynamic(uint32_t, const uint32_t[2], uint32_t requested, int32_t) {
    return requested;
}
int32_t DrawCountDynamic(uint32_t, const uint32_t[2], int32_t) {
    return 0;
}
bool DrawIsCompute(uint32_t) {
    return false;
}
int32_t DrawQuality() {
    return 0;
}
// Bit 0 alone, in agreement with the current quality of 0 returned above.
uint32_t DrawQualities() {
    return 0x1;
}

// Bit 6 of the first feature word. The package stores it there and the draws report it as
// mStatic0, so one constant serves both sides.
constexpr uint32_t kVertexColor = 64;
// Bit 13 of the dynamic key. LoadPackage stores it shifted down by ten, 8192 >> 10 = 8, in a
// program's third feature word, while Facts reads back the full 8192.
constexpr uint32_t kClipVariant = 8192;

// What a draw record says, reduced to what the cases compare.
struct DrawFacts {
    // The field order is the order of the braced expectations, and as the fields are all plain
    // integers a swap would still compile. F{8, 0, 0, 9, 3, 4, 4, 0, 7} reads: effect 8, no static
    // or dynamic features, utility entry 9, kind 3, four indices starting at 4, vertices 0 to 7.
    uint32_t mEffect = 0;
    uint32_t mStatic0 = 0;
    uint32_t mDynamic = 0;
    // The utility entry of its vertex state, or -1 (dynamic data).
    int32_t mEntry = -1;
    int32_t mKind = 0;
    uint32_t mFirst = 0;
    // Counts indices or vertices, not primitives: a solid box is 36 (12 triangles of 3) and three
    // separate lines are 6.
    uint32_t mCount = 0;
    // Both ends of the range are inclusive, so a quad of four vertices has 0 and 3.
    uint32_t mLowest = 0;
    uint32_t mHighest = 0;

    friend bool operator==(const DrawFacts&, const DrawFacts&) = default;
};

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// DrawFacts. Without it a failed comparison prints raw bytes instead of named fields.
std::ostream& operator<<(std::ostream& out, const DrawFacts& f) {
    return out << "{effect " << f.mEffect << " static " << f.mStatic0 << " dynamic " << f.mDynamic
               << " entry " << f.mEntry << " kind " << f.mKind << " first " << f.mFirst << " count "
               << f.mCount << " range " << f.mLowest << ".." << f.mHighest << "}";
}

// Builds a null device, the effect cache with a small package, and one frame with one view.
// Params3D and Params2D supply the inputs, the utility adds draws to the view's passes, and Draws,
// Facts, BlockOf, Field and Capacity turn the resulting records into values that can be compared.
class RenderUtilityDrawTest : public ::testing::Test {
protected:
    // A failing ASSERT ends this method early. Googletest then skips the test body but still runs
    // TearDown.
    void SetUp() override {
        EffectParameterTableInitialize();
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = false;
        adapter.mbZeroStrideVertexBuffers = true;
        mDevice.SetAdapterDesc(adapter);
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        RenderUtility::Initialize();
        RenderGraphInstallUtilityHooks();
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        // With version 0 the blocks hold colours as they were passed in, which the plain
        // comparisons against 0.5 and 0.25 rely on. DrawColoursTurnLinearWithTheLightingVersion
        // replaces these answers with version 1.
        answers.mLightingVersion = 0;
        RenderConfig::SetTestAnswers(answers);
        ASSERT_TRUE(JobScheduler::Create(2));
        mSeam.mpResolveStaticKey = &DrawResolveStatic;
        mSeam.mpResolveDynamicKey = &DrawResolveDynamic;
        mSeam.mpCountDynamicFeatures = &DrawCountDynamic;
        mSeam.mpIsComputeEffect = &DrawIsCompute;
        mSeam.mpGetCurrentQuality = &DrawQuality;
        mSeam.mpGetSelectedQualityMask = &DrawQualities;
        // Handed over by address, as is the device below, so both members must stay alive until
        // TearDown passes null in their place.
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        LoadPackage();

        // Allocated in mHeap and held through a plain pointer, so no delete belongs to it; the
        // heap reset in TearDown takes the memory back once the frame is gone. The context and the
        // frame are given the same 9.
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 9u, 0u);
        mpFrame = std::make_unique<RenderFrame>(mHeap, 9, mpContext);
        RenderScene* scene = mpFrame->AddEmptyRenderScene();
        ASSERT_NE(nullptr, scene);
        mpView = mpFrame->AppendView(*scene, RenderSceneViewDescription());
        ASSERT_NE(nullptr, mpView);
        // Params3D draws into pass 6 and Params2D into pass 10. Both have the 1280 x 720 size that
        // Params2D also gives as its target, which the pixel values in the tests are worked out
        // from.
        for (int32_t id : {6, 10}) {
            RenderPassDescription pass;
            pass.mPassId = id;
            pass.mWidth = 1280;
            pass.mHeight = 720;
            ASSERT_NE(nullptr, mpView->AddPass(pass));
        }
    }
    void TearDown() override {
        // The frame was built on mHeap and given mpContext, so it has to go before the heap is
        // reset. A test that has already dropped its frame loses nothing here, since resetting an
        // empty unique_ptr does nothing.
        mpFrame.reset();
        mHeap.Reset();
        // Pending jobs are waited for while the cache still exists, and the job scheduler is
        // destroyed only after the cache, so no job is left working on a destroyed cache.
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        // The global tables must not keep a pointer to mSeam, which dies with the fixture right
        // after this method.
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        RenderConfig::ClearTestAnswers();
        // Default-constructed hooks replace the ones that RenderGraphInstallUtilityHooks put in,
        // so they do not stay behind for tests of other fixtures.
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
    }

    // One program per simple effect with no features; the plain effect also with per-vertex
    // colours and with the clip-plane variant (dynamic key 8192: bits 10-21 of feature word 2).
    void LoadPackage() {
        W::Package package;
        // Two shaders, of kind 0 and kind 1, pushed in that order. Each program's pass below
        // refers to them by their index in mShaders, so the order of this loop decides what the
        // indices 0 and 1 mean.
        for (uint32_t kind : {0u, 1u}) {
            W::Shader shader;
            shader.mKind = kind;
            // One bit for the shader's own kind: 1 for kind 0 and 2 for kind 1.
            shader.mMask[0] = 1u << kind;
            shader.mBlob = W::BuildBlob(kind, 0, {}, "#version 450\nvoid main() {}\n", true);
            package.mShaders.push_back(shader);
        }
        // Each row is an effect type followed by its three feature words. The absences matter as
        // well: WhatCannotBeDrawnAddsNothing needs effect 8 to have no program for feature value
        // 2, and none that joins per-vertex colours with the clip plane, so adding such a row
        // would break it.
        const uint32_t programs[][4] = {{8, 0, 0, 0},
                                        {9, 0, 0, 0},
                                        {10, 0, 0, 0},
                                        {63, 0, 0, 0},
                                        {8, kVertexColor, 0, 0},
                                        {8, 0, 0, kClipVariant >> 10}};
        for (const auto& p : programs) {
            W::Program program;
            program.mEffectType = p[0];
            program.mFeatures[0] = p[1];
            program.mFeatures[1] = p[2];
            program.mFeatures[2] = p[3];
            W::Pass pass;
            pass.mShaders[0] = 0;
            pass.mShaders[1] = 1;
            program.mPasses.push_back(pass);
            package.mPrograms.push_back(program);
        }
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    }

    // Dereferences without a check, so the id must be a pass the current view has: 6 or 10 after
    // SetUp, and 6 alone in the views that WorldShapesDrawTheirEntriesAndPrimitives builds.
    RenderPass& Pass(int32_t id) const { return *mpView->GetPass(id); }
    // The draws of a pass in the order they were added.
    std::vector<const RenderDraw*> Draws(int32_t id) const {
        std::vector<const RenderDraw*> draws;
        for (const RenderDraw* draw = Pass(id).GetDrawList().mpDraws; draw != nullptr; draw = draw->mpNext) {
            // The list leads from the newest draw to the older ones. Inserting at the front turns
            // that round, so index 0 is the first draw added and back() is the latest one.
            draws.insert(draws.begin(), draw);
        }
        return draws;
    }
    // Finds a vertex state among the utility's shared ones by pointer identity and returns its
    // index. Vertex states made for dynamic data are not in that table and give -1.
    static int32_t EntryOf(const K4GFXVertexState* state) {
        for (int32_t entry = 0; entry < RenderUtilityResources::kVertexStateCount; ++entry) {
            // The null test keeps a draw without a vertex state from matching a table slot that is
            // itself null.
            if (state != nullptr && RenderUtility::GetResources().mpVertexStates[entry] == state) {
                return entry;
            }
        }
        return -1;
    }
    // A draw without a program or effect keeps zeros in the first three facts, so a missing
    // program shows up as effect 0 in a failed comparison instead of a crash.
    static DrawFacts Facts(const RenderDraw& draw) {
        DrawFacts facts;
        if (draw.mpProgram != nullptr && draw.mpProgram->mpEffect != nullptr) {
            facts.mEffect = draw.mpProgram->mpEffect->mEffectType;
            facts.mStatic0 = draw.mpProgram->mpEffect->mStaticKey[0];
            facts.mDynamic = draw.mpProgram->mDynamicKey;
        }
        facts.mEntry = EntryOf(draw.mpVertexState);
        facts.mKind = draw.mPrimitiveType;
        facts.mFirst = draw.mFirst;
        facts.mCount = draw.mCount;
        facts.mLowest = draw.mLowestIndex;
        facts.mHighest = draw.mHighestIndex;
        return facts;
    }
    // The constant block id of a draw's parameters as written this frame, or null.
    template <class Block>
    static const Block* BlockOf(const RenderDraw& draw, int32_t id) {
        // Starts at the draw's own parameter set and follows mpOlder, so where two sets carry the
        // same id the newer block is the one returned. The walk ends at the first set that has no
        // group.
        for (const EffectParameterSet* set = &draw.mParameters; set != nullptr && set->mpGroup != nullptr;
             set = set->mpOlder) {
            const EffectParameterGroup::Entry* entry = set->mpGroup->FindEntry(id);
            // An id may be present but bound as something other than constants in memory; such an
            // entry is passed over and the search goes on in the older sets.
            if (entry != nullptr && entry->mKind == eEffectBinding_CPUConstants) {
                // The slot keeps the address of the constants as an integer. Nothing ties Block to
                // the id, so the caller must name the matching pair, such as BufferObject with
                // eEffectParameter_BufferObject.
                return reinterpret_cast<const Block*>(
                    static_cast<uintptr_t>(set->mpGroup->GetSlot(*entry).mFirst));
            }
        }
        return nullptr;
    }
    static uint32_t Field(const RenderDraw& draw, eRenderStateField field) {
        return RenderStateFields::GetField(draw.mRenderState, field);
    }
    // The vertex capacity of a draw's stream 0.
    static uint32_t Capacity(const RenderDraw& draw) {
        // Reads how many vertices the buffer has room for, which may be more than the draw uses. A
        // draw without a vertex state or without a stream 0 buffer gives 0.
        const K4GFXBuffer* buffer =
            draw.mpVertexState != nullptr ? draw.mpVertexState->GetVertexBuffer(0) : nullptr;
        return buffer != nullptr ? buffer->mCount : 0;
    }

    // Fields not set here keep their defaults, and a test changes just the ones it is about. Red,
    // green and blue all differ, so swapped channels would be noticed, and the sort key differs
    // from that of Params2D.
    DebugDraw3DParams Params3D(uint32_t pass = 6) const {
        DebugDraw3DParams params;
        params.mpName = "test";
        params.mPass = pass;
        params.mSortKey = 0x1234;
        params.mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
        return params;
    }
    // Positions in the 2D calls are fractions of the target size set here: 0.5 across is pixel 640
    // and 0.25 down is pixel 180.
    DebugDraw2DParams Params2D() const {
        DebugDraw2DParams params;
        params.mpName = "test";
        params.mPass = 10;
        params.mSortKey = 0x5678;
        params.mTargetSize[0] = 1280;
        params.mTargetSize[1] = 720;
        params.mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
        return params;
    }

    // Members are destroyed in reverse order of declaration, so the frame goes before the heap it
    // was built on, and the heap before the texture, the seam and the device. Keep that order when
    // adding members.
    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    // Outlives the frame context, which may hold its residency requests.
    K4Texture mTexture;
    LinearHeap mHeap{0x40000};
    GFXFrameContext* mpContext = nullptr;
    std::unique_ptr<RenderFrame> mpFrame;
    // Belongs to the frame behind mpFrame, so it is stale as soon as that frame is replaced or
    // reset and must then be fetched again.
    RenderSceneView* mpView = nullptr;
};

// Runs a table of shapes, each into a fresh frame, and compares the full list of draws. The order
// of the dynamic cases matters for their capacities, because vertex records given back by one
// case's frame can be taken up by a later case.
TEST_F(RenderUtilityDrawTest, WorldShapesDrawTheirEntriesAndPrimitives) {
    using F = DrawFacts;
    // The contents are all zero: the cases check counts, entries and capacities, for which the
    // positions and colours do not matter.
    const DebugLine3D lines[3] = {};
    const DebugTriangle triangles[2] = {};
    const DebugCurve curve{};
    struct Case {
        const char* mName;
        std::function<void(RenderSceneView&, const DebugDraw3DParams&)> mDraw;
        std::vector<DrawFacts> mDraws;
        // The dynamic vertex capacity (0: a built-in shape).
        uint32_t mCapacity = 0;
    };
    // The style argument is 1 for wire and 0 for solid. An empty list means the call must add
    // nothing, as for style 2, the solid cylinder and the wire cone. The wire box shows how one
    // call can give several draws: four strips of 4 indices, starting at 0, 4, 8 and 12, over the
    // same 8 vertices.
    const Case cases[] = {
        {"box wire",
         [](auto& v, auto& p) { RenderUtility::DrawBox(v, p, 1, Vector3(), Vector3(1, 1, 1)); },
         {F{8, 0, 0, 9, 3, 0, 4, 0, 7}, F{8, 0, 0, 9, 3, 4, 4, 0, 7}, F{8, 0, 0, 9, 3, 8, 4, 0, 7},
          F{8, 0, 0, 9, 3, 12, 4, 0, 7}}},
        {"box solid",
         [](auto& v, auto& p) { RenderUtility::DrawBox(v, p, 0, Vector3(), Vector3(1, 1, 1)); },
         {F{8, 0, 0, 10, 4, 0, 36, 0, 7}}},
        {"box style 2",
         [](auto& v, auto& p) { RenderUtility::DrawBox(v, p, 2, Vector3(), Vector3(1, 1, 1)); },
         {}},
        {"sphere wire",
         [](auto& v, auto& p) { RenderUtility::DrawSphere(v, p, 1, 2.0f); },
         {F{8, 0, 0, 11, 2, 0, 800, 0, 230}}},
        {"sphere solid",
         [](auto& v, auto& p) { RenderUtility::DrawSphere(v, p, 0, Vector3(1, 2, 3)); },
         {F{8, 0, 0, 12, 4, 0, 1296, 0, 246}}},
        {"sphere style 2", [](auto& v, auto& p) { RenderUtility::DrawSphere(v, p, 2, 1.0f); }, {}},
        {"cylinder wire",
         [](auto& v, auto& p) { RenderUtility::DrawCylinder(v, p, 1, Vector3(1, 1, 1)); },
         {F{8, 0, 0, 18, 2, 0, 800, 0, 230}}},
        {"cylinder solid",
         [](auto& v, auto& p) { RenderUtility::DrawCylinder(v, p, 0, Vector3(1, 1, 1)); },
         {}},
        {"arrow",
         [](auto& v, auto& p) { RenderUtility::DrawArrow(v, p, 2.0f); },
         {F{8, 0, 0, 14, 3, 0, 2, 0, 13}, F{8, 0, 0, 14, 4, 2, 12, 0, 13}}},
        {"axis",
         [](auto& v, auto& p) { RenderUtility::DrawAxis(v, p, 2.0f); },
         {F{8, kVertexColor, 0, 15, 2, 0, 6, 0, 5}}},
        // 90 to -270 spans 360 degrees: the shared circles.
        {"full arc wire",
         [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 1, 1.0f, 90.0f, -270.0f); },
         {F{8, 0, 0, 16, 3, 0, 33, 0, 32}}},
        {"full arc solid",
         [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 0, 1.0f, 90.0f, -270.0f); },
         {F{8, 0, 0, 17, 5, 0, 66, 0, 65}}},
        {"full arc style 2",
         [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 2, 1.0f, 0.0f, 360.0f); },
         {}},
        // 22 vertices: capacity 29, rounded to 32.
        {"curve",
         [&curve](auto& v, auto& p) { RenderUtility::DrawCurve(v, p, curve); },
         {F{8, 0, 0, -1, 3, 0, 21, 0, 20}},
         32},
        // Partial arcs: 34 vertices (capacity 4 x 34 div 3 = 45, rounded to 48; the curve's
        // pooled 32 is too small) or 66 (88 to 96).
        {"arc wire",
         [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 1, 1.0f, 90.0f, 0.0f); },
         {F{8, 0, 0, -1, 3, 0, 33, 0, 32}},
         48},
        {"arc solid",
         [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 0, 1.0f, 0.0f, 90.0f); },
         {F{8, 0, 0, -1, 5, 0, 66, 0, 65}},
         96},
        // 0.01 degrees: steps of 0.0003125 while below 0.009 (29 points), then the end: a line
        // strip over the 30 points written. An arc of no length writes one point: nothing.
        {"tiny arc",
         [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 1, 1.0f, 0.0f, 0.01f); },
         {F{8, 0, 0, -1, 3, 0, 30, 0, 29}},
         48},
        {"empty arc", [](auto& v, auto& p) { RenderUtility::DrawArc(v, p, 1, 1.0f, 5.0f, 5.0f); }, {}},
        // 6 vertices: capacity 8, rounded to 16; the triangles' 6 take the lines' pooled record.
        {"lines",
         [&lines](auto& v, auto& p) { RenderUtility::DrawLines(v, p, lines, 3); },
         {F{8, kVertexColor, 0, -1, 2, 0, 6, 0, 5}},
         16},
        {"no lines", [&lines](auto& v, auto& p) { RenderUtility::DrawLines(v, p, lines, 0); }, {}},
        {"triangles",
         [&triangles](auto& v, auto& p) { RenderUtility::DrawTriangles(v, p, triangles, 2, false); },
         {F{8, kVertexColor, 0, -1, 4, 0, 6, 0, 5}},
         16},
        {"cone",
         [](auto& v, auto& p) { RenderUtility::DrawCone(v, p, 0, 3.0f, 0.5f); },
         {F{10, 0, 0, 13, 4, 0, 2376, 0, 431}}},
        {"cone wire", [](auto& v, auto& p) { RenderUtility::DrawCone(v, p, 1, 3.0f, 0.5f); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The assignment destroys the previous case's frame, which returns its dynamic vertex
        // records to the pool before this case draws. It also leaves mpView pointing into the old
        // frame until the view is appended again two steps further down.
        mpFrame = std::make_unique<RenderFrame>(mHeap, 9, mpContext);
        RenderScene* scene = mpFrame->AddEmptyRenderScene();
        mpView = mpFrame->AppendView(*scene, RenderSceneViewDescription());
        RenderPassDescription pass;
        pass.mPassId = 6;
        pass.mWidth = 1280;
        pass.mHeight = 720;
        ASSERT_NE(nullptr, mpView->AddPass(pass));
        c.mDraw(*mpView, Params3D());
        std::vector<DrawFacts> facts;
        for (const RenderDraw* draw : Draws(6)) {
            facts.push_back(Facts(*draw));
            // Checked on each draw, so shapes made of several draws, like the wire box and the
            // arrow, must give all of them the caller's sort key.
            EXPECT_EQ(0x1234u, draw->mSortKey);
            if (c.mCapacity != 0) {
                EXPECT_EQ(c.mCapacity, Capacity(*draw));
            }
        }
        // Compares whole lists, so a surplus draw, a missing one or a changed order fails as well,
        // and for the refused styles an empty list is a real expectation.
        EXPECT_EQ(c.mDraws, facts);
    }
}

// Follows the parameters into the constant blocks for three shapes drawn one after another into
// pass 6: a moved and clipped box, a turned box and a cone with two angles.
TEST_F(RenderUtilityDrawTest, WorldBlocksCarryWorldColourAndClipPlane) {
    // Box from (0, 0, 0) to (2, 4, 6) under a translation by (10, 0, 0): scale (1, 2, 3),
    // centre (1, 2, 3) + (10, 0, 0). The clip plane's d picks the clip-plane variant.
    DebugDraw3DParams params = Params3D();
    params.mWorld.SetTranslation(Vector3(10, 0, 0));
    const float plane[4] = {0, 1, 0, -2};
    std::copy(plane, plane + 4, params.mClipPlane);
    params.mRenderState[0] = 0;
    RenderUtility::DrawBox(*mpView, params, 0, Vector3(0, 0, 0), Vector3(2, 4, 6));
    const std::vector<const RenderDraw*> draws = Draws(6);
    ASSERT_EQ(1u, draws.size());
    const RenderDraw& draw = *draws[0];
    EXPECT_EQ(kClipVariant, Facts(draw).mDynamic);
    const auto* object = BlockOf<BufferObject>(draw, eEffectParameter_BufferObject);
    const auto* simple = BlockOf<BufferSimple>(draw, eEffectParameter_BufferSimple);
    ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, simple);
    // The world matrix transposed into rows: row r = (m0r, m1r, m2r, m3r).
    const float rows[3][4] = {{1, 0, 0, 11}, {0, 2, 0, 2}, {0, 0, 3, 3}};
    // The translation stands in the last column of each row: the box's centre 1 plus the world's
    // 10 gives 11 in row 0, and the centre's 2 and 3 are left as they are in rows 1 and 2. The
    // diagonal holds half the box's size, 2 / 2, 4 / 2 and 6 / 2.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(rows[r][c], object->sWorldMatrix[r][c]) << r << c;
        }
    }
    // Lighting version 0: the colour as given.
    EXPECT_EQ((std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}),
              std::vector<float>(simple->sSimpleColor, simple->sSimpleColor + 4));
    EXPECT_EQ(std::vector<float>(plane, plane + 4),
              std::vector<float>(simple->sClipPlane, simple->sClipPlane + 4));
    // No own camera: the pass's camera, no camera block of the draw's own.
    EXPECT_EQ(nullptr, BlockOf<BufferCamera>(draw, eEffectParameter_BufferCamera));
    EXPECT_EQ(0u, Field(draw, eRenderState_InvertDepth));

    // An oriented box from (0, 0, 0) to (2, 2, 2) turned a quarter about z around its centre
    // (1, 1, 1): x goes to y, and the centre stays.
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0, 0, 1), 1.5707964f);
    RenderUtility::DrawOrientedBox(*mpView, Params3D(), 0, Vector3(0, 0, 0), Vector3(2, 2, 2), quarter,
                                   Vector3(1, 1, 1));
    // The first box is still in the pass's list, so the new draw is taken from the back.
    const auto* turned = BlockOf<BufferObject>(*Draws(6).back(), eEffectParameter_BufferObject);
    ASSERT_NE(nullptr, turned);
    // The box's half size is 1, so the matrix's first column is the turned x axis without any
    // scaling. The expected axis comes from the maths library's own rotation, and the fabs check
    // below makes sure that x really ended up along y, in whichever direction.
    const Vector3 xAxis = Vector3::RotateByQuaternion(Vector3(1, 0, 0), quarter);
    EXPECT_NEAR(xAxis.x, turned->sWorldMatrix[0][0], 1e-6f);
    EXPECT_NEAR(xAxis.y, turned->sWorldMatrix[1][0], 1e-6f);
    EXPECT_NEAR(1.0f, std::fabs(xAxis.y), 1e-6f);
    // Half of (2, 2, 2) is the box's centre, and it coincides with the pivot (1, 1, 1), so the
    // rotation must leave all three translation values at 1.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(1.0f, turned->sWorldMatrix[r][3], 1e-6f) << r;
    }

    // A cone of angles 0.5 and 0.25: squeezed in y by 0.5, opening 0.5, length 3.
    RenderUtility::DrawCone(*mpView, Params3D(), 0, 3.0f, 0.5f, 0.25f);
    const RenderDraw& cone = *Draws(6).back();
    const auto* coneObject = BlockOf<BufferObject>(cone, eEffectParameter_BufferObject);
    const auto* coneSimple = BlockOf<BufferSimple>(cone, eEffectParameter_BufferSimple);
    ASSERT_NE(nullptr, coneSimple);
    // The y scale is the second angle over the first, 0.25 / 0.5 = 0.5, while x keeps its full
    // width.
    EXPECT_FLOAT_EQ(1.0f, coneObject->sWorldMatrix[0][0]);
    EXPECT_FLOAT_EQ(0.5f, coneObject->sWorldMatrix[1][1]);
    // pi / 18 is 10 degrees, so the factor is about 1.0154. That is the distance from centre to
    // corner of a regular 18-sided polygon whose sides touch the unit circle.
    EXPECT_FLOAT_EQ(1.0f / std::cos(3.14159265f / 18.0f), coneSimple->sPrimitiveParams[0]);
    EXPECT_FLOAT_EQ(std::sin(0.25f), coneSimple->sPrimitiveParams[1]);
    EXPECT_FLOAT_EQ(std::cos(0.25f), coneSimple->sPrimitiveParams[2]);
    EXPECT_FLOAT_EQ(3.0f, coneSimple->sPrimitiveParams[3]);
    EXPECT_FLOAT_EQ(1.0f, coneSimple->sScreenSpaceDepthScale);
}

// Each refused call must return null and also leave no record behind, which is why the pass lists
// are examined at the end as well as the return values.
TEST_F(RenderUtilityDrawTest, WhatCannotBeDrawnAddsNothing) {
    // The view has passes 6 and 10 but no pass 7.
    DebugDraw3DParams noPass = Params3D(7);
    DebugDraw3DParams noProgram = Params3D();
    noProgram.mFeatures[0] = 2; // the package has no such program
    DebugDraw3DParams clipped = Params3D();
    // A clip plane with a non-zero last component asks for the clip-plane variant, which the
    // package holds for the plain effect without per-vertex colours. Lines need those colours, so
    // the combined key finds nothing.
    clipped.mClipPlane[3] = 1.0f;
    EXPECT_EQ(nullptr, RenderUtility::DrawSphere(*mpView, noPass, 0, 1.0f));
    EXPECT_EQ(nullptr, RenderUtility::DrawSphere(*mpView, noProgram, 0, 1.0f));
    // Per-vertex colours with the clip plane: no program either.
    const DebugLine3D line{};
    EXPECT_EQ(nullptr, RenderUtility::DrawLines(*mpView, clipped, &line, 1));
    // The package does hold the cone's effect 10, so the null result comes from the angles 0 and
    // -1 and not from a missing program.
    EXPECT_EQ(nullptr, RenderUtility::DrawCone(*mpView, Params3D(), 0, 1.0f, 0.0f, -1.0f));
    // A view in no frame draws nothing.
    RenderSceneViewDescription description;
    // Built directly instead of through AppendView, so it belongs to no frame. It is still given a
    // pass 6, so a missing pass cannot be the reason for the null result.
    RenderSceneView loose(mHeap, description);
    RenderPassDescription pass;
    pass.mPassId = 6;
    loose.AddPass(pass);
    EXPECT_EQ(nullptr, RenderUtility::DrawSphere(loose, Params3D(), 0, 1.0f));
    EXPECT_TRUE(Draws(6).empty());
    EXPECT_TRUE(loose.GetPass(6)->GetDrawList().mpDraws == nullptr);
}

TEST_F(RenderUtilityDrawTest, BillboardsAreCulledOnlyWhollyOutside) {
    struct Case {
        Vector2 mPosition;
        float mRotation;
        bool mDrawn;
    };
    // For an unturned billboard the position is its upper left corner. At -12.8 pixels a width of
    // 32 still leaves 19.2 in view, while -38.4 + 32 lies below 0. Vertically -31.68 + 32 leaves
    // 0.32 of a pixel, but -0.045 x 720 = -32.4 is past the height of 32. A turned one is allowed
    // 2 x 32 = 64 pixels, so -38.4 still draws.
    const Case cases[] = {
        {Vector2(1.0f, 0.5f), 0.0f, false},   // at the right edge
        {Vector2(-0.01f, 0.5f), 0.0f, true},  // -12.8 pixels, size 32
        {Vector2(-0.03f, 0.5f), 0.0f, false}, // -38.4 pixels
        {Vector2(-0.03f, 0.5f), 0.5f, true},  // turned: culled by twice the size
        {Vector2(0.5f, 1.0f), 0.0f, false},    {Vector2(0.5f, -0.044f), 0.0f, true}, // -31.68 pixels of 720
        {Vector2(0.5f, -0.045f), 0.0f, false},
    };
    for (const Case& c : cases) {
        const bool drawn = RenderUtility::DrawBillboard(*mpView, Params2D(), c.mPosition, Vector2(32, 32),
                                                        c.mRotation) != nullptr;
        EXPECT_EQ(c.mDrawn, drawn) << c.mPosition.x << " " << c.mPosition.y << " " << c.mRotation;
    }
}

TEST_F(RenderUtilityDrawTest, BillboardDrawsTheUnitQuadInPixels) {
    K4Texture& texture = mTexture;
    texture.mUVScale = Vector2(0.5f, 0.5f);
    texture.mUVOffset = Vector2(0.25f, 0.0f);
    DebugDraw2DParams params = Params2D();
    // Set on the view, whereas the draws below are added straight to a pass. The InvertDepth check
    // in the loop expects them to pick it up all the same.
    mpView->SetInvertedDepth(true);
    RenderUtility::DrawBillboard(Pass(10), params, Vector2(0.5f, 0.25f), Vector2(16, 8), 0.0f);
    params.mpTexture = &texture;
    // Elements 0 and 2 are the left and right u, here the right half of the texture. The v range
    // keeps its default height of 1.
    params.mUVRect[0] = 0.5f;
    params.mUVRect[2] = 1.0f;
    RenderUtility::DrawBillboard(Pass(10), params, Vector2(0.5f, 0.25f), Vector2(16, 8), 0.0f);
    const std::vector<const RenderDraw*> draws = Draws(10);
    ASSERT_EQ(2u, draws.size());
    // The same quad for both: entry 5, a strip of four vertices. Setting a texture changes just
    // the effect, from 8 to 9.
    EXPECT_EQ((DrawFacts{8, 0, 0, 5, 5, 0, 4, 0, 3}), Facts(*draws[0]));
    EXPECT_EQ((DrawFacts{9, 0, 0, 5, 5, 0, 4, 0, 3}), Facts(*draws[1]));
    for (const RenderDraw* draw : draws) {
        EXPECT_EQ(0x5678u, draw->mSortKey);
        EXPECT_EQ(1u, Field(*draw, eRenderState_InvertDepth));
        const auto* camera = BlockOf<BufferCamera>(*draw, eEffectParameter_BufferCamera);
        const auto* object = BlockOf<BufferObject>(*draw, eEffectParameter_BufferObject);
        ASSERT_NE(nullptr, camera);
        ASSERT_NE(nullptr, object);
        // Pixels, y down: x' = 2x / 1280 - 1, y' = -2y / 720 + 1.
        EXPECT_FLOAT_EQ(2.0f / 1280.0f, camera->sProjectionMatrix[0]);
        EXPECT_FLOAT_EQ(-2.0f / 720.0f, camera->sProjectionMatrix[5]);
        // In this flat array the translation sits at elements 12 and 13, unlike the object block's
        // world matrix, which has it in the last column of its rows. The billboard's pixel (640,
        // 180) becomes 2 x 640 / 1280 - 1 = 0 and -2 x 180 / 720 + 1 = 0.5.
        EXPECT_FLOAT_EQ(-1.0f, camera->sProjectionMatrix[12]);
        EXPECT_FLOAT_EQ(1.0f, camera->sProjectionMatrix[13]);
        EXPECT_EQ(1280, camera->sViewportInt[2]);
        // Scaled to 16 x 8 and placed at (640, 180).
        EXPECT_FLOAT_EQ(16.0f, object->sWorldMatrix[0][0]);
        EXPECT_FLOAT_EQ(8.0f, object->sWorldMatrix[1][1]);
        EXPECT_FLOAT_EQ(640.0f, object->sWorldMatrix[0][3]);
        EXPECT_FLOAT_EQ(180.0f, object->sWorldMatrix[1][3]);
    }
    // The textured one: texture matrices from the uv rectangle and the texture's scale and
    // offset: ((1 - 0.5) 0.5, 0, 0, 1 x 0.5) and (0.5 x 0.5 + 0.25, 0).
    const auto* simple = BlockOf<BufferSimple>(*draws[1], eEffectParameter_BufferSimple);
    ASSERT_NE(nullptr, simple);
    EXPECT_EQ((std::vector<float>{0.25f, 0, 0, 0.5f}),
              std::vector<float>(simple->sTextureMatrix0, simple->sTextureMatrix0 + 4));
    EXPECT_FLOAT_EQ(0.5f, simple->sTextureMatrix1[0]);
    EXPECT_FLOAT_EQ(0.0f, simple->sTextureMatrix1[1]);
    // Asks the draw's newest parameter group alone, without the walk through older sets that
    // BlockOf does.
    EXPECT_EQ(eEffectBinding_Texture,
              draws[1]->mParameters.mpGroup->GetKind(eEffectParameter_Sampler_sDiffuseMap));
}

TEST_F(RenderUtilityDrawTest, ScreenQuadsCoverTheViewport) {
    K4Texture& texture = mTexture;
    struct Case {
        bool mFlip;
        // 2 / (top - bottom): 2 / (0 - 1) = -2 unflipped and 2 / (1 - 0) = 2 flipped.
        float mScaleY;
        // -(top + bottom) / (top - bottom): -1 / -1 = 1 unflipped and -1 / 1 = -1 flipped.
        float mOffsetY;
    };
    // Left 0, right 1; bottom 1, top 0 (flipped: bottom 0, top 1).
    const Case cases[] = {{false, -2.0f, 1.0f}, {true, 2.0f, -1.0f}};
    for (const Case& c : cases) {
        DebugDraw2DParams params = Params2D();
        // Fills the first state word with ones, so a zero read back from it must have been written
        // by the quad itself, and a one, as for BlendEnable below, shows that the caller's field
        // was left alone.
        params.mRenderState[0] = 0xFFFFFFFFu;
        RenderDraw* quad = RenderUtility::DrawScreenQuad(Pass(6), params, false, c.mFlip);
        RenderDraw* textured =
            RenderUtility::DrawScreenTexture(Pass(6), &texture, Color(1, 1, 1, 1), false, c.mFlip);
        ASSERT_NE(nullptr, quad);
        ASSERT_NE(nullptr, textured);
        EXPECT_EQ((DrawFacts{8, 0, 0, 5, 5, 0, 4, 0, 3}), Facts(*quad));
        EXPECT_EQ((DrawFacts{9, 0, 0, 5, 5, 0, 4, 0, 3}), Facts(*textured));
        for (const RenderDraw* draw : {quad, textured}) {
            const auto* camera = BlockOf<BufferCamera>(*draw, eEffectParameter_BufferCamera);
            ASSERT_NE(nullptr, camera);
            EXPECT_FLOAT_EQ(2.0f, camera->sProjectionMatrix[0]);
            EXPECT_FLOAT_EQ(c.mScaleY, camera->sProjectionMatrix[5]);
            EXPECT_FLOAT_EQ(-1.0f, camera->sProjectionMatrix[12]);
            EXPECT_FLOAT_EQ(c.mOffsetY, camera->sProjectionMatrix[13]);
            EXPECT_EQ(0u, Field(*draw, eRenderState_CullMode));
            EXPECT_EQ(0u, Field(*draw, eRenderState_DepthTest));
            EXPECT_EQ(0u, Field(*draw, eRenderState_DepthWrite));
            EXPECT_EQ(3u, Field(*draw, eRenderState_DepthFunc));
        }
        // The quad keeps the params' other fields; the texture's blending is mode 0's (off).
        EXPECT_EQ(1u, Field(*quad, eRenderState_BlendEnable));
        EXPECT_EQ(0u, Field(*textured, eRenderState_BlendEnable));
    }
    // Without a texture there is nothing to show, so no draw is made, not even an untextured one.
    EXPECT_EQ(nullptr, RenderUtility::DrawScreenTexture(Pass(6), nullptr, Color(), false, false));
}

TEST_F(RenderUtilityDrawTest, FullScreenDrawsTakeTheCallersProgramAndParameters) {
    // An ordinary billboard is drawn just to borrow a resolved program, that of the plain effect
    // 8; its record is copied by value.
    RenderDraw probe =
        *RenderUtility::DrawBillboard(Pass(6), Params2D(), Vector2(0.5f, 0.5f), Vector2(1, 1), 0.0f);
    EffectParameterSet extra;
    // The group serves as a marker: the finished draw's mask must still hold id 139, which shows
    // that the caller's parameters were carried over.
    ASSERT_NE(nullptr, extra.AddGroup(mHeap, 139));
    const uint32_t state[3] = {0xFFFFFFFFu, 0, 0};
    RenderDraw* draw = RenderUtility::AddFullScreenDraw(Pass(6), probe.mpProgram, extra, state, 5);
    ASSERT_NE(nullptr, draw);
    // Entry 7 is drawn as a single triangle of three vertices. The call's last argument, 5, comes
    // back as the highest index.
    EXPECT_EQ((DrawFacts{8, 0, 0, 7, 4, 0, 3, 0, 5}), Facts(*draw));
    // Culling is switched off whatever the caller's state says, but the depth test keeps the
    // caller's value. DrawScreenQuad differs here, as it switches the depth test off too.
    EXPECT_EQ(0u, Field(*draw, eRenderState_CullMode));
    EXPECT_EQ(1u, Field(*draw, eRenderState_DepthTest));
    EXPECT_TRUE(draw->mParameters.mMask.IsSet(139));
    EXPECT_TRUE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferCamera));
    EXPECT_TRUE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferObject));
    // The camera and object blocks are supplied by the utility, but no simple block is, so a
    // program that reads one needs it from the caller's own parameters.
    EXPECT_FALSE(draw->mParameters.mMask.IsSet(eEffectParameter_BufferSimple));
    const auto* camera = BlockOf<BufferCamera>(*draw, eEffectParameter_BufferCamera);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(Matrix4(), *reinterpret_cast<const Matrix4*>(camera->sViewProjectionMatrix));
    EXPECT_EQ(nullptr, RenderUtility::AddFullScreenDraw(Pass(6), nullptr, extra, state, 2));
}

TEST_F(RenderUtilityDrawTest, LinesInTwoDimensionsAreColouredLineLists) {
    const DebugLine2D lines[2] = {};
    RenderUtility::DrawLines2D(*mpView, Params2D(), lines, 2);
    const std::vector<const RenderDraw*> draws = Draws(10);
    ASSERT_EQ(1u, draws.size());
    // Two lines give four vertices, the range 0 to 3, in a dynamic vertex state that is not among
    // the shared entries.
    EXPECT_EQ((DrawFacts{8, kVertexColor, 0, -1, 2, 0, 4, 0, 3}), Facts(*draws[0]));
    EXPECT_EQ(12u, draws[0]->mpVertexState->GetVertexBuffer(0)->mStride);
    // Four vertices ask for 4 x 4 div 3 = 5, which is rounded up to 16.
    EXPECT_EQ(16u, Capacity(*draws[0]));
}

TEST_F(RenderUtilityDrawTest, StringsNeedAFontAndLayOutTheirQuads) {
    // A bitmap font without pages: 5 x 7 letters advancing 6, line height 10.
    Font font;
    font.mHeight = 10.0f;
    for (uint32_t character : {uint32_t('A'), uint32_t('B'), uint32_t(' '), uint32_t('7')}) {
        Font::GlyphInfo& glyph = font.mGlyphInfo[character];
        glyph.mWidth = 5.0f;
        glyph.mHeight = 7.0f;
        glyph.mXAdvance = 6.0f;
    }
    DebugDraw2DParams params = Params2D();
    params.mpFont = &font;
    // The line break takes one of the three characters but gives no quad, so two quads are
    // expected from this text further down.
    ASSERT_NE(nullptr, RenderUtility::DrawString(*mpView, params, Vector2(0.5f, 0.5f), "A\nB", 3));
    // Spaces only: a draw with nothing to draw.
    ASSERT_NE(nullptr, RenderUtility::DrawString(*mpView, params, Vector2(0.5f, 0.5f), "  ", 2));
    EXPECT_EQ(nullptr, RenderUtility::DrawString(*mpView, params, Vector2(0.5f, 0.5f), "A", 0));
    // The length goes far beyond the end of the literal, so the call has to be refused before any
    // character is read. 16385 quads of four vertices would be 65540, more than 16-bit indices can
    // reach.
    EXPECT_EQ(nullptr, RenderUtility::DrawString(*mpView, params, Vector2(0.5f, 0.5f), "A", 16385));
    const std::vector<const RenderDraw*> draws = Draws(10);
    ASSERT_EQ(2u, draws.size());
    // Two quads through the shared quad indices: 12 indices over vertices 0..7.
    EXPECT_EQ((DrawFacts{63, 0, 0, -1, 4, 0, 12, 0, 7}), Facts(*draws[0]));
    // The text of spaces still returns a record, but with primitive kind 0, so a non-null result
    // does not mean that something becomes visible.
    EXPECT_EQ(0, draws[1]->mPrimitiveType);
    // The string's position goes into the world matrix as pixels, 0.5 x 1280 = 640 and 0.5 x 720 =
    // 360.
    const auto* object = BlockOf<BufferObject>(*draws[0], eEffectParameter_BufferObject);
    EXPECT_FLOAT_EQ(640.0f, object->sWorldMatrix[0][3]);
    EXPECT_FLOAT_EQ(360.0f, object->sWorldMatrix[1][3]);
    // Formatted text draws as its text would; a null format draws nothing.
    const char* noFormat = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_EQ(nullptr, RenderUtility::DrawStringFormat(*mpView, params, Vector2(0.5f, 0.5f), noFormat));
#pragma GCC diagnostic pop
    EXPECT_NE(nullptr, RenderUtility::DrawStringFormat(*mpView, params, Vector2(0.5f, 0.5f), "%c%d", 'A', 7));
    // The two draws from before plus the formatted one; the null format added nothing.
    EXPECT_EQ(3u, Draws(10).size());

    Vector2 size;
    ASSERT_TRUE(RenderUtility::MeasureString(size, *mpView, params, "AB\nA", 4));
    // The width is that of the widest line, AB, at 2 x 6 = 12 pixels. The expected height is one
    // line height of 10 although the text has two lines. Both come back as fractions of the target
    // size.
    EXPECT_FLOAT_EQ(12.0f / 1280.0f, size.x);
    EXPECT_FLOAT_EQ(10.0f / 720.0f, size.y);
    // Sizes are returned relative to the target, so a width of 0 leaves nothing to divide by and
    // the call reports failure.
    params.mTargetSize[0] = 0;
    EXPECT_FALSE(RenderUtility::MeasureString(size, *mpView, params, "AB", 2));
    // Without a font of its own the default font is asked for, and there is none.
    params = Params2D();
    // Taking fresh parameters also restored the target width cleared above, so the missing font is
    // the one reason left for both calls to fail.
    EXPECT_EQ(nullptr, RenderUtility::DrawString(*mpView, params, Vector2(0, 0), "A", 1));
    EXPECT_FALSE(RenderUtility::MeasureString(size, *mpView, params, "A", 1));
}

// Text whose glyphs lie on two pages draws once per page, in the order the pages are first
// used, each draw holding the quads of its page's glyphs alone (the first page's are not written
// again when the further pages are laid out).
TEST_F(RenderUtilityDrawTest, StringsOnTwoPagesDrawEachPagesQuadsOnce) {
    Font font;
    font.mHeight = 10.0f;
    for (uint32_t character : {uint32_t('A'), uint32_t('B')}) {
        Font::GlyphInfo& glyph = font.mGlyphInfo[character];
        glyph.mWidth = 5.0f;
        glyph.mHeight = 7.0f;
        glyph.mXAdvance = 6.0f;
        // The page decides which draw a glyph's quad goes into: A on page 0, B on page 1.
        glyph.mTexturePage = character == 'A' ? 0 : 1;
    }
    DebugDraw2DParams params = Params2D();
    params.mpFont = &font;
    struct Case {
        const char* mpText;
        // Quads per draw in order of first use, not of page number: BAB meets page 1 first, so it
        // expects 2 quads for B and then 1 for A.
        uint32_t mQuads[2];
    };
    const Case cases[] = {{"ABAA", {3, 1}}, {"BAB", {2, 1}}, {"AB\nBB", {1, 3}}};
    // The cases share one pass and their draws pile up, so each case looks at the two records
    // after those already seen.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpText);
        const auto length = static_cast<int32_t>(std::strlen(c.mpText));
        ASSERT_NE(nullptr, RenderUtility::DrawString(*mpView, params, Vector2(0.5f, 0.5f), c.mpText, length));
        const std::vector<const RenderDraw*> draws = Draws(10);
        // Fatal on purpose, since the loop below indexes both new draws.
        ASSERT_EQ(seen + 2, draws.size());
        for (size_t d = 0; d < 2; ++d) {
            const uint32_t quads = c.mQuads[d];
            // Each quad takes 6 indices and 4 vertices: three quads are 18 indices over vertices 0
            // to 11. A range starting at 0 in both draws shows that each page has its own
            // vertices.
            EXPECT_EQ((DrawFacts{63, 0, 0, -1, 4, 0, 6 * quads, 0, 4 * quads - 1}), Facts(*draws[seen + d]))
                << d;
            // A lower bound instead of an exact size, because a record reused from the pool may be
            // larger than this text needs.
            EXPECT_GE(Capacity(*draws[seen + d]), 4 * quads);
        }
        seen = draws.size();
    }
}

TEST_F(RenderUtilityDrawTest, DrawColoursTurnLinearWithTheLightingVersion) {
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mLightingVersion = 1;
    // Replaces the answers given in SetUp for the rest of this test; TearDown clears them.
    RenderConfig::SetTestAnswers(answers);
    RenderUtility::DrawAxis(*mpView, Params3D(), 1.0f);
    RenderUtility::DrawBillboard(*mpView, Params2D(), Vector2(0.5f, 0.5f), Vector2(1, 1), 0.0f);
    // One draw with built-in vertex colours and one 2D draw, so both kinds of parameters are
    // covered. Using at() makes a missing draw fail with an exception instead of reading past the
    // end.
    for (const RenderDraw* draw : {Draws(6).at(0), Draws(10).at(0)}) {
        const auto* simple = BlockOf<BufferSimple>(*draw, eEffectParameter_BufferSimple);
        ASSERT_NE(nullptr, simple);
        // About 0.218 for 0.5 and 0.047 for 0.25; a channel of 1 stays 1.
        EXPECT_FLOAT_EQ(std::pow(0.5f, 2.2f), simple->sSimpleColor[0]);
        EXPECT_FLOAT_EQ(std::pow(0.25f, 2.2f), simple->sSimpleColor[1]);
        EXPECT_FLOAT_EQ(1.0f, simple->sSimpleColor[2]);
        EXPECT_FLOAT_EQ(1.0f, simple->sSimpleColor[3]);
    }
}

TEST_F(RenderUtilityDrawTest, DynamicDataGoesBackWithTheFrame) {
    const DebugLine3D lines[4] = {};
    RenderUtility::DrawLines(*mpView, Params3D(), lines, 4);
    RenderUtility::DrawLines(*mpView, Params3D(), lines, 4);
    // Each call takes a record of its own, even with the same lines, because both must keep their
    // data until the frame ends.
    EXPECT_EQ(2, mpFrame->GetUtilityDrawList().mCount);
    // The pool outlives single frames and may already hold records from earlier work, so the check
    // compares the count before and after instead of expecting a fixed number.
    const int32_t pooled = DynamicDrawPool::GetCount();
    mpFrame.reset();
    EXPECT_EQ(pooled + 2, DynamicDrawPool::GetCount());
}

TEST_F(RenderUtilityDrawTest, CursorsAreBillboardsOfTheirTextures) {
    // Runs before the handle below asks for the class description of K4Texture.
    RegisterRenderTypes();
    int32_t width = 0;
    int32_t height = 0;
    // The device resolution is global state, so it is kept here and put back at the end of the
    // test.
    RenderDevice::GetDeviceResolution(width, height);
    RenderDevice::SetDeviceResolution(1280, 720, 0.0f);
    Cursor::Initialize();
    // The handle's object is the fixture's own texture, passed by address, so the cursors that use
    // it are destroyed inside the test while mTexture still exists.
    const Handle<K4Texture> handle(HandleObjectCache::CreateUncachedInfo(
        Symbol("cursor.d3dtx"), &mTexture, GetMetaClassDescription<K4Texture>(), false));
    Cursor* mouse = Cursor::GetFirst();
    ASSERT_NE(nullptr, mouse);
    Cursor* second = Cursor::Create();
    ASSERT_NE(nullptr, second);
    Cursor* hidden = Cursor::Create();
    ASSERT_NE(nullptr, hidden);
    mouse->SetTexture(handle);
    mouse->SetVisible(true);
    mouse->SetPositionNoMove(InputPoint{640, 360});
    mouse->SetSize(32.0f);
    mouse->SetOffset(Vector2(4.0f, 2.0f));
    // No texture of its own: the first cursor's. Its position is clamped into the device.
    second->SetVisible(true);
    second->SetPositionNoMove(InputPoint{2000, -50});
    second->SetOffset(Vector2(0.0f, 0.0f));
    // This cursor has a texture but is not made visible, so its visibility alone keeps it from
    // being drawn.
    hidden->SetTexture(handle);

    RenderUtility::DrawCursors(*mpView);
    const std::vector<const RenderDraw*> draws = Draws(10);
    ASSERT_EQ(1u, draws.size()) << "the second cursor sits at the right edge: culled";
    const RenderDraw& draw = *draws[0];
    EXPECT_EQ((DrawFacts{9, 0, 0, 5, 5, 0, 4, 0, 3}), Facts(draw));
    // All 64 bits set, the largest sort key there is.
    EXPECT_EQ(~uint64_t{0}, draw.mSortKey);
    EXPECT_EQ(1u, Field(draw, eRenderState_BlendEnable));
    EXPECT_EQ(0u, Field(draw, eRenderState_DepthTest));
    const auto* object = BlockOf<BufferObject>(draw, eEffectParameter_BufferObject);
    ASSERT_NE(nullptr, object);
    // ((640 + 4) / 1280, (360 - 2) / 720) of the device: pixel (644, 358), 32 pixels wide.
    EXPECT_FLOAT_EQ(32.0f, object->sWorldMatrix[0][0]);
    EXPECT_FLOAT_EQ(644.0f, object->sWorldMatrix[0][3]);
    EXPECT_FLOAT_EQ(358.0f, object->sWorldMatrix[1][3]);

    // Moved in, the second cursor draws with the first one's texture.
    second->SetPositionNoMove(InputPoint{100, 100});
    RenderUtility::DrawCursors(*mpView);
    // The pass still holds the first call's draw, and the second call adds two, one for each
    // visible cursor now inside the target: 1 + 2 = 3.
    EXPECT_EQ(3u, Draws(10).size());
    Cursor::DestroyAll();
    RenderDevice::SetDeviceResolution(width, height, 0.0f);
}

} // namespace render_utility_draw_test
