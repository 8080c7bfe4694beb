// The shadow atlas: its description by quality level and shadow quality, its sizes, slots of
// each level placed first fit, the least-recently-used eviction that spares the slots of the
// current frame, whole-layer slots and the cascades of a key light, the lights' shadow caches,
// the frame services' entry points, and the texture the atlas makes and registers.
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/ShadowAtlas.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace shadow_atlas_test {

ShadowAtlasDesc Desc(int32_t format, int32_t size, int32_t layers, uint8_t enabled) {
    ShadowAtlasDesc desc;
    desc.mFormat = format;
    desc.mSize = size;
    desc.mLayerCount = layers;
    desc.mbEnabled = enabled;
    return desc;
}

// Every test starts on an empty atlas at frame 0 and leaves one.
class ShadowAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        Reset();
        RenderConfig::ClearTestAnswers();
    }
    static void Reset() {
        ShadowAtlas::ReleaseTexture();
        ShadowAtlasClear();
        ShadowAtlasSetOption(0);
    }
    // One frame of the atlas at desc (no device here: no texture is made, the slots work).
    int32_t Frame(const ShadowAtlasDesc& desc) {
        RenderTargetRegistry registry(mHeap);
        return ShadowAtlas::Update(registry, nullptr, desc);
    }
    // The slots from the oldest use to the newest.
    static std::vector<const ShadowAtlasSlot*> ListOrder() {
        std::vector<const ShadowAtlasSlot*> order;
        for (const ShadowAtlasSlot* s = ShadowAtlas::GetOldestSlot(); s != nullptr;
             s = ShadowAtlas::GetNewerSlot(*s)) {
            order.push_back(s);
        }
        return order;
    }
    // The atlas's counts agree with its slots.
    static void ExpectConsistent() {
        uint32_t cells = 0;
        uint32_t levels[3] = {};
        uint16_t masks[ShadowAtlas::kMaxLayers] = {};
        for (const ShadowAtlasSlot* s : ListOrder()) {
            ASSERT_TRUE(s->HasLayer());
            EXPECT_EQ(masks[s->GetLayer()] & s->GetCellMask(), 0) << "two slots share a cell";
            masks[s->GetLayer()] |= s->GetCellMask();
            cells += s->GetCost();
            ++levels[s->GetLevel()];
        }
        EXPECT_EQ(ShadowAtlas::GetSlotCount(), ListOrder().size());
        EXPECT_EQ(ShadowAtlas::GetUsedCells(), cells);
        for (uint32_t level = 0; level < 3; ++level) {
            EXPECT_EQ(ShadowAtlas::GetLevelCount(level), levels[level]) << level;
        }
        for (uint32_t layer = 0; layer < ShadowAtlas::kMaxLayers; ++layer) {
            EXPECT_EQ(ShadowAtlas::GetLayerMask(layer), masks[layer]) << layer;
        }
    }
    static void ExpectEmpty(const ShadowAtlasSlot& slot) {
        EXPECT_FALSE(slot.HasLayer());
        EXPECT_EQ(slot.GetLayer(), ShadowAtlasSlot::kNoLayer);
        EXPECT_EQ(slot.GetCellMask(), 0);
        EXPECT_EQ(slot.GetLevel(), 0);
        EXPECT_EQ(slot.GetX() | slot.GetY() | slot.GetSize(), 0);
        EXPECT_EQ(slot.GetLastUsedFrame(), 0);
        EXPECT_EQ(slot.GetCost(), 0u);
    }

    LinearHeap mHeap;
};

