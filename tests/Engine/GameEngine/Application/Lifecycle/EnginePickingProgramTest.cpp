// The engine program picks agents through the window's picking that its start-up points at the
// selectables: a game folder of the test's holds an empty scene and the module files; its boot
// script opens the scene, makes a camera agent and a selectable box straight ahead of it, and
// writes what the window's picking finds into a file of the game folder.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace engine_picking_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr const char* kBootScript = R"lua(
SceneOpen("pick.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("pick.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("eye", "module_camera.prop")
    AgentCreate("box", "module_selectable.prop")
    AgentSetPos("box", {x = 0, y = 0, z = 10})
    AgentSetProperty("eye", "Camera Push", true)
    WaitForNextFrame()
    local function name(agent)
        return agent and AgentGetName(agent) or "nil"
    end
    local centre = {x = 0.5, y = 0.5}
    local out = io.open("results.txt", "w")
    out:write("camera ", name(AgentGetCamera("box")), "\n")
    out:write("at the centre ", name(AgentAtLogicalScreenPos(centre)), "\n")
    out:write("box there ", tostring(IsAgentAtLogicalScreenPos("box", centre)), "\n")
    out:write("in a corner ", name(AgentAtLogicalScreenPos({x = 0.1, y = 0.1})), "\n")
    CursorSetAtScreenCenter()
    out:write("under the cursor ", name(CursorGetAgent()), "\n")
    out:close()
end)
)lua";

TEST(EnginePickingProgramTest, StartUpPointsTheWindowsPickingAtTheSelectables) {
    EngineProgram program("Picking");
    GameFolder game(program.Root() / "PickGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("pick.scene", EngineWrittenEmptyScene("pick.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_TRUE(fs::exists(game.Path() / "module_selectable.prop"));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 10),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    // The box is found through the window's picking; the cursor's pick needs an active window,
    // which a headless window never is.
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "camera eye\n"
                                                     "at the centre box\n"
                                                     "box there true\n"
                                                     "in a corner nil\n"
                                                     "under the cursor nil\n");
}

} // namespace engine_picking_program_test
