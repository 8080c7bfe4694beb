// ScriptHeap: where the Lua state's memory comes from. Every block the interpreter uses goes
// through ScriptLuaAlloc (the state's allocation function). Requests below 4096 bytes are
// served by a TLSF pool over one 5 MiB block, so the interpreter's many small objects stay
// together, away from the engine heap's callers; larger requests, and small ones the pool
// cannot serve, go to the engine heap and are counted in ScriptLargeBlockBytes. The pool's
// fill ratio and that count are what the script collector's policy reads.
//
// Invariants:
// - ScriptLargeBlockBytes is the sum of the sizes the engine heap records for the script
//   blocks that live there; it is 0 again once every state is closed.
// - A block the pool holds is recognised by its address (Contains); every other non-null
//   block was taken from the engine heap by ScriptLuaAlloc.
// - A shrinking reallocation never fails: when no smaller block can be had, the old block is
//   returned as it is (Lua relies on this while it collects).
//
// Lifetime: the 5 MiB block is made by the first Initialize and kept to the end of the
// process; closing or rebuilding the state does not give it back, and the next state reuses
// it.
//
// Threads: main thread only, like the Lua state. The pool has no lock; the engine heap takes
// care of itself.
#pragma once

#include "Core/Memory/TLSFHeap.h"

#include <cstddef>
#include <cstdint>

class ScriptHeap {
public:
    static constexpr uint64_t kBlockSize = 0x500000;
    static constexpr uint64_t kBlockAlignment = 32;
    // Requests below this go to the pool.
    static constexpr uint64_t kSmallBlockLimit = 0x1000;
    // Alignment of the script blocks taken from the engine heap.
    static constexpr uint64_t kLargeBlockAlignment = 16;

    ScriptHeap() = delete;

    // Makes the block and the pool the first time; does nothing afterwards. False when the
    // block cannot be had (every request then goes to the engine heap).
    static bool Initialize();
    static bool IsInitialized();

    // The pool's realloc (a null block allocates; size 0 frees). Null when the pool has no
    // room; the old block then stays valid.
    static void* Reallocate(void* block, uint64_t size);
    static void Free(void* block);
    // True for a non-null pointer inside the block.
    static bool Contains(const void* block);

    // Bytes in use (each live block counts its usable size plus 16, the pool 8 of its own)
    // over the block's size; 0 before Initialize.
    static float GetFillRatio();
    static uint64_t GetUsedBytes();
    // The block's address, for tests that check a rebuild reuses it.
    static const void* GetBlock();

    // The engine-heap allocator the script blocks come from. Tests put in one that fails to
    // reach the paths where the engine heap refuses; null puts the engine heap back. The
    // blocks it returns are freed with EngineHeap::Free and measured with
    // EngineHeap::GetBlockSize, so it must hand out engine-heap blocks.
    using LargeBlockAllocator = void* (*)(uint64_t size, uint64_t alignment);
    static void SetLargeBlockAllocator(LargeBlockAllocator allocator);
};

// Bytes of script blocks on the engine heap, as the engine heap records their sizes. 64-bit:
// a 32-bit count could wrap around with more than 2 GiB of script data.
int64_t GetScriptLargeBlockBytes();

// The Lua allocation function (lua_Alloc's contract); userData is not used.
void* ScriptLuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize);
// Frees a script block wherever it lives; null does nothing.
void ScriptLuaFree(void* block);
