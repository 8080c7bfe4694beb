/*
 * Keeps a mixer's entries in two lists, pending and active, and prepares what the blending pass
 * reads. An added entry starts out pending; Refresh re-sorts both lists, placing the audible,
 * enabled entries in the active one by falling priority and the rest in the pending one.
 * BuildActiveSlots then flattens the active list into an array with the group lengths the pass
 * walks by. Adding an entry or removing an active one marks the mixer dirty, so Refresh has to run
 * before slots are built or read again.
 */
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"

#include "Animation/UnitBoneWeights.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"

#include <new>

namespace {

constexpr float kMixerSilentContribution = 0.00001f;

// A view over one of the mixer's two lists. Its members are references, so each operation writes
// straight through to the mixer's own head, tail and count.
struct MixerEntryList {
    AnimationMixerValueInfo*& mpHead;
    AnimationMixerValueInfo*& mpTail;
    int32_t& mCount;

    // The entry must be in this very list. That is not checked, and with the wrong list the count,
    // and possibly the head or tail, would go wrong.
    void Unlink(AnimationMixerValueInfo* entry) {
        (entry->mpPrev != nullptr ? entry->mpPrev->mpNext : mpHead) = entry->mpNext;
        (entry->mpNext != nullptr ? entry->mpNext->mpPrev : mpTail) = entry->mpPrev;
        entry->mpPrev = entry->mpNext = nullptr;
        --mCount;
    }
    void PushFront(AnimationMixerValueInfo* entry) {
        entry->mpPrev = nullptr;
        entry->mpNext = mpHead;
        (mpHead != nullptr ? mpHead->mpPrev : mpTail) = entry;
        mpHead = entry;
        ++mCount;
    }
    // Links entry ahead of at; a null at means past the end, so it appends, which also covers the
    // empty list.
    void InsertBefore(AnimationMixerValueInfo* at, AnimationMixerValueInfo* entry) {
        if (at == nullptr) {
            entry->mpNext = nullptr;
            entry->mpPrev = mpTail;
            (mpTail != nullptr ? mpTail->mpNext : mpHead) = entry;
            mpTail = entry;
        } else {
            entry->mpNext = at;
            entry->mpPrev = at->mpPrev;
            (at->mpPrev != nullptr ? at->mpPrev->mpNext : mpHead) = entry;
            at->mpPrev = entry;
        }
        ++mCount;
    }
};

} // namespace

AnimationMixerBase::~AnimationMixerBase() {
    while (mpActiveHead != nullptr) {
        DestroyEntry(mpActiveHead, true);
    }
    while (mpPendingHead != nullptr) {
        DestroyEntry(mpPendingHead, false);
    }
    mpParent = nullptr;
}

void AnimationMixerBase::AddMixerValue(PlaybackController* controller,
                                       Ptr<AnimationValueInterfaceBase>& value) {
    AddMixerValue(controller, value, HandleBase::EmptyHandle, UnitBoneWeights);
}

// Takes the value out of the caller's pointer, whatever the outcome. The weights array is kept by
// pointer and not copied, so it must outlive the entry.
void AnimationMixerBase::AddMixerValue(PlaybackController* controller,
                                       Ptr<AnimationValueInterfaceBase>& value,
                                       const HandleBase& transitionMap, const float* weights) {
    AnimationValueInterfaceBase* taken = value.Get();
    value = nullptr;
    if (controller == nullptr || taken == nullptr) {
        // The caller's pointer is already cleared, so a rejected value that is flagged as owned
        // has to be deleted here; one not so flagged is left alone.
        if (taken != nullptr && (taken->mFlags & eValueFlag_Owned) != 0) {
            delete taken;
        }
        return;
    }
    auto* entry = new AnimationMixerValueInfo();
    if (entry == nullptr) {
        // The pool is exhausted: the value is dropped as an entry would drop it.
        ReleaseMixerChildValue(taken);
        return;
    }
    entry->mpMixer = this;
    entry->mpController = controller;
    entry->mpValue = taken;
    entry->mpWeights = weights != nullptr ? weights : UnitBoneWeights;
    if (!transitionMap.IsEmpty()) {
        entry->mhTransitionMap = transitionMap;
        // Loading comes first because the type test below needs the loaded object, and that test
        // is what makes the static_cast valid.
        entry->mhTransitionMap.EnsureLoaded();
        // The map's groups take their priorities from the resource-group properties.
        if (entry->mhTransitionMap.GetTypeDescription() == GetMetaClassDescription<TransitionMap>()) {
            if (auto* map = static_cast<TransitionMap*>(entry->mhTransitionMap.GetObject())) {
                map->FillGroupPriorities();
            }
        }
    }
    MixerEntryList{mpPendingHead, mpPendingTail, miPendingCount}.PushFront(entry);
    MarkDirty();
    controller->AttachMixerValue(entry);
    if (MixerHierarchyNode* node = taken->GetMixerHierarchyNode()) {
        node->mpParent = this;
    }
}

