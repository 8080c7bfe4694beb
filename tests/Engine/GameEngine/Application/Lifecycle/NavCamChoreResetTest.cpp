// A chore flagged to reset navigation cameras, in a started engine: a navigation camera looks at
// its target, the target jumps 45 degrees aside and the camera starts turning after it, damped
// (a twelfth of the way a frame). The frame in which the chore ends places the camera at its goal,
// looking straight at the target, where damping alone would still leave it tens of degrees short.
// The start-up installs the reset, so the test plays the chore through the script functions and
// runs the frames of the engine's own loop. The engine program shows the same over a game
// folder: its boot script plays the chore and writes the camera's place and heading each frame.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace lifecycle_test {
namespace navcam_chore_reset_test {

constexpr float kChoreLength = 0.1f;

template <class T>
std::vector<uint8_t> Written(T& object) {
    return MetaSerializeTestSupport::Write(&object, GetMetaClassDescription<T>()).mFile;
}

// The stage, the chore and the target's property set, in folder.
void WriteGame(const std::filesystem::path& folder) {
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        engine_program_test::WriteBytes(folder / name, bytes.data(), bytes.size());
    };
    write("stage.scene", engine_program_test::EngineWrittenEmptyScene("stage.scene"));
    write("reset.chore", WrittenWithServices([] {
              RegisterSceneTypes();
              RegisterRuleTypes();
              RegisterAnimationTypes();
              RegisterChoreTypes();
              Chore chore;
              chore.mName = String("reset.chore");
              chore.mLength = kChoreLength;
              chore.mFlags.mFlags |= Chore::kFlag_ResetNavCamsOnExit;
              return Written(chore);
          }));
    write("target.prop", WrittenWithServices([] {
              PropertySetDescriptions::RegisterPropertySetTypes();
              PropertySet set;
              return Written(set);
          }));
}

void Frame() {
    AdvanceFrame(0);
    GameEngine::Loop();
}

// The cosine of the angle between the camera's view (its +z) and the way to the target.
float Aim() {
    Agent* camera = Agent::FindGlobal(Symbol("navcam"));
    Agent* target = Agent::FindGlobal(Symbol("target"));
    if (camera == nullptr || target == nullptr) {
        return -2.0f;
    }
    const Vector3 view = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), camera->GetWorldRotation());
    Vector3 way = target->GetWorldPosition() - camera->GetWorldPosition();
    way.SetLength(1.0f);
    return Vector3::Dot(view, way);
}

bool IsTrue(const char* expression) {
    const DCArray<String> results = ScriptManager::ExecuteString(String("return ") + expression);
    return results.GetSize() == 1 && results[0] == String("true");
}

class NavCamChoreResetTest : public LifecycleFixture {};

TEST_F(NavCamChoreResetTest, TheFrameTheChoreEndsPlacesTheCameraAtItsGoal) {
    WriteGame(UserFolder());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ScriptManager::ExecuteString(String("SceneOpen('stage.scene')"));
    for (int frame = 0; frame < 30 && !IsTrue("SceneIsActive('stage.scene')"); ++frame) {
        Frame();
    }
    ScriptManager::ExecuteString(String(
        "PropertyAddGlobal('module_nav_cam.prop', 'module_camera.prop')\n"
        "AgentCreate('target', 'target.prop', Vector(0, 0, 10), Vector(0, 0, 0), 'stage.scene')\n"
        "AgentCreate('navcam', 'module_nav_cam.prop', Vector(0, 0, 0), Vector(0, 0, 0), 'stage.scene')\n"
        "CameraSetNavTarget('navcam', 'target')\n"
        "CameraSetNavTargetOffset('navcam', 0, 0, 0)\n"
        "CameraActivate('navcam')"));
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
    }
    ASSERT_NEAR(Aim(), 1.0f, 1e-4f) << "the activated camera does not look at its target";

    // The target jumps aside; the camera turns after it a share of the way each frame.
    ScriptManager::ExecuteString(String("AgentSetWorldPos('target', Vector(10, 0, 10))\n"
                                        "gResetChore = ChorePlay('reset.chore')"));
    ASSERT_TRUE(IsTrue("gResetChore ~= nil"));
    float before = Aim();
    EXPECT_NEAR(before, std::cos(0.25f * 3.14159265f), 1e-3f);
    int ended = -1;
    for (int frame = 0; frame < 30 && ended < 0; ++frame) {
        Frame();
        if (!IsTrue("ControllerIsPlaying(gResetChore)")) {
            ended = frame;
            break;
        }
        // Still playing: the camera has turned further, short of the goal.
        const float aim = Aim();
        EXPECT_GT(aim, before) << "frame " << frame;
        EXPECT_LT(aim, 0.99f) << "frame " << frame;
        before = aim;
    }
    ASSERT_GE(ended, 0) << "the chore did not end";
    EXPECT_GE(ended, static_cast<int>(kChoreLength * 60.0f) - 1);
    EXPECT_NEAR(Aim(), 1.0f, 1e-4f) << "the frame the chore ended left the camera short of its goal";
    GameEngine::Shutdown();
}

