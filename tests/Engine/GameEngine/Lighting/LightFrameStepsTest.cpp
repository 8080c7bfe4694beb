// The light manager's two frame steps on a render scene of one camera view: the light view taken
// from the camera, the tile table, the collected lights; then the finishing step's uploads: the
// light-environment buffer sized by the tiles in use (20 x A + 80 x E words with three entries,
// replaced when a fourth comes into use), the ambient blocks of the groups an ambient light names,
// the group and tile-group parameter sets bound at their blocks, the key-light flag words, the
// per-light table of the lighting mode (remade once when the mode changes, none at mode 2) and
// the statistics ring.
#include "Core/Math/Quaternion.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightClustering.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightShaderData.h"
#include "Render/Lighting/RenderWarningLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace light_frame_steps_test {

float WordFloat(const uint32_t* words, uint64_t index) {
    float value;
    std::memcpy(&value, &words[index], 4);
    return value;
}

// The binding of id in the newest group of set that holds it: {pointer, word offset or value}.
EffectParameterGroup::Slot Binding(const EffectParameterSet& set, int32_t id) {
    EXPECT_NE(set.mpGroup, nullptr);
    for (const EffectParameterSet* record = &set; record != nullptr && record->mpGroup != nullptr;
         record = record->mpOlder) {
        if (const EffectParameterGroup::Entry* entry = record->mpGroup->FindEntry(id)) {
            return record->mpGroup->GetSlot(*entry);
        }
    }
    ADD_FAILURE() << "no binding of " << id;
    return {0, 0};
}

uint64_t BlockWords(int32_t id) {
    return (static_cast<uint64_t>(EffectParameterGetDesc(id).mSize) + 63) / 64 * 64;
}

// A camera at the origin with its world matrix the identity, looking along world +Z, its
// frustum that of its 320 x 200 pass.
class LightFrameStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EffectParameterTableInitialize();
        RenderConfig::Create();
        RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
        RenderConfig::SetLightVisibilityThreshold(0.0f, 1);
        RenderConfig::SetLightVisibilityThreshold(0.0f, 2);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(200.0f);
        mCamera.SetAspectRatio(320.0f / 200.0f);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetWorldMatrix(Matrix4());
    }
    void TearDown() override {
        mLights.clear();
        mManager.reset();
        RenderConfig::Destroy();
    }

    EnvironmentLight& AddLight(int32_t type, int32_t mobility, uint32_t groups, const Vector3& position) {
        auto light = std::make_unique<EnvironmentLight>();
        EnvLightDesc& desc = light->mDesc;
        desc.mType = type;
        desc.mMobility = mobility;
        desc.mRadius = 4.0f;
        desc.mWorldTransform.mTrans = position;
        desc.mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
        desc.mIntensity = 2.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mIntensityDiffuse = 1.0f;
        desc.mIntensitySpecular = 0.5f;
        desc.mColorCorrectOverride = 1.0f;
        desc.mVisibleThresholdScale = 1.0f;
        desc.mGroups = groups;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        mManager->AddEnvironmentLight(light.get());
        light->mpLightManager = mManager.get();
        mLights.push_back(std::move(light));
        return *mLights.back();
    }

    // A render scene whose one camera view has a main opaque pass of 320 x 200 and, unless
    // culls is false, culls against the camera as the frame builder's main view does.
    RenderSceneView* MakeView(RenderFrame& frame, bool culls = true) {
        RenderSceneDescription sceneDescription;
        RenderScene* scene = frame.AddSceneRenderScene(sceneDescription);
        EXPECT_NE(scene, nullptr);
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        if (culls) {
            if (frame.GetCullingFrame() == nullptr) {
                frame.Begin();
            }
            description.mpCullingData = RenderAddCameraCullingView(frame, &mCamera, 0.0f, 0);
            EXPECT_NE(description.mpCullingData, nullptr);
        }
        RenderSceneView* view = frame.AppendView(*scene, description);
        EXPECT_NE(view, nullptr);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        pass.mWidth = 320;
        pass.mHeight = 200;
        EXPECT_NE(view->AddPass(pass), nullptr);
        mRenderScene = scene;
        return view;
    }

    LightFrameInputs Inputs(RenderSceneView* view) {
        LightFrameInputs inputs;
        inputs.mpHeap = &mHeap;
        inputs.mpRenderScene = mRenderScene;
        inputs.mpCamera = &mCamera;
        inputs.mpMainView = view;
        return inputs;
    }

    LinearHeap mHeap{0x40000};
    Camera mCamera;
    // Registered tiles and probes outlive the manager, which detaches them when it goes.
    EnvironmentTile mTiles[3];
    LightProbe mProbes[3];
    RenderScene* mRenderScene = nullptr;
    std::vector<std::unique_ptr<EnvironmentLight>> mLights;
    std::unique_ptr<LightManager> mManager = std::make_unique<LightManager>(nullptr);
};

