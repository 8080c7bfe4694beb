// The mesh object's frame work on the null device: the culling weight of interface agents, the
// level choice, the culling queries of the per-frame slots (through the culling seam, which
// also injects fades), the view entries (own parameters for fading and camera-facing views,
// the decal-distance flag), the object constants (stencil marks, gamma) and the draw set-up:
// an object no view shows stops after the view test, a quality change re-runs the light-map
// callback and drops the vertex states once.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Render/Culling/RenderObjectRecord.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Frame/RenderConfig.h"
#include "RenderObjectTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Scene/Node.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Mesh/SortKeys.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace mesh_frame_test {

TEST(MeshFrameWork, InterfaceAgentsHideNothingBehindThem) {
    struct Case {
        const char* mName;
        float mExpected;
    };
    const Case cases[] = {
        {"ui_x", 0.0f},  {"ui_button", 0.0f}, {"ui_", 0.75f}, {"ui", 0.75f},
        {"UI_x", 0.75f}, {"xui_", 0.75f},     {"", 0.75f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderObject_Mesh::OcclusionWeightFor(String(c.mName), 0.75f), c.mExpected) << c.mName;
    }
}

// The draw set-up's fetch of a mesh instance covers its first two lines only: the short lists
// a steady frame reads (the material map, the first vertex state's unskinned slot) must lie
// there, inside the record, and longer ones move out without losing an element.
TEST(MeshFrameWork, TheInstancesShortListsLieOnItsFetchedLines) {
    auto instance = std::make_unique<RenderObject_MeshInstance>();
    instance->mVertexStateInstances.resize(1);
    instance->mMaterialMap.assign(4, 3);
    const auto front = reinterpret_cast<uintptr_t>(instance.get());
    const auto slotEnd = reinterpret_cast<uintptr_t>(&instance->mVertexStateInstances[0].mStates[0] + 1);
    const auto mapEnd = reinterpret_cast<uintptr_t>(instance->mMaterialMap.data() + 4);
    EXPECT_GT(slotEnd, front);
    EXPECT_LE(slotEnd - front, 128u);
    EXPECT_GT(mapEnd, front);
    EXPECT_LE(mapEnd - front, 128u);

    instance->mMaterialMap.push_back(7);
    instance->mVertexStateInstances.resize(2);
    EXPECT_FALSE(instance->mMaterialMap.IsInline());
    EXPECT_FALSE(instance->mVertexStateInstances.IsInline());
    EXPECT_EQ(std::vector<int32_t>(instance->mMaterialMap.begin(), instance->mMaterialMap.end()),
              (std::vector<int32_t>{3, 3, 3, 3, 7}));
}

// What the culling seam answers, by view; every query it is asked is noted.
struct CullingAnswers {
    std::map<const RenderSceneView*, RenderOcclusionResult> mResults;
    std::vector<RenderOcclusionQuery> mQueries;
};
CullingAnswers* gAnswers = nullptr;

const RenderOcclusionResult* AnswerQuery(RenderSceneView& view, const RenderOcclusionQuery& query) {
    gAnswers->mQueries.push_back(query);
    auto found = gAnswers->mResults.find(&view);
    return found != gAnswers->mResults.end() ? &found->second : nullptr;
}

// Counts the light-map key's calls for one object.
class LightmapCallCounter final : public FunctionBase {
public:
    LightmapCallCounter(void* object, int32_t* count) : mpObject(object), mpCount(count) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void* GetObject() const override { return mpObject; }
    void CallTyped(void*, const MetaClassDescription*) override { ++*mpCount; }

private:
    void* mpObject;
    int32_t* mpCount;
};

class MeshFrameTest : public render_object_test::AttachedMeshFixture {
protected:
    void SetUp() override {
        AttachedMeshFixture::SetUp();
        GameWindow::Create();
        gAnswers = &mAnswers;
        render_object_test::MakeBindableMaterial("m.prop");
        MakeMesh("frame.d3dmesh", 3);
        mpMesh->mhMesh = Handle<D3DMesh>("frame.d3dmesh");
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
        ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 1u);
        mpContext = mDevice.mpContext;
        mpFrame = mHeap.NewObject<RenderFrame>(mHeap, 1, mpContext);
        mParams.mpRenderFrame = mpFrame;
        mParams.mFrameNumber = 1;
    }
    void TearDown() override {
        RenderSetCullingHooks(RenderCullingHooks());
        gAnswers = nullptr;
        mViews.clear();
        mCameras.clear();
        GameWindow::Release();
        AttachedMeshFixture::TearDown();
    }

    // A cached mesh of levels levels (pixel sizes 100, 50, 10, ...), each with one batch of
    // material m.prop.
    static D3DMesh* MakeMesh(const char* name, int32_t levels) {
        auto* mesh = new D3DMesh;
        mesh->mName = name;
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        K4MeshMaterial* material = mesh->mMeshData.mMaterials.AppendDefault();
        material->mhMaterial = Handle<PropertySet>("m.prop");
        const float pixelSizes[] = {100.0f, 50.0f, 10.0f, 5.0f};
        for (int32_t i = 0; i < levels; ++i) {
            K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
            lod->mPixelSize = pixelSizes[i];
            lod->mNumPrimitives = 12;
            K4MeshBatch* batch = lod->mBatches[0].AppendDefault();
            batch->mMaterialIndex = 0;
            batch->mNumPrimitives = 12;
            batch->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
        }
        mesh->mMeshData.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
        mesh->mMeshData.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
        mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        return mesh;
    }

    // A view of kind with every pass, seen from a camera at the origin.
    RenderSceneView& MakeView(int32_t kind) {
        mCameras.push_back(std::make_unique<Camera>());
        mCameras.back()->SetWorldMatrix(Matrix4());
        RenderSceneViewDescription description;
        description.mViewKind = kind;
        description.mpCamera = mCameras.back().get();
        mViews.push_back(std::make_unique<RenderSceneView>(mHeap, description));
        for (int32_t id = 1; id < eRenderPass_None; ++id) {
            RenderPassDescription pass;
            pass.mPassId = id;
            mViews.back()->AddPass(pass);
        }
        return *mViews.back();
    }
    Vector3 Forward() { return mCameras.front()->GetWorldForward(); }

    // The view list of views, in the order given (the newest chunk holds the last ones).
    RenderObjectViewList ListOf(const std::vector<RenderSceneView*>& views) {
        RenderObjectViewList list;
        for (RenderSceneView* view : views) {
            EXPECT_TRUE(RenderObjectViewListAdd(mHeap, list, *view));
        }
        return list;
    }
    RenderObjectEntry EntryOf(const std::vector<RenderSceneView*>& views) {
        RenderObjectEntry entry;
        entry.mpObject = mpMesh;
        entry.mViews = ListOf(views);
        return entry;
    }
    // The object's draw set-up for views, handed the configuration as it stands now, as the
    // frame builder hands it.
    void PrepareMeshFrame(RenderObjectViewList& views) {
        mParams.ReadConfiguration();
        mpMesh->PrepareFrame(views, mParams);
    }
    // Runs the object's per-frame steps for entry; the object-constant bytes that frame uploaded.
    int64_t ObjectConstantBytesOfFrame(RenderObjectEntry& entry) {
        const int64_t before = mpContext->GetParameterUploadBytes(eEffectParameter_BufferObject);
        mpMesh->BeginFrame(*mpContext);
        mpMesh->PrepareJobs(mHeap, entry);
        PrepareMeshFrame(entry.mViews);
        return mpContext->GetParameterUploadBytes(eEffectParameter_BufferObject) - before;
    }
    // A frame set-up as PrepareFrame starts it, with the object at centre; without
    // withParameters the object constants are left for the first step that reads them.
    RenderObject_Mesh::FrameSetup SetupAt(const Vector3& centre, bool withParameters = true) {
        RenderObject_Mesh::FrameSetup setup;
        setup.mpContext = mpContext;
        setup.mCenter = centre;
        setup.mDecalDistance = RenderConfig::GetDecalVisibleDistance(RenderConfig::GetQualityLevel());
        if (withParameters) {
            setup.mObjectParameters.Set(mpMesh->MakeObjectParameters());
        }
        return setup;
    }
    const BufferObject& OwnBlock(const MeshViewEntry& entry) {
        EXPECT_TRUE(entry.mbOwnParameters);
        return *static_cast<const BufferObject*>(
            entry.mViewParameters.mpGroup->GetWritePointer(*mpContext, eEffectParameter_BufferObject));
    }
    static void EnableLodFeature(bool on) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        const uint32_t bit = 1u << RenderConfig::eFeature_Lod;
        answers.mFeatureRow = on ? answers.mFeatureRow | bit : answers.mFeatureRow & ~bit;
        answers.mDisabledFeatures &= ~bit;
        RenderConfig::SetTestAnswers(answers);
    }

    // The device and the frame context the constants are written into.
    effect_test::DeviceFixture mDevice{false};
    CullingAnswers mAnswers;
    LinearHeap mHeap{0x40000};
    GFXFrameContext* mpContext = nullptr;
    RenderFrame* mpFrame = nullptr;
    RenderObjectFrameParams mParams;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::vector<std::unique_ptr<RenderSceneView>> mViews;
};

TEST_F(MeshFrameTest, LevelChoiceFollowsTheFeatureTheBiasAndTheLevels) {
    const K4MeshData& three = mpMesh->mMeshInstanceList[0]->GetLoadedMesh()->mMeshData;
    K4MeshData none;
    struct Case {
        bool mbFeature;
        float mMeasure;
        int32_t mBias;
        bool mbNoLevels;
        int32_t mExpected;
    };
    const Case cases[] = {
        // Measure 5 chooses the last level (2), measure 1000 the first.
        {true, 5.0f, 0, false, 2},    {true, 1000.0f, 0, false, 0}, {true, 5.0f, -3, false, 0},
        {true, 1000.0f, 5, false, 2}, {true, 5.0f, -1, false, 1},   {false, 5.0f, 0, false, 0},
        {false, 5.0f, 5, false, 0},   {true, 5.0f, 0, true, -1},
    };
    for (const Case& c : cases) {
        EnableLodFeature(c.mbFeature);
        mpMesh->mLODBias = c.mBias;
        EXPECT_EQ(mpMesh->SelectLOD(c.mMeasure, c.mbNoLevels ? none : three), c.mExpected)
            << c.mbFeature << " " << c.mMeasure << " " << c.mBias;
    }
}

TEST_F(MeshFrameTest, CullingQueriesGoThroughTheSeam) {
    RenderSceneView& main = MakeView(0);
    RenderSceneView& other = MakeView(5);
    struct Case {
        bool mbCulling;
        bool mbHooks;
        const char* mAgentName;
        // Whether each view's slot holds the seam's answer or the fixed answer (no hooks: no
        // view culls).
        enum Held { eSeam, eFixed } mHeld;
        float mWeight;
    };
    const Case cases[] = {
        {true, true, "hero", Case::eSeam, 0.5f},    {true, true, "ui_hud", Case::eSeam, 0.0f},
        {true, false, "hero", Case::eFixed, 0.0f},  {false, true, "hero", Case::eFixed, 0.0f},
        {false, false, "hero", Case::eFixed, 0.0f},
    };
    for (const Case& c : cases) {
        mAnswers = CullingAnswers();
        mAnswers.mResults[&main] = RenderOcclusionResult();
        mAnswers.mResults[&other] = RenderOcclusionResult();
        RenderCullingHooks hooks;
        if (c.mbHooks) {
            hooks.mpAddQuery = &AnswerQuery;
        }
        RenderSetCullingHooks(hooks);
        mpMesh->mbCulling = c.mbCulling;
        mpMesh->mOcclusionWeight = 0.5f;
        mpAgent->mName = c.mAgentName;
        RenderObjectEntry entry = EntryOf({&main, &other});
        mpMesh->PrepareJobs(mHeap, entry);
        for (int32_t i = 0; i < 2; ++i) {
            const RenderObjectViewChunk::Slot& slot = entry.mViews.mpNewest->mSlots[i];
            switch (c.mHeld) {
            case Case::eSeam:
                EXPECT_EQ(slot.mpObjectResult, &mAnswers.mResults[slot.GetView()]) << c.mAgentName;
                break;
            case Case::eFixed:
                EXPECT_EQ(slot.mpObjectResult, &RenderAlwaysVisibleResult());
                EXPECT_TRUE(slot.mpObjectResult->mbVisible);
                EXPECT_EQ(slot.mpObjectResult->mFade, 1.0f);
                EXPECT_EQ(slot.mpObjectResult->mProjectedSize, 1.0f);
                break;
            }
            EXPECT_TRUE(slot.mInstanceResults.empty());
        }
        if (c.mHeld == Case::eSeam) {
            ASSERT_EQ(mAnswers.mQueries.size(), 2u);
            EXPECT_EQ(mAnswers.mQueries[0].mWeight, c.mWeight) << c.mAgentName;
            EXPECT_EQ(mAnswers.mQueries[0].mMaxDistance, -1.0f);
            EXPECT_EQ(mAnswers.mQueries[0].mKind, RenderOcclusionQuery::eKind_Box);
        } else {
            EXPECT_TRUE(mAnswers.mQueries.empty());
        }
    }
}

// The object query of a main view fades its planes when the objects' camera-input switch is on
// and the object is not static: the switch, not the preference gate beneath it, decides.
TEST_F(MeshFrameTest, FadePlanesFollowTheCameraInputSwitch) {
    RenderSceneView& main = MakeView(0);
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AnswerQuery;
    RenderSetCullingHooks(hooks);
    mpMesh->mbCulling = true;
    struct Case {
        bool mbGate;
        bool mbSwitch;
        bool mbStatic;
        int32_t mExpected;
    };
    const Case cases[] = {
        {true, false, false, 0}, // the gate alone does not fade
        {true, true, false, 1},
        {true, true, true, 0},
        {false, true, false, 0}, // the switch stays off without the gate
    };
    for (const Case& c : cases) {
        PreferenceBoundValues::Get().mCameraInputGate.Adopt(c.mbGate);
        RenderObject_Mesh::SetCameraInputSwitch(c.mbSwitch);
        mpMesh->SetRenderCategoryFlags(RenderObjectInterface::eRenderFlag_Static, c.mbStatic);
        mAnswers = CullingAnswers();
        mAnswers.mResults[&main] = RenderOcclusionResult();
        RenderObjectEntry entry = EntryOf({&main});
        mpMesh->PrepareJobs(mHeap, entry);
        ASSERT_EQ(mAnswers.mQueries.size(), 1u);
        EXPECT_EQ(mAnswers.mQueries[0].mFadePlanes, c.mExpected) << c.mbGate << c.mbSwitch << c.mbStatic;
    }
    PreferenceBoundValues::Get().mCameraInputGate.Adopt(false);
    RenderObject_Mesh::SetCameraInputSwitch(false);
    mpMesh->SetRenderCategoryFlags(RenderObjectInterface::eRenderFlag_Static, false);
}

