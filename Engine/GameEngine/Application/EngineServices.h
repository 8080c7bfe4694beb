// EngineServices: the core services of the engine without a window, scripts or a game: the
// thread registry and allocators, the event pool and event logs, the reflected types, the
// frame clock, the handle-object cache, the platform object, the thread pool and job
// scheduler, the large-block heap, the main-thread action queues, the stream services and
// ciphers, and the resource locations ("<>", the game folders, "<User>" and "<Temp>").
//
// Start brings them up in the engine's start-up order and Stop takes them down in its
// shut-down order; the engine's own start-up and shut-down call the same pieces at their
// steps, between the steps of the subsystems above. A tool or a test that reads game files
// needs only:
//
//     EngineServices::Start();   // after CVPlatform::SetFactory when the machine's folders matter
//     ... Handle<T>(name), bundles, property sets ...
//     EngineServices::Stop();
//
// Invariant: after Start every service above exists and names resolve through "<>"; after
// Stop none does, and Start may run again (the engine's restart does exactly that).
//
// Threads: main thread only; Start and Stop run while no other engine thread uses them.
#pragma once

#include "Core/String.h"

class EngineServices {
public:
    EngineServices() = delete;

    struct Options {
        // Hands the working directory and its folders to the locations and runs the resource
        // descriptions found there; mounts the user and temporary folders the platform
        // object gives.
        bool mbConfigureLocations = true;
        // The project name given with the user and temporary folders.
        String mProjectName = "default";
    };

    static void Start(const Options& options);
    static void Start() { Start(Options()); }
    static void Stop();
    static bool IsStarted();

    // --- The pieces, in their order, for start-up. Each runs once per start. ---
    static void ResetThreadRegistry();      // a registry left from before is rebuilt below
    static void InitializeAllocators();     // CVAllocatorsInitialize
    static void CreateSyncEventPool();      // SyncEventPool
    static void InitializeThreadRegistry(); // the calling thread becomes the main thread
    static void InitializeAddressTable();   // resource address interning
    static void CreateEventLogRegistry();   // event logs
    static void RegisterTypes();            // engine types, animated values, resource system types
    static void StartFrameClock();          // the frame clock's reference time becomes now
    static void CreateHandleCache();        // table, manager, frame query, memory policy hooks
    static void CreatePlatform();           // CVPlatform::Create with the installed factory
    static void CreateJobs();               // thread pool, job scheduler, job callbacks
    static void CreateLargeBlockHeap();
    static void OpenActionQueues();
    static void CreateStreamServices();    // container and disk caches, the resource framer,
                                           // keys from the environment, the cipher
    static void CreateMasterLocation();    // "<>"
    static void RegisterGameDirectories(); // the working directory's folders, to the framer
    static void RunResourceFramer();       // the "_res*.lua" descriptions of those folders
    static void RetryUnresolvedSets();
    static void MountUserLocation(const String& projectName);
    static void MountTempLocation(const String& projectName);
    static void ConfigureDiskCache(const String& projectName); // off without "<DiskCache>/"

    // --- The pieces of shut-down, in their order. ---
    static void DrainAndCloseActionQueues(); // both queues run out, then shut and cleared
    static void ReleaseCipher();
    static void DestroyHandleCache();     // waits for bundle jobs first
    static void DestroyLocations();       // bundles, sets, logical locations, directories, caches
    static void DestroyJobsAndPlatform(); // jobs, platform object, large-block heap, types
    static void ShutdownRegistries();     // event logs, addresses, threads, events, allocators
};