TEST_F(LightFrameStepsTest, BuildFrameTakesTheCameraViewAndCollectsTheLightsInFront) {
    LinearHeap frameHeap(0x10000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* view = MakeView(frame);
    // With a light threshold the light far to the side of the view covers nothing of it.
    RenderConfig::SetLightVisibilityThreshold(0.001f, 0);
    EnvironmentLight& front = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(0, 0, 20));
    EnvironmentLight& aside =
        AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(1000, 0, 20));

    LightFrameContext record;
    record.SetQuality(0);
    mManager->BuildFrame(record, Inputs(view));
    ASSERT_EQ(record.mViewCount, 1u);
    const LightViewEntry& entry = record.mpViews[0];
    EXPECT_EQ(entry.mpView, view);
    EXPECT_EQ(entry.mpCullView, view->GetDescription().mpCullingData);
    EXPECT_EQ(entry.mWidth, 320u);
    EXPECT_EQ(entry.mHeight, 200u);
    EXPECT_FLOAT_EQ(entry.mNear, 0.5f);
    EXPECT_FLOAT_EQ(entry.mFar, 200.0f);
    EXPECT_EQ(record.mpView, mRenderScene);
    EXPECT_EQ(record.mTileCount, 1u);
    EXPECT_EQ(record.mTileCapacity, 1u);
    EXPECT_EQ(record.mShadowLayerCount, 8u);
    ASSERT_NE(record.mpKeyLightEntries, nullptr);
    // The light in front of the camera is visible with its depths in the main view; the one
    // aside is filed as culled from the far end.
    ASSERT_EQ(record.mVisibleCount, 1u);
    EXPECT_EQ(record.mpVisibleLights[0].mpLight, &front);
    EXPECT_EQ(record.mpVisibleLights[0].mViewMask, 1u);
    EXPECT_NEAR(record.mpVisibleLights[0].mNearDepth, 16.0f, 1e-3f);
    EXPECT_EQ(record.mCulledLightCount, 1u);
    EXPECT_EQ(record.mpVisibleLights[1].mpLight, &aside);
    // The visible light keeps the node of its test in the view.
    ASSERT_NE(record.mpVisibleLights[0].mppViewNodes, nullptr);
    EXPECT_TRUE(K4OcclusionFrame::IsVisible(record.mpVisibleLights[0].mppViewNodes[0]));

    // A view without its main opaque pass lights nothing.
    LightFrameContext noPass;
    noPass.SetQuality(0);
    LightFrameInputs inputs = Inputs(view);
    RenderFrame otherFrame(frameHeap, 2, nullptr);
    RenderSceneViewDescription description;
    description.mpCamera = &mCamera;
    RenderScene* bare = otherFrame.AddSceneRenderScene(RenderSceneDescription());
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(otherFrame.AppendView(*bare, description), nullptr);
    inputs.mpRenderScene = bare;
    mManager->BuildFrame(noPass, inputs);
    EXPECT_EQ(noPass.mViewCount, 0u);
    EXPECT_EQ(noPass.mVisibleCount, 0u);
}

