/*
 * Hands out square regions of a shadow-map texture array and takes them back, evicting the least
 * recently used when space runs out. One global state holds the description, texture, cell masks
 * and slot list. Update must first store a description with layers, since until then every
 * allocation fails; each call also advances the frame whose stamp protects a slot. AllocateLevel
 * searches with FirstFit and falls back on Evict, while AllocateLayer clears one given layer.
 * Cells change hands only in Take and Free, which keep masks, layer bits, counts and list in step.
 */
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include "Core/Symbol.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

namespace {

// The masks, layer bits, counts and list all describe the same set of slots, so code that changes
// one of them must change the others too.
struct AtlasState {
    ShadowAtlasDesc mDesc;
    // Null until an enabled description has been applied, and again after a failed creation or
    // ReleaseTexture.
    K4Texture* mpTexture = nullptr;
    uint32_t mSlotCount = 0;
    // Both ends are null when no slot holds cells.
    ShadowAtlasSlot* mpOldest = nullptr;
    ShadowAtlasSlot* mpNewest = nullptr;
    uint16_t mLayerMasks[ShadowAtlas::kMaxLayers] = {};
    // Bit l set when usable layer l has a free cell, a free 2 x 2 block, or no taken cell: the
    // first fit of each level starts at the lowest layer that can hold it.
    uint32_t mLayersWithCell = 0;
    uint32_t mLayersWithQuarter = 0;
    uint32_t mLayersEmpty = 0;
    uint32_t mLevelCounts[ShadowAtlas::kLevelCount] = {};
    uint32_t mUsedCells = 0;
    uint32_t mFrameCounter = 0;
    uint8_t mOption = 0;
};

// Plain data: slots destroyed during static destruction may still give their cells back.
static_assert(std::is_trivially_destructible_v<AtlasState>);
AtlasState gAtlas;

// The mask of the block a slot of level at position (row, column) takes: (4 >> level) cells on
// a side, starting at cell row row * side, column column * side.
constexpr uint16_t BlockMask(uint32_t level, uint32_t row, uint32_t column) {
    // Level 1, row 0, column 1: side is 2 and rowBits is 3, shifted by 2 and then by 6, which
    // gives 0x000C | 0x00C0 = 0x00CC.
    const uint32_t side = 4u >> level;
    const uint32_t rowBits = (1u << side) - 1u;
    uint32_t mask = 0;
    for (uint32_t r = 0; r < side; ++r) {
        mask |= rowBits << ((row * side + r) * 4 + column * side);
    }
    return static_cast<uint16_t>(mask);
}

// kBlockMasks[level][row * positions + column], positions = 1 << level a side.
constexpr std::array<std::array<uint16_t, 16>, 3> MakeBlockMasks() {
    // Level 0 fills one entry, level 1 four and level 2 sixteen. The unused entries stay 0, and a
    // zero mask would seem to fit in any layer, so a search must stop at positions * positions.
    std::array<std::array<uint16_t, 16>, 3> masks{};
    for (uint32_t level = 0; level < 3; ++level) {
        const uint32_t positions = 1u << level;
        for (uint32_t row = 0; row < positions; ++row) {
            for (uint32_t column = 0; column < positions; ++column) {
                masks[level][row * positions + column] = BlockMask(level, row, column);
            }
        }
    }
    return masks;
}
constexpr std::array<std::array<uint16_t, 16>, 3> kBlockMasks = MakeBlockMasks();
static_assert(kBlockMasks[0][0] == 0xFFFF && kBlockMasks[1][0] == 0x0033 && kBlockMasks[1][3] == 0xCC00 &&
              kBlockMasks[2][5] == 0x0020);

// Stamps are compared only for equality, so it does not matter that a large counter turns negative
// here.
int32_t CurrentFrame() {
    return static_cast<int32_t>(gAtlas.mFrameCounter);
}

uint32_t AtlasSize() {
    return gAtlas.mDesc.mSize > 0 ? static_cast<uint32_t>(gAtlas.mDesc.mSize) : 0u;
}

// The free-space bits of one layer after its mask changed.
void RefreshLayerBits(uint32_t layer, bool usable) {
    const uint32_t bit = 1u << layer;
    const uint16_t taken = gAtlas.mLayerMasks[layer];
    // The number of free cells does not answer this: a mask of 0x0505 takes one cell in each
    // quarter, which leaves twelve cells free but no 2 x 2 block.
    const bool quarter =
        (taken & 0x0033) == 0 || (taken & 0x00CC) == 0 || (taken & 0x3300) == 0 || (taken & 0xCC00) == 0;
    const auto set = [bit](uint32_t& bits, bool on) { bits = on ? (bits | bit) : (bits & ~bit); };
    set(gAtlas.mLayersWithCell, usable && taken != 0xFFFF);
    set(gAtlas.mLayersWithQuarter, usable && quarter);
    set(gAtlas.mLayersEmpty, usable && taken == 0);
}

// Each level halves the edge and so quarters the cells.
uint32_t LevelCost(uint32_t level) {
    return ShadowAtlas::kCellsPerLayer >> (2 * level);
}

// The texel edge of the shadow maps for a shadow quality setting 1 to 4; 0 for any other.
int32_t SizeForShadowQuality(int32_t shadowQuality) {
    switch (shadowQuality) {
    case 1:
        return 512;
    case 2:
        return 768;
    case 3:
        return 1024;
    case 4:
        return 2048;
    default:
        return 0;
    }
}

// Makes one mip level whatever the description's mip flag says. The caller keeps the pointer in
// gAtlas and later hands it to QueueDelete.
K4Texture* MakeAtlasTexture(const ShadowAtlasDesc& desc) {
    auto* texture = new K4Texture();
    texture->mName = ShadowAtlas::kTextureName;
    RenderTargetDesc target;
    target.mWidth = desc.mSize;
    target.mHeight = desc.mSize;
    target.mArraySize = desc.mLayerCount;
    target.mMipCount = 1;
    target.mUsage = desc.mFormat;
    target.mLayout = eTextureLayout_2DArray;
    if (!CreateRenderTargetFromDesc(*texture, target, RenderDevice::GetDeviceFlags())) {
        // No device texture (no device, or the device refused the size): the atlas stays
        // without a texture, and Update answers -1 until the description changes.
        K4RenderResource::QueueDelete(texture);
        return nullptr;
    }
    texture->mMemory.mOwner = Symbol("ShadowMap");
    return texture;
}

} // namespace

