// Mip chains recorded by the render utility into a frame's graph and run on the null device:
// the views, passes, names and read counts they add, the binds, viewports and draws of the
// device's call log against sequences worked out by hand, and the temporaries of a blurred
// chain back in the pool after the frame.
#include "GameEngine/Render/Graph/RenderGraphMips.h"

#include "GameEngine/Render/Graph/RenderFrame.h"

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

namespace W = ShaderPackageWriter;

GFXVertexStateRecord gVertexRecord;
const GFXVertexStateRecord* AnyVertexState(const EffectProgram*, K4GFXVertexState*, uint32_t, uint32_t,
                                           uint32_t) {
    return &gVertexRecord;
}

// Temporaries every case allocates, in this order: two colour targets of one description
// (ids 70 and 71, clear colours differing), a depth target (72), a colour target of another
// size (73).
constexpr int32_t kColorA = 70;
constexpr int32_t kColorB = 71;
constexpr int32_t kDepth = 72;
constexpr int32_t kSmall = 73;

struct GraphMipsTest : testing::Test {
    GraphMipsTest() {
        RenderGraphInstallUtilityHooks();
        EffectParameterTableInitialize();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Lines);
        mDevice.SetFaultHandler([this](const std::string& message) { mFaults.push_back(message); });
        GFXPlatformInitialize(&mDevice);
        mBackBuffer = Texture(64, 32, eSurface_RGBA8);
        mBackDepth = Texture(64, 32, eSurface_DepthStencil32);
        RenderDevice::SetBackBufferTextures(mBackBuffer.get(), mBackDepth.get());
        // A program of one pass whose shaders read nothing, so every draw reaches the device.
        mVertex = Shader(0);
        mPixel = Shader(1);
        mpPlatformProgram = std::make_unique<EffectProgram>(mVertex.get(), mPixel.get(), nullptr);
        mPass.mpPlatformProgram = mpPlatformProgram.get();
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        mProgram.mState = eEffectProgram_Ready;
        EffectDraw::SetVertexStateSource(&AnyVertexState);
    }
    ~GraphMipsTest() override {
        EffectDraw::SetVertexStateSource(nullptr);
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderDevice::UnbindAllTargets();
        RenderDevice::RestoreAfterUnbind();
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        RenderDevice::SetBackBufferTextures(nullptr, nullptr);
        RenderTargetPool::DestroyAll();
        mpPlatformProgram.reset();
        mVertex.reset();
        mPixel.reset();
        mBackBuffer.reset();
        mBackDepth.reset();
        GFXPlatformShutdown();
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }
    static std::unique_ptr<K4Texture> Texture(int32_t width, int32_t height, int32_t format) {
        auto texture = std::make_unique<K4Texture>();
        K4TextureCreateParams params;
        params.mFormat = format;
        params.mWidth = static_cast<uint16_t>(width);
        params.mHeight = static_cast<uint16_t>(height);
        params.mUsage = eResourceUsage_RenderTarget;
        EXPECT_TRUE(texture->CreateFromParams(params));
        return texture;
    }
    std::unique_ptr<EffectShader> Shader(uint32_t kind) {
        const std::vector<uint8_t> blob = W::BuildBlob(kind, kind == 0 ? 1 : 0, {}, "void main() {}\n");
        std::unique_ptr<EffectShader> shader = EffectShader::Create(&mDevice, kind, blob.data(), blob.size());
        EXPECT_NE(nullptr, shader);
        return shader;
    }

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

    // Finishes and executes the frame; the device calls it made, reduced to what the cases
    // compare: "bind" (a target set bound), "colour r g b a", "depth flags value stencil",
    // "viewport x y w h" (only the last of a run of viewports), "draw count".
    std::vector<std::string> Run(Frame& frame, bool* drewBackBuffer = nullptr) {
        EXPECT_TRUE(frame.mFrame.Finish(frame.mRegistry, Color(0.25f, 0.5f, 0.75f, 1.0f), 1.0f));
        mDevice.ClearCallLog();
        GFXRenderStatistics statistics;
        const bool drew = frame.mFrame.Execute(*GFXPlatformContext::Get(), statistics);
        if (drewBackBuffer != nullptr) {
            *drewBackBuffer = drew;
        }
        std::vector<std::string> events;
        char text[160];
        for (const std::string& line : mDevice.GetCallLog()) {
            unsigned view = 0;
            unsigned flags = 0;
            unsigned stencil = 0;
            float v[6] = {};
            if (line.rfind("SetRenderTargets", 0) == 0) {
                // The frame's own unbind at its end is not a bind of a pass.
                if (line != "SetRenderTargets 0 0 0 0 0 0 0 0 depth 0") {
                    events.push_back("bind");
                }
                continue;
            }
            if (std::sscanf(line.c_str(), "ClearRenderTarget %u %g %g %g %g", &view, &v[0], &v[1], &v[2],
                            &v[3]) == 5) {
                std::snprintf(text, sizeof text, "colour %g %g %g %g", v[0], v[1], v[2], v[3]);
            } else if (std::sscanf(line.c_str(), "ClearDepthStencil %u %u %g %u", &view, &flags, &v[0],
                                   &stencil) == 4) {
                std::snprintf(text, sizeof text, "depth %u %g %u", flags, v[0], stencil);
            } else if (std::sscanf(line.c_str(), "SetViewport %g %g %g %g %g %g", &v[0], &v[1], &v[2], &v[3],
                                   &v[4], &v[5]) == 6) {
                std::snprintf(text, sizeof text, "viewport %g %g %g %g", v[0], v[1], v[2], v[3]);
                if (!events.empty() && events.back().rfind("viewport", 0) == 0) {
                    events.back() = text;
                    continue;
                }
            } else if (line.rfind("Draw ", 0) == 0) {
                unsigned count = 0;
                std::sscanf(line.c_str(), "Draw %u", &count);
                std::snprintf(text, sizeof text, "draw %u", count);
            } else {
                continue;
            }
            events.emplace_back(text);
        }
        return events;
    }

    GFXDevice_Null mDevice;
    std::vector<std::string> mFaults;
    LinearHeap mHeap{0x40000};
    std::unique_ptr<K4Texture> mBackBuffer;
    std::unique_ptr<K4Texture> mBackDepth;
    std::unique_ptr<EffectShader> mVertex;
    std::unique_ptr<EffectShader> mPixel;
    std::unique_ptr<EffectProgram> mpPlatformProgram;
    K4EffectCachePass mPass;
    K4EffectCacheProgram mProgram;
    K4GFXVertexState mVertexState;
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