// The boot script: a navigation camera at the origin looks at the target 10 units along +z; the
// target jumps to (10, 0, 10), 45 degrees aside, and the chore plays. From then on, the function
// the frame calls after all its updates writes, each frame while the chore plays and the frame it
// ends, whether it plays, the camera's position and its world rotation in degrees.
constexpr const char* kResetBootScript = R"lua(
SceneOpen("stage.scene")
local out = io.open("results.txt", "w")
local function Line(label)
    local p = AgentGetWorldPos("navcam")
    local r = AgentGetWorldRot("navcam")
    out:write(string.format("%s pos %.4f %.4f %.4f rot %.4f %.4f %.4f\n", label, p.x, p.y, p.z, r.x, r.y, r.z))
end
local chore = nil
function EnginePostUpdate()
    if chore == nil then return end
    local playing = ControllerIsPlaying(chore)
    Line(playing and "playing" or "ended")
    if not playing then
        chore = nil
        out:close()
    end
end
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    PropertyAddGlobal("module_nav_cam.prop", "module_camera.prop")
    AgentCreate("target", "target.prop", Vector(0, 0, 10), Vector(0, 0, 0), "stage.scene")
    AgentCreate("navcam", "module_nav_cam.prop", Vector(0, 0, 0), Vector(0, 0, 0), "stage.scene")
    CameraSetNavTarget("navcam", "target")
    CameraSetNavTargetOffset("navcam", 0, 0, 0)
    CameraActivate("navcam")
    for i = 1, 5 do
        WaitForNextFrame()
    end
    Line("settled")
    AgentSetWorldPos("target", Vector(10, 0, 10))
    SetDoPostUpdateScriptCall(true)
    chore = ChorePlay("reset.chore")
end)
)lua";

struct CameraLine {
    std::string mLabel;
    Vector3 mPosition;
    Vector3 mRotation;
};

std::vector<CameraLine> ParseCameraLines(const std::string& text) {
    std::vector<CameraLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        char label[16] = {};
        CameraLine parsed;
        if (std::sscanf(line.c_str(), "%15s pos %f %f %f rot %f %f %f", label, &parsed.mPosition.x,
                        &parsed.mPosition.y, &parsed.mPosition.z, &parsed.mRotation.x, &parsed.mRotation.y,
                        &parsed.mRotation.z) == 7) {
            parsed.mLabel = label;
            lines.push_back(parsed);
        }
    }
    return lines;
}

// The camera turns about y only: from heading 0 (looking along +z at the target) to 45 degrees,
// looking along (1, 0, 1) at the target's new place. Damped, it covers a twelfth of the way left
// each frame while the chore plays; the line of the frame the chore ends has it at 45.
TEST(NavCamChoreResetProgramTest, TheEngineProgramPlacesTheCameraAtItsGoalTheFrameTheChoreEnds) {
    using namespace engine_program_test;
    EngineProgram program("NavCamChoreReset");
    GameFolder game(program.Root() / "ResetGame");
    WriteGame(game.Path());
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kResetBootScript, ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 80),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    const std::string text = ReadText(game.Path() / "results.txt");
    SCOPED_TRACE(text);
    const std::vector<CameraLine> lines = ParseCameraLines(text);
    ASSERT_GE(lines.size(), 3u);
    ASSERT_EQ(lines.front().mLabel, "settled");
    EXPECT_NEAR(lines.front().mRotation.y, 0.0f, 1e-2f);
    ASSERT_EQ(lines.back().mLabel, "ended");
    // The chore of 0.1 s (six frames at 60 a second) ends no earlier than its length, and within a
    // few frames of it.
    EXPECT_GE(lines.size() - 1, static_cast<size_t>(kChoreLength * 60.0f));
    EXPECT_LE(lines.size() - 1, static_cast<size_t>(kChoreLength * 60.0f) + 6);
    float before = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        const CameraLine& line = lines[i];
        // eLookAt turns the camera where it stands.
        EXPECT_NEAR(line.mPosition.Length(), 0.0f, 1e-3f) << "line " << i;
        EXPECT_NEAR(line.mRotation.x, 0.0f, 1e-2f) << "line " << i;
        EXPECT_NEAR(line.mRotation.z, 0.0f, 1e-2f) << "line " << i;
        if (line.mLabel == "playing") {
            EXPECT_GT(line.mRotation.y, before) << "line " << i;
            EXPECT_LT(line.mRotation.y, 40.0f)
                << "line " << i << ": the damped turn is already near the goal";
            before = line.mRotation.y;
        }
    }
    EXPECT_NEAR(lines.back().mRotation.y, 45.0f, 1e-2f) << "the frame the chore ended left the camera short";
}

} // namespace navcam_chore_reset_test
} // namespace lifecycle_test
