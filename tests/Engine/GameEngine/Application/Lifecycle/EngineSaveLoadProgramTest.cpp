// The engine program loads a save a script asks for at the start of the next frame: the script
// that asked runs on until it yields and is never resumed, the script state is started again
// from the script that was running when the game was saved, and the runtime property sets are
// those of the save (a change made after the save is gone). Headless, on a game folder of the
// test's.
#include "EngineProgramTestSupport.h"

namespace engine_save_load_program_test {

using namespace engine_program_test;

// The first boot opens the door, saves in the next frame, closes it and asks for the save; the
// boot after the load finds the door open again and none of the old state's globals. Each line
// of results.txt says what a run saw.
constexpr const char* kBootScript = R"lua(
local out = io.open("results.txt", "a")
local door = SaveLoadGetRuntimeProperties("door")
local open = PropertyGet(door, "open")
if open == nil then
    out:write("first boot\n")
    out:close()
    PropertyCreate(door, "open", "bool", true)
    ThreadStart(function()
        -- The save names the running script, which is the boot script once it has run.
        WaitForNextFrame()
        local out = io.open("results.txt", "a")
        out:write("saved ", tostring(SaveGame("slot")), "\n")
        while IsSaving() do WaitForNextFrame() end
        PropertySet(door, "open", false)
        frame = GetFrameNumber()
        LoadGame("slot")
        out:write("ran on ", tostring(PropertyGet(door, "open")), "\n")
        out:flush()
        WaitForNextFrame()
        out:write("resumed after the load\n")
        out:close()
    end)
else
    out:write("booted after the load, door open ", tostring(open), ", old state gone ",
              tostring(frame == nil), "\n")
    out:close()
end
)lua";

TEST(EngineSaveLoadProgramTest, ALoadedSaveRestartsTheScriptsWithItsRuntimeSetsAtTheNextFrame) {
    EngineProgram program("SaveLoad");
    GameFolder game(program.Root() / "LoadGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"),
              "first boot\n"
              "saved slot.bundle\n"
              "ran on false\n"
              "booted after the load, door open true, old state gone true\n");
}

} // namespace engine_save_load_program_test
