// ShadowAtlas and ShadowAtlasSlot: the engine-wide texture array that holds the shadow maps which
// survive from frame to frame ("ShadowMapTextureAtlas"), and the allocations in it. Each layer
// of the array is a square of the atlas size cut into a 4 x 4 grid of cells; a slot takes a
// whole layer (level 0), a 2 x 2 block of cells (level 1) or one cell (level 2). The atlas
// keeps one 16-bit mask of taken cells per layer and every slot that holds cells on a
// least-recently-used list, so that an allocation that finds no room can evict the slots no
// one used in the current frame.
//
//   cell mask bit (row * 4 + column):    a level-1 slot at position (row j, column k) takes
//     row 0:  0  1  2  3                 the 2 x 2 block of cells from row 2j, column 2k:
//     row 1:  4  5  6  7                 (0, 0) -> 0x0033, (0, 1) -> 0x00CC,
//     row 2:  8  9 10 11                 (1, 0) -> 0x3300, (1, 1) -> 0xCC00
//     row 3: 12 13 14 15
//
// Invariants: a slot is on the list exactly when it has a layer; the layer masks are the OR of
// the masks of the slots on each layer (with, per level, a word of the layers that have room
// for it, so a first fit goes straight to the first such layer), the used-cell count is the sum of the slots'
// costs and the level counts count the slots of each level; slots on one layer never share a cell. A slot
// stamped with the current frame is never evicted. Only the first 32 layers of a description take slots (one
// mask each, no allocation).
//
// Lifetime: one atlas for the process. Slots are embedded in their owners (the lights' shadow
// caches) and hold their cells until released (by the owner, its destruction, ReleaseAll, an
// atlas description change or an eviction); a slot is not copyable, since the list links it
// by address. The texture is made by the first enabled Update, replaced when the description
// changes, and given up at engine shut-down and restart (ReleaseTexture).
// Threads: main thread only, while frames are built; no lock.
#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>

class GFXFrameContext;
class K4Texture;
class RenderTargetRegistry;

// How the atlas is to be made: the render-target format code (-1 none), the edge of a layer in
// texels, the layer count and the enabled flag. Every description GetDescription makes has the
// mip flag 0: the atlas has one mip level.
struct ShadowAtlasDesc {
    int32_t mFormat = -1;
    int32_t mSize = 0;
    int32_t mLayerCount = 0;
    uint8_t mbEnabled = 0;
    uint8_t mbMips = 0;

    friend bool operator==(const ShadowAtlasDesc&, const ShadowAtlasDesc&) = default;
};

class ShadowAtlasSlot {
public:
    static constexpr uint8_t kNoLayer = 255;
    // Placement fields are in units of this many texels.
    static constexpr uint32_t kUnitTexels = 128;

    ShadowAtlasSlot() = default;
    ShadowAtlasSlot(const ShadowAtlasSlot&) = delete;
    ShadowAtlasSlot& operator=(const ShadowAtlasSlot&) = delete;
    // Gives its cells back.
    ~ShadowAtlasSlot() { Release(); }

    // A slot of level 0 to 2 in the first free position (layers in order, then rows, then
    // columns): the slot's edge in texels (atlas size >> level), or 0 when there is no room
    // even after evicting what no one used this frame (the slot is then empty). A slot that
    // holds that level already is only marked used; one of another level moves.
    uint32_t AllocateLevel(uint32_t level);
    // The whole of the given layer, evicting the slots on it; false (the slot empty) when one
    // of them was used this frame or there is no such layer. A slot that holds the layer at
    // level 0 already is only marked used.
    bool AllocateLayer(uint32_t layer);
    // Gives the cells back and empties the slot; nothing for a slot without a layer.
    void Release();
    // Stamps the slot with the current frame and moves it to the newest end of the list.
    void MarkUsed();
    // Moves a slot that holds a layer to the newest end of the list; the stamp stays.
    void Touch();
    // The cells the slot takes: 16, 4 or 1 for levels 0, 1 and 2; 0 without a layer.
    uint32_t GetCost() const;

    // Where the slot lies as fractions of the atlas: the corner of its cell block (x, y) and
    // its edge. They are worked out from the cells the slot holds, so they stay exact where an
    // edge is no whole number of placement units (a cell of a 768 atlas is 192 texels).
    Vector2 GetUVOffset() const;
    float GetUVScale() const;
    // The same in texels of the atlas layer.
    uint32_t GetTexelX() const;
    uint32_t GetTexelY() const;
    uint32_t GetTexelSize() const;

    bool HasLayer() const { return mLayer != kNoLayer; }
    uint8_t GetLayer() const { return mLayer; }
    uint8_t GetLevel() const { return mLevel; }
    uint16_t GetCellMask() const { return mCellMask; }
    // Placement in units of 128 texels (whole units: a part unit is dropped).
    uint8_t GetX() const { return mX; }
    uint8_t GetY() const { return mY; }
    uint8_t GetSize() const { return mSize; }
    int32_t GetLastUsedFrame() const { return mLastUsedFrame; }

private:
    friend class ShadowAtlas;