TEST_F(ShadowAtlasTest, DescriptionsByQualityLevelAndShadowQuality) {
    struct Case {
        int32_t mLevel;
        int32_t mShadowQuality;
        bool mDevice; // a platform context, which has capability 10
        ShadowAtlasDesc mDesc;
    };
    const Case cases[] = {
        {1, 3, false, Desc(22, 1024, 32, 1)}, {1, 3, true, Desc(30, 1024, 32, 1)},
        {0, 1, false, Desc(7, 512, 32, 1)},   {0, 2, true, Desc(7, 768, 32, 1)},
        {0, 4, true, Desc(7, 2048, 32, 1)},   {2, 3, true, Desc(30, 1024, 0, 0)},
        {3, 2, false, Desc(22, 768, 6, 1)},   {3, 2, true, Desc(30, 768, 6, 1)},
        {4, 4, true, Desc(-1, 0, 0, 0)}, // level 4 reads shadow quality 0
        {0, 0, true, Desc(-1, 0, 0, 0)},      {1, 0, false, Desc(-1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mQualityLevel = c.mLevel;
        answers.mShadowQuality = c.mShadowQuality;
        RenderConfig::SetTestAnswers(answers);
        GFXDevice_Null device;
        if (c.mDevice) {
            GFXPlatformInitialize(&device);
        }
        ShadowAtlasDesc desc = Desc(7, 7, 7, 7);
        desc.mbMips = 7;
        ShadowAtlas::GetDescription(desc, c.mLevel);
        if (c.mDevice) {
            GFXPlatformShutdown();
        }
        EXPECT_EQ(desc, c.mDesc) << "level " << c.mLevel << " shadow quality " << c.mShadowQuality
                                 << " format " << desc.mFormat << " size " << desc.mSize << " layers "
                                 << desc.mLayerCount;
    }
    // Without a configuration there is no shadow quality.
    RenderConfig::ClearTestAnswers();
    ShadowAtlasDesc desc;
    ShadowAtlas::GetDescription(desc, -1);
    EXPECT_EQ(desc, Desc(-1, 0, 0, 0));
}

TEST_F(ShadowAtlasTest, SizesLevelsAndCapacity) {
    EXPECT_EQ(Frame(Desc(30, 1024, 32, 1)), -1); // no device: no texture
    EXPECT_EQ(ShadowAtlas::GetCellCapacity(), 512u);
    const uint32_t resolutions[] = {1024, 512, 256};
    for (uint32_t level = 0; level < 3; ++level) {
        EXPECT_EQ(ShadowAtlas::GetLayerResolution(level), resolutions[level]);
    }
    struct Case {
        uint32_t mSize;
        uint32_t mLevel;
    };
    for (const Case& c : {Case{200, 2}, Case{300, 1}, Case{600, 0}, Case{2000, 0}, Case{256, 2}, Case{257, 1},
                          Case{512, 1}, Case{513, 0}, Case{0, 2}}) {
        EXPECT_EQ(ShadowAtlas::GetLevelForSize(c.mSize), c.mLevel) << c.mSize;
    }
    struct Wanted {
        int32_t mIndex;
        float mArea;
        float mSize;
    };
    for (const Wanted& w : {Wanted{0, 4.0f, 32.0f}, Wanted{1, 4.0f, 64.0f}, Wanted{2, 4.0f, 128.0f},
                            Wanted{2, 0.25f, 32.0f}, Wanted{3, 4.0f, 0.0f}, Wanted{-1, 4.0f, 0.0f}}) {
        EXPECT_EQ(ShadowAtlas::GetWantedSize(w.mIndex, w.mArea), w.mSize) << w.mIndex;
    }
    // Only 32 layers take slots; a disabled atlas has none.
    Frame(Desc(30, 512, 40, 1));
    EXPECT_EQ(ShadowAtlas::GetCellCapacity(), 512u);
    Frame(Desc(30, 512, 6, 1));
    EXPECT_EQ(ShadowAtlas::GetCellCapacity(), 96u);
    Frame(Desc(30, 512, 0, 0));
    EXPECT_EQ(ShadowAtlas::GetCellCapacity(), 0u);
    ShadowAtlasSlot slot;
    EXPECT_EQ(slot.AllocateLevel(2), 0u);
    ExpectEmpty(slot);
}

TEST_F(ShadowAtlasTest, SlotsArePlacedFirstFitByLevel) {
    // Shadow quality 3 at quality level 1: a 1024 atlas of 32 layers. A whole layer takes layer
    // 0, so the quarter layers start on layer 1 with cells 0, 1, 4 and 5.
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mShadowQuality = 3;
    RenderConfig::SetTestAnswers(answers);
    ShadowAtlasDesc desc;
    ShadowAtlas::GetDescription(desc, 1);
    ASSERT_EQ(desc.mSize, 1024);
    ASSERT_EQ(desc.mLayerCount, 32);
    Frame(desc);

    struct Step {
        uint32_t mLevel;
        uint32_t mSize;
        uint8_t mLayer;
        uint16_t mMask;
        uint8_t mX, mY, mUnits; // units of 128 texels
    };
    const Step steps[] = {
        {0, 1024, 0, 0xFFFF, 0, 0, 8}, {1, 512, 1, 0x0033, 0, 0, 4}, {1, 512, 1, 0x00CC, 4, 0, 4},
        {2, 256, 1, 0x0100, 0, 4, 2},  {2, 256, 1, 0x0200, 2, 4, 2}, {1, 512, 1, 0xCC00, 4, 4, 4},
        {2, 256, 1, 0x1000, 0, 6, 2},  {2, 256, 1, 0x2000, 2, 6, 2}, {1, 512, 2, 0x0033, 0, 0, 4},
        {0, 1024, 3, 0xFFFF, 0, 0, 8},
    };
    std::unique_ptr<ShadowAtlasSlot[]> slots(new ShadowAtlasSlot[std::size(steps)]);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(slots[i].AllocateLevel(s.mLevel), s.mSize) << i;
        EXPECT_EQ(slots[i].GetLayer(), s.mLayer) << i;
        EXPECT_EQ(slots[i].GetCellMask(), s.mMask) << i;
        EXPECT_EQ(slots[i].GetLevel(), s.mLevel) << i;
        EXPECT_EQ(slots[i].GetX(), s.mX) << i;
        EXPECT_EQ(slots[i].GetY(), s.mY) << i;
        EXPECT_EQ(slots[i].GetSize(), s.mUnits) << i;
        // The placement fractions are the units over the atlas where units are whole.
        EXPECT_EQ(slots[i].GetUVOffset().x, s.mX * 128.0f / 1024.0f) << i;
        EXPECT_EQ(slots[i].GetUVOffset().y, s.mY * 128.0f / 1024.0f) << i;
        EXPECT_EQ(slots[i].GetUVScale(), s.mUnits * 128.0f / 1024.0f) << i;
        EXPECT_EQ(slots[i].GetTexelX(), s.mX * 128u) << i;
        EXPECT_EQ(slots[i].GetTexelSize(), s.mSize) << i;
    }
    EXPECT_EQ(ShadowAtlas::GetUsedCells(), 16u + 4 + 4 + 1 + 1 + 4 + 1 + 1 + 4 + 16);
    ExpectConsistent();
    // Oldest use first: allocation order.
    const std::vector<const ShadowAtlasSlot*> order = ListOrder();
    ASSERT_EQ(order.size(), std::size(steps));
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], &slots[i]) << i;
    }
    slots.reset();
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 0u);
    ExpectConsistent();
}