// --- ShadowAtlasSlot ---

uint32_t ShadowAtlasSlot::AllocateLevel(uint32_t level) {
    // A level out of range is refused before anything changes, so the slot keeps the cells it
    // holds.
    if (level >= ShadowAtlas::kLevelCount) {
        return 0;
    }
    if (HasLayer()) {
        if (mLevel == level) {
            MarkUsed();
            return AtlasSize() >> level;
        }
        // Giving the old cells back first lets the search below use them as well.
        Release();
    }
    const uint32_t cost = LevelCost(level);
    // Each further pass has freed at least cost cells from a finite list, so the loop ends.
    while (!ShadowAtlas::FirstFit(*this, level)) {
        // Whatever eviction frees need not form the square wanted here: free more and look
        // again, until nothing old enough is left.
        if (ShadowAtlas::Evict(cost, 2 * cost) < cost) {
            return 0;
        }
    }
    return AtlasSize() >> level;
}

bool ShadowAtlasSlot::AllocateLayer(uint32_t layer) {
    if (HasLayer()) {
        if (mLayer == layer && mLevel == 0) {
            MarkUsed();
            return true;
        }
        // Released before the layer is checked, so a call that fails leaves the slot empty.
        Release();
    }
    if (layer >= ShadowAtlas::UsableLayers()) {
        return false;
    }
    ShadowAtlasSlot* slot = gAtlas.mpOldest;
    while (gAtlas.mLayerMasks[layer] != 0 && slot != nullptr) {
        // Read before Free, which clears the slot's links.
        ShadowAtlasSlot* newer = slot->mpNewer;
        if (slot->mLayer == layer) {
            if (slot->mLastUsedFrame == CurrentFrame()) {
                return false;
            }
            ShadowAtlas::Free(*slot);
        }
        slot = newer;
    }
    // The mask is clear by now: the loop either emptied it or went through every slot on the list.
    ShadowAtlas::Take(*this, layer, 0, 0, 0);
    return true;
}

