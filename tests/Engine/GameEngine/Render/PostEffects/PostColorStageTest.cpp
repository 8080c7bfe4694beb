// The colour, glow and temporal stages as passes of a view: which rows of the post-effect table
// each renders, into which view or sub-view, the feature bits of the final colour effect, and
// the temporal resolve's history from frame to frame.
// Without a frame context nothing draws, so every row records its pass (named after its effect)
// and the structure is what is checked.
#include "GameEngine/Render/PostEffects/PostColorStage.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Frame/Post/PostColorSettings.h"
#include "Render/Frame/Post/PostEffectTable.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace post_color_stage_test {

namespace PCS = PostColorSettings;

// The names of a view's children: passes by name, sub-views as "[name]".
std::vector<std::string> ChildNames(const RenderSceneView& view) {
    std::vector<std::string> names;
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::eSubView) {
            names.push_back(
                "[" + std::string(static_cast<const RenderSubViewLink*>(child)->mpView->GetName()) + "]");
        } else {
            names.push_back(static_cast<const RenderPass*>(child)->GetName());
        }
    }
    return names;
}

const RenderSceneView* SubView(const RenderSceneView& view, const char* name) {
    for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
        if (child->mClass == RenderViewChild::eSubView) {
            const RenderSceneView* sub = static_cast<const RenderSubViewLink*>(child)->mpView;
            if (std::string(sub->GetName()) == name) {
                return sub;
            }
        }
    }
    return nullptr;
}

std::string Row(int32_t row) {
    return RenderGetPostEffectName(row);
}

class PostColorStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mFeatureRow |= 1u << RenderConfig::eFeature_DepthOfField;
        RenderConfig::SetTestAnswers(answers);
        RenderTargetTable::Build(0);
        PostEffectTable::Build(0, 0);
    }
    void TearDown() override { RenderConfig::ClearTestAnswers(); }

    // A frame of viewport width x height with one view of camera, whose scene passes wrote the
    // targets the stages read (recorded rows read every input, so producers of targets the
    // scene writes would otherwise be rendered on their behalf).
    void MakeFrame(int32_t width, int32_t height, Camera* camera) {
        mpFrame = std::make_unique<RenderFrame>(mHeap, 1, nullptr);
        mpRegistry = std::make_unique<RenderTargetRegistry>(mpFrame->GetHeap());
        mpRegistry->SetFixedTargetViewport(width, height, 1.0f);
        for (int32_t id :
             {eRenderTargetID_BackBufferHDR, eRenderTargetID_BackBufferHDR_MSAA, eRenderTargetID_GBuffer1,
              eRenderTargetID_GBuffer1_MSAA, eRenderTargetID_LinearDepth,
              eRenderTargetID_AlphaMeshLinearDepth, eRenderTargetID_RadialBlur, eRenderTargetID_GlowIntensity,
              eRenderTargetID_Velocity}) {
            mpRegistry->AddRenderTargetUse(id);
        }
        RenderScene* scene = mpFrame->AddEmptyRenderScene();
        ASSERT_NE(scene, nullptr);
        RenderSceneViewDescription description;
        description.mpCamera = camera;
        mpView = mpFrame->AppendView(*scene, description);
        ASSERT_NE(mpView, nullptr);
    }
    void TearDownFrame() {
        mpRegistry.reset();
        mpFrame.reset();
        mHeap.Reset();
    }

    LinearHeap mHeap{0x100000};
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderTargetRegistry> mpRegistry;
    RenderSceneView* mpView = nullptr;
};

// The colour stage by the camera's depth of field: off (no amounts) merges and renders the final
// colour effect alone; amounts whose blur reaches one pixel prepare the half-size picture and
// render no blur row, but the effect still gets the separate-blur bits; a longer reach renders
// the four separate blurs, for a near or a far amount. Every depth-of-field row goes into
// the "Depth-of-Field" sub-view, the final colour effect into the view, after it; the medium
// quality (the preference's default) adds its bit.
TEST_F(PostColorStageTest, DepthOfFieldRowsFollowTheBlurReach) {
    ASSERT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_DepthOfField));
    const std::vector<std::string> prepareOnly = {Row(56)};
    const std::vector<std::string> separateBlurs = {Row(56), Row(61), Row(62), Row(63), Row(64)};
    const uint64_t blurBits =
        PCS::kFeatureDepthOfField | PCS::kFeatureDepthOfFieldNoMRT | PCS::kFeatureDepthOfFieldMedium;
    struct Case {
        const char* mName;
        bool mbCameraDOF;
        float mNear;
        float mFar;
        int32_t mWidth;
        int32_t mHeight;
        std::vector<std::string> mSubRows;
        uint64_t mFeatures;
    };
    const Case cases[] = {
        {"camera depth of field off", false, 0.5f, 0.5f, 1280, 720, {}, 0},
        {"both amounts 0", true, 0.0f, 0.0f, 1280, 720, {}, 0},
        {"a reach of one pixel", true, 0.5f, 0.0f, 64, 32, prepareOnly, blurBits},
        {"a near reach of several pixels", true, 0.5f, 0.0f, 1280, 720, separateBlurs, blurBits},
        {"a far amount alone", true, 0.0f, 4.0f, 1280, 720, separateBlurs, blurBits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Camera camera;
        camera.mbDOFEnabled = c.mbCameraDOF;
        camera.mDOFNearMax = c.mNear;
        camera.mDOFFarMax = c.mFar;
        MakeFrame(c.mWidth, c.mHeight, &camera);
        const PostColorStageResult result = RenderPostColor(*mpView, *mpRegistry, nullptr, false);
        EXPECT_TRUE(result.mbRendered);
        EXPECT_EQ(result.mbDepthOfField, !c.mSubRows.empty());
        EXPECT_EQ(result.mFeatures, c.mFeatures);
        std::vector<std::string> main = {Row(1)};
        if (!c.mSubRows.empty()) {
            main.push_back("[Depth-of-Field]");
        }
        main.push_back(Row(0));
        EXPECT_EQ(ChildNames(*mpView), main);
        const RenderSceneView* sub = SubView(*mpView, "Depth-of-Field");
        if (!c.mSubRows.empty()) {
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(ChildNames(*sub), c.mSubRows);
        }
        TearDownFrame();
    }
}

