// Batch submission of the mesh object on the null device: one bound material, one batch with
// an effect of its own type for each pass kind (a package the package tool's writer builds, one
// program per type), views with every pass. Each case reads the records the passes' draw lists
// received: pass, render-state fields, program (by effect type) and sort key.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/Scene/GBufferFlagsCache.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/Mesh/SortKeys.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderObjectTestSupport.h"

#include "GFXDevice_Null.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mesh_submit_test {

using TSI = RenderObject_Mesh::TriangleSetInstance;

// Effect kind k has effect type kTypeBase + k.
constexpr uint32_t kTypeBase = 40;

// Every requested dynamic key finds the one program of its effect.

// One record as a draw list holds it.
struct Record {
    int32_t mPass = -1;
    int32_t mEffectKind = -1;
    uint64_t mKey = 0;
    uint32_t mWords[3] = {};
    uint32_t Field(eRenderStateField field) const { return RenderStateFields::GetField(mWords, field); }
};

class MeshSubmitTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        // Parameter groups lay out by the parameter table's sizes: without it every id would
        // share one empty slot, and results would hang on which test ran first.
        EffectParameterTableInitialize();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        RenderPreferenceValues::Reset();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        // As in the engine, what recorded draws point into waits for the sweep: a case reads
        // the draws of earlier submissions after later ones.
        K4GFXResource::CreateManager();
        ASSERT_TRUE(JobScheduler::Create(2));
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        LoadPackage();

        Ptr<Scene> scene(mpScene.get());
        mpMesh = new RenderObject_Mesh(scene);
        HandleObjectCache::SetCachedObject(Symbol("agent.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mpAgent = std::make_unique<Agent>(false);
        mpAgent->SetProperties(Handle<PropertySet>("agent.prop"), Handle<PropertySet>());
        mpMesh->AttachToAgent(mpAgent.get());
        render_object_test::MakeBindableMaterial("m.prop");
        MakeMesh();
        mpMesh->mhMesh = Handle<D3DMesh>("box.d3dmesh");
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
        ASSERT_EQ(mpMesh->mMaterialInstances.size(), 1u);
        K4MaterialInstance& material = Material();
        ASSERT_TRUE(material.IsBound());
        material.OnStateFlag(K4MaterialInstance::eState_Visible, true);
        material.OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
        // Every pass kind but glow (a further draw in every view, tested by no case here).
        for (int32_t list = 0; list < 2; ++list) {
            for (int32_t kind = 0; kind < TSI::kPassKindCount; ++kind) {
                Batch(list).mEffects[kind] = kind == TSI::eEffect_Glow ? nullptr : EffectOf(kind);
            }
        }
    }
    void TearDown() override {
        delete mpMesh;
        mpAgent.reset();
        K4GFXResource::DestroyManager();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        RenderPreferenceValues::Reset();
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }

    void LoadPackage() {
        ASSERT_TRUE(
            render_object_test::LoadEffectPackage(render_object_test::MakePassKindPackage(kTypeBase)));
    }
    static K4EffectCacheEffect* EffectOf(int32_t kind) {
        return render_object_test::PassKindEffect(kTypeBase, kind);
    }
    // One level with one main batch (radius 2 at the origin, texture 0 as its first texture)
    // and one shadow batch.
    static void MakeMesh() {
        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol("box.d3dmesh"), mesh, GetMetaClassDescription<D3DMesh>());
        K4MeshMaterial* entry = mesh->mMeshData.mMaterials.AppendDefault();
        entry->mhMaterial = Handle<PropertySet>("m.prop");
        entry->mBaseMaterialName = Symbol("box");
        K4MeshTexture* texture = mesh->mMeshData.mTextures.AppendDefault();
        texture->mhTexture = Handle<K4Texture>("t.d3dtx");
        texture->mTextureType = 0;
        HandleObjectCache::SetCachedObject(Symbol("t.d3dtx"), new K4Texture,
                                           GetMetaClassDescription<K4Texture>());
        K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
        for (int32_t list = 0; list < 2; ++list) {
            K4MeshBatch* batch = lod->mBatches[list].AppendDefault();
            batch->mMaterialIndex = 0;
            batch->mNumIndices = 36;
            batch->mNumPrimitives = 12;
            batch->mMaxVertIndex = 23;
            batch->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 2.0f);
            batch->mTextureIndices.mIndex[0] = list == 0 ? 0 : -1;
        }
        mesh->mMeshData.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 2.0f);
        mesh->mMeshData.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
        mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
    }

    K4MaterialInstance& Material() { return mpMesh->mMaterialInstances[0]->mInstance; }
    RenderObject_Mesh::MeshInstance& Instance() { return *mpMesh->mMeshInstanceList[0]; }
    TSI& Batch(int32_t list = 0) { return Instance().mLODs[0].mBatchInstances[list][0]; }
    const K4MeshBatch& MeshBatch(int32_t list = 0) {
        return Instance().GetLoadedMesh()->mMeshData.mLODs[0].mBatches[list][0];
    }
    void SetBlendMode(int32_t mode) {
        Material().OnBlendMode(mode);
        Material().Update(nullptr, nullptr, 0, 0);
    }
    static int32_t KindOfProgram(const K4EffectCacheProgram* program) {
        return program != nullptr && program->mpEffect != nullptr
                   ? static_cast<int32_t>(program->mpEffect->mEffectType) - static_cast<int32_t>(kTypeBase)
                   : -1;
    }
    K4EffectCacheProgram* ProgramOf(int32_t kind) {
        return K4EffectCache::Get()->FindProgram(EffectOf(kind), 0, false);
    }
    uint64_t StateKey(int32_t group, int32_t layer, float distance, int32_t kind) {
        return MakeSortKeyByState(group, layer, distance, ProgramOf(kind)->mId, mpVertexState->GetId());
    }

    // A view of kind with every pass the mesh draws into (or only those of passes).
    RenderSceneView& MakeView(int32_t kind, uint32_t passes = 0xFFFFEu) {
        RenderSceneViewDescription description;
        description.mViewKind = kind;
        auto view = std::make_unique<RenderSceneView>(mHeap, description);
        for (int32_t id = 0; id < eRenderPass_None; ++id) {
            if ((passes & (1u << id)) != 0) {
                RenderPassDescription pass;
                pass.mPassId = id;
                view->AddPass(pass);
            }
        }
        mViews.push_back(std::move(view));
        return *mViews.back();
    }
    MeshDrawView DrawViewOf(RenderSceneView& view, float distance = 10.0f) {
        MeshDrawView drawView;
        drawView.mpView = &view;
        drawView.mPassTypeBits = view.GetPassMask();
        drawView.mDistance = distance;
        return drawView;
    }
    // Submits the batch of list to the views with passMask, the batch's caches made stale.
    void Submit(std::vector<MeshDrawView>& views, int32_t list = 0, uint32_t passMask = 0xFFFFFFFFu,
                int32_t skinningMode = 0) {
        TSI& batch = Batch(list);
        batch.mDirtyFlags = TSI::kInitialDirty;
        RenderObject_Mesh::MeshInstance& instance = Instance();
        const EffectParameterSet noLevelParameters;
        RenderObject_Mesh::BatchListDraw listDraw;
        listDraw.mpFrame = &mFrame;
        listDraw.mpMesh = instance.GetLoadedMesh();
        listDraw.mpVertexState = mpVertexState;
        listDraw.mpMeshInstance = &instance;
        listDraw.mpLODInstance = &instance.mLODs[0];
        listDraw.mpLODParameters = &noLevelParameters;
        listDraw.mpLightData = &mLightData;
        listDraw.mpViews = views.data();
        listDraw.mViewCount = static_cast<int32_t>(views.size());
        listDraw.mListIndex = list;
        listDraw.mPassMask = passMask;
        listDraw.mSkinningMode = skinningMode;
        mpMesh->SubmitMeshBatch(listDraw, 0, MeshBatch(list), batch);
    }
    // The records of a view in pass-id order, newest last within a pass.
    static std::vector<Record> RecordsOf(const RenderSceneView& view) {
        std::vector<Record> records;
        for (int32_t id = 0; id < eRenderPass_None; ++id) {
            const RenderPass* pass = view.GetPass(id);
            if (pass == nullptr) {
                continue;
            }
            std::vector<Record> inPass;
            for (const RenderDraw* draw = pass->GetDrawList().mpDraws; draw != nullptr; draw = draw->mpNext) {
                Record record;
                record.mPass = id;
                record.mEffectKind = KindOfProgram(draw->mpProgram);
                record.mKey = draw->mSortKey;
                std::copy(draw->mRenderState, draw->mRenderState + 3, record.mWords);
                EXPECT_EQ(draw->mpSharedParameters, &pass->GetParameters());
                inPass.insert(inPass.begin(), record);
            }
            records.insert(records.end(), inPass.begin(), inPass.end());
        }
        return records;
    }
    static std::string Describe(const std::vector<Record>& records) {
        std::string text;
        for (const Record& record : records) {
            text += "{pass " + std::to_string(record.mPass) + ", effect " +
                    std::to_string(record.mEffectKind) + "} ";
        }
        return text;
    }

    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    RenderObject_Mesh* mpMesh = nullptr;
    std::unique_ptr<Agent> mpAgent;
    LinearHeap mHeap{0x10000};
    std::vector<std::unique_ptr<RenderSceneView>> mViews;
    K4GFXVertexState mVertexState;
    // The vertex state Submit draws with.
    K4GFXVertexState* mpVertexState = &mVertexState;
    RenderObjectFrameParams mFrame;
    MeshLightData mLightData;
};

