// The services of this machine for the platform object: the process's environment, the
// user's folders and locale by the desktop conventions, the machine's own files, the stored
// settings in "Pellomar Games" under the user's configuration folder, the system's resolver,
// xdg-open, the program launcher (off unless its environment variable allows it) and the store
// libraries (none present). The message box is the caller's (no window exists to show one in).
//
// Lifetime: outlives every platform object made over it. Threads: as the services it holds.
#pragma once

#include "PlatformEnvironment_Linux.h"
#include "PlatformFolders_Linux.h"
#include "PlatformLocale_Linux.h"
#include "PlatformMachine_Linux.h"
#include "PlatformNameResolver_Linux.h"
#include "PlatformProcessLauncher_Linux.h"
#include "PlatformRegistryStore_Linux.h"
#include "PlatformStoreLibraries_Linux.h"
#include "PlatformUrlOpener_Linux.h"

#include <memory>

class PlatformServices_Linux {
public:
    // The folder, below the user's configuration folder, that holds the stored settings.
    static constexpr const char* kSettingsFolderName = "Pellomar Games";

    PlatformServices_Linux();
    PlatformServices_Linux(const PlatformServices_Linux&) = delete;
    PlatformServices_Linux& operator=(const PlatformServices_Linux&) = delete;

    // The bundle over these services and the given message box (which may be null).
    PlatformServices GetServices(PlatformMessageBox* messageBox);

private:
    PlatformEnvironment_Linux mEnvironment;
    PlatformFolders_Linux mFolders;
    PlatformLocale_Linux mLocale;
    PlatformMachine_Linux mMachine;
    std::unique_ptr<PlatformRegistryStore_Linux> mpRegistry;
    PlatformNameResolver_Linux mResolver;
    PlatformUrlOpener_Linux mUrlOpener;
    PlatformProcessLauncher_Linux mProcessLauncher{mEnvironment};
    PlatformStoreLibraries_Linux mStoreLibraries;
};
