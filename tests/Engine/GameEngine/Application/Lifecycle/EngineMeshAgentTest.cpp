// A whole run on a game folder holding an empty scene, a hand-made mesh file and the agent
// modules' default files the engine's own writer made: the boot script opens the scene and makes
// one agent inheriting the renderable module that shows the mesh, one inheriting another module
// and one that scales itself; seen from the main thread while the engine runs, each renderable
// agent has exactly one mesh render object, in its node and in the scene's render-object list,
// that took the module file's defaults and the agent's own values and built its instances from
// the mesh file. A mesh agent made and destroyed again and again leaves the pools, the handle
// cache and the heap where they began.
#include "Engine/Render/Mesh/D3DMeshTestSupport.h"
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <algorithm>
#include <string>
#include <vector>

namespace lifecycle_test {

namespace {

struct MeshSight {
    bool mbSeen = false;
    int32_t mFrame = 0;
    int32_t mBoxMeshes = -1;
    int32_t mPlainMeshes = -1;
    int32_t mSceneMeshes = -1;
    bool mbOwnAgents = false;
    float mFogFar = 0.0f;
    float mBigScale = 0.0f;
    float mBoxScale = 0.0f;
    // The box agent's mesh instances, built from "box.d3dmesh".
    int32_t mMeshInstances = -1;
    int32_t mLevels = -1;
    int32_t mMaterials = -1;
    bool mbInstanceOfTheFile = false;
    bool mbListensToTheAgent = false;
};
MeshSight gMeshSight;
int32_t gMeshFrames = 0;

int32_t MeshCount(Agent* agent) {
    return agent != nullptr && RenderableModule::FindMesh(agent) != nullptr ? 1 : 0;
}

void LookAtTheMeshes(void*) {
    ++gMeshFrames;
    Agent* box = Agent::FindGlobal(Symbol("box"));
    Agent* plain = Agent::FindGlobal(Symbol("plain"));
    Agent* big = Agent::FindGlobal(Symbol("big"));
    if (!gMeshSight.mbSeen && box != nullptr && plain != nullptr && big != nullptr) {
        gMeshSight.mbSeen = true;
        gMeshSight.mFrame = gMeshFrames;
        gMeshSight.mBoxMeshes = MeshCount(box);
        gMeshSight.mPlainMeshes = MeshCount(plain);
        gMeshSight.mSceneMeshes = 0;
        gMeshSight.mbOwnAgents = true;
        for (RenderObjectInterface* object = box->mpScene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            if (object->GetObjectMetaClassDescription() == GetMetaClassDescription<RenderObject_Mesh>()) {
                ++gMeshSight.mSceneMeshes;
                auto* mesh = static_cast<RenderObject_Mesh*>(object->GetMetaObjectPointer());
                gMeshSight.mbOwnAgents =
                    gMeshSight.mbOwnAgents && RenderableModule::FindMesh(mesh->mpAgent.Get()) == mesh;
            }
        }
        if (RenderObject_Mesh* mesh = RenderableModule::FindMesh(box)) {
            gMeshSight.mFogFar = mesh->mFogFar;
            gMeshSight.mBoxScale = mesh->mObjectScale;
            gMeshSight.mMeshInstances = static_cast<int32_t>(mesh->mMeshInstanceList.size());
            gMeshSight.mMaterials = static_cast<int32_t>(mesh->mMaterialInstances.size());
            if (!mesh->mMeshInstanceList.empty()) {
                const RenderObject_MeshInstance& instance = *mesh->mMeshInstanceList.front();
                D3DMesh* loaded = instance.GetLoadedMesh();
                gMeshSight.mbInstanceOfTheFile = loaded != nullptr && instance.mbInitialized &&
                                                 mesh->FindMeshInstance(Symbol("box.d3dmesh")) == &instance;
                gMeshSight.mLevels = static_cast<int32_t>(instance.mLODs.size());
                gMeshSight.mbListensToTheAgent =
                    instance.mhAgentProperties.Equals(box->GetAgentPropsHandle());
            }
        }
        if (RenderObject_Mesh* mesh = RenderableModule::FindMesh(big)) {
            gMeshSight.mBigScale = mesh->mObjectScale;
        }
    }
    if (gMeshSight.mbSeen || gMeshFrames > 60) {
        GameWindow::GetGlobal()->Quit();
    }
}

// The boot scripts' opening: the mesh scene opened and a script thread that waits (at most
// 30 frames) until it is active; each test adds the thread's body and its end.
constexpr const char* kOpenMeshSceneThread = R"lua(
SceneOpen("mesh.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("mesh.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
)lua";

// Usage of what a mesh agent takes, read between frames.
struct Usage {
    uint64_t mMeshes;
    uint64_t mAgents;
    uint64_t mNodes;
    int32_t mRecords;
    int64_t mHeap;
    bool operator==(const Usage&) const = default;
};

Usage Measure() {
    return {RenderObject_Mesh::GetObjectPool().GetUsedBytes(), Agent::GetObjectPool().GetUsedBytes(),
            Node::GetObjectPool().GetUsedBytes(), HandleObjectCache::Count(), EngineHeap::GetBytesInUse()};
}

// True once the render thread has deleted every graphics resource and every piece of retired
// draw data let go of. A destroyed mesh object's constant buffers, vertex states and parameter
// groups are referenced by the frames that drew it; they wait in the unused list and the
// retired data and are deleted by the render thread's sweep once no frame in flight can use
// them, a few frames after the destruction, at a moment that varies from run to run while the
// main thread runs ahead. The sweep takes the whole unused list while it
// works, so the lists are read with the render thread suspended (no frame in flight, no sweep
// running), which also keeps it from moving the heap while it is measured.
bool RenderDeletionsDone() {
    return K4GFXResource::GetListCount(1) == 0 && K4GFXResource::GetRetiredCount() == 0 &&
           K4RenderResource::GetListCount(2) == 0 && K4RenderResource::GetListCount(3) == 0 &&
           EffectSystem::GetPendingCount() == 0;
}

// The cycle tests: the agents "spin1" to "spinN" are made together and destroyed together, again
// and again. After each destruction, before the next cycle makes its agents and once the render
// thread has deleted what the destroyed objects' frames still used, the usage is taken; while
// they live, the mesh objects are counted. The list is reserved before the run so that the
// test's own bookkeeping never moves the heap it measures. The dynamic buffer cache, the pooled
// render targets and the dynamic draw records keep as many free entries as the most frames that
// were ever in flight at once, which depends on how far the render thread lagged (a loaded
// machine makes one more) and give them back only after 900 idle frames or to that release;
// so, once the deletions are done, the engine's graphics memory release empties those pools,
// and the usage is taken once what that release let go of is deleted too. The release touches
// nothing a mesh object owned (the unused resources and the retired draw data must have gone by
// the render thread's sweep alone before it runs); without it the heap moves between cycles by
// a few tens of kilobytes, as far as the pools' free entries reach.
// Effect programs still being made on job threads are waited for as well.
std::vector<Usage> gCycleUsage;
uint64_t gMostMeshObjects = 0;
bool gSpinSeen = false;
bool gCacheTrimmed = false;
int32_t gCycleFrames = 0;

void WatchTheCycles(void*) {
    ++gCycleFrames;
    const bool spin = Agent::FindGlobal(Symbol("spin1")) != nullptr;
    if (spin) {
        gSpinSeen = true;
        ObjectPool& pool = RenderObject_Mesh::GetObjectPool();
        gMostMeshObjects = std::max(gMostMeshObjects, pool.GetUsedBytes() / pool.GetElementSize());
    } else if (gSpinSeen && gCycleUsage.size() < gCycleUsage.capacity()) {
        RenderThread::Suspend();
        if (RenderDeletionsDone() && !gCacheTrimmed) {
            ReleaseGraphicsMemory(UINT64_MAX);
            gCacheTrimmed = true;
        } else if (RenderDeletionsDone()) {
            gSpinSeen = false;
            gCacheTrimmed = false;
            gCycleUsage.push_back(Measure());
        }
        RenderThread::Resume();
    }
    if (Agent::FindGlobal(Symbol("finished")) != nullptr || gCycleFrames > 800) {
        GameWindow::GetGlobal()->Quit();
    }
}

// Writes the agent modules' default files, an empty scene and the hand-made mesh file into the
// user folder (the first two with the engine's own writers, around their own start and stop of
// the core services).
bool WriteGameData() {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("mesh.scene");
    engine_program_test::WriteBytes(UserFolder() / "mesh.scene", scene.data(), scene.size());
    const std::vector<uint8_t> mesh = mesh_file::WholeFile(mesh_file::MeshFileSpec());
    engine_program_test::WriteBytes(UserFolder() / "box.d3dmesh", mesh.data(), mesh.size());
    return engine_program_test::EngineWrittenModuleFiles(UserFolder());
}

} // namespace

class EngineMeshAgentTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gMeshSight = MeshSight();
        gMeshFrames = 0;
        PlatformApplication::AddIdleHandler(&LookAtTheMeshes, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&LookAtTheMeshes, nullptr);
        LifecycleFixture::TearDown();
    }

    // Runs the engine on the game data while the boot script makes that many mesh agents and
    // destroys them, cycles times; the usage after each destruction lands in gCycleUsage.
    void RunCycles(int32_t agents, int32_t cycles) {
        ASSERT_TRUE(WriteGameData());
        PlatformApplication::RemoveIdleHandler(&LookAtTheMeshes, nullptr);
        gCycleUsage.clear();
        gCycleUsage.reserve(static_cast<size_t>(cycles));
        gMostMeshObjects = 0;
        gSpinSeen = false;
        gCacheTrimmed = false;
        gCycleFrames = 0;
        PlatformApplication::AddIdleHandler(&WatchTheCycles, nullptr);
        WriteScript("_boot.lua", "local agents, cycles = " + std::to_string(agents) + ", " +
                                     std::to_string(cycles) + "\n" + kOpenMeshSceneThread +
                                     R"lua(    for cycle = 1, cycles do
        for i = 1, agents do
            AgentCreate("spin" .. i, "module_renderable.prop")
            AgentSetProperty("spin" .. i, "D3D Mesh", "box.d3dmesh")
        end
        WaitForNextFrame()
        WaitForNextFrame()
        for i = 1, agents do
            AgentDestroy("spin" .. i)
        end
        -- The objects' parameter buffers, used by the last frames, are deleted once the render
        -- thread has retired those frames; the measure waits for that as well.
        for frame = 1, 10 do
            WaitForNextFrame()
        end
    end
    AgentCreate("finished", "module_selectable.prop")
end)
)lua");
        EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
        PlatformApplication::RemoveIdleHandler(&WatchTheCycles, nullptr);
    }
};

