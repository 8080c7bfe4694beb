// The process's executable through the kernel's link to it, its environment, and the immediate
// end of the process.
#include "PlatformProcess.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Builds with the address or leak sanitizer check for leaks at exit; an immediate end skips
// that check, so it is made here explicitly.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ENGINE_LEAK_CHECK_AT_END 1
#endif
#endif
#if !defined(ENGINE_LEAK_CHECK_AT_END) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__))
#define ENGINE_LEAK_CHECK_AT_END 1
#endif
#if defined(ENGINE_LEAK_CHECK_AT_END)
#include <sanitizer/lsan_interface.h>

// The leak check passes over blocks the message-bus library keeps for the whole process: SDL's
// video start opens it, and only the library's own shutdown call (which SDL leaves alone, as
// other users in the process may still need the library) would give them back. They are not
// the engine's to free. Likewise Mesa's software rasteriser keeps state for each thread that
// compiled shaders (the GL device's creation thread, on which effect programs are made), lost
// with the thread and never freed: blocks the driver allocated, not the engine (the GL device
// deletes every object it made when it is destroyed).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:swrast_dri.so\n";
}
#endif

uint64_t PlatformGetExecutablePath(char* buffer, uint64_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    // A text that fills the whole buffer may have been cut, and leaves no room for the
    // terminator: only a shorter one is the whole path.
    const ssize_t length = readlink("/proc/self/exe", buffer, static_cast<size_t>(capacity));
    if (length <= 0 || static_cast<uint64_t>(length) >= capacity) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<uint64_t>(length);
}

void PlatformRemoveEnvironmentVariable(const char* name) {
    if (name != nullptr && name[0] != '\0') {
        unsetenv(name);
    }
}

void PlatformEndProcess(int32_t exitCode) {
    std::fflush(nullptr);
#if defined(ENGINE_LEAK_CHECK_AT_END)
    // Ends the process itself, with the sanitizer's exit code, when it finds a leak.
    __lsan_do_leak_check();
#endif
    _exit(exitCode);
}