// Per blend mode and object setting: the passes, programs, keys and render states of the
// draws a main view (kind 0, every pass) receives. The batch has radius 2 and sits 10 away, so
// a depth-writing opaque draw sorts at distance 12.
TEST_F(MeshSubmitTest, PassesStatesAndKeysPerBlendMode) {
    struct Expected {
        int32_t mPass;
        int32_t mEffectKind;
        // Fields checked: depth write, cull, colour mask, stencil enable and function.
        uint32_t mDepthWrite;
        uint32_t mCull;
        uint32_t mColorMask;
        uint32_t mStencil;
        uint32_t mStencilFunc;
    };
    struct Case {
        const char* mName;
        int32_t mBlend;
        void (*mpSetUp)(RenderObject_Mesh&, RenderObjectFrameParams&);
        std::vector<Expected> mDraws;
        // The main draw's key: 0 by state at distance 12, 1 back to front, 2 by state at 1000.
        int32_t mKeyKind;
        int32_t mKeyCategory;
    };
    auto none = [](RenderObject_Mesh&, RenderObjectFrameParams&) {};
    const Case cases[] = {
        // Opaque: main pass 13, stencilled at quality 5, the outline after it.
        {"normal", 0, none, {{13, TSI::eEffect_Main, 1, 1, 15, 1, 7}, {13, TSI::eEffect_Outline, 1, 1, 15, 0, 7}}, 0,
         0},
        // Alpha test without constant or forced alpha draws as opaque, sort category 2.
        {"alpha test", 3, none, {{13, TSI::eEffect_Main, 1, 1, 7, 1, 7}, {13, TSI::eEffect_Outline, 1, 1, 7, 0, 7}},
         0, 2},
        // Alpha: no depth write, back-to-front key of category 3. The layer 0 lies below the
        // lowest counted layer (0x7FFF by default): the pre-resolve pass.
        {"alpha", 1, none, {{9, TSI::eEffect_Main, 0, 1, 7, 0, 7}, {9, TSI::eEffect_Outline, 0, 1, 7, 0, 7}}, 1, 3},
        {"alpha at the lowest counted layer", 1,
         [](RenderObject_Mesh&, RenderObjectFrameParams& frame) { frame.mLowestCountedLayer = 0; },
         {{10, TSI::eEffect_Main, 0, 1, 7, 0, 7}, {10, TSI::eEffect_Outline, 0, 1, 7, 0, 7}}, 1, 3},
        {"alpha list switch", 1, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mbAlphaListSwitch = true; },
         {{7, TSI::eEffect_Main, 0, 1, 7, 0, 7}, {7, TSI::eEffect_Outline, 0, 1, 7, 0, 7}}, 1, 3},
        // Add blends (colour mask 15) and counts as alpha.
        {"add", 5, none, {{9, TSI::eEffect_Main, 0, 1, 15, 0, 7}, {9, TSI::eEffect_Outline, 0, 1, 15, 0, 7}}, 1, 3},
        // Forced alpha on a normal material: alpha, depth write follows mbZWrite.
        {"forced alpha", 0, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mbForceAsAlpha = true; },
         {{9, TSI::eEffect_Main, 1, 1, 15, 0, 7}, {9, TSI::eEffect_Outline, 0, 1, 15, 0, 7}}, 1, 3},
        // Colour writes off: the opaque draw stays (depth only, mask 0); the outline goes.
        {"opaque without colour", 0, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mbColorWrite = false; },
         {{13, TSI::eEffect_Main, 1, 1, 0, 1, 7}}, 0, 0},
        // ... and an alpha draw without depth write is not emitted at all.
        {"alpha without colour", 1, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mbColorWrite = false; },
         {}, 1, 3},
        // A mirrored object culls the other faces.
        {"mirrored", 0,
         [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mEffectiveScale = Vector3(-1.0f, 1.0f, 1.0f); },
         {{13, TSI::eEffect_Main, 1, 2, 15, 1, 7}, {13, TSI::eEffect_Outline, 1, 2, 15, 0, 7}}, 0, 0},
        // Mirrored twice is not mirrored.
        {"two negative axes", 0,
         [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mEffectiveScale = Vector3(-1.0f, -1.0f, 1.0f); },
         {{13, TSI::eEffect_Main, 1, 1, 15, 1, 7}, {13, TSI::eEffect_Outline, 1, 1, 15, 0, 7}}, 0, 0},
        // At quality levels 0 to 2 the opaque draw has no stencil test.
        {"quality 1", 0, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mQualityLevel = 1; },
         {{13, TSI::eEffect_Main, 1, 1, 15, 0, 7}, {13, TSI::eEffect_Outline, 1, 1, 15, 0, 7}}, 0, 0},
        // Testing the stencil mark: function 2 on the cached state and the main draw.
        {"mark test", 0,
         [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mRenderMaskTest = RenderObject_Mesh::eRenderMask_Set; },
         {{13, TSI::eEffect_Main, 1, 1, 15, 1, 2}, {13, TSI::eEffect_Outline, 1, 1, 15, 1, 2}}, 0, 0},
        // Writing it: a mark draw in the G-buffer pass and again in the line G-buffer pass.
        {"mark write", 0,
         [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mRenderMaskWrite = RenderObject_Mesh::eRenderMask_Set; },
         {{1, TSI::eEffect_PreZ, 0, 1, 15, 1, 7},
          {13, TSI::eEffect_Main, 1, 1, 15, 1, 7},
          {13, TSI::eEffect_Outline, 1, 1, 15, 0, 7},
          {19, TSI::eEffect_PreZ, 0, 1, 15, 1, 7}},
         0, 0},
        // Line option A: the after-post-effects pass; option B: after anti-aliasing.
        {"line option A", 0, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mbLineOptionA = true; },
         {{11, TSI::eEffect_Main, 1, 1, 15, 1, 7}, {11, TSI::eEffect_Outline, 1, 1, 15, 0, 7}}, 0, 0},
        {"line option B", 0, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mbLineOptionB = true; },
         {{12, TSI::eEffect_Main, 1, 1, 15, 1, 7}, {12, TSI::eEffect_Outline, 1, 1, 15, 0, 7}}, 0, 0},
        // Screen-space lines: a G-buffer draw, then the main draw in pass 6 without depth write
        // and without the stencil (no depth write, no stencil).
        {"screen-space lines", 0, [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) { mesh.mSSLineEnable = true; },
         {{1, TSI::eEffect_GBuffer, 1, 1, 15, 1, 7},
          {1, TSI::eEffect_GBufferOutline, 1, 1, 15, 1, 7},
          {6, TSI::eEffect_Main, 0, 1, 15, 0, 7},
          {6, TSI::eEffect_Outline, 1, 1, 15, 0, 7}},
         2, 0},
        // Constant alpha 1 with 3D alpha and depth writes: a depth pre-pass in the alpha pass.
        {"alpha with depth", 0,
         [](RenderObject_Mesh& mesh, RenderObjectFrameParams&) {
             mesh.mbConstantAlpha = true;
             mesh.mAlphaStreamValue = 1.0f;
             mesh.mbZ3DAlpha = true;
         },
         {{9, TSI::eEffect_PreZ, 1, 1, 15, 0, 7},
          {9, TSI::eEffect_Main, 1, 1, 15, 0, 7},
          {9, TSI::eEffect_Outline, 0, 1, 15, 0, 7}},
         1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpMesh->mbAlphaListSwitch = false;
        mpMesh->mbForceAsAlpha = false;
        mpMesh->mbColorWrite = true;
        mpMesh->mEffectiveScale = Vector3(1.0f, 1.0f, 1.0f);
        mpMesh->mQualityLevel = 5;
        mpMesh->mRenderMaskTest = RenderObject_Mesh::eRenderMask_None;
        mpMesh->mRenderMaskWrite = RenderObject_Mesh::eRenderMask_None;
        mpMesh->mbLineOptionA = mpMesh->mbLineOptionB = mpMesh->mSSLineEnable = false;
        mpMesh->mbConstantAlpha = mpMesh->mbZ3DAlpha = false;
        mpMesh->mAlphaStreamValue = -1.0f;
        mFrame = RenderObjectFrameParams();
        c.mpSetUp(*mpMesh, mFrame);
        SetBlendMode(c.mBlend);
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        const std::vector<Record> records = RecordsOf(view);
        ASSERT_EQ(records.size(), c.mDraws.size()) << Describe(records);
        for (size_t i = 0; i < records.size(); ++i) {
            const Record& got = records[i];
            const Expected& want = c.mDraws[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(got.mPass, want.mPass);
            EXPECT_EQ(got.mEffectKind, want.mEffectKind);
            EXPECT_EQ(got.Field(eRenderState_DepthWrite), want.mDepthWrite);
            EXPECT_EQ(got.Field(eRenderState_CullMode), want.mCull);
            EXPECT_EQ(got.Field(eRenderState_ColorWriteMask), want.mColorMask);
            EXPECT_EQ(got.Field(eRenderState_StencilEnable), want.mStencil);
            EXPECT_EQ(got.Field(eRenderState_StencilFunc), want.mStencilFunc);
            EXPECT_EQ(got.Field(eRenderState_DepthClip), 1u) << "the view's mesh render-state byte";
            if (want.mEffectKind == TSI::eEffect_Main) {
                uint64_t key = 0;
                switch (c.mKeyKind) {
                case 0:
                    key = StateKey(c.mKeyCategory, 0, 12.0f, TSI::eEffect_Main);
                    break;
                case 1:
                    key = MakeSortKeyBackToFront(c.mKeyCategory, 0, 2, 10.0f);
                    break;
                default:
                    key = StateKey(c.mKeyCategory, 0, 1000.0f, TSI::eEffect_Main);
                    break;
                }
                EXPECT_EQ(got.mKey, key);
            }
        }
    }
}