TEST_F(ShadowAtlasTest, ACellOfA768AtlasIsPlacedByItsCell) {
    // A cell of a 768 atlas is 192 texels, one and a half placement units: the fractions and
    // texels follow the cell, the units field keeps the whole unit.
    Frame(Desc(30, 768, 6, 1));
    ShadowAtlasSlot first;
    ShadowAtlasSlot second;
    ASSERT_EQ(first.AllocateLevel(2), 192u);
    ASSERT_EQ(second.AllocateLevel(2), 192u);
    EXPECT_EQ(second.GetCellMask(), 0x0002);
    EXPECT_EQ(second.GetX(), 1);
    EXPECT_EQ(second.GetSize(), 1);
    EXPECT_EQ(second.GetUVOffset().x, 0.25f);
    EXPECT_EQ(second.GetUVOffset().y, 0.0f);
    EXPECT_EQ(second.GetUVScale(), 0.25f);
    EXPECT_EQ(second.GetTexelX(), 192u);
    EXPECT_EQ(second.GetTexelY(), 0u);
    EXPECT_EQ(second.GetTexelSize(), 192u);
}

TEST_F(ShadowAtlasTest, ReallocatingRefreshesOrMoves) {
    Frame(Desc(30, 1024, 2, 1));
    ShadowAtlasSlot a;
    ShadowAtlasSlot b;
    ASSERT_EQ(a.AllocateLevel(1), 512u);
    ASSERT_EQ(b.AllocateLevel(1), 512u);
    EXPECT_EQ(a.GetLastUsedFrame(), 1);
    Frame(Desc(30, 1024, 2, 1));

    // The same level: the same cells, a new stamp, the newest place.
    EXPECT_EQ(a.AllocateLevel(1), 512u);
    EXPECT_EQ(a.GetCellMask(), 0x0033);
    EXPECT_EQ(a.GetLastUsedFrame(), 2);
    EXPECT_EQ(b.GetLastUsedFrame(), 1);
    EXPECT_EQ(ListOrder(), (std::vector<const ShadowAtlasSlot*>{&b, &a}));
    // Touching moves a slot without restamping it; marking stamps it.
    b.Touch();
    EXPECT_EQ(ListOrder(), (std::vector<const ShadowAtlasSlot*>{&a, &b}));
    EXPECT_EQ(b.GetLastUsedFrame(), 1);
    b.MarkUsed();
    EXPECT_EQ(b.GetLastUsedFrame(), 2);

    // Another level: the slot gives its block back and takes the first free cell.
    EXPECT_EQ(a.AllocateLevel(2), 256u);
    EXPECT_EQ(a.GetCellMask(), 0x0001);
    EXPECT_EQ(ShadowAtlas::GetLevelCount(1), 1u);
    EXPECT_EQ(ShadowAtlas::GetLevelCount(2), 1u);
    ExpectConsistent();
    // Levels past 2 do not exist.
    EXPECT_EQ(a.AllocateLevel(3), 0u);
    EXPECT_EQ(a.GetCellMask(), 0x0001);

    // Empty slots are left alone.
    ShadowAtlasSlot empty;
    empty.MarkUsed();
    empty.Touch();
    empty.Release();
    ExpectEmpty(empty);
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 2u);
}

