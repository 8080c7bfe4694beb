// Drawing a mesh instance on the null device: a mesh of one to three levels, each with one main
// batch and (optionally) shadow batches, an effect package with one program per pass kind and
// the eight compute skinning effects. Every vertex-state slot of every level is a distinct state
// made here, so the state a draw carries tells the level and the slot the instance drew with.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Shadows/ShadowBatchAllocator.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/MeshLODSkinning.h"
#include "GameEngine/Render/MeshLineInstances.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/Mesh/K4MeshCPUSkinningJob.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderObjectTestSupport.h"

#include "GFXDevice_Null.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mesh_draw_test {

namespace W = ShaderPackageWriter;
using TSI = RenderObject_Mesh::TriangleSetInstance;

constexpr uint32_t kTypeBase = 40;
constexpr int32_t kSlots = RenderObject_MeshVertexStateInstance::kSlotCount;

void DrawResolveStatic(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    out[0] = requested[0];
    out[1] = requested[1];
}
uint32_t DrawResolveDynamic(uint32_t, const uint32_t[2], uint32_t, int32_t) {
    return 0;
}
int32_t DrawCountDynamic(uint32_t, const uint32_t[2], int32_t) {
    return 0;
}
bool DrawIsCompute(uint32_t type) {
    return (type >= eEffectType_CS_ApplySkinning_0Normal &&
            type <= eEffectType_CS_ApplySkinning_Float3Position_3Normal) ||
           type == eEffectType_CS_ClearIndirectDraw || type == eEffectType_CS_CullShadowCasters;
}
int32_t DrawQuality() {
    return 0;
}
uint32_t DrawQualities() {
    return 0x3;
}

// What the upload hook saw, per call.
struct Upload {
    uint32_t mCount = 0;
    std::vector<float> mMatrices;
};
std::vector<Upload>* gUploads = nullptr;
bool RecordUpload(void*, GFXFrameContext*, EffectParameterSet&, const float* matrices, uint32_t count) {
    if (gUploads != nullptr) {
        gUploads->push_back({count, std::vector<float>(matrices, matrices + size_t{count} * 12)});
    }
    return true;
}

struct LevelSpec {
    float mPixelSize = 1000.0f;
    uint32_t mPrimitives = 12;
    // Primitives of each of the level's batches.
    uint32_t mBatchPrimitives = 12;
    int32_t mMainBatches = 1;
};

struct MeshSpec {
    std::vector<LevelSpec> mLevels = {LevelSpec()};
    uint32_t mFlags = 0;
    int32_t mShadowBatches = 1;
    int32_t mLocalTransforms = 0;
    uint32_t mVertexStart = 0;
    uint32_t mVertexCount = 24;
    // The cached material every batch draws with.
    const char* mpMaterial = "m.prop";
};

class MeshDrawTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        EffectParameterTableInitialize();
        SetFeatures(true, false, false);
        RenderPreferenceValues::Reset();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        // Graphics objects let go of wait for the sweep, as in the engine: a frame's recorded
        // uploads may still name them.
        K4GFXResource::CreateManager();
        ASSERT_TRUE(GFXBufferCache::Create());
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
        ASSERT_TRUE(JobScheduler::Create(2));
        ASSERT_TRUE(SharedParameterBlocks::Create());
        DynamicDrawPool::Create();
        mSeam.mpResolveStaticKey = &DrawResolveStatic;
        mSeam.mpResolveDynamicKey = &DrawResolveDynamic;
        mSeam.mpCountDynamicFeatures = &DrawCountDynamic;
        mSeam.mpIsComputeEffect = &DrawIsCompute;
        mSeam.mpGetCurrentQuality = &DrawQuality;
        mSeam.mpGetSelectedQualityMask = &DrawQualities;
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        LoadPackage();
        gUploads = &mUploads;
        SetMeshBoneMatrixUploadHook(&RecordUpload);
        StartFrameContext();
        HandleObjectCache::SetCachedObject(Symbol("agent.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mpAgent = std::make_unique<Agent>(false);
        mpAgent->SetName("hero");
        mpAgent->SetProperties(Handle<PropertySet>("agent.prop"), Handle<PropertySet>());
        render_object_test::MakeBindableMaterial("m.prop");
    }
    void TearDown() override {
        // The frame goes first: its recorded uploads name the instance's buffers.
        mViews.clear();
        mHeap.Reset();
        delete mpMesh;
        mpAgent.reset();
        SetMeshBoneMatrixUploadHook(nullptr);
        gUploads = nullptr;
        SharedParameterBlocks::Destroy();
        DynamicDrawPool::Destroy();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        GFXFrameContext::SetParameterBufferSource(nullptr);
        GFXBufferCache::Destroy();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
        RenderPreferenceValues::Reset();
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }

    // A new frame heap with its frame context and render frame. The old frame goes first: its
    // recorded uploads name the buffers of the instances drawn.
    void StartFrameContext() {
        mViews.clear();
        mHeap.Reset();
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
        mpFrame = mHeap.NewObject<RenderFrame>(mHeap, 5, mpContext);
        mFrame.mpRenderFrame = mpFrame;
        mFrame.mFrameNumber = 5;
    }

    // lines: the top quality level with the "nprlines" feature (else level 1 without it).
    static void SetFeatures(bool lod, bool computeSkinning, bool computeCullShadows, bool lines = false) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(lines ? 0 : 1);
        answers.mFeatureRow = (lod ? 1u << RenderConfig::eFeature_Lod : 0u) |
                              (computeSkinning ? 1u << RenderConfig::eFeature_ComputeSkinning : 0u) |
                              (computeCullShadows ? 1u << RenderConfig::eFeature_ComputeCullShadows : 0u) |
                              (lines ? 1u << RenderConfig::eFeature_NPRLines : 0u);
        answers.mDisabledFeatures = 0;
        RenderConfig::SetTestAnswers(answers);
    }

    void LoadPackage() {
        W::Package package = render_object_test::MakePassKindPackage(kTypeBase);
        W::Shader compute;
        compute.mKind = 3;
        compute.mMask[0] = 1u << 3;
        compute.mBlob =
            W::BuildBlob(3, 0, {}, "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n", true);
        package.mShaders.push_back(compute);
        std::vector<uint32_t> computeTypes = {eEffectType_CS_ClearIndirectDraw};
        for (uint32_t type = eEffectType_CS_ApplySkinning_0Normal;
             type <= eEffectType_CS_ApplySkinning_Float3Position_3Normal; ++type) {
            computeTypes.push_back(type);
        }
        for (uint32_t type : computeTypes) {
            W::Program program;
            program.mEffectType = type;
            program.mbCompute = true;
            package.mPrograms.push_back(program);
        }
        // The shadow-caster culling, at the level these tests draw at, with its one pass.
        W::Program culling;
        culling.mEffectType = eEffectType_CS_CullShadowCasters;
        culling.mbCompute = true;
        culling.mQuality = 1;
        W::Pass cullingPass;
        cullingPass.mShaders[0] = static_cast<int32_t>(package.mShaders.size()) - 1;
        cullingPass.mGroupSize[0] = 64;
        cullingPass.mGroupSize[1] = 1;
        cullingPass.mGroupSize[2] = 1;
        culling.mPasses.push_back(cullingPass);
        package.mPrograms.push_back(culling);
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    }
    static K4EffectCacheEffect* EffectOf(int32_t kind) {
        return render_object_test::PassKindEffect(kTypeBase, kind);
    }

    // A mesh object drawing one mesh of spec; every level's batches have every pass kind's
    // effect but glow, and every level its own fourteen vertex states.
    void Build(const MeshSpec& spec) {
        StartFrameContext();
        delete mpMesh;
        Ptr<Scene> scene(mpScene.get());
        mpMesh = new RenderObject_Mesh(scene);
        mpMesh->AttachToAgent(mpAgent.get());
        const std::string name = "m" + std::to_string(mMeshCount++) + ".d3dmesh";
        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol(name.c_str()), mesh, GetMetaClassDescription<D3DMesh>());
        K4MeshMaterial* entry = mesh->mMeshData.mMaterials.AppendDefault();
        entry->mhMaterial = Handle<PropertySet>(spec.mpMaterial);
        entry->mBaseMaterialName = Symbol("box");
        mesh->mName = name.c_str();
        for (const LevelSpec& level : spec.mLevels) {
            K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
            lod->mPixelSize = level.mPixelSize;
            lod->mNumPrimitives = level.mPrimitives;
            lod->mVertexStart = spec.mVertexStart;
            lod->mVertexCount = spec.mVertexCount;
            for (int32_t list = 0; list < 2; ++list) {
                const int32_t count = list == 0 ? level.mMainBatches : spec.mShadowBatches;
                for (int32_t b = 0; b < count; ++b) {
                    K4MeshBatch* batch = lod->mBatches[list].AppendDefault();
                    batch->mMaterialIndex = 0;
                    batch->mNumIndices = 36;
                    batch->mNumPrimitives = level.mBatchPrimitives;
                    batch->mMaxVertIndex = 23;
                    batch->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 2.0f);
                    batch->mTextureIndices.mIndex[0] = -1;
                }
            }
        }
        for (int32_t i = 0; i < spec.mLocalTransforms; ++i) {
            mesh->mMeshData.mLocalTransforms.AppendDefault();
        }
        mesh->mMeshData.mFlags.mFlags = spec.mFlags;
        mesh->mMeshData.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 2.0f);
        mesh->mMeshData.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
        mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        mpMesh->mhMesh = Handle<D3DMesh>(name.c_str());
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
        ASSERT_EQ(mpMesh->mMaterialInstances.size(), 1u);
        K4MaterialInstance& material = mpMesh->mMaterialInstances[0]->mInstance;
        ASSERT_TRUE(material.IsBound());
        material.OnStateFlag(K4MaterialInstance::eState_Visible, true);
        material.OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
        material.OnStateFlag(K4MaterialInstance::eState_ShadowCast, true);
        RenderObject_Mesh::MeshInstance& instance = Instance();
        mStates.assign(spec.mLevels.size(), {});
        instance.mVertexStateInstances.resize(spec.mLevels.size());
        for (size_t level = 0; level < spec.mLevels.size(); ++level) {
            instance.mLODs[level].mVertexStateInstanceIndex = static_cast<int32_t>(level);
            for (int32_t slot = 0; slot < kSlots; ++slot) {
                auto* state = new K4GFXVertexState;
                instance.mVertexStateInstances[level].mStates[slot] = MeshVertexStateRef(state);
                mStates[level][static_cast<size_t>(slot)] = state;
            }
            for (auto& list : instance.mLODs[level].mBatchInstances) {
                for (TSI& batch : list) {
                    for (int32_t kind = 0; kind < TSI::kPassKindCount; ++kind) {
                        batch.mEffects[kind] = kind == TSI::eEffect_Glow ? nullptr : EffectOf(kind);
                    }
                }
            }
        }
    }
    RenderObject_Mesh::MeshInstance& Instance() { return *mpMesh->mMeshInstanceList[0]; }
    // A mesh skinned by compute (ten vertices from vertex 6) with its two bones unmapped; its
    // instance.
    RenderObject_Mesh::MeshInstance& BuildComputeSkinnedMesh() {
        SetFeatures(true, true, false);
        MeshSpec spec;
        spec.mFlags = 0x21;
        spec.mVertexStart = 6;
        spec.mVertexCount = 10;
        Build(spec);
        RenderObject_Mesh::MeshInstance& instance = Instance();
        instance.mBoneIndexMap = {-1, -1};
        return instance;
    }

    // A view of kind with every pass but the compute pass.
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
    static MeshViewEntry EntryOf(RenderSceneView& view,
                                 std::span<const RenderOcclusionResult* const> results = {}) {
        MeshViewEntry entry;
        entry.mpView = &view;
        entry.mPassTypeBits = view.GetPassMask();
        entry.mDistance = 10.0f;
        entry.mInstanceResults = results;
        return entry;
    }
    void Draw(std::vector<MeshViewEntry>& entries, float measure = 1.0f,
              SkeletonInstance* skeleton = nullptr) {
        // The scene's line answer, as the frame's scene record fills it.
        MeshLineInstances::FillSceneLines(mFrame, mpMesh->GetScene());
        mpMesh->DrawMeshInstance(mFrame, nullptr, 0, mLightData, entries.data(),
                                 static_cast<int32_t>(entries.size()), skeleton, measure);
    }
    // The draws of pass in view, oldest first.
    static std::vector<const RenderDraw*> DrawsOf(const RenderSceneView& view, int32_t passId) {
        std::vector<const RenderDraw*> draws;
        const RenderPass* pass = view.GetPass(passId);
        for (const RenderDraw* draw = pass != nullptr ? pass->GetDrawList().mpDraws : nullptr;
             draw != nullptr; draw = draw->mpNext) {
            draws.insert(draws.begin(), draw);
        }
        return draws;
    }
    static size_t DrawCount(const RenderSceneView& view) {
        size_t count = 0;
        for (int32_t id = 0; id < eRenderPass_None; ++id) {
            count += DrawsOf(view, id).size();
        }
        return count;
    }
    // {level, slot} of the vertex state of the last main-pass draw of view; {-1, -1} without one.
    std::pair<int32_t, int32_t> LevelAndSlot(const RenderSceneView& view) {
        const std::vector<const RenderDraw*> draws = DrawsOf(view, eRenderPass_Main_AfterSSLines);
        if (draws.empty()) {
            return {-1, -1};
        }
        for (size_t level = 0; level < mStates.size(); ++level) {
            for (int32_t slot = 0; slot < kSlots; ++slot) {
                if (mStates[level][static_cast<size_t>(slot)] == draws.back()->mpVertexState) {
                    return {static_cast<int32_t>(level), slot};
                }
            }
        }
        return {-2, -2};
    }
    // The buffer bound to id in set (newest group first), or null.
    static K4GFXBuffer* BoundBuffer(const EffectParameterSet& set, int32_t id, uint64_t* value = nullptr) {
        for (const EffectParameterSet* s = &set; s != nullptr && s->mpGroup != nullptr; s = s->mpOlder) {
            const EffectParameterGroup::Entry* entry = s->mpGroup->FindEntry(id);
            if (entry != nullptr && entry->mKind == eEffectBinding_Buffer) {
                const EffectParameterGroup::Slot& slot = s->mpGroup->GetSlot(*entry);
                if (value != nullptr) {
                    *value = slot.mFirst;
                }
                return reinterpret_cast<K4GFXBuffer*>(static_cast<uintptr_t>(slot.mSecond));
            }
        }
        return nullptr;
    }
    // A fresh frame: new views and frame records (the mesh keeps its state).
    void NextFrame() {
        mViews.clear();
        ++mFrame.mFrameNumber;
    }

    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    RenderObject_Mesh* mpMesh = nullptr;
    std::unique_ptr<Agent> mpAgent;
    LinearHeap mHeap{0x40000};
    GFXFrameContext* mpContext = nullptr;
    RenderFrame* mpFrame = nullptr;
    std::vector<std::unique_ptr<RenderSceneView>> mViews;
    std::vector<std::array<K4GFXVertexState*, kSlots>> mStates;
    RenderObjectFrameParams mFrame;
    MeshLightData mLightData;
    std::vector<Upload> mUploads;
    int32_t mMeshCount = 0;
};

