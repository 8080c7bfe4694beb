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
    // The state of one blending pass. The walk goes group by group (a run of slots of equal
    // priority, its end noted at the refresh). With g groups closed so far, the records from
    // index g on take the group's entries, those above kKeep kept (within a group nothing carried
    // from one entry to the next depends on what a value wrote, so the evaluations overlap); the
    // kept ones are then combined into the first of them, record g. So the records end up
    // holding the groups in order for ResolveGroups, and a pass needs no more records than
    // entries.
    struct Pass {
        // The scratch lives outside the pass: the values evaluated into it cannot reach the
        // pass's own state.
        Pass(MixerPass::Scratch<Record>& records, float incoming, bool skipPaused)
            : mRecords(records), mpRecords(records.Data()), mIncoming(incoming), mbSkipPaused(skipPaused),
              mbUseOwnContribution(MixerPass::UseOwnContribution()) {}

        // Walks the groups from the one slot starts while they stay in this tier (the upper tier
        // ends below lowestAdditive); slot ends at the first slot not walked (end at the end).
        // True when the walk stopped at a full group (with nothing passing any more in the upper
        // tier).
        template <bool Upper, bool UseOwn, bool SkipPaused>
        bool Walk(const ActiveSlot*& slotInOut, const ActiveSlot* const end, int32_t lowestAdditive) {
            const ActiveSlot* slot = slotInOut;
            Record* const records = mpRecords;
            const float incoming = mIncoming;
            float groupFactor = mGroupFactor;
            int32_t groupCount = mGroupCount;
            bool stopped = false;
            for (;;) {
                const ActiveSlot* const groupEnd = slot + slot->mLeftInGroup;
                Record* const first = records + groupCount;
                Record* cursor = first;
                for (; slot != groupEnd; ++slot) {
                    PlaybackController* const controller = slot->mpController;
                    float weight =
                        MixerPass::ControllerWeight(controller, UseOwn) * slot->mpWeights[0] * incoming;
                    if (SkipPaused && MixerPass::IsPausedForMix(controller)) {
                        continue;
                    }
                    Record& record = Fresh(records, cursor);
                    slot->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
                    if constexpr (Upper) {
                        groupFactor = std::min(
                            groupFactor,
                            (controller->mAdditiveMix * record.mAdditiveFactor - 1.0f) * weight + 1.0f);
                        if constexpr (Traits::kAccumulatesAdditive) {
                            if (mPassThrough > MixerPass::kKeep) {
                                Traits::Accumulate(mAdditive, record.mAdditiveValue, mPassThrough);
                            }
                        }
                    }
                    if (record.mContribution > MixerPass::kKeep) [[likely]] {
                        ++cursor;
                    }
                }
                // A group that kept a record above kFull is full.
                bool full = false;
                if (cursor != first) {
                    full = CloseGroup(first, cursor) > MixerPass::kFull;
                    ++groupCount;
                }
                if (slot == end) {
                    break; // the last group stays open: its factor is the pass's
                }
                // The upper tier folds the group's factor into the pass-through.
                if constexpr (Upper) {
                    mPassThrough *= groupFactor;
                    groupFactor = 1.0f;
                }
                if (full && (!Upper || mPassThrough < MixerPass::kKeep)) {
                    stopped = true;
                    break;
                }
                if (Upper && slot->mPriority < lowestAdditive) {
                    break;
                }
            }
            slotInOut = slot;
            mGroupFactor = groupFactor;
            mGroupCount = groupCount;
            return stopped;
        }

        // Walks one tier with the pass's switches.
        template <bool Upper>
        bool WalkTier(const ActiveSlot*& slot, const ActiveSlot* const end, int32_t lowestAdditive) {
            if (mbSkipPaused) [[unlikely]] {
                return mbUseOwnContribution ? Walk<Upper, true, true>(slot, end, lowestAdditive)
                                            : Walk<Upper, false, true>(slot, end, lowestAdditive);
            }
            return mbUseOwnContribution ? Walk<Upper, true, false>(slot, end, lowestAdditive)
                                        : Walk<Upper, false, false>(slot, end, lowestAdditive);
        }

        // Combines the kept records [first, last) of the next group into the first of them;
        // returns the group's contribution, the largest of theirs.
        float CloseGroup(Record* first, Record* last) {
            float sum = 0.0f;
            float most = 0.0f;
            for (const Record* record = first; record != last; ++record) {
                sum += record->mContribution;
                most = std::max(most, record->mContribution);
            }
            Traits::CombineGroup(first, static_cast<int32_t>(last - first), sum, *first);
            first->mContribution = most;
            mLargest = std::max(mLargest, most);
            return most;
        }

        // The record at cursor, reset (trivial records straight through the walk's pointer).
        Record& Fresh(Record* records, Record* cursor) {
            if constexpr (std::is_trivially_destructible_v<Record>) {
                if (cursor == nullptr) {
                    __builtin_unreachable(); // spares placement new its null test
                }
                return *::new (static_cast<void*>(cursor)) Record();
            } else {
                return mRecords.Fresh(static_cast<int32_t>(cursor - records));
            }
        }

        MixerPass::Scratch<Record>& mRecords;
        Record* mpRecords;
        float mIncoming;
        bool mbSkipPaused;
        bool mbUseOwnContribution;
        float mPassThrough = 1.0f; // P
        float mGroupFactor = 1.0f; // F
        float mLargest = 0.0f;     // M
        int32_t mGroupCount = 0;
        T mAdditive = Traits::Neutral();
    };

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
        if (miActiveCount == 0) {
            output.mContribution = 0.0f;
            return;
        }
        const ActiveSlot* slot = GetActiveSlots();
        if (slot == nullptr) [[unlikely]] {
            output.mContribution = 0.0f; // no slots (heap exhausted): nothing is mixed this time
            return;
        }
        const int32_t count = miActiveCount;
        MixerPass::Scratch<Record> records(count, count > MixerPass::kInlineRecords
                                                      ? KeptScratch(MixerPass::KeptBytes<Record>(count))
                                                      : nullptr);
        const ActiveSlot* const end = slot + count;
        Pass pass(records, contribution != nullptr ? *contribution : 1.0f,
                  (mFlags & eValueFlag_SkipPausedControllers) != 0);
        bool stopped = false;
        if (slot->mPriority >= miLowestAdditivePriority) {
            stopped = pass.template WalkTier<true>(slot, end, miLowestAdditivePriority);
        }
        if (!stopped && slot != end) {
            stopped = pass.template WalkTier<false>(slot, end, miLowestAdditivePriority);
        }
        float result = pass.mLargest;
        if (pass.mGroupCount > 0 && pass.mLargest > 0.0f) {
            result = Traits::ResolveGroups(output, records.Data(), pass.mGroupCount, pass.mLargest,
                                           (mFlags & eValueFlag_SumContributions) != 0);
        }
        output.mContribution = result;
        output.mAdditiveValue = Traits::kAccumulatesAdditive ? pass.mAdditive : Traits::Neutral();
        // The factor of a last upper-tier group (1 after a stop or in the lower tier, where it
        // is reset).
        output.mAdditiveFactor = (stopped ? 1.0f : pass.mGroupFactor) * pass.mPassThrough;
    }

    static void DescribeMeta(MetaClassBuilder<AnimationMixer<T>>& meta) {
        meta.DefaultObjectFunctions().template Base<AnimationValueInterfaceBase>();
    }
};

// Transforms carry two contributions (translation, rotation) and blend the mover's rate of
// change for controllers that ask for it.
template <>
void AnimationMixer<Transform>::ComputeValue(void* out, PlaybackController*, float,
                                             const float* contribution);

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