// active must name the list the entry is really in. The controller is detached while the entry
// still refers to it, as deleting the entry gives that reference up.
void AnimationMixerBase::DestroyEntry(AnimationMixerValueInfo* entry, bool active) {
    if (active) {
        MixerEntryList{mpActiveHead, mpActiveTail, miActiveCount}.Unlink(entry);
    } else {
        MixerEntryList{mpPendingHead, mpPendingTail, miPendingCount}.Unlink(entry);
    }
    entry->mpController->DetachMixerValue(entry);
    ReleaseMixerChildValue(entry->mpValue);
    entry->mpValue = nullptr;
    delete entry; // releases the transition map and the controller reference
}

bool AnimationMixerBase::RemoveMixerValues(PlaybackController* controller) {
    return RemoveEntries(controller, nullptr);
}

bool AnimationMixerBase::RemoveMixerValue(PlaybackController* controller,
                                          const AnimationValueInterfaceBase* value) {
    // RemoveEntries reads a null value as "every entry of this controller", so null is turned away
    // here rather than removing them all.
    return value != nullptr && RemoveEntries(controller, value);
}

bool AnimationMixerBase::RemoveEntries(PlaybackController* controller,
                                       const AnimationValueInterfaceBase* value) {
    const auto matches = [controller, value](const AnimationMixerValueInfo* entry) {
        return entry->mpController.Get() == controller && (value == nullptr || entry->mpValue == value);
    };
    bool removedActive = false;
    bool removedAny = false;
    for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr;) {
        // Read before DestroyEntry deletes the entry and its links with it.
        AnimationMixerValueInfo* next = entry->mpNext;
        if (matches(entry)) {
            DestroyEntry(entry, true);
            removedActive = removedAny = true;
        }
        entry = next;
    }
    for (AnimationMixerValueInfo* entry = mpPendingHead; entry != nullptr;) {
        AnimationMixerValueInfo* next = entry->mpNext;
        if (matches(entry)) {
            DestroyEntry(entry, false);
            removedAny = true;
        }
        entry = next;
    }
    // The slots hold plain controller and value pointers, so they must be rebuilt once an active
    // entry goes. Pending entries have no slot, and removing them needs no refresh.
    if (removedActive) {
        MarkDirty();
    }
    return removedAny;
}

// Rebuilds both lists with a stable insertion sort. Contributions, priorities and flags are
// sampled here, so a later change to them moves an entry only at the next refresh.
void AnimationMixerBase::Refresh() {
    // Cleared first, so that a mark set while the child values refresh below is not lost.
    mFlags &= ~eValueFlag_NeedsRefresh;
    // Join the lists: the active entries in their order, then the pending ones in theirs.
    AnimationMixerValueInfo* joined = mpActiveHead;
    if (mpActiveTail != nullptr) {
        mpActiveTail->mpNext = mpPendingHead;
        if (mpPendingHead != nullptr) {
            mpPendingHead->mpPrev = mpActiveTail;
        }
    } else {
        joined = mpPendingHead;
    }
    mpActiveHead = mpActiveTail = mpPendingHead = mpPendingTail = nullptr;
    miActiveCount = miPendingCount = 0;
    MixerEntryList active{mpActiveHead, mpActiveTail, miActiveCount};
    MixerEntryList pending{mpPendingHead, mpPendingTail, miPendingCount};

    int32_t lowest = kNoAdditivePriority;
    bool anyAdditive = false;
    while (joined != nullptr) {
        AnimationMixerValueInfo* entry = joined;
        joined = joined->mpNext;
        entry->mpPrev = entry->mpNext = nullptr;
        AnimationValueInterfaceBase* value = entry->mpValue;
        // A value may itself be a mixer whose own refresh rewrites its Additive and Disabled
        // flags, so it is brought up to date before they are read.
        value->RefreshIfNeeded();
        PlaybackController* controller = entry->mpController.Get();
        if ((value->mFlags & eValueFlag_Disabled) != 0 ||
            controller->mMixerContribution < kMixerSilentContribution) {
            pending.PushFront(entry);
            continue;
        }
        const int32_t priority = controller->mPriority;
        AnimationMixerValueInfo* at = mpActiveHead;
        // Passing equal priorities keeps earlier entries first: with 10 and 5 in the list, a new
        // 10 stops at the 5 and gives 10, 10, 5. The pass relies on equal priorities being
        // adjacent.
        while (at != nullptr && at->mpController->mPriority >= priority) {
            at = at->mpNext;
        }
        active.InsertBefore(at, entry);
        // With an additive value at priority 10, a controller of additive mix 0.5 at 7 and a plain
        // entry at 3, lowest ends as 7, and the pass treats 10 and 7 as its upper tier.
        if ((value->mFlags & eValueFlag_Additive) != 0 || controller->mAdditiveMix < 1.0f) {
            anyAdditive = true;
            if (priority < lowest) {
                lowest = priority;
            }
        }
    }
    miLowestAdditivePriority = lowest;
    mbActiveSlotsBuilt = false;
    mFlags = anyAdditive ? (mFlags | eValueFlag_Additive) : (mFlags & ~eValueFlag_Additive);
    // A mixer with nothing active reports itself disabled, so a mixer holding it as a value parks
    // it as pending in its own refresh.
    mFlags = mpActiveHead == nullptr ? (mFlags | eValueFlag_Disabled) : (mFlags & ~eValueFlag_Disabled);
}

