// The engine program shows dialog text in its text objects: a game folder of the test's holds an
// empty scene, the agent modules' files, the sample's default font, a dialog tree (written by the engine's
// own writer) whose Text node "gate" speaks a line of the tree's own language database, the hand-made legacy
// dialog resource whose text "title" names line 1004, and a language database with that line. The boot script
// makes a markup text agent and a text agent naming the tree's node, and a text agent naming the legacy text,
// and logs the lines each lays out: only the dialog code installed by the program's start-up answers them.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/VoicedLineGameFiles.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"

#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Localization/LanguageDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_dialog_text_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr const char* kBootScript = R"lua(
LanguageSetDatabase("english.langdb")
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    local function Label(name, module, file, fileKey, entry, entryKey)
        AgentCreate(name, module)
        local props = AgentGetProperties(name)
        PropertySet(props, "Text Font", "default.font")
        PropertySet(props, "Text String", "own text")
        PropertySet(props, fileKey, file)
        PropertySet(props, entryKey, entry)
    end
    Label("markup", "module_text2.prop", "captions.dlog", "Text Dialog 2.0 File", "gate", "Text Dialog 2.0 Node Name")
    Label("plain", "module_text.prop", "captions.dlog", "Text Dialog 2.0 File", "GATE", "Text Dialog 2.0 Node Name")
    Label("legacy", "module_text.prop", "hand.dlg", "Text Dialog File", "TITLE", "Text Dialog Text Resource")
    Label("none", "module_text.prop", "captions.dlog", "Text Dialog 2.0 File", "nowhere", "Text Dialog 2.0 Node Name")
    WaitForNextFrame()
    local out = io.open("results.txt", "w")
    for _, name in ipairs({"markup", "plain", "legacy", "none"}) do
        out:write(name, " <", table.concat(TextGetLines(name), "|"), ">\n")
    end
    out:close()
end)
)lua";

// The dialog tree "captions.dlog": Start "gate" -> Text "gate" (line 201 of its own database).
std::vector<uint8_t> CaptionsDialog() {
    return lifecycle_test::WrittenWithServices([] {
        RegisterDialogModelTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        Dlg dialog;
        dialog.mName = "captions.dlog";
        LanguageRes& record = dialog.mLangDB.EditResources()[ULong32(201)];
        record.mID = 201;
        LanguageResLocal local;
        local.mText = "[aside] The north gate";
        record.mLocalData.Push(local);
        dlg_test::AddNode<DlgNodeStart>(dialog, 0x10, "gate", 0, 0x11, true);
        dlg_test::AddNode<DlgNodeText>(dialog, 0x11, "gate", 0x10, 0)->mLangResProxy.mID = 201;
        dialog.RebuildChildOwnerMap();
        return dlg_test::Write(dialog);
    });
}

TEST(EngineDialogTextProgramTest, TextObjectsShowTheTextOfTheDialogNodeOrLegacyTextTheyName) {
    EngineProgram program("DialogText");
    GameFolder game(program.Root() / "DialogTextGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "default.font", game.Path() / "default.font");
    game.WriteFile("captions.dlog", CaptionsDialog());
    game.WriteFile("hand.dlg", legacy_dialog_test::HandMadeFile());
    game.WriteFile("english.langdb", voiced_line_game::HandMadeLanguageDatabase(
                                         "english.langdb", {{1004, "", "[stage] Chapter {beat}One"}}));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    // The markup text shows the node's line as it stands; the plain text object strips the
    // tree's markup, and the legacy text's bracketed and braced spans. A name that matches
    // nothing leaves the agent's own text.
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "markup <[aside] The north gate>\n"
                                                     "plain <The north gate>\n"
                                                     "legacy <Chapter One>\n"
                                                     "none <own text>\n");
}

} // namespace engine_dialog_text_program_test