TEST_F(ShadowAtlasTest, EvictionTakesOldSlotsAndSparesThisFramesOnes) {
    // Two layers of whole-layer slots, both used this frame: nothing is evicted.
    Frame(Desc(30, 512, 2, 1));
    ShadowAtlasSlot layers[2];
    ASSERT_EQ(layers[0].AllocateLevel(0), 512u);
    ASSERT_EQ(layers[1].AllocateLevel(0), 512u);
    ShadowAtlasSlot extra;
    EXPECT_EQ(extra.AllocateLevel(2), 0u);
    ExpectEmpty(extra);
    EXPECT_TRUE(layers[0].HasLayer());
    EXPECT_TRUE(layers[1].HasLayer());
    EXPECT_EQ(ShadowAtlas::Evict(1, 2), 0u);

    // The next frame: layer 1's slot is used again, layer 0's is old and goes for a cell.
    Frame(Desc(30, 512, 2, 1));
    layers[1].MarkUsed();
    EXPECT_EQ(extra.AllocateLevel(2), 128u);
    EXPECT_EQ(extra.GetLayer(), 0);
    EXPECT_EQ(extra.GetCellMask(), 0x0001);
    ExpectEmpty(layers[0]);
    EXPECT_EQ(layers[1].GetLayer(), 1);
    ExpectConsistent();
}

TEST_F(ShadowAtlasTest, EvictionBelowWhatIsNeededPutsTheSlotsBack) {
    Frame(Desc(30, 512, 1, 1));
    ShadowAtlasSlot old;
    ShadowAtlasSlot used;
    ASSERT_EQ(old.AllocateLevel(2), 128u);
    ASSERT_EQ(used.AllocateLevel(1), 256u);
    Frame(Desc(30, 512, 1, 1));
    used.MarkUsed();
    // Only the one old cell could go: too few for a layer, so it stays where it was.
    EXPECT_EQ(ShadowAtlas::Evict(16, 32), 0u);
    EXPECT_EQ(old.GetCellMask(), 0x0001);
    EXPECT_EQ(ListOrder(), (std::vector<const ShadowAtlasSlot*>{&old, &used}));
    ShadowAtlasSlot whole;
    EXPECT_EQ(whole.AllocateLevel(0), 0u);
    EXPECT_TRUE(old.HasLayer());
    // Enough for what is needed: it goes.
    EXPECT_EQ(ShadowAtlas::Evict(1, 32), 1u);
    ExpectEmpty(old);
    EXPECT_EQ(ListOrder(), (std::vector<const ShadowAtlasSlot*>{&used}));
    ExpectConsistent();
}