bool RefineEveryResult(RenderSceneView&, const RenderOcclusionResult&) {
    return true;
}

// A result worth refining asks one query per mesh instance: a sphere for a mesh without
// occlusion triangles; the view then holds one result per instance. Where the object's own
// query already tested that very sphere and lowered no fade at the planes, its answer stands
// for the instance's and nothing more is asked; a fading query or another sphere asks again.
TEST_F(MeshFrameTest, RefinedViewsHoldOneResultPerMeshInstance) {
    RenderSceneView& main = MakeView(0);
    mAnswers.mResults[&main] = RenderOcclusionResult();
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AnswerQuery;
    hooks.mpIsQueryNode = &RefineEveryResult;
    RenderSetCullingHooks(hooks);
    const Sphere meshSphere = mpMesh->mCullSphere;
    ASSERT_EQ(meshSphere.mRadius, 1.0f);
    struct Case {
        const char* mpWhat;
        bool mbFadeSwitch;
        Sphere mCullSphere;
        size_t mQueries;
    };
    const Case cases[] = {
        {"the mesh's own sphere", false, meshSphere, 1},
        {"fading at the near plane", true, meshSphere, 2},
        {"a wider cull sphere", false, Sphere(meshSphere.mCenter, 2.0f), 2},
    };
    PreferenceBoundValues::Get().mCameraInputGate.Adopt(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        mAnswers.mQueries.clear();
        RenderObject_Mesh::SetCameraInputSwitch(c.mbFadeSwitch);
        mpMesh->mCullSphere = c.mCullSphere;
        RenderObjectEntry entry = EntryOf({&main});
        mpMesh->PrepareJobs(mHeap, entry);
        const RenderObjectViewChunk::Slot& slot = entry.mViews.mpNewest->mSlots[0];
        ASSERT_EQ(slot.mInstanceResults.size(), 1u);
        EXPECT_EQ(slot.mInstanceResults[0], &mAnswers.mResults[&main]);
        ASSERT_EQ(mAnswers.mQueries.size(), c.mQueries);
        EXPECT_EQ(mAnswers.mQueries[0].mKind, RenderOcclusionQuery::eKind_Box);
        if (c.mQueries == 2) {
            EXPECT_EQ(mAnswers.mQueries[1].mKind, RenderOcclusionQuery::eKind_Sphere);
            EXPECT_EQ(mAnswers.mQueries[1].mRadius, 1.0f);
            EXPECT_EQ(mAnswers.mQueries[1].mName, Symbol("frame.d3dmesh"));
        }
        // The culling walk over the mesh's record gives the part the same answer where one
        // query stands for both, and passes the mesh over in its own step; elsewhere the step
        // asks the part.
        RenderObjectRecord record;
        record.mpObject = mpMesh;
        mpMesh->WriteFrameRecord(record);
        mAnswers.mQueries.clear();
        RenderObjectEntry walked = EntryOf({&main});
        walked.mpRecord = &record;
        RenderCullEntriesFromRecords(&walked, 1, nullptr);
        EXPECT_EQ(mAnswers.mQueries.size(), 1u);
        const bool idle = (walked.mIdleSteps & RenderObjectEntry::eIdle_PrepareJobsCulled) != 0;
        EXPECT_EQ(idle, c.mQueries == 1);
        if (!idle) {
            mpMesh->PrepareJobs(mHeap, walked);
        }
        EXPECT_EQ(mAnswers.mQueries.size(), c.mQueries);
        const RenderObjectViewChunk::Slot& walkedSlot = walked.mViews.mpNewest->mSlots[0];
        ASSERT_EQ(walkedSlot.mInstanceResults.size(), 1u);
        EXPECT_EQ(walkedSlot.mInstanceResults[0], &mAnswers.mResults[&main]);
    }
    mpMesh->mCullSphere = meshSphere;
    PreferenceBoundValues::Get().mCameraInputGate.Adopt(false);
    RenderObject_Mesh::SetCameraInputSwitch(false);
}

// A mesh's record is written again only when something it is made from changed since: the
// node moved, the scale or the culling weight changed, or the bits did (culling switched, the
// fade switch, the static flag); a steady frame writes nothing. A skinned mesh's record is left
// to the culling walk, which writes it with the frame's bounds before it asks the queries.
TEST_F(MeshFrameTest, TheRecordIsWrittenAgainOnlyWhenWhatItIsMadeFromChanged) {
    RenderSceneView& main = MakeView(0);
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AnswerQuery;
    RenderSetCullingHooks(hooks);
    PreferenceBoundValues::Get().mCameraInputGate.Adopt(true);
    Ptr<Node> node(new Node);
    node->AddListener(mpMesh);
    RenderObjectRecord record;
    record.mpObject = mpMesh;
    mpMesh->RefreshFrameRecord(record);
    constexpr uint8_t kWritten = RenderObjectRecord::eBits_Written;
    // The mesh's one part is a sphere query of its cull sphere.
    constexpr uint8_t kCulled =
        kWritten | RenderObjectRecord::eBits_CullFromRecord | RenderObjectRecord::eBits_OnePartIsObject;
    constexpr uint8_t kFading = kCulled | RenderObjectRecord::eBits_FadeInMainView;
    ASSERT_EQ(record.mBits, kCulled);
    const Vector3 centre = mpMesh->mCullSphere.mCenter;
    PropertySet* props = PropertySet::LoadSet(mhAgent);
    ASSERT_NE(props, nullptr);
    const auto setKey = [&](const Symbol& key, auto value) {
        props->SetKeyValue(key, value);
        props->CallKeyCallbacksForObject(key, mpMesh);
    };
    struct Case {
        const char* mpWhat;
        std::function<void()> mChange;
        bool mbBoundsWritten;
        uint8_t mBits;
    };
    const Case cases[] = {
        {"steady", [] {}, false, kCulled},
        {"moved", [&] { node->SetWorldPosition(Vector3(0.0f, 0.0f, 5.0f), true); }, true, kCulled},
        {"steady after the move", [] {}, false, kCulled},
        {"moved again", [&] { node->SetWorldPosition(Vector3(3.0f, 0.0f, 5.0f), true); }, true, kCulled},
        {"scaled", [&] { setKey(MeshRenderKeys::kGlobalScale, 2.0f); }, true, kCulled},
        {"culling weight", [&] { setKey(MeshRenderKeys::kOcclusion, 0.5f); }, true, kCulled},
        {"culling off", [&] { setKey(MeshRenderKeys::kCull, false); }, false, kWritten},
        {"culling on", [&] { setKey(MeshRenderKeys::kCull, true); }, true, kCulled},
        {"fade switch", [] { RenderObject_Mesh::SetCameraInputSwitch(true); }, true, kFading},
        {"static", [&] { mpMesh->SetRenderCategoryFlags(RenderObjectInterface::eRenderFlag_Static, true); },
         true, kCulled},
        {"steady at last", [] {}, false, kCulled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        c.mChange();
        record.mSphereRadius = -7.0f;
        mpMesh->RefreshFrameRecord(record);
        EXPECT_EQ(record.mSphereRadius != -7.0f, c.mbBoundsWritten);
        EXPECT_EQ(record.mBits, c.mBits);
    }
    // Placed by the last move (scale 2, no rotation).
    EXPECT_EQ(record.mSphereCenter, Vector3(3.0f, 0.0f, 5.0f) + centre * 2.0f);
    EXPECT_EQ(record.mCullWeight, 0.5f);

    // Skinned: phase 0 hands the record to the walk, which writes it and asks its query.
    ASSERT_TRUE(
        node->AddObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol(), new SkeletonInstance));
    mpAgent->mpNode = node;
    mpMesh->RefreshFrameRecord(record);
    EXPECT_EQ(record.mBits, RenderObjectRecord::eBits_WriteAtCulling);
    mAnswers.mResults[&main] = RenderOcclusionResult();
    mAnswers.mQueries.clear();
    RenderObjectEntry entry = EntryOf({&main});
    entry.mpRecord = &record;
    record.mSphereRadius = -7.0f;
    RenderCullEntriesFromRecords(&entry, 1, nullptr);
    EXPECT_EQ(record.mBits, kCulled | RenderObjectRecord::eBits_WriteAtCulling);
    EXPECT_NE(record.mSphereRadius, -7.0f);
    ASSERT_EQ(mAnswers.mQueries.size(), 1u);
    EXPECT_EQ(mAnswers.mQueries[0].mRadius, record.mSphereRadius);
    EXPECT_EQ(entry.mViews.mpNewest->mSlots[0].mpObjectResult, &mAnswers.mResults[&main]);

    mpAgent->mpNode = nullptr;
    mpMesh->Detach();
    mpMesh->SetRenderCategoryFlags(RenderObjectInterface::eRenderFlag_Static, false);
    PreferenceBoundValues::Get().mCameraInputGate.Adopt(false);
    RenderObject_Mesh::SetCameraInputSwitch(false);
}