// Without a light threshold any light the view sees counts fully, so only the view decides:
// lights behind the camera or beside the view, and a spot whose sphere reaches into the view but
// whose cone points away, are culled before their coverage is measured, alike by the view's
// occlusion view and, in a view that culls nothing, by its frustum. Only lights an occlusion view
// saw outlast the ranking.
TEST_F(LightFrameStepsTest, LightsOutsideTheViewAreCulledBeforeTheirCoverage) {
    Quaternion away;
    away.SetAxisAngle(Vector3(0, 1, 0), 3.14159265f);
    struct Case {
        const char* mWhat;
        int32_t mType;
        Vector3 mPosition;
        bool mbFacesAway;
        bool mbVisible;
    } cases[] = {
        {"point behind the camera", eLightEnvType_Point, Vector3(0, 0, -10), false, false},
        {"point beside the view", eLightEnvType_Point, Vector3(60, 0, 20), false, false},
        {"point across the near plane", eLightEnvType_Point, Vector3(0, 0, 0.5f), false, true},
        {"point inside", eLightEnvType_Point, Vector3(2, 1, 20), false, true},
        {"spot behind, facing away", eLightEnvType_Spot, Vector3(0, 0, -1), true, false},
        {"spot behind, facing in", eLightEnvType_Spot, Vector3(0, 0, -1), false, true},
    };
    for (const Case& c : cases) {
        EnvironmentLight& light = AddLight(c.mType, eLightEnvMobility_Moveable, 1, c.mPosition);
        light.mDesc.mSpotAngleOuter = 0.8f;
        light.mDesc.mSpotAngleInner = 0.4f;
        if (c.mbFacesAway) {
            light.mDesc.mWorldTransform.mRot = away;
        }
    }

    for (const bool culls : {true, false}) {
        SCOPED_TRACE(culls ? "occlusion view" : "frustum");
        LinearHeap frameHeap(0x10000);
        RenderFrame frame(frameHeap, 1, nullptr);
        RenderSceneView* view = MakeView(frame, culls);
        LightFrameContext record;
        record.SetQuality(0);
        mManager->BuildFrame(record, Inputs(view));
        ASSERT_EQ(record.mVisibleCapacity, 6u);
        std::vector<const EnvironmentLight*> visible;
        for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
            visible.push_back(record.mpVisibleLights[m].mpLight);
            EXPECT_EQ(record.mpVisibleLights[m].mViewMask, 1u);
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            const bool found = std::find(visible.begin(), visible.end(), mLights[i].get()) != visible.end();
            EXPECT_EQ(found, cases[i].mbVisible) << cases[i].mWhat;
        }
        EXPECT_EQ(record.mVisibleCount, 3u);
        EXPECT_EQ(record.mCulledLightCount, 3u);
        // The culled lights fill the table from the back in their list order.
        EXPECT_EQ(record.mpVisibleLights[5].mpLight, mLights[0].get());
        EXPECT_EQ(record.mpVisibleLights[4].mpLight, mLights[1].get());
        EXPECT_EQ(record.mpVisibleLights[3].mpLight, mLights[4].get());
        mManager->RankVisibleLights(record);
        EXPECT_EQ(record.mVisibleCount, culls ? 3u : 0u);
    }
}