TEST_F(ShadowAtlasTest, EvictionThatFreesNoSquareEvictsAgain) {
    // Sixteen old cells; the eight oldest form a checkerboard that leaves no 2 x 2 block free,
    // so a quarter layer takes a second eviction of the other eight.
    Frame(Desc(30, 512, 1, 1));
    ShadowAtlasSlot cells[16];
    for (ShadowAtlasSlot& cell : cells) {
        ASSERT_EQ(cell.AllocateLevel(2), 128u);
    }
    for (int32_t i : {0, 2, 5, 7, 8, 10, 13, 15}) {
        cells[i].Touch();
    }
    Frame(Desc(30, 512, 1, 1));
    ShadowAtlasSlot quarter;
    EXPECT_EQ(quarter.AllocateLevel(1), 256u);
    EXPECT_EQ(quarter.GetCellMask(), 0x0033);
    for (const ShadowAtlasSlot& cell : cells) {
        ExpectEmpty(cell);
    }
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 1u);
    ExpectConsistent();
}

TEST_F(ShadowAtlasTest, WholeLayersAndCascades) {
    Frame(Desc(30, 512, 6, 1));
    ShadowAtlasSlot cell;
    ASSERT_EQ(cell.AllocateLevel(2), 128u); // layer 0, cell 0
    ShadowAtlasSlot onLayer1;
    ASSERT_TRUE(onLayer1.AllocateLayer(1));
    // A layer held by a slot of this frame cannot be had, nor a layer the atlas lacks.
    ShadowAtlasSlot layer;
    EXPECT_FALSE(layer.AllocateLayer(0));
    ExpectEmpty(layer);
    EXPECT_FALSE(layer.AllocateLayer(6));
    ExpectEmpty(layer);

    Frame(Desc(30, 512, 6, 1));
    // Old slots on the layer go; holding the layer already only refreshes it.
    EXPECT_TRUE(layer.AllocateLayer(0));
    ExpectEmpty(cell);
    EXPECT_EQ(layer.GetCellMask(), 0xFFFF);
    EXPECT_EQ(layer.GetSize(), 4);
    EXPECT_TRUE(layer.AllocateLayer(0));
    EXPECT_EQ(layer.GetLastUsedFrame(), 2);
    EXPECT_EQ(onLayer1.GetLastUsedFrame(), 1);

    // Cascade i sits on layer i; three cascades keep layers 0 to 2 and give the fourth back.
    onLayer1.Release();
    layer.Release();
    auto cascades = std::make_unique<CascadeShadowCache>();
    ASSERT_TRUE(cascades->AllocateCascades(4));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cascades->mSlots[i].GetLayer(), i);
        EXPECT_EQ(cascades->mSlots[i].GetLevel(), 0);
    }
    Frame(Desc(30, 512, 6, 1));
    ASSERT_TRUE(cascades->AllocateCascades(3));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cascades->mSlots[i].GetLayer(), i);
        EXPECT_EQ(cascades->mSlots[i].GetLastUsedFrame(), 3);
    }
    ExpectEmpty(cascades->mSlots[3]);
    // A slot of this frame on layer 1: the cascades give every slot back.
    Frame(Desc(30, 512, 6, 1));
    cascades->mSlots[1].Release();
    ShadowAtlasSlot blocker;
    ASSERT_EQ(blocker.AllocateLevel(2), 128u);
    ASSERT_EQ(blocker.GetLayer(), 1);
    EXPECT_FALSE(cascades->AllocateCascades(3));
    for (const ShadowAtlasSlot& slot : cascades->mSlots) {
        ExpectEmpty(slot);
    }
    EXPECT_EQ(blocker.GetLayer(), 1);
    // Destroying a cache gives its slots back.
    Frame(Desc(30, 512, 6, 1));
    ASSERT_TRUE(cascades->AllocateCascades(1));
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 2u);
    cascades.reset();
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 1u);
    ExpectConsistent();
}

TEST_F(ShadowAtlasTest, ANewDescriptionEmptiesEverySlot) {
    Frame(Desc(30, 1024, 32, 1));
    ShadowAtlasSlot slots[3];
    ASSERT_EQ(slots[0].AllocateLevel(0), 1024u);
    ASSERT_EQ(slots[1].AllocateLevel(1), 512u);
    ASSERT_EQ(slots[2].AllocateLevel(2), 256u);
    // The same description keeps them; the shadow quality changing the size frees them all.
    Frame(Desc(30, 1024, 32, 1));
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 3u);
    Frame(Desc(30, 2048, 32, 1));
    for (const ShadowAtlasSlot& slot : slots) {
        ExpectEmpty(slot);
    }
    EXPECT_EQ(ShadowAtlas::GetUsedCells(), 0u);
    ExpectConsistent();
    EXPECT_EQ(slots[2].AllocateLevel(2), 512u);
}