void ShadowAtlasSlot::Release() {
    if (HasLayer()) {
        ShadowAtlas::Free(*this);
    }
}

// Unlinking and appending lower and raise the slot count by one, so it ends unchanged.
void ShadowAtlasSlot::MarkUsed() {
    if (!HasLayer()) {
        return;
    }
    mLastUsedFrame = CurrentFrame();
    ShadowAtlas::Unlink(*this);
    ShadowAtlas::AppendNewest(*this);
}

// With its old stamp the slot can still be evicted this frame, but Evict gets to it only after all
// the slots ahead of it, and stops before it if one of those is current.
void ShadowAtlasSlot::Touch() {
    if (!HasLayer()) {
        return;
    }
    ShadowAtlas::Unlink(*this);
    ShadowAtlas::AppendNewest(*this);
}

uint32_t ShadowAtlasSlot::GetCost() const {
    return HasLayer() ? LevelCost(mLevel) : 0u;
}

// Cells are numbered row by row, so the lowest set bit is the block's first corner: 0xCC00 gives
// cell 10, which is row 2, column 2. An empty mask is caught because countr_zero would return 16.
uint32_t ShadowAtlasSlot::FirstCell() const {
    return mCellMask != 0 ? static_cast<uint32_t>(std::countr_zero(mCellMask)) : 0u;
}

Vector2 ShadowAtlasSlot::GetUVOffset() const {
    if (!HasLayer()) {
        return Vector2(0.0f, 0.0f);
    }
    const uint32_t cell = FirstCell();
    // Cell 10 gives (0.5, 0.5).
    return Vector2(static_cast<float>(cell % 4) * 0.25f, static_cast<float>(cell / 4) * 0.25f);
}

float ShadowAtlasSlot::GetUVScale() const {
    return HasLayer() ? 1.0f / static_cast<float>(1u << mLevel) : 0.0f;
}

// In a 768 atlas a cell is 192 texels, so a slot in column 3 starts at 576; going by the placement
// field would give 3 * 128 = 384.
uint32_t ShadowAtlasSlot::GetTexelX() const {
    return HasLayer() ? FirstCell() % 4 * (AtlasSize() / 4) : 0u;
}

uint32_t ShadowAtlasSlot::GetTexelY() const {
    return HasLayer() ? FirstCell() / 4 * (AtlasSize() / 4) : 0u;
}

uint32_t ShadowAtlasSlot::GetTexelSize() const {
    return HasLayer() ? AtlasSize() >> mLevel : 0u;
}

// --- ShadowAtlas ---

uint32_t ShadowAtlas::UsableLayers() {
    const int32_t layers = gAtlas.mDesc.mLayerCount;
    return layers <= 0 ? 0u : std::min(static_cast<uint32_t>(layers), kMaxLayers);
}

// Goes through all 32 layers, not just the usable ones, so that bits left by a larger description
// are cleared.
void ShadowAtlas::RefreshAllLayerBits() {
    const uint32_t usable = UsableLayers();
    for (uint32_t layer = 0; layer < kMaxLayers; ++layer) {
        RefreshLayerBits(layer, layer < usable);
    }
}

