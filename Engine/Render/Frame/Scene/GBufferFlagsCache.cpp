#include "Render/Frame/Scene/GBufferFlagsCache.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The buffer's description, as its other users ask for it: 128 words written by the CPU.
constexpr uint32_t kBufferFormat = 8;
constexpr uint32_t kBufferRequestFlags = 1;
constexpr uint32_t kBufferUsage = 40;

} // namespace

GBufferFlagsCache* GBufferFlagsCache::Create(LinearHeap& heap, GFXFrameContext* context,
                                             GFXBufferCache* cache) {
    // Made on the frame heap without a destructor record.
    static_assert(std::is_trivially_destructible_v<GBufferFlagsCache>);
    if (cache == nullptr) {
        cache = GFXBufferCache::Get();
    }
    if (cache == nullptr || context == nullptr) {
        return nullptr;
    }
    GFXBufferCache::BufferKey key;
    key.mFormat = kBufferFormat;
    key.mRequestFlags = kBufferRequestFlags;
    key.mUsage = kBufferUsage;
    key.mCount = kWordCount;
    key.mStride = 0;
    GFXBufferCache::BufferResult buffer;
    if (!cache->AcquireBuffer(context->GetCacheList(), context, buffer, key) || buffer.mpBuffer == nullptr ||
        buffer.mpWrite == nullptr) {
        return nullptr;
    }
    void* memory = heap.Alloc(sizeof(GBufferFlagsCache), 8);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) GBufferFlagsCache(static_cast<uint32_t*>(buffer.mpWrite), buffer.mpBuffer);
}

GBufferFlagsCache::GBufferFlagsCache(uint32_t* words, K4GFXBuffer* buffer)
    : mpBuffer(buffer), mpWords(words) {
    std::memset(mSlots, 0, sizeof mSlots);
    std::memset(mpWords, 0, kWordCount * sizeof(uint32_t));
}

uint8_t GBufferFlagsCache::GetIndex(uint32_t lightWord) {
    uint32_t i = lightWord % kSlotCount;
    while (mSlots[i].mIndex != 0) {
        if (mSlots[i].mLightWord == lightWord) {
            return mSlots[i].mIndex;
        }
        i = i + 1 == kSlotCount ? 0 : i + 1;
    }
    // The buffer has a word for indices up to kMaxIndex only; past that the draw goes without.
    if (mNextIndex > kMaxIndex) {
        return 0;
    }
    const auto index = static_cast<uint8_t>(mNextIndex++);
    mpWords[index] = lightWord;
    mSlots[i] = {lightWord, index};
    return index;
}
