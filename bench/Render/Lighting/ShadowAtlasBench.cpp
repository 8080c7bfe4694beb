// ShadowAtlasSlot::AllocateLevel churning a full atlas of 32 layers of 1024 texels: every layer
// holds two quarter-layer slots and eight one-cell slots, and each step gives one slot back and
// takes one of the same level again, in a shuffled order, so that the first fit walks past a
// varying number of full layers to the one hole. The reference is a plain first fit over 16-bit
// layer masks doing the same steps on bare records (layer and cell mask), with no use list,
// frame stamps or counts.
//
// Measured (release, taskset -c 2,3, medians of five, load average 8 to 15 on 15 cores): the
// reference about 13.7 to 14.1 us a churn of the 320 slots, AllocateLevel 0.60x it (0.63x with
// --benchmark_enable_random_interleaving); earlier runs gave 0.68x to 0.87x.
#include "Core/Memory/LinearHeap.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace shadow_atlas_bench {

constexpr uint32_t kLayers = 32;
constexpr uint32_t kSlotsPerLayer = 10; // two quarters, eight cells
constexpr uint32_t kSlots = kLayers * kSlotsPerLayer;

uint32_t LevelOf(uint32_t slot) {
    return slot % kSlotsPerLayer < 2 ? 1u : 2u;
}

// The order the slots are churned in, the same for both.
std::vector<uint32_t> ChurnOrder() {
    std::vector<uint32_t> order(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i) {
        order[i] = i;
    }
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

struct PlainSlot {
    uint32_t mLayer = 0xFF;
    uint16_t mMask = 0;
};

struct PlainAtlas {
    uint16_t mMasks[kLayers] = {};

    // First fit of a block of level 1 (2 x 2 cells) or 2 (one cell) over the layers in order,
    // rows, then columns.
    bool Allocate(PlainSlot& slot, uint32_t level) {
        const uint32_t positions = 1u << level;
        const uint32_t side = 4u >> level;
        const uint32_t rowBits = (1u << side) - 1u;
        for (uint32_t layer = 0; layer < kLayers; ++layer) {
            if (mMasks[layer] == 0xFFFF) {
                continue;
            }
            for (uint32_t row = 0; row < positions; ++row) {
                for (uint32_t column = 0; column < positions; ++column) {
                    uint32_t block = 0;
                    for (uint32_t r = 0; r < side; ++r) {
                        block |= rowBits << ((row * side + r) * 4 + column * side);
                    }
                    if ((mMasks[layer] & block) == 0) {
                        mMasks[layer] |= static_cast<uint16_t>(block);
                        slot.mLayer = layer;
                        slot.mMask = static_cast<uint16_t>(block);
                        return true;
                    }
                }
            }
        }
        return false;
    }
    void Release(PlainSlot& slot) {
        mMasks[slot.mLayer] &= static_cast<uint16_t>(~slot.mMask);
        slot.mLayer = 0xFF;
        slot.mMask = 0;
    }
};

void ChurnReference(benchmark::State& state) {
    const std::vector<uint32_t> order = ChurnOrder();
    PlainAtlas atlas;
    std::vector<PlainSlot> slots(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i) {
        atlas.Allocate(slots[i], LevelOf(i));
    }
    for (auto _ : state) {
        for (uint32_t i : order) {
            atlas.Release(slots[i]);
            const bool placed = atlas.Allocate(slots[i], LevelOf(i));
            benchmark::DoNotOptimize(placed);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
}

void ChurnShadowAtlasSlot(benchmark::State& state) {
    const std::vector<uint32_t> order = ChurnOrder();
    // An atlas description without a device: the slots work, no texture is made.
    LinearHeap heap;
    RenderTargetRegistry registry(heap);
    ShadowAtlasDesc desc;
    desc.mFormat = ShadowAtlas::kDepthFormat;
    desc.mSize = 1024;
    desc.mLayerCount = kLayers;
    desc.mbEnabled = 1;
    ShadowAtlas::Update(registry, nullptr, desc);
    std::unique_ptr<ShadowAtlasSlot[]> slots(new ShadowAtlasSlot[kSlots]);
    for (uint32_t i = 0; i < kSlots; ++i) {
        slots[i].AllocateLevel(LevelOf(i));
    }
    if (ShadowAtlas::GetUsedCells() != kLayers * ShadowAtlas::kCellsPerLayer) {
        state.SkipWithError("the atlas is not full");
    }
    for (auto _ : state) {
        for (uint32_t i : order) {
            slots[i].Release();
            const uint32_t size = slots[i].AllocateLevel(LevelOf(i));
            benchmark::DoNotOptimize(size);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
    slots.reset();
    ShadowAtlas::ReleaseTexture();
}

BENCHMARK(ChurnReference)->Name("ShadowAtlasChurn/Reference");
BENCHMARK(ChurnShadowAtlasSlot)->Name("ShadowAtlasChurn/AllocateLevel");

} // namespace shadow_atlas_bench