// A missing neighbour means the slot is at that end, and the list's own end pointer is changed
// instead. The slot must be on the list: for one that is not, both links are null and both ends of
// the list would be wiped.
void ShadowAtlas::Unlink(ShadowAtlasSlot& slot) {
    (slot.mpOlder != nullptr ? slot.mpOlder->mpNewer : gAtlas.mpOldest) = slot.mpNewer;
    (slot.mpNewer != nullptr ? slot.mpNewer->mpOlder : gAtlas.mpNewest) = slot.mpOlder;
    slot.mpOlder = nullptr;
    slot.mpNewer = nullptr;
    --gAtlas.mSlotCount;
}

// The slot must be off the list, or its old neighbours would go on pointing at it and it would be
// counted twice.
void ShadowAtlas::AppendNewest(ShadowAtlasSlot& slot) {
    slot.mpOlder = gAtlas.mpNewest;
    slot.mpNewer = nullptr;
    (gAtlas.mpNewest != nullptr ? gAtlas.mpNewest->mpNewer : gAtlas.mpOldest) = &slot;
    gAtlas.mpNewest = &slot;
    ++gAtlas.mSlotCount;
}

// The caller must have made sure that the cells are free, the layer is usable and the slot holds
// nothing; none of this is checked here. At level 1 of a 1024 atlas, units is 512 / 128 = 4, so
// column 1 gives an mX of 4.
void ShadowAtlas::Take(ShadowAtlasSlot& slot, uint32_t layer, uint32_t level, uint32_t row, uint32_t column) {
    const uint32_t positions = 1u << level;
    const uint16_t mask = kBlockMasks[level][row * positions + column];
    // Placement units of the slot's edge; a part unit is dropped (the texel and UV accessors
    // work from the cells instead).
    const uint32_t units = (AtlasSize() >> level) / ShadowAtlasSlot::kUnitTexels;
    slot.mLayer = static_cast<uint8_t>(layer);
    slot.mLevel = static_cast<uint8_t>(level);
    slot.mCellMask = mask;
    slot.mX = static_cast<uint8_t>(column * units);
    slot.mY = static_cast<uint8_t>(row * units);
    slot.mSize = static_cast<uint8_t>(units);
    slot.mLastUsedFrame = CurrentFrame();
    gAtlas.mLayerMasks[layer] |= mask;
    RefreshLayerBits(layer, true);
    gAtlas.mUsedCells += LevelCost(level);
    ++gAtlas.mLevelCounts[level];
    AppendNewest(slot);
}

// The slot must hold a layer, since kNoLayer would index far past the masks. Its fields are reset
// last because the steps before read them.
void ShadowAtlas::Free(ShadowAtlasSlot& slot) {
    gAtlas.mLayerMasks[slot.mLayer] &= static_cast<uint16_t>(~slot.mCellMask);
    // The layer can lie past the current count, because Update stores a new description before it
    // frees the slots of the old one. Its bits must then stay off.
    RefreshLayerBits(slot.mLayer, slot.mLayer < UsableLayers());
    gAtlas.mUsedCells -= LevelCost(slot.mLevel);
    --gAtlas.mLevelCounts[slot.mLevel];
    Unlink(slot);
    slot.mLastUsedFrame = 0;
    slot.mCellMask = 0;
    slot.mLayer = ShadowAtlasSlot::kNoLayer;
    slot.mLevel = 0;
    slot.mX = 0;
    slot.mY = 0;
    slot.mSize = 0;
}

bool ShadowAtlas::FirstFit(ShadowAtlasSlot& slot, uint32_t level) {
    const uint32_t candidates = level == 0   ? gAtlas.mLayersEmpty
                                : level == 1 ? gAtlas.mLayersWithQuarter
                                             : gAtlas.mLayersWithCell;
    if (candidates == 0) {
        return false;
    }
    // The lowest set bit is the first layer with room.
    const uint32_t layer = static_cast<uint32_t>(std::countr_zero(candidates));
    const uint16_t taken = gAtlas.mLayerMasks[layer];
    if (level == 2) {
        // Cells are numbered in row order, so the lowest free bit is the first free cell.
        const uint32_t cell = static_cast<uint32_t>(std::countr_zero(static_cast<uint16_t>(~taken)));
        Take(slot, layer, 2, cell / 4, cell % 4);
        return true;
    }
    const uint32_t positions = 1u << level;
    const std::array<uint16_t, 16>& blocks = kBlockMasks[level];
    for (uint32_t position = 0; position < positions * positions; ++position) {
        if ((taken & blocks[position]) == 0) {
            Take(slot, layer, level, position / positions, position % positions);
            return true;
        }
    }
    // Not reached while the layer bits agree with the masks, since a set bit promises a free
    // block.
    return false;
}

