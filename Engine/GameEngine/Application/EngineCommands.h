// Engine commands: the run entry of the application and the command line it may execute.
//
// EngineRun::Run starts a run once the engine is up. Without a command line (what the
// engine's own loop passes) it shows the game window and runs the platform loop. With one, the
// first word names an engine command; the command is made by its registered builder, executed
// with the other words as arguments, and its first result word decides the exit code ("false"
// gives 1). Three commands exist: "Run" (a nested run), "LoadScript" (sets the boot script,
// then a nested run) and "SetLanguageDatabase" (hands the name to the script function
// LanguageSetDatabase as a string value, never as pasted script text).
//
// Command names compare exactly (case and length). A first word that names no command, and a
// command line made only of separators, execute nothing and count as success.
//
// What the run needs from the platform layer and the window (initialising the application,
// showing and destroying the window, the platform loop, closing scenes, message boxes) comes
// through EngineRun::Hooks; a null hook does nothing (and a null initialisation succeeds).
//
// Lifetime: builders live from CommandBuilder::RegisterAll (start-up) to UnregisterAll
// (shut-down); a command object lives for one call. Threads: main thread only (a command that
// asks for a thread of its own has the main thread wait for it).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"

#include <cstdint>

// One engine command: executed once with the words after its name.
class GameEngineCommand {
public:
    GameEngineCommand() = default;
    virtual ~GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;

    virtual bool Execute(const DCArray<String>& arguments) = 0;

    // The run of the application goes to a thread of its own (no command here asks for it).
    bool mbRunOnOwnThread = false;
    // What the command reports; the first word decides the exit code.
    DCArray<String> mResults;
};

// Makes the commands of one name. Builders form one list in registration order.
class CommandBuilder {
public:
    CommandBuilder() = default;
    virtual ~CommandBuilder() = default;
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;

    virtual String GetName() const = 0;
    // A new command, owned by the caller; null when it cannot be made.
    virtual GameEngineCommand* CreateCommand() const = 0;

    // Appends the builders of "Run", "LoadScript" and "SetLanguageDatabase", in that order.
    static void RegisterAll();
    // Appends builder (owned from then on) at the end of the list; null is ignored.
    static void Register(CommandBuilder* builder);
    // Removes and deletes every builder, head first.
    static void UnregisterAll();
    // The first builder whose name equals name exactly; null when none does.
    static CommandBuilder* Find(const char* name, uint64_t length);
    static int32_t GetCount();
    static CommandBuilder* GetFirst();
    CommandBuilder* GetNext() const { return mpNext; }

private:
    CommandBuilder* mpPrev = nullptr;
    CommandBuilder* mpNext = nullptr;
};

template <class Command>
class CommandBuilder_Typed final : public CommandBuilder {
public:
    explicit CommandBuilder_Typed(const char* name) : mName(name) {}
    String GetName() const override { return mName; }
    GameEngineCommand* CreateCommand() const override { return new Command(); }

private:
    String mName;
};

class Cmd_GameEngineRun final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

class Cmd_LoadScript final : public GameEngineCommand {
public:
    // False (nothing run) without a script name.
    bool Execute(const DCArray<String>& arguments) override;
};

class Cmd_SetLanguageDatabase final : public GameEngineCommand {
public:
    // False (nothing run) without a database name.
    bool Execute(const DCArray<String>& arguments) override;
};

// Whether the command the line names asks for a thread of its own; false for null, empty,
// and a first word (text before the first blank) that names no command.
bool CommandLineWantsOwnThread(const char* commandLine);
// Empties results, splits the line into words (blanks, tabs, line ends; quoted words keep
// their separators, without the quotes), executes the command the first word names and copies
// its results. False for null or empty; true when the first word names no command.
bool CommandLineExecute(const char* commandLine, DCArray<String>& results);

class EngineRun {
public:
    EngineRun() = delete;

    static constexpr const char* kInitializeFailedText = "The application failed to initialize.";
    static constexpr const char* kInitializeFailedCaption = "Pellomar Games";
    static constexpr const char* kCommandLineErrorCaption = "Command Line Error";

    struct Hooks {
        // Once per process: false ends the run with exit code 1.
        bool (*mpInitializeApplication)() = nullptr;
        void (*mpShowWindow)() = nullptr;
        // Runs frames until a quit or restart is requested.
        void (*mpRunLoop)() = nullptr;
        void (*mpCloseAllScenes)() = nullptr;
        // Destroys the game window and forgets it.
        void (*mpDestroyWindow)() = nullptr;
        // A message box with one OK button; warning selects the warning icon.
        void (*mpShowMessage)(const String& text, const String& caption, bool warning) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);

    // The command line of the current start (null: none). Start-up records the process's line;
    // Run replaces it with the one it runs.
    static void SetCommandLine(const char* commandLine);
    static const char* GetCommandLine();
    // True while the recorded command line is neither null nor empty.
    static bool IsRunningFromCommandLine();

    // Starts a run (see the top of this file); the exit code.
    static int32_t Run(const char* commandLine);
    // The run itself, on the calling thread.
    static int32_t RunApplication();
    // The result words of the last executed command line.
    static const DCArray<String>& GetCommandResults();
};
