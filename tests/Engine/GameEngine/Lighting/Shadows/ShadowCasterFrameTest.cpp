// Shadow casters through a whole scene frame on the null device: mesh objects of a material with a
// shadow-map pass are gathered as the frame builder gathers them, the frame's light collection
// files the ones that cast (visible or forced visible for shadows, drawing, with a shadow batch)
// with their bounds, importance and groups, the key light's cascade views join the casters' view
// lists, and the objects' own draw set-up then records their shadow draws in pass 15 of those
// views: one view per cascade with casters at quality 3, the one instanced cascade view at
// quality 0 (whose draws read the GPU culling's arguments when "computecullshadows" is on).
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/ShadowBatchAllocator.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"

#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Lighting/Shadows/TetraFaces.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace shadow_caster_frame_test {

namespace W = ShaderPackageWriter;

bool FrameIsCompute(uint32_t type) {
    return type == eEffectType_CS_ShadowCascades_Manual || type == eEffectType_CS_ShadowCascades ||
           type == eEffectType_CS_CullShadowCasters;
}

Quaternion ShiningDown() {
    Quaternion q;
    q.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    return q;
}

class ShadowCasterFrameTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        GameWindow::Create();
        ASSERT_TRUE(SharedParameterBlocks::Create());
        ASSERT_TRUE(GFXBufferCache::Create());
        mSeam.mpIsComputeEffect = &FrameIsCompute;
        LoadMeshPrograms();
        for (uint32_t type : {eEffectType_CS_ShadowCascades_Manual, eEffectType_CS_ShadowCascades}) {
            post_stage_test::LoadStageProgram(type, 0, true, 1, 1);
        }
        post_stage_test::LoadStageProgram(eEffectType_CS_CullShadowCasters, 0, true, 64, 1);
        LightManager::SetShadowsEnabledForTest(true);
        MakeShadowMaterial("caster.prop", true);
        MakeShadowMaterial("receiver.prop", false);
        mCamera.SetAllowReverseDepth(false);
        mCamera.SetFieldOfView(90.0f * TetraFaces::kCameraFieldOfViewUnit);
        mCamera.SetAspectRatio(1.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetWorldMatrix(Matrix4());
        mManager = std::make_unique<LightManager>(mpScene);
        EnvLightDesc& desc = mLight.mDesc;
        desc.mType = eLightEnvType_DirectionalKey;
        desc.mMobility = eLightEnvMobility_Moveable;
        desc.mShadowType = eLightEnvShadowType_PerLight;
        desc.mWorldTransform.mRot = ShiningDown();
        desc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        desc.mIntensity = 1.0f;
        desc.mIntensityDimmer = 1.0f;
        desc.mGroups = 0x1;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        mManager->AddEnvironmentLight(&mLight);
        mLight.mpLightManager = mManager.get();
    }
    void TearDown() override {
        TearDownFrame();
        // The frames' pooled targets belong to this test's device.
        RenderTargetPool::DestroyAll();
        mObjects.clear();
        mAgents.clear();
        mLight.Detach();
        mManager.reset();
        ShadowAtlas::ReleaseTexture();
        LightManager::ClearShadowsEnabledForTest();
        SharedParameterBlocks::Destroy();
        GFXBufferCache::Destroy();
        GameWindow::Release();
        PostStageFixture::TearDown();
    }

    // Plain programs of Mesh (0) and SceneShadowMap (16) for material key 0 at every level, with
    // and without the cascade views' dynamic feature.
    void LoadMeshPrograms() {
        W::Package package = render_object_test::MakeEmptyShadersPackage();
        for (uint32_t type :
             {static_cast<uint32_t>(eEffectType_Mesh), static_cast<uint32_t>(eEffectType_SceneShadowMap)}) {
            for (uint32_t quality = 0; quality < 5; ++quality) {
                render_object_test::AppendPlainProgram(package, type, quality);
            }
        }
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    }

    // A cached material named name with a main and a shadow-map pass at every quality class, its
    // shadow casting switched on or off.
    static void MakeShadowMaterial(const char* name, bool castShadows) {
        K4MaterialData data;
        for (int32_t quality : {0, 1, 2}) {
            K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
            compiled->mMaterialQuality = quality;
            for (int32_t kind : {0, 6}) {
                K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
                pass->mPassType = kind;
                pass->mBlendMode = 0;
                pass->mMaterialCrc = 0;
                compiled->mMaterialPasses.Set(static_cast<uint32_t>(kind));
            }
        }
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        PropertySet* set = PropertySet::LoadSet(Handle<PropertySet>(name));
        set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_ShadowCastEnable), castShadows);
        render_object_test::SetMaterialData(set, data);
    }

    // A cube of half-size 0.5 at centre (its own mesh file) drawn with material, one main and one
    // shadow batch; the object, made visible with its textures available and one vertex state.
    RenderObject_Mesh* AddCube(const char* name, const Vector3& centre, const char* material) {
        const std::string mesh = std::string(name) + ".d3dmesh";
        auto* data = new D3DMesh;
        data->mName = mesh.c_str();
        HandleObjectCache::SetCachedObject(Symbol(mesh.c_str()), data, GetMetaClassDescription<D3DMesh>());
        data->mMeshData.mMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>(material);
        K4MeshLOD* lod = data->mMeshData.mLODs.AppendDefault();
        lod->mPixelSize = 100.0f;
        lod->mNumPrimitives = 12;
        for (int32_t list = 0; list < 2; ++list) {
            K4MeshBatch* batch = lod->mBatches[list].AppendDefault();
            batch->mMaterialIndex = 0;
            batch->mNumIndices = 36;
            batch->mNumPrimitives = 12;
            batch->mMaxVertIndex = 23;
            batch->mBoundingSphere = Sphere(centre, 0.8660254f);
            batch->mTextureIndices.mIndex[0] = -1;
        }
        data->mMeshData.mBoundingSphere = Sphere(centre, 0.8660254f);
        data->mMeshData.mBoundingBox.mMin = centre - Vector3(0.5f, 0.5f, 0.5f);
        data->mMeshData.mBoundingBox.mMax = centre + Vector3(0.5f, 0.5f, 0.5f);
        RenderObject_Mesh* object =
            render_object_test::AddAgentMesh(mpScene, name, mesh.c_str(), mAgents, mObjects);
        EXPECT_NE(object, nullptr);
        if (object == nullptr) {
            return nullptr;
        }
        K4MaterialInstance& instance = object->mMaterialInstances[0]->mInstance;
        instance.OnStateFlag(K4MaterialInstance::eState_Visible, true);
        instance.OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
        object->mMeshInstanceList[0]->mVertexStateInstances.resize(1);
        object->mMeshInstanceList[0]->mVertexStateInstances[0].mStates[0] =
            MeshVertexStateRef(new K4GFXVertexState);
        object->SetVisibleFlag(true);
        return object;
    }

    struct Frame {
        SceneRenderRecord mRecord;
        LightFrameContext* mpLights = nullptr;
        RenderSceneView* mpMainView = nullptr;
    };

    // One frame of the scene at quality, in the frame builder's order: gathering, the main view
    // with its passes and light-assignment view, view assignment, the first job phase and the
    // culling queries, the light collection, the second job phase, the light finish, every
    // object's draw set-up and the shadow-caster culling.
    // The configuration of quality: shadow quality "high", no shadow size threshold, and
    // "computecullshadows" as asked. Objects made under it keep its level, so that their first
    // frame does not drop what a change of level drops.
    static void UseQuality(int32_t quality, bool computeCull = false, bool depthFeedback = false) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(quality);
        answers.mShadowQuality = 3;
        const uint32_t cullBit = 1u << RenderConfig::eFeature_ComputeCullShadows;
        answers.mFeatureRow = computeCull ? answers.mFeatureRow | cullBit : answers.mFeatureRow & ~cullBit;
        const uint32_t feedbackBit = 1u << RenderConfig::eFeature_DepthCullShadows;
        if (depthFeedback) {
            answers.mFeatureRow |= feedbackBit;
            answers.mDisabledFeatures &= ~feedbackBit;
        } else {
            answers.mDisabledFeatures |= feedbackBit;
        }
        RenderConfig::SetTestAnswers(answers);
        RenderConfig::SetShadowVisibilityThreshold(0.0f, quality);
    }

    void Run(Frame& frame, int32_t quality, bool computeCull = false, bool depthFeedback = false) {
        UseQuality(quality, computeCull, depthFeedback);
        MakeFrame(64, 64);
        mpFrame->Begin();
        SceneRenderParams params;
        params.mQualityLevel = quality;
        SceneRenderRecord& record = frame.mRecord;
        ASSERT_TRUE(SceneRenderRecord::Init(record, *mpFrame, mHeap, *mpScene, params));
        ASSERT_NE(record.mpRenderScene, nullptr);
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        frame.mpMainView = mpFrame->AppendView(*record.mpRenderScene, description);
        ASSERT_NE(frame.mpMainView, nullptr);
        for (int32_t id :
             {eRenderPass_Main_Compute, eRenderPass_Main_Opaque, eRenderPass_Main_AfterSSLines}) {
            RenderPassDescription pass;
            pass.mPassId = id;
            frame.mpMainView->AddPass(pass, mpRegistry.get());
        }
        ASSERT_NE(frame.mpMainView->EnsureLightAssignmentView(*mpRegistry, 64, 64), nullptr);
        record.mpMainView = frame.mpMainView;
        record.AssignView(mHeap, *frame.mpMainView, SceneRenderRecord::kVisibleMask);
        record.BeginFrameAll(*mpContext);
        {
            RenderJobList jobs(mHeap);
            record.CollectJobsAll(jobs, mHeap, 0);
        }
        record.PrepareJobsAll(mHeap);

        void* memory = mpFrame->GetHeap().Alloc(sizeof(LightFrameContext), alignof(LightFrameContext));
        ASSERT_NE(memory, nullptr);
        frame.mpLights = LightFrameContext::Init(memory);
        LightFrameContext& lights = *frame.mpLights;
        lights.SetQuality(quality);
        ShadowAtlas::GetDescription(lights.mShadowAtlasDesc, quality);
        lights.mShadowAtlasTarget = ShadowAtlas::Update(*mpRegistry, mpContext, lights.mShadowAtlasDesc);
        record.mpLightEnvironment = &lights;
        LightFrameInputs inputs;
        inputs.mpHeap = &mpFrame->GetHeap();
        inputs.mpContext = mpContext;
        inputs.mpRenderScene = record.mpRenderScene;
        inputs.mpCamera = &mCamera;
        inputs.mpMainView = frame.mpMainView;
        inputs.mpRegistry = mpRegistry.get();
        inputs.mpObjects = record.mpEntries;
        inputs.mObjectCount = record.mEntryCount;
        inputs.mpObjectHeap = &mHeap;
        inputs.mbLightMapFeatures = record.mbReflectionsOn;
        mManager->BuildFrame(lights, inputs);
        {
            RenderJobList jobs(mHeap);
            record.CollectJobsAll(jobs, mHeap, 1);
        }
        mManager->FinishFrame(lights, inputs);
        RenderObjectFrameParams frameParams;
        frameParams.mpRenderFrame = mpFrame.get();
        frameParams.mpRegistry = mpRegistry.get();
        frameParams.mFrameNumber = 3;
        frameParams.ReadConfiguration();
        record.PrepareFrameAll(frameParams);
        LightManager::DispatchShadowCasterCulling(lights, mpContext);
    }

    // Every view below view, depth first.
    static void SubViews(const RenderSceneView& view, std::vector<const RenderSceneView*>& out) {
        for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::eSubView) {
                const RenderSceneView* sub = static_cast<const RenderSubViewLink*>(child)->mpView;
                out.push_back(sub);
                SubViews(*sub, out);
            }
        }
    }
    static const RenderSceneView* FindView(const Frame& frame, const std::string& name) {
        std::vector<const RenderSceneView*> views;
        SubViews(*frame.mpLights->mpShadowView, views);
        for (const RenderSceneView* view : views) {
            if (name == view->GetName()) {
                return view;
            }
        }
        return nullptr;
    }
    static std::vector<const RenderDraw*> ShadowDraws(const RenderSceneView& view) {
        std::vector<const RenderDraw*> draws;
        const RenderPass* pass = view.GetPass(eRenderPass_ShadowMap);
        for (const RenderDraw* draw = pass != nullptr ? pass->GetDrawList().mpDraws : nullptr;
             draw != nullptr; draw = draw->mpNext) {
            draws.push_back(draw);
        }
        return draws;
    }

    Camera mCamera;
    EnvironmentLight mLight;
    std::unique_ptr<LightManager> mManager;
    std::vector<std::unique_ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mObjects;
};

