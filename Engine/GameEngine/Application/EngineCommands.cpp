/*
 * Turns a command line into a command object and drives one application run around it. Run records
 * the line and calls RunApplication, directly or on a thread it waits for. RunApplication either
 * shows the window or has CommandLineExecute find a builder and execute its command, and both ways
 * then enter the loop and the tear-down. Commands may call Run again, so nested runs share the
 * recorded line, the hooks and the builder list. Hooks and builders must be set up before the
 * first run, because a command without a builder counts as an unknown name.
 */
#include "GameEngine/Application/EngineCommands.h"

#include "Core/Text/StringTokenize.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Script/ScriptManager.h"
#include "PlatformThread.h"

#include <cstring>
#include <span>

namespace {

// Head and tail are either both null or both set, and the count equals the number of linked
// builders. The list owns its builders.
struct BuilderList {
    CommandBuilder* mpHead = nullptr;
    CommandBuilder* mpTail = nullptr;
    int32_t miCount = 0;
};

BuilderList gBuilders;
EngineRun::Hooks gRunHooks;
// The recorded command line; mbHasCommandLine false stands for null.
String gCommandLine;
bool gbHasCommandLine = false;
// Overwritten by the next executed line. A nested run without a command line leaves it as it is.
DCArray<String> gCommandResults;

void RunLoop() {
    if (gRunHooks.mpRunLoop != nullptr) {
        gRunHooks.mpRunLoop();
    }
}

void ShowMessage(const String& text, const char* caption, bool warning) {
    if (gRunHooks.mpShowMessage != nullptr) {
        gRunHooks.mpShowMessage(text, String(caption), warning);
    }
}

// The text before the first blank.
String FirstWordBeforeBlank(const char* commandLine) {
    // For "LoadScript a.lua" the blank is at offset 10, so the word is the first 10 characters.
    // Without a blank the whole line is the word.
    const char* blank = std::strchr(commandLine, ' ');
    const size_t length =
        blank != nullptr ? static_cast<size_t>(blank - commandLine) : std::strlen(commandLine);
    String word;
    word.Assign(commandLine, length);
    return word;
}

// The argument points at a local variable of Run, which stays valid because Run joins the thread
// before it returns.
void ThreadEntry(void* exitCode) {
    *static_cast<int32_t*>(exitCode) = EngineRun::RunApplication();
}

} // namespace

