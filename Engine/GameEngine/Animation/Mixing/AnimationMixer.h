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
// kInlineRecords entries (a steady mix allocates nothing), on the engine heap beyond.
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
// mixer contribution. Read once per pass.
bool UseOwnContribution();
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

// Scratch records: raw storage for a few on the stack, the heap beyond; a slot is constructed
// when first handed out and destroyed with the scratch.
template <class Record, int N = 16>
class Scratch {
public:
    explicit Scratch(int32_t count) {
        if (count > N) {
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
    // The state of one blending pass: the current group's kept records, the finished groups,
    // the pass-through and additive tracking of the upper tier.
    struct Pass {
        // The scratch records live outside the pass: the values evaluated into them cannot reach
        // the pass's own state, which can then stay in registers.
        Pass(MixerPass::Scratch<Record>& records, MixerPass::Scratch<Record>& groups, float incoming,
             bool skipPaused)
            : mRecords(records), mGroups(groups), mIncoming(incoming), mbSkipPaused(skipPaused),
              mbUseOwnContribution(MixerPass::UseOwnContribution()) {}

        void Combine() {
            const float g = Traits::CombineGroup(mRecords.Data(), mKept, mSum, mGroups.Slot(mGroupCount));
            mGroups.Data()[mGroupCount].mContribution = g;
            ++mGroupCount;
            mLargest = std::max(mLargest, g);
            mLastGroup = g;
        }
        // Closes the current group; true when the walk stops there.
        template <bool Upper>
        bool Close() {
            bool stop = false;
            if constexpr (Upper) {
                mPassThrough *= mGroupFactor;
                mGroupFactor = 1.0f;
            }
            if (mKept > 0) {
                Combine();
                stop = mLastGroup > MixerPass::kFull && (!Upper || mPassThrough < MixerPass::kKeep);
            }
            mKept = 0;
            mSum = 0.0f;
            return stop;
        }
        // Walks entries from entry while they stay in this tier (the upper tier ends below
        // lowestAdditive); entry ends at the first entry not walked (null at the end). True when
        // the walk stopped.
        template <bool Upper>
        bool Walk(AnimationMixerValueInfo*& entry, int32_t lowestAdditive) {
            // The running figures are kept in locals across the values' calls and stored back
            // around each group close.
            int32_t previous = entry->mpController->mPriority;
            float sum = mSum;
            int32_t kept = mKept;
            float groupFactor = mGroupFactor;
            const float incoming = mIncoming;
            const bool useOwn = mbUseOwnContribution;
            const bool skipPaused = mbSkipPaused;
            Record* records = mRecords.Data();
            for (; entry != nullptr; entry = entry->mpNext) {
                PlaybackController* controller = entry->mpController.Get();
                const int32_t priority = controller->mPriority;
                if (priority != previous) {
                    mSum = sum;
                    mKept = kept;
                    mGroupFactor = groupFactor;
                    if (Close<Upper>()) {
                        return true;
                    }
                    sum = 0.0f;
                    kept = 0;
                    groupFactor = mGroupFactor;
                    previous = priority;
                    if (Upper && priority < lowestAdditive) {
                        return false;
                    }
                }
                float weight =
                    MixerPass::ControllerWeight(controller, useOwn) * entry->mpWeights[0] * incoming;
                if (skipPaused && MixerPass::IsPausedForMix(controller)) {
                    continue;
                }
                Record& record = mRecords.Fresh(kept);
                entry->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
                const float contribution = records[kept].mContribution;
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
                if (contribution > MixerPass::kKeep) {
                    sum += contribution;
                    ++kept;
                }
            }
            mSum = sum;
            mKept = kept;
            mGroupFactor = groupFactor;
            return false;
        }

        MixerPass::Scratch<Record>& mRecords;
        MixerPass::Scratch<Record>& mGroups;
        float mIncoming;
        bool mbSkipPaused;
        bool mbUseOwnContribution;
        float mPassThrough = 1.0f; // P
        float mGroupFactor = 1.0f; // F
        float mLargest = 0.0f;     // M
        float mLastGroup = 0.0f;
        float mSum = 0.0f;
        int32_t mKept = 0;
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
        MixerPass::Scratch<Record> records(miActiveCount);
        MixerPass::Scratch<Record> groups(miActiveCount);
        Pass pass(records, groups, contribution != nullptr ? *contribution : 1.0f,
                  (mFlags & eValueFlag_SkipPausedControllers) != 0);
        AnimationMixerValueInfo* entry = mpActiveHead;
        bool stopped = false;
        if (entry->mpController->mPriority >= miLowestAdditivePriority) {
            stopped = pass.template Walk<true>(entry, miLowestAdditivePriority);
        }
        if (!stopped && entry != nullptr) {
            stopped = pass.template Walk<false>(entry, miLowestAdditivePriority);
        }
        if (!stopped && pass.mKept > 0 && pass.mSum > 0.0f) {
            pass.Combine();
        }
        float result = pass.mLargest;
        if (pass.mGroupCount > 0 && pass.mLargest > 0.0f) {
            result = Traits::ResolveGroups(output, pass.mGroups.Data(), pass.mGroupCount, pass.mLargest,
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