// The level and vertex-state slot each frame draws with, for a sequence of measures. Level
// pixel sizes {1000, 100, 10}: measure 5000 picks level 0, 50 level 1, 5 level 2 (a level is
// kept while the measure is above the next level's pixel size).
TEST_F(MeshDrawTest, LevelsSkinningModesAndRingSlots) {
    struct Case {
        const char* mName;
        MeshSpec mSpec;
        bool mbSkeleton;
        bool mbLodFeature;
        bool mbComputeSkinning;
        int32_t mBias;
        std::vector<float> mMeasures;
        // Per frame {level, slot}; {-1, -1}: nothing drawn.
        std::vector<std::pair<int32_t, int32_t>> mDrawn;
    };
    const std::vector<LevelSpec> three = {{1000.0f, 12}, {100.0f, 12}, {10.0f, 12}};
    auto spec = [](std::vector<LevelSpec> levels, uint32_t flags, int32_t localTransforms = 0) {
        MeshSpec s;
        s.mLevels = std::move(levels);
        s.mFlags = flags;
        s.mLocalTransforms = localTransforms;
        return s;
    };
    const Case cases[] = {
        {"one level is always level 0",
         spec({{1000.0f, 12}}, 0),
         false,
         true,
         false,
         0,
         {5000, 0.01f, 50},
         {{0, 0}, {0, 0}, {0, 0}}},
        {"levels follow the measure",
         spec(three, 0),
         false,
         true,
         false,
         0,
         {5000, 50, 5},
         {{0, 0}, {1, 0}, {2, 0}}},
        {"a higher level of pixel size 0.5 draws nothing",
         spec({{1000.0f, 12}, {0.5f, 12}}, 0),
         false,
         true,
         false,
         0,
         {0.01f, 5000},
         {{-1, -1}, {0, 0}}},
        {"a level without primitives draws nothing",
         spec({{1000.0f, 0}}, 0),
         false,
         true,
         false,
         0,
         {5000},
         {{-1, -1}}},
        {"lod feature off: level 0 whatever the bias",
         spec(three, 0),
         false,
         false,
         false,
         2,
         {5, 50},
         {{0, 0}, {0, 0}}},
        {"bias -3 on level 2 gives 0", spec(three, 0), false, true, false, -3, {5}, {{0, 0}}},
        {"bias 5 stays on the last level", spec(three, 0), false, true, false, 5, {5000}, {{2, 0}}},
        {"skinned without skeleton or local transforms: mode 0, slot 0",
         spec({{1000.0f, 12}}, 0x1),
         false,
         true,
         false,
         0,
         {5000},
         {{0, 0}}},
        {"local transforms without skeleton: mode 2, slot 0",
         spec({{1000.0f, 12}}, 0x1, 1),
         false,
         true,
         false,
         0,
         {5000},
         {{0, 0}}},
        {"bone matrices: slot 0",
         spec({{1000.0f, 12}}, 0x1),
         true,
         true,
         false,
         0,
         {5000, 5000},
         {{0, 0}, {0, 0}}},
        // Mode 1: ring slots 0, 1, 2, 3, 4, 0; the first frame follows a change from no level.
        {"processor ring over six frames",
         spec({{1000.0f, 12}}, 0x11),
         true,
         true,
         false,
         0,
         {5000, 5000, 5000, 5000, 5000, 5000},
         {{0, 5}, {0, 6}, {0, 8}, {0, 10}, {0, 12}, {0, 4}}},
        // Mode 3: ring slots 0, 1, 0, 1.
        {"compute ring over four frames",
         spec({{1000.0f, 12}}, 0x21),
         true,
         true,
         true,
         0,
         {5000, 5000, 5000, 5000},
         {{0, 1}, {0, 2}, {0, 0}, {0, 2}}},
        // Compute skinning off: the mesh without the processor flag reads bone matrices.
        {"compute flag with the feature off",
         spec({{1000.0f, 12}}, 0x21),
         true,
         true,
         false,
         0,
         {5000},
         {{0, 0}}},
        // A level change uses the pair's second state for that frame only.
        {"level change in mode 1",
         spec(three, 0x11),
         true,
         true,
         false,
         0,
         {5000, 5000, 50, 50, 50},
         {{0, 5}, {0, 6}, {1, 9}, {1, 10}, {1, 12}}},
        // A processor-skinned mesh has no unskinned state: without a skeleton it draws nothing.
        {"processor-skinned mesh without skeleton",
         spec({{1000.0f, 12}}, 0x11),
         false,
         true,
         false,
         0,
         {5000},
         {{-1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetFeatures(c.mbLodFeature, c.mbComputeSkinning, false);
        Build(c.mSpec);
        mpMesh->mLODBias = c.mBias;

        SkeletonInstance skeleton;
        const std::vector<float>& measures = c.mMeasures;
        for (size_t frame = 0; frame < measures.size(); ++frame) {
            SCOPED_TRACE(frame);
            NextFrame();
            RenderSceneView& compute = MakeView(0, 1u << 5);
            mFrame.mpGlobalComputePass = compute.GetPass(5);
            RenderSceneView& view = MakeView(0);
            std::vector<MeshViewEntry> entries = {EntryOf(view)};
            const uint32_t ringBefore = Instance().mSkinningFrame;
            Draw(entries, measures[frame], c.mbSkeleton ? &skeleton : nullptr);
            EXPECT_EQ(LevelAndSlot(view), c.mDrawn[frame]);
            if (c.mDrawn[frame].first < 0) {
                // Nothing drawn: no skinning work either.
                EXPECT_EQ(Instance().mSkinningFrame, ringBefore);
                EXPECT_EQ(compute.GetPass(5)->GetDrawList().mDispatchCount, 0);
            }
        }
        mFrame.mpGlobalComputePass = nullptr;
    }
}

// A view whose result for the instance says hidden gets no draws; one without results, or
// whose result shows it, or with no result for this instance, gets them. Results for fewer
// instances than the object has (asked before its instances changed) leave the rest unread:
// a hiding result just past the end does not hide the instance.
TEST_F(MeshDrawTest, HiddenViewsGetNoDraws) {
    Build(MeshSpec());
    RenderOcclusionResult hidden;
    hidden.mbVisible = false;
    RenderOcclusionResult shown;
    const RenderOcclusionResult* hides[1] = {&hidden};
    const RenderOcclusionResult* shows[1] = {&shown};
    const RenderOcclusionResult* none[1] = {nullptr};
    RenderSceneView& a = MakeView(0);
    RenderSceneView& b = MakeView(0);
    RenderSceneView& c = MakeView(0);
    RenderSceneView& d = MakeView(0);
    RenderSceneView& e = MakeView(0);
    std::vector<MeshViewEntry> entries = {
        EntryOf(a, hides), EntryOf(b), EntryOf(c, shows), EntryOf(d, none),
        EntryOf(e, std::span<const RenderOcclusionResult* const>(hides, 0))};
    Draw(entries, 5000.0f);
    EXPECT_EQ(DrawCount(a), 0u);
    EXPECT_GT(DrawCount(b), 0u);
    EXPECT_EQ(DrawCount(b), DrawCount(c));
    EXPECT_EQ(DrawCount(b), DrawCount(d));
    EXPECT_EQ(DrawCount(b), DrawCount(e));
}

// Shadow batches draw only in the shadow-map pass; without them the pass gets nothing. Every
// shadow view (kinds 2 and 4) gets zero-filled cull words, one per shadow batch, whether or not
// shadow culling on the GPU is enabled (no light environment exists to cull with).
TEST_F(MeshDrawTest, ShadowBatchesAndTheirCullWords) {
    struct Case {
        int32_t mShadowBatches;
        bool mbComputeCull;
    };
    for (const Case& c : {Case{0, false}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(std::to_string(c.mShadowBatches) + (c.mbComputeCull ? " culled" : ""));
        SetFeatures(true, false, c.mbComputeCull);
        MeshSpec spec;
        spec.mShadowBatches = c.mShadowBatches;
        Build(spec);
        NextFrame();
        RenderSceneView& main = MakeView(0);
        RenderSceneView& shadow2 = MakeView(2, 1u << eRenderPass_ShadowMap);
        RenderSceneView& shadow4 = MakeView(4, 1u << eRenderPass_ShadowMap);
        RenderSceneView& other = MakeView(3, 1u << eRenderPass_ShadowMap);
        std::vector<MeshViewEntry> entries = {EntryOf(main), EntryOf(shadow2), EntryOf(shadow4),
                                              EntryOf(other)};
        Draw(entries, 5000.0f);
        EXPECT_EQ(DrawsOf(main, eRenderPass_ShadowMap).size(), static_cast<size_t>(c.mShadowBatches));
        EXPECT_FALSE(DrawsOf(main, eRenderPass_Main_AfterSSLines).empty());
        for (RenderSceneView* view : {&shadow2, &shadow4}) {
            const std::vector<const RenderDraw*> draws = DrawsOf(*view, eRenderPass_ShadowMap);
            ASSERT_EQ(draws.size(), static_cast<size_t>(c.mShadowBatches));
            for (const RenderDraw* draw : draws) {
                uint64_t value = 1;
                K4GFXBuffer* words = BoundBuffer(draw->mParameters, 37, &value);
                ASSERT_NE(words, nullptr);
                EXPECT_EQ(words->mCount, static_cast<uint32_t>(c.mShadowBatches));
                EXPECT_EQ(words->mStride, 4u);
                EXPECT_EQ(value, 0u) << "a zero range: the whole buffer";
                EXPECT_EQ(draw->mpIndirectArgs, nullptr);
                EXPECT_EQ(draw->mInstanceCount, 1u);
            }
        }
        // Other views draw their shadow batches without cull words.
        for (const RenderDraw* draw : DrawsOf(other, eRenderPass_ShadowMap)) {
            EXPECT_EQ(BoundBuffer(draw->mParameters, 37), nullptr);
        }
        if (c.mShadowBatches > 0) {
            EXPECT_NE(BoundBuffer(DrawsOf(shadow2, eRenderPass_ShadowMap)[0]->mParameters, 37),
                      BoundBuffer(DrawsOf(shadow4, eRenderPass_ShadowMap)[0]->mParameters, 37))
                << "one buffer per view";
        }
    }
}

// With "computecullshadows" and the frame's light record, the shadow batches of every shadow view
// of kind 2 or 4 are culled on the GPU: each view takes a run of cull records from a block of its
// own, the records carry the batches' world spheres and index ranges, and each shadow draw reads its
// arguments at (batch + base) x 5 words of the view's argument buffer. The views' culling
// requests are queued on the record for the frame builder's dispatch. Without the light record the
// draws take the view's instance count (the second value its creator carries) instead.
TEST_F(MeshDrawTest, GpuCulledShadowBatchesReadTheirArguments) {
    SetFeatures(true, false, true);
    MeshSpec spec;
    spec.mShadowBatches = 2;
    Build(spec);
    NextFrame();
    mpMesh->mWorldMatrix.SetTranslation(Vector3(10.0f, 0.0f, 0.0f));
    mpMesh->mEffectiveScaleMax = 2.0f;
    RenderScene* scene = mpFrame->AddEmptyRenderScene();
    ASSERT_NE(scene, nullptr);
    const auto makeShadowView = [&](int32_t kind, int32_t instances) {
        RenderSceneViewDescription description;
        description.mViewKind = kind;
        description.mOpaque[1] = instances;
        RenderSceneView* view = scene->CreateView(description);
        RenderPassDescription compute;
        compute.mPassId = eRenderPass_Main_Compute;
        view->AddPass(compute);
        RenderPassDescription shadow;
        shadow.mPassId = eRenderPass_ShadowMap;
        view->AddPass(shadow);
        return view;
    };
    for (const bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "with the light record" : "without it");
        LightFrameContext record;
        mFrame.mpLightEnvironment = withRecord ? &record : nullptr;
        RenderSceneView* cascade = makeShadowView(4, 4);
        RenderSceneView* other = makeShadowView(2, 1);
        std::vector<MeshViewEntry> entries = {EntryOf(*cascade), EntryOf(*other)};
        Draw(entries, 5000.0f);
        mFrame.mpLightEnvironment = nullptr;
        for (RenderSceneView* view : {cascade, other}) {
            const std::vector<const RenderDraw*> draws = DrawsOf(*view, eRenderPass_ShadowMap);
            ASSERT_EQ(draws.size(), 2u);
            for (size_t k = 0; k < draws.size(); ++k) {
                if (withRecord) {
                    ASSERT_NE(draws[k]->mpIndirectArgs, nullptr);
                    EXPECT_EQ(draws[k]->mIndirectArgsOffset, k * 20u) << "each view's run starts a block";
                    EXPECT_NE(BoundBuffer(draws[k]->mParameters, 37), nullptr);
                } else {
                    EXPECT_EQ(draws[k]->mpIndirectArgs, nullptr);
                    EXPECT_EQ(draws[k]->mInstanceCount, view == cascade ? 4u : 1u);
                }
            }
        }
        if (!withRecord) {
            continue;
        }
        // One block and request per owner view, the newest first; two records used in each.
        ASSERT_NE(record.mpShadowBatchBlocks, nullptr);
        const ShadowBatchBlock& newest = *record.mpShadowBatchBlocks;
        ASSERT_NE(newest.mpNext, nullptr);
        EXPECT_EQ(newest.mpOwner, other);
        EXPECT_EQ(newest.mpNext->mpOwner, cascade);
        EXPECT_EQ(newest.mUsed, 2u);
        EXPECT_EQ(newest.mCapacity, 512u);
        ASSERT_EQ(record.mpShadowCullRequests, &newest.mRequest);
        EXPECT_EQ(newest.mRequest.mGroupCount, 1u);
        EXPECT_NE(newest.mRequest.mpProgram, nullptr);
        // Record k: the batch's sphere (centre 0, radius 2) scaled by 2 and placed at x = 10,
        // its first index, primitive count, base vertex and index count.
        for (uint32_t k = 0; k < 2; ++k) {
            float floats[4];
            uint32_t words[4];
            std::memcpy(floats, newest.mpRecords + 32 * k, 16);
            std::memcpy(words, newest.mpRecords + 32 * k + 16, 16);
            EXPECT_EQ(floats[0], 10.0f);
            EXPECT_EQ(floats[1], 0.0f);
            EXPECT_EQ(floats[2], 0.0f);
            EXPECT_EQ(floats[3], 4.0f);
            EXPECT_EQ(words[1], 12u);
            EXPECT_EQ(words[3], 36u);
        }
        // The records past the used ones are empty.
        for (uint32_t b = 64; b < 96; ++b) {
            EXPECT_EQ(newest.mpRecords[b], 0u);
        }
        // The frame builder's dispatch: one per request, in its view's compute pass.
        LightManager::DispatchShadowCasterCulling(record, mpContext);
        for (RenderSceneView* view : {cascade, other}) {
            const RenderDispatch* dispatch =
                view->GetPass(eRenderPass_Main_Compute)->GetDrawList().mpDispatches;
            ASSERT_NE(dispatch, nullptr);
            EXPECT_EQ(dispatch->mWorkSize[0], 64u);
            EXPECT_STREQ(dispatch->mpMarker, "LightManager_ShadowCulling");
            EXPECT_NE(BoundBuffer(dispatch->mParameters, eEffectParameter_sBufferMeshBounds), nullptr);
            EXPECT_NE(BoundBuffer(dispatch->mParameters, eEffectParameter_sBufferIndirectArgs), nullptr);
        }
    }
}

// A level draws with its light-map page of the frame's light record: the page's bindings join
// the level's parameters while its index is below the page count; a page that bound nothing, an
// index past the pages or a frame without a light record add nothing.
TEST_F(MeshDrawTest, TheLevelsLightmapPageJoinsItsParameters) {
    MeshSpec spec;
    spec.mLevels = {{1000.0f, 12}};
    Build(spec);
    RenderObject_Mesh::MeshInstance& instance = Instance();
    auto* atlas = new K4Texture;
    HandleObjectCache::SetCachedObject(Symbol("level_page.d3dtx"), atlas,
                                       GetMetaClassDescription<K4Texture>());
    LightmapPageBinding pages[2];
    pages[1].mpTexture = atlas;
    EffectParameterGroup* group =
        pages[1].mParameters.AddGroup(mHeap, eEffectParameter_Sampler_sLightMapFlat);
    ASSERT_NE(group, nullptr);
    group->SetTexture(eEffectParameter_Sampler_sLightMapFlat, atlas, 0);
    LightFrameContext lights;
    lights.mpLightmapPages = pages;
    lights.mLightmapPageCount = 2;

    // The texture the draw's chain binds to the flat light-map sampler, or 0.
    auto boundAtlas = [](const EffectParameterSet& set) -> uint64_t {
        for (const EffectParameterSet* record = &set; record != nullptr && record->mpGroup != nullptr;
             record = record->mpOlder) {
            if (const EffectParameterGroup::Entry* entry =
                    record->mpGroup->FindEntry(eEffectParameter_Sampler_sLightMapFlat)) {
                return record->mpGroup->GetSlot(*entry).mSecond;
            }
        }
        return 0;
    };
    struct Case {
        bool mbLightRecord;
        uint32_t mIndex;
        bool mbBound;
    };
    const Case cases[] = {
        {true, 1, true}, {true, 0, false}, {true, 2, false}, {true, 0xFFFFFFFFu, false}, {false, 1, false}};
    for (const Case& c : cases) {
        NextFrame();
        mFrame.mpLightEnvironment = c.mbLightRecord ? &lights : nullptr;
        instance.mLODs[0].mLightmapIndex = c.mIndex;
        RenderSceneView& view = MakeView(0);
        std::vector<MeshViewEntry> entries = {EntryOf(view)};
        Draw(entries, 5000.0f);
        const std::vector<const RenderDraw*> draws = DrawsOf(view, eRenderPass_Main_AfterSSLines);
        ASSERT_FALSE(draws.empty()) << c.mIndex;
        for (const RenderDraw* draw : draws) {
            EXPECT_EQ(draw->mParameters.mMask.IsSet(eEffectParameter_Sampler_sLightMapFlat), c.mbBound)
                << c.mIndex;
            EXPECT_EQ(boundAtlas(draw->mParameters), c.mbBound ? reinterpret_cast<uintptr_t>(atlas) : 0u)
                << c.mIndex;
        }
    }
    mFrame.mpLightEnvironment = nullptr;
}

// The level constants go through the shared parameter blocks while bit 2 is set: acquired
// once, the bit cleared, the level's group bound to the shared slot; equal contents share a
// slot, new contents give up the old one, and a level that goes gives up its slot.
TEST_F(MeshDrawTest, LevelConstantsWrittenWhenDirty) {
    MeshSpec spec;
    spec.mLevels = {{1000.0f, 12}, {100.0f, 12}};
    Build(spec);
    RenderObject_Mesh::MeshInstance& instance = Instance();
    // The last level's second light-map parameter differs; made equal here so that the two
    // levels' blocks match.
    for (auto& level : instance.mLODs) {
        level.mDirtyFlags = 0x2;
        level.mLightmapIndex = 7;
        level.mLightmapParams[0] = 6.0f;
        level.mLightmapParams[1] = 0.0f;
    }
    ASSERT_NE(instance.mLODs[0].mpParameterSet, nullptr);
    SharedParameterBlocks& blocks = *SharedParameterBlocks::Get();
    constexpr int32_t kPool = SharedParameterBlocks::ePool_Instance;
    RenderSceneView& view = MakeView(0);
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    Draw(entries, 5000.0f);
    EXPECT_EQ(instance.mLODs[0].mDirtyFlags & 0x2, 0u);
    EXPECT_EQ(instance.mLODs[1].mDirtyFlags & 0x2, 0x2u) << "only the level drawn";
    const SharedParameterSlot first = instance.mLODs[0].mConstantSlot;
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(blocks.GetUseCount(kPool, first), 1);
    EXPECT_TRUE(instance.mLODs[1].mConstantSlot.IsEmpty());
    const EffectParameterGroup::Entry* entry = instance.mLODs[0].mpParameterSet->FindEntry(4);
    if (entry != nullptr) {
        EXPECT_EQ(entry->mKind, eEffectBinding_ConstantRange);
        EXPECT_EQ(instance.mLODs[0].mpParameterSet->GetSlot(*entry).mSecond,
                  uint64_t(first.mSlot) * SharedParameterBlocks::GetStrideWords());
    }
    // The second level, with the same content, shares the slot.
    NextFrame();
    RenderSceneView& next = MakeView(0);
    std::vector<MeshViewEntry> again = {EntryOf(next)};
    Draw(again, 50.0f);
    EXPECT_EQ(instance.mLODs[1].mConstantSlot.mBlock, first.mBlock);
    EXPECT_EQ(instance.mLODs[1].mConstantSlot.mSlot, first.mSlot);
    EXPECT_EQ(blocks.GetUseCount(kPool, first), 2);
    // New constants for the second level: a slot of their own, the shared one used once less.
    instance.mLODs[1].mLightmapIndex = 8;
    instance.mLODs[1].mDirtyFlags |= 0x2;
    NextFrame();
    RenderSceneView& third = MakeView(0);
    std::vector<MeshViewEntry> changed = {EntryOf(third)};
    Draw(changed, 50.0f);
    const SharedParameterSlot own = instance.mLODs[1].mConstantSlot;
    ASSERT_FALSE(own.IsEmpty());
    EXPECT_FALSE(own.mBlock == first.mBlock && own.mSlot == first.mSlot);
    EXPECT_EQ(blocks.GetUseCount(kPool, first), 1);
    EXPECT_EQ(blocks.GetUseCount(kPool, own), 1);
    // The levels go with their mesh instance, and their slots with them.
    mpMesh->ReleaseMeshInstance(instance);
    EXPECT_EQ(blocks.GetUseCount(kPool, first), 0);
    EXPECT_EQ(blocks.GetUseCount(kPool, own), 0);
}

// The parameters a batch's draws start from are kept across steady frames (the same records
// every frame) and follow every change of their inputs: each frame's draws carry exactly the
// chain a fresh build gives (the object's group, a copy of the level's, the material's and
// the batch's groups, newest last), and what an earlier frame recorded is never rewritten.
TEST_F(MeshDrawTest, KeptDrawParametersFollowTheirInputs) {
    Build(MeshSpec());
    RenderObject_Mesh::MeshInstance& instance = Instance();
    RenderObject_Mesh::MeshLODInstance& level = instance.mLODs[0];
    ASSERT_FALSE(level.mBatchInstances[0].empty());
    RenderObject_Mesh::TriangleSetInstance& batch = level.mBatchInstances[0][0];
    K4MaterialInstance& material = mpMesh->mMaterialInstances[0]->mInstance;
    using Chain = std::vector<std::pair<std::vector<uint8_t>, EffectParameterMask>>;
    // Each record's group bytes and mask, newest first.
    auto chainOf = [](const EffectParameterSet& set) {
        Chain chain;
        for (const EffectParameterSet* s = &set; s != nullptr && s->mpGroup != nullptr; s = s->mpOlder) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(s->mpGroup);
            chain.emplace_back(std::vector<uint8_t>(bytes, bytes + s->mpGroup->GetTotalWords() * 4),
                               s->mMask);
        }
        return chain;
    };
    // The chain a fresh build gives from the current inputs.
    auto expected = [&] {
        EffectParameterSet set = mLightData.mParameters;
        set.Append(mHeap, EffectParameterSet{level.mpParameterSet, nullptr, level.mParameterLayout});
        set.AppendGroup(mHeap, material.GetParameterGroup(), material.GetParameterMask());
        set.AppendGroup(mHeap, batch.mpParameters, batch.mParameterTypes);
        return chainOf(set);
    };
    struct Recorded {
        const RenderDraw* mpDraw;
        Chain mChain;
    };
    std::vector<Recorded> recorded;
    auto drawFrame = [&]() -> const RenderDraw* {
        NextFrame();
        mLightData.mParameters =
            mpMesh->ObjectFrameParameters(mHeap, static_cast<uint32_t>(mFrame.mFrameNumber), nullptr);
        RenderSceneView& view = MakeView(0);
        std::vector<MeshViewEntry> entries = {EntryOf(view)};
        Draw(entries, 5000.0f);
        const std::vector<const RenderDraw*> draws = DrawsOf(view, eRenderPass_Main_AfterSSLines);
        if (draws.empty()) {
            ADD_FAILURE() << "no main draw";
            return nullptr;
        }
        const RenderDraw* draw = draws.back();
        EXPECT_EQ(chainOf(draw->mParameters), expected());
        EXPECT_EQ(chainOf(draw->mParameters).size(), 4u);
        for (const Recorded& earlier : recorded) {
            EXPECT_EQ(chainOf(earlier.mpDraw->mParameters), earlier.mChain)
                << "rewritten under a queued frame";
        }
        recorded.push_back({draw, chainOf(draw->mParameters)});
        return draw;
    };
    // The views of earlier frames stay: their draws are read after later frames.
    std::vector<std::unique_ptr<RenderSceneView>> oldViews;
    auto step = [&]() {
        for (auto& view : mViews) {
            oldViews.push_back(std::move(view));
        }
        return drawFrame();
    };

    const RenderDraw* first = step();
    const RenderDraw* second = step();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mParameters.mpOlder, first->mParameters.mpOlder) << "steady frames share the records";

    // New level constants: the level's group is rebound in place, its copy is remade.
    level.mLightmapIndex = 9;
    level.mDirtyFlags |= 0x2;
    const RenderDraw* third = step();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->mParameters.mpOlder, second->mParameters.mpOlder);
    // Steady again, then the level's group laid out anew (no constants bound in it yet): the
    // next frame copies the new group, not the words kept from before.
    const RenderDraw* steady = step();
    ASSERT_NE(steady, nullptr);
    EXPECT_EQ(steady->mParameters.mpOlder, third->mParameters.mpOlder);
    // The old storage stays readable for the queued frames that recorded its groups, as the
    // instance's release retires it (laying a level out frees what it held).
    BinaryBuffer retiredStorage;
    retiredStorage.Swap(level.mParameterStorage);
    RenderObject_Mesh::LayOutLevelParameters(level);
    ASSERT_NE(step(), nullptr);
    level.mDirtyFlags |= 0x2;
    ASSERT_NE(step(), nullptr);

    // The batch records rebound after frames recorded the batch's group: a copy of the group.
    mpMesh->BuildBatchParameters(nullptr);
    ASSERT_NE(step(), nullptr);

    // A new object constant buffer.
    Ptr<K4EffectParameterBuffer> replaced = mpMesh->mpObjectParameters;
    mpMesh->mpObjectParameters = new K4EffectParameterBuffer();
    ASSERT_NE(step(), nullptr);

    // A material mask that changes under the same group (an id no other input names).
    EffectParameterMask& materialMask = const_cast<EffectParameterMask&>(material.GetParameterMask());
    ASSERT_FALSE(recorded.back().mpDraw->mParameters.mMask.IsSet(kEffectParameterCount - 1));
    materialMask.Set(kEffectParameterCount - 1);
    ASSERT_NE(step(), nullptr);
    ASSERT_NE(step(), nullptr);

    // The batch's mask changing under the same group, in each of its five words (the change
    // check compares them in three pieces); a steady frame after each.
    for (int32_t id : {0, 40, 70, 100, 140}) {
        ASSERT_FALSE(batch.mParameterTypes.IsSet(id)) << id;
        batch.mParameterTypes.Set(id);
        const RenderDraw* changed = step();
        ASSERT_NE(changed, nullptr) << id;
        EXPECT_TRUE(changed->mParameters.mMask.IsSet(id)) << id;
        const RenderDraw* steady = step();
        ASSERT_NE(steady, nullptr) << id;
        EXPECT_EQ(steady->mParameters.mpOlder, changed->mParameters.mpOlder) << id;
    }
}

