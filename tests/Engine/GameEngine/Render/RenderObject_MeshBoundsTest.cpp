// A mesh object's skinned bounds: bone spheres placed by hand-made pose matrices against
// hand-worked boxes, bone maps with missing bones, the root-only move of the culling box, the
// once-a-frame rule with and without culling, the bounds job waited for by a second call in
// the same frame, an earlier frame's job waited for by the next update, the parent and followed
// objects updated first, and objects with pending jobs made and destroyed repeatedly leaving the
// pools and the heap as they were.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Render/Frame/RenderConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace render_object_mesh_bounds_test {

using scene_test::SceneFixture;

constexpr float kTolerance = 1e-5f;

void ExpectVector(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

// A quarter turn about axis (unit) as a quaternion.
Quaternion QuarterTurn(const Vector3& axis) {
    const float s = std::sqrt(0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, s);
}

class RenderObjectMeshBoundsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterRenderObjectTypes();
        AgentModuleRegistry::Initialize();
        auto* defaults = new PropertySet;
        RenderableModule::FillDefaults(*defaults, 1);
        HandleObjectCache::SetCachedObject(Symbol("module_renderable.prop"), defaults,
                                           GetMetaClassDescription<PropertySet>());
        mhModule = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Renderable);
        mFrame = GameEngine::GetFrameNumber();
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
        RenderConfig::ClearTestAnswers();
        if (mbScheduler) {
            JobScheduler::Destroy();
            if (mbOwnEventPool) {
                SyncEventPool::Destroy();
            }
        }
    }
    void StartScheduler() {
        Thread::InitializeRegistry();
        mbOwnEventPool = SyncEventPool::Create();
        ASSERT_TRUE(JobScheduler::Create(4));
        mbScheduler = true;
    }

    static D3DMesh* MakeMesh(const char* name) {
        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        return mesh;
    }
    static void AddBone(D3DMesh* mesh, const char* name, int32_t vertices, const Vector3& center,
                        float radius) {
        K4MeshBoneEntry* bone = mesh->mMeshData.mBones.AppendDefault();
        bone->mBoneName = Symbol(name);
        bone->mNumVerts = vertices;
        bone->mBoundingSphere.mCenter = center;
        bone->mBoundingSphere.mRadius = radius;
    }
    static Handle<Skeleton> MakeSkeleton(const char* name, const std::vector<const char*>& joints) {
        auto* skeleton = new Skeleton;
        for (const char* joint : joints) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(joint);
            skeleton->mEntries.Push(entry);
        }
        return Handle<Skeleton>(
            HandleObjectCache::SetCachedObject(Symbol(name), skeleton, GetMetaClassDescription<Skeleton>()));
    }
    static RenderObject_Mesh::MeshInstance& UseMesh(RenderObject_Mesh& object, const char* name) {
        RenderObject_Mesh::MeshInstance& instance =
            *object.mMeshInstanceList.emplace_back(std::make_unique<RenderObject_Mesh::MeshInstance>());
        instance.mhD3DMesh = Handle<D3DMesh>(name);
        instance.mpRenderObject = &object;
        return instance;
    }
    RenderObject_Mesh* MakeObject() {
        Ptr<Scene> scene(MakeScene("bounds" + std::to_string(mSceneCount++) + ".scene"));
        return new RenderObject_Mesh(scene);
    }
    // An agent with a mesh object (through the renderable module) and, when skinned, a skeleton
    // instance without a skeleton (its pose has no matrices).
    Agent* AgentWith(Scene* scene, const std::string& name, bool skinned) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), mhModule);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        if (agent != nullptr && skinned) {
            EXPECT_TRUE(agent->mpNode->AddObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol(),
                                                  new SkeletonInstance));
        }
        return agent;
    }

    Handle<PropertySet> mhModule;
    int32_t mFrame = 0;
    int32_t mSceneCount = 0;
    bool mbScheduler = false;
    bool mbOwnEventPool = false;
};