TEST_F(LightFrameStepsTest, TheEnvironmentBufferFollowsTheTilesInUseAndHoldsEachGroupsBlocks) {
    EnvironmentTile(&tiles)[3] = mTiles;
    for (EnvironmentTile& tile : tiles) {
        mManager->AddEnvironmentTile(&tile);
    }
    // An ambient light of light group 0 and ambient group 1 (value 17).
    EnvironmentLight& ambient =
        AddLight(eLightEnvType_Ambient, eLightEnvMobility_Moveable, (1u << 0) | (1u << 17), Vector3(0, 0, 0));
    const uint64_t A = BlockWords(eEffectParameter_BufferLightAmbient);
    const uint64_t E = BlockWords(eEffectParameter_BufferLightEnv);

    LightFrameContext record;
    record.SetQuality(1);
    mManager->BuildFrame(record, Inputs(nullptr));
    ASSERT_EQ(record.mTileCapacity, 4u);
    EXPECT_EQ(record.FindOrAddTile(&tiles[0]), 1);
    EXPECT_EQ(record.FindOrAddTile(&tiles[1]), 2);
    mManager->FinishFrame(record, Inputs(nullptr));
    K4EffectParameterBuffer* buffer = mManager->GetLightEnvBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<uint64_t>(buffer->GetSizeWords()), 20 * A + 80 * E);
    ASSERT_NE(record.mpLightEnvWords, nullptr);

    // The ambient light's linear colour x intensity (diffuse weight 1) in the flat term of
    // groups 0 and 17 only; its specular weight 0.5.
    const uint32_t* words = record.mpLightEnvWords;
    const float red = std::pow(0.5f, 2.2f) * 2.0f;
    const float blue = 2.0f;
    for (int32_t g : {0, 17, 1, 16}) {
        SCOPED_TRACE(g);
        const uint64_t at = LightManager::LightAmbientBlockOffset(3, g);
        const bool lit = g == 0 || g == 17;
        EXPECT_NEAR(WordFloat(words, at + 0), lit ? red : 0.0f, 1e-5f);
        EXPECT_NEAR(WordFloat(words, at + 8), lit ? blue : 0.0f, 1e-5f);
        EXPECT_NEAR(WordFloat(words, at + 16), lit ? red * 0.5f : 0.0f, 1e-5f);
        // Each group's set binds its own two blocks of the buffer.
        const EffectParameterGroup::Slot env =
            Binding(record.mGroups[g].mParameters, eEffectParameter_BufferLightEnv);
        EXPECT_EQ(env.mFirst, reinterpret_cast<uint64_t>(buffer));
        EXPECT_EQ(env.mSecond, LightManager::LightEnvBlockOffset(3, g, -1));
        EXPECT_EQ(Binding(record.mGroups[g].mParameters, eEffectParameter_BufferLightAmbient).mSecond, at);
        // Each tile-group set binds the block of its tile.
        for (uint32_t t = 0; t < 3; ++t) {
            const LightTileGroupBlock& block = record.mpTiles[t].mGroups[g];
            EXPECT_EQ(Binding(block.mAllLightsParameters, eEffectParameter_BufferLightEnv).mSecond,
                      LightManager::LightEnvBlockOffset(3, g, static_cast<int32_t>(t)));
            EXPECT_EQ(Binding(block.mNonStaticParameters, eEffectParameter_BufferLightEnv).mSecond,
                      LightManager::LightEnvBlockOffset(3, g, static_cast<int32_t>(t)));
        }
    }
    (void)ambient;

    // A fourth tile entry in use: the buffer is replaced by a larger one; the next frame of the
    // same size keeps it.
    LightFrameContext next;
    next.SetQuality(1);
    mManager->BuildFrame(next, Inputs(nullptr));
    for (EnvironmentTile& tile : tiles) {
        next.FindOrAddTile(&tile);
    }
    mManager->FinishFrame(next, Inputs(nullptr));
    K4EffectParameterBuffer* larger = mManager->GetLightEnvBuffer();
    EXPECT_NE(larger, buffer);
    EXPECT_EQ(static_cast<uint64_t>(larger->GetSizeWords()), 20 * A + 100 * E);
    LightFrameContext same;
    same.SetQuality(1);
    mManager->BuildFrame(same, Inputs(nullptr));
    for (EnvironmentTile& tile : tiles) {
        same.FindOrAddTile(&tile);
    }
    mManager->FinishFrame(same, Inputs(nullptr));
    EXPECT_EQ(mManager->GetLightEnvBuffer(), larger);
}

TEST_F(LightFrameStepsTest, TileGroupFlagsAndTheKeyLightReachTheTileBlocks) {
    // A key light of group 2 and a moveable point light of group 2 in front of the camera.
    EnvironmentLight& key =
        AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Stationary, 1u << 2, Vector3(0, 0, 0));
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1u << 2, Vector3(0, 0, 20));
    LinearHeap frameHeap(0x10000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* view = MakeView(frame);
    struct Case {
        int32_t mQuality;
        uint32_t mFlags;
    };
    for (const Case& c : {Case{0, 0x28u}, Case{1, 0x28u}, Case{2, 0u}}) {
        SCOPED_TRACE(c.mQuality);
        LightFrameContext record;
        record.SetQuality(c.mQuality);
        mManager->BuildFrame(record, Inputs(view));
        mManager->FinishFrame(record, Inputs(view));
        ASSERT_EQ(record.mKeyLightCount, 1u);
        EXPECT_EQ(record.mpKeyLightEntries[0].mpLight, &key);
        EXPECT_EQ(record.mpTiles[0].mGroups[2].mFlags, c.mFlags);
        EXPECT_EQ(record.mpTiles[0].mGroups[3].mFlags, 0u);
        // The key light's linear colour reaches the tile block of its group, not the group's own.
        const uint32_t* words = record.mpLightEnvWords;
        ASSERT_NE(words, nullptr);
        const uint64_t tileBlock = LightManager::LightEnvBlockOffset(1, 2, 0);
        const uint64_t groupBlock = LightManager::LightEnvBlockOffset(1, 2, -1);
        bool tileHasKey = false;
        bool groupHasKey = false;
        for (uint32_t w = 0; w < LightShaderData::kLightEnvWords; ++w) {
            tileHasKey = tileHasKey || words[tileBlock + w] != words[groupBlock + w];
        }
        for (uint32_t w = 0; w < LightShaderData::kLightEnvWords; ++w) {
            groupHasKey = groupHasKey ||
                          words[groupBlock + w] != words[LightManager::LightEnvBlockOffset(1, 3, -1) + w];
        }
        EXPECT_TRUE(tileHasKey);
        EXPECT_FALSE(groupHasKey) << "groups 2 and 3 differ only by their key light";
    }
}