// A level's constant slot freed while a queued frame still binds it keeps its contents until
// the sweep says that frame has executed: other data take other slots meanwhile, the same data
// take it up again, and only then is it reused.
TEST_F(MeshDrawTest, AFreedConstantSlotWaitsForTheFramesThatBoundIt) {
    Build(MeshSpec());
    RenderObject_Mesh::MeshInstance& instance = Instance();
    instance.mLODs[0].mDirtyFlags |= 0x2;
    SharedParameterBlocks& blocks = *SharedParameterBlocks::Get();
    constexpr int32_t kPool = SharedParameterBlocks::ePool_Instance;
    NextFrame();
    RenderSceneView& view = MakeView(0);
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    Draw(entries, 5000.0f);
    const SharedParameterSlot drawnSlot = instance.mLODs[0].mConstantSlot;
    ASSERT_FALSE(drawnSlot.IsEmpty());
    const uint32_t drawn = static_cast<uint32_t>(mFrame.mFrameNumber);
    auto sameSlot = [](const SharedParameterSlot& a, const SharedParameterSlot& b) {
        return a.mBlock == b.mBlock && a.mSlot == b.mSlot;
    };

    // The mesh goes while the frame that drew it is queued.
    mpMesh->ReleaseMeshInstance(instance);
    EXPECT_EQ(blocks.GetUseCount(kPool, drawnSlot), 0);
    EXPECT_EQ(blocks.GetPendingCount(kPool), 1);
    StartFrameContext();
    EffectParameterGroup* binder =
        EffectParameterGroup::AllocateSingle(mHeap, eEffectParameter_BufferInstance);
    ASSERT_NE(binder, nullptr);
    uint8_t data[SharedParameterBlocks::kDataBytes] = {};
    auto acquire = [&](uint8_t tag) {
        data[0] = tag;
        SharedParameterSlot slot;
        EXPECT_TRUE(blocks.Acquire(slot, *binder, *mpContext, data));
        return slot;
    };
    const SharedParameterSlot first = acquire(1);
    EXPECT_FALSE(sameSlot(first, drawnSlot)) << "reused under a queued frame";
    K4GFXResource::ProcessUnused(drawn - 1, UINT32_MAX);
    const SharedParameterSlot second = acquire(2);
    EXPECT_FALSE(sameSlot(second, drawnSlot)) << "reused before its frame executed";
    EXPECT_EQ(blocks.GetPendingCount(kPool), 1);
    // The frame has executed: the slot is free and is the next one taken.
    K4GFXResource::ProcessUnused(drawn, UINT32_MAX);
    const SharedParameterSlot third = acquire(3);
    EXPECT_TRUE(sameSlot(third, drawnSlot));
    EXPECT_EQ(blocks.GetPendingCount(kPool), 0);

    // Released while bound by a later frame, then asked for with the same bytes: taken up again
    // (its contents never changed), not stored twice.
    SharedParameterSlot held = third;
    blocks.Release(kPool, held, drawn + 5);
    EXPECT_EQ(blocks.GetPendingCount(kPool), 1);
    const SharedParameterSlot again = acquire(3);
    EXPECT_TRUE(sameSlot(again, third));
    EXPECT_EQ(blocks.GetUseCount(kPool, again), 1);
    EXPECT_EQ(blocks.GetPendingCount(kPool), 0);
    // Its stale queue entry frees nothing once the sweep passes it.
    K4GFXResource::ProcessUnused(drawn + 5, UINT32_MAX);
    const SharedParameterSlot fourth = acquire(4);
    EXPECT_FALSE(sameSlot(fourth, again));
    EXPECT_EQ(blocks.GetUseCount(kPool, again), 1);
    // A slot no frame bound is free at once.
    SharedParameterSlot unbound = fourth;
    blocks.Release(kPool, unbound);
    EXPECT_EQ(blocks.GetPendingCount(kPool), 0);
    EXPECT_TRUE(sameSlot(acquire(5), fourth));
}

