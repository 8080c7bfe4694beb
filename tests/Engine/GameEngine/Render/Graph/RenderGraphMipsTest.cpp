// Mip chains recorded by the render utility into a frame's graph and run on the null device:
// the views, passes, names and read counts they add, the binds, viewports and draws of the
// device's call log against sequences worked out by hand, and the temporaries of a blurred
// chain back in the pool after the frame.
#include "GameEngine/Render/Graph/RenderGraphMips.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GraphDeviceTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/MipGeneration.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace render_graph_mips_test {

// Temporaries every case allocates, in this order: two colour targets of one description
// (ids 70 and 71, clear colours differing), a depth target (72), a colour target of another
// size (73).
constexpr int32_t kColorA = 70;
constexpr int32_t kColorB = 71;
constexpr int32_t kDepth = 72;
constexpr int32_t kSmall = 73;

struct GraphMipsTest : graph_device_test::GraphDeviceFixture {
    GraphMipsTest() : GraphDeviceFixture(0x40000) { RenderGraphInstallUtilityHooks(); }
    ~GraphMipsTest() override { RenderUtility::SetGraphHooks(RenderUtilityGraphHooks()); }

    // A frame with a frame context (the mip records' heap and frame number) and its registry.
    struct Frame {
        explicit Frame(LinearHeap& heap)
            : mpContext(heap.NewObject<GFXFrameContext>(heap, 9u, 0u)), mFrame(heap, 9, mpContext),
              mRegistry(heap) {
            mpScene = mFrame.AddEmptyRenderScene();
        }
        GFXFrameContext* mpContext;
        RenderFrame mFrame;
        RenderTargetRegistry mRegistry;
        RenderScene* mpScene = nullptr;
    };

    // No effect cache holds the mip programs here and the utility shapes are not built: every
    // draw of the graph gets the test program and a triangle of the test vertex state, so that
    // it reaches the device.
    void GiveDrawsTheTestProgram(const RenderSceneView& view) {
        for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::eSubView) {
                GiveDrawsTheTestProgram(*static_cast<const RenderSubViewLink*>(child)->mpView);
                continue;
            }
            const auto* pass = static_cast<const RenderPass*>(child);
            for (RenderDraw* draw = pass->GetDrawList().mpDraws; draw != nullptr; draw = draw->mpNext) {
                EXPECT_EQ(nullptr, draw->mpProgram);
                draw->mpProgram = &mProgram;
                draw->mpVertexState = &mVertexState;
                draw->mPrimitiveType = 4;
                draw->mCount = 3;
            }
        }
    }

    // Finishes and executes frame: the events of RunFrame.
    std::vector<std::string> Run(Frame& frame, bool* drewBackBuffer = nullptr) {
        return RunFrame(frame.mFrame, frame.mRegistry, drewBackBuffer);
    }
};

using Events = std::vector<std::string>;

// A 1000 x 600 target of ten levels.
int32_t Target(RenderTargetRegistry& registry, int32_t width, int32_t height, int32_t mips) {
    RenderTargetDescription description;
    description.mWidth = width;
    description.mHeight = height;
    description.mMipCount = mips;
    description.mFormat = eRenderTargetUsage_RGBA8;
    return registry.AllocateRenderTarget(description);
}

// The level sizes of 1000 x 600, worked out by halving: levels 1 to 9.
const int32_t kLevelSizes[9][2] = {{500, 300}, {250, 150}, {125, 75}, {62, 37}, {31, 18},
                                   {15, 9},    {7, 4},     {3, 2},    {1, 1}};

