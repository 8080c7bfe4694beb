#include "PlatformUrlOpener_Linux.h"

#include "ChildEnvironment_Linux.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

void PlatformUrlOpener_Linux::Open(const char* url) {
    if (url == nullptr) {
        return;
    }
    std::string program = mProgram;
    std::string address = url;
    char* arguments[] = {program.data(), address.data(), nullptr};
    pid_t child = 0;
    const ChildEnvironment_Linux environment;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environment.Get()) != 0) {
        return;
    }
    // The opener may take as long as it likes (some wait for the browser); its exit is
    // collected off the caller's thread. A thread that cannot be made leaves the process to
    // be collected when this one ends.
    try {
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
}
