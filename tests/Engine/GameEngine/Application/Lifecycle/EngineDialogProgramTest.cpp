// The engine program plays dialog trees from its boot script: a game folder of the test's holds
// "dialog_system_info.prop" at version 2 and a "dlog" file made by hand field by field. The boot
// script registers the dialog callbacks, starts the dialog in a thread that waits for it, selects
// a choice when the choices are offered, and writes each event with its frame into a file of the
// game folder. The small dialog is Start -> Choices -> Wait (the choice with an input heads an
// Exit node); the proof dialog adds exchanges whose chores speak lines of the dialog's own
// language database (one with a voice), a pre-choice chain and a Script node run on retirement.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/VoicedLineGameFiles.h"
#include "Engine/GameEngine/Dialog/Model/DlgHandMadeFiles.h"

#include "Engine/Sound/SoundTestLocation.h"

#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine_dialog_program_test {

using namespace engine_program_test;

// "dialog_system_info.prop" asking for dialog trees (version 2).
std::vector<uint8_t> DialogSystemInfo() {
    return lifecycle_test::WrittenWithServices([] {
        PropertySetDescriptions::RegisterPropertySetTypes();
        PropertySet set;
        set.SetKeyValue<int32_t>(Symbol(DlgSystem::kSystemVersionKey), 2);
        return MetaSerializeTestSupport::Write(&set, GetMetaClassDescription<PropertySet>()).mFile;
    });
}

constexpr const char* kBootScript = R"lua(
local out = io.open("results.txt", "w")
local function Log(text) out:write(GetFrameNumber(), " ", text, "\n") out:flush() end
function OnBegin(id) Log("begin " .. id) end
function OnEnd(id) Log("end " .. id) end
function OnChanged(id) Log("changed " .. id) end
function OnAvailable(id)
    local choices = DlgGetChoices(id)
    Log("available " .. #choices)
    DlgSelectChoice(id, choices[1]["Choice ID"])
end
function OnNode(name, node, id) Log("node " .. node) end
DlgAddCallbackDialogBegin("OnBegin")
DlgAddCallbackDialogEnd("OnEnd")
DlgAddCallbackChoicesAvailable("OnAvailable")
DlgAddCallbackChoicesChanged("OnChanged")
DlgSetCallbackNodeBegin("OnNode", "all")
ThreadStart(function()
    Log("enabled " .. tostring(DlgIs20SystemEnabled()))
    DlgRunAndWait("ask", "start")
    Log("resumed")
end)
)lua";

