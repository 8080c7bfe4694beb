/*
 * Tracks which texture each render-target id refers to while a frame's passes run. Build copies
 * the registry into three parallel arrays indexed by id, Begin resets them to the registered
 * textures, then Acquire fills a slot on demand while ReleaseUse, MoveRenderTarget and End empty
 * it. GiveBack is the one place a texture returns to the pool; it relies on mpCurrentExternal,
 * which must change together with mpTextures.
 */
#include "Render/Frame/FrameRenderTargetTable.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Frame/RenderTargetTable.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace {

bool IsBackBufferId(int32_t id) {
    return id == eRenderTargetID_BackBuffer || id == eRenderTargetID_BackBufferUnscaled ||
           id == eRenderTargetID_BackBufferHDR || id == eRenderTargetID_BackBufferHDR_MSAA;
}

RenderTargetDesc PoolDescOf(const RenderTargetDescription& description) {
    RenderTargetDesc desc;
    desc.mWidth = description.mWidth;
    desc.mHeight = description.mHeight;
    desc.mDepth = description.mDepth;
    desc.mArraySize = description.mArraySize;
    desc.mMipCount = description.mMipCount;
    // The description's format is a render-target usage code, as the fixed table gives it.
    desc.mUsage = description.mFormat;
    desc.mMultisample = description.mSampleLevel;
    return desc;
}

} // namespace

bool FrameRenderTargetTable::Build(LinearHeap& heap, const RenderTargetRegistry& registry,
                                   const Color& backgroundColor, float hdrColorScale) {
    // Entries and the texture array sit on the frame heap without destructor records.
    static_assert(std::is_trivially_destructible_v<Entry>);
    mpEntries = nullptr;
    mpTextures = nullptr;
    mpCurrentExternal = nullptr;
    mCount = 0;
    // The counters count as already lowered until Build succeeds, so End or LowerCounters on an
    // empty table does nothing.
    mbCountersLowered = true;
    const int32_t count = registry.GetNextId();
    if (count <= 0) {
        return true;
    }
    void* entries = heap.Alloc(sizeof(Entry) * static_cast<uint64_t>(count), alignof(Entry));
    void* textures = entries != nullptr
                         ? heap.Alloc(sizeof(K4Texture*) * static_cast<uint64_t>(count), alignof(K4Texture*))
                         : nullptr;
    // Each allocation is tried only if the one before it worked, so testing the last pointer
    // covers all three.
    void* external = textures != nullptr ? heap.Alloc(static_cast<uint64_t>(count), alignof(bool)) : nullptr;
    if (external == nullptr) {
        registry.LowerCounters();
        return false;
    }
    mpEntries = static_cast<Entry*>(entries);
    mpTextures = static_cast<K4Texture**>(textures);
    mpCurrentExternal = static_cast<bool*>(external);
    const float scale = std::clamp(hdrColorScale, 0.1f, 10.0f);
    for (int32_t id = 0; id < count; ++id) {
        Entry* entry = new (&mpEntries[id]) Entry();
        mpTextures[id] = nullptr;
        mpCurrentExternal[id] = false;
        entry->mpRegisteredTexture = registry.GetRenderTargetTexture(id);
        entry->mpCounter = registry.GetRenderTargetCounter(id);
        if (id < RenderTargetRegistry::kFirstTemporaryId) {
            const char* name = RenderTargetTable::Get(id).mpName;
            entry->mpName = name != nullptr ? name : "untagged-fixme";
        } else if (const char* name = registry.GetRenderTargetName(id)) {
            entry->mpName = name;
        }
        entry->mbDescribed = registry.DescribeRenderTarget(entry->mDescription, id);
        entry->mUseCount = registry.GetRenderTargetUseCount(id);
        if (IsBackBufferId(id)) {
            Color& clear = entry->mDescription.mClearColor;
            clear.r = backgroundColor.r;
            clear.g = backgroundColor.g;
            clear.b = backgroundColor.b;
            // With a background of 0.5 and a scale of 2 the stored value is 0.25; a scale of 0 is
            // clamped to 0.1 and gives 5. The clear alpha stays as described.
            if (id == eRenderTargetID_BackBufferHDR || id == eRenderTargetID_BackBufferHDR_MSAA) {
                clear.r /= scale;
                clear.g /= scale;
                clear.b /= scale;
            }
        }
    }
    mCount = count;
    mbCountersLowered = false;
    return true;
}

// Writes the slots without giving anything back, so it must not run while pool textures are held:
// the table would lose track of them. Run it after Build and before the first Acquire.
void FrameRenderTargetTable::Begin() {
    for (int32_t id = 0; id < mCount; ++id) {
        Entry& entry = mpEntries[id];
        entry.mRemainingReads = entry.mUseCount;
        entry.mbHasTexture = entry.mpRegisteredTexture != nullptr;
        entry.mbExternal = entry.mbHasTexture;
        mpTextures[id] = entry.mpRegisteredTexture;
        mpCurrentExternal[id] = entry.mbExternal;
    }
}

void FrameRenderTargetTable::GiveBack(int32_t id) {
    if (mpTextures[id] != nullptr && !mpCurrentExternal[id]) {
        RenderTargetPool::Release(mpTextures[id]);
    }
    mpTextures[id] = nullptr;
    mpCurrentExternal[id] = false;
}

