// The per-scene frame services: the G-buffer flags cache's indices (order of first lookup,
// collisions modulo the table size, the buffer's words, the answer once every index is given),
// the cache a frame makes through the buffer cache on the null device, and the bone-matrix
// pool's uploads (placement in a row, the bound texture and constants, earlier uploads kept,
// refused counts, a full pool).
#include "Core/Memory/LinearHeap.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Scene/BoneMatrixPool.h"
#include "Render/Frame/Scene/GBufferFlagsCache.h"
#include "Render/Lighting/Shadows/SceneConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace frame_scene_services_test {

TEST(GBufferFlagsCacheTest, IndicesInOrderOfFirstLookup) {
    uint32_t words[GBufferFlagsCache::kWordCount];
    std::memset(words, 0xAB, sizeof words);
    GBufferFlagsCache cache(words);
    EXPECT_EQ(0u, words[0]) << "the words are cleared";
    EXPECT_EQ(1, cache.GetIndex(0x1234u));
    EXPECT_EQ(2, cache.GetIndex(0x5678u));
    EXPECT_EQ(1, cache.GetIndex(0x1234u)) << "a known word keeps its index";
    EXPECT_EQ(2u, cache.GetCount());
    // 7 and 7 + 997 share a home slot: the second takes the next one, both keep their index.
    EXPECT_EQ(3, cache.GetIndex(7u));
    EXPECT_EQ(4, cache.GetIndex(7u + GBufferFlagsCache::kSlotCount));
    EXPECT_EQ(3, cache.GetIndex(7u));
    EXPECT_EQ(4, cache.GetIndex(7u + GBufferFlagsCache::kSlotCount));
    // A word whose home is the last slot wraps to the first.
    EXPECT_EQ(5, cache.GetIndex(996u));
    EXPECT_EQ(6, cache.GetIndex(996u + GBufferFlagsCache::kSlotCount));
    EXPECT_EQ(6, cache.GetIndex(996u + GBufferFlagsCache::kSlotCount));
    EXPECT_EQ(0u, words[0]);
    EXPECT_EQ(0x1234u, words[1]);
    EXPECT_EQ(7u + GBufferFlagsCache::kSlotCount, words[4]);
    EXPECT_EQ(7, cache.GetIndex(0u)) << "a zero light word gets an index like any other";
}

// 127 words fill the buffer; the 128th new word answers 0 (no flags) and is not placed, while
// the words already placed keep answering their indices.
TEST(GBufferFlagsCacheTest, AFullBufferAnswersNoIndex) {
    uint32_t words[GBufferFlagsCache::kWordCount];
    GBufferFlagsCache cache(words);
    for (uint32_t k = 0; k < GBufferFlagsCache::kMaxIndex; ++k) {
        ASSERT_EQ(k + 1, cache.GetIndex(1000u + k)) << k;
    }
    EXPECT_EQ(0, cache.GetIndex(5000u));
    EXPECT_EQ(0, cache.GetIndex(5000u));
    EXPECT_EQ(127, cache.GetIndex(1000u + 126u));
    EXPECT_EQ(1, cache.GetIndex(1000u));
    EXPECT_EQ(0u, words[0]);
    EXPECT_EQ(1000u + 126u, words[127]);
    EXPECT_EQ(127u, cache.GetCount());
}

// The null device with a frame context and the global buffer cache.
class FrameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        K4GFXResource::CreateManager();
        GFXBufferCache::Create();
    }
    void TearDown() override {
        GFXBufferCache::Get()->ReturnFrameListNow(mDevice.mpContext->GetCacheList());
        // The fixture's frame context may still hold uploads into the cache's buffers (a test's
        // frame that never executed): it goes before the buffers do.
        mDevice.mHeap.Reset();
        mDevice.mpContext = nullptr;
        GFXBufferCache::Destroy();
        K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
        K4GFXResource::DestroyManager();
    }

    effect_test::DeviceFixture mDevice{false};
    LinearHeap mHeap{0x10000};
};

using GBufferFlagsCacheFrameTest = FrameCacheTest;