// The queries carry the object's bounds scaled by its effective scale (the agent has no node:
// the world transform is the identity),
// whichever slot first needs them: a view asked for its object result, or only a view whose
// result (already there) is refined per mesh instance.
TEST_F(MeshFrameTest, QueriesCarryTheScaledBoundsWhicheverSlotFirstNeedsThem) {
    RenderSceneView& main = MakeView(0);
    mpMesh->mCullBox.mMin = Vector3(-1.0f, -2.0f, -3.0f);
    mpMesh->mCullBox.mMax = Vector3(1.0f, 2.0f, 3.0f);
    mpMesh->mCullSphere = Sphere(Vector3(0.5f, 0.0f, 0.0f), 4.0f);
    mpMesh->mEffectiveScale = Vector3(2.0f, 2.0f, 2.0f);
    mpMesh->mEffectiveScaleMax = 2.0f;
    mpMesh->mbCulling = true;
    mpAgent->mName = "hero";
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AnswerQuery;
    hooks.mpIsQueryNode = &RefineEveryResult;
    RenderSetCullingHooks(hooks);
    for (const bool resultThere : {false, true}) {
        SCOPED_TRACE(resultThere ? "only the refinement asks" : "the object result asks");
        mAnswers = CullingAnswers();
        mAnswers.mResults[&main] = RenderOcclusionResult();
        RenderObjectEntry entry = EntryOf({&main});
        RenderObjectViewChunk::Slot& slot = entry.mViews.mpNewest->mSlots[0];
        if (resultThere) {
            slot.mpObjectResult = &mAnswers.mResults[&main];
        }
        mpMesh->PrepareJobs(mHeap, entry);
        ASSERT_EQ(mAnswers.mQueries.size(), resultThere ? 1u : 2u);
        if (!resultThere) {
            const RenderOcclusionQuery& object = mAnswers.mQueries[0];
            EXPECT_EQ(object.mKind, RenderOcclusionQuery::eKind_Box);
            EXPECT_EQ(object.mCenter, Vector3(1.0f, 0.0f, 0.0f));
            EXPECT_EQ(object.mRadius, 8.0f);
            EXPECT_EQ(object.mWeight, mpMesh->mOcclusionWeight);
            EXPECT_EQ(object.mCorners[0], Vector3(-2.0f, -4.0f, -6.0f));
            EXPECT_EQ(object.mCorners[7], Vector3(2.0f, 4.0f, 6.0f));
            EXPECT_EQ(object.mCorners[5], Vector3(2.0f, -4.0f, 6.0f));
        }
        // The instance's sphere (centre 0, radius 1 in the mesh) placed the same way.
        const RenderOcclusionQuery& part = mAnswers.mQueries.back();
        EXPECT_EQ(part.mKind, RenderOcclusionQuery::eKind_Sphere);
        EXPECT_EQ(part.mCenter, Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(part.mRadius, 2.0f);
        EXPECT_EQ(part.mFadePlanes, 0);
        EXPECT_EQ(slot.mInstanceResults.size(), 1u);
    }
}

// The culling walk over the scene's records asks, for a mesh of fixed bounds, the object query
// its own step would ask of each view (bounds, weight, fade planes), and passes the mesh over in
// its own step where nothing is left to do there: not where a result is worth refining, nor for
// a main view its agent's own camera decides (the mesh answers that one itself). A mesh whose
// culling is off or that has a skeleton leaves the record without queries.
TEST_F(MeshFrameTest, TheRecordWalkAsksWhatTheMeshWouldAskAndIdlesItWhereNothingIsLeft) {
    RenderSceneView& main = MakeView(0);
    RenderSceneView& shadow = MakeView(5);
    mpMesh->mCullBox.mMin = Vector3(-1.0f, -2.0f, -3.0f);
    mpMesh->mCullBox.mMax = Vector3(1.0f, 2.0f, 3.0f);
    mpMesh->mCullSphere = Sphere(Vector3(0.5f, 0.0f, 0.0f), 4.0f);
    mpMesh->mEffectiveScale = Vector3(2.0f, 2.0f, 2.0f);
    mpMesh->mEffectiveScaleMax = 2.0f;
    mpMesh->mOcclusionWeight = 0.25f;
    struct Case {
        const char* mpWhat;
        bool mbCulling;
        bool mbRefine;
        bool mbOwnCamera;
        bool mbFadeSwitch;
        size_t mWalkQueries;
        bool mbIdle;
    };
    const Case cases[] = {
        {"plain", true, false, false, false, 2, true},
        {"fading in the main view", true, false, false, true, 2, true},
        {"refined", true, true, false, false, 2, false},
        {"the agent's own camera", true, false, true, false, 1, false},
        {"culling off", false, false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        RenderCullingHooks hooks;
        hooks.mpAddQuery = &AnswerQuery;
        hooks.mpIsQueryNode = c.mbRefine ? &RefineEveryResult : nullptr;
        RenderSetCullingHooks(hooks);
        mpMesh->mbCulling = c.mbCulling;
        RenderObject_Mesh::SetCameraInputSwitch(c.mbFadeSwitch);
        mpAgent->SetViewCamera(c.mbOwnCamera ? main.GetCamera() : nullptr);
        mAnswers = CullingAnswers();
        mAnswers.mResults[&main] = RenderOcclusionResult();
        mAnswers.mResults[&shadow] = RenderOcclusionResult();

        // The mesh's own step alone.
        RenderObjectEntry own = EntryOf({&main, &shadow});
        mpMesh->PrepareJobs(mHeap, own);
        const size_t ownTotal = mAnswers.mQueries.size();
        std::vector<RenderOcclusionQuery> ownQueries;
        std::vector<RenderOcclusionQuery> ownParts;
        for (const RenderOcclusionQuery& q : mAnswers.mQueries) {
            (q.mKind == RenderOcclusionQuery::eKind_Box ? ownQueries : ownParts).push_back(q);
        }

        // The walk, then the own step unless the walk idled it.
        mAnswers.mQueries.clear();
        RenderObjectRecord record;
        record.mpObject = mpMesh;
        RenderObjectEntry walked = EntryOf({&main, &shadow});
        walked.mpRecord = &record;
        mpMesh->WriteFrameRecord(record);
        EXPECT_EQ((record.mBits & RenderObjectRecord::eBits_CullFromRecord) != 0, c.mbCulling);
        RenderCullEntriesFromRecords(&walked, 1, nullptr);
        ASSERT_EQ(mAnswers.mQueries.size(), c.mWalkQueries);
        for (size_t q = 0; q < c.mWalkQueries; ++q) {
            // In the list's order, as the own step asks; with the agent's own camera only the
            // shadow view's.
            const RenderOcclusionQuery& asked = mAnswers.mQueries[q];
            const RenderOcclusionQuery& want = ownQueries[ownQueries.size() - c.mWalkQueries + q];
            EXPECT_EQ(asked.mKind, RenderOcclusionQuery::eKind_AxisBox);
            EXPECT_EQ(asked.mCenter, want.mCenter);
            EXPECT_EQ(asked.mRadius, want.mRadius);
            EXPECT_EQ(asked.mWeight, want.mWeight);
            EXPECT_EQ(asked.mMaxDistance, want.mMaxDistance);
            EXPECT_EQ(asked.mFadePlanes, want.mFadePlanes) << q;
            // The mesh is not turned: its box is the record's.
            Vector3 corners[8];
            asked.GetBoxCorners(corners);
            for (int32_t k = 0; k < 8; ++k) {
                EXPECT_EQ(corners[k], want.mCorners[k]) << "corner " << k;
            }
        }
        EXPECT_EQ((walked.mIdleSteps & RenderObjectEntry::eIdle_PrepareJobsCulled) != 0, c.mbIdle);
        if (!c.mbIdle) {
            mpMesh->PrepareJobs(mHeap, walked);
        }
        // Either way every slot ends with the answer the own step gave it, and the walk asked
        // nothing twice.
        for (int32_t i = 0; i < 2; ++i) {
            const RenderObjectViewChunk::Slot& slot = walked.mViews.mpNewest->mSlots[i];
            EXPECT_EQ(slot.mpObjectResult, own.mViews.mpNewest->mSlots[i].mpObjectResult) << i;
            EXPECT_EQ(slot.mInstanceResults.size(), own.mViews.mpNewest->mSlots[i].mInstanceResults.size());
        }
        EXPECT_EQ(mAnswers.mQueries.size(), ownTotal);
        // The part queries after the walk (made from the record) are those the own step made
        // from the object's query.
        std::vector<RenderOcclusionQuery> walkedParts;
        for (const RenderOcclusionQuery& q : mAnswers.mQueries) {
            if (q.mKind != RenderOcclusionQuery::eKind_AxisBox &&
                q.mKind != RenderOcclusionQuery::eKind_Box) {
                walkedParts.push_back(q);
            }
        }
        ASSERT_EQ(walkedParts.size(), ownParts.size());
        EXPECT_EQ(walkedParts.empty(), !c.mbRefine);
        for (size_t q = 0; q < ownParts.size(); ++q) {
            EXPECT_EQ(walkedParts[q].mKind, ownParts[q].mKind);
            EXPECT_EQ(walkedParts[q].mName, ownParts[q].mName);
            EXPECT_EQ(walkedParts[q].mCenter, ownParts[q].mCenter);
            EXPECT_EQ(walkedParts[q].mRadius, ownParts[q].mRadius);
            EXPECT_EQ(walkedParts[q].mWeight, ownParts[q].mWeight);
            EXPECT_EQ(walkedParts[q].mMaxDistance, ownParts[q].mMaxDistance);
            EXPECT_EQ(walkedParts[q].mFadePlanes, 0);
        }
    }
    mpAgent->SetViewCamera(nullptr);
    RenderObject_Mesh::SetCameraInputSwitch(false);
}

// A partly visible view gets its own object constants with the alpha scaled by its fade; the
// other views share the object's.
TEST_F(MeshFrameTest, AFadingViewScalesTheConstantAlphaOfItsOwnEntryOnly) {
    RenderSceneView& faded = MakeView(0);
    RenderSceneView& whole = MakeView(5);
    RenderSceneView& hidden = MakeView(5);
    mAnswers.mResults[&faded] = RenderOcclusionResult{true, 0.5f, 4.0f};
    mAnswers.mResults[&whole] = RenderOcclusionResult{true, 1.0f, 9.0f};
    mAnswers.mResults[&hidden] = RenderOcclusionResult{false, 1.0f, 16.0f};
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AnswerQuery;
    RenderSetCullingHooks(hooks);
    mpMesh->mbConstantAlpha = true;
    mpMesh->mAlphaStreamValue = 0.8f;
    mpMesh->mAlphaMultiply = 1.0f;
    RenderObjectEntry entry = EntryOf({&faded, &whole, &hidden});
    mpMesh->PrepareJobs(mHeap, entry);

    // The set-up's object constants made before the views, or by the fading view itself.
    for (const bool madeBefore : {true, false}) {
        SCOPED_TRACE(madeBefore ? "constants made before" : "constants made by the view");
        RenderObject_Mesh::FrameSetup setup = SetupAt(Forward() * 10.0f, madeBefore);
        MeshViewEntry entries[3];
        ASSERT_EQ(mpMesh->BuildViewEntries(entry.mViews, setup, entries), 2);
        // A hidden view still counts its size.
        EXPECT_EQ(setup.mMeasure, 16.0f);
        EXPECT_EQ(entries[0].mpView, &faded);
        EXPECT_EQ(entries[1].mpView, &whole);
        EXPECT_FLOAT_EQ(OwnBlock(entries[0]).sObjectAlpha, 0.4f);
        EXPECT_NE(entries[0].mDrawFlags & 0x100000u, 0u);
        EXPECT_EQ(entries[0].mLightWord, 0x3FFFFFFFu & ~0x80000u);
        EXPECT_FALSE(entries[1].mbOwnParameters);
        EXPECT_EQ(entries[1].mDrawFlags & 0x100000u, 0u);
        EXPECT_EQ(entries[1].mLightWord, 0x3FFFFFFFu);
        ASSERT_TRUE(setup.mObjectParameters.HasValue());
        EXPECT_FLOAT_EQ(setup.mObjectParameters.Get().mAlpha, 0.8f);
        EXPECT_FLOAT_EQ(entries[0].mDistance, 10.0f);
        EXPECT_EQ(setup.mLightData.mMainViewEntry, 0);
    }
}

// Views that all show the object whole need no object constants of their own: the set-up's
// are not made for them.
TEST_F(MeshFrameTest, WholeViewsLeaveTheObjectConstantsUnmade) {
    RenderSceneView& main = MakeView(0);
    RenderSceneView& other = MakeView(5);
    RenderObjectViewList list = ListOf({&main, &other});
    RenderObject_Mesh::FrameSetup setup = SetupAt(Forward() * 10.0f, false);
    MeshViewEntry entries[2];
    ASSERT_EQ(mpMesh->BuildViewEntries(list, setup, entries), 2);
    EXPECT_FALSE(entries[0].mbOwnParameters);
    EXPECT_FALSE(entries[1].mbOwnParameters);
    EXPECT_FALSE(setup.mObjectParameters.HasValue());
}

// An entry culls with its camera's world planes and the matrix that places the object (the
// set-up's object matrix, set here by hand): batches are placed in the world, the planes stay as
// they are.
TEST_F(MeshFrameTest, EntriesCullWithTheCameraPlanesAndThePlacingMatrix) {
    RenderSceneView& main = MakeView(0);
    RenderObjectViewList list = ListOf({&main});
    Camera& camera = *mCameras.front();
    const Frustum& world = camera.GetFrustum();
    ASSERT_GT(world.mPlaneCount, 0);
    for (const bool culling : {true, false}) {
        mpMesh->mbCulling = culling;
        RenderObject_Mesh::FrameSetup setup = SetupAt(Forward() * 10.0f);
        setup.mObjectMatrix.SetTranslation(Vector3(5.0f, -2.0f, 7.0f));
        // An entry left from earlier use: the build resets what it does not set itself.
        MeshViewEntry entry;
        entry.mbOwnParameters = true;
        entry.mViewParameters.mpGroup = reinterpret_cast<EffectParameterGroup*>(&entry);
        entry.mpPlanes = &world.mPlanes[1];
        entry.mPlaneCount = 3;
        entry.mpPlacing = &setup.mObjectMatrix;
        ASSERT_EQ(mpMesh->BuildViewEntries(list, setup, &entry), 1);
        EXPECT_FALSE(entry.mbOwnParameters);
        EXPECT_TRUE(entry.mViewParameters.IsEmpty());
        if (!culling) {
            // Only batch culling reads the planes.
            EXPECT_EQ(entry.mpPlanes, nullptr);
            EXPECT_EQ(entry.mPlaneCount, 0);
            continue;
        }
        EXPECT_EQ(entry.mpPlanes, world.mPlanes);
        EXPECT_EQ(entry.mPlaneCount, world.mPlaneCount);
        EXPECT_EQ(entry.mpPlacing, &setup.mObjectMatrix);
    }
}

TEST_F(MeshFrameTest, CameraFacingGivesEveryEntryItsOwnConstantsAtTheObjectsPosition) {
    RenderSceneView& main = MakeView(0);
    RenderSceneView& second = MakeView(6);
    mpMesh->mbCameraFacing = true;
    mpMesh->mWorldTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    RenderObjectViewList list = ListOf({&main, &second});
    RenderObject_Mesh::FrameSetup setup = SetupAt(Forward() * 10.0f);
    MeshViewEntry entries[2];
    ASSERT_EQ(mpMesh->BuildViewEntries(list, setup, entries), 2);
    for (const MeshViewEntry& e : entries) {
        const BufferObject& block = OwnBlock(e);
        // Row r of the stored world matrix ends with the translation's component r.
        EXPECT_FLOAT_EQ(block.sWorldMatrix[0][3], 1.0f);
        EXPECT_FLOAT_EQ(block.sWorldMatrix[1][3], 2.0f);
        EXPECT_FLOAT_EQ(block.sWorldMatrix[2][3], 3.0f);
        EXPECT_FLOAT_EQ(block.sObjectAlpha, 1.0f);
        EXPECT_EQ(e.mDrawFlags & 0x100000u, 0u);
    }
}

// A mesh without extent on an axis (a decal plane, a card) keeps its object constants finite:
// that axis of the inverse scale and bias is 0, and scale and bias map it back onto the plane.
TEST_F(MeshFrameTest, AFlatMeshWritesFiniteObjectConstants) {
    struct Case {
        const char* mName;
        Vector3 mMin;
        Vector3 mMax;
    };
    const Case cases[] = {
        {"flat_x.d3dmesh", Vector3(2.0f, -1.0f, -1.0f), Vector3(2.0f, 1.0f, 3.0f)},
        {"flat_y.d3dmesh", Vector3(-1.0f, 0.5f, -1.0f), Vector3(1.0f, 0.5f, 1.0f)},
        {"flat_z.d3dmesh", Vector3(-4.0f, -1.0f, -7.0f), Vector3(4.0f, 1.0f, -7.0f)},
        // Every axis flat at the origin: 0 / 0 would be NaN.
        {"point.d3dmesh", Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)},
    };
    RenderSceneView& main = MakeView(0);
    mpMesh->mbCameraFacing = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        D3DMesh* mesh = MakeMesh(c.mName, 1);
        mesh->mMeshData.mBoundingBox.mMin = c.mMin;
        mesh->mMeshData.mBoundingBox.mMax = c.mMax;
        mpMesh->mhMesh = Handle<D3DMesh>(c.mName);
        ASSERT_TRUE(mpMesh->RefreshMeshInstances(nullptr, false, nullptr));
        ASSERT_EQ(mpMesh->mCullBox.mMin, c.mMin);
        ASSERT_EQ(mpMesh->mCullBox.mMax, c.mMax);
        RenderObjectViewList list = ListOf({&main});
        RenderObject_Mesh::FrameSetup setup = SetupAt(Forward() * 10.0f);
        MeshViewEntry entry;
        ASSERT_EQ(mpMesh->BuildViewEntries(list, setup, &entry), 1);
        const BufferObject& block = OwnBlock(entry);
        const float minimum[3] = {c.mMin.x, c.mMin.y, c.mMin.z};
        const float maximum[3] = {c.mMax.x, c.mMax.y, c.mMax.z};
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = maximum[axis] - minimum[axis];
            const float inverse = block.sObjectAnimatedPositionInvScale[axis];
            const float bias = block.sObjectAnimatedPositionInvBias[axis];
            ASSERT_TRUE(std::isfinite(inverse) && std::isfinite(bias)) << "axis " << axis;
            EXPECT_EQ(inverse, extent == 0.0f ? 0.0f : 1.0f / extent) << "axis " << axis;
            // A corner of the box goes into the unit box and comes back out where it was.
            const float unit = maximum[axis] * inverse + bias;
            EXPECT_FLOAT_EQ(unit * block.sObjectAnimatedPositionScale[axis] +
                                block.sObjectAnimatedPositionBias[axis],
                            maximum[axis])
                << "axis " << axis;
            EXPECT_TRUE(std::isfinite(block.sObjectPrevAnimatedPositionScale[axis]));
        }
    }
}

TEST_F(MeshFrameTest, MainViewsWithinTheDecalDistanceMarkTheEntry) {
    const float dd = RenderConfig::GetDecalVisibleDistance(RenderConfig::GetQualityLevel());
    const float radius = 1.0f;
    mpMesh->mCullSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), radius);
    struct Case {
        int32_t mKind;
        float mDistance;
        bool mbExpected;
    };
    const Case cases[] = {
        {0, dd + radius - 0.5f, true},
        {0, dd + radius, true},
        {0, dd + radius + 5.0f, false},
        {5, dd + radius - 0.5f, false},
    };
    for (const Case& c : cases) {
        RenderSceneView& view = MakeView(c.mKind);
        RenderObjectViewList list = ListOf({&view});
        RenderObject_Mesh::FrameSetup setup = SetupAt(mCameras.back()->GetWorldForward() * c.mDistance);
        MeshViewEntry entry;
        ASSERT_EQ(mpMesh->BuildViewEntries(list, setup, &entry), 1);
        EXPECT_EQ((entry.mDrawFlags & 0x1000u) != 0, c.mbExpected) << c.mKind << " " << c.mDistance;
    }
}

