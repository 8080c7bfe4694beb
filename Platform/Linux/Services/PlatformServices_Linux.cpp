/*
 * Builds the services as members of one object and hands out pointers to them, so a bundle from
 * GetServices is usable only while this object lives.
 */
#include "PlatformServices_Linux.h"

// The folders and the locale take mEnvironment, so it must stay declared before them in the class.
PlatformServices_Linux::PlatformServices_Linux() : mFolders(mEnvironment), mLocale(mEnvironment) {
    std::string config;
    // Without a configuration folder the store has no folder and stores nothing.
    mpRegistry = std::make_unique<PlatformRegistryStore_Linux>(
        mFolders.GetConfigFolder(config) ? config + "/" + kSettingsFolderName : std::string());
}

PlatformServices PlatformServices_Linux::GetServices(PlatformMessageBox* messageBox) {
    PlatformServices services;
    services.mpFolders = &mFolders;
    services.mpLocale = &mLocale;
    services.mpMachine = &mMachine;
    services.mpRegistry = mpRegistry.get();
    services.mpResolver = &mResolver;
    services.mpMessageBox = messageBox;
    services.mpUrlOpener = &mUrlOpener;
    services.mpProcessLauncher = &mProcessLauncher;
    services.mpStoreLibraries = &mStoreLibraries;
    return services;
}