TEST_F(LightFrameStepsTest, ThePerLightTableFollowsTheLightingMode) {
    LinearHeap frameHeap(0x10000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* view = MakeView(frame);
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(3, 0, 20));
    struct Case {
        int32_t mQuality;
        int32_t mId;
        bool mbReplaced;
    };
    const Case cases[] = {
        {0, eEffectParameter_BufferLightEnvData_High, true},
        {0, eEffectParameter_BufferLightEnvData_High, false},
        {1, eEffectParameter_BufferLightEnvData_Medium, true},
        {1, eEffectParameter_BufferLightEnvData_Medium, false},
        {2, -1, true},
    };
    // The previous table is held here, so a new one cannot take its address.
    Ptr<K4EffectParameterBuffer> previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mQuality);
        LightFrameContext record;
        record.SetQuality(c.mQuality);
        mManager->BuildFrame(record, Inputs(view));
        mManager->FinishFrame(record, Inputs(view));
        ASSERT_EQ(record.mVisibleCount, 1u);
        K4EffectParameterBuffer* buffer = mManager->GetLightDataBuffer();
        EXPECT_EQ(mManager->GetLightBufferMode(), record.mLightingMode);
        if (c.mId < 0) {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(record.mpLightDataWords, nullptr);
            EXPECT_TRUE(record.mParameters.IsEmpty());
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer != previous.Get(), c.mbReplaced);
        previous = buffer;
        EXPECT_EQ(static_cast<uint32_t>(buffer->GetSizeWords()), LightShaderData::kPackedWords);
        ASSERT_NE(record.mpLightDataWords, nullptr);
        EXPECT_FLOAT_EQ(WordFloat(record.mpLightDataWords, LightShaderData::kPositionArray + 0), 3.0f);
        EXPECT_FLOAT_EQ(WordFloat(record.mpLightDataWords, LightShaderData::kPositionArray + 2), 20.0f);
        const EffectParameterGroup::Slot slot = Binding(record.mParameters, c.mId);
        EXPECT_EQ(slot.mFirst, reinterpret_cast<uint64_t>(buffer));
        // Every group's set is chained to the view's, so objects reach the table through it.
        EXPECT_TRUE(record.mGroups[0].mParameters.mMask.IsSet(c.mId));
    }
}

