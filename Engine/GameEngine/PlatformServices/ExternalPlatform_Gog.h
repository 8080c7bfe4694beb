// ExternalPlatform_Gog: the process's GOG Galaxy state. Something creates the marker; the next
// Update tries to start GOG Galaxy, once per process: the library comes from the store-library
// service (StorePlatforms), then "platform.prop" must give a client id or secret, Init runs
// with them, and once the statistics interface answers the achievement manager is made and
// installed. While started, every Update runs the manager's frame step (sign-in, stores, the
// library's pump); an exception from GOG Galaxy there is dropped.
//
// "Library found" is set as soon as the library loads and never cleared, even when the start
// then fails; "started" is set only by a full start (it is what IsRunningGog reports). A failed
// start frees the library.
//
// Threads: main thread only; no locks.
#pragma once

#include "Core/String.h"

class GogAchievementManager;

class ExternalPlatform_Gog {
public:
    // The configuration file path Init is given.
    static constexpr const char* kConfigFilePath = ".";

    ExternalPlatform_Gog() = delete;

    static void Create();
    static void Update();
    // Shows the page in the GOG Galaxy overlay; false unless its overlay is initialised.
    static bool OpenURLInOverlay(const String& url);
    // The game language the GOG Galaxy client reports for the running game ("english",
    // "chinese (simplified)" ...); empty unless started and it gives one without an error.
    static String GetCurrentGameLanguage();
    static void Shutdown();

    static bool IsLibraryFound();
    static bool IsStarted();
    static bool IsLoadAttempted();
    static GogAchievementManager* GetManager();

    // For tests, as ExternalPlatform_Steam::ForgetStartAttempt; also forgets library found.
    static void ForgetStartAttempt();
};