// Each call appends three new builders. After a repeated call Find would still return the earlier
// ones, as it takes the first match.
void CommandBuilder::RegisterAll() {
    CommandBuilder* builders[] = {new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"),
                                  new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"),
                                  new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase")};
    for (CommandBuilder* builder : builders) {
        Register(builder);
    }
}

void CommandBuilder::Register(CommandBuilder* builder) {
    if (builder == nullptr) {
        return;
    }
    // In an empty list the tail is null, so the new builder becomes the head as well; otherwise
    // the old tail links to it.
    builder->mpPrev = gBuilders.mpTail;
    builder->mpNext = nullptr;
    (gBuilders.mpTail != nullptr ? gBuilders.mpTail->mpNext : gBuilders.mpHead) = builder;
    gBuilders.mpTail = builder;
    ++gBuilders.miCount;
}

void CommandBuilder::UnregisterAll() {
    while (CommandBuilder* builder = gBuilders.mpHead) {
        // The head moves on before the delete, because the link to the next builder is stored in
        // the one being deleted.
        gBuilders.mpHead = builder->mpNext;
        delete builder;
    }
    // Also resets the tail and the count; a later Register would otherwise link to a deleted
    // builder.
    gBuilders = BuilderList();
}

CommandBuilder* CommandBuilder::Find(const char* name, uint64_t length) {
    for (CommandBuilder* builder = gBuilders.mpHead; builder != nullptr; builder = builder->mpNext) {
        const String builderName = builder->GetName();
        // Lengths are compared first, so "Run" does not match "Running" and the comparison stays
        // inside both texts. The name needs no terminator.
        if (builderName.length() == length && std::memcmp(builderName.c_str(), name, length) == 0) {
            return builder;
        }
    }
    return nullptr;
}

int32_t CommandBuilder::GetCount() {
    return gBuilders.miCount;
}

CommandBuilder* CommandBuilder::GetFirst() {
    return gBuilders.mpHead;
}

bool Cmd_GameEngineRun::Execute(const DCArray<String>&) {
    // Passing null replaces the recorded line, so the nested run opens the window instead of
    // executing this command again.
    EngineRun::Run(nullptr);
    return true;
}

bool Cmd_LoadScript::Execute(const DCArray<String>& arguments) {
    if (arguments.GetSize() < 1) {
        return false;
    }
    // Set before the run, since Run returns only after the nested loop has ended.
    ScriptManager::SetBootScript(arguments[0], false);
    EngineRun::Run(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(const DCArray<String>& arguments) {
    if (arguments.GetSize() < 1) {
        return false;
    }
    // The name reaches the script as a value: whatever it holds, it is never script text.
    const ScriptArgument argument = ScriptArgument::Of(arguments[0]);
    ScriptManager::ExecuteString(String("LanguageSetDatabase(...)"),
                                 std::span<const ScriptArgument>(&argument, 1));
    return true;
}

bool CommandLineWantsOwnThread(const char* commandLine) {
    if (commandLine == nullptr || commandLine[0] == '\0') {
        return false;
    }
    const String word = FirstWordBeforeBlank(commandLine);
    const CommandBuilder* builder = CommandBuilder::Find(word.c_str(), word.length());
    if (builder == nullptr) {
        return false;
    }
    // A command is made just to read its flag and is deleted without being executed;
    // CommandLineExecute makes another one. Constructing a command should therefore have no side
    // effects.
    GameEngineCommand* command = builder->CreateCommand();
    const bool wants = command != nullptr && command->mbRunOnOwnThread;
    delete command;
    return wants;
}

bool CommandLineExecute(const char* commandLine, DCArray<String>& results) {
    // Emptied before any early return, so the results never belong to a previous line.
    results.ClearElements();
    if (commandLine == nullptr || commandLine[0] == '\0') {
        return false;
    }
    DCArray<String> words;
    StringTokenize(String(commandLine), words);
    if (words.GetSize() == 0) {
        // Only separators: no command is named, so nothing runs.
        return true;
    }
    const CommandBuilder* builder = CommandBuilder::Find(words[0].c_str(), words[0].length());
    if (builder == nullptr) {
        return true;
    }
    DCArray<String> arguments;
    // Word 0 is the command's name, so "LoadScript a.lua" passes one argument.
    for (int32_t i = 1; i < words.GetSize(); ++i) {
        arguments.Push(words[i]);
    }
    GameEngineCommand* command = builder->CreateCommand();
    if (command == nullptr) {
        return false;
    }
    const bool result = command->Execute(arguments);
    // Copied before the delete, as the result words belong to the command.
    for (int32_t i = 0; i < command->mResults.GetSize(); ++i) {
        results.Push(command->mResults[i]);
    }
    delete command;
    return result;
}

void EngineRun::SetHooks(const Hooks& hooks) {
    gRunHooks = hooks;
}

void EngineRun::SetCommandLine(const char* commandLine) {
    gbHasCommandLine = commandLine != nullptr;
    gCommandLine = commandLine != nullptr ? commandLine : "";
}

const char* EngineRun::GetCommandLine() {
    // The pointer leads into the recorded string and holds only until the next SetCommandLine.
    return gbHasCommandLine ? gCommandLine.c_str() : nullptr;
}

bool EngineRun::IsRunningFromCommandLine() {
    return gbHasCommandLine && !gCommandLine.empty();
}

int32_t EngineRun::Run(const char* commandLine) {
    const bool ownThread = CommandLineWantsOwnThread(commandLine);
    SetCommandLine(commandLine);
    if (!ownThread) {
        return RunApplication();
    }
    int32_t exitCode = 0;
    PlatformThread* thread = PlatformThread::CreateSuspended(&ThreadEntry, &exitCode, 0, "Application");
    if (thread != nullptr) {
        thread->Resume();
        // The thread writes to exitCode on this stack frame, so the join must come before the
        // return.
        thread->Join();
        delete thread;
    }
    return 0;
}

int32_t EngineRun::RunApplication() {
    // A failure returns before the script shut-down and the scene and window hooks, none of which
    // run then.
    if (gRunHooks.mpInitializeApplication != nullptr && !gRunHooks.mpInitializeApplication()) {
        ShowMessage(String(kInitializeFailedText), kInitializeFailedCaption, false);
        return 1;
    }
    int32_t exitCode = 0;
    const char* commandLine = GetCommandLine();
    // Null is tested first because the string functions cannot take it. "Run " with exactly one
    // trailing blank, an empty line and a single character all start plainly, while "Run" without
    // the blank goes through the command and a nested run.
    if (commandLine == nullptr || std::strcmp(commandLine, "Run ") == 0 || std::strlen(commandLine) < 2) {
        if (gRunHooks.mpShowWindow != nullptr) {
            gRunHooks.mpShowWindow();
        }
        RunLoop();
    } else {
        // Copied: a nested run replaces the recorded line.
        const String line(commandLine);
        if (!CommandLineExecute(line.c_str(), gCommandResults)) {
            ShowMessage(line, kCommandLineErrorCaption, true);
        }
        // Only the first word counts and it must match exactly: "false" gives 1, while "False" or
        // an empty list gives 0.
        exitCode = gCommandResults.GetSize() > 0 && gCommandResults[0] == "false" ? 1 : 0;
        RunLoop();
    }
    // The script shutdown callback runs here, while its state still exists: the state closes
    // now, before the engine's shut-down would call it. Calling it lets it go, so the engine's
    // own call finds nothing left to run.
    if (PlatformApplication::ShutdownCallback callback = PlatformApplication::GetShutdownCallback()) {
        callback();
    }
    ScriptManager::Shutdown();
    if (gRunHooks.mpCloseAllScenes != nullptr) {
        gRunHooks.mpCloseAllScenes();
    }
    // On a restart the window is kept for the next run.
    if (!GameEngine::IsRestartRequested() && gRunHooks.mpDestroyWindow != nullptr) {
        gRunHooks.mpDestroyWindow();
    }
    return exitCode;
}

const DCArray<String>& EngineRun::GetCommandResults() {
    return gCommandResults;
}