// A two-sided material culls nothing unless the batch is outlined; a two-sided batch usage
// does the same.
TEST_F(MeshSubmitTest, TwoSidedBatchesCullNothingUnlessOutlined) {
    struct Case {
        bool mbDoubleSidedMaterial;
        uint32_t mUsage;
        bool mbOutlineEffect;
        uint32_t mCull;
    };
    const Case cases[] = {
        {true, 0, true, 1}, {true, 0, false, 0}, {false, 0x4, false, 0}, {false, 0, false, 1}};
    SetBlendMode(0);
    for (const Case& c : cases) {
        Material().OnStateFlag(K4MaterialInstance::eState_DoubleSided, c.mbDoubleSidedMaterial);
        const_cast<K4MeshBatch&>(MeshBatch()).mBatchUsage.mFlags = c.mUsage;
        Batch().mEffects[TSI::eEffect_Outline] = c.mbOutlineEffect ? EffectOf(TSI::eEffect_Outline) : nullptr;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        const std::vector<Record> records = RecordsOf(view);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].Field(eRenderState_CullMode), c.mCull)
            << c.mbDoubleSidedMaterial << " " << c.mUsage << " " << c.mbOutlineEffect;
        EXPECT_EQ(records.size(), c.mbOutlineEffect ? 2u : 1u);
    }
}

// The sort keys clamp what they are given: a distance past 200 sorts as 200, a layer past the
// 16-bit range as its end; the order value is the batch's.
TEST_F(MeshSubmitTest, KeysClampDistanceAndLayer) {
    struct Case {
        int32_t mBlend;
        int32_t mLayer;
        float mDistance;
        int32_t mCategory;
    };
    const Case cases[] = {
        {1, 40000, 500.0f, 3}, {1, -40000, -5.0f, 3}, {0, 40000, 500.0f, 0}, {0, -40000, -5.0f, 0}};
    for (const Case& c : cases) {
        SetBlendMode(c.mBlend);
        mpMesh->SetRenderLayer(c.mLayer);
        mFrame.mLowestCountedLayer = std::numeric_limits<int32_t>::min();
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view, c.mDistance)};
        Submit(views);
        const std::vector<Record> records = RecordsOf(view);
        ASSERT_FALSE(records.empty());
        const Record& main = records[0];
        const int32_t clampedLayer = c.mLayer > 0 ? 32767 : -32768;
        const uint64_t layerBits = static_cast<uint64_t>(clampedLayer + 32768) << 46;
        EXPECT_EQ(main.mKey & (uint64_t{0xFFFF} << 46), layerBits) << c.mLayer;
        if (c.mBlend == 1) {
            EXPECT_EQ(main.mPass, eRenderPass_Main_Alpha);
            EXPECT_EQ(main.mKey, MakeSortKeyBackToFront(c.mCategory, clampedLayer, 2, c.mDistance));
            // Distance code 0 at 200 and beyond, 1023 at 0 and below.
            EXPECT_EQ((main.mKey >> 36) & 0x3FF, c.mDistance > 0.0f ? 0u : 1023u);
            EXPECT_EQ((main.mKey >> 26) & 0x3FF, 2u) << "order value";
        } else {
            // 2 + 500 and 2 - 5 clamp to 200 and 0 in the state key's fine distance.
            EXPECT_EQ((main.mKey >> 36) & 0x3FF, c.mDistance > 0.0f ? 1023u : 0u);
            EXPECT_EQ(main.mKey, StateKey(0, clampedLayer, 2.0f + c.mDistance, TSI::eEffect_Main));
        }
    }
}

// Keys sort by the ids of the program and the vertex state, which follow creation order, not
// by their addresses: two runs (graphics start-up, package load, vertex state) that make the
// same objects at other addresses give the same keys.
TEST_F(MeshSubmitTest, StateKeysAreTheSameFromRunToRun) {
    SetBlendMode(0);
    // Each run is a graphics start-up of its own, numbering from 1.
    K4GFXResource::DestroyManager();
    std::vector<std::unique_ptr<K4GFXVertexState>> states;
    auto run = [&]() {
        K4GFXResource::CreateManager();
        // A new cache, its programs loaded again.
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::Create();
        LoadPackage();
        for (int32_t list = 0; list < 2; ++list) {
            for (int32_t kind = 0; kind < TSI::kPassKindCount; ++kind) {
                Batch(list).mEffects[kind] = kind == TSI::eEffect_Glow ? nullptr : EffectOf(kind);
            }
        }
        // The earlier run's state stays alive, so this one lies elsewhere.
        states.push_back(std::make_unique<K4GFXVertexState>());
        mpVertexState = states.back().get();
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        std::vector<uint64_t> keys;
        for (const Record& record : RecordsOf(view)) {
            keys.push_back(record.mKey);
        }
        EXPECT_EQ(RecordsOf(view)[0].mKey, StateKey(0, 0, 12.0f, TSI::eEffect_Main));
        K4GFXResource::DestroyManager();
        return keys;
    };
    const std::vector<uint64_t> first = run();
    const std::vector<uint64_t> second = run();
    ASSERT_NE(states[0].get(), states[1].get());
    EXPECT_EQ(states[0]->GetId(), states[1]->GetId());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    // The keys hold the ids' low 18 bits: program in bits 18 to 35, vertex state in 0 to 17.
    EXPECT_EQ(first[0] & 0x3FFFFu, states[1]->GetId() & 0x3FFFFu);
    EXPECT_EQ((first[0] >> 18) & 0x3FFFFu, ProgramOf(TSI::eEffect_Main)->mId & 0x3FFFFu);
    mpVertexState = &mVertexState;
    K4GFXResource::CreateManager();
}

