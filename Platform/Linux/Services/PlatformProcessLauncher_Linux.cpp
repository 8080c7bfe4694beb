/*
 * Launch checks the switch, has ResolveProgram turn the first argument into a resolved path,
 * spawns that path and hands the child to a detached thread, which waits in CollectExitCode and
 * passes the code to the exit handler. After a true result the handler is called from that thread;
 * after false it is never called. The launcher keeps no record of its children.
 */
#include "PlatformProcessLauncher_Linux.h"

#include "ChildEnvironment_Linux.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The path with every link followed; false when it does not exist.
bool RealPath(const std::string& path, std::string& resolved) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return false;
    }
    resolved = real;
    std::free(real);
    return true;
}

// Compares whole components, so "a/../b" matches and "a..b" does not. The last round may start at
// the very end of the path, on the empty piece after a trailing slash.
bool HasParentComponent(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Waits for the child and reports its exit code.
int32_t CollectExitCode(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait, so EINTR repeats it. Any other failure gives 1, the code
    // also reported for a child that a signal ended.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

bool PlatformProcessLauncher_Linux::IsEnabled() const {
    std::string value;
    return mEnvironment.GetVariable(kSwitchVariable, value) && !value.empty() && value[0] == '1';
}

bool PlatformProcessLauncher_Linux::ResolveProgram(const std::string& folder, const std::string& program,
                                                   std::string& resolved) {
    // realpath reads a C string and would stop at an embedded zero byte, so a name holding one is
    // refused first.
    if (folder.empty() || program.empty() || program.find('\0') != std::string::npos ||
        HasParentComponent(program)) {
        return false;
    }
    std::string realFolder;
    std::string realProgram;
    if (!RealPath(folder, realFolder) ||
        !RealPath(program[0] == '/' ? program : folder + "/" + program, realProgram)) {
        return false;
    }
    // The added slash makes the prefix test end on a component boundary: the folder "/opt/app"
    // becomes "/opt/app/", which "/opt/app2/tool" does not begin with.
    if (realFolder != "/") {
        realFolder += '/';
    }
    if (realProgram.size() <= realFolder.size() ||
        realProgram.compare(0, realFolder.size(), realFolder) != 0) {
        return false;
    }
    struct stat status;
    if (stat(realProgram.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        access(realProgram.c_str(), X_OK) != 0) {
        return false;
    }
    resolved = realProgram;
    return true;
}

bool PlatformProcessLauncher_Linux::Launch(const std::string& folder,
                                           const std::vector<std::string>& arguments,
                                           const ExitHandler& onExit) {
    std::string program;
    if (!IsEnabled() || arguments.empty() || !ResolveProgram(folder, arguments[0], program)) {
        return false;
    }
    // posix_spawn takes writable pointers closed by a null, so they point into these copies, which
    // must stay unchanged until the spawn returns.
    std::vector<std::string> copies(arguments);
    std::vector<char*> vector;
    vector.reserve(copies.size() + 1);
    for (std::string& argument : copies) {
        vector.push_back(argument.data());
    }
    vector.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    pid_t child = 0;
    const ChildEnvironment_Linux environment;
    const bool started =
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
        posix_spawn(&child, program.c_str(), &actions, nullptr, vector.data(), environment.Get()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        return false;
    }
    try {
        // The thread holds its own copy of the handler, as the caller's reference may be gone when
        // the child ends.
        std::thread([child, onExit] { onExit(CollectExitCode(child)); }).detach();
    } catch (...) {
        // Nobody could report the end: the program is stopped and collected here instead, and
        // the launch counts as failed.
        kill(child, SIGKILL);
        CollectExitCode(child);
        return false;
    }
    return true;
}
