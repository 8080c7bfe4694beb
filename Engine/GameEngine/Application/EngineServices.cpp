/*
 * Brings the engine's core services up and down as a fixed chain of small static steps, which
 * Start and Stop run in order. Later steps rely on what earlier ones made, and many look a service
 * up through its Get and skip their work when it is null. Some steps also install function
 * pointers through which the handle cache and its memory policy reach GameEngine and the helpers
 * here; shut-down takes them out again. The only state kept in this unit is the cache manager and
 * the started flag.
 */
#include "GameEngine/Application/EngineServices.h"

#include "Animation/AnimatedValueTypeRegistration.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/LargeBlockHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadPool.h"
#include "Core/Time/FrameClock.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/ResourceFramer/ResourceServiceHooks.h"
#include "Input/InputTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Types/EngineTypeRegistration.h"
#include "Resources/Locations/ResourceAddressTable.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/CachePageAllocator.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DiskCache.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/ResourceSystem.h"

#include "CVPlatform.h"
#include "CrashHandler.h"
#include "ResourceDirectory.h"

#include <cstdint>

namespace {

// The manager of the handle-object cache, made by CreateHandleCache.
HandleObjectCache* gpHandleCache = nullptr;
// Written only as the last act of Start and of Stop, so it still reads false during Start and true
// during Stop. A caller that runs the pieces one by one leaves it unchanged.
bool gbStarted = false;

// A queue drains everything it holds at shut-down.
constexpr int32_t kDrainAll = 0x7FFFFFFF;

void PrepareEngineThread() {
    CrashHandler::PrepareThread();
}

// The memory policy's container-page trim: the free pages of in-memory source copies first,
// then, for what that leaves, the decoded chunks the container cache keeps.
void TrimContainerPages(uint64_t bytes) {
    uint64_t freed = 0;
    if (CachePageAllocator* pages = CachePageAllocator::Get()) {
        freed = pages->Trim(bytes);
    }
    // Also guards the unsigned subtraction below. Asked for 1000 bytes with 300 freed, the
    // container cache is asked for 700; with 1200 freed, bytes - freed would wrap to a huge count.
    // Without a page allocator freed stays 0 and the cache gets the whole request.
    if (freed >= bytes) {
        return;
    }
    if (DataStreamContainerCache* cache = DataStreamContainerCache::Get()) {
        cache->Trim(bytes - freed);
    }
}

// A handle's save of the preferences' record: the preferences are written to the user's
// preferences file, as SavePrefs does, since their record lives in memory only.
bool SavePreferencesRecord(const HandleObjectInfo* record, bool* saved) {
    // False means the record is not the preferences' one, and *saved is left untouched. Null is
    // refused before the comparison, so it cannot match preferences that have no record.
    if (record == nullptr || record != GameEngine::GetPreferences().GetHandleObjectInfo()) {
        return false;
    }
    *saved = EnginePreferences::SavePreferences();
    // True only says that the record was dealt with here. A save that did not start, as under
    // "autorun.exe", still returns true, with *saved false.
    return true;
}

} // namespace

void EngineServices::Start(const Options& options) {
    ResetThreadRegistry();
    InitializeAllocators();
    CreateSyncEventPool();
    InitializeThreadRegistry();
    InitializeAddressTable();
    CreateEventLogRegistry();
    RegisterTypes();
    StartFrameClock();
    CreateHandleCache();
    CreatePlatform();
    CreateJobs();
    CreateLargeBlockHeap();
    OpenActionQueues();
    CreateStreamServices();
    CreateMasterLocation();
    // The order matters: the platform names the folders, the framer runs their descriptions, and
    // only then are unresolved sets tried again. With the option off, none of the game, user or
    // temporary folders is set up, but the disk cache is still configured below.
    if (options.mbConfigureLocations) {
        RegisterGameDirectories();
        RunResourceFramer();
        RetryUnresolvedSets();
        MountUserLocation(options.mProjectName);
        MountTempLocation(options.mProjectName);
    }
    ConfigureDiskCache(options.mProjectName);
    gbStarted = true;
}

// Queued actions run first, while the handle cache, locations and jobs they may use still exist.
// Handles go before the locations, and the allocators go last.
void EngineServices::Stop() {
    DrainAndCloseActionQueues();
    ReleaseCipher();
    DestroyHandleCache();
    DestroyLocations();
    DestroyJobsAndPlatform();
    ShutdownRegistries();
    gbStarted = false;
}

