// The engine program stores a script's AgentSetProperty of a key the agent's own set lacks in
// the agent's runtime properties, where the agent creates keys: the value shadows the scene's
// stored value without changing it. The runtime properties own the stored key, so they record
// the change: their key callbacks run in the frame's callback pass, also for a key they held
// already, and so do those of the agent's set, which inherits the runtime properties. Two
// keys: one only the scene's stored agent properties define, one the runtime properties hold.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace engine_agent_property_program_test {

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
    AgentCreate("hero", "module_selectable.prop", Vector(0, 0, 0), Vector(0, 0, 0), "stage.scene")
    WaitForNextFrame()
    local own = AgentGetProperties("hero")
    local runtime = AgentGetRuntimeProperties("hero")
    local stored = AgentGetSceneProperties("hero")
    PropertyCreate(stored, "Probe Scene Key", "int32", 1)
    PropertyCreate(runtime, "Probe Runtime Key", "int32", 2)
    WaitForNextFrame()
    local seen = {}
    local function note(where, name)
        return function(key, value)
            seen[#seen + 1] = where .. " " .. name .. "=" .. tostring(value)
        end
    end
    PropertyAddKeyCallback(runtime, "Probe Scene Key", note("runtime", "Probe Scene Key"))
    PropertyAddKeyCallback(runtime, "Probe Runtime Key", note("runtime", "Probe Runtime Key"))
    PropertyAddKeyCallback(own, "Probe Scene Key", note("own", "Probe Scene Key"))
    AgentSetProperty("hero", "Probe Scene Key", 5)
    AgentSetProperty("hero", "Probe Runtime Key", 7)
    WaitForNextFrame()
    table.sort(seen)
    out:write("callbacks ", table.concat(seen, ", "), "\n")
    for _, key in ipairs({"Probe Scene Key", "Probe Runtime Key"}) do
        out:write(key, ": agent ", tostring(AgentGetProperty("hero", key)),
                  ", local to own ", tostring(PropertyIsLocal(own, key)),
                  ", local to runtime ", tostring(PropertyIsLocal(runtime, key)),
                  ", stored ", tostring(PropertyGet(stored, key)), "\n")
    end
    out:close()
end)
)lua";

TEST(EngineAgentPropertyProgramTest, AScriptSetsAKeyInTheAgentsRuntimePropertiesAndRunsTheirCallbacks) {
    EngineProgram program("AgentProperty");
    GameFolder game(program.Root() / "AgentPropertyGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 40),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"),
              "callbacks own Probe Scene Key=5, runtime Probe Runtime Key=7, runtime Probe Scene Key=5\n"
              "Probe Scene Key: agent 5, local to own false, local to runtime true, stored 1\n"
              "Probe Runtime Key: agent 7, local to own false, local to runtime true, stored nil\n");
}

} // namespace engine_agent_property_program_test