TEST_F(LightFrameStepsTest, ProbeVolumesAreTakenAtTheQualitiesThatSampleThemLargestFirst) {
    // Probes without agents sit at the origin: a 2 x 4 x 8 box from (-1, -2, -4).
    const Vector3 resolutions[3] = {{2, 2, 2}, {4, 4, 4}, {8, 8, 8}};
    for (int32_t i = 0; i < 3; ++i) {
        LightProbe& probe = mProbes[i];
        probe.mScale = Vector3(2.0f, 4.0f, 8.0f);
        probe.mExtentsMin = Vector3(-0.5f, -0.5f, -0.5f);
        probe.mExtentsMax = Vector3(0.5f, 0.5f, 0.5f);
        probe.mShadowVolumeResolution = resolutions[i];
        probe.mInternalData.mEntryForQuality[1].mShadowTextureScale = Vector3(float(i), 0.0f, 0.0f);
        // The largest has no shadow volume.
        probe.mbEnableShadowVolume = i != 2;
        mManager->AddLightProbe(&probe);
    }
    struct Case {
        int32_t mQuality;
        uint32_t mCount;
    };
    for (const Case& c : {Case{0, 0u}, Case{4, 0u}, Case{1, 2u}, Case{2, 2u}, Case{3, 2u}}) {
        SCOPED_TRACE(c.mQuality);
        LightFrameContext record;
        record.SetQuality(c.mQuality);
        mManager->BuildFrame(record, Inputs(nullptr));
        ASSERT_EQ(record.mProbeVolumeCount, c.mCount);
        EXPECT_EQ(record.mpStaticShadowVolume, nullptr) << "the scene has no baked volume texture";
        if (c.mCount == 0) {
            continue;
        }
        EXPECT_FLOAT_EQ(record.mpProbeVolumes[0].mResolutionProduct, 64.0f);
        EXPECT_FLOAT_EQ(record.mpProbeVolumes[1].mResolutionProduct, 8.0f);
        EXPECT_EQ(record.mpProbeVolumes[0].mTileIndex, 0);
        if (c.mQuality == 1) {
            EXPECT_FLOAT_EQ(record.mpProbeVolumes[0].mShadowTextureScale.x, 1.0f);
        }
        // World to texture takes the box's corners to 0 and 1 on every axis.
        const Matrix4& t = record.mpProbeVolumes[0].mWorldToTexture;
        const Vector3 low(-1.0f, -2.0f, -4.0f);
        const Vector3 high(1.0f, 2.0f, 4.0f);
        for (int32_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(low.x * t(0, axis) + low.y * t(1, axis) + low.z * t(2, axis) + t(3, axis), 0.0f,
                        1e-6f);
            EXPECT_NEAR(high.x * t(0, axis) + high.y * t(1, axis) + high.z * t(2, axis) + t(3, axis), 1.0f,
                        1e-6f);
        }
        // An object inside the box picks both volumes, largest first.
        ProbeVolumeSelection selection;
        record.SelectProbeVolumes(selection, 0, Vector3(0.0f, 0.0f, 0.0f), 0.5f);
        EXPECT_EQ(selection.mCount, 2u);
    }
}

TEST_F(LightFrameStepsTest, SteadyFramesWithFiftyLightsAllocateNothingOnTheGeneralHeap) {
    // The lights' occlusion nodes gather on the frame's heap, which a real frame resets: room
    // for the twelve frames.
    LinearHeap frameHeap(0x40000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* view = MakeView(frame);
    for (EnvironmentTile& tile : mTiles) {
        mManager->AddEnvironmentTile(&tile);
    }
    for (int32_t i = 0; i < 50; ++i) {
        const int32_t type = i % 2 == 0 ? eLightEnvType_Point : eLightEnvType_Spot;
        const int32_t mobility = i % 3 == 0 ? eLightEnvMobility_Stationary : eLightEnvMobility_Moveable;
        EnvironmentLight& light =
            AddLight(type, mobility, 1u << (i % 8), Vector3(float(i % 7) - 3.0f, float(i % 5) - 2.0f, 20.0f));
        light.mDesc.mSpotAngleOuter = 1.0f;
        light.mDesc.mSpotAngleInner = 0.5f;
    }
    AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0xFF, Vector3(0, 0, 0));
    AddLight(eLightEnvType_Ambient, eLightEnvMobility_Moveable, 0xF00FF, Vector3(0, 0, 0));
    const auto buildFrame = [&] {
        mHeap.Reset();
        void* memory = mHeap.Alloc(sizeof(LightFrameContext), alignof(LightFrameContext));
        LightFrameContext& record = *LightFrameContext::Init(memory);
        record.SetQuality(0);
        mManager->BuildFrame(record, Inputs(view));
        for (EnvironmentTile& tile : mTiles) {
            record.FindOrAddTile(&tile);
        }
        mManager->FinishFrame(record, Inputs(view));
        return record.mVisibleCount;
    };
    // The first frames make the manager's buffers and the heap's pages.
    ASSERT_EQ(buildFrame(), 50u);
    buildFrame();
    EngineHeap::BeginPeakMeasure();
    uint32_t visible = 0;
    for (int32_t f = 0; f < 10; ++f) {
        visible += buildFrame();
    }
    EXPECT_EQ(EngineHeap::GetMeasuredAllocations(), 0);
    EngineHeap::EndPeakMeasure();
    EXPECT_EQ(visible, 500u);
}

