// AnimationMixerBase: the type-independent part of every AnimationMixer<T>. A mixer holds one
// entry per (controller, value) pair that drives its property, in two lists: pending entries
// (new since the last refresh, or disabled, or whose controller is silent) and active entries
// (blended, sorted by controller priority, highest first; equal priorities keep the order the
// refresh met them in). Refresh rebuilds both lists lazily, on the first read after a change.
//
// Invariants: miPendingCount and miActiveCount equal the lengths of their lists; every entry
// is also in its controller's list of mixer entries; miLowestAdditivePriority is the lowest
// priority of an active entry that is additive or whose controller's additive mix is below 1
// (9999999 when none) as of the last refresh. Between refreshes the active list changes only
// by losing entries, and every such loss marks the mixer for refresh, so after RefreshIfNeeded
// the active slots (GetActiveSlots) mirror the active list entry for entry.
//
// Threads: main thread only.
#pragma once

#include "Core/Memory/ObjectPool.h"
#include "GameEngine/Animation/Mixing/MixerHierarchyNode.h"

#include <cstddef>
#include <memory>

class AnimationMixerValueInfo;
class HandleBase;

class AnimationMixerBase : public MixerHierarchyNode {
public:
    static constexpr int32_t kNoAdditivePriority = 9999999;

    AnimationMixerBase() = default;
    // Destroys the active entries, then the pending ones.
    ~AnimationMixerBase() override;

    AnimationMixerBase* GetAnimationMixer() override { return this; }
    void Refresh() override;
    // Takes over value (the caller's pointer ends null) as a new pending entry of controller;
    // it is blended from the next refresh on.
    void AddMixerValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value) override;
    void AddMixerValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value,
                       const HandleBase& transitionMap, const float* weights);
    // Destroys every entry of controller; true when any went. Dirty only when an active one did.
    bool RemoveMixerValues(PlaybackController* controller) override;
    // The same for the entries of controller that hold value only (an animation emptied while
    // it plays takes its values out of the mix, its controller's other entries stay).
    bool RemoveMixerValue(PlaybackController* controller, const AnimationValueInterfaceBase* value);
    // The first entry of controller (active list first) whose value's additive bit and mode
    // bit 0x100000 equal the arguments; null when none.
    AnimationMixerValueInfo* FindValueInfo(PlaybackController* controller, bool additive, bool modeBit);
    bool HasLookAtBlockingValue();

    int32_t GetActiveCount() const { return miActiveCount; }
    int32_t GetPendingCount() const { return miPendingCount; }
    AnimationMixerValueInfo* GetFirstActive() const { return mpActiveHead; }
    AnimationMixerValueInfo* GetFirstPending() const { return mpPendingHead; }
    int32_t GetLowestAdditivePriority() const { return miLowestAdditivePriority; }

    // An active entry as the blending pass reads it: what the entry points at, its
    // controller's priority, copied at the refresh (a priority changes only through
    // PlaybackController::SetPriority, which marks the mixer), and how many slots its
    // priority group has from it on (itself included). The slots sit in one block in walk
    // order, so a pass reads them without chasing the list.
    struct ActiveSlot {
        PlaybackController* mpController;
        AnimationValueInterfaceBase* mpValue;
        const float* mpWeights;
        int32_t mPriority;
        int32_t mLeftInGroup;
    };
    // The active entries' slots as of the last refresh, miActiveCount of them, built by the
    // first call after it (only the passes that walk slots pay for them); null when none is
    // active or when the heap cannot hold them (the next call tries again). Valid until the
    // next refresh.
    const ActiveSlot* GetActiveSlots() {
        return mbActiveSlotsBuilt ? mpActiveSlots.get() : BuildActiveSlots();
    }

protected:
    // Storage of at least bytes (64-byte aligned) for a blending pass of more entries than its
    // stack holds, kept from pass to pass: it grows to the largest size asked for and is freed
    // with the mixer, so a steady mix of many entries allocates nothing. Null when it cannot
    // grow. Only one pass of a mixer runs at a time (main thread, a mixer never evaluates
    // itself).
    void* KeptScratch(size_t bytes);

    int32_t miPendingCount = 0;
    AnimationMixerValueInfo* mpPendingHead = nullptr;
    AnimationMixerValueInfo* mpPendingTail = nullptr;
    int32_t miActiveCount = 0;
    AnimationMixerValueInfo* mpActiveHead = nullptr;
    AnimationMixerValueInfo* mpActiveTail = nullptr;
    int32_t miLowestAdditivePriority = kNoAdditivePriority;

private:
    struct KeptScratchDelete {
        void operator()(unsigned char* block) const;
    };

    void DestroyEntry(AnimationMixerValueInfo* entry, bool active);
    // The entries of controller holding value (any value when value is null).
    bool RemoveEntries(PlaybackController* controller, const AnimationValueInterfaceBase* value);
    // GetActiveSlots' first call after a refresh.
    const ActiveSlot* BuildActiveSlots();

    std::unique_ptr<unsigned char, KeptScratchDelete> mpKeptScratch;
    size_t mKeptScratchBytes = 0;
    // Grows to the largest active count met, freed with the mixer: refreshes of a steady mix
    // allocate nothing.
    std::unique_ptr<ActiveSlot[]> mpActiveSlots;
    int32_t miActiveSlotCapacity = 0;
    bool mbActiveSlotsBuilt = false; // whether the slots mirror the active list since the refresh
};
