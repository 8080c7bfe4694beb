// The run entry and the engine commands: which command lines show the window and run the loop,
// which execute a command, the exit code from the first result word, the warning for a command
// that fails, nested runs of "Run" and "LoadScript", and "SetLanguageDatabase" handing its
// argument to the script as one string value, quotes and all.
#include "GameEngine/Application/EngineCommands.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine_commands_test {
namespace {

// The log sits in a function so that it is built on first use and can be reached from hook lambdas
// that capture nothing.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
// Read when the initialize hook runs, not when it is installed, so a test can change the outcome
// after SetUp.
bool gInitializeSucceeds = true;

// Every hook writes one word to the log, so a test can compare a whole run, including its order
// and repeats, with one list.
EngineRun::Hooks RecordingHooks() {
    EngineRun::Hooks hooks;
    hooks.mpInitializeApplication = [] {
        Calls().push_back("initialize");
        return gInitializeSucceeds;
    };
    hooks.mpShowWindow = [] { Calls().push_back("show"); };
    hooks.mpRunLoop = [] { Calls().push_back("loop"); };
    hooks.mpCloseAllScenes = [] { Calls().push_back("scenes"); };
    hooks.mpDestroyWindow = [] { Calls().push_back("destroy"); };
    hooks.mpShowMessage = [](const String& text, const String& caption, bool warning) {
        // The caption becomes a std::string first, because two plain C strings cannot be joined
        // with +. A warning with caption "Command Line Error" and text "LoadScript" is logged as
        // "message Command Line Error: LoadScript (warning)".
        Calls().push_back("message " + std::string(caption.c_str()) + ": " + text.c_str() +
                          (warning ? " (warning)" : ""));
    };
    return hooks;
}

// A command whose results are its arguments.
class EchoCommand final : public GameEngineCommand {
public:
    // Reports success whatever it is given, so the exit code of a run depends on the first result
    // word alone. Without arguments it leaves no results.
    bool Execute(const DCArray<String>& arguments) override {
        for (int32_t i = 0; i < arguments.GetSize(); ++i) {
            mResults.Push(arguments[i]);
        }
        return true;
    }
};

class EngineCommandsTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        script_test::ScriptFixture::SetUp();
        Calls().clear();
        gInitializeSucceeds = true;
        GameEngine::SetRestartRequested(false);
        EngineRun::SetHooks(RecordingHooks());
        // The engine's own builders go in first and "Echo" after them; the test of the
        // registration order expects "Echo" last.
        CommandBuilder::RegisterAll();
        CommandBuilder::Register(new CommandBuilder_Typed<EchoCommand>("Echo"));
    }
    void TearDown() override {
        CommandBuilder::UnregisterAll();
        // Empty hooks and a null command line undo what the runs left in static state, before the
        // script fixture takes down its own part.
        EngineRun::SetHooks(EngineRun::Hooks());
        EngineRun::SetCommandLine(nullptr);
        GameEngine::SetRestartRequested(false);
        script_test::ScriptFixture::TearDown();
    }
};

