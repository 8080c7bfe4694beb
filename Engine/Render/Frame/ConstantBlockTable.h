// ConstantBlockTable: the constant blocks of 128 bytes that draws keep from frame to frame (a
// mesh level's constants), each distinct content stored once. Write hands back where a block of
// that content lives, as a table id (the page) and an index within it, and binds a parameter
// group's constant entry to it, so the group can be kept across frames and only written again
// when the block's content changes.
//
// Invariant: a stored block never changes or moves while the table exists, so the render
// thread may read it for any frame still in flight; equal contents give the same (id, index).
// Memory grows with the distinct blocks written, one page of kBlocksPerPage at a time, up to
// kMaxPages pages; a write past that fails.
//
// Lifetime: one table for the process; Reset frees every block and may only run when no group
// bound to one can still be drawn (graphics shut-down, tests). Threads: Write on the thread
// building the frame, under the table's lock.
#pragma once

#include <cstdint>

class EffectParameterGroup;
class GFXFrameContext;

class ConstantBlockTable {
public:
    static constexpr uint32_t kBlockBytes = 128;
    static constexpr uint32_t kBlocksPerPage = 256;
    static constexpr uint32_t kMaxPages = 0x10000;

    // Stores block (or finds the stored block with its content), returns its table id and index
    // in drawId, and binds parameter id of group (when group holds it) to the block as constants
    // read from the table's memory. context: the frame writing it (may be null). False, nothing
    // bound, when no page can be had.
    static bool Write(GFXFrameContext* context, uint16_t (&drawId)[2], EffectParameterGroup* group,
                      int32_t id, const uint8_t (&block)[kBlockBytes]);
    // The stored block of (table id, index), or null.
    static const uint8_t* Find(uint16_t tableId, uint16_t index);
    // Distinct blocks stored.
    static uint32_t GetBlockCount();
    static void Reset();
};