TEST_F(ShadowAtlasTest, StaticShadowCacheResetsAndLookups) {
    Frame(Desc(30, 512, 2, 1));
    auto cache = std::make_unique<StaticShadowCache>();
    EXPECT_EQ(cache->mShadowQuality, 2);
    EXPECT_EQ(cache->mpStaticShadowTexture, nullptr);
    ExpectEmpty(cache->mSlot);
    for (uint64_t key : {3ull, 9ull, (1ull << 58) | 4}) {
        cache->mStaticCasterKeys.Push(key);
    }
    for (uint64_t key : {1ull, 2ull}) {
        cache->mDynamicCasterKeys.Push(key);
    }
    struct Lookup {
        uint64_t mKey;
        bool mStatic;
        bool mDynamic;
    };
    for (const Lookup& l :
         {Lookup{3, true, false}, Lookup{9, true, false}, Lookup{(1ull << 58) | 4, true, false},
          Lookup{4, false, false}, Lookup{1, false, true}, Lookup{2, false, true}, Lookup{0, false, false},
          Lookup{~0ull, false, false}}) {
        EXPECT_EQ(cache->ContainsStaticCaster(l.mKey), l.mStatic) << l.mKey;
        EXPECT_EQ(cache->ContainsDynamicCaster(l.mKey), l.mDynamic) << l.mKey;
    }
    // Lists of every length up to 17 (keys 2, 4, .. 2n): each key is found at every place,
    // nothing between, before or after them.
    StaticShadowCache lengths;
    for (uint64_t n = 0; n <= 17; ++n) {
        for (uint64_t k = 0; k <= 2 * n + 2; ++k) {
            const bool listed = k % 2 == 0 && k >= 2 && k <= 2 * n;
            EXPECT_EQ(lengths.ContainsStaticCaster(k), listed) << n << " keys, key " << k;
        }
        lengths.mStaticCasterKeys.Push(2 * (n + 1));
    }
    cache->mStaticCasterFlags = 5;
    cache->mDynamicCasterFlags = 6;
    cache->mUnchangedFrames = 7;
    cache->mpStaticShadowTexture = new K4Texture();
    ASSERT_EQ(cache->mSlot.AllocateLevel(1), 256u);

    // A partial reset forgets the dynamic casters only; the slot stays through either.
    cache->Reset(false);
    EXPECT_EQ(cache->mDynamicCasterKeys.GetSize(), 0);
    EXPECT_EQ(cache->mDynamicCasterFlags, 0u);
    EXPECT_EQ(cache->mUnchangedFrames, 0u);
    EXPECT_EQ(cache->mStaticCasterKeys.GetSize(), 3);
    EXPECT_EQ(cache->mStaticCasterFlags, 5u);
    EXPECT_NE(cache->mpStaticShadowTexture, nullptr);
    cache->Reset(true);
    EXPECT_EQ(cache->mStaticCasterKeys.GetSize(), 0);
    EXPECT_EQ(cache->mStaticCasterFlags, 0u);
    EXPECT_EQ(cache->mpStaticShadowTexture, nullptr);
    EXPECT_TRUE(cache->ContainsStaticCaster(3) == false);
    EXPECT_TRUE(cache->mSlot.HasLayer());

    // The cascade cache's caster list empties only on a full clear.
    CascadeShadowCache cascades;
    cascades.mStaticCasterKeys.Push(CascadeShadowCache::kStaticCasterKeyBit | 2);
    EXPECT_TRUE(cascades.ContainsCaster(CascadeShadowCache::kStaticCasterKeyBit | 2));
    EXPECT_FALSE(cascades.ContainsCaster(2));
    cascades.ClearCasters(false);
    EXPECT_EQ(cascades.mStaticCasterKeys.GetSize(), 1);
    cascades.ClearCasters(true);
    EXPECT_EQ(cascades.mStaticCasterKeys.GetSize(), 0);
    for (const Matrix4& m : cascades.mShadowTextureMatrices) {
        EXPECT_EQ(m, Matrix4());
    }

    cache.reset();
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 0u);
}

