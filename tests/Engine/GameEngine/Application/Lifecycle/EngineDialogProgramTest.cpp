// The engine program plays a dialog tree from its boot script: a game folder of the test's holds
// "dialog_system_info.prop" at version 2 and a "dlog" file made by hand field by field (Start ->
// Choices -> Wait; the choice with an input heads an Exit node). The boot script registers the
// dialog callbacks, starts the dialog in a thread that waits for it, selects the selectable
// choice when the choices are offered, and writes each event with its frame into a file of the
// game folder.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/GameEngine/Dialog/Model/DlgHandMadeFiles.h"

#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine_dialog_program_test {

using namespace engine_program_test;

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
    game.WriteFile(
        DlgSystem::kSystemInfoName, lifecycle_test::WrittenWithServices([] {
            PropertySetDescriptions::RegisterPropertySetTypes();
            PropertySet set;
            set.SetKeyValue<int32_t>(Symbol(DlgSystem::kSystemVersionKey), 2);
            return MetaSerializeTestSupport::Write(&set, GetMetaClassDescription<PropertySet>()).mFile;
        }));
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

} // namespace engine_dialog_program_test