TEST(EngineDialogProgramTest, ABootScriptPlaysAHandMadeDialogThroughItsChoice) {
    EngineProgram program("Dialog");
    GameFolder game(program.Root() / "DialogGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile(DlgSystem::kSystemInfoName, DialogSystemInfo());
    game.WriteFile("ask.dlog", lifecycle_test::WrittenWithServices([] {
                       RegisterDialogModelTypes();
                       return dlg_hand_made::DialogFile("ask.dlog", 0x1234, dlg_hand_made::Shape::kBig);
                   }));

    // Frame 1: the dialog begins, passes its Start node and offers its choices (the timed one
    // heads nothing, so only the selectable one is offered); the script selects it while the
    // dialog moves on into the Wait node. Frame 2: the manager takes the choice (the choices
    // change) and the dialog jumps to the Exit node the choice heads and ends: the waiting thread
    // is released by the dialog's end before the dialog-end callback runs. The same in every run.
    for (int runs = 0; runs < 2; ++runs) {
        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                           {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        EXPECT_EQ(run.mErr, "");
        EXPECT_EQ(ReadText(game.Path() / "results.txt"), "1 enabled true\n"
                                                         "1 begin 1\n"
                                                         "1 node dlg_id: 32\n"
                                                         "1 node dlg_id: 33\n"
                                                         "1 available 1\n"
                                                         "1 node dlg_id: 34\n"
                                                         "2 changed 1\n"
                                                         "2 node dlg_id: 35\n"
                                                         "2 resumed\n"
                                                         "2 end 1\n")
            << runs;
    }
}

constexpr const char* kProofBootScript = R"lua(
function Log(text)
    local out = io.open("events.txt", "a")
    out:write(GetFrameNumber(), " ", text, "\n")
    out:close()
end
function OnBegin(id) Log("begin " .. id) end
function OnEnd(id) Log("end " .. id) end
function OnChanged(id) Log("changed " .. id) end
function OnAvailable(id)
    local choices = DlgGetChoices(id)
    Log("available " .. #choices .. " <" .. choices[1]["First Line"] .. "> <" .. choices[2]["First Line"] .. ">")
    DlgSelectChoice(id, choices[2]["Choice ID"])
    Log("selected 2")
end
function OnExchangeBegin(name, node) Log("exchange begin " .. node) end
function OnExchangeEnd(name, node) Log("exchange end " .. node) end
function OnSubtitle(id)
    Log("subtitle " .. id .. " of " .. tostring(SubtitleGetDlgInstanceID(id)) .. " <" .. SubtitleGetText(id) .. ">")
end
DlgAddCallbackDialogBegin("OnBegin")
DlgAddCallbackDialogEnd("OnEnd")
DlgAddCallbackChoicesAvailable("OnAvailable")
DlgAddCallbackChoicesChanged("OnChanged")
DlgSetCallbackNodeBegin("OnExchangeBegin", "Exchange")
DlgSetCallbackNodeEnd("OnExchangeEnd", "Exchange")
SubtitleSetCreateCallback("OnSubtitle")
function OnSubtitleGone(id) Log("subtitle gone " .. id) end
if switchAfter ~= nil then
    SubtitleSetDestroyCallback("OnSubtitleGone")
end
SceneOpen("stage.scene")
ThreadStart(function()
    WaitForStageAndPaceVoice(Log)
    if switchAfter ~= nil then
        ThreadStart(function()
            for _ = 1, switchAfter do
                WaitForNextFrame()
            end
            Log("switch")
            SceneOpen("other.scene")
        end)
    end
    DlgRunAndWait("proof", "start")
    Log("resumed")
end)
)lua";

// The game folder of the proof dialog; switchAfter: the frames after the dialog's start at which
// the boot script opens another scene (none when empty).
void WriteProofGame(GameFolder& game, const std::string& switchAfter) {
    namespace proof = dlg_hand_made::proof;
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    const std::string boot = (switchAfter.empty() ? std::string() : "switchAfter = " + switchAfter + "\n") +
                             voiced_line_game::kWaitForStageAndPaceVoiceLua + kProofBootScript;
    game.WriteScript("_boot.lua", boot, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile(DlgSystem::kSystemInfoName, DialogSystemInfo());
    game.WriteFile("stage.scene", voiced_line_game::EngineWrittenSceneWithItsAgent("stage.scene"));
    game.WriteFile("other.scene", voiced_line_game::EngineWrittenSceneWithItsAgent("other.scene"));
    game.WriteFile("proof.dlog", lifecycle_test::WrittenWithServices([] {
                       RegisterDialogModelTypes();
                       LocalizationTypes::RegisterLocalizationTypes();
                       return dlg_hand_made::DialogFile("proof.dlog", 0x1235, dlg_hand_made::Shape::kProof);
                   }));
    MetaClassDescription* record = GetMetaClassDescription<LanguageRes>();
    game.WriteFile(proof::kChoreA, voiced_line_game::EngineWrittenLineChore(proof::kChoreA, "stage.scene",
                                                                            "guide_a.lang", record, 0.5f));
    game.WriteFile(proof::kChoreB, voiced_line_game::EngineWrittenLineChore(proof::kChoreB, "stage.scene",
                                                                            "guide_b.lang", record, 1.0f));
    game.WriteFile(std::to_string(proof::kLineA) + ".wav", sound_test::MakeWav(24000));
}

// The proof dialog (see ProofFoldersAndNodes): Exchange A's chore speaks line A of the dialog's
// own language database through the scene's own agent, with a half-second voice (the line's
// WAV, the one channel the program reports); Exchange B's chore speaks line B without voice.
// The boot script logs each event with its frame and selects the second choice; the headless
// clock advances 1/60 s a frame, so the frames are fixed and a second run logs the same.
TEST(EngineDialogProgramTest, ABootScriptPlaysTheProofDialogWithItsLinesVoiceAndScripts) {
    EngineProgram program("DialogProof");
    GameFolder game(program.Root() / "ProofGame");
    WriteProofGame(game, "");
    const std::string log = voiced_line_game::RunTwiceWithOneVoice(program, game, 200);
    // Frame 2: the scene is up and the dialog begins at the manager's update; Exchange A
    // starts its chore, whose line the next frame's subtitle walk shows, tagged with the
    // dialog instance. The half-second chore ends 30 frames later and the exchange with it
    // at the update after (34); the choices are offered with the first lines of their
    // chains and the script selects the second while the dialog waits in the Wait node.
    // Frame 35: the manager takes the choice (the choices change), the pre-choice chain's
    // script runs, then Exchange B plays its one-second chore. When it ends the dialog
    // ends: its end releases the waiting thread, then the dialog-end callback runs, then
    // the Script node deferred to the dialog's retirement.
    EXPECT_EQ(log, "2 run\n"
                   "2 begin 1\n"
                   "2 exchange begin dlg_id: 33\n"
                   "3 subtitle 1 of 1 <Welcome aboard.>\n"
                   "34 exchange end dlg_id: 33\n"
                   "34 available 2 <Ask about the ship> <The engine room is down the second hall.>\n"
                   "34 selected 2\n"
                   "35 changed 1\n"
                   "35 pre-choice script\n"
                   "35 exchange begin dlg_id: 36\n"
                   "36 subtitle 2 of 1 <The engine room is down the second hall.>\n"
                   "98 exchange end dlg_id: 36\n"
                   "98 resumed\n"
                   "98 end 1\n"
                   "98 retire script\n");
}

// A scene opened while the dialog plays Exchange A removes the dialog: the dialog-end callback
// runs, the line's subtitle and voice go with the exchange's chore.
TEST(EngineDialogProgramTest, OpeningAnotherSceneMidDialogRemovesTheDialog) {
    EngineProgram program("DialogProofSwitch");
    GameFolder game(program.Root() / "ProofGame");
    WriteProofGame(game, "10");
    const ProgramRun result = program.Run(EngineProgram::Headless(game.Path(), 60),
                                          {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
    EXPECT_EQ(result.mErr, "") << "every script ran";
    EXPECT_NE(result.mOut.find("sound: 1 channels started, 1 ended"), std::string::npos) << result.mOut;
    // The scene opens at the frame after the request; the switch stops every dialog without
    // notifying their waiters: the dialog-end callback runs, but the thread that waits for the
    // dialog stays suspended (it never logs its resumption).
    EXPECT_EQ(ReadText(game.Path() / "events.txt"), "2 run\n"
                                                    "2 begin 1\n"
                                                    "2 exchange begin dlg_id: 33\n"
                                                    "3 subtitle 1 of 1 <Welcome aboard.>\n"
                                                    "12 switch\n"
                                                    "13 subtitle gone 1\n"
                                                    "13 end 1\n");
}

} // namespace engine_dialog_program_test