bool EngineServices::IsStarted() {
    return gbStarted;
}

// --- Start-up pieces ---

void EngineServices::ResetThreadRegistry() {
    // The registry is rebuilt only in InitializeThreadRegistry, once the allocators and the event
    // pool exist.
    if (Thread::IsRegistryInitialized()) {
        Thread::ShutdownRegistry();
    }
}

void EngineServices::InitializeAllocators() {
    // The heap behind the asynchronous-loading allocator (I/O buffers, container streams).
    AsyncLoadingHeap::Create();
    CVAllocatorsInitialize();
}

void EngineServices::CreateSyncEventPool() {
    SyncEventPool::Create();
}

void EngineServices::InitializeThreadRegistry() {
    Thread::InitializeRegistry();
}

void EngineServices::InitializeAddressTable() {
    ResourceAddressTable::Initialize();
}

void EngineServices::CreateEventLogRegistry() {
    EventLog::CreateRegistry();
}

void EngineServices::RegisterTypes() {
    InstallInputTypeRegistration();
    InstallKeyframedValueTypeRegistration();
    RegisterEngineTypes();
    ResourceSystem::RegisterTypes();
}

void EngineServices::StartFrameClock() {
    FrameClock::Start();
}

void EngineServices::CreateHandleCache() {
    HandleObjectCache::CreateTable();
    // A second call keeps the existing manager. DestroyHandleCache sets the pointer back to null,
    // so a restart makes a new one.
    if (gpHandleCache == nullptr) {
        gpHandleCache = new HandleObjectCache();
    }
    HandleObjectInfo::SetGameFrameQuery(&GameEngine::GetFrameNumber);
    HandleObjectInfo::SetPreferencesSave(&SavePreferencesRecord);
    // The current hooks are read, changed and written back, so hooks set elsewhere survive; a
    // fresh Hooks object would clear them.
    HandleObjectCachePolicy::Hooks hooks = HandleObjectCachePolicy::GetHooks();
    hooks.mpGetFrameDelta = &GameEngine::GetFrameDelta;
    hooks.mpGetTimeScale = &GameEngine::GetTimeScale;
    hooks.mpGetTotalGameTime = &GameEngine::GetTotalGameTime;
    hooks.mpGetFrameCount = &GameEngine::GetFrameNumber;
    hooks.mpTrimContainerPages = &TrimContainerPages;
    HandleObjectCachePolicy::SetHooks(hooks);
}

void EngineServices::CreatePlatform() {
    CVPlatform::Create();
}

void EngineServices::CreateJobs() {
    // Every engine thread made from here on gets the crash handler's preparation first.
    Thread::SetStartHook(&PrepareEngineThread);
    ThreadPoolCreateDefault();
    JobScheduler::Create();
    JobCallbacks::Create();
}

void EngineServices::CreateLargeBlockHeap() {
    LargeBlockHeap::Create();
}

void EngineServices::OpenActionQueues() {
    MTQueuedActionQueues::Initialize();
}

void EngineServices::CreateStreamServices() {
    CachePageAllocator::Create();
    DataStreamContainerCache::Create(DataStreamContainerCache::kDefaultPageSize,
                                     DataStreamContainerCache::kDefaultEntryCount);
    DiskCache::Create();
    ResourceServiceHooks::Install();
    // Also becomes the platform's game-directory sink.
    ResourceFramer::Create();
    // The first start takes the keys out of the environment; a restart finds the variables gone
    // and keeps what was taken.
    CryptoKeys::TakeFromEnvironment();
    Blowfish::InitGlobal();
}

void EngineServices::CreateMasterLocation() {
    ResourceSystem::CreateMasterLocation();
}

// The folders reach the resource framer through the platform's sink, so both the platform and the
// stream services must exist by now.
void EngineServices::RegisterGameDirectories() {
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->RegisterGameDirectories();
    }
}

void EngineServices::RunResourceFramer() {
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        framer->Run();
    }
}

// Comes after the framer, whose descriptions may have added what a set was still lacking.
void EngineServices::RetryUnresolvedSets() {
    ResourcePatchSet::RetryUnresolved();
}