int32_t ShadowAtlas::Update(RenderTargetRegistry& registry, GFXFrameContext* context,
                            const ShadowAtlasDesc& desc) {
    // Counted with or without a texture; from here on, slots stamped in the frame before can be
    // evicted.
    ++gAtlas.mFrameCounter;
    if (!(desc == gAtlas.mDesc)) {
        K4RenderResource::QueueDelete(gAtlas.mpTexture);
        gAtlas.mpTexture = nullptr;
        gAtlas.mDesc = desc;
        // Places in the old texture mean nothing in the new one, so owners find their slots empty
        // and must allocate again.
        ReleaseAll();
        // Free refreshes only layers that held slots; the others learn of the new layer count
        // here.
        RefreshAllLayerBits();
        if (desc.mbEnabled != 0 && desc.mFormat != -1 && desc.mSize > 0 && desc.mLayerCount > 0) {
            gAtlas.mpTexture = MakeAtlasTexture(desc);
        }
    }
    if (gAtlas.mpTexture == nullptr) {
        return -1;
    }
    RenderTargetDescription target;
    target.mWidth = desc.mSize;
    target.mHeight = desc.mSize;
    target.mArraySize = desc.mLayerCount;
    target.mMipCount = 1;
    target.mFormat = desc.mFormat;
    target.mSampleLevel = 0;
    const int32_t id = registry.AllocateTextureRenderTarget(context, gAtlas.mpTexture, target);
    if (id >= 0) {
        registry.NameRenderTarget(id, "%s", kTargetName);
    }
    return id;
}

void ShadowAtlas::GetDescription(ShadowAtlasDesc& out, int32_t qualityLevel) {
    // Reset first, so a shadow quality outside 1 to 4 returns a disabled description with no size.
    out = ShadowAtlasDesc();
    const int32_t size = SizeForShadowQuality(RenderConfig::GetShadowQuality());
    if (size == 0) {
        return;
    }
    out.mSize = size;
    const int32_t depthFormat = GFXPlatformHasCap(kDepthFormatCap) ? kDepthFormat : kDepthFormatFallback;
    switch (qualityLevel) {
    case eRenderQuality_High:
        out.mFormat = kMomentFormat;
        out.mLayerCount = 32;
        out.mbEnabled = 1;
        break;
    case eRenderQuality_Mid:
        out.mFormat = depthFormat;
        out.mLayerCount = 32;
        out.mbEnabled = 1;
        break;
    case eRenderQuality_LowPlus:
        // The layer count and the enabled flag stay 0, so Update makes no texture and no slot
        // finds room.
        out.mFormat = kDepthFormat;
        break;
    case eRenderQuality_Low:
    case eRenderQuality_Lowest:
        out.mFormat = depthFormat;
        out.mLayerCount = 6;
        out.mbEnabled = 1;
        break;
    default:
        // Reset again because the size has already been set above.
        out = ShadowAtlasDesc();
        break;
    }
}

const ShadowAtlasDesc& ShadowAtlas::GetStoredDescription() {
    return gAtlas.mDesc;
}

uint32_t ShadowAtlas::GetCellCapacity() {
    return UsableLayers() * kCellsPerLayer;
}

uint32_t ShadowAtlas::GetLayerResolution(uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the limit.
    return level < 32 ? AtlasSize() >> level : 0u;
}

