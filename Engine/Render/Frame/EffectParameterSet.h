// EffectParameterSet: the effect parameters a draw or dispatch carries, as a frame-lived chain
// of parameter groups, newest first. Each record holds its group, the set as it was before that
// group was added, and the mask of every id supplied by its group and all older ones, so a
// reader can stop walking as soon as the mask no longer covers an id it still wants. Adding
// never copies a group (except AppendGroupCopy): sets are concatenated freely (a view's, then
// an object's, then a material's parameters), the newest group of an id winning. Appending a
// set costs one heap record per group of its chain; nothing comes from the general heap.
//
// Invariant: a record's mask covers every older record's mask and, once the call that added
// the group returns, the ids that call supplied (Push alone leaves the mask to its caller;
// AppendGroup supplies the mask it is given). A set is empty exactly when its group is null (a
// default-made set, with no older record and no ids). Masks never have bits 152-159 set.
//
// Constant blocks given storage by AddGroupForMask lie in one run of 32-bit words, each block
// starting on a 64-word (256-byte) boundary (ComputeConstantLayout).
//
// Lifetime: records and groups live on one frame's heap and die with its reset: no set or
// group may outlive its frame. The exception is a KeptParameterSet, whose records and copied
// groups live in storage of its own across frames and are retired, never rewritten, once a
// frame has recorded them; a frame's set may link them as its older records.
//
// Threads: built by one thread at a time (the thread building the frame, or the job building a
// draw) on that thread's frame heap; read-only once the frame is handed to the render thread.
#pragma once

#include "Render/Effects/EffectParameters.h"

#include <cstdint>

class CVAllocator;
class EffectParameterGroup;
class GFXFrameContext;

struct EffectParameterSet {
    // The newest group, or null for an empty set.
    EffectParameterGroup* mpGroup = nullptr;
    // The set before the newest group was added, or null.
    const EffectParameterSet* mpOlder = nullptr;
    EffectParameterMask mMask;

    bool IsEmpty() const noexcept { return mpGroup == nullptr; }
    // Adds group without touching the mask: a non-empty set's current record is copied onto
    // heap and becomes the older one; an empty set takes the group with no record. False (and
    // the set unchanged) when heap has no memory.
    bool Push(CVAllocator& heap, EffectParameterGroup* group);
    // A new group on heap for the one parameter id, pushed with the id's bit set; null (the
    // set unchanged) when heap has no memory.
    EffectParameterGroup* AddGroup(CVAllocator& heap, int32_t id);
    // A new group on the frame heap of context holding every id of mask, pushed with mask ORed
    // in. Its constant blocks (ids 0-29 of mask) get this frame's storage, laid out by
    // ComputeConstantLayout from 0: CPU memory of the frame where draws upload their constants
    // through pooled uniform buffers, else a range of the frame's constant space.
    // writePointers[id] receives where to write each such block this frame (other entries are
    // left alone). Null (the set unchanged) when memory ran out.
    EffectParameterGroup* AddGroupForMask(GFXFrameContext& context,
                                          void* writePointers[kEffectParameterConstantBufferCount],
                                          const EffectParameterMask& mask);
    // A new group for mask with no constant storage (the caller binds into it), pushed with
    // mask ORed in; null (the set unchanged) when heap has no memory.
    EffectParameterGroup* AddGroupForMaskNoConstants(CVAllocator& heap, const EffectParameterMask& mask);
    // Pushes group (shared, not copied) and ORs mask in. A null group adds nothing (false).
    bool AppendGroup(CVAllocator& heap, EffectParameterGroup* group, const EffectParameterMask& mask);
    // Pushes a copy of group made on heap and ORs mask in; false (the set unchanged) when the
    // group is null or heap has no memory.
    bool AppendGroupCopy(CVAllocator& heap, const EffectParameterGroup* group,
                         const EffectParameterMask& mask);
    // Pushes group and sets the bit of every id its entries name; false for a null group.
    bool AppendGroupEntries(CVAllocator& heap, EffectParameterGroup* group);
    // Appends other's whole chain, oldest group first, each with the mask it had; afterwards
    // the newest group is other's and the mask includes other's. other is not changed.
    bool Append(CVAllocator& heap, const EffectParameterSet& other);

    // Validating builds: walks the chain and checks the invariant above (the records' masks,
    // not the groups' contents).
    void Validate() const;
};

// The size in 32-bit words of constant block id (0-29): the effect parameter table's unless
// a caller lays out other sizes.
using EffectConstantSizeSource = int32_t (*)(int32_t id);

// Lays out the constant blocks of mask: start is rounded up to a multiple of 64 words; then
// each constant id 0-29 of mask in ascending order gets the running position as its offset
// and advances it by its size rounded up to 64 words; ids not in mask get -1. Returns the
// final position, the total in words (a mask without constant ids gives the rounded start).
// size: null reads the effect parameter table.
int32_t ComputeConstantLayout(int32_t start, const EffectParameterMask& mask,
                              int32_t offsets[kEffectParameterConstantBufferCount],
                              EffectConstantSizeSource size = nullptr);

// The record of a parameter kind (0 constant buffer, 1 texture, 2 buffer) the binders use:
// base type, size and, third, the slot alignment in words. An empty record for other kinds.
EffectValueTypeDesc EffectParameterKindInfo(int32_t kind);
