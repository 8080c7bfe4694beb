// A whole run on a game folder holding an empty scene and the agent modules' default files the
// engine's own writer made: the boot script opens the scene and makes one agent inheriting the
// renderable module, one inheriting another module and one that scales itself; seen from the
// main thread while the engine runs, each renderable agent has exactly one mesh render object,
// in its node and in the scene's render-object list, that took the module file's defaults and
// the agent's own values.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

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
        }
        if (RenderObject_Mesh* mesh = RenderableModule::FindMesh(big)) {
            gMeshSight.mBigScale = mesh->mObjectScale;
        }
    }
    if (gMeshSight.mbSeen || gMeshFrames > 60) {
        GameWindow::GetGlobal()->Quit();
    }
}

// Writes the agent modules' default files and an empty scene into the user folder with the
// engine's own writers, around their own start and stop of the core services.
bool WriteGameData() {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("mesh.scene");
    engine_program_test::WriteBytes(UserFolder() / "mesh.scene", scene.data(), scene.size());
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    RegisterSceneTypes();
    bool written = false;
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<MeshGame>/"), String(UserFolder().string().c_str()), false);
        AgentModuleRegistry::Initialize();
        written = location && AgentModuleRegistry::ExportDefaults(location);
        AgentModuleRegistry::Shutdown();
    }
    EngineServices::Stop();
    return written;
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
};

TEST_F(EngineMeshAgentTest, AgentsInheritingTheRenderableModuleGetOneMeshObjectEach) {
    ASSERT_TRUE(WriteGameData());
    ASSERT_TRUE(fs::exists(UserFolder() / "module_renderable.prop"));
    WriteScript("_boot.lua", R"lua(
SceneOpen("mesh.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("mesh.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("box", "module_renderable.prop")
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
}

} // namespace lifecycle_test
