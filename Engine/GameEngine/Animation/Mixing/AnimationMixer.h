// AnimationMixer<T>: the mixer of one value type. It adds nothing to AnimationMixerBase but the
// blending pass, which evaluates every active entry at its own controller's time and blends the
// results by priority groups and contributions into one ComputedValue<T>:
//
//   - entries of equal controller priority form a group; a group is combined by the type's
//     CombineGroup (numbers: a contribution-weighted average; rotations: a hemisphere-aligned
//     sum; discrete values: the last kept record), and groups are resolved into the output by
//     ResolveGroups (numbers: a lerp by each group's share; discrete values: a group whose share
//     is at least a half wins);
//   - while the walk is at or above the mixer's lowest additive priority (the upper tier) it
//     tracks how much of the lower layers still passes through (the additive factor) and
//     accumulates additive parts; the walk stops early once a full group is reached and nothing
//     passes any more.
//
// What differs per type is MixerTraits<T> (AnimationMixerTraits.h); transforms, with their two
// contributions, have a pass of their own. Scratch records live on the stack for up to
// kInlineRecords entries and beyond that in storage the mixer keeps between passes (a steady mix
// allocates nothing).
//
// Every mixer comes from the pool "AnimationMixerBase"; mixers are never copied (their
// description has no copy function).
//
// Threads: main thread only.
#pragma once

#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Mixing/AnimationMixerTraits.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace MixerPass {

inline constexpr float kKeep = 0.00001f;
inline constexpr float kFull = 0.99999f;
inline constexpr float kMinDivisor = 0.000001f;

// Whether the engine's blending switch (PreferenceSwitches::mbAnimationBlending) is on: entries
// are then weighted by their controller's own contribution while it is in the mix, else by its
// mixer contribution. Read once per pass, inline: the pointer to the switch is set during static
// initialisation, before any pass runs.
extern const bool* const gpAnimationBlendingSwitch;
inline bool UseOwnContribution() {
    return *gpAnimationBlendingSwitch;
}
inline float ControllerWeight(const PlaybackController* controller, bool useOwnContribution) {
    if (useOwnContribution) {
        return (controller->mFlags & PlaybackController::eFlag_MixerActive) != 0 ? controller->mContribution
                                                                                 : 0.0f;
    }
    return controller->mMixerContribution;
}
// Whether the entry is left out of a mixer that skips paused controllers.
bool IsPausedForMix(PlaybackController* controller);
// Whether mirrored controllers mirror their transforms (PreferenceSwitches::mbAnimationMixerSwitch).
bool IsMirroring();

// How many records a pass keeps on its stack; passes of more use the mixer's kept scratch.
inline constexpr int32_t kInlineRecords = 16;

// The bytes count records take in a kept scratch block, rounded up to its 64-byte alignment.
template <class Record>
constexpr size_t KeptBytes(int32_t count) {
    return (sizeof(Record) * static_cast<size_t>(count) + 63) & ~size_t{63};
}

