// EffectParameterSet: the effect parameters a draw or dispatch carries, as a frame-lived chain
// of parameter groups, newest first. Each record holds its group, the set as it was before that
// group was added, and the mask of every id supplied by its group and all older ones, so a
// reader can stop walking as soon as the mask no longer covers an id it still wants. Adding
// never copies a group: sets are concatenated freely (a view's, then an object's, then a
// material's parameters), the newest group of an id winning.
//
// Invariant: a record's mask covers its own group's ids and every older record's mask.
//
// Lifetime: records and groups live on one frame's heap and die with it. Threads: built on
// the thread building the frame, read by the render thread after submission.
#pragma once

#include "Render/Effects/EffectParameters.h"

class CVAllocator;
class EffectParameterGroup;

struct EffectParameterSet {
    // The newest group, or null for an empty set.
    EffectParameterGroup* mpGroup = nullptr;
    // The set before the newest group was added, or null.
    const EffectParameterSet* mpOlder = nullptr;
    EffectParameterMask mMask;

    bool IsEmpty() const noexcept { return mpGroup == nullptr; }
    // Adds group without touching the mask: a non-empty set's current record is copied onto
    // heap and becomes the older one. False (and the set unchanged) when heap has no memory.
    bool Push(CVAllocator& heap, EffectParameterGroup* group);
    // Pushes group (shared, not copied) and ORs mask in. A null group adds nothing.
    bool AppendGroup(CVAllocator& heap, EffectParameterGroup* group, const EffectParameterMask& mask);
    // Appends other's whole chain, oldest group first, each with the mask it had; afterwards
    // the newest group is other's and the mask includes other's.
    bool Append(CVAllocator& heap, const EffectParameterSet& other);
};