// Bone matrices go to the device as 48 bytes per bone: the first three columns of each 4x4
// matrix, each written as a row of four.
TEST(MeshBoneMatrixPack, ColumnsBecomeRows) {
    Matrix4 skeleton[2];
    for (int32_t i = 0; i < 16; ++i) {
        skeleton[1].mData[i] = static_cast<float>(i + 1);
    }
    // Row-vector convention: rows 0-2 the basis, row 3 the translation (13, 14, 15).
    const float expected[12] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const int32_t map[4] = {1, -1, 9, 0};
    MeshSkinningBones bones;
    bones.mpSkeletonMatrices = skeleton;
    bones.mSkeletonMatrixCount = 2;
    bones.mpBoneIndexMap = map;
    bones.mBoneCount = 4;
    float out[48];
    PackMeshBoneMatrices3x4(out, bones);
    EXPECT_EQ(std::memcmp(out, expected, sizeof(expected)), 0);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(out + 12, identity, sizeof(identity)), 0) << "unmapped: the identity";
    EXPECT_EQ(std::memcmp(out + 24, identity, sizeof(identity)), 0) << "past the skeleton: the identity";
    EXPECT_EQ(std::memcmp(out + 36, identity, sizeof(identity)), 0) << "matrix 0 is the identity here";
    bones.mbUnmappedUsesFirstMatrix = true;
    skeleton[0] = skeleton[1];
    PackMeshBoneMatrices3x4(out, bones);
    EXPECT_EQ(std::memcmp(out + 12, expected, sizeof(expected)), 0) << "unmapped: the first matrix by choice";
    EXPECT_EQ(std::memcmp(out + 24, identity, sizeof(identity)), 0);
}