// Views that cannot show the batch get nothing, not even shadows: a view word without the
// batch's light-environment group, a view without any pass of the mask, and (for a culled
// object) a plane leaving the scaled sphere outside. The mesh-wide no-cull flag keeps it.
TEST_F(MeshSubmitTest, ExcludedViewsGetNoDraws) {
    SetBlendMode(0);
    Material().OnStateFlag(K4MaterialInstance::eState_ShadowCast, true);
    struct Case {
        const char* mName;
        uint32_t mViewWord;
        uint32_t mPassMask;
        float mPlaneW;
        bool mbNoBatchCull;
        bool mbDrawn;
    };
    // The plane x >= 12 - w: the sphere of radius 2 x scale 3 = 6 at the origin reaches x = 6.
    const Case cases[] = {
        {"group 0 in the view word", 0x1, 0xFFFFFFFFu, 100.0f, false, true},
        {"another group only", 0x2, 0xFFFFFFFFu, 100.0f, false, false},
        {"no pass of the mask", 0, 0x1, 100.0f, false, false},
        {"plane reaches the sphere", 0, 0xFFFFFFFFu, -5.5f, false, true},
        {"plane leaves it outside", 0, 0xFFFFFFFFu, -6.5f, false, false},
        {"the mesh never culls batches", 0, 0xFFFFFFFFu, -6.5f, true, true},
    };
    mpMesh->mEffectiveScaleMax = 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Instance().GetLoadedMesh()->mMeshData.mFlags.mFlags = c.mbNoBatchCull ? 0x1 : 0x0;
        RenderSceneView& view = MakeView(3);
        MeshDrawView drawView = DrawViewOf(view);
        drawView.mViewWord = c.mViewWord;
        const Vector4 plane(-1.0f, 0.0f, 0.0f, c.mPlaneW);
        drawView.mpPlanes = &plane;
        drawView.mPlaneCount = 1;
        std::vector<MeshDrawView> views = {drawView};
        Submit(views, 0, c.mPassMask);
        EXPECT_EQ(!RecordsOf(view).empty(), c.mbDrawn);
    }
}

// A view's planes are world planes: the batch's sphere (scaled by the object's largest scale)
// is placed by the view's matrix and culled when it lies wholly outside one of them. Views
// placing the object differently each place it their own way.
TEST_F(MeshSubmitTest, BatchSpheresArePlacedBeforeTheWorldPlanesTestThem) {
    SetBlendMode(0);
    // The batch sphere: centre (1, 0, 0), radius 1, scale 2: (2, 0, 0) and 2 in object space.
    Instance().GetLoadedMesh()->mMeshData.mLODs[0].mBatches[0][0].mBoundingSphere =
        Sphere(Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    mpMesh->mEffectiveScaleMax = 2.0f;
    // A quarter turn about z (x to y, y to -x) and a move to (5, -2, 7): the centre lands at
    // (5, 0, 7).
    Matrix4 placing;
    const float rows[16] = {0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f,  0.0f, 0.0f,
                            0.0f, 0.0f, 1.0f, 0.0f, 5.0f,  -2.0f, 7.0f, 1.0f};
    std::copy(std::begin(rows), std::end(rows), placing.mData);
    struct Case {
        const char* mName;
        Vector4 mPlane;
        bool mbPlaced;
        bool mbDrawn;
    };
    const Case cases[] = {
        // y >= k: the placed sphere reaches down to y = -2.
        {"y >= -1.5 reaches it", Vector4(0.0f, 1.0f, 0.0f, 1.5f), true, true},
        {"y >= 2.5 leaves it outside", Vector4(0.0f, 1.0f, 0.0f, -2.5f), true, false},
        // x <= k: it reaches down to x = 3.
        {"x <= 3.5 reaches it", Vector4(-1.0f, 0.0f, 0.0f, 3.5f), true, true},
        {"x <= 2.5 leaves it outside", Vector4(-1.0f, 0.0f, 0.0f, 2.5f), true, false},
        {"touching from outside still reaches it", Vector4(-1.0f, 0.0f, 0.0f, 3.0f), true, true},
        // Unplaced, the object's points are world points: x reaches down to 0.
        {"unplaced, x <= 0.5 reaches it", Vector4(-1.0f, 0.0f, 0.0f, 0.5f), false, true},
        {"unplaced, x <= -0.5 leaves it outside", Vector4(-1.0f, 0.0f, 0.0f, -0.5f), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderSceneView& view = MakeView(0);
        MeshDrawView drawView = DrawViewOf(view);
        drawView.mpPlanes = &c.mPlane;
        drawView.mPlaneCount = 1;
        drawView.mpPlacing = c.mbPlaced ? &placing : nullptr;
        std::vector<MeshDrawView> views = {drawView};
        Submit(views);
        EXPECT_EQ(!RecordsOf(view).empty(), c.mbDrawn);
    }
    // Two views of one batch, the first placing the object, the second not, then placed again:
    // each is tested at its own centre. The planes are x <= 2.5 (placed: outside; unplaced:
    // inside) and x >= 4.5 (placed: inside; unplaced: outside).
    const Vector4 below(-1.0f, 0.0f, 0.0f, 2.5f);
    const Vector4 above(1.0f, 0.0f, 0.0f, -4.5f);
    struct Pair {
        const Vector4* mpPlane;
        bool mbPlaced;
        bool mbDrawn;
    };
    const Pair pairs[] = {
        {&below, true, false}, {&below, false, true}, {&above, false, false}, {&above, true, true}};
    std::vector<MeshDrawView> views;
    std::vector<RenderSceneView*> targets;
    for (const Pair& p : pairs) {
        RenderSceneView& view = MakeView(0);
        targets.push_back(&view);
        MeshDrawView drawView = DrawViewOf(view);
        drawView.mpPlanes = p.mpPlane;
        drawView.mPlaneCount = 1;
        drawView.mpPlacing = p.mbPlaced ? &placing : nullptr;
        views.push_back(drawView);
    }
    Submit(views);
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(!RecordsOf(*targets[i]).empty(), pairs[i].mbDrawn) << "view " << i;
    }
}

// A camera's six planes: any one of them leaving the placed sphere outside culls the batch; a
// sphere with a negative radius must clear every plane by that much.
TEST_F(MeshSubmitTest, AnyOfSixPlanesCullsTheBatch) {
    SetBlendMode(0);
    K4MeshBatch& meshBatch = Instance().GetLoadedMesh()->mMeshData.mLODs[0].mBatches[0][0];
    mpMesh->mEffectiveScaleMax = 2.0f;
    // Placed at (5, 0, 7) by a move.
    Matrix4 placing;
    placing.SetTranslation(Vector3(5.0f, 0.0f, 7.0f));
    // A box of planes each 3 from the centre (inside when plane . p + w >= 0).
    const Vector4 box[6] = {
        Vector4(1.0f, 0.0f, 0.0f, -2.0f), Vector4(-1.0f, 0.0f, 0.0f, 8.0f), Vector4(0.0f, 1.0f, 0.0f, 3.0f),
        Vector4(0.0f, -1.0f, 0.0f, 3.0f), Vector4(0.0f, 0.0f, 1.0f, -4.0f), Vector4(0.0f, 0.0f, -1.0f, 10.0f),
    };
    struct Case {
        // The plane moved to 2.5 outside the centre, or -1 for none.
        int32_t mMoved;
        float mRadius;
        bool mbDrawn;
    };
    const Case cases[] = {
        {-1, 1.0f, true},
        {0, 1.0f, false},
        {1, 1.0f, false},
        {2, 1.0f, false},
        {3, 1.0f, false},
        {4, 1.0f, false},
        {5, 1.0f, false},
        // Radius -2 (after scaling): every plane must leave the centre at least 2 inside.
        {-1, -1.0f, true},
        {-1, -2.0f, false},
        {5, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "moved " << c.mMoved << " radius " << c.mRadius);
        meshBatch.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), c.mRadius);
        Vector4 planes[6];
        std::copy(std::begin(box), std::end(box), planes);
        if (c.mMoved >= 0) {
            // Distance 3 becomes -2.5: below -2.
            planes[c.mMoved].w -= 5.5f;
        }
        // The same planes as a camera frustum hands them over: also component by component.
        Frustum frustum;
        std::copy(std::begin(planes), std::end(planes), frustum.mPlanes);
        frustum.SetPlaneLanes();
        for (const bool lanes : {false, true}) {
            SCOPED_TRACE(lanes ? "with lanes" : "planes only");
            RenderSceneView& view = MakeView(0);
            MeshDrawView drawView = DrawViewOf(view);
            drawView.mpPlanes = planes;
            drawView.mpPlaneLanes = lanes ? &frustum.mLanes[0][0] : nullptr;
            drawView.mPlaneCount = 6;
            drawView.mpPlacing = &placing;
            std::vector<MeshDrawView> views = {drawView};
            Submit(views);
            EXPECT_EQ(!RecordsOf(view).empty(), c.mbDrawn);
        }
    }
}