// The caster table: the cubes whose material casts, in object order, with their world boxes
// (their union the caster bounds), spheres and groups; a cube of a material that does not cast,
// one hidden but forced visible for shadows, and one hidden are told apart by their flags.
TEST_F(ShadowCasterFrameTest, TheCollectionFilesTheCastersOfTheView) {
    UseQuality(3);
    AddCube("near", Vector3(0, 0, 5), "caster.prop");
    AddCube("plain", Vector3(0, 0, 8), "receiver.prop");
    RenderObject_Mesh* forced = AddCube("forced", Vector3(0, 0, 20), "caster.prop");
    forced->SetVisibleFlag(false);
    forced->SetShadowForceVisibleFlag(true);
    RenderObject_Mesh* hidden = AddCube("hidden", Vector3(0, 0, 30), "caster.prop");
    hidden->SetVisibleFlag(false);
    Frame frame;
    Run(frame, 3);
    const LightFrameContext& lights = *frame.mpLights;
    ASSERT_EQ(lights.mShadowCasterCount, 2u);
    const ShadowCasterEntry& near = lights.mpShadowCasters[0];
    const ShadowCasterEntry& far = lights.mpShadowCasters[1];
    EXPECT_EQ(frame.mRecord.mpEntries[near.mObjectIndex].mpObject, mObjects[0].get());
    EXPECT_EQ(frame.mRecord.mpEntries[far.mObjectIndex].mpObject, forced);
    EXPECT_EQ(near.mBounds.mMin, Vector3(-0.5f, -0.5f, 4.5f));
    EXPECT_EQ(near.mBounds.mMax, Vector3(0.5f, 0.5f, 5.5f));
    EXPECT_EQ(near.mSphere.mCenter, Vector3(0, 0, 5));
    EXPECT_NEAR(near.mSphere.mRadius, 0.8660254f, 1e-6f);
    EXPECT_EQ(near.mShadowCorners[1], Vector3(-0.5f, -0.5f, 5.5f)) << "(min, min, max)";
    EXPECT_EQ(near.mShadowCorners[3], Vector3(-0.5f, 0.5f, 4.5f)) << "(min, max, min)";
    EXPECT_EQ(near.mShadowFlags & 0x30000u, 0x10000u);
    EXPECT_EQ(far.mShadowFlags & 0x30000u, 0x20000u);
    EXPECT_EQ(near.mLightGroupMask & 0x1u, 0x1u);
    EXPECT_EQ(near.mTileIndex, 0);
    EXPECT_EQ(near.mShadowImportance, 1.0f) << "no threshold";
    EXPECT_EQ(near.mStaticKey & 0xFFFFFFFu, mObjects[0]->mObjectID);
    EXPECT_EQ(lights.mCasterBounds.mMin, Vector3(-0.5f, -0.5f, 4.5f));
    EXPECT_EQ(lights.mCasterBounds.mMax, Vector3(0.5f, 0.5f, 20.5f));
}