TEST_F(MeshFrameTest, ObjectConstantsCarryStencilMarksAndLinearColours) {
    using M = RenderObject_Mesh;
    struct Case {
        int32_t mTest;
        int32_t mWrite;
        uint32_t mMask;
        uint32_t mReference;
    };
    const Case cases[] = {
        {M::eRenderMask_None, M::eRenderMask_None, 0, 0},
        {M::eRenderMask_Set, M::eRenderMask_None, 128, 128},
        {M::eRenderMask_Clear, M::eRenderMask_None, 128, 0},
        {M::eRenderMask_Set, M::eRenderMask_Set, 0, 0},
    };
    for (const Case& c : cases) {
        mpMesh->mRenderMaskTest = c.mTest;
        mpMesh->mRenderMaskWrite = c.mWrite;
        const ObjectParameters p = mpMesh->MakeObjectParameters();
        EXPECT_EQ(p.mStencilMask, c.mMask) << c.mTest << " " << c.mWrite;
        EXPECT_EQ(p.mStencilRef, c.mReference) << c.mTest << " " << c.mWrite;
    }
    mpMesh->mObjectColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
    mpMesh->mbConstantAlpha = false;
    const ObjectParameters p = mpMesh->MakeObjectParameters();
    EXPECT_EQ(p.mAlpha, 1.0f);
    if (RenderConfig::HasLightingVersion()) {
        EXPECT_FLOAT_EQ(p.mDiffuseColor.x, std::pow(0.5f, 2.2f));
        EXPECT_FLOAT_EQ(p.mDiffuseColor.y, std::pow(0.25f, 2.2f));
    } else {
        EXPECT_FLOAT_EQ(p.mDiffuseColor.x, 0.5f);
    }
    EXPECT_FLOAT_EQ(p.mDiffuseColor.z, 1.0f);
}

// The linear diffuse colour is kept between frames and worked out again whenever the colour
// differs from the one it came from, bit for bit, however the colour was set.
TEST_F(MeshFrameTest, TheLinearObjectColourFollowsEveryColourChange) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    ASSERT_TRUE(RenderConfig::HasLightingVersion());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Color colors[] = {
        Color(0.5f, 0.25f, 1.0f, 1.0f),  Color(0.5f, 0.25f, 1.0f, 1.0f), Color(0.0f, -0.0f, 0.75f, 1.0f),
        Color(-0.0f, 0.0f, 0.75f, 1.0f), Color(2.0f, -1.0f, nan, 1.0f),  Color(0.5f, 0.25f, 1.0f, 1.0f),
        Color(0.0f, 0.0f, 0.0f, 1.0f),
    };
    auto linear = [](float c) { return c > 0.0f ? std::pow(c, 2.2f) : c; };
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    for (const Color& c : colors) {
        mpMesh->mObjectColor = c;
        const Vector3 diffuse = mpMesh->MakeObjectParameters().mDiffuseColor;
        EXPECT_EQ(bits(diffuse.x), bits(linear(c.r))) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(bits(diffuse.y), bits(linear(c.g))) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(bits(diffuse.z), bits(linear(c.b))) << c.r << " " << c.g << " " << c.b;
    }
    // Without a lighting version the colour is taken as it is.
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mLightingVersion = 0;
    RenderConfig::SetTestAnswers(answers);
    mpMesh->mObjectColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
    EXPECT_EQ(mpMesh->MakeObjectParameters().mDiffuseColor.x, 0.5f);
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
}

// A still, clean object writes no constants in steady frames; a colour set through its key
// after such frames reaches the next frame's constants, in linear space.
TEST_F(MeshFrameTest, AColourSetAfterSteadyFramesReachesTheNextFramesConstants) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    RenderSceneView& main = MakeView(0);
    RenderObjectEntry entry = EntryOf({&main});
    auto frame = [&] { return ObjectConstantBytesOfFrame(entry); };
    const int64_t constants = static_cast<int64_t>(sizeof(BufferObject));
    EXPECT_EQ(frame(), constants);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(frame(), 0) << "steady frame " << i;
    }
    PropertySet* props = PropertySet::LoadSet(mhAgent);
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(MeshRenderKeys::kObjectColor, Color(0.5f, 0.25f, 1.0f, 1.0f));
    props->CallKeyCallbacksForObject(MeshRenderKeys::kObjectColor, mpMesh);
    ASSERT_EQ(mpMesh->mObjectColor, Color(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(frame(), constants);
    EXPECT_EQ(frame(), 0);
    ASSERT_GE(mDevice.Execute(), 0);
    const K4EffectParameterBuffer* buffer = mpMesh->mpObjectParameters.Get();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetCPUCopy(), nullptr);
    BufferObject written{};
    std::memcpy(&written, buffer->GetCPUCopy(), sizeof(written));
    EXPECT_FLOAT_EQ(written.sObjectDiffuseColor[0], std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(written.sObjectDiffuseColor[1], std::pow(0.25f, 2.2f));
    EXPECT_FLOAT_EQ(written.sObjectDiffuseColor[2], 1.0f);
}

// Every view of the list gets its entry, whether the entries fit in place (up to one view
// chunk) or come from the scratch area: the one main view among shadow views is found wherever
// it stands, and without it the object is in no main view.
TEST_F(MeshFrameTest, EveryViewGetsAnEntryHoweverManyViewsThereAre) {
    struct Case {
        int32_t mViews;
        // Where the main view stands (-1: none).
        int32_t mMainAt;
    };
    const Case cases[] = {
        {1, 0}, {1, -1}, {4, 0}, {4, 3}, {4, -1}, {5, 0}, {5, 4}, {5, -1}, {9, 8}, {9, 4}, {9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mViews << " views, main at " << c.mMainAt);
        std::vector<RenderSceneView*> views;
        for (int32_t i = 0; i < c.mViews; ++i) {
            views.push_back(&MakeView(i == c.mMainAt ? 0 : 1));
        }
        RenderObjectEntry entry = EntryOf(views);
        mpMesh->mbInMainView = c.mMainAt < 0;
        PrepareMeshFrame(entry.mViews);
        EXPECT_EQ(mpMesh->mbInMainView, c.mMainAt >= 0);
        EXPECT_EQ(mpMesh->mRenderDirty, 0u) << "the frame ran to its end";
    }
}

TEST_F(MeshFrameTest, AnObjectNoViewShowsStopsAfterTheViewTest) {
    RenderSceneView& main = MakeView(0);
    mAnswers.mResults[&main] = RenderOcclusionResult{false, 1.0f, 0.0f};
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AnswerQuery;
    RenderSetCullingHooks(hooks);
    RenderObjectEntry entry = EntryOf({&main});
    mpMesh->PrepareJobs(mHeap, entry);
    mpMesh->mRenderDirty = 0x1FF;
    mpMesh->mbInMainView = true;
    PrepareMeshFrame(entry.mViews);
    EXPECT_EQ(mpMesh->mRenderDirty, 0x1FFu);
    EXPECT_FALSE(mpMesh->mbInMainView);
    EXPECT_EQ(mpContext->GetParameterUploadBytes(eEffectParameter_BufferObject), 0) << "no constants written";

    // No view list at all: nothing happens, not even the main-view flag.
    mpMesh->mbInMainView = true;
    RenderObjectViewList empty;
    PrepareMeshFrame(empty);
    EXPECT_TRUE(mpMesh->mbInMainView);
    EXPECT_EQ(mpMesh->mRenderDirty, 0x1FFu);
}

// Job phase 0 declares phase 1 idle exactly when the object was in a main view (phase 1 then
// does nothing); an object outside the main views keeps phase 1, which brings its bounds fully
// up to date once a view's culling shows it.
TEST_F(MeshFrameTest, JobPhase0DeclaresPhase1IdleOnlyForAnObjectInAMainView) {
    RenderSceneView& main = MakeView(0);
    const int32_t frame = GameEngine::GetFrameNumber();
    mpMesh->mbInMainView = false;
    RenderObjectEntry outside = EntryOf({&main});
    outside.mIdleSteps = RenderObjectEntry::eIdle_JobPhase1;
    RenderJobList jobs(mHeap);
    mpMesh->CollectJobs(jobs, mHeap, outside, 0);
    EXPECT_EQ(outside.mIdleSteps & RenderObjectEntry::eIdle_JobPhase1, 0u);
    EXPECT_NE(mpMesh->mSkinningFrame, frame) << "phase 0 refreshes the root only";
    mpMesh->PrepareJobs(mHeap, outside);
    mpMesh->CollectJobs(jobs, mHeap, outside, 1);
    EXPECT_EQ(mpMesh->mSkinningFrame, frame) << "phase 1 refreshes the bounds fully";

    mpMesh->mbInMainView = true;
    RenderObjectEntry inside = EntryOf({&main});
    mpMesh->CollectJobs(jobs, mHeap, inside, 0);
    EXPECT_NE(inside.mIdleSteps & RenderObjectEntry::eIdle_JobPhase1, 0u);
    RenderWaitForJobList(jobs);
}

// Job phase 0 declares the culling queries idle without culling hooks exactly when they would
// only give the slots the always-visible result: for a drawn object while the window exists. A
// draw switch turned off after steady frames takes the declaration back in the next phase 0.
TEST_F(MeshFrameTest, JobPhase0DeclaresUnculledQueriesIdleOnlyForADrawnObject) {
    RenderSceneView& main = MakeView(0);
    RenderJobList jobs(mHeap);
    const auto declares = [&] {
        RenderObjectEntry entry = EntryOf({&main});
        mpMesh->CollectJobs(jobs, mHeap, entry, 0);
        return (entry.mIdleSteps & RenderObjectEntry::eIdle_PrepareJobsUnculled) != 0;
    };
    for (int32_t frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(declares()) << frame;
    }
    mpMesh->mbDraw = false;
    EXPECT_FALSE(declares());
    // Its queries indeed leave its slots without a result.
    RenderObjectEntry hidden = EntryOf({&main});
    mpMesh->PrepareJobs(mHeap, hidden);
    EXPECT_EQ(hidden.mViews.mpNewest->mSlots[0].mpObjectResult, nullptr);
    mpMesh->mbDraw = true;
    EXPECT_TRUE(declares());
    GameWindow::Release();
    EXPECT_FALSE(declares());
    GameWindow::Create();
    RenderWaitForJobList(jobs);
}

TEST_F(MeshFrameTest, AShownObjectWritesItsConstantsAndClearsItsDirtyMask) {
    struct Case {
        int32_t mKind;
        bool mbInMainView;
    };
    const Case cases[] = {{0, true}, {5, true}, {2, false}, {4, false}};
    for (const Case& c : cases) {
        RenderSceneView& view = MakeView(c.mKind);
        RenderObjectEntry entry = EntryOf({&view});
        mpMesh->PrepareJobs(mHeap, entry);
        mpMesh->mRenderDirty = 0x1FF;
        mpMesh->mbConstantAlpha = true;
        mpMesh->mAlphaStreamValue = 0.25f;
        const int64_t before = mpContext->GetParameterUploadBytes(eEffectParameter_BufferObject);
        PrepareMeshFrame(entry.mViews);
        EXPECT_EQ(mpMesh->mRenderDirty, 0u) << c.mKind;
        EXPECT_EQ(mpMesh->mbInMainView, c.mbInMainView) << c.mKind;
        // The constants are this frame's data of the object's parameter buffer.
        EXPECT_EQ(mpContext->GetParameterUploadBytes(eEffectParameter_BufferObject) - before,
                  static_cast<int64_t>(sizeof(BufferObject)))
            << c.mKind;
        // Clean and not deformable: the next frame writes nothing.
        PrepareMeshFrame(entry.mViews);
        EXPECT_EQ(mpContext->GetParameterUploadBytes(eEffectParameter_BufferObject) - before,
                  static_cast<int64_t>(sizeof(BufferObject)))
            << c.mKind;
    }
    K4EffectParameterBuffer* buffer = mpMesh->mpObjectParameters.Get();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetLastUsedFrame(), mpContext->GetFrameNumber());
    ASSERT_GE(mDevice.Execute(), 0);
    ASSERT_NE(buffer->GetCPUCopy(), nullptr);
    BufferObject written{};
    std::memcpy(&written, buffer->GetCPUCopy(), sizeof(written));
    EXPECT_FLOAT_EQ(written.sObjectAlpha, 0.25f);
}

// The object's parameter buffers are bound by every frame that prepares it: one the object
// lets go of (a new material layout, or the object itself going) keeps the last such frame as
// its stamp, so the sweep frees it only after that frame has executed.
TEST_F(MeshFrameTest, ParameterBuffersLetGoOfWaitForTheLastPreparedFrame) {
    // The material gets constants, so that its layout makes a section buffer.
    K4MaterialData* data = MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("m.prop")));
    ASSERT_NE(data, nullptr);
    data->mCompiledData2[0].mParameterBufferScalarSize[0] = 16;
    mpMesh->LayOutMaterialParameters(mpContext, mpMesh->ScenePropertiesHandle(), nullptr);
    RenderSceneView& main = MakeView(0);
    RenderObjectEntry entry = EntryOf({&main});
    for (int32_t frame = 3; frame <= 6; ++frame) {
        mParams.mFrameNumber = frame;
        mpMesh->BeginFrame(*mpContext);
        mpMesh->PrepareJobs(mHeap, entry);
        PrepareMeshFrame(entry.mViews);
    }
    // Held here past the object's own references, to read their stamps.
    Ptr<K4EffectParameterBuffer> material = mpMesh->mpMaterialParameters;
    Ptr<K4EffectParameterBuffer> object = mpMesh->mpObjectParameters;
    ASSERT_NE(material, nullptr);
    ASSERT_NE(object, nullptr);
    mpMesh->LayOutMaterialParameters(mpContext, mpMesh->ScenePropertiesHandle(), nullptr);
    ASSERT_NE(mpMesh->mpMaterialParameters.Get(), material.Get());
    EXPECT_GE(material->GetLastUsedFrame(), 6u);
    // A frame that drew nothing of it: the object is not shown by any view.
    mParams.mFrameNumber = 7;
    RenderObjectEntry hidden = EntryOf({});
    PrepareMeshFrame(hidden.mViews);
    delete mpMesh;
    mpMesh = nullptr;
    EXPECT_GE(object->GetLastUsedFrame(), 6u);
    EXPECT_LE(object->GetLastUsedFrame(), 7u);
}

