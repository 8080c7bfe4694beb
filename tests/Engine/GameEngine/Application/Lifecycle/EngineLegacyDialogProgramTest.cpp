// The engine program plays a legacy dialog from its boot script. The game folder of the test
// holds the hand-made "dlg" (its engine-program variant, whose enter item's exchange plays the
// chore "greet.chore"), a "langdb" made by hand with the dialog's lines, that chore (the scene's
// agent speaks the "langres" line 1001 for half a second), a half-second WAV voice for line 1001
// and a scene holding its own agent. The boot script sets the ten interface callbacks and the
// subtitle callbacks, runs the dialog "intro" in a thread and, when the choices are offered,
// reads them and selects the second; every event goes to a file of the game folder with its
// frame. The headless clock advances 1/60 s a frame, so the frames are fixed: the chore's line
// shows in the frame its exchange begins, tagged with the dialog, and the exchange ends with the
// chore (30 frames, and the frames a controller takes to start and to end after its last
// instant); the chosen item's exchange has no chore, so its 40-character line without voice
// shows as timed text for 3.0 s (40 x 0.075 s, 180 frames), from the frame after its exchange
// began until its timing controller has ended.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/VoicedLineGameFiles.h"
#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine_legacy_dialog_program_test {

using namespace engine_program_test;

constexpr const char* kBootScript = R"lua(
local function Log(text)
    local out = io.open("events.txt", "a")
    out:write(GetFrameNumber(), " ", text, "\n")
    out:close()
end
for _, name in ipairs({"DlgBegin", "DlgEnd", "BranchBegin", "BranchEnd", "ItemBegin", "ItemEnd",
                       "ExchangeBegin", "ExchangeEnd", "DlgTest"}) do
    _G["On" .. name] = function(id) Log(name .. " " .. tostring(id)) end
    _G["DialogUISet" .. name .. "Callback"]("On" .. name)
end
function OnNewChoice(id)
    Log("NewChoice " .. DialogGetNumChoices(id) .. " <" .. DialogGetChoiceDispText(id, 1) .. "> <" ..
        DialogGetChoiceDispText(id, 2) .. "> <" .. DialogGetChoiceFirstLine(id, 2) .. ">")
    Log("selected " .. tostring(DialogSelectChoice(id, 2)))
end
DialogUISetNewChoiceCallback("OnNewChoice")
function OnSubtitle(id)
    local dialog = SubtitleGetDlgInstanceID(id)
    Log("Subtitle " .. id .. " of " .. tostring(dialog) .. " <" .. SubtitleGetText(id) .. ">")
    if advanceAfter ~= nil and SubtitleGetText(id) ~= "Welcome aboard." then
        ThreadStart(function()
            for _ = 1, advanceAfter do
                WaitForNextFrame()
            end
            Log("advance")
            DialogAdvanceCurrentLine(dialog)
        end)
    end
end
function OnSubtitleGone(id) Log("SubtitleGone " .. id) end
SubtitleSetCreateCallback("OnSubtitle")
SubtitleSetDestroyCallback("OnSubtitleGone")
LanguageSetDatabase("english.langdb")
SceneOpen("stage.scene")
ThreadStart(function()
    WaitForStageAndPaceVoice(Log)
    DialogRunAndWait("hand.dlg", "intro")
    Log("resumed " .. tostring(DialogIsRunning()))
end)
)lua";

