// EffectSystem: the effect cache's place in the engine's life: its start (the cache exists
// and reads every shader package the master location shows), its end (every creation job
// finished, the cache and its device objects gone before the device), and the hooks through
// which the engine reaches it (the tables create it, resource runs hand it new packages, the
// render thread runs its eviction once per executed frame, scene switches bracket preloading,
// the script layer reads its pending count).
//
// Threads: the main thread, except the frame hook, which the render thread calls.
#pragma once

#include <cstdint>

class EffectSystem {
public:
    // Installs CreateCacheIfNone and K4EffectCache::Destroy as the effect tables' cache hooks,
    // unless hooks are installed already: the tables then make the cache at every start (in
    // the load context "Utility") and destroy it at the final shut-down.
    static void InstallTableHooks();
    // Makes the cache object when none exists; nothing when it does.
    static void CreateCacheIfNone();
    // Makes the cache when none exists, reads the packages, then makes the preload recorder.
    static void Startup();
    // Destroys the preload recorder, then waits for the cache's jobs and destroys the cache
    // (also on a restart: the next start makes both again and reads the packages afresh).
    static void Shutdown();
    // Waits for every creation job of the cache; nothing without one.
    static void WaitForPendingJobs();
    // Render thread, once per executed frame: eviction with the release horizon and the
    // completed GPU frame, at most 50 programs.
    static void UpdateFrame(uint32_t horizon, uint32_t completedGpuFrame);
    // Scene switches: the preloading of the new scene pins the programs it looks up.
    static void BeginSceneSwitch();
    static void EndSceneSwitch();
    // Programs whose creation is pending (0 without a cache).
    static int32_t GetPendingCount();
};