TEST_F(MeshFrameTest, AQualityChangeRerunsTheLightmapCallbackAndDropsVertexStatesOnce) {
    int32_t calls = 0;
    PropertySet* props = PropertySet::LoadSet(mhAgent);
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(MeshRenderKeys::kLightmapData, MeshSceneLightmapData());
    ASSERT_TRUE(props->AddKeyCallback(MeshRenderKeys::kLightmapData,
                                      std::make_unique<LightmapCallCounter>(mpMesh, &calls)));
    RenderSceneView& main = MakeView(0);
    RenderObjectEntry entry = EntryOf({&main});
    auto frame = [&] {
        mpMesh->BeginFrame(*mpContext);
        mpMesh->PrepareJobs(mHeap, entry);
        PrepareMeshFrame(entry.mViews);
    };
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    frame();
    // Steady frames keep the vertex states and leave the light maps alone.
    mpMesh->mMeshInstanceList[0]->mVertexStateInstances.resize(1);
    calls = 0;
    frame();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(mpMesh->mMeshInstanceList[0]->mVertexStateInstances.size(), 1u);

    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    frame();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mpMesh->mQualityLevel, 0);
    EXPECT_TRUE(mpMesh->mMeshInstanceList[0]->mVertexStateInstances.empty());
    EXPECT_EQ(mpMesh->mRenderDirty, 0u);

    mpMesh->mMeshInstanceList[0]->mVertexStateInstances.resize(1);
    calls = 0;
    frame();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(mpMesh->mMeshInstanceList[0]->mVertexStateInstances.size(), 1u);
}

// A query between the change and the frame rebuilds the instances at the new level (running
// the light-map callback); the change stays noted for the frame, which runs its quality-change
// work once (without a second light-map call) and clears the note.
TEST_F(MeshFrameTest, AQueryBeforeTheFrameLeavesTheQualityChangeToTheFrame) {
    int32_t calls = 0;
    PropertySet* props = PropertySet::LoadSet(mhAgent);
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(MeshRenderKeys::kLightmapData, MeshSceneLightmapData());
    ASSERT_TRUE(props->AddKeyCallback(MeshRenderKeys::kLightmapData,
                                      std::make_unique<LightmapCallCounter>(mpMesh, &calls)));
    RenderSceneView& main = MakeView(0);
    RenderObjectEntry entry = EntryOf({&main});
    // The object-constant bytes a frame uploads.
    auto frame = [&] { return ObjectConstantBytesOfFrame(entry); };
    const int64_t constants = static_cast<int64_t>(sizeof(BufferObject));
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    frame();
    ASSERT_EQ(frame(), 0) << "a still, clean object";

    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    calls = 0;
    EXPECT_EQ(mpMesh->GetMaterialCount(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mpMesh->mQualityLevel, 0);
    EXPECT_TRUE(mpMesh->mbQualityChangePending);
    EXPECT_EQ(frame(), constants);
    EXPECT_FALSE(mpMesh->mbQualityChangePending);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mpMesh->mRenderDirty, 0u);

    // Once: the next frame is steady.
    mpMesh->mMeshInstanceList[0]->mVertexStateInstances.resize(1);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mpMesh->mMeshInstanceList[0]->mVertexStateInstances.size(), 1u);
}

TEST_F(MeshFrameTest, EffectsAreChosenAgainWhenStaleOrTheReflectionsSwitchChanged) {
    struct Case {
        uint32_t mDirty;
        bool mbChosenFor;
        bool mbReflections;
        bool mbChosen;
    };
    // Stale effects, or a switch differing from the one they were chosen for, choose again
    // (which keeps the frame's switch); otherwise the choice stays as it is.
    const Case cases[] = {
        {0x20, false, false, true}, {0x00, false, true, true},   {0x00, true, false, true},
        {0x00, true, true, false},  {0x01, false, false, false},
    };
    RenderSceneView& main = MakeView(0);
    RenderObjectEntry entry = EntryOf({&main});
    mpMesh->PrepareJobs(mHeap, entry);
    for (const Case& c : cases) {
        mpMesh->mRenderDirty = c.mDirty;
        mpMesh->mbLightMapFeatures = c.mbChosenFor;
        mpMesh->mPassMask = 0xDEAD0000u;
        mParams.mbReflections = c.mbReflections;
        PrepareMeshFrame(entry.mViews);
        EXPECT_EQ(mpMesh->mPassMask != 0xDEAD0000u, c.mbChosen)
            << c.mDirty << c.mbChosenFor << c.mbReflections;
        EXPECT_EQ(mpMesh->mbLightMapFeatures, c.mbChosen ? c.mbReflections : c.mbChosenFor);
    }
    mParams.mbReflections = false;
}

TEST_F(MeshFrameTest, EnvironmentLightShadowsAskTheShadowPassAfterChoosingEffects) {
    struct Case {
        bool mbEnvLightShadows;
        uint32_t mDirty;
        bool mbChosenFor;
        bool mbReflections;
        bool mbChosen;
    };
    const Case cases[] = {
        {false, 0x20, false, true, false}, // switched off: nothing is asked
        {true, 0x20, false, false, true},
        {true, 0x00, false, true, true},
        {true, 0x00, true, true, false},
    };
    for (const Case& c : cases) {
        mpMesh->mbEnvLightShadows = c.mbEnvLightShadows;
        mpMesh->mRenderDirty = c.mDirty;
        mpMesh->mbLightMapFeatures = c.mbChosenFor;
        mpMesh->mPassMask = 0x40;
        const bool shadows = mpMesh->WantsEnvLightShadows(*mpContext, c.mbReflections);
        EXPECT_EQ(mpMesh->mbLightMapFeatures, c.mbChosen ? c.mbReflections : c.mbChosenFor);
        // Chosen again, the mask is the batches' (no material here casts a shadow).
        EXPECT_EQ(shadows, c.mbEnvLightShadows && !c.mbChosen) << c.mbEnvLightShadows << c.mDirty;
    }
}

// Shadow casting asks the same as the environment-light shadows, and only of an object that
// draws and has mesh instances.
TEST_F(MeshFrameTest, ShadowCastingIsAskedOfADrawnObjectWithInstances) {
    const struct {
        const char* mName;
        bool mbDraw;
        bool mbEnvLightShadows;
        bool mbInstances;
        bool mbCasts;
    } cases[] = {
        {"casting", true, true, true, true},
        {"not drawn", false, true, true, false},
        {"no environment-light shadows", true, false, true, false},
        {"no instances", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
        if (!c.mbInstances) {
            mpMesh->mMeshInstanceList.clear();
        }
        mpMesh->mbDraw = c.mbDraw;
        mpMesh->mbEnvLightShadows = c.mbEnvLightShadows;
        mpMesh->mRenderDirty = 0;
        mpMesh->mbLightMapFeatures = true;
        mpMesh->mPassMask = 0x40;
        EXPECT_EQ(mpMesh->PrepareShadowCasting(*mpContext, true), c.mbCasts);
        EXPECT_EQ(mpMesh->mMeshInstanceList.empty(), !c.mbInstances);
    }
}

// The shadow bounds are the cull box's corners placed as the culling queries place them, in the
// meshes' corner order (x, y, z from min or max: mmm, mmM, mMM, mMm, Mmm, MmM, MMM, MMm), and the
// cull sphere placed the same way, its radius scaled by the largest scale; the centre is the
// sphere's, not the box's.
TEST_F(MeshFrameTest, ShadowBoundsAreThePlacedCullBoundsInTheMeshCornerOrder) {
    mpMesh->mCullBox.mMin = Vector3(-1.0f, -2.0f, -3.0f);
    mpMesh->mCullBox.mMax = Vector3(1.0f, 2.0f, 3.0f);
    mpMesh->mCullSphere = Sphere(Vector3(0.5f, 0.0f, 0.0f), 4.0f);
    mpMesh->mEffectiveScale = Vector3(2.0f, 1.0f, 3.0f);
    mpMesh->mEffectiveScaleMax = 3.0f;
    RenderObject_Mesh::ShadowBounds bounds;
    mpMesh->GetShadowBounds(bounds);
    // Min (-2, -2, -9), max (2, 2, 9).
    const Vector3 corners[8] = {{-2, -2, -9}, {-2, -2, 9}, {-2, 2, 9}, {-2, 2, -9},
                                {2, -2, -9},  {2, -2, 9},  {2, 2, 9},  {2, 2, -9}};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bounds.mCorners[i], corners[i]) << "corner " << i;
    }
    EXPECT_EQ(bounds.mSphere.mCenter, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(bounds.mSphere.mRadius, 12.0f);
    EXPECT_EQ(bounds.mCenter, Vector3(1.0f, 0.0f, 0.0f));
}

// The reflection cube map of an object: its tile's texture (with the tile's local switch on),
// else the scene's (with the scene's switch on and the texture loaded), none when the object's
// reflections are off. The chosen texture joins the object's group; the constants carry the
// scene's tint (linear) times the intensities, the face size's mip count and, for a tile, the
// tile's inverse world matrix.
TEST_F(MeshFrameTest, ReflectionsComeFromTheTileOrTheSceneIntoTheObjectGroupAndConstants) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    ASSERT_TRUE(RenderConfig::HasLightingVersion());
    auto makeTexture = [](const char* name, uint32_t width) {
        auto* texture = new K4Texture;
        texture->mWidth = width;
        texture->mHeight = width;
        HandleObjectCache::SetCachedObject(Symbol(name), texture, GetMetaClassDescription<K4Texture>());
        return texture;
    };
    K4Texture* sceneTexture = makeTexture("scene_reflection.d3dtx", 256);
    K4Texture* tileTexture = makeTexture("tile_reflection.d3dtx", 3);
    EnvironmentTile tile;
    tile.mInverseWorldMatrix = Matrix4();
    tile.mInverseWorldMatrix(0, 1) = 0.5f;
    tile.mInverseWorldMatrix(1, 2) = -2.0f;
    tile.mInverseWorldMatrix(2, 0) = 0.25f;
    tile.mInverseWorldMatrix(3, 0) = 7.0f;
    mpScene->SetRenderSetting<&SceneRenderSettings::mLightEnvReflectionTint>(Color(0.5f, 0.25f, 1.0f, 0.75f));
    mpScene->SetRenderSetting<&SceneRenderSettings::mLightEnvReflectionIntensity>(2.0f);
    mpScene->SetRenderSetting<&SceneRenderSettings::mLightEnvReflectionIntensityShadow>(0.3f);
    mpMesh->mEnvironmentReflectionScale = 0.5f;

    enum Chosen { kNone, kScene, kTile };
    struct Case {
        bool mbSceneOn;
        const char* mSceneTexture;
        bool mbTileOn;
        const char* mTileTexture;
        bool mbObjectOn;
        Chosen mChosen;
    };
    const char* loaded = "scene_reflection.d3dtx";
    const char* unloaded = "missing_reflection.d3dtx";
    const char* tileMap = "tile_reflection.d3dtx";
    const Case cases[] = {
        {true, loaded, false, nullptr, true, kScene},  {true, loaded, true, tileMap, true, kTile},
        {true, loaded, false, tileMap, true, kScene},  // the tile's switch is off
        {true, loaded, true, nullptr, true, kScene},   // the tile has no texture
        {false, loaded, true, tileMap, true, kTile},   // the scene's switch plays no part
        {false, loaded, false, nullptr, true, kNone},  // the scene's switch is off
        {true, unloaded, false, nullptr, true, kNone}, // the scene's texture is not loaded
        {true, loaded, true, tileMap, false, kNone},   // the object's reflections are off
        {true, loaded, false, nullptr, false, kNone},
    };
    RenderSceneView& main = MakeView(0);
    RenderObjectEntry entry = EntryOf({&main});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mbSceneOn << c.mSceneTexture << c.mbTileOn
                                        << (c.mTileTexture ? c.mTileTexture : "-") << c.mbObjectOn);
        mpScene->SetRenderSetting<&SceneRenderSettings::mbLightEnvReflectionEnabled>(c.mbSceneOn);
        mpScene->SetRenderSetting<&SceneRenderSettings::mhLightEnvReflectionTexture>(
            Handle<K4Texture>(c.mSceneTexture));
        tile.mbReflectionLocalEnable = c.mbTileOn;
        tile.mhReflectionTexture = c.mTileTexture ? Handle<K4Texture>(c.mTileTexture) : Handle<K4Texture>();
        mpMesh->SetEnvironmentTile(&tile);
        mpMesh->mbEnvironmentReflections = c.mbObjectOn;
        mpMesh->mRenderDirty = 0x1FF;
        ObjectConstantBytesOfFrame(entry);
        ASSERT_GE(mDevice.Execute(), 0);

        // The object's group binds the chosen texture.
        const EffectParameterSet& set = mpMesh->mKeptObjectParameters.Get();
        const K4Texture* expected = c.mChosen == kScene  ? sceneTexture
                                    : c.mChosen == kTile ? tileTexture
                                                         : nullptr;
        EXPECT_EQ(set.mMask.IsSet(eEffectParameter_Sampler_sEnvironmentMap), expected != nullptr);
        EXPECT_TRUE(set.mMask.IsSet(eEffectParameter_BufferObject));
        if (expected != nullptr && set.mpGroup != nullptr) {
            const EffectParameterGroup::Entry* bound =
                set.mpGroup->FindEntry(eEffectParameter_Sampler_sEnvironmentMap);
            ASSERT_NE(bound, nullptr);
            EXPECT_EQ(bound->mKind, eEffectBinding_Texture);
            EXPECT_EQ(set.mpGroup->GetSlot(*bound).mSecond, reinterpret_cast<uintptr_t>(expected));
        }

        // The constants.
        const K4EffectParameterBuffer* buffer = mpMesh->mpObjectParameters.Get();
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->GetCPUCopy(), nullptr);
        BufferObject written{};
        std::memcpy(&written, buffer->GetCPUCopy(), sizeof(written));
        const float tint[3] = {0.5f, 0.25f, 1.0f};
        for (int32_t i = 0; i < 3; ++i) {
            // sqrt(linear tint x 0.5 x 2.0) x 1.
            const float colour = expected != nullptr ? std::sqrt(std::pow(tint[i], 2.2f)) : 0.0f;
            EXPECT_NEAR(written.sObjectReflectionColor[i], colour, 1e-5f) << i;
        }
        if (expected != nullptr) {
            // Face sizes 256 and 3: 8 and 2 mips.
            EXPECT_EQ(written.sObjectReflectionMipCount, c.mChosen == kScene ? 8.0f : 2.0f);
            EXPECT_FLOAT_EQ(written.sReflectionIntensityShadow, 0.3f);
        }
        // The tile's inverse world matrix by columns; the scene's texture keeps the identity.
        const Matrix4 identity;
        const Matrix4& m = c.mChosen == kTile ? tile.mInverseWorldMatrix : identity;
        for (int32_t r = 0; r < 3; ++r) {
            EXPECT_EQ(written.sReflectionMatrix0[r], m(r, 0)) << r;
            EXPECT_EQ(written.sReflectionMatrix1[r], m(r, 1)) << r;
            EXPECT_EQ(written.sReflectionMatrix2[r], m(r, 2)) << r;
        }
    }
    mpMesh->SetEnvironmentTile(nullptr);
}