// Mode 2 hands the level's bone matrices to the upload once per draw, with the bone count.
TEST_F(MeshDrawTest, BoneMatricesUploadedPerDraw) {
    MeshSpec spec;
    spec.mFlags = 0x1;
    Build(spec);
    Instance().mBoneIndexMap = {-1, -1, -1};
    SkeletonInstance skeleton;
    RenderSceneView& view = MakeView(0);
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    Draw(entries, 5000.0f, &skeleton);
    ASSERT_EQ(mUploads.size(), 1u);
    EXPECT_EQ(mUploads[0].mCount, 3u);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (uint32_t bone = 0; bone < 3; ++bone) {
        EXPECT_EQ(std::memcmp(mUploads[0].mMatrices.data() + bone * 12, identity, sizeof(identity)), 0);
    }
    // Without bones nothing is uploaded.
    mUploads.clear();
    Instance().mBoneIndexMap.clear();
    NextFrame();
    RenderSceneView& next = MakeView(0);
    std::vector<MeshViewEntry> again = {EntryOf(next)};
    Draw(again, 5000.0f, &skeleton);
    EXPECT_TRUE(mUploads.empty());
}

// A destroyed mesh takes with it what skinning made for it: the bone buffer (sized for its
// bones), the bone map and its skeleton, the processor-skinning outputs, the vertex states and
// the compute table with its counts, the skinning ring and the last level drawn, so a reload
// with another bone count starts afresh. What the frame that drew it still names waits for that
// frame.
TEST_F(MeshDrawTest, ADestroyedMeshReleasesItsSkinningState) {
    RenderObject_Mesh::MeshInstance& instance = BuildComputeSkinnedMesh();
    for (uint32_t i = 0; i < 4; ++i) {
        instance.mComputeSkinningBuffers.Set(i, K4GFXBuffer::CreateVertexBuffer(64, i == 0 ? 8u : 4u, 2, 0));
    }
    instance.mComputeSkinningBuffers.Set(8, K4GFXBuffer::CreateVertexBuffer(64, 8u, 3, 0));
    instance.mComputeInputCount = 4;
    instance.mComputeOutputCount = 1;
    SkeletonInstance skeleton;
    NextFrame();
    RenderSceneView& compute = MakeView(0, 1u << 5);
    mFrame.mpGlobalComputePass = compute.GetPass(5);
    RenderSceneView& view = MakeView(0);
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    Draw(entries, 5000.0f, &skeleton);
    mFrame.mpGlobalComputePass = nullptr;
    ASSERT_NE(instance.mBoneBuffer.Get(), nullptr);
    EXPECT_EQ(uint64_t{instance.mBoneBuffer->mCount} * instance.mBoneBuffer->mStride, 2u * 96u);
    instance.mhBoneMapSkeleton = Handle<Skeleton>("old.skl");
    instance.mCPUSkinningOutput.mPositionFormat = 1;
    instance.mCPUSkinningOutput.SetBuffers(4, K4GFXBuffer::CreateVertexBuffer(16, 8u, 2, 0),
                                           K4GFXBuffer::CreateVertexBuffer(16, 4u, 2, 0));
    instance.mVertexStateInstances.resize(1);

    K4GFXBuffer* bones = instance.mBoneBuffer.Get();
    K4GFXBuffer* source = instance.mComputeSkinningBuffers.Get(0);
    EXPECT_NE(instance.mSkinningFrame, 0u) << "the compute draw raised the ring";
    EXPECT_EQ(instance.mLastLODIndex, 0);
    const int32_t retired = K4GFXResource::GetRetiredCount();

    D3DMesh* mesh = instance.mpRegisteredMesh;
    ASSERT_NE(mesh, nullptr);
    mpMesh->OnMeshDestroyed(*mesh);
    EXPECT_EQ(instance.mBoneBuffer.Get(), nullptr);
    EXPECT_TRUE(instance.mBoneIndexMap.empty());
    EXPECT_TRUE(instance.mhBoneMapSkeleton.IsEmpty());
    EXPECT_EQ(instance.mCPUSkinningOutput.GetPositionBuffer(4), nullptr);
    EXPECT_EQ(instance.mCPUSkinningOutput.GetNormalBuffer(4), nullptr);
    EXPECT_EQ(instance.mCPUSkinningOutput.mPositionFormat, 0);
    EXPECT_TRUE(instance.mVertexStateInstances.empty());
    for (uint32_t slot = 0; slot < RenderObject_MeshComputeSkinningBuffers::kSlotCount; ++slot) {
        EXPECT_EQ(instance.mComputeSkinningBuffers.Get(slot), nullptr) << slot;
    }
    EXPECT_EQ(instance.mComputeInputCount, 0u);
    EXPECT_EQ(instance.mComputeOutputCount, 0u);
    EXPECT_EQ(instance.mComputeNormalCount, 0u);
    EXPECT_EQ(instance.mSkinningFrame, 0u);
    EXPECT_EQ(instance.mLastLODIndex, -1);
    EXPECT_FALSE(instance.mbInitialized);

    // The frame drew the instance: its bone buffer, the compute sources the dispatch read and
    // the levels' parameter groups its draws point into wait for that frame, past a sweep of
    // the frame before; so do the records kept for its draws (the level's copy of its group
    // and the draw parameters of the two batches).
    const uint32_t drawn = static_cast<uint32_t>(mFrame.mFrameNumber);
    constexpr int32_t kRetiredPieces = 4;
    EXPECT_EQ(bones->GetListIndex(), 1);
    EXPECT_EQ(source->GetListIndex(), 1);
    EXPECT_EQ(source->GetLastUsedFrame(), drawn);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + kRetiredPieces);
    K4GFXResource::ProcessUnused(drawn - 1, UINT32_MAX);
    EXPECT_EQ(bones->GetListIndex(), 1);
    EXPECT_EQ(source->GetListIndex(), 1);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + kRetiredPieces);
    // The frame has executed (its heap goes first): both go.
    const int32_t unused = K4GFXResource::GetListCount(1);
    StartFrameContext();
    K4GFXResource::ProcessUnused(drawn, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);
    EXPECT_LT(K4GFXResource::GetListCount(1), unused);
}

