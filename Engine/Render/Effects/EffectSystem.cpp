/*
 * Ties the effect cache to engine start, frame, scene switch and shut-down. It holds no state of
 * its own: each call fetches the current cache from K4EffectCache::Get, and the per-frame, scene
 * and query calls do nothing or return 0 when there is none. Startup builds in the order cache,
 * packages, preload recorder, vertex state source, and Shutdown takes these down in reverse. The
 * cache can also be made and destroyed through the hooks installed in EffectTables.
 */
#include "Render/Effects/EffectSystem.h"

#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/Preload/K4EffectPreload.h"

void EffectSystem::InstallTableHooks() {
    // Both hooks must be null: a caller that installed just one of them keeps its pair unchanged.
    if (EffectTables::GetCacheHooks().mpCreateIfNone == nullptr &&
        EffectTables::GetCacheHooks().mpDestroy == nullptr) {
        EffectTables::CacheHooks hooks;
        hooks.mpCreateIfNone = &EffectSystem::CreateCacheIfNone;
        hooks.mpDestroy = &K4EffectCache::Destroy;
        EffectTables::SetCacheHooks(hooks);
    }
}

// Called both as a table hook and from Startup, so whichever runs second finds the cache and
// leaves it as it is.
void EffectSystem::CreateCacheIfNone() {
    if (K4EffectCache::Get() == nullptr) {
        K4EffectCache::Create();
    }
}

void EffectSystem::Startup() {
    CreateCacheIfNone();
    K4EffectCache::LoadPackages();
    // The preload recorder follows the packages.
    K4EffectPreload::Initialize();
    // Draws find their device vertex states in the cache.
    EffectDraw::SetVertexStateSource(&K4EffectCache::LookupVertexState);
}

void EffectSystem::Shutdown() {
    // Draws must stop looking up vertex states in the cache before the cache is destroyed below.
    EffectDraw::SetVertexStateSource(nullptr);
    // The recorder goes before the cache (its entries point at the cache's layouts).
    K4EffectPreload::Shutdown();
    K4EffectCache::Destroy();
}

void EffectSystem::WaitForPendingJobs() {
    if (K4EffectCache* cache = K4EffectCache::Get()) {
        cache->WaitForPendingJobs();
    }
}

void EffectSystem::UpdateFrame(uint32_t horizon, uint32_t completedGpuFrame) {
    // The cache is looked up on each call and not kept, because a restart destroys the object and
    // makes another.
    if (K4EffectCache* cache = K4EffectCache::Get()) {
        cache->Update(horizon, completedGpuFrame, 50);
    }
}

void EffectSystem::BeginSceneSwitch() {
    // The cache may be missing at either end of a switch; the matching call is then skipped
    // without an error.
    if (K4EffectCache* cache = K4EffectCache::Get()) {
        cache->BeginPreload();
    }
}

void EffectSystem::EndSceneSwitch() {
    if (K4EffectCache* cache = K4EffectCache::Get()) {
        cache->EndPreload();
    }
}

int32_t EffectSystem::GetPendingCount() {
    K4EffectCache* cache = K4EffectCache::Get();
    if (cache == nullptr) {
        return 0;
    }
    // The cache reports its counters as a whole, so the full set is fetched for this one number.
    K4EffectCacheStats stats;
    cache->GetStats(stats);
    return stats.mPending;
}