// A light group whose batches include one with a light texture (its first texture slot set) gets
// the lightmapped older-model block beside the scene's: a point light not marked dynamic on light
// maps fills slot 0's diffuse colour (component w) of the scene's block only; marked, it fills
// both. A group without such a batch keeps the scene's block alone.
TEST_F(MeshFrameTest, ALightTextureBatchGetsTheLightmappedOlderModelBlock) {
    const std::string mesh = "lightmapped.d3dmesh";
    D3DMesh* data = MakeMesh(mesh.c_str(), 1);
    K4MeshBatch* textured = data->mMeshData.mLODs[0].mBatches[0].AppendDefault();
    textured->mMaterialIndex = 0;
    textured->mNumPrimitives = 12;
    textured->mTextureIndices.mIndex[0] = 0;
    textured->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    struct Case {
        const char* mpMesh;
        bool mbDynamicOnLightMap;
        bool mbLightmappedBlock;
        float mLightmappedDiffuse;
    };
    const Case cases[] = {
        {"frame.d3dmesh", false, false, 0.0f},
        {mesh.c_str(), false, true, 0.0f},
        {mesh.c_str(), true, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mpMesh << " dynamic " << c.mbDynamicOnLightMap);
        mpMesh->mhMesh = Handle<D3DMesh>(c.mpMesh);
        mpMesh->mbPreparedToDraw = false;
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
        ASSERT_EQ(mpMesh->mLightGroupInstances.size(), 1u);
        RenderObject_Mesh::LightGroupInstance& group = mpMesh->mLightGroupInstances[0];
        LightGroup* lights = mpScene->GetLightGroup(group.mName, true);
        ASSERT_NE(lights, nullptr);
        LightInstance light(nullptr, nullptr);
        light.mLightType = eLightType_Point;
        light.mMaxDistance = 10.0f;
        light.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, 2.0f);
        light.mbDynamicOnLightMap = c.mbDynamicOnLightMap;
        light.UpdateFinalColor();
        lights->AddLight(&light);

        mpMesh->UpdateOlderModelLights(mParams, Matrix4(), true);

        ASSERT_NE(group.mpFrameLights, nullptr);
        EXPECT_EQ(group.mpFrameLightMapLights != nullptr, c.mbLightmappedBlock);
        int32_t shortfall[2] = {};
        GFXRenderStatistics statistics;
        ASSERT_EQ(mpContext->Execute(mDevice.mDevice, shortfall, statistics, true, 1, 0), 0);
        // The device binds the blocks from their buffers' processor copies.
        const auto diffuseOfSlot0 = [](const K4EffectParameterBuffer* buffer) {
            float value = -1.0f;
            if (buffer->GetCPUCopy() != nullptr) {
                // Slot 0 is component w.
                std::memcpy(&value, buffer->GetCPUCopy() + (LightGroupConstants::eColorR + 3) * 4, 4);
            }
            return value;
        };
        EXPECT_FLOAT_EQ(diffuseOfSlot0(group.mpLightBuffer.Get()), 1.0f);
        if (c.mbLightmappedBlock) {
            ASSERT_NE(group.mpLightMapBuffer, nullptr);
            EXPECT_FLOAT_EQ(diffuseOfSlot0(group.mpLightMapBuffer.Get()), c.mLightmappedDiffuse);
        }
        lights->RemoveLight(&light);
    }
}

} // namespace mesh_frame_test

// ------------------------------------------------------------------------------------------
// A frame through the frame builder's per-object calls: three mesh objects in one scene (an
// opaque one, an alpha one and one drawn with bone matrices from its local transforms), one
// main view with every pass, and the draws the passes receive.

namespace mesh_frame_draw_test {

using TSI = RenderObject_Mesh::TriangleSetInstance;

// Effect kind k has effect type kFrameTypeBase + k.
constexpr uint32_t kFrameTypeBase = 40;

struct Drawn {
    int32_t mPass = -1;
    int32_t mEffectKind = -1;
    uint64_t mKey = 0;
    uint32_t mDepthWrite = 0;
    uint32_t mStencil = 0;
    // Read by the cases that look at it; not compared.
    uint32_t mStencilRef = 0;
    bool operator==(const Drawn& other) const {
        return mPass == other.mPass && mEffectKind == other.mEffectKind && mKey == other.mKey &&
               mDepthWrite == other.mDepthWrite && mStencil == other.mStencil;
    }
};

class MeshFrameDrawTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        RenderPreferenceValues::Reset();
        GameWindow::Create();
        ASSERT_TRUE(JobScheduler::Create(2));
        ASSERT_TRUE(SharedParameterBlocks::Create());
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice.mDevice);
        K4EffectCache::Create();
        ASSERT_TRUE(
            render_object_test::LoadEffectPackage(render_object_test::MakePassKindPackage(kFrameTypeBase)));
        render_object_test::MakeBindableMaterial("m.prop");
        render_object_test::MakeBoxMesh("box.d3dmesh", "m.prop");
        render_object_test::MakeBoxMesh("bones.d3dmesh", "m.prop", true);
    }
    // Records frame frameNumber of the scene on the device's heap (which keeps the blocks of the
    // frames it drew) with the light record lights, and expects object to draw with every draw
    // binding parameter id exactly when bound.
    void ExpectDrawsBind(RenderObject_Mesh* object, int32_t frameNumber, LightFrameContext* lights,
                         int32_t id, bool bound) {
        LinearHeap& heap = mDevice.mHeap;
        RenderFrame* frame =
            heap.NewObject<RenderFrame>(heap, static_cast<uint32_t>(frameNumber), mDevice.mpContext);
        ASSERT_NE(frame, nullptr);
        SceneRenderRecord record;
        Camera camera;
        RenderSceneView* view =
            render_object_test::RecordObjectFrame(heap, *frame, *mDevice.mpContext, *mpScene, camera,
                                                  frameNumber, record, [&](SceneRenderRecord& made) {
                                                      object->ClearDirtyFlags(0x20);
                                                      object->mbLightMapFeatures = made.mbReflectionsOn;
                                                      made.mpLightEnvironment = lights;
                                                  });
        ASSERT_NE(view, nullptr);
        int32_t draws = 0;
        for (int32_t pass = 0; pass < eRenderPass_None; ++pass) {
            const RenderPass* drawn = view->GetPass(pass);
            for (const RenderDraw* draw = drawn != nullptr ? drawn->GetDrawList().mpDraws : nullptr;
                 draw != nullptr; draw = draw->mpNext) {
                ++draws;
                EXPECT_EQ(draw->mParameters.mMask.IsSet(id), bound) << "pass " << pass;
            }
        }
        EXPECT_GT(draws, 0);
    }
    // The groups of set that supply id, newest first.
    static std::vector<const EffectParameterGroup*> GroupsSupplying(const EffectParameterSet& set,
                                                                    int32_t id) {
        std::vector<const EffectParameterGroup*> groups;
        for (const EffectParameterSet* s = &set; s != nullptr && s->mpGroup != nullptr; s = s->mpOlder) {
            if (s->mMask.IsSet(id) && s->mpGroup->FindEntry(id) != nullptr) {
                groups.push_back(s->mpGroup);
            }
        }
        return groups;
    }
    // Records frame frameNumber and expects every draw of object to read scene constants from
    // the render scene's block (bound with the pass), or (own) from a block of the object's.
    void ExpectOwnSceneConstants(RenderObject_Mesh* object, int32_t frameNumber, bool own) {
        LinearHeap& heap = mDevice.mHeap;
        RenderFrame* frame =
            heap.NewObject<RenderFrame>(heap, static_cast<uint32_t>(frameNumber), mDevice.mpContext);
        ASSERT_NE(frame, nullptr);
        SceneRenderRecord record;
        Camera camera;
        RenderSceneView* view = render_object_test::RecordObjectFrame(
            heap, *frame, *mDevice.mpContext, *mpScene, camera, frameNumber, record,
            [&](SceneRenderRecord&) { object->ClearDirtyFlags(0x20); });
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->GetRenderScene()->GetSceneConstants(), nullptr) << "the render scene binds its block";
        int32_t draws = 0;
        for (int32_t pass = 0; pass < eRenderPass_None; ++pass) {
            const RenderPass* drawn = view->GetPass(pass);
            for (const RenderDraw* draw = drawn != nullptr ? drawn->GetDrawList().mpDraws : nullptr;
                 draw != nullptr; draw = draw->mpNext) {
                ++draws;
                // The object's block is the draw's; the scene's comes with the pass.
                EXPECT_EQ(GroupsSupplying(draw->mParameters, eEffectParameter_BufferScene).size(),
                          own ? 1u : 0u)
                    << "pass " << pass;
                ASSERT_NE(draw->mpSharedParameters, nullptr);
                EXPECT_EQ(GroupsSupplying(*draw->mpSharedParameters, eEffectParameter_BufferScene).size(), 1u)
                    << "pass " << pass;
            }
        }
        EXPECT_GT(draws, 0);
    }
    void TearDown() override {
        mObjects.clear();
        mAgents.clear();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        SharedParameterBlocks::Destroy();
        JobScheduler::Destroy();
        GameWindow::Release();
        RenderPreferenceValues::Reset();
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }

    static K4EffectCacheEffect* EffectOf(int32_t kind) {
        return render_object_test::PassKindEffect(kFrameTypeBase, kind);
    }
    static int32_t KindOfProgram(const K4EffectCacheProgram* program) {
        return program != nullptr && program->mpEffect != nullptr
                   ? static_cast<int32_t>(program->mpEffect->mEffectType) -
                         static_cast<int32_t>(kFrameTypeBase)
                   : -1;
    }
    // A mesh object of an agent named agent showing mesh, its material blending with blend,
    // its batch drawing the main effect and its instance one vertex state.
    RenderObject_Mesh* AddObject(const char* agent, const char* mesh, int32_t blend) {
        RenderObject_Mesh* object =
            render_object_test::AddAgentMesh(mpScene.get(), agent, mesh, mAgents, mObjects);
        EXPECT_NE(object, nullptr);
        if (object != nullptr) {
            render_object_test::ShowWithMainEffect(*object, blend, EffectOf(TSI::eEffect_Main));
        }
        return object;
    }
    std::vector<Drawn> DrawsOf(const RenderSceneView& view) {
        std::vector<Drawn> drawn;
        for (int32_t id = 0; id < eRenderPass_None; ++id) {
            const RenderPass* pass = view.GetPass(id);
            if (pass == nullptr) {
                continue;
            }
            std::vector<Drawn> inPass;
            for (const RenderDraw* draw = pass->GetDrawList().mpDraws; draw != nullptr; draw = draw->mpNext) {
                Drawn d;
                d.mPass = id;
                d.mEffectKind = KindOfProgram(draw->mpProgram);
                d.mKey = draw->mSortKey;
                d.mDepthWrite = RenderStateFields::GetField(draw->mRenderState, eRenderState_DepthWrite);
                d.mStencil = RenderStateFields::GetField(draw->mRenderState, eRenderState_StencilEnable);
                d.mStencilRef = RenderStateFields::GetField(draw->mRenderState, eRenderState_StencilRef);
                inPass.insert(inPass.begin(), d);
            }
            drawn.insert(drawn.end(), inPass.begin(), inPass.end());
        }
        return drawn;
    }

    // One frame of the scene's objects through the frame builder's per-object calls, in one
    // main view with every pass of a camera at the origin; the view, or null.
    // keep: an object whose effects were set by hand; they stay its current choice for this
    // frame's reflections switch, so the frame does not choose them again.
    // culled: the view culls through an occlusion view of the camera.
    RenderSceneView* RunFrame(Camera& camera, int32_t frameNumber, RenderObject_Mesh* keep = nullptr,
                              bool culled = false) {
        LinearHeap& heap = mDevice.mHeap;
        RenderFrame* frame =
            heap.NewObject<RenderFrame>(heap, static_cast<uint32_t>(frameNumber), mDevice.mpContext);
        if (frame == nullptr) {
            return nullptr;
        }
        SceneRenderRecord record;
        return render_object_test::RecordObjectFrame(
            heap, *frame, *mDevice.mpContext, *mpScene, camera, frameNumber, record,
            [this, keep](SceneRenderRecord& made) {
                std::vector<RenderObject_Mesh*> kept = mKept;
                kept.push_back(keep);
                for (RenderObject_Mesh* object : kept) {
                    if (object != nullptr) {
                        object->ClearDirtyFlags(0x20);
                        object->mbLightMapFeatures = made.mbReflectionsOn;
                    }
                }
            },
            culled);
    }

    effect_test::DeviceFixture mDevice{false};
    K4EffectCacheTables::Seam mSeam;
    std::vector<std::unique_ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mObjects;
    // More objects whose effects RunFrame keeps (as its keep).
    std::vector<RenderObject_Mesh*> mKept;
};

TEST_F(MeshFrameDrawTest, AFrameRecordsTheDrawsOfOpaqueAlphaAndBoneMatrixMeshes) {
    RenderObject_Mesh* opaque = AddObject("opaque.prop", "box.d3dmesh", 0);
    RenderObject_Mesh* alpha = AddObject("alpha.prop", "box.d3dmesh", 1);
    RenderObject_Mesh* bones = AddObject("bones.prop", "bones.d3dmesh", 0);

    LinearHeap& heap = mDevice.mHeap;
    RenderFrame* frame = heap.NewObject<RenderFrame>(heap, 1, mDevice.mpContext);
    ASSERT_NE(frame, nullptr);
    SceneRenderRecord record;
    Camera camera;
    RenderSceneView* view = render_object_test::RecordObjectFrame(
        heap, *frame, *mDevice.mpContext, *mpScene, camera, 1, record, [&](SceneRenderRecord& made) {
            // The effects set by hand are the objects' current choice for this frame's
            // reflections switch: the frame does not choose them again.
            for (RenderObject_Mesh* object : {opaque, alpha, bones}) {
                object->ClearDirtyFlags(0x20);
                object->mbLightMapFeatures = made.mbReflectionsOn;
            }
        });
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(record.mEntryCount, 3);

    // Every object sits at the camera (distance 0): the opaque draws sort by state at the
    // batch's scaled radius, the alpha draw back to front in the pre-resolve pass.
    const K4EffectCacheProgram* program =
        K4EffectCache::Get()->FindProgram(EffectOf(TSI::eEffect_Main), 0, false);
    ASSERT_NE(program, nullptr);
    auto stateKey = [&](RenderObject_Mesh* object) {
        const K4GFXVertexState* state =
            object->mMeshInstanceList[0]->mVertexStateInstances[0].mStates[0].Get();
        return MakeSortKeyByState(0, 0, 1.0f, program->mId, state->GetId());
    };
    const std::vector<Drawn> expected = {
        {eRenderPass_Main_Alpha_PreResolve, TSI::eEffect_Main, MakeSortKeyBackToFront(3, 0, 2, 0.0f), 0, 0},
        {eRenderPass_Main_AfterSSLines, TSI::eEffect_Main, stateKey(opaque), 1, 0},
        {eRenderPass_Main_AfterSSLines, TSI::eEffect_Main, stateKey(bones), 1, 0},
    };
    std::vector<Drawn> drawn = DrawsOf(*view);
    ASSERT_EQ(drawn.size(), expected.size());
    // Within a pass the records are in the order the objects drew.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(drawn[i] == expected[i]) << i << ": pass " << drawn[i].mPass << " effect "
                                             << drawn[i].mEffectKind << " depth " << drawn[i].mDepthWrite;
    }
    for (RenderObject_Mesh* object : {opaque, alpha, bones}) {
        EXPECT_EQ(object->mRenderDirty, 0u);
        EXPECT_TRUE(object->mbInMainView);
    }
    heap.Reset();
}