// Expects the lists as Refresh left them. The block only grows, and a smaller active count reuses
// it.
const AnimationMixerBase::ActiveSlot* AnimationMixerBase::BuildActiveSlots() {
    if (miActiveCount > miActiveSlotCapacity) {
        mpActiveSlots.reset(); // the old block goes first: one block at a time
        mpActiveSlots.reset(new (std::nothrow) ActiveSlot[static_cast<size_t>(miActiveCount)]);
        miActiveSlotCapacity = mpActiveSlots != nullptr ? miActiveCount : 0;
    }
    ActiveSlot* const slots = mpActiveSlots.get();
    if (slots == nullptr) {
        return nullptr; // the heap is exhausted (or nothing was ever active): the next call tries again
    }
    int32_t index = 0;
    for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr; entry = entry->mpNext, ++index) {
        slots[index] = ActiveSlot{entry->mpController.Get(), entry->mpValue, entry->mpWeights,
                                  entry->mpController->mPriority, 1};
    }
    // Each slot's group ends where the next priority begins.
    for (index = miActiveCount - 1; index > 0; --index) {
        // Running backwards lets each slot add one to its finished successor: priorities 10, 10, 5
        // give 2, 1, 1, so the first slot of a group holds the group's length.
        if (slots[index - 1].mPriority == slots[index].mPriority) {
            slots[index - 1].mLeftInGroup = slots[index].mLeftInGroup + 1;
        }
    }
    mbActiveSlotsBuilt = true;
    return slots;
}

// Searches the active list first, so an active match wins over a pending one. Values are refreshed
// before their flags are compared, but the mixer itself is not.
AnimationMixerValueInfo* AnimationMixerBase::FindValueInfo(PlaybackController* controller, bool additive,
                                                           bool modeBit) {
    for (AnimationMixerValueInfo* list : {mpActiveHead, mpPendingHead}) {
        for (AnimationMixerValueInfo* entry = list; entry != nullptr; entry = entry->mpNext) {
            if (entry->mpController.Get() != controller) {
                continue;
            }
            entry->mpValue->RefreshIfNeeded();
            const bool isAdditive = (entry->mpValue->mFlags & eValueFlag_Additive) != 0;
            const bool hasMode = (entry->mpValue->mFlags & eValueFlag_MixMode2) != 0;
            if (isAdditive == additive && hasMode == modeBit) {
                return entry;
            }
        }
    }
    return nullptr;
}

// Pending entries don't count, and no refresh is made, so the answer reflects the active list as
// it stands.
bool AnimationMixerBase::HasLookAtBlockingValue() {
    for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr; entry = entry->mpNext) {
        if (entry->mpValue->IsLookAtBlocking()) {
            return true;
        }
    }
    return false;
}

namespace {
// Allocation and release must use the same alignment, hence one constant for both.
constexpr std::align_val_t kKeptScratchAlignment{64};
} // namespace

void AnimationMixerBase::KeptScratchDelete::operator()(unsigned char* block) const {
    ::operator delete(block, kKeptScratchAlignment);
}

// Returns a block of at least bytes, kept for later passes. Growing discards the old contents and
// invalidates earlier pointers. On null, the pass's Scratch falls back to its own heap block.
void* AnimationMixerBase::KeptScratch(size_t bytes) {
    if (bytes > mKeptScratchBytes) {
        mpKeptScratch.reset();
        // Zeroed before the allocation, so that after a failure the size still matches the missing
        // block and the next call tries again.
        mKeptScratchBytes = 0;
        auto* block = static_cast<unsigned char*>(::operator new(bytes, kKeptScratchAlignment, std::nothrow));
        if (block == nullptr) {
            return nullptr;
        }
        mpKeptScratch.reset(block);
        mKeptScratchBytes = bytes;
    }
    return mpKeptScratch.get();
}
