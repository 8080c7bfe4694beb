/*
 * Packs the skinning matrices of many draws into shared float textures and tells each draw where
 * its own begin. In an upload the page allocator first picks a run of cells, the slot with that
 * page's number then supplies mapped texture memory, and a parameter group finally carries the
 * texture and the run's start to the shader. Slots outlive the upload that filled them, so later
 * runs on the same page reuse its texture and memory.
 */
#include "Render/Frame/Scene/BoneMatrixPool.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/EffectParameterSet.h"

#include <cstring>
#include <new>

BoneMatrixPool* BoneMatrixPool::Create(LinearHeap& heap) {
    void* memory = heap.Alloc(sizeof(BoneMatrixPool), alignof(BoneMatrixPool));
    return memory != nullptr ? new (memory) BoneMatrixPool(heap) : nullptr;
}

BoneMatrixPool::BoneMatrixPool(LinearHeap& heap) : mPages(heap) {
    SetBoneLayout();
}

void BoneMatrixPool::SetBoneLayout() {
    mPages.mMinWidth = kPageWidthCells;
    mPages.mMinHeight = kPageHeightCells;
    mPages.mMinDepth = 1;
    mPages.mPageLimit = kMaxPages;
    mPages.mBorder = 0;
    // A new page only when the best free place would waste a thousand times the request.
    mPages.mNewPageCost = 1000.0f;
}

bool BoneMatrixPool::Upload(GFXBufferCache* cache, GFXFrameContext* context, EffectParameterSet& parameters,
                            const float* matrices, uint32_t count) {
    if (cache == nullptr) {
        cache = GFXBufferCache::Get();
    }
    // A run longer than a row would make the allocator open a page wider than the texture.
    if (count == 0 || count > kMaxBonesPerUpload || matrices == nullptr || context == nullptr ||
        cache == nullptr) {
        return false;
    }
    // The allocator counts in cells, not texels: 60 bones ask for a 60 x 1 x 1 box, which covers
    // 180 texels of one row.
    const BoxPageAllocator::Result place = mPages.Allocate(static_cast<int32_t>(count), 1, 1);
    // Checked before the result becomes an array index and a write address. A run of 60 placed at
    // x 200 would end at 260, past the 256 cells of a row, and is refused.
    if (place.mPage < 0 || place.mPage >= kMaxPages || place.mX < 0 || place.mY < 0 ||
        place.mX + static_cast<int32_t>(count) > kPageWidthCells || place.mY >= kPageHeightCells) {
        return false;
    }
    PageSlot& slot = mSlots[place.mPage];
    if (slot.mpTexture == nullptr) {
        K4SamplerStateBlock sampler = SamplerStateFields::Default();
        for (int32_t field = 0; field < 3; ++field) {
            SamplerStateFields::SetField(sampler, field, 0);
        }
        GFXBufferCache::TextureKey key;
        key.mKind = 0;
        key.mFormat = kPageFormat;
        key.mSamplerWord = sampler.mData;
        key.mWidth = kPageWidthCells * kTexelsPerBone;
        key.mHeight = kPageHeightCells;
        key.mDepth = 1;
        K4Texture* texture = nullptr;
        if (!cache->AcquireTexture(context->GetCacheList(), texture, key, "BoneMatrices") ||
            texture == nullptr) {
            return false;
        }
        GFXTextureUploadDesc upload;
        void* data = context->AllocateTextureUpload(texture, nullptr, 0, 0, key.mWidth, key.mHeight,
                                                    static_cast<int32_t>(kPageFormat), upload);
        // A texel takes 16 bytes, so a row needs 768 * 16 = 12288 bytes; with a smaller pitch,
        // neighbouring rows would overlap in memory.
        if (data == nullptr || upload.mRowPitch < key.mWidth * 16) {
            return false;
        }
        // Filled only once both the texture and its memory are there: after a failure above,
        // mpTexture is still null and the next upload to this page tries again.
        slot.mpData = static_cast<uint8_t*>(data);
        slot.mRowPitch = upload.mRowPitch;
        slot.mSize = uint64_t{upload.mRowPitch} * key.mHeight;
        slot.mpTexture = texture;
        std::memset(slot.mpData, 0, slot.mSize);
    }
    const uint32_t x = static_cast<uint32_t>(place.mX);
    const uint32_t y = static_cast<uint32_t>(place.mY);
    // The run lies in one row, so a single copy is enough and the pitch matters only for finding
    // the row. Cell (10, 2) starts at 2 * pitch + 480 bytes.
    std::memcpy(slot.mpData + uint64_t{y} * slot.mRowPitch + uint64_t{x} * kBytesPerBone, matrices,
                uint64_t{count} * kBytesPerBone);

    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferSkinning);
    mask.Set(eEffectParameter_Sampler_sBoneMatrices);
    // Starts as nulls, so an entry that AddGroupForMask leaves alone reads as no constant memory
    // and the write below is skipped.
    void* writePointers[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = parameters.AddGroupForMask(*context, writePointers, mask);
    if (group == nullptr) {
        return false;
    }
    group->SetTexture(eEffectParameter_Sampler_sBoneMatrices, slot.mpTexture, 0);
    if (auto* words = static_cast<uint32_t*>(writePointers[eEffectParameter_BufferSkinning])) {
        const uint32_t column = x * kTexelsPerBone;
        const float values[2] = {static_cast<float>(column), static_cast<float>(y)};
        words[0] = column;
        words[1] = y;
        words[2] = 0;
        words[3] = 0;
        // Copied as bytes to keep the float bit patterns, since assigning to the integer words
        // would convert the values. Cell (10, 2) gives the integers 30 and 2, then 30.0f and 2.0f.
        std::memcpy(&words[4], values, sizeof values);
        words[6] = 0;
        words[7] = 0;
    }
    return true;
}

bool BoneMatrixPoolUpload(void* pool, GFXFrameContext* context, EffectParameterSet& parameters,
                          const float* matrices, uint32_t count) {
    return pool != nullptr &&
           static_cast<BoneMatrixPool*>(pool)->Upload(nullptr, context, parameters, matrices, count);
}