// Mode 3: one dispatch on the global compute pass from the level's first vertex lowered to a
// multiple of 4, the effect chosen by the normal-type count and the position format, each
// stream bound over its words of that range, the ring slot's positions, and group 22.
TEST_F(MeshDrawTest, ComputeSkinningDispatch) {
    struct Case {
        bool mbFloat3;
        uint32_t mEffect;
    };
    for (const Case& c : {Case{false, eEffectType_CS_ApplySkinning_1Normal},
                          Case{true, eEffectType_CS_ApplySkinning_Float3Position_1Normal}}) {
        SCOPED_TRACE(c.mbFloat3 ? "float3" : "packed");
        RenderObject_Mesh::MeshInstance& instance = BuildComputeSkinnedMesh();
        // Sources: positions (stride 8 or 12), weights (4), indices (4), a normal (4); outputs:
        // two position slots (8) and one normal (4).
        const uint32_t strides[4] = {c.mbFloat3 ? 12u : 8u, 4u, 4u, 4u};
        K4GFXBuffer* sources[4];
        for (uint32_t i = 0; i < 4; ++i) {
            sources[i] =
                K4GFXBuffer::CreateVertexBuffer(64, strides[i], 2, c.mbFloat3 && i == 0 ? 0x20u : 0u);
            instance.mComputeSkinningBuffers.Set(i, sources[i]);
        }
        K4GFXBuffer* outputs[3];
        for (uint32_t j = 0; j < 3; ++j) {
            outputs[j] = K4GFXBuffer::CreateVertexBuffer(64, j < 2 ? 8u : 4u, 3, 0);
            instance.mComputeSkinningBuffers.Set(8 + (j < 2 ? j : 2), outputs[j]);
        }
        instance.mComputeInputCount = 4;
        instance.mComputeOutputCount = 3;
        instance.mComputeNormalCount = 1;
        SkeletonInstance skeleton;
        // The object's constants buffer, as the object's instances make it.
        ASSERT_TRUE(mpMesh->mpObjectParameters) << "made with the instances";
        for (uint32_t frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            NextFrame();
            RenderSceneView& compute = MakeView(0, 1u << 5);
            mFrame.mpGlobalComputePass = compute.GetPass(5);
            RenderSceneView& view = MakeView(0);
            std::vector<MeshViewEntry> entries = {EntryOf(view)};
            Draw(entries, 5000.0f, &skeleton);
            const RenderDrawList& list = compute.GetPass(5)->GetDrawList();
            ASSERT_EQ(list.mDispatchCount, 1);
            const RenderDispatch& dispatch = *list.mpDispatches;
            // first = 4, count = 10 + 2 = 12.
            EXPECT_EQ(dispatch.mWorkSize[0], 12u);
            ASSERT_NE(dispatch.mpProgram, nullptr);
            ASSERT_NE(dispatch.mpProgram->mpEffect, nullptr);
            EXPECT_EQ(dispatch.mpProgram->mpEffect->mEffectType, c.mEffect);
            ASSERT_NE(dispatch.mpMarker, nullptr);
            EXPECT_STREQ(dispatch.mpMarker, "hero Skinning");
            for (uint32_t i = 0; i < 4; ++i) {
                uint64_t value = 0;
                EXPECT_EQ(BoundBuffer(dispatch.mParameters, 48 + static_cast<int32_t>(i), &value),
                          sources[i]);
                EXPECT_EQ(value, (uint64_t{strides[i]} * 4 / 4) | (uint64_t{strides[i]} * 12 / 4) << 32);
            }
            uint64_t value = 0;
            EXPECT_EQ(BoundBuffer(dispatch.mParameters, 56, &value), outputs[frame])
                << "the ring slot's positions";
            EXPECT_EQ(value, uint64_t{8} | uint64_t{24} << 32);
            EXPECT_EQ(BoundBuffer(dispatch.mParameters, 57), outputs[2]);
            EXPECT_EQ(BoundBuffer(dispatch.mParameters, 58), nullptr);
            const EffectParameterGroup::Entry* objectEntry = dispatch.mParameters.mpGroup != nullptr
                                                                 ? dispatch.mParameters.mpGroup->FindEntry(3)
                                                                 : nullptr;
            ASSERT_NE(objectEntry, nullptr) << "the object's constants";
            EXPECT_EQ(objectEntry->mKind, eEffectBinding_ConstantRange);
            EXPECT_EQ(dispatch.mParameters.mpGroup->GetSlot(*objectEntry).mFirst,
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mpMesh->mpObjectParameters.Get())));
            EXPECT_TRUE(dispatch.mParameters.mMask.IsSet(4)) << "the level's constants";
            K4GFXBuffer* bones = BoundBuffer(dispatch.mParameters, 30);
            ASSERT_NE(bones, nullptr);
            EXPECT_EQ(bones, instance.mBoneBuffer.Get()) << "made once, kept";
            EXPECT_EQ(uint64_t{bones->mCount} * bones->mStride, 2u * 96u);
            // Group 22: count, count, normals.
            const EffectParameterGroup* group = dispatch.mParameters.mpGroup;
            ASSERT_NE(group, nullptr);
            const EffectParameterGroup::Entry* entry = group->FindEntry(22);
            ASSERT_NE(entry, nullptr);
            EXPECT_NE(entry->mKind, eEffectBinding_None);
            if (entry->mKind == eEffectBinding_CPUConstants) {
                const auto* words =
                    reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(group->GetSlot(*entry).mFirst));
                EXPECT_EQ(words[0], 12u);
                EXPECT_EQ(words[1], 12u);
                EXPECT_EQ(words[2], 1u);
            }
        }
        mFrame.mpGlobalComputePass = nullptr;
    }
}

// The range and effect helpers at their edges.
TEST(MeshComputeSkinningHelpers, RangesAndEffects) {
    struct Case {
        uint32_t mStart, mCount, mFirst, mTotal;
    };
    for (const Case& c : {Case{0, 10, 0, 10}, Case{3, 1, 0, 4}, Case{4, 4, 4, 4}, Case{7, 0, 4, 3}}) {
        uint32_t first = 99;
        uint32_t count = 99;
        MeshComputeSkinningRange(c.mStart, c.mCount, first, count);
        EXPECT_EQ(first, c.mFirst);
        EXPECT_EQ(count, c.mTotal);
    }
    EXPECT_EQ(MeshComputeSkinningEffect(0, false), eEffectType_CS_ApplySkinning_0Normal);
    EXPECT_EQ(MeshComputeSkinningEffect(3, false), eEffectType_CS_ApplySkinning_3Normal);
    EXPECT_EQ(MeshComputeSkinningEffect(2, true), eEffectType_CS_ApplySkinning_Float3Position_2Normal);
    EXPECT_EQ(MeshComputeSkinningEffect(4, false), -1);
    uint64_t value = 0;
    EXPECT_TRUE(MeshStreamWordRange(12, 4, 12, value));
    EXPECT_EQ(value, uint64_t{12} | uint64_t{36} << 32);
    EXPECT_FALSE(MeshStreamWordRange(0xFFFF, 0xFFFFFFFFu, 1, value)) << "a range past 32-bit words";
}