// The game folder of the tests; advanceAfter: the frames after which the boot script asks to skip
// the chosen item's line (none when empty).
void WriteDialogGame(GameFolder& game, const std::string& advanceAfter) {
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    const std::string boot =
        (advanceAfter.empty() ? std::string() : "advanceAfter = " + advanceAfter + "\n") +
        voiced_line_game::kWaitForStageAndPaceVoiceLua + kBootScript;
    game.WriteScript("_boot.lua", boot, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", voiced_line_game::EngineWrittenSceneWithItsAgent("stage.scene"));
    game.WriteFile("greet.chore",
                   voiced_line_game::EngineWrittenLineChore("greet.chore", "stage.scene", 1001, 0.5f));
    legacy_dialog_test::FileOptions options;
    options.mbProgramGame = true;
    options.mEnterChore = Symbol("greet.chore").GetCRC();
    game.WriteFile("hand.dlg", legacy_dialog_test::HandMadeFile(options));
    game.WriteFile("english.langdb",
                   voiced_line_game::HandMadeLanguageDatabase(
                       "english.langdb", {{1001, "GUIDE", "Welcome aboard."},
                                          {1005, "GUIDE", "The engine room is down the second hall."},
                                          {1006, "", "[curious] Ask about the ship"},
                                          {1007, "", "{sighs}Leave"}}));
    game.WriteFile("1001.wav", sound_test::MakeWav(24000));
}

TEST(EngineLegacyDialogProgramTest, ABootScriptPlaysALegacyDialogThroughAChoice) {
    EngineProgram program("LegacyDialog");
    GameFolder game(program.Root() / "DialogGame");
    WriteDialogGame(game, "");
    const std::string log = voiced_line_game::RunTwiceWithOneVoice(program, game, 400);
    // The chore's voice is the one channel the program reports (the chosen line has
    // none). The choices show their display texts without the director's comments;
    // choice 2 (exit trigger 2) starts at once. Its item over, the branch leaves through
    // its exit item; the dialog's end wakes the waiting thread before the interface
    // hears of the end.
    EXPECT_EQ(log, "2 run\n"
                   "2 DlgBegin 1\n"
                   "2 BranchBegin 1\n"
                   "2 ItemBegin 1\n"
                   "2 ExchangeBegin 1\n"
                   "2 Subtitle 1 of 1 <Welcome aboard.>\n"
                   "34 ExchangeEnd 1\n"
                   "34 SubtitleGone 1\n"
                   "34 ItemEnd 1\n"
                   "34 NewChoice 2 <Ask about the ship> <Leave> <The engine room is down the second hall.>\n"
                   "34 ItemBegin 1\n"
                   "34 ExchangeBegin 1\n"
                   "34 selected true\n"
                   "35 Subtitle 3 of 1 <The engine room is down the second hall.>\n"
                   "217 SubtitleGone 3\n"
                   "217 ExchangeEnd 1\n"
                   "218 ItemEnd 1\n"
                   "218 ItemBegin 1\n"
                   "219 ItemEnd 1\n"
                   "219 BranchEnd 1\n"
                   "219 resumed true\n"
                   "219 DlgEnd 1\n");
}

// A script skips the line a timed text shows: the subtitle ends at the next frames and the
// dialog goes on long before the line's 180 frames.
TEST(EngineLegacyDialogProgramTest, DialogAdvanceCurrentLineEndsTheLineShown) {
    EngineProgram program("LegacyDialogAdvance");
    GameFolder game(program.Root() / "DialogGame");
    WriteDialogGame(game, "10");
    const ProgramRun result = program.Run(EngineProgram::Headless(game.Path(), 120),
                                          {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
    EXPECT_EQ(result.mErr, "") << "every script ran";
    const std::string log = ReadText(game.Path() / "events.txt");
    // Everything up to the chosen line's subtitle is as in the full run; ten frames later the
    // script skips it: the item instance ends the subtitle at its next update, the timing
    // controller finishes and the exchange ends at once.
    const size_t shown = log.find("35 Subtitle 3 of 1 <The engine room is down the second hall.>\n");
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_EQ(log.substr(shown), "35 Subtitle 3 of 1 <The engine room is down the second hall.>\n"
                                 "45 advance\n"
                                 "47 SubtitleGone 3\n"
                                 "47 ExchangeEnd 1\n"
                                 "48 ItemEnd 1\n"
                                 "48 ItemBegin 1\n"
                                 "49 ItemEnd 1\n"
                                 "49 BranchEnd 1\n"
                                 "49 resumed true\n"
                                 "49 DlgEnd 1\n");
}

} // namespace engine_legacy_dialog_program_test