void EngineServices::MountUserLocation(const String& projectName) {
    CVPlatform* platform = CVPlatform::Get();
    if (platform == nullptr) {
        return;
    }
    Ptr<ResourceConcreteLocation> location = platform->CreateUserLocation(Symbol("<User>/"), projectName);
    // Without a user location nothing is mounted and start-up goes on;
    // EnginePreferences::LoadUserPreferences then returns false.
    if (location) {
        platform->OnUserLocationReady();
        ResourceSystem::MountUserLocation(location);
    }
}

void EngineServices::MountTempLocation(const String& projectName) {
    CVPlatform* platform = CVPlatform::Get();
    if (platform == nullptr) {
        return;
    }
    Ptr<ResourceConcreteLocation> location = platform->CreateTempLocation(Symbol("<Temp>/"), projectName);
    if (location) {
        ResourceSystem::MountTempLocation(location);
    }
}

void EngineServices::ConfigureDiskCache(const String& projectName) {
    // No "<DiskCache>/" location (none on this platform): the cache stays off for the run, so
    // containers keep reading their sources and nothing waits for a copy.
    CVPlatform* platform = CVPlatform::Get();
    Ptr<ResourceConcreteLocation> location;
    if (platform != nullptr) {
        location = platform->CreateDiskCacheLocation(Symbol(DiskCache::kLocationName), projectName);
    }
    // A missing platform object leaves location null as well, so both cases end here. Nothing in
    // this step turns the cache back on; a restart creates it anew after DestroyLocations.
    if (!location) {
        if (DiskCache* cache = DiskCache::Get()) {
            cache->SetDisabled(true);
        }
    }
}

// --- Shut-down pieces ---

void EngineServices::DrainAndCloseActionQueues() {
    // The second queue is drained before the first, so anything its actions add to the first queue
    // still runs in the next call.
    MTQueuedActionQueues::ProcessSecond(kDrainAll);
    MTQueuedActionQueues::ProcessFirst(kDrainAll);
    MTQueuedActionQueues::Shutdown();
}

void EngineServices::ReleaseCipher() {
    Blowfish::ReleaseGlobal();
}

void EngineServices::DestroyHandleCache() {
    // Bundle jobs may still be working with cached objects, so they finish before the cache is
    // taken apart.
    ResourceBundle::WaitForAllPendingJobs();
    // Lets go of the engine's own handle while the table that holds its record still exists.
    GameEngine::SetPreferences(Handle<PropertySet>());
    delete gpHandleCache;
    gpHandleCache = nullptr;
    HandleObjectCache::DestroyTable();
    // The hooks and queries are removed after the manager and table, so that the teardown above
    // can still call them.
    HandleObjectCachePolicy::ResetHooks();
    HandleObjectInfo::SetGameFrameQuery(nullptr);
    HandleObjectInfo::SetPreferencesSave(nullptr);
}

void EngineServices::DestroyLocations() {
    ResourceFramer::Destroy();
    // The disk cache gives up its location before the locations and directories are destroyed, but
    // the object itself stays until the container cache is gone.
    if (DiskCache* cache = DiskCache::Get()) {
        cache->ReleaseLocation();
    }
    ResourceConcreteLocation_Bundle::DestroyAll();
    ResourcePatchSet::DestroyAll();
    ResourceLogicalLocation::DestroyAll();
    ResourceDirectory::ReleaseAll();
    ResourceSystem::ReleaseMasterLocation();
    DataStreamContainerCache::Destroy();
    ResourceServiceHooks::Remove();
    DiskCache::Destroy();
    // Created first among the stream services and destroyed last, so its pages outlive the caches.
    CachePageAllocator::Destroy();
}

void EngineServices::DestroyJobsAndPlatform() {
    JobCallbacks::Destroy();
    JobScheduler::Destroy();
    ThreadPoolDestroyDefault();
    // Cleared only once the pool is destroyed, so no pool thread can start without the crash
    // handler's preparation.
    Thread::SetStartHook(nullptr);
    CVPlatform::Destroy();
    LargeBlockHeap::Destroy();
    // The type descriptions outlast the handle cache, locations and jobs, whose teardown may still
    // need them.
    MetaClassDescription::ShutdownRegistry();
}

// Undoes the first start-up steps in exact reverse, from the event logs back to the loading heap.
// The heap goes after the allocators because one of them draws on it.
void EngineServices::ShutdownRegistries() {
    EventLog::DestroyRegistry();
    ResourceAddressTable::Shutdown();
    Thread::ShutdownRegistry();
    SyncEventPool::Destroy();
    CVAllocatorsShutdown();
    AsyncLoadingHeap::Destroy();
}
