// The engine program keeps a controller alive while a script holds it: a game folder of the
// test's holds an empty scene, the agent modules' files and a half-second animation (all written
// by the engine's own writers); the boot script makes an agent, plays the animation on it, waits
// for its controller and then reads the finished controller's time and length on the next
// frames. Once the script has dropped the controller and Lua has collected its table, the
// per-frame clean-up deletes it, so the name finds nothing any more. The headless clock advances
// 1/60 s per frame, so the frames the wait takes are fixed.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"

#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_controller_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

// An animation without values of length seconds. Starts and stops the core services of the
// calling process around the write.
std::vector<uint8_t> EngineWrittenAnimation(const char* name, float length) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterSceneTypes();
        RegisterAnimationTypes();
        Animation animation;
        animation.mName = Symbol(name);
        animation.mLength = length;
        return serialized_object_fuzz::WriteObject(&animation, GetMetaClassDescription<Animation>(),
                                                   &Animation::MetaSerialize);
    });
}

// The controller lives in watch() only: once it returns, nothing in Lua reaches the table.
constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("actor", "module_selectable.prop")
    local out = io.open("results.txt", "w")
    local function watch()
        local c = PlayAnimation("actor", "half.anm")
        out:write("playing ", tostring(ControllerIsPlaying(c)), " length ", tostring(ControllerGetLength(c)), "\n")
        local before = GetFrameNumber()
        ControllerWait(c)
        out:write("waited ", GetFrameNumber() - before, " frames\n")
        for frame = 1, 3 do
            WaitForNextFrame()
            out:write("frame ", frame, ": time ", tostring(ControllerGetTime(c)), " length ",
                      tostring(ControllerGetLength(c)), " playing ", tostring(ControllerIsPlaying(c)), "\n")
        end
        out:write("found while held ", tostring(ControllerFind("half.anm") == c), "\n")
    end
    watch()
    collectgarbage()
    WaitForNextFrame()
    out:write("found after collection ", tostring(ControllerFind("half.anm")), "\n")
    out:close()
end)
)lua";

TEST(EngineControllerProgramTest, AScriptReadsAFinishedControllerItHoldsAndItGoesOnceCollected) {
    EngineProgram program("Controller");
    GameFolder game(program.Root() / "ControllerGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    const std::vector<uint8_t> animation = EngineWrittenAnimation("half.anm", 0.5f);
    ASSERT_FALSE(animation.empty());
    game.WriteFile("half.anm", animation);

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 90),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "playing true length 0.5\n"
                                                     "waited 32 frames\n"
                                                     "frame 1: time 0.5 length 0.5 playing false\n"
                                                     "frame 2: time 0.5 length 0.5 playing false\n"
                                                     "frame 3: time 0.5 length 0.5 playing false\n"
                                                     "found while held true\n"
                                                     "found after collection nil\n");
}

} // namespace engine_controller_program_test