// A frame's cache takes from the buffer cache a CPU-written buffer of 128 single-word elements
// that shaders read as raw words, maps it for the frame and clears the mapping (here over frame
// memory that held other bytes); the cache itself lies on the frame-building heap. The words the
// lookups write reach the device buffer when the frame executes, and the next frame gets the
// same buffer back for the same description. Without a frame context nothing could upload the
// words: no cache, and neither the buffer cache nor the heap gives anything.
TEST_F(GBufferFlagsCacheFrameTest, AFrameCacheMapsAClearedBufferOfTheFrame) {
    // The frame's heap held other bytes before: the frame's copy of the words is cleared by the
    // cache, not found clear in a fresh page.
    LinearHeap frameHeap(0x10000);
    std::memset(frameHeap.Alloc(0x8000, 32), 0xAB, 0x8000);
    frameHeap.Reset();
    GFXFrameContext* context = frameHeap.NewObject<GFXFrameContext>(frameHeap, 7u, 3u);
    ASSERT_NE(nullptr, context);
    GFXBufferCache* buffers = GFXBufferCache::Get();

    const uint64_t heapLeft = mHeap.GetBytesLeft();
    EXPECT_EQ(nullptr, GBufferFlagsCache::Create(mHeap, nullptr, buffers));
    EXPECT_EQ(0, buffers->GetFreeCount());
    EXPECT_EQ(heapLeft, mHeap.GetBytesLeft());

    const char* before = static_cast<const char*>(mHeap.Alloc(1, 1));
    GBufferFlagsCache* cache = GBufferFlagsCache::Create(mHeap, context, buffers);
    const char* after = static_cast<const char*>(mHeap.Alloc(1, 1));
    ASSERT_NE(nullptr, cache);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(cache) % 8);
    EXPECT_LT(before, reinterpret_cast<const char*>(cache));
    EXPECT_LE(reinterpret_cast<const char*>(cache) + sizeof(GBufferFlagsCache), after);

    K4GFXBuffer* buffer = cache->GetBuffer();
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(8, buffer->mBufferFormat);
    EXPECT_EQ(uint32_t{eGFXBufferUsage_ShaderResource | eGFXBufferUsage_Raw}, buffer->mBufferUsage);
    EXPECT_EQ(40u, buffer->mBufferUsage);
    EXPECT_EQ(128u, buffer->mCount);
    EXPECT_EQ(4u, buffer->mStride) << "the size of one format-8 word";
    EXPECT_EQ(2, buffer->mResourceUsage) << "written by the CPU each frame";
    ASSERT_NE(nullptr, context->GetCacheList().mpFirst) << "the buffer belongs to the frame";
    EXPECT_EQ(context->GetCacheList().mpFirst, context->GetCacheList().mpLast);
    ASSERT_NE(nullptr, cache->GetWords());
    const std::vector<uint32_t> cleared(GBufferFlagsCache::kWordCount, 0u);
    EXPECT_EQ(cleared,
              std::vector<uint32_t>(cache->GetWords(), cache->GetWords() + GBufferFlagsCache::kWordCount));
    EXPECT_EQ(0u, cache->GetCount());

    EXPECT_EQ(1, cache->GetIndex(0xC0DE0001u));
    EXPECT_EQ(2, cache->GetIndex(0x2000u));
    int32_t shortfall[2] = {-1, -1};
    GFXRenderStatistics statistics;
    ASSERT_EQ(0, context->Execute(mDevice.mDevice, shortfall, statistics, false, 11, 0));
    std::vector<uint32_t> expected(GBufferFlagsCache::kWordCount, 0u);
    expected[1] = 0xC0DE0001u;
    expected[2] = 0x2000u;
    const std::vector<uint8_t> device = mDevice.ReadBack(buffer->GetDeviceBuffer(), 512);
    ASSERT_EQ(512u, device.size());
    std::vector<uint32_t> deviceWords(GBufferFlagsCache::kWordCount);
    std::memcpy(deviceWords.data(), device.data(), 512);
    EXPECT_EQ(expected, deviceWords);

    // The frame retires; the next one (through the global cache) gets the same buffer back.
    buffers->ReturnFrameListNow(context->GetCacheList());
    GBufferFlagsCache* next = GBufferFlagsCache::Create(mHeap, mDevice.mpContext, nullptr);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(buffer, next->GetBuffer());
    frameHeap.Reset();
}

class BoneMatrixPoolTest : public FrameCacheTest {
protected:
    // count matrices whose floats are base, base + 1, ...
    static std::vector<float> Matrices(uint32_t count, float base) {
        std::vector<float> out(size_t{count} * 12);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = base + static_cast<float>(i);
        }
        return out;
    }
    // The skinning constants the newest group of set binds.
    std::vector<uint32_t> Constants(EffectParameterSet& set) {
        auto* words = static_cast<const uint32_t*>(
            set.mpGroup->GetWritePointer(*mDevice.mpContext, eEffectParameter_BufferSkinning));
        return words != nullptr ? std::vector<uint32_t>(words, words + 8) : std::vector<uint32_t>();
    }
    static uint32_t Bits(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
};

