// The engine program plays a chore from its boot script: a game folder of the test's holds an
// empty scene and a chore file (both written by the engine's own writers) whose one role is the
// scene's own agent; the boot script opens the scene, reads the chore's agents and length, plays
// it and waits for it (the wait resumes from the controller's end callbacks), and writes what
// it saw into a file of the game folder. The headless clock advances exactly 1/60 s per frame,
// so the frames the wait takes are fixed: the quarter second is 15 frames, at whose end the
// controller still plays (its last instant belongs to it), and it ends in the frame after.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"

#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_chore_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

// A chore of length seconds whose one role, roleName, plays only its agent resource. Starts and
// stops the core services of the calling process around the write.
std::vector<uint8_t> EngineWrittenChore(const char* name, const char* roleName, float length) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterSceneTypes();
        RegisterRuleTypes();
        RegisterAnimationTypes();
        RegisterChoreTypes();
        Chore chore;
        chore.mName = String(name);
        const int32_t agent = chore.AddAgent(String(roleName));
        const int32_t resource =
            chore.AddResource(Symbol(roleName), nullptr, Chore::kAdd_AgentResource, HandleBase());
        chore.GetAgent(agent)->AddResource(resource);
        chore.mLength = length;
        return serialized_object_fuzz::WriteObject(&chore, GetMetaClassDescription<Chore>(),
                                                   &Chore::MetaSerialize);
    });
}

constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    local out = io.open("results.txt", "w")
    local agents = ChoreGetAgents("wave")
    out:write("agents ", tostring(agents[0]), " ", tostring(agents[1]), "\n")
    out:write("length ", ChoreGetLength("wave.chore"), "\n")
    local watched = nil
    ThreadStart(function()
        WaitForNextFrame()
        local controller = ControllerFind("wave.chore")
        watched = controller and ControllerIsPlaying(controller)
    end)
    local before = GetFrameNumber()
    ChorePlayAndWait("wave", 20)
    out:write("waited ", GetFrameNumber() - before, " frames\n")
    out:write("playing while waited ", tostring(watched), "\n")
    local controller = ControllerFind("wave.chore")
    out:write("its priority ", tostring(ControllerGetPriority(controller)), "\n")
    WaitForNextFrame()
    out:write("a frame later playing ", tostring(ControllerIsPlaying(controller)), "\n")
    ChorePlayAndWait("missing")
    out:write("missing chore: no wait\n")
    out:close()
end)
)lua";

TEST(EngineChoreProgramTest, ABootScriptPlaysAChoreAndWaitsForIt) {
    EngineProgram program("Chore");
    GameFolder game(program.Root() / "ChoreGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
    const std::vector<uint8_t> chore = EngineWrittenChore("wave.chore", "stage.scene", 0.25f);
    ASSERT_FALSE(chore.empty());
    game.WriteFile("wave.chore", chore);

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "agents stage.scene nil\n"
                                                     "length 0.25\n"
                                                     "waited 18 frames\n"
                                                     "playing while waited true\n"
                                                     "its priority 20\n"
                                                     "a frame later playing false\n"
                                                     "missing chore: no wait\n");
}

} // namespace engine_chore_program_test
