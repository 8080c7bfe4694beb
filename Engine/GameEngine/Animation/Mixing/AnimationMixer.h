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
    // The state of one blending pass, in two phases. The walk evaluates each entry into the
    // record at its place in the walk and notes where each group ends and whether it holds a
    // full record (which ends the walk); nothing it carries from one entry to the next depends
    // on what a value wrote, so the entries' evaluations overlap. The groups are then combined:
    // each squeezes out the records it does not keep and combines the kept ones into the record
    // at its group index (never past its own first record, and every record before that one is
    // spent), so the records end up holding the groups in order for ResolveGroups.
    struct Pass {
        // The scratch lives outside the pass: the values evaluated into it cannot reach the
        // pass's own state.
        Pass(MixerPass::Scratch<Record>& records, Record** ends, float incoming, bool skipPaused)
            : mRecords(records), mpRecords(records.Data()), mpCursor(records.Data()), mpEnds(ends),
              mIncoming(incoming), mbSkipPaused(skipPaused),
              mbUseOwnContribution(MixerPass::UseOwnContribution()) {}

        // Walks entries from entry while they stay in this tier (the upper tier ends below
        // lowestAdditive); entry ends at the first entry not walked (null at the end). True when
        // the walk stopped at a full group (with nothing passing any more in the upper tier).
        template <bool Upper, bool UseOwn>
        bool Walk(AnimationMixerValueInfo*& entryInOut, int32_t lowestAdditive) {
            AnimationMixerValueInfo* entry = entryInOut;
            int32_t previous = entry->mpController->mPriority;
            Record* const records = mpRecords;
            Record* cursor = mpCursor;
            Record** ends = mpEnds + mEndCount;
            bool full = mbFull;
            float groupFactor = mGroupFactor;
            const float incoming = mIncoming;
            const bool skipPaused = mbSkipPaused;
            bool stopped = false;
            for (; entry != nullptr; entry = entry->mpNext) {
                PlaybackController* controller = entry->mpController.Get();
                const int32_t priority = controller->mPriority;
                if (priority != previous) {
                    // The group ends; the upper tier folds its factor into the pass-through.
                    if constexpr (Upper) {
                        mPassThrough *= groupFactor;
                        groupFactor = 1.0f;
                    }
                    *ends = cursor;
                    ++ends;
                    if (full && (!Upper || mPassThrough < MixerPass::kKeep)) {
                        stopped = true;
                        break;
                    }
                    full = false;
                    previous = priority;
                    if (Upper && priority < lowestAdditive) {
                        break;
                    }
                }
                float weight =
                    MixerPass::ControllerWeight(controller, UseOwn) * entry->mpWeights[0] * incoming;
                if (skipPaused && MixerPass::IsPausedForMix(controller)) [[unlikely]] {
                    continue;
                }
                Record& record = Fresh(records, cursor);
                entry->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
                if constexpr (Upper) {
                    groupFactor =
                        std::min(groupFactor,
                                 (controller->mAdditiveMix * record.mAdditiveFactor - 1.0f) * weight + 1.0f);
                    if constexpr (Traits::kAccumulatesAdditive) {
                        if (mPassThrough > MixerPass::kKeep) {
                            Traits::Accumulate(mAdditive, record.mAdditiveValue, mPassThrough);
                        }
                    }
                }
                // A record above kKeep is kept; one above kFull makes its group full.
                if (record.mContribution > MixerPass::kKeep) [[likely]] {
                    ++cursor;
                    full |= record.mContribution > MixerPass::kFull;
                }
            }
            entryInOut = entry;
            mpCursor = cursor;
            mEndCount = static_cast<int32_t>(ends - mpEnds);
            mbFull = full;
            mGroupFactor = groupFactor;
            return stopped;
        }

        // Ends the last group (the walk's end, not a stop).
        void EndLast() {
            mpEnds[mEndCount] = mpCursor;
            ++mEndCount;
        }

        // Combines the groups noted (those that kept anything) into the records from the
        // first on; their count in mGroupCount, their largest contribution in mLargest.
        void CombineGroups() {
            Record* const records = mpRecords;
            Record* begin = records;
            Record* group = records;
            float largest = 0.0f;
            for (Record* const* end = mpEnds; end != mpEnds + mEndCount; ++end) {
                Record* const stop = *end;
                if (stop != begin) {
                    float sum = 0.0f;
                    float most = 0.0f;
                    for (Record* record = begin; record != stop; ++record) {
                        sum += record->mContribution;
                        most = std::max(most, record->mContribution);
                    }
                    Traits::CombineGroup(begin, static_cast<int32_t>(stop - begin), sum, *group);
                    group->mContribution = most;
                    ++group;
                    largest = std::max(largest, most);
                }
                begin = stop;
            }
            mGroupCount = static_cast<int32_t>(group - records);
            mLargest = largest;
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
        Record* mpCursor; // the record of the next entry evaluated
        Record** mpEnds;  // where each group's kept records end
        int32_t mEndCount = 0;
        bool mbFull = false; // whether the open group holds a full record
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
        const int32_t count = miActiveCount;
        auto* kept = count > MixerPass::kInlineRecords
                         ? static_cast<unsigned char*>(KeptScratch(MixerPass::KeptBytes<Record>(count) +
                                                                   MixerPass::KeptBytes<Record*>(count)))
                         : nullptr;
        MixerPass::Scratch<Record> records(count, kept);
        MixerPass::Scratch<Record*> ends(count, kept != nullptr ? kept + MixerPass::KeptBytes<Record>(count)
                                                                : nullptr);
        Pass pass(records, ends.Data(), contribution != nullptr ? *contribution : 1.0f,
                  (mFlags & eValueFlag_SkipPausedControllers) != 0);
        AnimationMixerValueInfo* entry = mpActiveHead;
        bool stopped = false;
        if (entry->mpController->mPriority >= miLowestAdditivePriority) {
            stopped = pass.mbUseOwnContribution
                          ? pass.template Walk<true, true>(entry, miLowestAdditivePriority)
                          : pass.template Walk<true, false>(entry, miLowestAdditivePriority);
        }
        if (!stopped && entry != nullptr) {
            stopped = pass.mbUseOwnContribution
                          ? pass.template Walk<false, true>(entry, miLowestAdditivePriority)
                          : pass.template Walk<false, false>(entry, miLowestAdditivePriority);
        }
        if (!stopped) {
            pass.EndLast();
        }
        pass.CombineGroups();
        float result = pass.mLargest;
        if (pass.mGroupCount > 0 && pass.mLargest > 0.0f) {
            result = Traits::ResolveGroups(output, records.Data(), pass.mGroupCount, pass.mLargest,
                                           (mFlags & eValueFlag_SumContributions) != 0);
        }
        output.mContribution = result;
        output.mAdditiveValue = Traits::kAccumulatesAdditive ? pass.mAdditive : Traits::Neutral();
        // The factor of a last upper-tier group that was not closed (1 after a stop or in the
        // lower tier, where it is reset).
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
