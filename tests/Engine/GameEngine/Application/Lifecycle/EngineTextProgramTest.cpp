// The engine program gives an agent of the Text module its text object: a game folder of the
// test's holds an empty scene and the agent modules' files (written by the engine's own
// writers); the boot script makes an agent of "module_text.prop" and asks the text functions
// about it, which only an agent holding a text object answers.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace engine_text_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("label", "module_text.prop")
    AgentCreate("plain", "module_selectable.prop")
    WaitForNextFrame()
    local out = io.open("results.txt", "w")
    TextSet("label", "one\ntwo\nthree")
    WaitForNextFrame()
    local lines = TextGetLines("label")
    out:write("pages ", tostring(TextGetNumPages("label")), " lines ", tostring(TextGetNumLines("label")),
              " ", tostring(lines[1]), ",", tostring(lines[2]), ",", tostring(lines[3]), "\n")
    out:write("page end ", tostring(TextGetPageEnd("label", 0)), "\n")
    out:write("plain ", tostring(TextGetNumPages("plain")), "\n")
    local c = TextCreatePlaybackController("label")
    out:write("controller ", tostring(ControllerGetLength(c)), "\n")
    out:close()
end)
)lua";

TEST(EngineTextProgramTest, AnAgentOfTheTextModuleHasATextObject) {
    EngineProgram program("Text");
    GameFolder game(program.Root() / "TextGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_TRUE(fs::exists(game.Path() / "module_text.prop"));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    // Without a font every character is 0 wide: the line feeds end the lines, and the text is
    // one page of 13 characters.
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "pages 1 lines 3 one,two,three\n"
                                                     "page end 12\n"
                                                     "plain nil\n"
                                                     "controller 0\n");
}

} // namespace engine_text_program_test
