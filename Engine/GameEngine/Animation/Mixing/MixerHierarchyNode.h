// MixerHierarchyNode: an animated value that knows the mixer holding it, so mixers can nest (a
// mixer, a skeleton-pose compound value or a blocking value can be the value of another
// mixer's entry) and a change deep down marks every enclosing mixer for refresh.
//
// Invariant: mpParent is the mixer whose entry holds this value, or null; it is set when the
// value is added to a mixer and cleared when that entry goes. It counts nothing.
//
// Threads: main thread only.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"

class AnimationMixerBase;

class MixerHierarchyNode : public AnimationValueInterfaceBase {
public:
    MixerHierarchyNode() = default;
    ~MixerHierarchyNode() override;

    MixerHierarchyNode* GetMixerHierarchyNode() override { return this; }

    // Sets eValueFlag_NeedsRefresh on this node and every node above it.
    void MarkDirty();
    // Refreshes first when needed; when the additive state changes, flips the flag and marks
    // the parent dirty (not this node).
    void SetAdditive(bool additive);
    // The same for eValueFlag_Disabled, which is set when disabled.
    void SetEnabled(bool enabled);

    AnimationMixerBase* mpParent = nullptr;
};

// Lets a holder of a child value (a pose or blocking value) drop it: the value's parent link
// is cleared, and an owned value (eValueFlag_Owned) is deleted.
void ReleaseMixerChildValue(AnimationValueInterfaceBase* value);