// Scratch records: raw storage for a few on the stack and beyond that the storage given (the
// mixer's kept scratch), else the heap; a slot is constructed when first handed out and
// destroyed with the scratch.
template <class Record, int N = kInlineRecords>
class Scratch {
public:
    explicit Scratch(int32_t count, void* kept = nullptr) {
        if (count > N && kept != nullptr) {
            mpData = static_cast<Record*>(kept);
        } else if (count > N) {
            mpHeap.reset(static_cast<unsigned char*>(::operator new[](
                sizeof(Record) * static_cast<size_t>(count), std::align_val_t{alignof(Record)})));
            mpData = reinterpret_cast<Record*>(mpHeap.get());
        } else {
            mpData = reinterpret_cast<Record*>(mInline);
        }
    }
    ~Scratch() {
        if constexpr (!std::is_trivially_destructible_v<Record>) {
            for (int32_t i = 0; i < mConstructed; ++i) {
                mpData[i].~Record();
            }
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Slot index, reset to a fresh record.
    Record& Fresh(int32_t index) {
        if constexpr (std::is_trivially_destructible_v<Record>) {
            return *::new (static_cast<void*>(mpData + index)) Record();
        } else {
            if (index < mConstructed) {
                mpData[index] = Record();
            } else {
                ::new (static_cast<void*>(mpData + index)) Record();
                mConstructed = index + 1;
            }
            return mpData[index];
        }
    }
    // Slot index for writing a whole record (constructed when new).
    Record& Slot(int32_t index) {
        if constexpr (std::is_trivially_destructible_v<Record>) {
            return *::new (static_cast<void*>(mpData + index)) Record();
        } else {
            if (index >= mConstructed) {
                ::new (static_cast<void*>(mpData + index)) Record();
                mConstructed = index + 1;
            }
            return mpData[index];
        }
    }
    Record* Data() { return mpData; }

private:
    struct HeapDelete {
        void operator()(unsigned char* block) const {
            ::operator delete[](block, std::align_val_t{alignof(Record)});
        }
    };
    alignas(Record) unsigned char mInline[sizeof(Record) * N];
    std::unique_ptr<unsigned char, HeapDelete> mpHeap;
    Record* mpData = nullptr;
    int32_t mConstructed = 0;
};

} // namespace MixerPass

template <class T>
class AnimationMixer final : public AnimationMixerBase {
    ENGINE_POOLED_CLASS(AnimationMixer, eObjectPoolClass_AnimationMixerBase)

public:
    using Traits = MixerTraits<T>;
    using Record = ComputedValue<T>;

private:
    // The pass walks the active slots group by group (a run of slots of equal priority, its end
    // noted at the refresh). next is the first record not holding a closed group: a group's
    // entries are evaluated into the records from it on, those above kKeep kept (within a group
    // nothing carried from one entry to the next depends on what a value wrote, so the
    // evaluations overlap), and the kept ones are then combined into the first of them. So the
    // records end up holding the groups in order for ResolveGroups, and a pass needs no more
    // records than entries. The running figures live in the pass's locals, out of reach of the
    // values evaluated into the records.

    // The additive bookkeeping of the upper tier.
    struct UpperTier {
        float mPassThrough = 1.0f; // P
        float mGroupFactor = 1.0f; // F
        T mAdditive = Traits::Neutral();
    };

    // Walks the groups from the one slot starts while they stay in this tier (the upper tier
    // ends below lowestAdditive); slot ends at the first slot not walked (end at the end), next
    // past the last group closed. True when the walk stopped at a full group (with nothing
    // passing any more in the upper tier). The lower tier does not touch upper. scratch is null
    // for trivially destructible records. Always inlined: the running figures stay in the
    // caller's registers.
    template <bool Upper, bool UseOwn, bool SkipPaused>
    [[gnu::always_inline]] static bool
    Walk(const ActiveSlot*& slotInOut, const ActiveSlot* const end, int32_t lowestAdditive, float incoming,
         MixerPass::Scratch<Record>* scratch, Record*& nextInOut, UpperTier& upper) {
        const ActiveSlot* slot = slotInOut;
        Record* next = nextInOut;
        bool stopped = false;
        for (;;) {
            // Every group has at least one slot.
            const ActiveSlot* const groupEnd = slot + slot->mLeftInGroup;
            Record* const first = next;
            do {
                PlaybackController* const controller = slot->mpController;
                float weight =
                    MixerPass::ControllerWeight(controller, UseOwn) * slot->mpWeights[0] * incoming;
                if (SkipPaused && MixerPass::IsPausedForMix(controller)) {
                    continue;
                }
                Record& record = Fresh(scratch, next);
                slot->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
                if constexpr (Upper) {
                    upper.mGroupFactor =
                        std::min(upper.mGroupFactor,
                                 (controller->mAdditiveMix * record.mAdditiveFactor - 1.0f) * weight + 1.0f);
                    if constexpr (Traits::kAccumulatesAdditive) {
                        if (upper.mPassThrough > MixerPass::kKeep) {
                            Traits::Accumulate(upper.mAdditive, record.mAdditiveValue, upper.mPassThrough);
                        }
                    }
                }
                if (record.mContribution > MixerPass::kKeep) [[likely]] {
                    ++next;
                }
            } while (++slot != groupEnd);
            // A group that kept a record above kFull is full.
            bool full = false;
            if (next != first) {
                // Groups of one or two kept records (the common ones) close with straight code.
                const ptrdiff_t kept = next - first;
                float most;
                if (kept == 1) {
                    most = CloseGroup(first, 1);
                } else if (kept == 2) {
                    most = CloseGroup(first, 2);
                } else {
                    most = CloseGroup(first, kept);
                }
                next = first + 1;
                full = most > MixerPass::kFull;
            }
            if (slot == end) {
                break; // the last group stays open: its factor is the pass's
            }
            // The upper tier folds the group's factor into the pass-through.
            if constexpr (Upper) {
                upper.mPassThrough *= upper.mGroupFactor;
                upper.mGroupFactor = 1.0f;
            }
            if (full && (!Upper || upper.mPassThrough < MixerPass::kKeep)) {
                stopped = true;
                break;
            }
            if (Upper && slot->mPriority < lowestAdditive) {
                break;
            }
        }
        slotInOut = slot;
        nextInOut = next;
        return stopped;
    }

