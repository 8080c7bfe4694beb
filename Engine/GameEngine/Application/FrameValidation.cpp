#include "GameEngine/Application/FrameValidation.h"

#include "Containers/Templates/Periodic.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Diagnostics/PerfCounter.h"
#include "Core/Memory/LargeBlockHeap.h"
#include "Core/Memory/StringHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Time/FrameStats.h"
#include "Core/Time/LowMemory.h"
#include "GameEngine/Animation/Skeleton/SkeletonMatrixHeap.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "GameEngine/EventLog/EventLogThreadStack.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Rail.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/PlatformServices/GogAchievementManager.h"
#include "GameEngine/PlatformServices/RailAchievementManager.h"
#include "GameEngine/PlatformServices/SteamAchievementManager.h"
#include "GameEngine/Scene/Scene.h"
#include "Input/Cursor.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Resources/Locations/ResourceAddressTable.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/System/SaveLoadManager.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<FrameValidation::Validator>& Validators() {
    static std::vector<FrameValidation::Validator> validators;
    return validators;
}

} // namespace

void FrameValidation::AddValidator(Validator validator) {
    std::vector<Validator>& validators = Validators();
    if (validator != nullptr &&
        std::find(validators.begin(), validators.end(), validator) == validators.end()) {
        validators.push_back(validator);
    }
}

void FrameValidation::ValidateScenes() {
    if (!kEngineValidate) {
        return;
    }
    for (const Scene& scene : Scene::GetOpenScenes()) {
        scene.Validate();
    }
    for (const Scene& scene : Scene::GetAsyncAddScenes()) {
        scene.Validate();
    }
    for (const Scene& scene : Scene::GetAsyncRemoveScenes()) {
        scene.Validate();
    }
}

void FrameValidation::ValidateEngineState() {
    if (!kEngineValidate) {
        return;
    }
    // Not walked here: the asynchronous loader, the disk cache, the patch sets and the logical
    // locations, whose checks copy their lists (their tests validate them), since a steady
    // frame takes nothing from the engine heap.
    // The heaps and pools.
    StringHeap::Validate();
    LargeBlockHeap::Validate();
    SyncEventPool::Validate();
    SkeletonMatrixHeap::Validate();
    // The handle cache and what it holds.
    HandleObjectCache::Validate();
    IdRecordRegistry::Validate();
    PropertySet::ValidateLoadedSets();
    MTQueuedActionQueues::Validate();
    // The resource locations.
    ResourceAddressTable::Validate();
    ResourceConcreteLocation::ValidateAll();
    SaveLoadManager::Validate();
    // The input layer.
    InputMapper::ValidateLists();
    Cursor::ValidateAll();
    if (const PlatformInputMapper* platform = PlatformInputMapper::Get()) {
        platform->Validate();
    }
    // The main thread's registries and counters.
    Periodic::Validate();
    PerfCounter::Validate();
    FrameStats::Validate();
    LowMemory::Validate();
    // The game's per-frame managers.
    if (const DlgManager* dialogs = DlgManager::GetGlobal()) {
        dialogs->Validate();
    }
    if (const IdleManager* idles = IdleManager::Get()) {
        idles->Validate();
    }
    // The dialogs' global list (not the dialogs: a loader thread may be reading one).
    Dlg::ValidateLiveList();
    // The effect tables and the shader-program store.
    EffectTables::Validate();
    if (const K4EffectCache* effects = K4EffectCache::Get()) {
        effects->Validate();
    }
    // The one-frame GPU resource cache (its own lock keeps the render thread's returns out).
    if (const GFXBufferCache* buffers = GFXBufferCache::Get()) {
        buffers->Validate();
    }
    // The pooled dynamic draw records (under the pool's lock, as the render thread's trims).
    DynamicDrawPool::Validate();
    // The store platforms' achievement records.
    if (const Steam::AchievementManager* steam = ExternalPlatform_Steam::GetManager()) {
        steam->Validate();
    }
    if (const GogAchievementManager* gog = ExternalPlatform_Gog::GetManager()) {
        gog->Validate();
    }
    if (const RailAchievementManager* rail = ExternalPlatform_Rail::GetManager()) {
        rail->Validate();
    }
    // The event logs: the registry takes its lock, since a job thread may be dispatching to it;
    // the thread stack is this (the main) thread's own, which no other thread touches.
    if (const EventLogRegistry* logs = EventLogRegistry::Get()) {
        logs->Validate();
    }
    if (const EventLogThreadStack* events = EventLogThreadStack::Find()) {
        events->Validate();
    }
    for (Validator validate : Validators()) {
        validate();
    }
}

void FrameValidation::ValidateFrame() {
    if (!kEngineValidate) {
        return;
    }
    ValidateEngineState();
    ValidateScenes();
}