// Quality 3: the cubes at depths 5 and 20 draw their shadow batch in the views of cascades 0 and
// 1 and nowhere else; the main view draws both (the forced-visible cube is in no main view).
TEST_F(ShadowCasterFrameTest, ProcessorCascadeViewsGetTheShadowDraws) {
    UseQuality(3);
    AddCube("near", Vector3(0, 0, 5), "caster.prop");
    AddCube("middle", Vector3(0, 0, 20), "caster.prop");
    Frame frame;
    Run(frame, 3);
    const RenderSceneView* shadowView = frame.mpLights->mpShadowView;
    ASSERT_NE(shadowView, nullptr);
    std::vector<const RenderSceneView*> views;
    SubViews(*shadowView, views);
    ASSERT_EQ(views.size(), 2u);
    for (const RenderSceneView* view : views) {
        EXPECT_STREQ(view->GetName(), "EnvLight Shadow View  0");
        const std::vector<const RenderDraw*> draws = ShadowDraws(*view);
        ASSERT_EQ(draws.size(), 1u) << "one cube's shadow batch";
        EXPECT_EQ(draws[0]->mpIndirectArgs, nullptr);
    }
    const RenderPass* main = frame.mpMainView->GetPass(eRenderPass_Main_AfterSSLines);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetDrawList().mDrawCount, 2u);
    EXPECT_EQ(frame.mpMainView->GetPass(eRenderPass_ShadowMap), nullptr);
}

