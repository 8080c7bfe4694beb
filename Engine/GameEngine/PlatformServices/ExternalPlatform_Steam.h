// ExternalPlatform_Steam: the process's Steam state. Something creates the marker (the platform
// object, or StartExternalPlatforms); the next Update tries to start Steam, once per process:
// the library comes from the store-library service (StorePlatforms), Init must succeed, then
// the achievement manager is made, the crash-dump comment set and the crash handler's store
// hook installed, so that crash dumps also go to Steam while it runs. While Steam runs, every
// Update pumps its callbacks and lets the manager store what it owes.
//
// States: no marker; marker, not attempted; attempted and running; attempted and off. A start
// is never retried, and an engine restart keeps all of it (only Shutdown, at process end, tears
// it down). The library is freed when Init fails and at Shutdown.
//
// Threads: main thread only; no locks.
#pragma once

#include "Core/String.h"

namespace Steam {
class AchievementManager;
}

class ExternalPlatform_Steam {
public:
    ExternalPlatform_Steam() = delete;

    // Makes the marker unless it exists.
    static void Create();
    // Without the marker: nothing. The first call with it: the start attempt. While running:
    // the frame's servicing.
    static void Update();
    // Shows the page in the Steam overlay; false unless Steam runs and its overlay is enabled.
    static bool OpenURLInOverlay(const String& url);
    // The game language the Steam client reports ("english", "brazilian" ...); empty unless
    // Steam runs and gives one.
    static String GetCurrentGameLanguage();
    // Destroys the manager, frees the library and removes the marker (when it exists).
    static void Shutdown();

    // True from a successful Init to Shutdown (what IsRunningSteam reports).
    static bool IsInitialised();
    static bool IsLoadAttempted();
    // The manager while Steam runs; null otherwise.
    static Steam::AchievementManager* GetManager();

    // The crash-dump comment: "<branch> - Autobuild - <build id>", at most 1023 bytes.
    static String FormatMiniDumpComment(const String& branch, const char* buildId);

    // Forgets that a start was attempted, so that the next Update tries again. For tests, which
    // run many processes' starts in one; only after Shutdown.
    static void ForgetStartAttempt();
};
