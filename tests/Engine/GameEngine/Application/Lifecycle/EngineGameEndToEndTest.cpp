// The engine program itself on a game folder of the test's own, whose path has capital letters
// and lies outside the temporary folder (below this test program's folder): the resource
// description maps the folder as spelt on disk, the boot script runs, opens a scene file made
// by hand byte by byte from the scene's stored form, and a script thread writes what it finds
// of every agent into a file of the game folder (print goes nowhere). After the loop the
// program's own run hook has closed every scene.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_game_end_to_end_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

// The boot script: opens the hall, then, on the frame the scene is open, reads every agent by
// name and writes one line per value read.
constexpr const char* kBootScript = R"lua(
GameSetName("Hall Game")
SceneOpen("hall.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("hall.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    local out = io.open("results.txt", "w")
    local function put(...)
        local parts = {}
        for i = 1, select("#", ...) do
            parts[#parts + 1] = tostring((select(i, ...)))
        end
        out:write(table.concat(parts, " "), "\n")
    end
    local function vec(v)
        if v == nil then return "nil" end
        return string.format("(%g,%g,%g)", v.x, v.y, v.z)
    end
    local function prop(agent, key)
        return PropertyGet(AgentGetSceneProperties(agent), key)
    end
    put("open", tostring(SceneIsActive("hall.scene")))
    local names = SceneGetAgentNames("hall.scene") or {}
    table.sort(names)
    put("agents", table.concat(names, ","))
    for _, name in ipairs({"hall.scene", "table", "lamp", "cat"}) do
        put("found", name, tostring(AgentFind(name) ~= nil))
    end
    put("title", prop("hall.scene", "Title"))
    put("table", prop("table", "Weight"), prop("table", "Label"), tostring(AgentIsHidden("table")),
        vec(AgentGetPos("table")))
    local tint = prop("lamp", "Tint")
    put("lamp", prop("lamp", "Brightness"),
        tint and string.format("(%g,%g,%g,%g)", tint.r, tint.g, tint.b, tint.a) or "nil",
        AgentGetName(AgentGetParent("lamp")), vec(AgentGetPos("lamp")))
    put("cat", prop("cat", "Lives"), vec(prop("cat", "Offset")),
        tostring(SymbolCompare(prop("cat", "Mood"), StringToSymbol("sleepy"))), tostring(AgentIsHidden("cat")),
        AgentGetName(AgentGetParent("cat")), vec(AgentGetPos("cat")))
    out:close()
end)
)lua";

TEST(EngineGameEndToEndTest, AMixedCaseGameFolderOpensAHandMadeSceneAndClosesItAfterTheLoop) {
    EngineProgram program("EndToEnd");
    const fs::path outside = fs::read_symlink("/proc/self/exe").parent_path() /
                             ("EndToEnd_" + std::to_string(getpid())) / "Hall Game" / "Data";
    // The temporary folder is one the engine lets scripts use anyway, so a folder inside it
    // shows nothing (a build tree checked out there has no folder outside it to offer).
    if (outside.string().find(fs::temp_directory_path().string()) != std::string::npos) {
        GTEST_SKIP() << "the test program lies inside the temporary folder";
    }
    fs::remove_all(outside.parent_path().parent_path());
    GameFolder game(outside);
    ASSERT_FALSE(fs::exists(outside.parent_path().parent_path() / "hall game"))
        << "the file system must tell letter case apart";

    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("hall.scene", std::vector<uint8_t>(std::begin(hand_made_scene::kHallScene),
                                                      std::end(hand_made_scene::kHallScene)));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 10),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    const std::string results = ReadText(game.Path() / "results.txt");
    fs::remove_all(outside.parent_path().parent_path());

    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_NE(run.mOut.find("boot script _boot.lua; game name \"Hall Game\""), std::string::npos) << run.mOut;
    // The program's close-all hook ran after the loop.
    EXPECT_NE(run.mOut.find("start 1: scenes open at its last frame: hall.scene; after the run: none\n"),
              std::string::npos)
        << run.mOut;

    // Every agent as stored: names, scene properties of each value type, visibility and the
    // attachments with their local places.
    EXPECT_EQ(results, "open true\n"
                       "agents cat,hall.scene,lamp,table\n"
                       "found hall.scene true\n"
                       "found table true\n"
                       "found lamp true\n"
                       "found cat true\n"
                       "title The Great Hall\n"
                       "table 12 oak table false (1,0,2)\n"
                       "lamp 0.625 (1,0.5,0.25,1) table (0,0.75,0)\n"
                       "cat 9 (0.5,0,-1.5) true true table (0.5,0.8125,-0.25)\n");
}

} // namespace engine_game_end_to_end_test