// Blurred: per level a child view (its own binding level) writing a temporary of the level's
// size, then a pass of the view writing the level from it; nine temporaries, all back in the
// pool once the frame has run.
TEST_F(GraphMipsTest, BlurredChainOf1000By600RunsAndGivesItsTemporariesBack) {
    Frame frame(mHeap);
    const int32_t id = Target(frame.mRegistry, 1000, 600, 10);
    RenderSceneView& view = *frame.mFrame.AppendView(*frame.mpScene, RenderSceneViewDescription());
    ASSERT_TRUE(RenderUtility::GenerateMips(view, frame.mRegistry, {id, 1}, -1));

    // The children of the view: child view 1, pass 1, child view 2, pass 2, ...
    ASSERT_EQ(18, view.GetChildCount());
    const RenderViewChild* child = view.GetFirstChild();
    for (int32_t level = 1; level <= 9; ++level) {
        const std::string n = std::to_string(level);
        ASSERT_EQ(RenderViewChild::eSubView, child->mClass);
        const auto* link = static_cast<const RenderSubViewLink*>(child);
        EXPECT_TRUE(link->mbPush && link->mbPop && !link->mbUnbind);
        const RenderSceneView& sub = *link->mpView;
        EXPECT_EQ("ComputeMipMaps" + n + " SubView", std::string(sub.GetName()));
        ASSERT_EQ(1, sub.GetChildCount());
        const auto& horizontal = *static_cast<const RenderPass*>(sub.GetFirstChild());
        EXPECT_EQ("Generate Mip " + n, std::string(horizontal.GetName()));
        const int32_t temporary = horizontal.GetDescription().mTargets.mColor[0].mId;
        EXPECT_NE(id, temporary);
        EXPECT_EQ(0, horizontal.GetDescription().mTargets.mColor[0].mMip);
        EXPECT_FALSE(horizontal.GetDescription().mbClearOnTargetChange);
        EXPECT_EQ(eRenderPass_None, horizontal.GetPassId());
        EXPECT_EQ(2, horizontal.GetDescription().mPassClass);
        EXPECT_EQ(kLevelSizes[level - 1][0], horizontal.GetWidth()) << level;
        EXPECT_EQ(kLevelSizes[level - 1][1], horizontal.GetHeight()) << level;
        EXPECT_EQ(1, horizontal.GetDrawList().mDrawCount);
        // Written by the horizontal pass (attached), read by it and by the vertical one.
        EXPECT_EQ(3, frame.mRegistry.GetRenderTargetUseCount(temporary)) << level;

        child = child->mpNext;
        ASSERT_EQ(RenderViewChild::ePass, child->mClass);
        const auto& vertical = *static_cast<const RenderPass*>(child);
        EXPECT_EQ("Generate Mip " + n + " Pass1", std::string(vertical.GetName()));
        EXPECT_EQ(id, vertical.GetDescription().mTargets.mColor[0].mId);
        EXPECT_EQ(level, vertical.GetDescription().mTargets.mColor[0].mMip);
        EXPECT_EQ(2, vertical.GetInputs().GetCount());
        EXPECT_EQ(1, vertical.GetDrawList().mDrawCount);
        child = child->mpNext;
    }
    EXPECT_EQ(nullptr, child);

    GiveDrawsTheTestProgram(view);
    Events expected;
    std::string previous = "viewport 0 0 0 0";
    for (const auto& size : kLevelSizes) {
        const std::string viewport =
            "viewport 0 0 " + std::to_string(size[0]) + " " + std::to_string(size[1]);
        // The child view's binding level: the temporary, not cleared; its pop puts back what
        // was bound before (nothing before level 1, else the level above), then the level.
        expected.insert(expected.end(), {"bind", viewport, "draw 3"});
        if (&size != &kLevelSizes[0]) {
            expected.push_back("bind");
        }
        expected.insert(expected.end(), {previous, "bind", viewport, "draw 3"});
        previous = viewport;
    }
    EXPECT_EQ(expected, Run(frame));
    EXPECT_EQ(0, RenderTargetPool::GetInUseCount()) << "every temporary back in the pool";
    EXPECT_EQ(0, RenderDevice::GetRenderTargetStackDepth());
}