// Two uploads share row 0 of the first page: the second starts at bone 3 (texel 9), the first
// one's matrices are still there, each bone's three rows at texels 3x .. 3x + 2.
TEST_F(BoneMatrixPoolTest, UploadsShareARowAndKeepEarlierBones) {
    BoneMatrixPool* pool = BoneMatrixPool::Create(mHeap);
    ASSERT_NE(nullptr, pool);
    EffectParameterSet first;
    const std::vector<float> a = Matrices(3, 1.0f);
    ASSERT_TRUE(pool->Upload(nullptr, mDevice.mpContext, first, a.data(), 3));
    const BoneMatrixPool::PageSlot& slot = pool->GetPageSlot(0);
    ASSERT_NE(nullptr, slot.mpTexture);
    EXPECT_EQ(768u, slot.mpTexture->mWidth);
    EXPECT_EQ(32u, slot.mpTexture->mHeight);
    EXPECT_EQ("BoneMatrices", std::string(slot.mpTexture->mName.c_str()));
    EXPECT_GE(slot.mRowPitch, 768u * 16u);
    EXPECT_TRUE(first.mMask.IsSet(eEffectParameter_BufferSkinning));
    EXPECT_TRUE(first.mMask.IsSet(eEffectParameter_Sampler_sBoneMatrices));
    EXPECT_EQ(eEffectBinding_Texture, first.mpGroup->GetKind(eEffectParameter_Sampler_sBoneMatrices));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, Bits(0.0f), Bits(0.0f), 0, 0}), Constants(first));

    EffectParameterSet second;
    const std::vector<float> b = Matrices(2, 100.0f);
    ASSERT_TRUE(pool->Upload(nullptr, mDevice.mpContext, second, b.data(), 2));
    EXPECT_EQ((std::vector<uint32_t>{9, 0, 0, 0, Bits(9.0f), Bits(0.0f), 0, 0}), Constants(second));
    EXPECT_EQ(1, pool->GetPageCount());
    const auto* texels = reinterpret_cast<const float*>(slot.mpData);
    EXPECT_EQ(0, std::memcmp(texels, a.data(), a.size() * sizeof(float))) << "the first upload stays";
    // Bone 1 of the second upload: cell 4, texels 12 .. 14, its first float 100 + 12.
    EXPECT_EQ(112.0f, texels[4 * 12]);
    EXPECT_EQ(0.0f, texels[5 * 12]) << "the rest of the page is cleared";
    EXPECT_EQ(0.0f, *reinterpret_cast<const float*>(slot.mpData + slot.mRowPitch));
}

// The pool takes the skinning shaders' bone palette as it is: bone b of an upload fills texels
// 3 (x + b) .. 3 (x + b) + 2, texel r holding column r of the bone's matrix with the translation
// last; an index past the bones uploads the identity.
TEST_F(BoneMatrixPoolTest, PaletteEntriesLandAsTexelRows) {
    BoneMatrixPool* pool = BoneMatrixPool::Create(mHeap);
    ASSERT_NE(nullptr, pool);
    Matrix4 bones[2];
    bones[0].SetTranslation(Vector3(1, 2, 3));
    bones[1].SetScale(2, 3, 4);
    bones[1](3, 0) = -5.0f;
    const int32_t indices[3] = {1, 0, 9};
    float palette[3 * 12];
    WriteBonePalette(palette, bones, 2, indices, 3, false);
    EffectParameterSet set;
    ASSERT_TRUE(pool->Upload(nullptr, mDevice.mpContext, set, palette, 3));
    const auto* texels = reinterpret_cast<const float*>(pool->GetPageSlot(0).mpData);
    const float expected[3][3][4] = {
        {{2, 0, 0, -5}, {0, 3, 0, 0}, {0, 0, 4, 0}},
        {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
    };
    for (int b = 0; b < 3; ++b) {
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(texels[(3 * b + r) * 4 + k], expected[b][r][k]) << "bone " << b << " texel " << r;
            }
        }
    }
}

// A whole row is one upload; more than a row, or nothing, is refused and binds nothing; a
// pool whose 16 pages of 32 rows are taken refuses the next upload.
TEST_F(BoneMatrixPoolTest, RefusedCountsAndAFullPool) {
    BoneMatrixPool* pool = BoneMatrixPool::Create(mHeap);
    const std::vector<float> row = Matrices(257, 0.0f);
    EffectParameterSet set;
    EXPECT_FALSE(pool->Upload(nullptr, mDevice.mpContext, set, row.data(), 257));
    EXPECT_FALSE(pool->Upload(nullptr, mDevice.mpContext, set, row.data(), 0));
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(0, pool->GetPageCount());
    for (int32_t i = 0; i < BoneMatrixPool::kMaxPages * BoneMatrixPool::kPageHeightCells; ++i) {
        EffectParameterSet each;
        ASSERT_TRUE(pool->Upload(nullptr, mDevice.mpContext, each, row.data(), 256)) << i;
        const std::vector<uint32_t> constants = Constants(each);
        ASSERT_EQ(0u, constants[0]) << i;
        ASSERT_EQ(static_cast<uint32_t>(i % 32), constants[1]) << i;
    }
    EXPECT_EQ(16, pool->GetPageCount());
    EXPECT_FALSE(pool->Upload(nullptr, mDevice.mpContext, set, row.data(), 1));
    EXPECT_TRUE(set.IsEmpty());
}

} // namespace frame_scene_services_test
