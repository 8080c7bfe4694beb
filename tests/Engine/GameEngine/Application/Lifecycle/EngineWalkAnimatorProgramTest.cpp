// The engine program wires agents' walk animators to the rest of the engine: over an empty
// scene the boot script makes a hero from the walk animator's module file (the module set-up
// gives it a walk animator) and an agent named after it with "_shadow"; hiding and showing the
// hero hides and shows that agent, which only the hook start-up installs for the walk animator
// does. The frames between run the walk animator's two passes over both.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace engine_walk_animator_program_test {

using namespace engine_program_test;

constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    local out = io.open("results.txt", "w")
    AgentCreate("hero", "module_walk_animator.prop", Vector(0, 0, 0), Vector(0, 0, 0), "stage.scene")
    AgentCreate("hero_shadow", "module_walk_animator.prop", Vector(0, 0, 0), Vector(0, 0, 0), "stage.scene")
    WaitForNextFrame()
    AgentSetBGMTransitionTarget("hero", Vector(1, 0, 0))
    out:write("walk animator ", tostring(AgentBGMTransitioning("hero")), "\n")
    AgentHide("hero", true)
    WaitForNextFrame()
    out:write("hidden: shadow hidden ", tostring(AgentIsHidden("hero_shadow")), "\n")
    AgentHide("hero", false)
    WaitForNextFrame()
    out:write("shown: shadow hidden ", tostring(AgentIsHidden("hero_shadow")), "\n")
    out:close()
end)
)lua";

TEST(EngineWalkAnimatorProgramTest, HidingAWalkingAgentHidesItsShadow) {
    EngineProgram program("WalkAnimator");
    GameFolder game(program.Root() / "WalkAnimatorGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 40),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "walk animator true\n"
                                                     "hidden: shadow hidden true\n"
                                                     "shown: shadow hidden false\n");
}

} // namespace engine_walk_animator_program_test