    // Combines the kept records [first, first + kept) of a group into the first of them and
    // returns the group's contribution, the largest of theirs. Their sum and the largest are
    // taken after the group's evaluations rather than during them, where every running figure
    // would go through memory around each value's call.
    [[gnu::always_inline]] static float CloseGroup(Record* first, ptrdiff_t kept) {
        float sum = 0.0f;
        float most = 0.0f;
        for (ptrdiff_t index = 0; index < kept; ++index) {
            sum += first[index].mContribution;
            most = std::max(most, first[index].mContribution);
        }
        Traits::CombineGroup(first, kept, sum, *first);
        first->mContribution = most;
        return most;
    }

    // The record at, reset (trivial records straight through the walk's pointer).
    static Record& Fresh(MixerPass::Scratch<Record>* scratch, Record* at) {
        if constexpr (std::is_trivially_destructible_v<Record>) {
            if (at == nullptr) {
                __builtin_unreachable(); // spares placement new its null test
            }
            return *::new (static_cast<void*>(at)) Record();
        } else {
            return scratch->Fresh(static_cast<int32_t>(at - scratch->Data()));
        }
    }

    // The scratch of a pass over count entries.
    void* PassScratch(int32_t count) {
        return count > MixerPass::kInlineRecords ? KeptScratch(MixerPass::KeptBytes<Record>(count)) : nullptr;
    }

    // Resolves the groups [groups, next) into output's value and contribution. The output
    // contribution is the largest of the groups' (taken in walk order).
    [[gnu::always_inline]] void ResolveInto(Record& output, const Record* groups, const Record* next) const {
        float largest = 0.0f;
        for (const Record* group = groups; group != next; ++group) {
            largest = std::max(largest, group->mContribution);
        }
        float result = largest;
        if (next != groups && largest > 0.0f) {
            result = Traits::ResolveGroups(output, groups, next - groups, largest,
                                           (mFlags & eValueFlag_SumContributions) != 0);
        }
        output.mContribution = result;
    }

    // The pass over the active slots (slot the first of them) with the engine's switches. A pass
    // whose first group is below the lowest additive priority has only the lower tier: no
    // additive part, a factor of 1. Trivially destructible records of a pass that fits the
    // stack take a plain block (nothing to track or free).
    template <bool UseOwn, bool SkipPaused>
    void Mix(Record& output, const ActiveSlot* slot, float incoming) {
        if (slot->mPriority >= miLowestAdditivePriority) {
            MixTiers<UseOwn, SkipPaused>(output, slot, incoming);
            return;
        }
        const int32_t count = miActiveCount;
        if constexpr (std::is_trivially_destructible_v<Record>) {
            if (count <= MixerPass::kInlineRecords) [[likely]] {
                alignas(Record) unsigned char block[sizeof(Record) * MixerPass::kInlineRecords];
                MixLower<UseOwn, SkipPaused>(output, slot, count, reinterpret_cast<Record*>(block), nullptr,
                                             incoming);
                return;
            }
        }
        MixerPass::Scratch<Record> records(count, PassScratch(count));
        MixLower<UseOwn, SkipPaused>(output, slot, count, records.Data(), &records, incoming);
    }

    // The lower-tier pass over records (the scratch's, or a plain block when scratch is null).
    template <bool UseOwn, bool SkipPaused>
    [[gnu::always_inline]] void MixLower(Record& output, const ActiveSlot* slot, int32_t count,
                                         Record* records, MixerPass::Scratch<Record>* scratch,
                                         float incoming) {
        Record* next = records;
        UpperTier unused;
        Walk<false, UseOwn, SkipPaused>(slot, slot + count, miLowestAdditivePriority, incoming, scratch, next,
                                        unused);
        ResolveInto(output, records, next);
        output.mAdditiveValue = Traits::Neutral();
        output.mAdditiveFactor = 1.0f;
    }

