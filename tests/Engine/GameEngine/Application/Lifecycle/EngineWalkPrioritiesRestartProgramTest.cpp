// The walk priorities a script chooses last for the engine's run only: the first start of the
// engine program switches to the second priority scheme, starts a path and restarts the engine;
// the restarted engine runs its boot script again without the switch, and its path plays at the
// start-up forward priority. The walker has a walk animator without graphs, so its path mover
// moves it directly under a controller of the forward priority; each start writes that priority.
#include "Engine/GameEngine/Application/Lifecycle/WalkPathGameFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine_walk_priorities_restart_program_test {

using namespace engine_program_test;
using namespace walk_path_game;

constexpr const char* kBootScript = R"lua(
local start = GetResetCode()
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    if start == 1 then
        WalkAnimatorUsePrioritiesVer2()
    end
    AgentCreate("walker", "walker.prop", Vector(1, 0, 2), Vector(0, 0, 0), "stage.scene")
    WaitForNextFrame()
    local controller = PathAgentTo("walker", Vector(3, 0, 2))
    local out = io.open("priorities.txt", "a")
    out:write(string.format("start %d priority %s\n", start,
        controller ~= nil and tostring(ControllerGetPriority(controller)) or "none"))
    out:close()
    if start == 1 then
        ResetEngine()
    end
end)
)lua";

TEST(EngineWalkPrioritiesRestartProgramTest, ARestartPutsTheWalkPrioritiesBack) {
    EngineProgram program("WalkPrioritiesRestart");
    GameFolder game(program.Root() / "RestartGame");
    HeroGame hero;
    ASSERT_TRUE(WriteStageGame(game.Path(), hero));
    const std::vector<uint8_t> walker = lifecycle_test::WrittenWithServices([] {
        RegisterWriterTypes();
        PropertySet set;
        set.InsertParentInfo(Handle<PropertySet>(WalkAnimatorModuleKeys::kModuleFileName), false, nullptr,
                             false);
        set.SetKeyValue(Symbol(WalkAnimatorModuleKeys::kWalkBoxes), Handle<WalkBoxes>("square.wbox"));
        return Written(set);
    });
    WriteBytes(game.Path() / "walker.prop", walker.data(), walker.size());
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "priorities.txt"), "start 1 priority -549\nstart 2 priority -599\n");
}

} // namespace engine_walk_priorities_restart_program_test