// Quality 0: the cascade view draws every caster once per cascade (four instances), or, with
// "computecullshadows", from the arguments the culling of its one request writes.
TEST_F(ShadowCasterFrameTest, TheCascadeViewDrawsEveryCasterInstanced) {
    UseQuality(0);
    AddCube("near", Vector3(0, 0, 5), "caster.prop");
    AddCube("far", Vector3(0, 0, 60), "caster.prop");
    for (const bool computeCull : {false, true}) {
        SCOPED_TRACE(computeCull ? "culled on the GPU" : "instanced");
        Frame frame;
        Run(frame, 0, computeCull);
        const RenderSceneView* cascade = FindView(frame, "Cascade ShadowMap ");
        ASSERT_NE(cascade, nullptr);
        const std::vector<const RenderDraw*> draws = ShadowDraws(*cascade);
        ASSERT_EQ(draws.size(), 2u);
        for (const RenderDraw* draw : draws) {
            if (computeCull) {
                EXPECT_NE(draw->mpIndirectArgs, nullptr);
            } else {
                EXPECT_EQ(draw->mpIndirectArgs, nullptr);
                EXPECT_EQ(draw->mInstanceCount, 4u);
            }
        }
        const ShadowCullRequest* request = frame.mpLights->mpShadowCullRequests;
        if (!computeCull) {
            EXPECT_EQ(request, nullptr);
            continue;
        }
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->mpView, cascade);
        EXPECT_EQ(request->mpNext, nullptr);
        const RenderPass* compute = cascade->GetPass(eRenderPass_Main_Compute);
        ASSERT_NE(compute, nullptr);
        ASSERT_NE(compute->GetDrawList().mpDispatches, nullptr);
        EXPECT_EQ(compute->GetDrawList().mpDispatches->mpProgram, request->mpProgram);
    }
}

