// The whole engine on a copy of the built sample game, on the null device with the render thread
// running: a script makes a textured mesh agent and destroys it again every few frames for 300
// frames, and destroys the scene's own mesh agents on the way, while the frames that drew them
// may still be queued or executing. Nothing a queued frame uses (vertex states and their input
// layouts, buffers, parameter buffers, textures) may go before that frame has executed: the
// device reports no fault (releasing an object still bound, naming one already gone) and the
// sanitizer build finds no use after free.
#include "LifecycleTestSupport.h"

#include "GFXDevice_Null.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"

#include <mutex>
#include <string>
#include <vector>

namespace lifecycle_test {

namespace {

struct InFlightWatch {
    int32_t mFrames = 0;
    // Frames in which a script-made agent had its mesh instances (so frames drew it).
    int32_t mFramesDrawn = 0;
    bool mbMultithreaded = false;
    bool mbFaultHandler = false;
    bool mbDone = false;
    // Written by the render thread through the fault handler.
    std::mutex mLock;
    std::vector<std::string> mFaults;
};
InFlightWatch* gpInFlight = nullptr;

// The script makes kDrops agents, one every three frames.
constexpr int32_t kDrops = 100;
constexpr int32_t kScriptFrames = 3 * kDrops;

// Whether a script-made agent ("drop" and its number) has its mesh instances. Walks the agents
// that exist (a few dozen), not every name the script may have used.
bool ScriptAgentDrawn() {
    const String prefix("drop");
    for (const Agent& agent : Agent::GetAllAgents()) {
        if (!agent.GetInputAgentName().StartsWith(prefix)) {
            continue;
        }
        RenderObject_Mesh* mesh = RenderableModule::FindMesh(const_cast<Agent*>(&agent));
        if (mesh != nullptr && !mesh->mMeshInstanceList.empty()) {
            return true;
        }
    }
    return false;
}

void WatchInFlight(void*) {
    InFlightWatch& watch = *gpInFlight;
    ++watch.mFrames;
    if (!watch.mbFaultHandler) {
        // Record the device's faults instead of aborting, so the test can name them.
        if (auto* device = dynamic_cast<GFXDevice_Null*>(RenderDevice::GetDevice())) {
            device->SetFaultHandler([&watch](const std::string& message) {
                std::lock_guard<std::mutex> lock(watch.mLock);
                watch.mFaults.push_back(message);
            });
            watch.mbFaultHandler = true;
        }
    }
    watch.mbMultithreaded = watch.mbMultithreaded || RenderThread::IsMultithreaded();
    watch.mFramesDrawn += ScriptAgentDrawn() ? 1 : 0;
    if (Agent::FindGlobal(Symbol("dropsdone")) != nullptr || watch.mFrames > kScriptFrames + 600) {
        if (!watch.mbDone) {
            watch.mbDone = true;
            GameWindow::GetGlobal()->Quit();
        }
    }
}

} // namespace

class EngineMeshAgentInFlightTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        CopySampleGame(false);
    }
};

TEST_F(EngineMeshAgentInFlightTest, MeshAgentsDestroyedWhileTheirFramesAreInFlightReleaseNothingEarly) {
    // One agent made every three frames and destroyed two frames later; the scene's own three
    // mesh agents go one by one on the way.
    WriteScript("_boot.lua",
                R"(GameSetName("Sample")
SceneOpen("sample.scene")
function Drops()
    for _ = 1, 30 do
        if AgentExists("SampleTextured") then
            break
        end
        WaitForNextFrame()
    end
    local own = {[20] = "SampleTextured", [45] = "SampleAlpha", [70] = "SampleOpaque"}
    for i = 1, )" + std::to_string(kDrops) +
                    R"( do
        local name = "drop" .. i
        AgentCreate(name, "module_renderable.prop")
        AgentSetProperty(name, "D3D Mesh", "sample_textured.d3dmesh")
        WaitForNextFrame()
        WaitForNextFrame()
        AgentDestroy(name)
        if own[i] ~= nil then
            AgentDestroy(own[i])
        end
        WaitForNextFrame()
    end
    AgentCreate("dropsdone", "module_renderable.prop")
end
ThreadStart(Drops)
)",
                ENGINE_SAMPLE_KEY);
    InFlightWatch watch;
    gpInFlight = &watch;
    PlatformApplication::AddIdleHandler(&WatchInFlight, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchInFlight, nullptr);
    GameEngine::Shutdown();
    gpInFlight = nullptr;

    EXPECT_TRUE(watch.mbFaultHandler) << "the engine ran on the null device";
    EXPECT_TRUE(watch.mbMultithreaded) << "frames were executed by the render thread";
    EXPECT_TRUE(watch.mbDone) << "the script finished within " << watch.mFrames << " frames";
    EXPECT_GE(watch.mFrames, kScriptFrames);
    // Most of the made agents showed before they went.
    EXPECT_GE(watch.mFramesDrawn, 50);
    std::lock_guard<std::mutex> lock(watch.mLock);
    EXPECT_TRUE(watch.mFaults.empty())
        << watch.mFaults.size()
        << " device faults, the first: " << (watch.mFaults.empty() ? "" : watch.mFaults.front());
}

} // namespace lifecycle_test