// The final colour effect draws into the back buffer target, or into the device back buffer when
// asked.
TEST_F(PostColorStageTest, TheFinalColourEffectDrawsIntoTheDeviceBackBufferWhenAsked) {
    for (bool toBackBuffer : {false, true}) {
        SCOPED_TRACE(toBackBuffer);
        MakeFrame(640, 360, nullptr);
        ASSERT_TRUE(RenderPostColor(*mpView, *mpRegistry, nullptr, toBackBuffer).mbRendered);
        const RenderViewChild* last = mpView->GetFirstChild();
        while (last != nullptr && last->mpNext != nullptr) {
            last = last->mpNext;
        }
        ASSERT_NE(last, nullptr);
        ASSERT_EQ(last->mClass, RenderViewChild::ePass);
        const RenderPassDescription& made = static_cast<const RenderPass*>(last)->GetDescription();
        EXPECT_EQ(made.mbToBackBuffer, toBackBuffer);
        EXPECT_EQ(made.mTargets.mColor[0].mId, toBackBuffer ? -1 : eRenderTargetID_BackBuffer);
        TearDownFrame();
    }
}

// Glow: the fourth blur in a "Glow" sub-view, which first renders the prepare and the blurs
// before it, then the composite onto the HDR colour in the view itself.
TEST_F(PostColorStageTest, GlowRendersItsRows) {
    MakeFrame(640, 360, nullptr);
    ASSERT_TRUE(RenderGlow(*mpView, *mpRegistry, nullptr));
    EXPECT_EQ(ChildNames(*mpView), (std::vector<std::string>{"[Glow]", Row(2)}));
    const RenderSceneView* glow = SubView(*mpView, "Glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(ChildNames(*glow), (std::vector<std::string>{Row(3), Row(6), Row(7), Row(8)}));
    TearDownFrame();
}

// The temporal resolve over a run of frames, single-sampled and multisampled: the first frame
// has no history and copies (or resolves) the scene colour; the next blends with the frame
// before, whose anti-aliasing output texture is the one it binds as history; a camera cut
// resolves as a first frame again but still leaves its output as the next frame's history;
// released textures (a new configuration) start over. Each frame registers a texture of its
// own as the anti-aliasing output and the linear depth.
TEST_F(PostColorStageTest, TheTemporalResolveBlendsWithTheFrameBeforeUnlessCutOrReleased) {
    for (bool multisampled : {false, true}) {
        SCOPED_TRACE(multisampled);
        const int32_t plain = multisampled ? 26 : 25;
        const int32_t blend = multisampled ? 27 : 24;
        struct Step {
            bool mbCut;
            bool mbReleaseBefore;
            int32_t mRow;
        };
        const Step steps[] = {{false, false, plain}, {false, false, blend}, {false, false, blend},
                              {true, false, plain},  {false, false, blend}, {false, true, plain},
                              {false, false, blend}};
        PostEffectState state;
        K4Texture* lastOutput = nullptr;
        for (size_t k = 0; k < std::size(steps); ++k) {
            SCOPED_TRACE(k);
            if (steps[k].mbReleaseBefore) {
                state.ReleaseTextures();
                lastOutput = nullptr;
            }
            K4Texture* const history = state.mTAAHistory[1];
            EXPECT_EQ(history, lastOutput) << "the history is the last frame's output";
            MakeFrame(640, 360, nullptr);
            ASSERT_TRUE(RenderTAAResolve(*mpView, *mpRegistry, multisampled, steps[k].mbCut, state));
            EXPECT_EQ(ChildNames(*mpView), (std::vector<std::string>{Row(steps[k].mRow)}));
            K4Texture* const output =
                mpRegistry->GetRenderTargetTexture(eRenderTargetID_BackBufferHDR_TAAOutput);
            K4Texture* const depth = mpRegistry->GetRenderTargetTexture(eRenderTargetID_LinearDepth);
            ASSERT_NE(output, nullptr);
            ASSERT_NE(depth, nullptr);
            EXPECT_NE(output, history) << "a frame never writes the history it reads";
            EXPECT_EQ(state.mTAAHistory[1], output);
            EXPECT_EQ(state.mLinearDepthHistory[1], depth);
            lastOutput = output;
            TearDownFrame();
        }
        state.ReleaseTextures();
        EXPECT_EQ(state.mTAAHistory[0], nullptr);
        EXPECT_EQ(state.mTAAHistory[1], nullptr);
        EXPECT_EQ(state.mLinearDepthHistory[1], nullptr);
    }
}

} // namespace post_color_stage_test