// Quality 0 with depth-feedback culling: the cascade view keeps a bit per object, and when the
// frame runs, its callback marks only the casters whose box meets the light camera fitted to the
// view's shadow range. The cube at depth 5 is marked; the cube at depth 0.2, short of the near
// plane, is given to the view (its bounding sphere reaches the light camera, whose slice starts
// at depth 1) but its box lies outside it, so its shadow draw stays listed and never runs. Without
// the feature both cubes' draws run. Every object draws in the main view either way.
TEST_F(ShadowCasterFrameTest, DepthFeedbackKeepsTheCastersItRulesOutOfTheCascadeView) {
    UseQuality(0);
    RenderObject_Mesh* near = AddCube("near", Vector3(0, 0, 5), "caster.prop");
    RenderObject_Mesh* close = AddCube("close", Vector3(0, 0, 0.2f), "caster.prop");
    for (const bool feedback : {true, false}) {
        SCOPED_TRACE(feedback ? "with depth feedback" : "without depth feedback");
        Frame frame;
        Run(frame, 0, false, feedback);
        const RenderSceneView* cascade = FindView(frame, "Cascade ShadowMap ");
        ASSERT_NE(cascade, nullptr);
        const std::vector<const RenderDraw*> listed = ShadowDraws(*cascade);
        ASSERT_EQ(listed.size(), 2u) << "both cubes are given to the cascade view";
        ASSERT_TRUE(mpFrame->Finish(*mpRegistry, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f));
        GFXRenderStatistics statistics;
        mpFrame->Execute(*GFXPlatformContext::Get(), statistics);
        GFXPlatformContext::Get()->UnbindAll();
        GFXPlatformContext::Get()->SetProgram(GFXShader{}, GFXShader{}, GFXShader{});
        GFXPlatformContext::Get()->SetComputeProgram(GFXShader{});
        // The draws the shadow pass runs, under the view's visibility set as it stands once the
        // view ran: the objects they belong to.
        std::vector<const RenderObjectInterface*> drawn;
        struct Collect {
            const SceneRenderRecord* mpRecord;
            std::vector<const RenderObjectInterface*>* mpDrawn;
        } collect{&frame.mRecord, &drawn};
        RenderDrawList::Visitor visitor;
        visitor.mpDraw = [](const RenderDraw& draw, void* user) {
            auto& c = *static_cast<Collect*>(user);
            ASSERT_LT(draw.mVisibilityIndex, static_cast<uint32_t>(c.mpRecord->mEntryCount));
            c.mpDrawn->push_back(c.mpRecord->mpEntries[draw.mVisibilityIndex].mpObject);
        };
        visitor.mpUser = &collect;
        const RenderPass* pass = cascade->GetPass(eRenderPass_ShadowMap);
        ASSERT_NE(pass, nullptr);
        pass->GetDrawList().Visit(cascade->GetVisibilitySet(), visitor);
        if (feedback) {
            EXPECT_EQ(cascade->GetVisibilitySet().mBitCount,
                      static_cast<uint32_t>(frame.mRecord.mEntryCount));
            EXPECT_EQ(drawn, std::vector<const RenderObjectInterface*>{near});
        } else {
            EXPECT_EQ(cascade->GetVisibilitySet().mBitCount, 0u);
            std::sort(drawn.begin(), drawn.end());
            std::vector<const RenderObjectInterface*> both{near, close};
            std::sort(both.begin(), both.end());
            EXPECT_EQ(drawn, both);
        }
        const RenderPass* main = frame.mpMainView->GetPass(eRenderPass_Main_AfterSSLines);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->GetDrawList().mDrawCount, 2);
    }
}

} // namespace shadow_caster_frame_test