    // The row and column of the slot's first cell.
    uint32_t FirstCell() const;

    ShadowAtlasSlot* mpOlder = nullptr;
    ShadowAtlasSlot* mpNewer = nullptr;
    int32_t mLastUsedFrame = 0;
    uint16_t mCellMask = 0;
    uint8_t mLayer = kNoLayer;
    uint8_t mLevel = 0;
    uint8_t mX = 0;
    uint8_t mY = 0;
    uint8_t mSize = 0;
};

class ShadowAtlas {
public:
    static constexpr uint32_t kMaxLayers = 32;
    static constexpr uint32_t kCellsPerLayer = 16;
    static constexpr uint32_t kLevelCount = 3;
    // The render-target format codes the descriptions use: the depth format of the static and
    // transient shadow maps, its stand-in on devices without capability 10, and the moment
    // maps of quality level 0. The moments are signed and reach e^10 (EnvLightShadowRules), so
    // their atlas is of 16-bit floats (code 7); a 16-bit unsigned normalised format (code 18)
    // would clamp them to 0..1.
    static constexpr int32_t kDepthFormat = 30;
    static constexpr int32_t kDepthFormatFallback = 22;
    static constexpr int32_t kMomentFormat = 7;
    static constexpr int32_t kDepthFormatCap = 10;
    static constexpr const char* kTextureName = "ShadowMapTextureAtlas";
    static constexpr const char* kTargetName = "EnvLight Shadow Cache";

    // Once per frame, from the frame builder: counts the frame, applies a description that
    // differs from the stored one (the old texture queued for deletion, every slot freed, a new
    // texture when the description is enabled with a format, a size and layers) and registers
    // the texture with registry as this frame's "EnvLight Shadow Cache". The target id, or -1
    // without a texture. context (may be null) records the texture's use in the frame.
    static int32_t Update(RenderTargetRegistry& registry, GFXFrameContext* context,
                          const ShadowAtlasDesc& desc);
    // The description for a render quality level 0 to 4 under the configuration's shadow
    // quality (size 512, 768, 1024 or 2048 for shadow quality 1 to 4).
    static void GetDescription(ShadowAtlasDesc& out, int32_t qualityLevel);
    static const ShadowAtlasDesc& GetStoredDescription();

    // min(layer count, 32) x 16.
    static uint32_t GetCellCapacity();
    // The atlas size >> level.
    static uint32_t GetLayerResolution(uint32_t level);
    // The largest level up to 2 whose slot edge is at least size; 0 when even a layer is
    // smaller.
    static uint32_t GetLevelForSize(uint32_t size);
    // sqrt(area) x 16, 32 or 64 for shadow quality index 0, 1 or 2; 0 for any other index.
    static float GetWantedSize(int32_t shadowQualityIndex, float area);
    // Frees every slot (cells, counts and the slots' fields) and empties the list.
    static void ReleaseAll();
    // Takes old slots from the oldest end until wantedCells are freed, stopping at the first
    // one used this frame; when they hold fewer than neededCells, they stay. The cells freed,
    // or 0.
    static uint32_t Evict(uint32_t neededCells, uint32_t wantedCells);

    // Queues the texture for deletion and forgets it and the description (engine shut-down
    // and restart), so that the next enabled Update makes a texture again; every slot is
    // freed, as its contents went with the texture.
    static void ReleaseTexture();
    // The frame counter and the option byte of the frame services.
    static uint32_t GetFrameCounter();
    static void SetFrameCounter(uint32_t frame);
    static uint8_t GetOption();
    static void SetOption(uint8_t option);

    // Bookkeeping queries (tests, statistics).
    static K4Texture* GetTexture();
    static uint32_t GetSlotCount();
    static uint32_t GetUsedCells();
    static uint32_t GetLevelCount(uint32_t level);
    static uint16_t GetLayerMask(uint32_t layer);
    // The slots from the oldest use to the newest.
    static const ShadowAtlasSlot* GetOldestSlot();
    static const ShadowAtlasSlot* GetNewerSlot(const ShadowAtlasSlot& slot) { return slot.mpNewer; }

private:
    friend class ShadowAtlasSlot;

    static void Take(ShadowAtlasSlot& slot, uint32_t layer, uint32_t level, uint32_t row, uint32_t column);
    static void Free(ShadowAtlasSlot& slot);
    static void Unlink(ShadowAtlasSlot& slot);
    static void AppendNewest(ShadowAtlasSlot& slot);
    static bool FirstFit(ShadowAtlasSlot& slot, uint32_t level);
    static void RefreshAllLayerBits();
    static uint32_t UsableLayers();
};