// Plain chains add one pass per level to the view itself; a target of one level, or an id the
// registry does not know, adds nothing.
TEST_F(GraphMipsTest, PlainChainsAndTargetsWithNothingToDo) {
    struct Case {
        const char* mName;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mMips;
        bool mbKnown;
        bool mResult;
        // The pass sizes, level 1 first.
        std::vector<std::pair<int32_t, int32_t>> mSizes;
        // What running the frame logs; null: the frame is not run.
        const Events* mpExpected;
    };
    const Events eightByFour = {"bind", "viewport 0 0 4 2", "draw 3", "bind", "viewport 0 0 2 1", "draw 3"};
    const Events none;
    const Case cases[] = {
        {"three levels of 8 x 4", 8, 4, 3, true, true, {{4, 2}, {2, 1}}, &eightByFour},
        {"7 x 1 keeps a height of 1", 7, 1, 3, true, true, {{3, 1}, {1, 1}}, nullptr},
        {"one level", 8, 4, 1, true, true, {}, &none},
        {"unknown id", 8, 4, 3, false, false, {}, &none},
    };
    for (const Case& c : cases) {
        mHeap.Reset();
        Frame frame(mHeap);
        const int32_t id = Target(frame.mRegistry, c.mWidth, c.mHeight, c.mMips);
        RenderSceneView& view = *frame.mFrame.AppendView(*frame.mpScene, RenderSceneViewDescription());
        EXPECT_EQ(c.mResult,
                  RenderUtility::GenerateMips(view, frame.mRegistry, {c.mbKnown ? id : id + 50, 0}, -1))
            << c.mName;
        EXPECT_EQ(static_cast<int32_t>(c.mSizes.size()), view.GetChildCount()) << c.mName;
        int32_t level = 1;
        for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
            ASSERT_EQ(RenderViewChild::ePass, child->mClass);
            const auto& pass = *static_cast<const RenderPass*>(child);
            EXPECT_EQ("Generate Mip " + std::to_string(level), std::string(pass.GetName()));
            EXPECT_EQ(level, pass.GetDescription().mTargets.mColor[0].mMip);
            EXPECT_EQ(1, pass.GetInputs().GetCount());
            EXPECT_EQ(c.mSizes[level - 1], std::make_pair(pass.GetWidth(), pass.GetHeight())) << c.mName;
            ++level;
        }
        if (c.mpExpected != nullptr) {
            GiveDrawsTheTestProgram(view);
            EXPECT_EQ(*c.mpExpected, Run(frame)) << c.mName;
        }
    }
}

// Without the hooks (or for a view in no frame) the utility cannot reach a graph.
TEST_F(GraphMipsTest, WithoutHooksOrFrameNothingIsRecorded) {
    Frame frame(mHeap);
    const int32_t id = Target(frame.mRegistry, 8, 4, 3);
    RenderSceneView& view = *frame.mFrame.AppendView(*frame.mpScene, RenderSceneViewDescription());
    RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
    EXPECT_FALSE(RenderUtility::GenerateMips(view, frame.mRegistry, {id, 0}, -1));
    RenderGraphInstallUtilityHooks();
    RenderSceneView outside(mHeap, RenderSceneViewDescription());
    EXPECT_FALSE(RenderUtility::GenerateMips(outside, frame.mRegistry, {id, 0}, -1));
    EXPECT_EQ(0, view.GetChildCount());
    EXPECT_EQ(0, outside.GetChildCount());
}

// Array mips reach the graph the same way: a target of one level takes nothing and answers
// true, an unknown id false; neither adds a pass.
TEST_F(GraphMipsTest, ArrayMipsOfTargetsWithNothingToDo) {
    Frame frame(mHeap);
    const int32_t single = Target(frame.mRegistry, 64, 64, 1);
    RenderSceneView& view = *frame.mFrame.AppendView(*frame.mpScene, RenderSceneViewDescription());
    DynamicDrawList draws;
    const MipRectangle quarter{0.5f, 0.0f, 0.5f, 0.5f};
    EXPECT_TRUE(RenderUtility::GenerateArrayMips(view, frame.mRegistry, draws, single, 2, &quarter, 1, -1));
    EXPECT_FALSE(
        RenderUtility::GenerateArrayMips(view, frame.mRegistry, draws, single + 50, 2, &quarter, 1, -1));
    EXPECT_EQ(0, view.GetChildCount());
    EXPECT_EQ(0, draws.mCount);
}

} // namespace render_graph_mips_test