// Bones placed by their joints' matrices grow the instance's and the caller's bounds; bones
// without vertices, unmapped bones and joints past the pose's matrices are left out.
TEST_F(RenderObjectMeshBoundsTest, BoneSpheresPlacedByTheirJointsGrowTheBounds) {
    D3DMesh* mesh = MakeMesh("body.d3dmesh");
    AddBone(mesh, "a", 10, Vector3(1.0f, 0.0f, 0.0f), 0.5f);        // joint 0: moved up 2
    AddBone(mesh, "empty", 0, Vector3(50.0f, 0.0f, 0.0f), 9.0f);    // no vertices
    AddBone(mesh, "missing", 4, Vector3(-50.0f, 0.0f, 0.0f), 9.0f); // no joint
    AddBone(mesh, "far", 4, Vector3(0.0f, 50.0f, 0.0f), 9.0f);      // joint 5, past the matrices
    AddBone(mesh, "e", 3, Vector3(1.0f, 0.0f, 0.0f), 1.0f); // joint 1: quarter turn about z, up 3 in z
    RenderObject_Mesh* object = MakeObject();
    RenderObject_Mesh::MeshInstance& instance = UseMesh(*object, "body.d3dmesh");
    instance.mBoneIndexMap = {0, 1, -1, 5, 1};
    Matrix4 matrices[2];
    matrices[0].SetRotationTranslation(Quaternion(), Vector3(0.0f, 2.0f, 0.0f));
    matrices[1].SetRotationTranslation(QuarterTurn(Vector3(0.0f, 0.0f, 1.0f)), Vector3(0.0f, 0.0f, 3.0f));

    BoundingBox box;
    box.SetEmpty();
    Sphere sphere;
    EXPECT_EQ(RenderObject_Mesh::AccumulateBoneBounds(instance, matrices, 2, box, sphere), 2);
    // Sphere a at (1, 2, 0) radius 0.5; sphere e at (0, 1, 3) radius 1.
    ExpectVector(box.mMin, Vector3(-1.0f, 0.0f, -0.5f), "min");
    ExpectVector(box.mMax, Vector3(1.5f, 2.5f, 4.0f), "max");
    ExpectVector(instance.mCurrentBoundingBox.mMin, box.mMin, "instance min");
    ExpectVector(instance.mCurrentBoundingBox.mMax, box.mMax, "instance max");
    // The merged sphere spans both: centres sqrt(11) apart.
    const float distance = std::sqrt(11.0f);
    EXPECT_NEAR(sphere.mRadius, (distance + 1.5f) * 0.5f, kTolerance);
    EXPECT_NEAR(instance.mCurrentBoundingSphere.mRadius, sphere.mRadius, kTolerance);

    // The caller's bounds keep what they held; a second instance adds to them.
    BoundingBox wide(Vector3(-10.0f, -10.0f, -10.0f), Vector3(-9.0f, -9.0f, -9.0f));
    EXPECT_EQ(RenderObject_Mesh::AccumulateBoneBounds(instance, matrices, 2, wide, sphere), 2);
    ExpectVector(wide.mMin, Vector3(-10.0f, -10.0f, -10.0f), "grown min");
    ExpectVector(wide.mMax, Vector3(1.5f, 2.5f, 4.0f), "grown max");
    delete object;
}

// Nothing counted: no matrices, only empty bones, or no map. The instance and the caller keep
// their bounds.
TEST_F(RenderObjectMeshBoundsTest, AnInstanceWithoutCountedBonesKeepsItsBounds) {
    D3DMesh* mesh = MakeMesh("still.d3dmesh");
    AddBone(mesh, "a", 0, Vector3(1.0f, 0.0f, 0.0f), 0.5f);
    AddBone(mesh, "b", 0, Vector3(2.0f, 0.0f, 0.0f), 0.5f);
    RenderObject_Mesh* object = MakeObject();
    RenderObject_Mesh::MeshInstance& instance = UseMesh(*object, "still.d3dmesh");
    const BoundingBox kept(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f));
    Matrix4 matrices[2];
    struct Case {
        const char* mName;
        std::vector<int32_t> mMap;
        const Matrix4* mpMatrices;
    };
    for (const Case& c : {Case{"empty bones", {0, 1}, matrices}, Case{"no matrices", {0, 1}, nullptr},
                          Case{"no map", {}, matrices}}) {
        instance.mBoneIndexMap = c.mMap;
        instance.mCurrentBoundingBox = kept;
        instance.mCurrentBoundingSphere = Sphere();
        BoundingBox box;
        box.SetEmpty();
        Sphere sphere;
        EXPECT_EQ(RenderObject_Mesh::AccumulateBoneBounds(instance, c.mpMatrices, 2, box, sphere), 0)
            << c.mName;
        EXPECT_EQ(instance.mCurrentBoundingBox, kept) << c.mName;
        EXPECT_EQ(sphere.mRadius, 0.0f) << c.mName;
        EXPECT_GT(box.mMin.x, box.mMax.x) << c.mName;
    }
    delete object;
}