TEST_F(EngineCommandsTest, BuildersAreListedInRegistrationOrder) {
    std::vector<std::string> names;
    for (CommandBuilder* builder = CommandBuilder::GetFirst(); builder != nullptr;
         builder = builder->GetNext()) {
        names.push_back(builder->GetName().c_str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Run", "LoadScript", "SetLanguageDatabase", "Echo"}));
    EXPECT_EQ(CommandBuilder::GetCount(), 4);
}

TEST_F(EngineCommandsTest, CommandLinesTakeTheirPathsAndGiveTheirExitCodes) {
    struct Case {
        const char* mLine; // null: no command line
        int32_t miExitCode;
        std::vector<std::string> mCalls;
    };
    const std::vector<std::string> plainRun = {"initialize", "show", "loop", "scenes", "destroy"};
    // The outer run initializes and executes "Run", whose inner run goes through all five steps.
    // The outer run then goes on with loop, scenes and destroy, but never shows a window itself.
    const std::vector<std::string> nestedRun = {"initialize", "initialize", "show",   "loop",   "scenes",
                                                "destroy",    "loop",       "scenes", "destroy"};
    // A line that is executed as a command skips the show step; the loop and the shut-down steps
    // still follow.
    const std::vector<std::string> executed = {"initialize", "loop", "scenes", "destroy"};
    // Only the exact word "false" as the first result gives code 1. "Echo false" pushes "false"
    // and ends with 1, while "Echo true false" has "true" in front and ends with 0. Note that "Run
    // " with a trailing space takes the plain path, but "Run" executes the command and nests.
    const Case cases[] = {
        {nullptr, 0, plainRun},
        {"", 0, plainRun},
        {"x", 0, plainRun},
        {"Run ", 0, plainRun},
        {"Run", 0, nestedRun},
        {"run", 0, executed},        // no such command: nothing runs, no message
        {"   \t ", 0, executed},     // only separators: no command named
        {"Echo false", 1, executed}, // the first result word decides
        {"Echo False", 0, executed},
        {"Echo true false", 0, executed},
        {"Echo", 0, executed},
        {"Echo \"false\"", 1, executed}, // quotes are dropped
        {"LoadScript",
         0,
         {"initialize", "message Command Line Error: LoadScript (warning)", "loop", "scenes", "destroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLine != nullptr ? c.mLine : "<null>");
        // All rows share one fixture, so the log has to be emptied between them.
        Calls().clear();
        EXPECT_EQ(EngineRun::Run(c.mLine), c.miExitCode);
        EXPECT_EQ(Calls(), c.mCalls);
    }
}

TEST_F(EngineCommandsTest, AFailedInitialisationEndsTheRunWithCodeOne) {
    // SetUp already installed the hooks; they see this change because they read the flag at call
    // time.
    gInitializeSucceeds = false;
    EXPECT_EQ(EngineRun::Run(nullptr), 1);
    // The list ends after the message: no window is shown, no loop runs, and neither scenes nor
    // window are taken down. The text has no "(warning)" because this message is not raised as
    // one.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "initialize", "message Pellomar Games: The application failed to initialize."}));
}

TEST_F(EngineCommandsTest, ARestartKeepsTheWindowAndTheRunRecordsItsCommandLine) {
    GameEngine::SetRestartRequested(true);
    EXPECT_EQ(EngineRun::Run(nullptr), 0);
    // Compared with a plain run, "destroy" is absent: with a restart requested, the scenes are
    // closed but the window is left for the next run.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"initialize", "show", "loop", "scenes"}));
    EXPECT_EQ(EngineRun::GetCommandLine(), nullptr);
    EXPECT_FALSE(EngineRun::IsRunningFromCommandLine());

    EngineRun::SetCommandLine("--game folder");
    EXPECT_TRUE(EngineRun::IsRunningFromCommandLine());
    // Run records its own line over the one set by hand just before. "Echo a" then leaves one
    // result, the word "a".
    EngineRun::Run("Echo a");
    EXPECT_STREQ(EngineRun::GetCommandLine(), "Echo a");
    EXPECT_EQ(EngineRun::GetCommandResults().GetSize(), 1);
}

TEST_F(EngineCommandsTest, LoadScriptMakesItsArgumentTheBootScriptBeforeTheNestedRun) {
    // Static so that the hook can write to it without capturing, and cleared because it would keep
    // its text if the test were repeated.
    static std::string sBootAtRun;
    sBootAtRun.clear();
    EngineRun::Hooks hooks = RecordingHooks();
    // The outer run executes a command and so shows no window; this hook therefore fires in the
    // nested run alone. The text it copies proves that the boot script was already set by then.
    hooks.mpShowWindow = [] { sBootAtRun = ScriptManager::GetBootScript().c_str(); };
    EngineRun::SetHooks(hooks);
    EXPECT_EQ(EngineRun::Run("LoadScript chapter_two.lua"), 0);
    EXPECT_EQ(sBootAtRun, "chapter_two.lua");
}

TEST_F(EngineCommandsTest, SetLanguageDatabaseHandsItsArgumentOverAsOneStringValue) {
    ScriptManager::Initialize(false, false);
    // The script function collects whatever it receives in a table, so the number of arguments and
    // their type can be checked as well as the text.
    script_test::RunText("received = {} function LanguageSetDatabase(...) received = {...} end");
    struct Case {
        const char* mLine;
        const char* mExpected;
    };
    // The outer quotes, double or single, are removed and all between them is kept: spaces, the
    // other kind of quote and backslashes. The name with a space must arrive as one argument, not
    // two.
    const Case cases[] = {
        {"SetLanguageDatabase english.langdb", "english.langdb"},
        {"SetLanguageDatabase \"my language.langdb\"", "my language.langdb"},
        // Text that would end a quoted script string stays data.
        {"SetLanguageDatabase 'a\")os.exit(\"b'", "a\")os.exit(\"b"},
        {"SetLanguageDatabase 'x\\\" .. error() .. \"'", "x\\\" .. error() .. \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLine);
        // Executed directly: a whole run would close the script state afterwards.
        DCArray<String> results;
        EXPECT_TRUE(CommandLineExecute(c.mLine, results));
        // A value pasted into script source could split, or run as code. One received argument of
        // type string shows that it was passed as data.
        EXPECT_EQ(script_test::Value("return #received"), "1");
        EXPECT_EQ(script_test::Value("return received[1]"), c.mExpected);
        EXPECT_EQ(script_test::Value("return type(received[1])"), "string");
    }
}

TEST_F(EngineCommandsTest, OnlyARegisteredFirstWordCanAskForAThreadOfItsOwn) {
    // Covers a null line, an empty one, the engine's three own commands with and without
    // arguments, and a word that is not registered. None of them may ask for a thread.
    const char* lines[] = {nullptr, "", "Run", "Run now", "LoadScript x", "SetLanguageDatabase y", "Nothing"};
    for (const char* line : lines) {
        SCOPED_TRACE(line != nullptr ? line : "<null>");
        EXPECT_FALSE(CommandLineWantsOwnThread(line));
    }
    DCArray<String> results;
    // Filled beforehand to show that the results are emptied even when there is no line to
    // execute.
    results.Push(String("stale"));
    EXPECT_FALSE(CommandLineExecute(nullptr, results));
    EXPECT_EQ(results.GetSize(), 0);
    EXPECT_FALSE(CommandLineExecute("", results));
    EXPECT_TRUE(CommandLineExecute("Echo one \"two three\"", results));
    // Stops the test before the second element is read from an array that may be too short. The
    // quoted words count as one argument, hence 2 and not 3.
    ASSERT_EQ(results.GetSize(), 2);
    EXPECT_EQ(results[1], "two three");
}

} // namespace
} // namespace engine_commands_test