TEST_F(EngineMeshAgentTest, AgentsInheritingTheRenderableModuleGetOneMeshObjectEach) {
    ASSERT_TRUE(WriteGameData());
    ASSERT_TRUE(fs::exists(UserFolder() / "module_renderable.prop"));
    WriteScript("_boot.lua",
                std::string(kOpenMeshSceneThread) + R"lua(    AgentCreate("box", "module_renderable.prop")
    AgentSetProperty("box", "D3D Mesh", "box.d3dmesh")
    AgentCreate("plain", "module_selectable.prop")
    AgentCreate("big", "module_renderable.prop")
    AgentSetProperty("big", "Render Global Scale", 2.5)
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    ASSERT_TRUE(gMeshSight.mbSeen) << "the agents were not made within " << gMeshFrames << " frames";
    EXPECT_EQ(gMeshSight.mBoxMeshes, 1);
    EXPECT_EQ(gMeshSight.mPlainMeshes, 0);
    EXPECT_EQ(gMeshSight.mSceneMeshes, 2);
    EXPECT_TRUE(gMeshSight.mbOwnAgents);
    // The module file's fog plane (the object's own starting value is 100) and scales.
    EXPECT_EQ(gMeshSight.mFogFar, 20.0f);
    EXPECT_EQ(gMeshSight.mBoxScale, 1.0f);
    EXPECT_EQ(gMeshSight.mBigScale, 2.5f);
    // One instance of the file's mesh with its two levels, listening to the agent's keys; the
    // mesh names two material resources (the embedded one and a plain one).
    EXPECT_EQ(gMeshSight.mMeshInstances, 1);
    EXPECT_TRUE(gMeshSight.mbInstanceOfTheFile);
    EXPECT_EQ(gMeshSight.mLevels, 2);
    EXPECT_EQ(gMeshSight.mMaterials, 2);
    EXPECT_TRUE(gMeshSight.mbListensToTheAgent);
}

// The first cycles load the mesh and its materials into the cache for good and grow the engine's
// tables once; from the third on, every cycle ends exactly where the one before did.
void ExpectCyclesToEndAlike(int32_t agents, int32_t cycles) {
    ASSERT_EQ(gCycleUsage.size(), static_cast<size_t>(cycles))
        << "cycles seen settled within " << gCycleFrames << " frames";
    EXPECT_EQ(gMostMeshObjects, static_cast<uint64_t>(agents)) << "one mesh object per agent";
    for (size_t i = 3; i < gCycleUsage.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gCycleUsage[i].mMeshes, gCycleUsage[2].mMeshes);
        EXPECT_EQ(gCycleUsage[i].mAgents, gCycleUsage[2].mAgents);
        EXPECT_EQ(gCycleUsage[i].mNodes, gCycleUsage[2].mNodes);
        EXPECT_EQ(gCycleUsage[i].mRecords, gCycleUsage[2].mRecords);
        EXPECT_EQ(gCycleUsage[i].mHeap, gCycleUsage[2].mHeap);
    }
}

TEST_F(EngineMeshAgentTest, AMeshAgentMadeAndDestroyedLeavesPoolsCacheAndHeapWhereTheyBegan) {
    RunCycles(1, 6);
    ExpectCyclesToEndAlike(1, 6);
}

TEST_F(EngineMeshAgentTest, ThreeHundredMeshAgentsMadeAndDestroyedLeavePoolsCacheAndHeapWhereTheyBegan) {
    RunCycles(300, 5);
    ExpectCyclesToEndAlike(300, 5);
}

} // namespace lifecycle_test
