// Memory categories: signed 32-bit labels that callers attach to allocation requests.
// The engine heap accepts and ignores them; they document where memory goes.
#pragma once

#include <cstdint>

enum MemoryCategory : int32_t {
    // Pools of hot scene classes ("Agent", "AnimationMixerBase", "LightInstance", "Node").
    eMemoryCategory_ScenePools = -3,
    // Object pools and their pages, the string heap's and the script heap's overflow.
    eMemoryCategory_Pools = -2,
    // Most requests: container storage, the default allocator, the loading heap's block.
    eMemoryCategory_Default = -1,
    // Heap blocks of temporary buffers.
    eMemoryCategory_Temporary = 0,
    // The string heap's block, thread scratch areas, the script small-block heap.
    eMemoryCategory_Persistent = 1,
};