// Shadow draws: the shadow batch list reaches only pass 15; alpha-tested batches in views of
// kinds 3 and 4 set the alpha-test state by the preference; kinds 2 and 4 draw indirectly from
// the view's cull arguments when it has them.
TEST_F(MeshSubmitTest, ShadowDrawsFollowViewKindAndPreference) {
    Material().OnStateFlag(K4MaterialInstance::eState_ShadowCast, true);
    struct Case {
        int32_t mKind;
        int32_t mBlend;
        bool mbPreference;
        bool mbCullArgs;
        uint32_t mAlphaField;
        bool mbIndirect;
    };
    const Case cases[] = {
        {3, 3, false, false, 1, false}, {3, 3, true, false, 0, false},  {4, 3, false, true, 1, true},
        {2, 3, false, true, 0, true},   {2, 0, false, false, 0, false}, {3, 0, false, false, 0, false},
    };
    K4GFXBuffer* const args = reinterpret_cast<K4GFXBuffer*>(&mVertexState);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mKind * 100 + c.mBlend * 10 + (c.mbPreference ? 1 : 0));
        SetBlendMode(c.mBlend);
        RenderPreferenceValues::SetShadowAlphaTest(c.mbPreference);
        RenderSceneView& view = MakeView(c.mKind);
        MeshDrawView drawView = DrawViewOf(view, 20.0f);
        drawView.mShadowCullBaseIndex = 3;
        drawView.mShadowInstanceCount = 4;
        drawView.mpShadowCullArgs = c.mbCullArgs ? args : nullptr;
        std::vector<MeshDrawView> views = {drawView};
        Submit(views, 1, 1u << eRenderPass_ShadowMap);
        const std::vector<Record> records = RecordsOf(view);
        ASSERT_EQ(records.size(), 1u) << Describe(records);
        EXPECT_EQ(records[0].mPass, eRenderPass_ShadowMap);
        EXPECT_EQ(records[0].mEffectKind, TSI::eEffect_ShadowMap);
        EXPECT_EQ(records[0].mKey, MakeSortKeyFrontToBack(c.mBlend == 3 ? 2 : 0, 20.0f));
        EXPECT_EQ(records[0].Field(eRenderState_FrontFaceCW), 0u);
        EXPECT_EQ(records[0].Field(eRenderState_AlphaToCoverage), c.mAlphaField);
        const RenderDraw& draw = *view.GetPass(eRenderPass_ShadowMap)->GetDrawList().mpDraws;
        if (c.mbIndirect) {
            EXPECT_EQ(draw.mpIndirectArgs, args);
            EXPECT_EQ(draw.mIndirectArgsOffset, 3u * 4u) << "(batch 0 x 5 + base 3) x 4";
            EXPECT_EQ(draw.mCount, 0u);
        } else {
            EXPECT_EQ(draw.mpIndirectArgs, nullptr);
            EXPECT_EQ(draw.mCount, 36u);
            EXPECT_EQ(draw.mInstanceCount, c.mKind == 2 ? 4u : 1u);
        }
    }
    // Without the shadow effect, or a material that casts no shadow, nothing.
    Material().OnStateFlag(K4MaterialInstance::eState_ShadowCast, false);
    RenderSceneView& view = MakeView(3);
    std::vector<MeshDrawView> views = {DrawViewOf(view)};
    Submit(views, 1, 1u << eRenderPass_ShadowMap);
    EXPECT_TRUE(RecordsOf(view).empty());
}

// A batch whose material is not ready, not laid out or unmapped adds nothing and leaves its
// caches stale.
TEST_F(MeshSubmitTest, UnreadyMaterialsDrawNothing) {
    SetBlendMode(0);
    struct Case {
        uint32_t mClearedFlag;
        int32_t mMapped;
    };
    const Case cases[] = {{K4MaterialInstance::eState_Visible, 0},
                          {K4MaterialInstance::eState_AllTexturesAvailable, 0},
                          {K4MaterialInstance::eState_SetUp, 0},
                          {0, -1}};
    for (const Case& c : cases) {
        if (c.mClearedFlag != 0) {
            Material().OnStateFlag(c.mClearedFlag, false);
        }
        Instance().mMaterialMap[0] = c.mMapped;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        EXPECT_TRUE(RecordsOf(view).empty()) << c.mClearedFlag;
        EXPECT_EQ(Batch().mDirtyFlags, TSI::kInitialDirty);
        if (c.mClearedFlag != 0) {
            Material().OnStateFlag(c.mClearedFlag, true);
        }
        Instance().mMaterialMap[0] = 0;
    }
}

// The level and its batches get their parameter groups in one storage block; a batch with
// stale texture bindings binds its first texture into its group and clears the bit; the draws
// carry the batch's parameters, and in skinning mode 2 the view's local transforms after them.
TEST_F(MeshSubmitTest, BatchTexturesAreBoundIntoTheBatchParameters) {
    const RenderObject_Mesh::MeshLODInstance& level = Instance().mLODs[0];
    ASSERT_NE(level.mpParameterSet, nullptr);
    EXPECT_NE(level.mpParameterSet->FindEntry(4), nullptr);
    const auto* begin = static_cast<const uint8_t*>(level.mParameterStorage.GetData());
    const auto* end = begin + level.mParameterStorage.GetDataSize();
    for (int32_t list = 0; list < 2; ++list) {
        const EffectParameterGroup* group = Batch(list).mpParameters;
        ASSERT_NE(group, nullptr);
        const auto* at = reinterpret_cast<const uint8_t*>(group);
        EXPECT_TRUE(at > begin && at + group->GetTotalWords() * 4 <= end) << list;
        EXPECT_NE(group->FindEntry(5), nullptr);
        EXPECT_NE(group->FindEntry(23), nullptr);
        EXPECT_EQ(group->FindEntry(113) != nullptr, list == 0);
    }
    SetBlendMode(0);
    RenderSceneView& view = MakeView(0);
    std::vector<MeshDrawView> views = {DrawViewOf(view)};
    Submit(views);
    EXPECT_EQ(Batch().mDirtyFlags & (TSI::kDirtyTextureBindings | TSI::kDirtyRenderState), 0u);
    const EffectParameterGroup& group = *Batch().mpParameters;
    const EffectParameterGroup::Entry* entry = group.FindEntry(113);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mKind, eEffectBinding_Texture);
    K4Texture* texture = Handle<K4Texture>("t.d3dtx").GetObject();
    EXPECT_EQ(group.GetSlot(*entry).mSecond, reinterpret_cast<uintptr_t>(texture));
    // The draws carry the batch's group as their newest parameters.
    const RenderDraw* draw = view.GetPass(eRenderPass_Main_AfterSSLines)->GetDrawList().mpDraws;
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->mParameters.mpGroup, Batch().mpParameters);
    EXPECT_TRUE(draw->mParameters.mMask.IsSet(113));

    // The texture goes away: the next binding leaves nothing bound, not the old texture.
    for (auto& textureInstance : mpMesh->mTextureInstances) {
        textureInstance.SetTexture(Handle<K4Texture>());
    }
    Batch().mDirtyFlags |= TSI::kDirtyTextureBindings;
    RenderSceneView& without = MakeView(0);
    std::vector<MeshDrawView> withoutViews = {DrawViewOf(without)};
    Submit(withoutViews);
    EXPECT_EQ(Batch().mDirtyFlags & TSI::kDirtyTextureBindings, 0u);
    EXPECT_EQ(Batch().mpParameters->GetKind(113), eEffectBinding_None);
    // The recorded group stays as the frame that recorded it reads it.
    EXPECT_NE(Batch().mpParameters, &group);
    EXPECT_EQ(group.GetKind(113), eEffectBinding_Texture);

    // Skinned by its local transforms (mode 2), a draw also carries the view's transforms.
    int32_t tag = 0;
    EffectParameterMask localMask;
    localMask.Set(7);
    for (int32_t mode : {0, 2}) {
        RenderSceneView& skinnedView = MakeView(0);
        MeshDrawView drawView = DrawViewOf(skinnedView);
        ASSERT_TRUE(drawView.mLocalTransformParameters.AppendGroup(
            mHeap, reinterpret_cast<EffectParameterGroup*>(&tag), localMask));
        std::vector<MeshDrawView> skinnedViews = {drawView};
        Submit(skinnedViews, 0, 0xFFFFFFFFu, mode);
        const RenderDraw* skinned = skinnedView.GetPass(eRenderPass_Main_AfterSSLines)->GetDrawList().mpDraws;
        ASSERT_NE(skinned, nullptr);
        EXPECT_EQ(skinned->mParameters.mMask.IsSet(7), mode == 2);
        EXPECT_EQ(skinned->mParameters.mpGroup == reinterpret_cast<EffectParameterGroup*>(&tag), mode == 2);
    }
}