TEST_F(LightFrameStepsTest, TheClusteredQualitiesSortTheLightsIntoTheViewsGrid) {
    LinearHeap frameHeap(0x10000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* view = MakeView(frame);
    // A small light straight ahead at depth 20: in the middle tile (column 5 of 10, row 3 of 7) and in
    // slice floor(log2(20 / 200) x 16 / log2(200 / 5) + 16) = 6.
    mCamera.SetAspectRatio(320.0f / 200.0f);
    mCamera.SetFieldOfView(60.0f);
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(0, 0, 20)).mDesc.mRadius = 0.5f;
    const auto cell = [](const uint32_t* grid, int32_t slice, int32_t row, int32_t column) {
        return grid[((slice * 7 + row) * 10 + column) * LightClustering::kCellWords];
    };
    for (int32_t quality : {0, 1, 2}) {
        SCOPED_TRACE(quality);
        LightFrameContext record;
        record.SetQuality(quality);
        mManager->BuildFrame(record, Inputs(view));
        mManager->FinishFrame(record, Inputs(view));
        ASSERT_EQ(record.mViewCount, 1u);
        const uint32_t* grid = record.mpViews[0].mpLightGrid;
        if (quality == 2) {
            EXPECT_EQ(grid, nullptr);
            continue;
        }
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(cell(grid, 6, 3, 5), 1u);
        EXPECT_EQ(cell(grid, 15, 3, 5), 0u) << "beyond the light's range";
        EXPECT_EQ(cell(grid, 6, 0, 0), 0u) << "outside its screen bounds";
    }
}

// The deferred quality sorts lights into the grid of the main view and of secondary views of
// kind 5 only; the clustered quality into every light view's.
TEST_F(LightFrameStepsTest, AtTheDeferredQualityASecondaryViewGetsAGridOnlyWhenOfKindFive) {
    LinearHeap frameHeap(0x20000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* mainView = MakeView(frame);
    for (int32_t kind : {0, 5}) {
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        description.mViewKind = kind;
        RenderSceneView* view = frame.AppendView(*mRenderScene, description);
        ASSERT_NE(view, nullptr);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        pass.mWidth = 320;
        pass.mHeight = 200;
        ASSERT_NE(view->AddPass(pass), nullptr);
    }
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(0, 0, 20));
    for (int32_t quality : {0, 1}) {
        SCOPED_TRACE(quality);
        LightFrameContext record;
        record.SetQuality(quality);
        mManager->BuildFrame(record, Inputs(mainView));
        mManager->FinishFrame(record, Inputs(mainView));
        ASSERT_EQ(record.mViewCount, 3u);
        for (uint32_t v = 0; v < record.mViewCount; ++v) {
            const LightViewEntry& entry = record.mpViews[v];
            const bool main = entry.mpView == mainView;
            const bool expected = quality == 0 || main || entry.mpView->GetKind() == 5;
            EXPECT_EQ(entry.mpLightGrid != nullptr, expected) << "view kind " << entry.mpView->GetKind();
        }
    }
}

TEST_F(LightFrameStepsTest, EachFinishedFrameTakesTheNextStatisticsEntry) {
    LinearHeap frameHeap(0x10000);
    RenderFrame frame(frameHeap, 1, nullptr);
    RenderSceneView* view = MakeView(frame);
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 1, Vector3(0, 0, 20));
    AddLight(eLightEnvType_Spot, eLightEnvMobility_Moveable, 1, Vector3(1, 0, 20));
    const uint32_t first = mManager->GetFrameStatsIndex();
    for (uint32_t frameIndex = 1; frameIndex <= 33; ++frameIndex) {
        LightFrameContext record;
        record.SetQuality(0);
        mManager->BuildFrame(record, Inputs(view));
        EXPECT_EQ(mManager->FinishFrame(record, Inputs(view)), 0.0f);
        EXPECT_EQ(mManager->GetFrameStatsIndex(), (first + frameIndex) % 32);
        EXPECT_EQ(mManager->GetFrameStats(mManager->GetFrameStatsIndex()).mVisibleLocalLights, 2.0f);
    }
}

} // namespace light_frame_steps_test
