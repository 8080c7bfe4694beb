// ExternalPlatform_Rail: the process's Rail state. StartExternalPlatforms creates the state
// object; the next Update tries to start Rail, once per process: the library comes from the
// store-library service (StorePlatforms), "platform.prop" must give a non-zero game id, then
// the entry-point holder is made, RailInitialize called and the achievement manager made.
// While Rail runs, every Update fires its events and lets the manager store what it owes.
//
// Every Rail entry point is looked up by name through the holder at each use. A start that
// stops at the game id keeps the library loaded, off, until Shutdown.
//
// Threads: main thread only; no locks.
#pragma once

#include "Core/String.h"

class RailAchievementManager;

class ExternalPlatform_Rail {
public:
    ExternalPlatform_Rail() = delete;

    // Makes the state object (not initialised, no library, no holder) unless it exists.
    static void Create();
    static void Update();
    // Opens the page in Rail's browser; false without a factory or browser helper, or when
    // Rail refuses.
    static bool OpenURLInOverlay(const String& url, bool newTab);
    static void Shutdown();

    // False while the state object does not exist (what IsRunningRail reports).
    static bool IsInitialised();
    static bool IsLoadAttempted();
    // True while the state object holds a loaded library.
    static bool IsLibraryLoaded();
    static RailAchievementManager* GetManager();

    // For tests, as ExternalPlatform_Steam::ForgetStartAttempt.
    static void ForgetStartAttempt();
};
