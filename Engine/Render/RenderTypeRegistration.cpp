/*
 * Puts the render library's types and callbacks in place for the reflection and resource systems.
 * RegisterRenderTypes walks a table of description getters, while InstallRenderResourceHooks hands
 * out small functions that those systems call back later. The texture hooks reach their object
 * through TextureOf, and the memory hook ends in ReleaseGraphicsMemory, which takes from the
 * cheapest source first and then from two pools by age. The code keeps no mutable state of its
 * own: what it changes lives in the classes it calls.
 */
#include "Render/RenderTypeRegistration.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Containers/Templates/Vector.h"
#include "Core/Time/LowMemory.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXViewRecords.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/VertexFormats.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Lighting/K4LightSceneInternalData.h"
#include "Render/Lighting/LightProbeData.h"
#include "Render/Lighting/TetrahedralMeshData.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/Mesh/K4MeshRecords.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/Text/Font.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
// Holds addresses of getters, not descriptions, so the table is a compile-time constant and no
// description is fetched until RegisterRenderTypes calls through it.
constexpr DescriptionGetter kRenderTypes[] = {
    &GetMetaClassDescription<RenderSwizzleParams>,
    &GetMetaClassDescription<K4Texture::StreamHeader>,
    &GetMetaClassDescription<K4Texture::RegionStreamHeader>,
    &GetMetaClassDescription<K4Texture::AuxiliaryData>,
    &GetMetaClassDescription<K4Texture>,
    &GetMetaClassDescription<Handle<K4Texture>>,
    &GetMetaClassDescription<HandleLock<K4Texture>>,
    &GetMetaClassDescription<DCArray<Handle<K4Texture>>>,
    &GetMetaClassDescription<GFXPlatformAttributeParams>,
    &GetMetaClassDescription<K4GFXBuffer>,
    &GetMetaClassDescription<K4GFXVertexState>,
    &GetMetaClassDescription<DCArray<GFXTextureSRView>>,
    &GetMetaClassDescription<DCArray<GFXTextureUAView>>,
    &GetMetaClassDescription<DCArray<GFXTextureRTView>>,
    &GetMetaClassDescription<DCArray<GFXTextureDSView>>,
    &GetMetaClassDescription<DCArray<GFXBufferSRView>>,
    &GetMetaClassDescription<DCArray<GFXBufferUAView>>,
    &GetMetaClassDescription<DCArray<GFXRenderStateRecord>>,
    &GetMetaClassDescription<DCArray<GFXSamplerStateRecord>>,
    &GetMetaClassDescription<BlendMode>,
    &GetMetaClassDescription<Handle<BlendMode>>,
    &GetMetaClassDescription<DCArray<RenderTargetStackEntry>>,
    &GetMetaClassDescription<K4MeshData>,
    &GetMetaClassDescription<D3DMesh>,
    &GetMetaClassDescription<Handle<D3DMesh>>,
    &GetMetaClassDescription<List<Handle<D3DMesh>>>,
    &GetMetaClassDescription<List<Handle<K4Texture>>>,
    &GetMetaClassDescription<DCArray<K4MeshBatch>>,
    &GetMetaClassDescription<DCArray<K4MeshEffectPreloadEntry>>,
    &GetMetaClassDescription<DCArray<K4MeshEffectPreloadDynamicFeatures>>,
    &GetMetaClassDescription<DCArray<Ptr<K4GFXVertexState>>>,
    &GetMetaClassDescription<Set<K4Texture*>>,
    &GetMetaClassDescription<Map<int, K4Texture*>>,
    &GetMetaClassDescription<Set<const GFXPlatformVertexLayout*>>,
    &GetMetaClassDescription<DCArray<K4EffectPreloadEntry>>,
    &GetMetaClassDescription<Vector<K4EffectPreloadEntryLight>>,
    &GetMetaClassDescription<Map<Symbol, Vector<K4EffectPreloadEntryLight>>>,
    &GetMetaClassDescription<Font::GlyphInfo>,
    &GetMetaClassDescription<Map<uint32_t, Font::GlyphInfo>>,
    &GetMetaClassDescription<Map<ULong32, Font::GlyphInfo>>,
    &GetMetaClassDescription<Font>,
    &GetMetaClassDescription<Handle<Font>>,
    &GetMetaClassDescription<ParticleSprite::Animation>,
    &GetMetaClassDescription<DCArray<ParticleSprite::Animation>>,
    &GetMetaClassDescription<SArray<Handle<K4Texture>, 1>>,
    &GetMetaClassDescription<ParticleSprite>,
    &GetMetaClassDescription<Handle<ParticleSprite>>,
    &GetMetaClassDescription<K4LightSceneInternalData>,
    &GetMetaClassDescription<TetrahedralMeshData>,
    &GetMetaClassDescription<LightProbeData>,
    &GetMetaClassDescription<Handle<LightProbeData>>,
    &GetMetaClassDescription<LightProbeData::Tetrahedra>,
    &GetMetaClassDescription<LightProbeData::ProbeSH>,
    &GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>,
    &GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>,
    &GetMetaClassDescription<SArray<float, 9>>,
};