uint32_t ShadowAtlas::GetLevelForSize(uint32_t size) {
    // Tries the smallest slots first: with a 1024 atlas and a size of 300, level 2 offers 256 and
    // fails, level 1 offers 512 and is taken. A size of 0 gives level 2.
    for (uint32_t level = kLevelCount; level-- > 0;) {
        if ((AtlasSize() >> level) >= size) {
            return level;
        }
    }
    return 0;
}

float ShadowAtlas::GetWantedSize(int32_t shadowQualityIndex, float area) {
    static constexpr float kTexelsPerUnit[] = {16.0f, 32.0f, 64.0f};
    if (shadowQualityIndex < 0 || shadowQualityIndex > 2) {
        return 0.0f;
    }
    // An area of 4 at index 1 gives 2 * 32 = 64 texels. A negative area gives NaN.
    return std::sqrt(area) * kTexelsPerUnit[shadowQualityIndex];
}

void ShadowAtlas::ReleaseAll() {
    // Free unlinks the slot, so the oldest pointer moves on by itself.
    while (gAtlas.mpOldest != nullptr) {
        Free(*gAtlas.mpOldest);
    }
}

uint32_t ShadowAtlas::Evict(uint32_t neededCells, uint32_t wantedCells) {
    uint32_t freed = 0;
    uint32_t taken = 0;
    // This pass only counts. With 4 cells needed and 8 wanted, old slots of cost 1, 4 and 4 are
    // all taken and 9 is returned; three of cost 1 are too few and give 0.
    for (const ShadowAtlasSlot* slot = gAtlas.mpOldest;
         slot != nullptr && freed < wantedCells && slot->mLastUsedFrame != CurrentFrame();
         slot = slot->mpNewer) {
        freed += slot->GetCost();
        ++taken;
    }
    // Too little to be worth it: the slots looked at stay where they were, in their order.
    if (freed < neededCells || taken == 0) {
        return 0;
    }
    // The list has not changed since the count, so the first slots on it are exactly the ones
    // counted.
    while (taken-- > 0) {
        Free(*gAtlas.mpOldest);
    }
    return freed;
}

void ShadowAtlas::ReleaseTexture() {
    K4Texture* texture = gAtlas.mpTexture;
    gAtlas.mpTexture = nullptr;
    K4RenderResource::QueueDelete(texture);
    gAtlas.mDesc = ShadowAtlasDesc();
    ReleaseAll();
    // The stored description now has no layers, so this clears every layer bit and allocations
    // fail until Update applies a new one.
    RefreshAllLayerBits();
}

uint32_t ShadowAtlas::GetFrameCounter() {
    return gAtlas.mFrameCounter;
}

// Slot stamps are not adjusted: a slot whose stamp equals the new value counts as used in the
// current frame.
void ShadowAtlas::SetFrameCounter(uint32_t frame) {
    gAtlas.mFrameCounter = frame;
}

uint8_t ShadowAtlas::GetOption() {
    return gAtlas.mOption;
}

// The byte is only kept here; no allocation or eviction depends on it.
void ShadowAtlas::SetOption(uint8_t option) {
    gAtlas.mOption = option;
}

// Can be null. An Update with a changed description queues the texture for deletion, so fetch the
// pointer again instead of keeping it.
K4Texture* ShadowAtlas::GetTexture() {
    return gAtlas.mpTexture;
}

uint32_t ShadowAtlas::GetSlotCount() {
    return gAtlas.mSlotCount;
}

uint32_t ShadowAtlas::GetUsedCells() {
    return gAtlas.mUsedCells;
}

uint32_t ShadowAtlas::GetLevelCount(uint32_t level) {
    return level < kLevelCount ? gAtlas.mLevelCounts[level] : 0u;
}

uint16_t ShadowAtlas::GetLayerMask(uint32_t layer) {
    return layer < kMaxLayers ? gAtlas.mLayerMasks[layer] : uint16_t{0};
}

// Null when no slot holds cells; GetNewerSlot leads on from here to the newest.
const ShadowAtlasSlot* ShadowAtlas::GetOldestSlot() {
    return gAtlas.mpOldest;
}