// Bone names to joint indices, -1 for a bone the skeleton lacks; built once per skeleton.
TEST_F(RenderObjectMeshBoundsTest, BonesMapToTheSkeletonsJointsByName) {
    D3DMesh* mesh = MakeMesh("arm.d3dmesh");
    AddBone(mesh, "hand", 1, Vector3(), 1.0f);
    AddBone(mesh, "tail", 1, Vector3(), 1.0f);
    AddBone(mesh, "root", 1, Vector3(), 1.0f);
    const Handle<Skeleton> body = MakeSkeleton("body.skl", {"root", "arm", "hand"});
    const Handle<Skeleton> other = MakeSkeleton("other.skl", {"hand", "tail"});
    RenderObject_Mesh* object = MakeObject();
    RenderObject_Mesh::MeshInstance& instance = UseMesh(*object, "arm.d3dmesh");

    struct Case {
        const char* mName;
        Handle<Skeleton> mSkeleton;
        std::vector<int32_t> mExpected;
    };
    for (const Case& c : {Case{"body", body, {2, -1, 0}}, Case{"other", other, {0, 1, -1}},
                          Case{"unloaded keeps the last map", Handle<Skeleton>("gone.skl"), {0, 1, -1}},
                          Case{"empty keeps the last map", Handle<Skeleton>(), {0, 1, -1}}}) {
        RenderObject_Mesh::MapBonesToSkeleton(instance, c.mSkeleton);
        EXPECT_EQ(instance.mBoneIndexMap, c.mExpected) << c.mName;
    }
    EXPECT_TRUE(instance.mhBoneMapSkeleton == other);
    // The same skeleton again: the map is not rebuilt.
    instance.mBoneIndexMap[0] = 7;
    RenderObject_Mesh::MapBonesToSkeleton(instance, other);
    EXPECT_EQ(instance.mBoneIndexMap[0], 7);
    // An instance whose mesh is not loaded gets no map.
    RenderObject_Mesh::MeshInstance& unloaded = UseMesh(*object, "absent.d3dmesh");
    RenderObject_Mesh::MapBonesToSkeleton(unloaded, body);
    EXPECT_TRUE(unloaded.mBoneIndexMap.empty());
    EXPECT_TRUE(unloaded.mhBoneMapSkeleton.IsEmpty());
    delete object;
}