// Gives the texture behind a handle's info, or null. The type test must come before the cast,
// because static_cast checks nothing at run time. Descriptions are compared by address, so only an
// info described as exactly K4Texture passes. The object pointer itself can also be null, so
// callers test the result.
K4Texture* TextureOf(HandleObjectInfo* info) {
    if (info == nullptr || info->GetTypeDescription() != GetMetaClassDescription<K4Texture>()) {
        return nullptr;
    }
    return static_cast<K4Texture*>(info->GetObjectPointer());
}

} // namespace

void RegisterRenderTypes() {
    // A render state made by reflection starts as the device's default state.
    K4RenderStateBlock::SetDescribedDefault(RenderStateFields::Default());
    for (DescriptionGetter getter : kRenderTypes) {
        // The call is made for its effect alone; the description it returns is not needed here.
        getter();
    }
    K4MaterialDataOps::InstallOperations();
}

// Frees in order of cost and stops once the request is met. The last step may overshoot, so the
// result can exceed bytes; it can also fall short when the pools run out. With bytes at 0 the
// recycled blocks are still released, but nothing else is.
uint64_t ReleaseGraphicsMemory(uint64_t bytes) {
    // Decided once and kept, so that Suspend and Resume stay paired even if the thread's state
    // reads differently later. A return added between the two would leave the render thread
    // suspended.
    const bool park = RenderThread::IsStarted() && !RenderThread::CanUseDevice();
    if (park) {
        RenderThread::Suspend();
    }
    // Free recycled blocks and dynamic draw data a few frames old are cheap to make again: they
    // go first.
    uint64_t freed = K4GFXResource::ReleaseRecycledBlocks();
    // The test also keeps the unsigned subtraction from wrapping: with 100 asked and 30 freed, 70
    // is requested; with 130 freed, the step is skipped.
    if (freed < bytes) {
        freed += DynamicDrawPool::FreeMemory(bytes - freed);
    }
    GFXBufferCache* cache = GFXBufferCache::Get();
    // Once set, targets are left out for the rest of this call. Otherwise the loop could pick the
    // same unreleasable target forever, with freed never growing.
    bool targetsBusy = false;
    while (freed < bytes) {
        uint32_t targetFrame = 0;
        uint32_t cacheFrame = 0;
        // Each frame number is meaningful only when its flag is true, so the comparison below
        // looks at the flags first.
        const bool target = !targetsBusy && RenderTargetPool::GetOldestFreeFrame(targetFrame);
        const bool cached = cache != nullptr && cache->GetOldestFreeFrame(cacheFrame);
        if (!target && !cached) {
            break;
        }
        // The older entry goes first, and a tie goes to the target: frames 40 and 42 release the
        // target, 42 and 40 the cache entry.
        if (target && (!cached || targetFrame <= cacheFrame)) {
            const int32_t before = RenderTargetPool::GetFreeCount();
            // Asks for the least amount, so the ages of both pools are compared again after each
            // release.
            freed += RenderTargetPool::ReleaseMemory(1);
            // The oldest target is still in use by the GPU: the rest wait for a later call.
            targetsBusy = RenderTargetPool::GetFreeCount() == before;
        } else {
            // Reached only with cached true, which implies that cache is not null.
            freed += cache->ReleaseMemory(1);
        }
    }
    if (park) {
        RenderThread::Resume();
    }
    return freed;
}

bool IsTextureMemoryTight() {
    // The engine heap is the memory manager: tight under a low-memory warning of this frame or
    // past 90% of its budget (no budget known counts as tight).
    const uint64_t budget = HandleObjectCachePolicy::GetHeapBudget();
    // Dividing before multiplying cannot overflow, at the price of rounding down: a budget of 1005
    // gives a limit of 900. The comparison is strict, so exactly 900 is not yet tight.
    return budget == 0 || LowMemory::GetFrameWarnings() > 0 ||
           HandleObjectCachePolicy::GetHeapAllocated() > budget / 10 * 9;
}

void InstallRenderResourceHooks() {
    K4Texture::SetMemoryTightQuery(&IsTextureMemoryTight);

    // Works on a copy of the current hooks, so entries not set here keep their values. Nothing
    // takes effect until SetHooks receives the copy.
    AsyncLoadManager::Hooks loader = AsyncLoadManager::GetHooks();
    loader.mpIsTextureClass = [](MetaClassDescription* type) {
        return type == GetMetaClassDescription<K4Texture>();
    };
    // A null info or an object of another class counts as not streaming.
    loader.mpIsTextureStreaming = [](HandleObjectInfo* info) {
        K4Texture* texture = TextureOf(info);
        return texture != nullptr && texture->IsStreamingTowardRequest();
    };
    loader.mpTouchTextureForFrame = [](HandleObjectInfo* info) {
        // The frame context is asked for only when there is a texture to mark.
        if (K4Texture* texture = TextureOf(info)) {
            texture->TouchForFrame(RenderThread::GetCurrentFrameContext());
        }
    };
    AsyncLoadManager::SetHooks(loader);

    HandleObjectCachePolicy::Hooks policy = HandleObjectCachePolicy::GetHooks();
    // The wrapper drops the count of freed bytes, as this hook returns nothing.
    policy.mpReleaseGraphicsMemory = [](uint64_t bytes) { ReleaseGraphicsMemory(bytes); };
    HandleObjectCachePolicy::SetHooks(policy);
}
