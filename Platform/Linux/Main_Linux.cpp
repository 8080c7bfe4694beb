// The engine program's entry point on Linux. The game loop does not exist yet: the program
// installs the platform object the engine will make, says so and ends.
#include "CrashHandler.h"
#include "PlatformMessageBox_Headless.h"
#include "PlatformServices_Linux.h"
#include "Platform_PC.h"

#include <cstdio>

namespace {

// The platform object of this program: the machine's own services. Until a window exists,
// messages go to the standard error stream.
CVPlatform* MakePlatform() {
    static PlatformServices_Linux services;
    static PlatformMessageBox_Headless messageBox;
    Platform_PC::Options options;
    options.mbNetworkMonitor = true;
    return new Platform_PC(services.GetServices(&messageBox), options);
}

} // namespace

int main(int, char**) {
    // First of all, so that a crash anywhere after this leaves a dump.
    CrashHandler::Install();
    CVPlatform::SetFactory(&MakePlatform);
    std::fputs("engine: built; the game loop is not part of this build yet, so no game runs.\n", stdout);
    return 0;
}