// Draws read the batch's group and its textures when their frame executes. A frame that
// records the batch stamps the textures the group binds; new bindings after that go to a copy,
// and a copy replaced in turn (or let go of with the mesh) waits for the frame that recorded it.
TEST_F(MeshSubmitTest, RecordedBatchBindingsChangeInACopyAndTheirTexturesAreStamped) {
    SetBlendMode(0);
    K4Texture* first = Handle<K4Texture>("t.d3dtx").GetObject();
    auto* second = new K4Texture;
    HandleObjectCache::SetCachedObject(Symbol("u.d3dtx"), second, GetMetaClassDescription<K4Texture>());
    auto submitAt = [&](uint64_t frameNumber) {
        mFrame.mFrameNumber = frameNumber;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        const RenderDraw* draw = view.GetPass(eRenderPass_Main_AfterSSLines)->GetDrawList().mpDraws;
        EXPECT_TRUE(draw != nullptr && draw->mParameters.mpGroup == Batch().mpParameters) << frameNumber;
    };
    auto bound = [](const EffectParameterGroup* group) -> K4Texture* {
        const EffectParameterGroup::Entry* entry = group->FindEntry(kMeshBatchFirstTextureParam);
        return entry != nullptr && entry->mKind == eEffectBinding_Texture
                   ? reinterpret_cast<K4Texture*>(static_cast<uintptr_t>(group->GetSlot(*entry).mSecond))
                   : nullptr;
    };
    ASSERT_EQ(first->GetLastUsedFrame(), 0u);

    // Frame 7 records the batch with the first texture: stamped 7, not touched by an older frame.
    submitAt(7);
    EffectParameterGroup* recorded = Batch().mpParameters;
    EXPECT_EQ(bound(recorded), first);
    EXPECT_EQ(first->GetLastUsedFrame(), 7u);

    // The texture is swapped: frame 8 binds the second one in a copy; frame 7's group is untouched.
    mpMesh->mTextureInstances[0].SetTexture(Handle<K4Texture>("u.d3dtx"));
    const int32_t retired = K4GFXResource::GetRetiredCount();
    submitAt(8);
    EffectParameterGroup* copy = Batch().mpParameters;
    EXPECT_NE(copy, recorded);
    EXPECT_EQ(bound(recorded), first) << "rewritten under a recorded frame";
    EXPECT_EQ(bound(copy), second);
    EXPECT_EQ(second->GetLastUsedFrame(), 8u);
    EXPECT_EQ(first->GetLastUsedFrame(), 7u);
    // The first group lives in the level's storage: only the draw template that linked it (frame
    // 7's) is retired.
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(7, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);

    // Swapped back at frame 9: frame 8's copy (and frame 8's template) wait for frame 8.
    mpMesh->mTextureInstances[0].SetTexture(Handle<K4Texture>("t.d3dtx"));
    submitAt(9);
    EXPECT_EQ(bound(Batch().mpParameters), first);
    EXPECT_EQ(first->GetLastUsedFrame(), 9u);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 2);
    K4GFXResource::ProcessUnused(7, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 2);
    EXPECT_EQ(bound(copy), second);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);

    // The mesh instance goes: the batch's own copy, its level's storage and the batch's kept
    // template go after frame 9.
    mpMesh->ReleaseMeshInstance(Instance());
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 3);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 3);
    K4GFXResource::ProcessUnused(9, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);
}

// Rebuilding the batch records binds the new buffer in a copy of a group a frame recorded: the
// recorded group still names the old records, a copy no frame recorded is rebound in place, and
// a replaced copy waits for the sweep past the frame that last recorded it.
TEST_F(MeshSubmitTest, RecordedBatchGroupsGetNewBatchRecordsInACopy) {
    auto submitAt = [&](uint64_t frameNumber) {
        mFrame.mFrameNumber = frameNumber;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
    };
    auto records = [](const EffectParameterGroup* group) -> uintptr_t {
        const EffectParameterGroup::Entry* entry = group->FindEntry(23);
        return entry != nullptr ? static_cast<uintptr_t>(group->GetSlot(*entry).mFirst) : 0;
    };
    submitAt(7);
    EffectParameterGroup* recorded = Batch().mpParameters;
    ASSERT_NE(recorded, nullptr);
    // Held so that the new records cannot take the old address.
    Ptr<K4EffectParameterBuffer> old;
    old = mpMesh->mpBatchParameters.Get();
    ASSERT_EQ(records(recorded), reinterpret_cast<uintptr_t>(old.Get()));
    const auto bytes = static_cast<size_t>(recorded->GetTotalWords() * 4);
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(recorded),
                                      reinterpret_cast<const uint8_t*>(recorded) + bytes);
    const int32_t retired = K4GFXResource::GetRetiredCount();

    mpMesh->BuildBatchParameters(nullptr);
    EffectParameterGroup* copy = Batch().mpParameters;
    ASSERT_NE(copy, recorded);
    EXPECT_EQ(std::memcmp(recorded, before.data(), bytes), 0) << "rewritten under a recorded frame";
    EXPECT_EQ(records(copy), reinterpret_cast<uintptr_t>(mpMesh->mpBatchParameters.Get()));
    EXPECT_NE(records(copy), records(recorded));
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired) << "the first group lives in the level's storage";

    // No frame recorded the copy: rebound in place.
    mpMesh->BuildBatchParameters(nullptr);
    EXPECT_EQ(Batch().mpParameters, copy);
    EXPECT_EQ(records(copy), reinterpret_cast<uintptr_t>(mpMesh->mpBatchParameters.Get()));

    // Frame 8 records the copy: the next rebuild makes another, and frame 8's waits for the sweep.
    submitAt(8);
    ASSERT_EQ(Batch().mpParameters, copy);
    // Frame 8 links the copy through a new draw template; the one frame 7 recorded is retired
    // with it and goes with the sweep past 7.
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(7, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);
    mpMesh->BuildBatchParameters(nullptr);
    EXPECT_NE(Batch().mpParameters, copy);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(7, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);
}