// The root-only move turns and moves both corners (left unsorted) and centres the sphere
// between them, keeping its radius.
TEST_F(RenderObjectMeshBoundsTest, TheRootOnlyMoveCarriesTheCornersWithoutSortingThem) {
    struct Case {
        const char* mName;
        Transform mMotion;
        Vector3 mMin, mMax;
    };
    const Case cases[] = {
        {"identity", Transform(), Vector3(-1.0f, 0.0f, -2.0f), Vector3(1.0f, 2.0f, 2.0f)},
        {"move", Transform(Quaternion(), Vector3(3.0f, 0.0f, -1.0f)), Vector3(2.0f, 0.0f, -3.0f),
         Vector3(4.0f, 2.0f, 1.0f)},
        // A quarter turn about y takes (x, y, z) to (z, y, -x), then up 1 in z.
        {"turn and move", Transform(QuarterTurn(Vector3(0.0f, 1.0f, 0.0f)), Vector3(0.0f, 0.0f, 1.0f)),
         Vector3(-2.0f, 0.0f, 2.0f), Vector3(2.0f, 2.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        BoundingBox box(Vector3(-1.0f, 0.0f, -2.0f), Vector3(1.0f, 2.0f, 2.0f));
        Sphere sphere;
        sphere.mRadius = 3.0f;
        RenderObject_Mesh::MoveCullBounds(box, sphere, c.mMotion);
        ExpectVector(box.mMin, c.mMin, std::string(c.mName) + " min");
        ExpectVector(box.mMax, c.mMax, std::string(c.mName) + " max");
        ExpectVector(sphere.mCenter, (c.mMin + c.mMax) * 0.5f, std::string(c.mName) + " centre");
        EXPECT_EQ(sphere.mRadius, 3.0f) << c.mName;
    }
}

// Once a frame: a full update marks both frames, a root-only one (with culling) only the visible
// frame, so a full update may still follow it; without culling a root-only request is full.
TEST_F(RenderObjectMeshBoundsTest, BoundsAreUpdatedOnceAFrameAndRootOnlyNeedsCulling) {
    struct Case {
        const char* mName;
        bool mbCulling;
        bool mbRootOnly;
        int32_t mSkinningFrame;
    };
    for (const Case& c : {Case{"full", true, false, mFrame}, Case{"root only", true, true, -1},
                          Case{"root only without culling", false, true, mFrame}}) {
        RenderObject_Mesh* object = MakeObject();
        object->mbCulling = c.mbCulling;
        object->UpdateBounds(c.mbRootOnly, false, nullptr);
        EXPECT_EQ(object->mSkinningFrameVisible, mFrame) << c.mName;
        EXPECT_EQ(object->mSkinningFrame, c.mSkinningFrame) << c.mName;
        // A root-only request after either is already done.
        object->mSkinningFrameVisible = mFrame;
        object->UpdateBounds(true, false, nullptr);
        EXPECT_EQ(object->mSkinningFrame, c.mSkinningFrame) << c.mName;
        // A full request runs once, unless one ran.
        object->UpdateBounds(false, false, nullptr);
        EXPECT_EQ(object->mSkinningFrame, mFrame) << c.mName;
        delete object;
    }
}

// A skeleton without a "root" joint: the root-only update changes nothing; with no pose matrices
// the full update keeps the culling bounds too.
TEST_F(RenderObjectMeshBoundsTest, ASkeletonWithoutRootOrMatricesLeavesTheCullingBounds) {
    Scene* scene = MakeScene("plain.scene");
    Agent* agent = AgentWith(scene, "skinned", true);
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* object = RenderableModule::FindMesh(agent);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->GetSkeletonInstance(), nullptr);
    const BoundingBox box(Vector3(-1.0f, -2.0f, -3.0f), Vector3(1.0f, 2.0f, 3.0f));
    for (const bool rootOnly : {true, false}) {
        object->mCullBox = box;
        object->mPreviousCullBox = BoundingBox();
        object->UpdateSkeletonBounds(rootOnly);
        EXPECT_EQ(object->mCullBox, box) << rootOnly;
        EXPECT_EQ(object->mPreviousCullBox, BoundingBox()) << rootOnly;
    }
}

// As a job: the second call of the frame, synchronous, waits for the first job and starts none.
// A child object's update brings its parent's first, and an object whose skeleton follows
// another agent's brings that agent's object first.
TEST_F(RenderObjectMeshBoundsTest, ASecondCallWaitsForTheFramesJobAndDependenciesComeFirst) {
    StartScheduler();
    Scene* scene = MakeScene("jobs.scene");
    Agent* parent = AgentWith(scene, "parent", true);
    Agent* child = AgentWith(scene, "child", true);
    Agent* leader = AgentWith(scene, "leader", true);
    ASSERT_TRUE(parent != nullptr && child != nullptr && leader != nullptr);
    child->mpNode->AttachTo(parent->mpNode.Get(), false);
    SkeletonInstance::Of(child)->mFollowAgentName = Symbol("leader");
    RenderObject_Mesh* parentMesh = RenderableModule::FindMesh(parent);
    RenderObject_Mesh* childMesh = RenderableModule::FindMesh(child);
    RenderObject_Mesh* leaderMesh = RenderableModule::FindMesh(leader);
    ASSERT_TRUE(parentMesh != nullptr && childMesh != nullptr && leaderMesh != nullptr);

    childMesh->UpdateBounds(false, true, nullptr);
    ASSERT_FALSE(childMesh->mpSkinningJob.IsEmpty());
    EXPECT_EQ(parentMesh->mSkinningFrame, mFrame);
    EXPECT_EQ(leaderMesh->mSkinningFrame, mFrame);
    EXPECT_FALSE(parentMesh->mpSkinningJob.IsEmpty());
    EXPECT_FALSE(leaderMesh->mpSkinningJob.IsEmpty());
    Job* first = childMesh->mpSkinningJob.GetJob(0);
    childMesh->UpdateBounds(false, false, nullptr);
    EXPECT_EQ(childMesh->mpSkinningJob.GetJob(0), first);
    EXPECT_TRUE(first->IsComplete());
    // The dependencies ran before it.
    EXPECT_TRUE(parentMesh->mpSkinningJob.GetJob(0)->IsComplete());
    EXPECT_TRUE(leaderMesh->mpSkinningJob.GetJob(0)->IsComplete());

    // The next frame forgets the old job and starts a new one.
    childMesh->mSkinningFrame = childMesh->mSkinningFrameVisible = mFrame - 1;
    childMesh->UpdateBounds(false, false, nullptr);
    EXPECT_TRUE(childMesh->mpSkinningJob.IsEmpty());
}

// A job of an earlier frame still running (held back here by a gate a helper thread opens
// later) is waited for before the next frame's update touches the bone maps and the bounds it
// uses: the update returns only once that job has finished.
TEST_F(RenderObjectMeshBoundsTest, TheNextFramesUpdateWaitsForTheEarlierJob) {
    StartScheduler();
    Scene* scene = MakeScene("gate.scene");
    Agent* agent = AgentWith(scene, "gated", true);
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* object = RenderableModule::FindMesh(agent);
    ASSERT_NE(object, nullptr);
    std::atomic<bool> open{false};
    JobHandleBase gate;
    JobScheduler::SubmitGenericJob(
        gate,
        [](void* flag, JobWorker*) {
            while (!static_cast<std::atomic<bool>*>(flag)->load()) {
                std::this_thread::yield();
            }
        },
        &open, 1, JobPriority{}, 0);
    object->mpSkinningJob = gate;
    object->mSkinningFrame = object->mSkinningFrameVisible = mFrame - 1;
    std::thread opener([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        open.store(true);
    });
    object->UpdateBounds(false, false, nullptr);
    EXPECT_TRUE(JobScheduler::IsJobHandleComplete(gate));
    opener.join();
    JobScheduler::WaitForJobs(gate);
}

// Skinned agents whose mesh objects update their bounds, made and destroyed repeatedly, first
// synchronously and then with bounds jobs pending: the mesh-object pool comes back to where it
// was after every cycle, and the engine heap after every synchronous cycle and once the job
// scheduler has gone (the scheduler's own memory, worker scratch areas and queues that grow
// with the number of jobs in flight at once, comes and goes with it).
TEST_F(RenderObjectMeshBoundsTest, RepeatedCreationWithJobsLeavesPoolsAndHeapUnchanged) {
    ObjectPool& pool = RenderObject_Mesh::GetObjectPool();
    Scene* scene = MakeScene("cycles.scene");
    const uint64_t poolBefore = pool.GetUsedBytes();
    auto cycle = [&](bool asJob, int32_t number) {
        std::vector<Agent*> agents;
        for (int32_t i = 0; i < 20; ++i) {
            agents.push_back(AgentWith(scene, "agent" + std::to_string(i), true));
            ASSERT_NE(agents.back(), nullptr);
        }
        for (Agent* agent : agents) {
            RenderableModule::FindMesh(agent)->UpdateBounds(false, asJob, nullptr);
        }
        for (int32_t i = 0; i < 20; ++i) {
            Agent::Destroy(agents[static_cast<size_t>(i)]);
            scene->DeleteAgentEntry(Symbol(("agent" + std::to_string(i)).c_str()));
        }
        EXPECT_EQ(pool.GetUsedBytes(), poolBefore) << number;
    };
    // The first cycles fill what the first use of these agents and names keeps.
    Thread::InitializeRegistry();
    cycle(false, 0);
    cycle(false, 1);
    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    for (int32_t number = 2; number < 5; ++number) {
        cycle(false, number);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore) << number;
    }
    StartScheduler();
    for (int32_t number = 5; number < 11; ++number) {
        cycle(true, number);
    }
    JobScheduler::Destroy();
    if (mbOwnEventPool) {
        SyncEventPool::Destroy();
    }
    mbScheduler = false;
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
}

} // namespace render_object_mesh_bounds_test