// A moving object in a frame with a light record binds the record's shadow-volume block (the
// baked shadows of the probe volumes its sphere reaches); a static object, whose static lights
// are baked, and a frame without a record bind none.
TEST_F(MeshFrameDrawTest, MovingObjectsOfALitFrameBindTheShadowVolumeBlock) {
    RenderObject_Mesh* object = AddObject("opaque.prop", "box.d3dmesh", 0);
    auto lights = std::make_unique<LightFrameContext>();
    ProbeVolumeEntry volume;
    volume.mBoxMin = Vector3(-1.0f, -1.0f, -1.0f);
    volume.mBoxMax = Vector3(1.0f, 1.0f, 1.0f);
    volume.mTileIndex = 0;
    lights->mpProbeVolumes = &volume;
    lights->mProbeVolumeCount = 1;
    struct Case {
        bool mbStatic;
        bool mbLights;
        bool mbBound;
    };
    const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    int32_t frameNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "static " << c.mbStatic << ", lights " << c.mbLights);
        // Each case is a new frame on the same heap (the scene keeps blocks of the frames it drew).
        object->SetRenderCategoryFlags(RenderObjectInterface::eRenderFlag_Static, c.mbStatic);
        ExpectDrawsBind(object, ++frameNumber, c.mbLights ? lights.get() : nullptr,
                        eEffectParameter_BufferShadowVolume, c.mbBound);
    }
}

// Under the older light model, at a level whose opaque draws are stencilled, a receiving
// object's main draws take its shadow-receive group's value as the stencil reference: the
// group's light-set mask, 0 while the name finds no group; without a name, the value of the
// batch's own light group.
TEST_F(MeshFrameDrawTest, TheShadowReceiveGroupsValueIsTheMainDrawsStencilReference) {
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(3);
    answers.mLightingVersion = 0;
    RenderConfig::SetTestAnswers(answers);
    // "default" (the box's group) and "shadows" each hold a light that is on: two light sets,
    // each owning a stencil bit, in the groups' order.
    LightInstance fill(mpScene.get(), nullptr);
    LightInstance lamp(mpScene.get(), nullptr);
    lamp.SetGroups({Symbol("shadows")});
    RenderObject_Mesh* object =
        render_object_test::NewAgentMesh(mpScene.get(), "receiver.prop", "box.d3dmesh", mAgents, mObjects);
    const struct {
        const char* mpName;
        uint32_t mReference;
    } rows[] = {{"shadows", 2}, {"missing", 0}, {"", 1}};
    int32_t frameNumber = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpName);
        object->mShadowReceiveLightGroupName = Symbol(row.mpName);
        object->mbPreparedToDraw = false;
        ASSERT_TRUE(object->EnsureMeshInstances(false));
        render_object_test::ShowWithMainEffect(*object, 0, EffectOf(TSI::eEffect_Main));
        object->mMaterialInstances[0]->mInstance.OnStateFlag(K4MaterialInstance::eState_ShadowReceive, true);
        mpScene->UpdateLightGroupMasks();
        Camera camera;
        RenderSceneView* view = RunFrame(camera, ++frameNumber, object);
        ASSERT_NE(view, nullptr);
        int32_t mains = 0;
        for (const Drawn& drawn : DrawsOf(*view)) {
            if (drawn.mEffectKind == TSI::eEffect_Main) {
                ++mains;
                EXPECT_EQ(drawn.mStencilRef, row.mReference);
            }
        }
        EXPECT_GT(mains, 0);
    }
}

// A drawn object binds its own scene constants when its fog override is on and its fog differs
// from the scene's (off, near 0 and far 0 here) in enable, near or far, or when the scene's colour
// effect is on and the object turns it off; otherwise its draws read the block its render scene
// bound for the frame.
TEST_F(MeshFrameDrawTest, AnOverridingFogOrAClearedColourEffectBindsTheObjectsSceneConstants) {
    RenderObject_Mesh* object = AddObject("opaque.prop", "box.d3dmesh", 0);
    struct Case {
        const char* mName;
        bool mbOverride;
        bool mbFog;
        float mNear;
        float mFar;
        bool mbSceneColorEffect;
        bool mbObjectColorEffect;
        bool mbBound;
    };
    const Case cases[] = {
        {"override off", false, true, 1.0f, 20.0f, false, true, false},
        {"override equal to the scene's fog", true, false, 0.0f, 0.0f, false, true, false},
        {"fog switched on", true, true, 0.0f, 0.0f, false, true, true},
        {"another near distance", true, false, 5.0f, 0.0f, false, true, true},
        {"another far distance", true, false, 0.0f, 5.0f, false, true, true},
        {"colour effect kept", false, false, 0.0f, 0.0f, true, true, false},
        {"colour effect turned off", false, false, 0.0f, 0.0f, true, false, true},
    };
    int32_t frameNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ++frameNumber;
        object->mbFogOverride = c.mbOverride;
        object->mbFogEnabled = c.mbFog;
        object->mFogNear = c.mNear;
        object->mFogFar = c.mFar;
        object->mbFXColorActive = c.mbObjectColorEffect;
        mpScene->SetCameraColorOverride(c.mbSceneColorEffect);
        ExpectOwnSceneConstants(object, frameNumber, c.mbBound);
    }
    mpScene->SetCameraColorOverride(false);
}

// Every render scene of a scene writes its scene constants once a frame and binds them for its
// views: the scene's colours made linear under a lighting version (0.5^2.2 = 0.2176376,
// 0.25^2.2 = 0.0473661), the fixed words, and the levels of the render preferences.
TEST_F(MeshFrameDrawTest, TheRenderSceneWritesItsSceneConstantsOnceAFrame) {
    RenderObject_Mesh* object = AddObject("opaque.prop", "box.d3dmesh", 0);
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mLightingVersion = 1;
    RenderConfig::SetTestAnswers(answers);
    mpScene->SetShadowColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
    mpScene->SetCameraColorOverride(true);
    mpScene->SetCameraColorTint(Color(0.25f, 0.5f, 1.0f, 1.0f));
    mpScene->SetCameraColorOpacity(0.75f);
    object->mbFXColorActive = true;
    LinearHeap& heap = mDevice.mHeap;
    RenderFrame* frame = heap.NewObject<RenderFrame>(heap, 1u, mDevice.mpContext);
    ASSERT_NE(frame, nullptr);
    SceneRenderRecord record;
    Camera camera;
    RenderSceneView* view =
        render_object_test::RecordObjectFrame(heap, *frame, *mDevice.mpContext, *mpScene, camera, 1, record,
                                              [&](SceneRenderRecord&) { object->ClearDirtyFlags(0x20); });
    ASSERT_NE(view, nullptr);
    const uint32_t* block = view->GetRenderScene()->GetSceneConstants();
    ASSERT_NE(block, nullptr);
    auto at = [block](int word) { return std::bit_cast<float>(block[word]); };
    const struct {
        int mWord;
        float mValue;
    } words[] = {
        {0, 0.0473661f},  {1, 0.2176376f},    {2, 1.0f},  {3, 0.75f},  // the colour overlay
        {4, 0.0f},        {7, 0.0f},                                   // no fog
        {8, 0.2176376f},  {9, 0.0473661f},    {10, 1.0f}, {11, -1.0f}, // shadow colour, mip bias
        {13, 1e6f},                                                    // fog slope of an empty range
        {92, 1.0f},                                                    // no HDR
        {96, 0.1430704f}, {111, -0.4860547f},
    };
    for (const auto& w : words) {
        EXPECT_NEAR(at(w.mWord), w.mValue, 1e-5f * std::max(1.0f, w.mValue)) << "word " << w.mWord;
    }
    // The levels of the render preferences (white 1, black 0, intensity 1 by default).
    const float white = RenderPreferences::GetLevelWhite();
    const float black = RenderPreferences::GetLevelBlack();
    EXPECT_NEAR(at(93), 1.0f / (white - black), 1e-6f);
    EXPECT_NEAR(at(94), -black / (white - black), 1e-6f);
    EXPECT_NEAR(at(95), 1.0f / std::max(RenderPreferences::GetIntensity(), 0.01f), 1e-4f);
    EXPECT_EQ(block[120], 1u);
    // The object keeps the scene's colour effect: its draws read the scene's block, bound with
    // their pass.
    int32_t draws = 0;
    for (int32_t pass = 0; pass < eRenderPass_None; ++pass) {
        const RenderPass* drawn = view->GetPass(pass);
        for (const RenderDraw* draw = drawn != nullptr ? drawn->GetDrawList().mpDraws : nullptr;
             draw != nullptr; draw = draw->mpNext) {
            ++draws;
            EXPECT_TRUE(GroupsSupplying(draw->mParameters, eEffectParameter_BufferScene).empty());
            ASSERT_NE(draw->mpSharedParameters, nullptr);
            EXPECT_EQ(GroupsSupplying(*draw->mpSharedParameters, eEffectParameter_BufferScene).size(), 1u);
        }
    }
    EXPECT_GT(draws, 0);
    mpScene->SetCameraColorOverride(false);
}

// The object's scene constants keep the scene's words but for the fog colour (linear under a
// lighting version: 0.5^2.2 = 0.2176376, 0.25^2.2 = 0.0473661), the fog start and
// 1 / (far - start) (2 and 1/8 here; 1e6 for a fog that is off, whose distances are 0), and the
// colour-plane colour, cleared when the object turns the colour effect off.
TEST_F(MeshFrameDrawTest, TheObjectsSceneConstantsTakeItsFogAndDropTheColourEffect) {
    RenderObject_Mesh* object = AddObject("opaque.prop", "box.d3dmesh", 0);
    object->mFogColor = Color(0.5f, 0.25f, 1.0f, 0.5f);
    object->mFogNear = 2.0f;
    object->mFogFar = 10.0f;
    struct Case {
        const char* mName;
        int32_t mLightingVersion;
        bool mbFogOn;
        bool mbFog;
        bool mbClearColorEffect;
        float mFogColor[4];
        float mFogParams[2];
    };
    const Case cases[] = {
        {"fog", 0, true, true, false, {0.5f, 0.25f, 1.0f, 0.5f}, {2.0f, 0.125f}},
        {"linear fog colour", 1, true, true, false, {0.2176376f, 0.0473661f, 1.0f, 0.5f}, {2.0f, 0.125f}},
        {"fog off", 0, false, true, false, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1e6f}},
        {"colour effect only", 0, true, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = c.mLightingVersion;
        RenderConfig::SetTestAnswers(answers);
        object->mbFogEnabled = c.mbFogOn;
        uint32_t words[124];
        for (uint32_t i = 0; i < 124; ++i) {
            words[i] = 0x40000000u + i; // the scene's words
        }
        object->WriteOwnSceneConstants(words, 124, c.mbFog, c.mbClearColorEffect);
        auto at = [&](uint32_t i) { return std::bit_cast<float>(words[i]); };
        for (uint32_t i = 0; i < 124; ++i) {
            const bool colorPlane = i < 4 && c.mbClearColorEffect;
            const bool fog = c.mbFog && ((i >= 4 && i < 8) || i == 12 || i == 13);
            if (colorPlane) {
                EXPECT_EQ(words[i], 0u) << "word " << i;
            } else if (fog) {
                const float expected = i < 8 ? c.mFogColor[i - 4] : c.mFogParams[i - 12];
                EXPECT_NEAR(at(i), expected, 1e-6f * std::max(1.0f, expected)) << "word " << i;
            } else {
                EXPECT_EQ(words[i], 0x40000000u + i) << "word " << i;
            }
        }
    }
}

// Without culling hooks every view gives the always-visible result (projected size 1), so the
// level measure is the viewport's height: a two-level mesh draws its finest level unless the
// feature, the bias or the object's scale say otherwise. Level 1's batch draws with another
// effect, which tells the drawn level from the draws.
// A skipped frame builds no graph but keeps the meshes of the visible scenes current: each
// makes its mesh instances and brings its bounds (with the bounds job of a mesh with bones)
// to this frame. A hidden scene's meshes, and
// every mesh while there is no frame-building heap, are left as they were.
TEST_F(MeshFrameDrawTest, ASkippedFrameKeepsTheMeshesOfVisibleScenesCurrent) {
    RenderObject_Mesh* bones =
        render_object_test::NewAgentMesh(mpScene.get(), "skipped.prop", "bones.d3dmesh", mAgents, mObjects);
    RenderObject_Mesh* box = AddObject("box.prop", "box.d3dmesh", 0);
    ASSERT_TRUE(bones->mMeshInstanceList.empty());
    const int32_t frame = GameEngine::GetFrameNumber();
    ASSERT_NE(frame, box->mSkinningFrame);
    Scene::GetOpenScenes().push_back(*mpScene);

    RenderUpdateSkippedFrame(); // no frame-building heap yet
    EXPECT_TRUE(bones->mMeshInstanceList.empty());
    EXPECT_NE(frame, box->mSkinningFrame);

    RenderFrameHeapCreate();
    mpScene->SetHidden(true);
    RenderUpdateSkippedFrame();
    EXPECT_TRUE(bones->mMeshInstanceList.empty());
    EXPECT_NE(frame, box->mSkinningFrame);

    mpScene->SetHidden(false);
    RenderUpdateSkippedFrame();
    EXPECT_FALSE(bones->mMeshInstanceList.empty()) << "the skipped frame makes the mesh instances";
    EXPECT_EQ(frame, bones->mSkinningFrame);
    EXPECT_TRUE(bones->mpSkinningJob.IsEmpty() || JobScheduler::IsJobHandleComplete(bones->mpSkinningJob))
        << "the bounds job ran before the skipped frame ended";
    EXPECT_EQ(frame, box->mSkinningFrame);
    RenderFrameHeapDestroy();
}