// Preparing the mesh's effects takes its first record of the current effect quality (level 1
// gives 1) and only dynamic features of priority 0 or less; the frame waits for the creations.
TEST_F(MeshSubmitTest, PreloadPreparesTheRecordOfTheCurrentEffectQuality) {
    D3DMesh* mesh = Instance().GetLoadedMesh();
    auto addEntry = [](K4MeshEffectPreload& preload, uint32_t type, int32_t priority) {
        K4MeshEffectPreloadEntry* entry = preload.mEntries.AppendDefault();
        entry->mEffectType = type;
        K4MeshEffectPreloadDynamicFeatures* dynamic = entry->mDynamicEffectFeatures.AppendDefault();
        dynamic->mDynamicFeatures.Set(0);
        dynamic->mPriority = priority;
    };
    K4MeshEffectPreload* other = mesh->mMeshData.mMeshPreload.AppendDefault();
    other->mEffectQuality = 0;
    addEntry(*other, kTypeBase + 0, 0);
    K4MeshEffectPreload* current = mesh->mMeshData.mMeshPreload.AppendDefault();
    current->mEffectQuality = 1;
    current->mTotalEffectCount = 0x7FFFFFFF;
    addEntry(*current, kTypeBase + 1, 0);
    addEntry(*current, kTypeBase + 2, 1);
    addEntry(*current, kTypeBase + 3, -1);
    addEntry(*current, 7, 0);
    K4MeshEffectPreload* later = mesh->mMeshData.mMeshPreload.AppendDefault();
    later->mEffectQuality = 1;
    addEntry(*later, kTypeBase + 4, 0);

    LinearHeap heap(0x10000);
    {
        GFXFrameContext frame(heap, 1, 0);
        mpMesh->PreloadMeshEffects(&frame);
        K4EffectCache::Get()->WaitForPendingJobs();
    }
    const int8_t expected[] = {eEffectProgram_Idle, eEffectProgram_Ready, eEffectProgram_Idle,
                               eEffectProgram_Ready, eEffectProgram_Idle};
    for (int32_t kind = 0; kind < 5; ++kind) {
        K4EffectCacheProgram* program = ProgramOf(kind);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->GetState(), expected[kind]) << kind;
    }
}

// The decal stencil value (lighting version 0, a material with a light group that receives
// shadows, no line option) is the reference of the stencilled opaque draw; a stencil mark test
// adds bit 7.
TEST_F(MeshSubmitTest, DecalStencilValueIsTheMainDrawsReference) {
    SetBlendMode(0);
    Material().OnStateFlag(K4MaterialInstance::eState_ShadowReceive, true);
    mpMesh->mMaterialInstances[0]->mLightGroupInstanceIndex = 0;
    // Levels 0 to 2 draw without the stencil.
    mpMesh->mQualityLevel = 5;
    struct Case {
        int32_t mLightingVersion;
        int32_t mStencilValue;
        bool mbLineOption;
        int32_t mMaskTest;
        uint32_t mReference;
        uint32_t mFunction;
    };
    const Case cases[] = {
        {0, 5, false, RenderObject_Mesh::eRenderMask_None, 5, 7},
        {0, 5, false, RenderObject_Mesh::eRenderMask_Set, 0x85, 2},
        {0, 5, false, RenderObject_Mesh::eRenderMask_Clear, 5, 2},
        {0, -1, false, RenderObject_Mesh::eRenderMask_None, 0, 7},
        {0, 5, true, RenderObject_Mesh::eRenderMask_None, 0, 7},
        {1, 5, false, RenderObject_Mesh::eRenderMask_None, 0, 7},
    };
    for (const Case& c : cases) {
        mLightData.mLightingVersion = c.mLightingVersion;
        mLightData.mStencilValue = c.mStencilValue;
        mpMesh->mbLineOptionA = c.mbLineOption;
        mpMesh->mRenderMaskTest = c.mMaskTest;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        const std::vector<Record> records = RecordsOf(view);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].mEffectKind, TSI::eEffect_Main);
        EXPECT_EQ(records[0].Field(eRenderState_StencilRef), c.mReference)
            << c.mLightingVersion << " " << c.mStencilValue << " " << c.mbLineOption << " " << c.mMaskTest;
        EXPECT_EQ(records[0].Field(eRenderState_StencilFunc), c.mFunction);
        EXPECT_EQ(records[0].Field(eRenderState_StencilWriteMask), 127u);
    }

    // Without a shadow-receive group (-1) the value is that of the batch's own light group: a
    // light of the scene joins "default", the group the material draws with, whose light set is
    // the scene's only one and owns bit 0.
    LightInstance light(mpScene.get(), nullptr);
    mpScene->UpdateLightGroupMasks();
    ASSERT_EQ(mpMesh->mLightGroupInstances.size(), 1u);
    mLightData.mLightingVersion = 0;
    mLightData.mStencilValue = -1;
    mpMesh->mbLineOptionA = false;
    mpMesh->mRenderMaskTest = RenderObject_Mesh::eRenderMask_None;
    RenderSceneView& view = MakeView(0);
    std::vector<MeshDrawView> views = {DrawViewOf(view)};
    Submit(views);
    const std::vector<Record> records = RecordsOf(view);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].Field(eRenderState_StencilRef), 1u);
}