const FrameRenderTargetTable::Entry* FrameRenderTargetTable::GetEntry(int32_t id) const {
    return id >= 0 && id < mCount ? &mpEntries[id] : nullptr;
}

K4Texture* FrameRenderTargetTable::GetTexture(int32_t id) const {
    return id >= 0 && id < mCount ? mpTextures[id] : nullptr;
}

K4Texture* FrameRenderTargetTable::Acquire(int32_t id, uint32_t frame, uint32_t gpuFrame) {
    if (id < 0 || id >= mCount) {
        return nullptr;
    }
    K4Texture*& texture = mpTextures[id];
    // An external id whose texture was moved away gets no pool texture in its place: the
    // texture it names belongs to someone else.
    const Entry& entry = mpEntries[id];
    if (texture == nullptr && entry.mbDescribed && !entry.mbExternal) {
        texture = RenderTargetPool::Acquire(PoolDescOf(entry.mDescription), entry.mpName);
    } else if (texture != nullptr && texture == entry.mpRegisteredTexture &&
               id < RenderTargetRegistry::kFirstTemporaryId && entry.mbDescribed) {
        // A texture kept across frames for a fixed id (a history) is made here, on first use,
        // at the id's description, and made again when the description's size changed.
        if (!CreateRenderTargetFromDesc(*texture, PoolDescOf(entry.mDescription),
                                        RenderDevice::GetDeviceFlags())) {
            return nullptr;
        }
    }
    if (texture != nullptr) {
        K4RenderResource::SetLastUsedFrame(texture, frame);
        texture->SetLastUsedGpuFrame(gpuFrame);
    }
    return texture;
}

bool FrameRenderTargetTable::AcquireTargetSet(RenderTargetSet& binding, const RenderPassTargets& set,
                                              uint32_t frame, uint32_t gpuFrame) {
    binding = RenderTargetSet();
    bool complete = true;
    for (int32_t slot = 0; slot < 8; ++slot) {
        const RenderPassTargets::Entry& entry = set.mColor[slot];
        if (entry.mId < 0) {
            continue;
        }
        K4Texture* texture = Acquire(entry.mId, frame, gpuFrame);
        // A missing texture does not end the loop, so the other targets are still acquired and
        // bound.
        complete = complete && texture != nullptr;
        if (texture != nullptr) {
            binding.SetColorTarget(texture, slot, entry.mMip, entry.mSlice);
        }
    }
    if (set.mDepth.mId >= 0) {
        K4Texture* texture = Acquire(set.mDepth.mId, frame, gpuFrame);
        complete = complete && texture != nullptr;
        if (texture != nullptr) {
            binding.SetDepthTarget(texture, set.mDepth.mMip, set.mDepth.mSlice);
        }
    }
    return complete;
}

void FrameRenderTargetTable::ReleaseUse(int32_t id) {
    if (id < 0 || id >= mCount) {
        return;
    }
    Entry& entry = mpEntries[id];
    // The test against 0 comes first so that extra releases cannot drive the count negative. With
    // two declared reads the first call goes from 2 to 1 and keeps the texture; the second reaches
    // 0 and gives it back. An id with no declared reads keeps its texture until End or a move.
    if (entry.mRemainingReads > 0 && --entry.mRemainingReads == 0 && !mpCurrentExternal[id]) {
        GiveBack(id);
    }
}

void FrameRenderTargetTable::MoveRenderTarget(int32_t to, int32_t from) {
    if (to < 0 || to >= mCount || from < 0 || from >= mCount || to == from) {
        return;
    }
    // Must come before the copy, or to's own pool texture would be overwritten and never returned.
    // This is also why to == from is turned away above: the texture would be released and the slot
    // left empty.
    GiveBack(to);
    mpTextures[to] = mpTextures[from];
    mpCurrentExternal[to] = mpCurrentExternal[from];
    // Emptied so that two ids never hold one pool texture, which would release it twice. Remaining
    // reads do not move: from here on to's own count decides the release.
    mpTextures[from] = nullptr;
    mpCurrentExternal[from] = false;
}

void FrameRenderTargetTable::ReleaseTargetSetUses(const RenderPassTargets& set) {
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        ReleaseUse(entry.mId);
    }
    ReleaseUse(set.mDepth.mId);
}

void FrameRenderTargetTable::End() {
    for (int32_t id = 0; id < mCount; ++id) {
        // Held textures go back even if some declared reads were never released; zeroing the count
        // then makes a later ReleaseUse do nothing.
        GiveBack(id);
        mpEntries[id].mRemainingReads = 0;
    }
    LowerCounters();
}

void FrameRenderTargetTable::LowerCounters() {
    if (mbCountersLowered) {
        return;
    }
    // The flag lets End follow an earlier call without lowering twice. It is a plain bool, so only
    // one thread at a time may call this.
    mbCountersLowered = true;
    for (int32_t id = RenderTargetRegistry::kFirstTemporaryId; id < mCount; ++id) {
        if (mpEntries[id].mpCounter != nullptr) {
            mpEntries[id].mpCounter->fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}