TEST_F(ShadowAtlasTest, FrameServiceEntryPoints) {
    EXPECT_EQ(ShadowAtlasGetOption(), 0);
    ShadowAtlasSetOption(5);
    EXPECT_EQ(ShadowAtlasGetOption(), 5);
    Frame(Desc(30, 512, 2, 1));
    ShadowAtlasNextFrame();
    EXPECT_EQ(ShadowAtlas::GetFrameCounter(), 2u);
    ShadowAtlasSlot slot;
    ASSERT_EQ(slot.AllocateLevel(0), 512u);
    EXPECT_EQ(slot.GetLastUsedFrame(), 2);
    // Clearing frees every slot and counts frames from 0; the option stays.
    ShadowAtlasClear();
    ExpectEmpty(slot);
    EXPECT_EQ(ShadowAtlas::GetFrameCounter(), 0u);
    EXPECT_EQ(ShadowAtlasGetOption(), 5);
    // Without a texture, releasing it does nothing more than forget the description.
    ShadowAtlasReleaseTexture();
    EXPECT_EQ(ShadowAtlas::GetTexture(), nullptr);
    EXPECT_EQ(ShadowAtlas::GetStoredDescription(), ShadowAtlasDesc());
}

// With a device the atlas makes its texture, registers it each frame, replaces it when the
// description changes, and makes it again after it was released for a restart.
TEST_F(ShadowAtlasTest, TheTextureIsMadeRegisteredAndReplaced) {
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    const ShadowAtlasDesc desc = Desc(30, 512, 2, 1);
    int32_t id = -1;
    {
        RenderTargetRegistry registry(mHeap);
        id = ShadowAtlas::Update(registry, nullptr, desc);
        ASSERT_GE(id, RenderTargetRegistry::kFirstTemporaryId);
        K4Texture* texture = ShadowAtlas::GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->HasGPUResource());
        EXPECT_EQ(std::strcmp(texture->mName.c_str(), "ShadowMapTextureAtlas"), 0);
        EXPECT_EQ(texture->mWidth, 512u);
        EXPECT_EQ(texture->mArraySize, 2u);
        EXPECT_EQ(texture->mNumMipLevels, 1u);
        EXPECT_EQ(texture->mTextureLayout, eTextureLayout_2DArray);
        EXPECT_EQ(texture->mMemory.mOwner, Symbol("ShadowMap"));
        EXPECT_EQ(registry.GetRenderTargetTexture(id), texture);
        EXPECT_EQ(std::strcmp(registry.GetRenderTargetName(id), "EnvLight Shadow Cache"), 0);
        RenderTargetDescription target;
        ASSERT_TRUE(registry.DescribeRenderTarget(target, id));
        EXPECT_EQ(target.mWidth, 512);
        EXPECT_EQ(target.mHeight, 512);
        EXPECT_EQ(target.mArraySize, 2);
        EXPECT_EQ(target.mMipCount, 1);
        EXPECT_EQ(target.mFormat, 30);
        EXPECT_EQ(target.mSampleLevel, 0);
    }
    K4Texture* first = ShadowAtlas::GetTexture();
    {
        RenderTargetRegistry registry(mHeap);
        EXPECT_GE(ShadowAtlas::Update(registry, nullptr, desc), RenderTargetRegistry::kFirstTemporaryId);
        EXPECT_EQ(ShadowAtlas::GetTexture(), first);
    }
    {
        // Disabled: no texture, no target.
        RenderTargetRegistry registry(mHeap);
        EXPECT_EQ(ShadowAtlas::Update(registry, nullptr, Desc(30, 512, 0, 0)), -1);
        EXPECT_EQ(ShadowAtlas::GetTexture(), nullptr);
        EXPECT_EQ(registry.GetTemporaryCount(), 0);
    }
    {
        RenderTargetRegistry registry(mHeap);
        EXPECT_GE(ShadowAtlas::Update(registry, nullptr, desc), RenderTargetRegistry::kFirstTemporaryId);
        ASSERT_NE(ShadowAtlas::GetTexture(), nullptr);
    }
    // Shut-down and restart: the texture goes, and the same description makes it again.
    ShadowAtlasReleaseTexture();
    EXPECT_EQ(ShadowAtlas::GetTexture(), nullptr);
    {
        RenderTargetRegistry registry(mHeap);
        EXPECT_GE(ShadowAtlas::Update(registry, nullptr, desc), RenderTargetRegistry::kFirstTemporaryId);
        EXPECT_NE(ShadowAtlas::GetTexture(), nullptr);
    }
    ShadowAtlas::ReleaseTexture();
    GFXPlatformShutdown();
}

} // namespace shadow_atlas_test
