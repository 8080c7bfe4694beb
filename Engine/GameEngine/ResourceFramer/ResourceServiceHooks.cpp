#include "GameEngine/ResourceFramer/ResourceServiceHooks.h"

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

void UpdateServiceDiskCache() {
    if (DiskCache* cache = DiskCache::Get()) {
        cache->Update();
    }
}

} // namespace

namespace ResourceServiceHooks {

void Install() {
    DiskCache::SetPlatformHooks(&PlatformDiskCacheFreeSpace, &PlatformDiskCacheChanged);
    // The sound system's mapping-changed notice joins here once sound exists.
    ResourcePatchSet::SetRefreshHooks(nullptr, &UpdateServiceDiskCache);
}

void Remove() {
    DiskCache::SetPlatformHooks(nullptr, nullptr);
    ResourcePatchSet::SetRefreshHooks(nullptr, nullptr);
}

} // namespace ResourceServiceHooks