// Generated lines on the frame's records. The line material has a line-generation pass and
// makes creases (18 line vertices per primitive); the scene agent's "Generate NPR Lines" is set
// and the top quality level enables "nprlines". Every level's first vertex state has positions
// (24 + level of them) and texture coordinates 0 in one stream, and an index buffer.
class MeshLineDrawTest : public MeshDrawTest {
protected:
    void SetUp() override {
        // Constants in the frame's memory, where the test reads them back.
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = false;
        mDevice.SetAdapterDesc(adapter);
        MeshDrawTest::SetUp();
        MakeTopQualityMaterial("lines.prop", true);
        MakeTopQualityMaterial("plain.prop", false);
        HandleObjectCache::SetCachedObject(Symbol("scene.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mpSceneAgent = std::make_unique<Agent>(false);
        mpSceneAgent->SetProperties(Handle<PropertySet>("scene.prop"), Handle<PropertySet>());
        mpSceneEntry = mpScene->CreateAgentInfoNamed("lines.scene", Handle<PropertySet>("scene.prop"));
        ASSERT_NE(mpSceneEntry, nullptr);
        mpSceneEntry->mpAgent = mpSceneAgent.get();
        mpSceneAgent->GetAgentProps()->SetKeyValue(Symbol("Generate NPR Lines"), true);
        // The made-up scene agent binds no keys: the scene keeps the setting as the bound key
        // would have stored it.
        mpScene->SetRenderSetting<&SceneRenderSettings::mbGenerateNPRLines>(true);
        // The clearing program is made before the frames (one still being made is not run).
        mpClearProgram =
            K4EffectCache::Get()->GetDefaultProgram(nullptr, 0, eEffectType_CS_ClearIndirectDraw, "Mesh");
        ASSERT_NE(mpClearProgram, nullptr);
        K4EffectCache::Get()->WaitForProgram(mpClearProgram);
        ASSERT_GT(mpClearProgram->GetState(), eEffectProgram_Creating);
    }
    void TearDown() override {
        if (mpSceneEntry != nullptr) {
            mpSceneEntry->mpAgent = nullptr;
        }
        mpSceneAgent.reset();
        MeshDrawTest::TearDown();
    }

    // A cached material binding at quality levels 0 and 1, with a line-generation pass when
    // lines is set.
    static void MakeTopQualityMaterial(const char* name, bool lines) {
        K4MaterialData data;
        for (int32_t quality : {1, 0}) {
            K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
            compiled->mMaterialQuality = quality;
            if (lines) {
                compiled->mPasses.AppendDefault()->mPassType = 9;
            }
        }
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        render_object_test::SetMaterialData(PropertySet::LoadSet(Handle<PropertySet>(name)), data);
    }
    // Turns the lines feature on; a mesh drawn with the line material.
    static MeshSpec LineMeshSpec() {
        SetFeatures(true, false, false, true);
        MeshSpec spec;
        spec.mpMaterial = "lines.prop";
        return spec;
    }
    // Build, then the line inputs of every level and the line parameters of the instance.
    void BuildWithSources(const MeshSpec& spec) {
        Build(spec);
        const K4GFXVertexState::AttributeDesc inputs[2] = {{3, eGFXPlatformAttribute_Position, 0},
                                                           {1, eGFXPlatformAttribute_TexCoord, 0}};
        mSources.clear();
        mIndices.clear();
        for (size_t level = 0; level < mStates.size(); ++level) {
            K4GFXVertexState* state = mStates[level][0];
            mSources.push_back(
                state->AddInterleavedBuffer(24 + static_cast<uint32_t>(level), inputs, 2, 2, 0, 0, nullptr));
            mIndices.push_back(K4GFXBuffer::CreateIndexBuffer(36, 16, 2));
            state->SetIndexBuffer(0, mIndices.back());
        }
        for (uint32_t i = 0; i < 7; ++i) {
            Instance().mLineParams[i] = 0xA0 + i;
        }
        if (std::string(spec.mpMaterial) == "lines.prop") {
            K4MaterialInstance& material = mpMesh->mMaterialInstances[0]->mInstance;
            material.OnLineGeneration(K4MaterialInstance::eState_LineCreases, 1.0f);
        }
    }
    // The dispatches of the view's compute pass, by sort key.
    static std::vector<const RenderDispatch*> DispatchesOf(const RenderSceneView& view) {
        std::vector<const RenderDispatch*> dispatches;
        const RenderPass* pass = view.GetPass(eRenderPass_Main_Compute);
        for (const RenderDispatch* d = pass != nullptr ? pass->GetDrawList().mpDispatches : nullptr;
             d != nullptr; d = d->mpNext) {
            dispatches.push_back(d);
        }
        std::stable_sort(
            dispatches.begin(), dispatches.end(),
            [](const RenderDispatch* a, const RenderDispatch* b) { return a->mSortKey < b->mSortKey; });
        return dispatches;
    }
    // The constant words bound to id in set as this frame's memory, or null.
    static const uint32_t* ConstantWords(const EffectParameterSet& set, int32_t id) {
        for (const EffectParameterSet* s = &set; s != nullptr && s->mpGroup != nullptr; s = s->mpOlder) {
            const EffectParameterGroup::Entry* entry = s->mpGroup->FindEntry(id);
            if (entry != nullptr && entry->mKind == eEffectBinding_CPUConstants) {
                return reinterpret_cast<const uint32_t*>(
                    static_cast<uintptr_t>(s->mpGroup->GetSlot(*entry).mFirst));
            }
        }
        return nullptr;
    }
    static uint32_t EffectTypeOf(const K4EffectCacheProgram* program) {
        return program != nullptr && program->mpEffect != nullptr ? program->mpEffect->mEffectType : 0;
    }

    // One batch's generated lines in view: the generation dispatch (number n of the view, of
    // primitives groups, lineVertices vertices, reading positions of level) and its indirect
    // line draw in "Main_Lines" reading the view's argument words at record n.
    void ExpectBatchLines(const RenderSceneView& view, const RenderDispatch& generate, const RenderDraw& line,
                          uint32_t n, uint32_t primitives, uint32_t lineVertices, size_t level,
                          K4GFXBuffer* arguments) {
        EXPECT_EQ(generate.mSortKey, n + 1);
        EXPECT_EQ(generate.mWorkSize[0], primitives);
        EXPECT_EQ(EffectTypeOf(generate.mpProgram), kTypeBase + TSI::eEffect_LinesGenerate);
        ASSERT_NE(generate.mpMarker, nullptr);
        EXPECT_EQ(std::string(generate.mpMarker),
                  "hero LineGenerate[" + std::string(Instance().GetLoadedMesh()->mName.c_str()) + "]");
        EXPECT_EQ(BoundBuffer(generate.mParameters, 31), mSources[level]) << "positions";
        EXPECT_EQ(BoundBuffer(generate.mParameters, 32), mSources[level]) << "texture coordinates 0";
        EXPECT_EQ(BoundBuffer(generate.mParameters, 35), mIndices[level]);
        EXPECT_EQ(BoundBuffer(generate.mParameters, 36), arguments);
        K4GFXBuffer* vertices = BoundBuffer(generate.mParameters, 33);
        ASSERT_NE(vertices, nullptr);
        EXPECT_GE(vertices->mCount, lineVertices);
        EXPECT_EQ(vertices->mStride, 24u) << "four halves and four floats";
        const uint32_t* dispatchWords = ConstantWords(generate.mParameters, 24);
        ASSERT_NE(dispatchWords, nullptr);
        EXPECT_EQ(dispatchWords[0], n);
        EXPECT_EQ(dispatchWords[1], 0u);
        EXPECT_EQ(dispatchWords[2], lineVertices);
        const uint32_t* words = ConstantWords(generate.mParameters, 22);
        ASSERT_NE(words, nullptr);
        {
            EXPECT_EQ(words[0], 24u + level) << "the position count";
            // One stream holds both: its stride for the positions and the coordinates.
            EXPECT_EQ(words[3], mSources[level]->mStride);
            EXPECT_EQ(words[4], 0u) << "each batch's lines start its own buffer";
            EXPECT_EQ(words[5], mSources[level]->mStride);
            EXPECT_EQ(words[9], 12u) << "texture coordinates 0 after the positions";
            for (uint32_t i = 0; i < 7; ++i) {
                EXPECT_EQ(words[13 + i], 0xA0 + i);
            }
        }
        // The generation is the view's own compute work, the draw one of its lines pass.
        const std::vector<const RenderDispatch*> ofView = DispatchesOf(view);
        EXPECT_NE(std::find(ofView.begin(), ofView.end(), &generate), ofView.end());
        const std::vector<const RenderDraw*> linesOfView = DrawsOf(view, eRenderPass_Main_Lines);
        EXPECT_NE(std::find(linesOfView.begin(), linesOfView.end(), &line), linesOfView.end());
        EXPECT_EQ(EffectTypeOf(line.mpProgram), kTypeBase + TSI::eEffect_LinesRasterize);
        EXPECT_EQ(line.mpIndirectArgs, arguments);
        EXPECT_EQ(line.mIndirectArgsOffset, n * 20);
        EXPECT_EQ(line.mPrimitiveType, 5);
        EXPECT_EQ(line.mVisibilityIndex, 0u);
        EXPECT_EQ(line.mCount, 0u);
        ASSERT_NE(line.mpVertexState, nullptr);
        EXPECT_EQ(line.mpVertexState->GetVertexBuffer(0), vertices);
        EXPECT_EQ(line.mpVertexState->GetIndexBuffer(0), nullptr);
        EXPECT_EQ(RenderStateFields::GetField(line.mRenderState, eRenderState_CullMode), 0u);
        EXPECT_EQ(RenderStateFields::GetField(line.mRenderState, eRenderState_DepthWrite), 0u);
    }

    std::unique_ptr<Agent> mpSceneAgent;
    Scene::AgentInfo* mpSceneEntry = nullptr;
    K4EffectCacheProgram* mpClearProgram = nullptr;
    std::vector<K4GFXBuffer*> mSources;
    std::vector<K4GFXBuffer*> mIndices;
};

// A batch with lines, none (a material without lines, a scene that generates none, an object
// whose lines are off), and line vertex counts at the 32-bit limits: per view the dispatch
// clearing the argument words, the generation dispatch and the indirect line draw; views too
// far away or of a shadow kind get nothing of it, and the batch's own draws do not change.
TEST_F(MeshLineDrawTest, LineRecordsOfABatch) {
    struct Case {
        const char* mName;
        const char* mpMaterial;
        bool mbSceneLines;
        bool mbDrawLines;
        uint32_t mPrimitives;
        // The near view gets line data (a clearing dispatch); the batch draws lines.
        bool mbLineData;
        bool mbLines;
    };
    const Case cases[] = {
        {"a batch with lines", "lines.prop", true, true, 12, true, true},
        {"a material without lines", "plain.prop", true, true, 12, false, false},
        {"a scene without lines", "lines.prop", false, true, 12, false, false},
        {"the object's lines off", "lines.prop", true, false, 12, false, false},
        // 18 x 238609295 = 2^32 + 14: the count does not fit, the batch gets no lines.
        {"a count past 32 bits", "lines.prop", true, true, 238609295, true, false},
        // 2^32 - 4 fits, but a buffer with head-room for it does not: no lines either.
        {"a count whose buffer does not fit", "lines.prop", true, true, 238609294, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetFeatures(true, false, false, c.mbSceneLines);
        MeshSpec spec;
        spec.mpMaterial = c.mpMaterial;
        spec.mLevels[0].mBatchPrimitives = c.mPrimitives;
        BuildWithSources(spec);
        mpMesh->mbDrawLines = c.mbDrawLines;
        NextFrame();
        RenderSceneView& nearView = MakeView(0);
        RenderSceneView& farView = MakeView(0);
        RenderSceneView& shadow = MakeView(2);
        std::vector<MeshViewEntry> entries = {EntryOf(nearView), EntryOf(farView), EntryOf(shadow)};
        // The reach: the scene's falloff (25 without the key), the object's radius 2 allowed for.
        entries[1].mDistance = 27.001f;
        entries[0].mDistance = 27.0f;
        Draw(entries, 5000.0f);

        EXPECT_EQ(Instance().mbLinesGenerated, c.mbLineData);
        EXPECT_EQ(DrawsOf(nearView, eRenderPass_Main_AfterSSLines).size(), 2u)
            << "the main and outline draws";
        for (RenderSceneView* view : {&farView, &shadow}) {
            EXPECT_TRUE(DispatchesOf(*view).empty());
            EXPECT_TRUE(DrawsOf(*view, eRenderPass_Main_Lines).empty());
        }
        const std::vector<const RenderDispatch*> dispatches = DispatchesOf(nearView);
        const std::vector<const RenderDraw*> lines = DrawsOf(nearView, eRenderPass_Main_Lines);
        ASSERT_EQ(dispatches.size(), (c.mbLineData ? 1u : 0u) + (c.mbLines ? 1u : 0u));
        ASSERT_EQ(lines.size(), c.mbLines ? 1u : 0u);
        if (!c.mbLineData) {
            continue;
        }
        const RenderDispatch& clear = *dispatches[0];
        EXPECT_EQ(clear.mSortKey, 0u);
        EXPECT_EQ(clear.mWorkSize[0], 1u);
        EXPECT_EQ(EffectTypeOf(clear.mpProgram), static_cast<uint32_t>(eEffectType_CS_ClearIndirectDraw));
        ASSERT_NE(clear.mpMarker, nullptr);
        EXPECT_STREQ(clear.mpMarker, "hero IndirectClear");
        K4GFXBuffer* arguments = BoundBuffer(clear.mParameters, 36);
        ASSERT_NE(arguments, nullptr);
        EXPECT_EQ(arguments->mCount, 5u) << "five words per batch";
        EXPECT_EQ(arguments->mStride, 4u);
        EXPECT_EQ(arguments->mBufferUsage, 0x50u);
        if (c.mbLines) {
            ExpectBatchLines(nearView, *dispatches[1], *lines[0], 0, c.mPrimitives, c.mPrimitives * 18, 0,
                             arguments);
        }
    }
}

// A level change: the lines follow the level drawn, its batches, its vertex state's sources
// and its batch count, and each view numbers its line-generating batches from 0.
TEST_F(MeshLineDrawTest, LinesFollowTheLevel) {
    MeshSpec spec = LineMeshSpec();
    spec.mLevels = {{1000.0f, 12, 12, 1}, {100.0f, 12, 6, 2}};
    BuildWithSources(spec);
    struct Frame {
        float mMeasure;
        size_t mLevel;
        uint32_t mBatches;
        uint32_t mPrimitives;
    };
    for (const Frame& f : {Frame{5000.0f, 0, 1, 12}, Frame{50.0f, 1, 2, 6}, Frame{5000.0f, 0, 1, 12}}) {
        SCOPED_TRACE(f.mMeasure);
        NextFrame();
        RenderSceneView& view = MakeView(0);
        std::vector<MeshViewEntry> entries = {EntryOf(view)};
        Draw(entries, f.mMeasure);
        const std::vector<const RenderDispatch*> dispatches = DispatchesOf(view);
        const std::vector<const RenderDraw*> lines = DrawsOf(view, eRenderPass_Main_Lines);
        ASSERT_EQ(dispatches.size(), 1u + f.mBatches);
        ASSERT_EQ(lines.size(), f.mBatches);
        EXPECT_EQ(dispatches[0]->mWorkSize[0], f.mBatches);
        K4GFXBuffer* arguments = BoundBuffer(dispatches[0]->mParameters, 36);
        ASSERT_NE(arguments, nullptr);
        EXPECT_EQ(arguments->mCount, 5u * f.mBatches);
        for (uint32_t n = 0; n < f.mBatches; ++n) {
            SCOPED_TRACE(n);
            ExpectBatchLines(view, *dispatches[1 + n], *lines[n], n, f.mPrimitives, f.mPrimitives * 18,
                             f.mLevel, arguments);
        }
        if (f.mBatches == 2) {
            EXPECT_NE(lines[0]->mpVertexState, lines[1]->mpVertexState) << "a vertex buffer per batch";
        }
    }
}

// The screen-space line path: after the batch's G-buffer draw its generated lines are drawn
// into "ForceLinearDepth" (depth test on, depth function 3, no culling) from the same argument
// record and vertices as their rasterising draw in "Main_Lines".
TEST_F(MeshLineDrawTest, ScreenSpaceLinePathDrawsLinesIntoLinearDepth) {
    MeshSpec spec = LineMeshSpec();
    BuildWithSources(spec);
    mpMesh->mSSLineEnable = true;
    NextFrame();
    RenderSceneView& view = MakeView(0);
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    Draw(entries, 5000.0f);
    EXPECT_FALSE(DrawsOf(view, eRenderPass_GBuffer).empty());
    const std::vector<const RenderDraw*> depth = DrawsOf(view, eRenderPass_ForceLinearDepth);
    const std::vector<const RenderDraw*> lines = DrawsOf(view, eRenderPass_Main_Lines);
    ASSERT_EQ(depth.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    const RenderDraw& draw = *depth[0];
    EXPECT_EQ(EffectTypeOf(draw.mpProgram), kTypeBase + TSI::eEffect_LinesLinearDepth);
    EXPECT_EQ(draw.mpIndirectArgs, lines[0]->mpIndirectArgs);
    EXPECT_NE(draw.mpIndirectArgs, nullptr);
    EXPECT_EQ(draw.mIndirectArgsOffset, 0u);
    EXPECT_EQ(draw.mpVertexState, lines[0]->mpVertexState);
    EXPECT_EQ(draw.mPrimitiveType, 5);
    EXPECT_EQ(draw.mVisibilityIndex, 0u);
    EXPECT_EQ(RenderStateFields::GetField(draw.mRenderState, eRenderState_DepthFunc), 3u);
    EXPECT_EQ(RenderStateFields::GetField(draw.mRenderState, eRenderState_CullMode), 0u);
    EXPECT_EQ(RenderStateFields::GetField(draw.mRenderState, eRenderState_DepthTest), 1u);
}

// The argument words are reused from earlier frames, so a view with the lines pass whose
// clearing dispatch cannot be recorded (it has no compute pass) gets no line data, no
// generation and no line draws; its other draws stay.
TEST_F(MeshLineDrawTest, NoClearingDispatchNoLines) {
    MeshSpec spec = LineMeshSpec();
    BuildWithSources(spec);
    NextFrame();
    RenderSceneView& view = MakeView(0, 0xFFFFEu & ~(1u << eRenderPass_Main_Compute));
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    Draw(entries, 5000.0f);
    EXPECT_FALSE(Instance().mbLinesGenerated);
    EXPECT_TRUE(DrawsOf(view, eRenderPass_Main_Lines).empty());
    EXPECT_FALSE(DrawsOf(view, eRenderPass_Main_AfterSSLines).empty());
}

// A batch that generates no lines (its level has no generation effect for it) before one that
// does: only the second takes a line buffer, and it is the view's first line-generating batch,
// so its type-24 number and its argument record (offset 0) are 0, not its batch index.
TEST_F(MeshLineDrawTest, APlainBatchBeforeALineBatch) {
    MeshSpec spec = LineMeshSpec();
    spec.mLevels[0].mMainBatches = 2;
    BuildWithSources(spec);
    Instance().mLODs[0].mBatchInstances[0][0].mEffects[TSI::eEffect_LinesGenerate] = nullptr;
    NextFrame();
    RenderSceneView& view = MakeView(0);
    std::vector<MeshViewEntry> entries = {EntryOf(view)};
    const int32_t recordsBefore = DynamicDrawPool::GetLiveRecordCount();
    Draw(entries, 5000.0f);
    EXPECT_EQ(DynamicDrawPool::GetLiveRecordCount() - recordsBefore, 1) << "one line buffer";
    const std::vector<const RenderDispatch*> dispatches = DispatchesOf(view);
    const std::vector<const RenderDraw*> lines = DrawsOf(view, eRenderPass_Main_Lines);
    ASSERT_EQ(dispatches.size(), 2u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(dispatches[0]->mWorkSize[0], 2u) << "the clear covers every batch's record";
    K4GFXBuffer* arguments = BoundBuffer(dispatches[0]->mParameters, 36);
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(arguments->mCount, 10u);
    ExpectBatchLines(view, *dispatches[1], *lines[0], 0, 12, 12 * 18, 0, arguments);
    EXPECT_EQ(DrawsOf(view, eRenderPass_Main_AfterSSLines).size(), 4u) << "both batches' main and outline";
}

// The clearing dispatch is skipped when its program is still being made: a view then gets no
// line data (its batches would add to last frame's argument words); once made, lines come.
TEST_F(MeshLineDrawTest, ClearingProgramStillBeingMadeNoLines) {
    MeshSpec spec = LineMeshSpec();
    BuildWithSources(spec);
    const int8_t made = mpClearProgram->GetState();
    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready);
        mpClearProgram->mState.store(ready ? made : static_cast<int8_t>(eEffectProgram_Creating));
        NextFrame();
        RenderSceneView& view = MakeView(0);
        std::vector<MeshViewEntry> entries = {EntryOf(view)};
        Draw(entries, 5000.0f);
        EXPECT_EQ(Instance().mbLinesGenerated, ready);
        EXPECT_EQ(DispatchesOf(view).size(), ready ? 2u : 0u);
        EXPECT_EQ(DrawsOf(view, eRenderPass_Main_Lines).size(), ready ? 1u : 0u);
        EXPECT_FALSE(DrawsOf(view, eRenderPass_Main_AfterSSLines).empty());
    }
    mpClearProgram->mState.store(made);
}

// A view without the lines pass takes no line buffers; a batch whose main draw is not made
// (colour and depth writes off) records no generation dispatch either.
TEST_F(MeshLineDrawTest, NoLineWorkWhereNoLinesAreDrawn) {
    MeshSpec spec = LineMeshSpec();
    BuildWithSources(spec);
    NextFrame();
    RenderSceneView& noLines = MakeView(0, 0xFFFFEu & ~(1u << eRenderPass_Main_Lines));
    std::vector<MeshViewEntry> entries = {EntryOf(noLines)};
    const int32_t recordsBefore = DynamicDrawPool::GetLiveRecordCount();
    Draw(entries, 5000.0f);
    EXPECT_EQ(DynamicDrawPool::GetLiveRecordCount(), recordsBefore);
    EXPECT_TRUE(DispatchesOf(noLines).empty());

    // As the setters do, and the object's marks merged into its batches as the frame's set-up
    // does.
    mpMesh->mbZWrite = false;
    mpMesh->mbColorWrite = false;
    mpMesh->SetDirtyFlags(TSI::kDirtyRenderState, 2);
    mpMesh->MergeDirtyFlags();
    NextFrame();
    RenderSceneView& view = MakeView(0);
    entries = {EntryOf(view)};
    Draw(entries, 5000.0f);
    EXPECT_TRUE(Instance().mbLinesGenerated);
    const std::vector<const RenderDispatch*> dispatches = DispatchesOf(view);
    ASSERT_EQ(dispatches.size(), 1u) << "the clear alone";
    EXPECT_EQ(dispatches[0]->mSortKey, 0u);
    EXPECT_TRUE(DrawsOf(view, eRenderPass_Main_Lines).empty());
}

} // namespace mesh_draw_test