// The light word of a batch on the screen-space line path: the light data's flag word, the
// batch's group (8 for none and past the eighth) and 0x2000 for a key-light shadow over the
// object's tile and group. The G-buffer draw's stencil reference is the word's index in the
// frame's flags cache, whose buffer holds the word at that index; 0 without a cache.
TEST_F(MeshSubmitTest, GBufferDrawsCarryTheIndexOfTheBatchsLightWord) {
    SetBlendMode(0);
    // Tile 1, group 2 has a key light with a shadow target; tile 1, group 3 one without.
    auto lights = std::make_unique<LightFrameContext>();
    LightTileEntry tiles[2];
    KeyLightEntry keys[2];
    keys[0].mShadowTarget = 7;
    tiles[1].mGroups[2].mKeyLightIndex = 0;
    tiles[1].mGroups[3].mKeyLightIndex = 1;
    tiles[1].mGroups[9].mKeyLightIndex = 0;
    lights->mpTiles = tiles;
    lights->mTileCount = 2;
    lights->mpKeyLightEntries = keys;
    lights->mKeyLightCount = 2;
    struct Case {
        const char* mName;
        int32_t mGroup;
        uint32_t mFlags;
        int32_t mTileIndex;
        bool mbLights;
        bool mbCache;
        uint32_t mWord;
    };
    const Case cases[] = {
        {"group 3, tile and static flags", 3, 0x4020, 0, true, true, 0x4023},
        {"no group", -2, 0x8000, 0, true, true, 0x8008},
        {"group 12 counts as 8", 12, 0, 0, true, true, 8},
        {"group 0", 0, 0, 0, false, true, 0},
        {"shadowed key light", 2, 0x20, 1, true, true, 0x2022},
        {"key light without a shadow", 3, 0x20, 1, true, true, 0x23},
        {"shadowed, but group 9 is past the eighth", 9, 0x20, 1, true, true, 0x28},
        {"shadowed, no tile entry", 2, 0, -1, true, true, 2},
        {"shadowed, no light frame", 2, 0x20, 1, false, true, 0x22},
        {"no cache", 2, 0x20, 1, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpMesh->mLightEnvGroup = c.mGroup;
        mpMesh->mbZWrite = true;
        mpMesh->mSSLineEnable = true;
        mLightData.mFlags = c.mFlags;
        mLightData.mLightEnvIndex = c.mTileIndex;
        mLightData.mpLightFrame = c.mbLights ? lights.get() : nullptr;
        uint32_t words[GBufferFlagsCache::kWordCount];
        GBufferFlagsCache cache(words);
        // An earlier word takes index 1, so the batch's word is told by index 2.
        cache.GetIndex(0xFFFFFFFFu);
        mFrame.mpGBufferFlagsCache = c.mbCache ? &cache : nullptr;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        const std::vector<Record> records = RecordsOf(view);
        const auto gbuffer = std::find_if(records.begin(), records.end(), [](const Record& record) {
            return record.mPass == 1 && record.mEffectKind == TSI::eEffect_GBuffer;
        });
        ASSERT_NE(gbuffer, records.end()) << Describe(records);
        EXPECT_EQ(gbuffer->Field(eRenderState_StencilRef), c.mbCache ? 2u : 0u);
        if (c.mbCache) {
            EXPECT_EQ(cache.GetCount(), 2u);
            EXPECT_EQ(words[2], c.mWord);
        }
        mFrame.mpGBufferFlagsCache = nullptr;
    }
}

// The newest binding of parameter id in a draw's own parameters: its kind and the value of its
// slot's second word; kind -1 when the draw's set holds none.
std::pair<int32_t, uint64_t> DrawBinding(const RenderDraw& draw, int32_t id) {
    for (const EffectParameterSet* node = &draw.mParameters; node != nullptr; node = node->mpOlder) {
        if (node->mpGroup == nullptr) {
            continue;
        }
        if (const EffectParameterGroup::Entry* entry = node->mpGroup->FindEntry(id)) {
            return {entry->mKind, node->mpGroup->GetSlot(*entry).mSecond};
        }
    }
    return {-1, 0};
}

// A material showing a render texture: in the scene's main view every draw of the batch binds
// this frame's texture of its view to the material's render-texture slot, and the view reads
// the target once however many batches bind it; other views of kind 5 (the render-texture
// views themselves among them) bind nothing. A view not added this frame (target -1) binds
// nothing either, but is still marked as read.
TEST_F(MeshSubmitTest, ARenderTextureBindsInTheMainViewAndIsReadByIt) {
    // The material gets a texture in slot 2 and a camera for its render texture.
    PropertySet* material = PropertySet::LoadSet(Handle<PropertySet>("m.prop"));
    K4MaterialTexture* texture = MaterialGetDataLocal(material)->mCompiledData2[0].mTextures.AppendDefault();
    texture->mName = Symbol("Screen");
    texture->mTextureIndex = 2;
    texture->mLayout = 0;
    texture->mTextureTypes.Set(0);
    PropertySet::LoadSet(Handle<PropertySet>("agent.prop"))
        ->SetKeyValue(Symbol("box - Render Camera"), Symbol("cam_screen"));
    K4MaterialSetupRequest request;
    request.mQualityLevel = mpMesh->mQualityLevel;
    request.mVariantBit = 1;
    request.mbForce = true;
    ASSERT_TRUE(Material().Setup(request));
    Material().CallAllCallbacks();
    Material().OnStateFlag(K4MaterialInstance::eState_Visible, true);
    Material().OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
    ASSERT_TRUE(Material().HasRenderTexture());
    ASSERT_EQ(Material().GetRenderTextureSlot(), 2);
    RenderTextureView* screen = Material().GetRenderTexture();
    SetBlendMode(0);

    RenderTargetRegistry registry(mHeap);
    const int32_t target = registry.AllocateRenderTarget2D(64, 64, 10, 0);
    ASSERT_GE(target, 0);
    mFrame.mpRegistry = &registry;
    constexpr int32_t kParameter = K4MaterialInstance::kParamFirstMaterialTexture + 2;

    struct Case {
        const char* mName;
        int32_t mKind;
        bool mbAdded;
        bool mbBinds;
    };
    const Case cases[] = {
        {"main view, texture added", 0, true, true},
        {"render-texture view", 5, true, false},
        {"main view, texture not added", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        screen->EndFrame();
        if (c.mbAdded) {
            screen->SetFrameTarget(nullptr, target);
        }
        const int32_t usesBefore = registry.GetRenderTargetUseCount(target);
        RenderSceneView& view = MakeView(c.mKind);
        std::vector<MeshDrawView> views = {DrawViewOf(view)};
        Submit(views);
        Submit(views);
        EXPECT_EQ(screen->IsTargetUsed(), c.mKind == 0);
        int32_t draws = 0;
        for (int32_t id = 0; id < eRenderPass_None; ++id) {
            const RenderPass* pass = view.GetPass(id);
            for (const RenderDraw* draw = pass != nullptr ? pass->GetDrawList().mpDraws : nullptr;
                 draw != nullptr; draw = draw->mpNext) {
                ++draws;
                const auto [kind, index] = DrawBinding(*draw, kParameter);
                if (c.mbBinds) {
                    EXPECT_EQ(kind, eEffectBinding_RenderTexture) << "pass " << id;
                    EXPECT_EQ(index, static_cast<uint64_t>(target));
                } else {
                    EXPECT_NE(kind, eEffectBinding_RenderTexture) << "pass " << id;
                }
            }
        }
        EXPECT_GT(draws, 0);
        int32_t inputs = 0;
        view.GetInputs().ForEach([&](int32_t id) { inputs += id == target; });
        EXPECT_EQ(inputs, c.mbBinds ? 1 : 0);
        EXPECT_EQ(registry.GetRenderTargetUseCount(target) - usesBefore, c.mbBinds ? 1 : 0);
    }
    screen->EndFrame();
    mFrame.mpRegistry = nullptr;
}

// Which camera a mesh's draws are seen through: the view's own when it has one (its passes'
// blocks already hold it, so draws carry no block of their own, whatever the agent's camera),
// else the agent's view camera. A view described without a camera gets a default camera of its
// own, so there too the agent's camera adds no block, in a view of any kind.
TEST_F(MeshSubmitTest, AnAgentsOwnCameraGivesItsDrawsACameraBlock) {
    GFXPlatformInitialize(&mDevice);
    ASSERT_TRUE(GFXBufferCache::Create());
    GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
    {
        LinearHeap frameHeap(0x40000);
        GFXFrameContext* context = frameHeap.NewObject<GFXFrameContext>(frameHeap, 5u, 2u);
        RenderFrame* renderFrame = frameHeap.NewObject<RenderFrame>(frameHeap, 5, context);
        ASSERT_NE(renderFrame, nullptr);
        mFrame.mpRenderFrame = renderFrame;
        Camera viewCamera;
        Camera agentCamera;
        SetBlendMode(0);
        struct Case {
            const char* mName;
            int32_t mKind;
            Camera* mpViewCamera;
            Camera* mpAgentCamera;
            bool mbBlock;
        };
        const Case cases[] = {
            {"view with camera, agent camera other", 0, &viewCamera, &agentCamera, false},
            {"view with camera, agent camera equal", 0, &viewCamera, &viewCamera, false},
            {"view with camera, no agent camera", 0, &viewCamera, nullptr, false},
            {"view without camera, agent camera", 0, nullptr, &agentCamera, false},
            {"view without camera, no agent camera", 0, nullptr, nullptr, false},
            {"shadow view without camera, agent camera", 2, nullptr, &agentCamera, false},
            {"shadow view with camera, agent camera other", 2, &viewCamera, &agentCamera, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mName);
            mpAgent->SetViewCamera(c.mpAgentCamera);
            RenderSceneViewDescription description;
            description.mViewKind = c.mKind;
            description.mpCamera = c.mpViewCamera;
            auto made = std::make_unique<RenderSceneView>(mHeap, description);
            for (int32_t id = 0; id < eRenderPass_None; ++id) {
                RenderPassDescription pass;
                pass.mPassId = id;
                pass.mWidth = 640;
                pass.mHeight = 360;
                made->AddPass(pass);
            }
            mViews.push_back(std::move(made));
            RenderSceneView& view = *mViews.back();
            std::vector<MeshDrawView> views = {DrawViewOf(view)};
            Submit(views);
            int32_t draws = 0;
            for (int32_t id = 0; id < eRenderPass_None; ++id) {
                const RenderPass* pass = view.GetPass(id);
                for (const RenderDraw* draw = pass != nullptr ? pass->GetDrawList().mpDraws : nullptr;
                     draw != nullptr; draw = draw->mpNext) {
                    ++draws;
                    EXPECT_EQ(draw->mParameters.mMask.IsSet(eEffectParameter_BufferCamera), c.mbBlock)
                        << "pass " << id;
                    if (c.mbBlock) {
                        EXPECT_GE(DrawBinding(*draw, eEffectParameter_BufferCamera).first, 0);
                    }
                }
            }
            EXPECT_GT(draws, 0);
        }
        mpAgent->SetViewCamera(nullptr);
        mFrame.mpRenderFrame = nullptr;
        mViews.clear();
    }
    GFXFrameContext::SetParameterBufferSource(nullptr);
    GFXBufferCache::Destroy();
    GFXPlatformShutdown();
}

} // namespace mesh_submit_test