TEST_F(MeshFrameDrawTest, WithoutCullingTheLevelFollowsTheViewportHeight) {
    render_object_test::MakeBoxMesh("two.d3dmesh", "m.prop", false, 2);
    RenderObject_Mesh* object = AddObject("two.prop", "two.d3dmesh", 0);
    ASSERT_EQ(object->mMeshInstanceList[0]->mLODs.size(), 2u);
    constexpr int32_t kLevel1Effect = 3;
    object->mMeshInstanceList[0]->mLODs[1].mBatchInstances[0][0].mEffects[TSI::eEffect_Main] =
        EffectOf(kLevel1Effect);
    RenderDevice::SetDeviceResolution(1280, 720, 0.0f);
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetViewportSize(width, height);
    ASSERT_GT(height, 100);

    struct Case {
        bool mbFeature;
        int32_t mBias;
        // Scales the measure: 0.05 brings 720 below level 1's 50 pixels.
        float mScale;
        int32_t mExpectedLevel;
    };
    const Case cases[] = {
        {true, 0, 1.0f, 0},  {true, 5, 1.0f, 1},   {true, -3, 1.0f, 0},  {false, 5, 1.0f, 0},
        {true, 0, 0.05f, 1}, {true, -3, 0.05f, 0}, {false, 0, 0.05f, 0},
    };
    int32_t frameNumber = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mbFeature << " bias " << c.mBias << " scale " << c.mScale);
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        const uint32_t bit = 1u << RenderConfig::eFeature_Lod;
        answers.mFeatureRow = c.mbFeature ? answers.mFeatureRow | bit : answers.mFeatureRow & ~bit;
        answers.mDisabledFeatures &= ~bit;
        RenderConfig::SetTestAnswers(answers);
        object->mLODBias = c.mBias;
        object->mLODScale = c.mScale;
        Camera camera;
        RenderSceneView* view = RunFrame(camera, frameNumber++, object);
        ASSERT_NE(view, nullptr);
        const std::vector<Drawn> drawn = DrawsOf(*view);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].mEffectKind, c.mExpectedLevel == 0 ? TSI::eEffect_Main : kLevel1Effect);
    }
    RenderDevice::SetDeviceResolution(0, 0, 0.0f);
}

// Batches are culled where the object is in this frame: moved behind the camera or off to its
// side after steady frames, it draws nothing in the next frame, and draws again once back.
TEST_F(MeshFrameDrawTest, BatchCullingFollowsTheObjectAcrossFrames) {
    RenderObject_Mesh* object = AddObject("moved.prop", "box.d3dmesh", 0);
    ASSERT_NE(object, nullptr);
    Ptr<Node> node(new Node);
    node->AddListener(object);
    struct Step {
        Vector3 mPosition;
        bool mbDrawn;
    };
    // The camera sits at the origin looking along +z; the box's sphere has radius 1.
    const Step steps[] = {
        {Vector3(0.0f, 0.0f, 10.0f), true}, {Vector3(0.0f, 0.0f, 10.0f), true},
        {Vector3(0.0f, 0.0f, 10.0f), true}, {Vector3(0.0f, 0.0f, -10.0f), false},
        {Vector3(0.0f, 0.0f, 10.0f), true}, {Vector3(500.0f, 0.0f, 10.0f), false},
        {Vector3(0.0f, 0.0f, 10.0f), true},
    };
    int32_t frameNumber = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(frameNumber);
        node->SetWorldPosition(step.mPosition, true);
        Camera camera;
        camera.SetFieldOfView(90.0f);
        camera.SetNearClip(0.1f);
        camera.SetFarClip(100.0f);
        camera.SetAspectRatio(1.0f);
        RenderSceneView* view = RunFrame(camera, frameNumber++, object);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(!DrawsOf(*view).empty(), step.mbDrawn);
    }
    object->Detach();
}

// A batch keeps what its draws derive from the object's settings (alpha, depth writes, the
// main pass) across frames: each of them changed through its key after steady frames changes
// the very next frame's main draw, and changing it back restores that draw.
TEST_F(MeshFrameDrawTest, ASettingChangedAfterSteadyFramesReachesTheNextFramesDraws) {
    struct Step {
        const char* mName;
        Symbol mKey;
        bool mbOn;
        int32_t mPass;
        uint32_t mDepthWrite;
    };
    struct Case {
        const char* mAgent;
        int32_t mBlend;
        int32_t mSteadyPass;
        uint32_t mSteadyDepthWrite;
        std::vector<Step> mSteps;
    };
    const Case cases[] = {
        {"opaque.prop",
         0,
         eRenderPass_Main_AfterSSLines,
         1,
         {{"forced alpha", MeshRenderKeys::kForceAsAlpha, true, eRenderPass_Main_Alpha_PreResolve, 1},
          {"alpha list", MeshRenderKeys::kAlphaList, true, eRenderPass_Main_Alpha_Antialiased, 1},
          {"alpha list off", MeshRenderKeys::kAlphaList, false, eRenderPass_Main_Alpha_PreResolve, 1},
          {"forced alpha off", MeshRenderKeys::kForceAsAlpha, false, eRenderPass_Main_AfterSSLines, 1},
          {"screen-space lines", MeshRenderKeys::kScreenSpaceLines, true, eRenderPass_Main_Opaque, 0},
          {"screen-space lines off", MeshRenderKeys::kScreenSpaceLines, false, eRenderPass_Main_AfterSSLines,
           1}}},
        {"alpha.prop",
         1,
         eRenderPass_Main_Alpha_PreResolve,
         0,
         {{"alpha depth write", MeshRenderKeys::kDepthWriteAlpha, true, eRenderPass_Main_Alpha_PreResolve, 1},
          {"alpha list", MeshRenderKeys::kAlphaList, true, eRenderPass_Main_Alpha_Antialiased, 1},
          {"alpha depth write off", MeshRenderKeys::kDepthWriteAlpha, false,
           eRenderPass_Main_Alpha_Antialiased, 0},
          {"alpha list off", MeshRenderKeys::kAlphaList, false, eRenderPass_Main_Alpha_PreResolve, 0}}},
    };
    int32_t frameNumber = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mAgent);
        RenderObject_Mesh* object = AddObject(c.mAgent, "box.d3dmesh", c.mBlend);
        ASSERT_NE(object, nullptr);
        PropertySet* props = PropertySet::LoadSet(object->AgentPropertiesHandle());
        ASSERT_NE(props, nullptr);
        auto mainDraw = [&]() -> Drawn {
            Camera camera;
            RenderSceneView* view = RunFrame(camera, frameNumber++, object);
            const std::vector<Drawn> drawn = view != nullptr ? DrawsOf(*view) : std::vector<Drawn>();
            for (const Drawn& d : drawn) {
                if (d.mEffectKind == TSI::eEffect_Main) {
                    return d;
                }
            }
            return Drawn();
        };
        const Drawn steady = mainDraw();
        EXPECT_EQ(steady.mPass, c.mSteadyPass);
        EXPECT_EQ(steady.mDepthWrite, c.mSteadyDepthWrite);
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(mainDraw() == steady) << "steady frame " << i;
        }
        for (const Step& step : c.mSteps) {
            SCOPED_TRACE(step.mName);
            props->SetKeyValue(step.mKey, step.mbOn);
            props->CallKeyCallbacksForObject(step.mKey, object);
            const Drawn changed = mainDraw();
            EXPECT_EQ(changed.mPass, step.mPass);
            EXPECT_EQ(changed.mDepthWrite, step.mDepthWrite);
            EXPECT_TRUE(mainDraw() == changed) << "the frame after";
        }
        EXPECT_TRUE(mainDraw() == steady);
        object->Detach();
    }
}

// The batch's kept render state (its cull mode follows whether a toon outline effect is chosen)
// is worked out again whenever the batch's effects are chosen again, however steady the frames
// before were.
TEST_F(MeshFrameDrawTest, EffectsChosenAgainMakeTheBatchWorkOutItsRenderStateAgain) {
    RenderObject_Mesh* object = AddObject("opaque.prop", "box.d3dmesh", 0);
    ASSERT_NE(object, nullptr);
    Camera camera;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        ASSERT_NE(RunFrame(camera, frame, object), nullptr);
    }
    ASSERT_FALSE(object->mMeshInstanceList.empty());
    ASSERT_FALSE(object->mMeshInstanceList[0]->mLODs.empty());
    ASSERT_FALSE(object->mMeshInstanceList[0]->mLODs[0].mBatchInstances[0].empty());
    TSI& batch = object->mMeshInstanceList[0]->mLODs[0].mBatchInstances[0][0];
    ASSERT_EQ(batch.mDirtyFlags & TSI::kDirtyRenderState, 0u) << "steady frames keep the render state";
    object->SelectBatchEffects(0, false);
    EXPECT_NE(batch.mDirtyFlags & TSI::kDirtyRenderState, 0u);
}

// Start-up's culling hooks and the frame-building heap their answers live on, for one test.
struct InstalledCulling {
    InstalledCulling() {
        RenderFrameHeapCreate();
        RenderInstallCullingHooks();
    }
    ~InstalledCulling() {
        RenderSetCullingHooks(RenderCullingHooks());
        RenderFrameHeapDestroy();
    }
    InstalledCulling(const InstalledCulling&) = delete;
    InstalledCulling& operator=(const InstalledCulling&) = delete;
};

// View culling through the occlusion view of the camera follows each mesh where it is in this
// frame: one of fixed bounds, whose record is written again only when it moved, and a skinned
// one, whose record the culling walk writes every frame. Each draws while in front of the
// camera, and draws nothing once moved behind it or off to its side; a visible one is tested once
// (its one mesh's sphere is its cull sphere).
TEST_F(MeshFrameDrawTest, ViewCullingFollowsFixedAndSkinnedMeshesAcrossFrames) {
    InstalledCulling culling;
    RenderObject_Mesh* fixed = AddObject("fixed.prop", "box.d3dmesh", 0);
    RenderObject_Mesh* skinned = AddObject("skinned.prop", "box.d3dmesh", 0);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(skinned, nullptr);
    Ptr<Node> fixedNode(new Node);
    fixedNode->AddListener(fixed);
    Ptr<Node> skinnedNode(new Node);
    skinnedNode->AddListener(skinned);
    ASSERT_TRUE(
        skinnedNode->AddObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol(), new SkeletonInstance));
    mAgents[1]->mpNode = skinnedNode;
    ASSERT_NE(skinned->GetSkeletonInstance(), nullptr);
    mKept = {fixed, skinned};
    struct Step {
        Vector3 mFixed;
        Vector3 mSkinned;
        size_t mDraws;
    };
    // The camera sits at the origin looking along +z; the box's sphere has radius 1.
    const Vector3 ahead(0.0f, 0.0f, 10.0f);
    const Vector3 behind(0.0f, 0.0f, -10.0f);
    const Vector3 aside(500.0f, 0.0f, 10.0f);
    const Step steps[] = {
        {ahead, ahead, 2},   {ahead, ahead, 2}, {behind, ahead, 1}, {behind, behind, 0},
        {behind, behind, 0}, {ahead, aside, 1}, {aside, ahead, 1},  {ahead, ahead, 2},
    };
    int32_t frameNumber = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(frameNumber);
        fixedNode->SetWorldPosition(step.mFixed, true);
        skinnedNode->SetWorldPosition(step.mSkinned, true);
        Camera camera;
        camera.SetFieldOfView(90.0f);
        camera.SetNearClip(0.1f);
        camera.SetFarClip(100.0f);
        camera.SetAspectRatio(1.0f);
        RenderSceneView* view = RunFrame(camera, frameNumber++, nullptr, true);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(DrawsOf(*view).size(), step.mDraws);
        // The view's culling kept one visible result per mesh it shows: each was tested once.
        ASSERT_NE(view->GetDescription().mpCullingData, nullptr);
        EXPECT_EQ(view->GetDescription().mpCullingData->GetResultCount(), static_cast<int32_t>(step.mDraws));
    }
    mAgents[1]->mpNode = nullptr;
    fixed->Detach();
    skinned->Detach();
}

// A drawable the culling walk culls from its record (a box of half size 1 around its position)
// and that counts its draw set-ups; it declares the set-up idle when culled, or not.
class CulledSetupSpy final : public RenderObjectInterface {
public:
    CulledSetupSpy(Ptr<Scene>& scene, const Vector3& position, bool idleWhenCulled)
        : RenderObjectInterface(scene, eCategory_Mesh, eInsert_Back), mPosition(position),
          mbIdleWhenCulled(idleWhenCulled) {}
    void WriteFrameRecord(RenderObjectRecord& record) override {
        RenderOcclusionQuery query;
        query.mCenter = mPosition;
        query.mRadius = 1.0f;
        for (int32_t k = 0; k < 8; ++k) {
            query.mCorners[k] = mPosition + Vector3((k & 1) != 0 ? 1.0f : -1.0f, (k & 2) != 0 ? 1.0f : -1.0f,
                                                    (k & 4) != 0 ? 1.0f : -1.0f);
        }
        record.SetBounds(query);
        record.mBits = RenderObjectRecord::eBits_Written | RenderObjectRecord::eBits_CullFromRecord;
    }
    void CollectJobs(RenderJobList&, LinearHeap&, RenderObjectEntry& entry, int32_t phase) override {
        if (phase == 0 && mbIdleWhenCulled) {
            entry.mIdleSteps |= RenderObjectEntry::eIdle_DrawSetupWhenCulled;
        }
    }
    void PrepareFrame(RenderObjectViewList&, RenderObjectFrameParams&) override { ++mSetups; }

    Vector3 mPosition;
    bool mbIdleWhenCulled;
    int32_t mSetups = 0;
};

// The draw set-up passes over an object only when the culling walk found it in no view and the
// object declared that its set-up would then change nothing; the others are all set up.
TEST_F(MeshFrameDrawTest, TheDrawSetUpPassesOverObjectsCulledEverywhereThatSaySo) {
    InstalledCulling culling;
    struct Case {
        const char* mpWhat;
        Vector3 mPosition;
        bool mbIdleWhenCulled;
        int32_t mSetups;
    };
    // The camera sits at the origin looking along +z.
    const Case cases[] = {
        {"visible, idle when culled", Vector3(0.0f, 0.0f, 10.0f), true, 1},
        {"culled, idle when culled", Vector3(0.0f, 0.0f, -10.0f), true, 0},
        {"culled aside, idle when culled", Vector3(500.0f, 0.0f, 10.0f), true, 0},
        {"culled, set up whatever", Vector3(0.0f, 0.0f, -10.0f), false, 1},
    };
    std::vector<std::unique_ptr<CulledSetupSpy>> spies;
    for (const Case& c : cases) {
        Ptr<Scene> owner(mpScene.get());
        spies.push_back(std::make_unique<CulledSetupSpy>(owner, c.mPosition, c.mbIdleWhenCulled));
    }
    Camera camera;
    camera.SetFieldOfView(90.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetAspectRatio(1.0f);
    ASSERT_NE(RunFrame(camera, 1, nullptr, true), nullptr);
    for (size_t i = 0; i < spies.size(); ++i) {
        EXPECT_EQ(spies[i]->mSetups, cases[i].mSetups) << cases[i].mpWhat;
    }
}

} // namespace mesh_frame_draw_test