    // The pass with an upper tier, out of line: it carries the additive bookkeeping, and keeping
    // it apart leaves the lower tier's pass its registers.
    template <bool UseOwn, bool SkipPaused>
    [[gnu::noinline]] void MixTiers(Record& output, const ActiveSlot* slot, float incoming) {
        const int32_t count = miActiveCount;
        MixerPass::Scratch<Record> records(count, PassScratch(count));
        const ActiveSlot* const end = slot + count;
        Record* next = records.Data();
        UpperTier upper;
        bool stopped = Walk<true, UseOwn, SkipPaused>(slot, end, miLowestAdditivePriority, incoming, &records,
                                                      next, upper);
        if (!stopped && slot != end) {
            stopped = Walk<false, UseOwn, SkipPaused>(slot, end, miLowestAdditivePriority, incoming, &records,
                                                      next, upper);
        }
        ResolveInto(output, records.Data(), next);
        output.mAdditiveValue = Traits::kAccumulatesAdditive ? upper.mAdditive : Traits::Neutral();
        // The factor of a last upper-tier group (1 after a stop or in the lower tier, where it
        // is reset).
        output.mAdditiveFactor = (stopped ? 1.0f : upper.mGroupFactor) * upper.mPassThrough;
    }

public:
    AnimationMixer() = default;
    AnimationMixer(const AnimationMixer&) = delete;
    AnimationMixer& operator=(const AnimationMixer&) = delete;
    ~AnimationMixer() override = default;

    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<AnimationMixer<T>>();
    }
    void* GetMetaObjectPointer() override { return this; }

    // The blending pass; the controller and time arguments are not read (each entry is
    // evaluated at its own controller's time). contribution scales every entry's weight.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        Record& output = *static_cast<Record*>(out);
        RefreshIfNeeded();
        const ActiveSlot* const slot = miActiveCount != 0 ? GetActiveSlots() : nullptr;
        if (slot == nullptr) [[unlikely]] {
            // Nothing active, or no slots (heap exhausted): nothing is mixed this time.
            output.mContribution = 0.0f;
            return;
        }
        const float incoming = contribution != nullptr ? *contribution : 1.0f;
        const bool useOwnContribution = MixerPass::UseOwnContribution();
        if ((mFlags & eValueFlag_SkipPausedControllers) != 0) [[unlikely]] {
            useOwnContribution ? Mix<true, true>(output, slot, incoming)
                               : Mix<false, true>(output, slot, incoming);
        } else {
            useOwnContribution ? Mix<true, false>(output, slot, incoming)
                               : Mix<false, false>(output, slot, incoming);
        }
    }

    // Transform mixers only (the others have no definition). ApplyTo evaluates mixer into a
    // fresh record and applies it onto input: ApplyAbsolute (the translation moved toward the
    // record's by its translation weight, the rotation interpolated toward the record's by its
    // rotation weight), then ApplyAdditive (a step along the current facing, then a turn). A null
    // or empty mixer leaves input as it is.
    static T ApplyTo(AnimationMixerBase* mixer, const T& input);
    static void ApplyAbsolute(T& target, const Record& record);
    static void ApplyAdditive(T& target, const Record& record);

    static void DescribeMeta(MetaClassBuilder<AnimationMixer<T>>& meta) {
        meta.DefaultObjectFunctions().template Base<AnimationValueInterfaceBase>();
    }
};

// Transforms carry two contributions (translation, rotation) and blend the mover's rate of
// change for controllers that ask for it.
template <>
void AnimationMixer<Transform>::ComputeValue(void* out, PlaybackController*, float,
                                             const float* contribution);
template <>
Transform AnimationMixer<Transform>::ApplyTo(AnimationMixerBase* mixer, const Transform& input);
template <>
void AnimationMixer<Transform>::ApplyAbsolute(Transform& target, const Record& record);
template <>
void AnimationMixer<Transform>::ApplyAdditive(Transform& target, const Record& record);

ENGINE_TEMPLATE_TYPE_NAME(AnimationMixer);

// MetaOperation_CreateAnimMixer's request: a non-zero flag asks for nothing; the mixer made.
struct MetaCreateMixerRequest {
    int32_t mFlag = 0;
    AnimationMixerBase* mpResult = nullptr;
};

// Installs MetaOperation_CreateAnimMixer and MetaOperation_CreateComputedValue on the description
// of every value type that has a mixer (an operation a type has already stays). Start-up, main
// thread.
void InstallMixerOperations();
