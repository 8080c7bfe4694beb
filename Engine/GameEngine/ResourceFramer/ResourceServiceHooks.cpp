#include "GameEngine/ResourceFramer/ResourceServiceHooks.h"

#include "GameEngine/Sound/SoundSystem.h"
#include "Resources/Streams/DiskCache.h"
#include "Resources/System/ResourcePatchSet.h"

#include "CVPlatform.h"

#include <cstdint>

namespace {

bool PlatformDiskCacheFreeSpace(uint64_t& freeBytes) {
    CVPlatform* platform = CVPlatform::Get();
    return platform != nullptr && platform->GetDiskCacheFreeSpace(freeBytes);
}

void PlatformDiskCacheChanged() {
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OnDiskCacheChanged();
    }
}

// Locations or patch sets changed: the sound loader checks where its sounds are, and the
// event-bank maps are read again (at the next frame, or by the next sound system).
void NotifySoundMappingChanged() {
    if (SoundSystem* sound = SoundSystem::Get()) {
        sound->RequestLocationRecheck();
    }
    SoundSystem::RequestBankMapRescan();
}

void UpdateServiceDiskCache() {
    if (DiskCache* cache = DiskCache::Get()) {
        cache->Update();
    }
}

} // namespace

namespace ResourceServiceHooks {

void Install() {
    DiskCache::SetPlatformHooks(&PlatformDiskCacheFreeSpace, &PlatformDiskCacheChanged);
    ResourcePatchSet::SetRefreshHooks(&NotifySoundMappingChanged, &UpdateServiceDiskCache);
}

void Remove() {
    DiskCache::SetPlatformHooks(nullptr, nullptr);
    ResourcePatchSet::SetRefreshHooks(nullptr, nullptr);
}

} // namespace ResourceServiceHooks
