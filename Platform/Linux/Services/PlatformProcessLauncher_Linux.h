// PlatformProcessLauncher over posix_spawn. A program starts only when the variable
// CORVANE_ENABLE_LAUNCH of the given environment begins with the digit 1, and only when its
// path, every symbolic link followed, names an executable regular file inside the allowed
// folder (itself resolved the same way) and the path as given holds no ".." component. It gets
// the argument vector as given (no shell ever sees it), the caller's environment without the
// engine's key settings (ChildEnvironment_Linux), the caller's working directory, and the three
// standard descriptors only: every other descriptor is closed in the child. A small detached thread per
// program waits for it, collects it and then calls the exit handler, so no finished process is left behind.
//
// Threads: Launch from any one thread at a time; exit handlers run on the waiting threads.
// Lifetime: the waiting threads hold nothing of the launcher's, so it may go before them.
#pragma once

#include "PlatformServices.h"

class PlatformProcessLauncher_Linux final : public PlatformProcessLauncher {
public:
    static constexpr const char* kSwitchVariable = "CORVANE_ENABLE_LAUNCH";

    // environment: where the switch is read, at every launch; it outlives the launcher.
    explicit PlatformProcessLauncher_Linux(const PlatformEnvironment& environment)
        : mEnvironment(environment) {}

    bool Launch(const std::string& folder, const std::vector<std::string>& arguments,
                const ExitHandler& onExit) override;

    bool IsEnabled() const;
    // The resolved path of program when it may be started from folder (see the file comment);
    // false otherwise.
    static bool ResolveProgram(const std::string& folder, const std::string& program, std::string& resolved);

private:
    const PlatformEnvironment& mEnvironment;
};
