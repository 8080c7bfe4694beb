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

namespace MixerPass {

inline constexpr float kKeep = 0.00001f;
inline constexpr float kFull = 0.99999f;
inline constexpr float kMinDivisor = 0.000001f;

// The weight a controller gives its entries: its own contribution while it is in the mix when
// the engine's blending switch (PreferenceSwitches::mbAnimationBlending) is on, else its mixer
// contribution.
float ControllerWeight(const PlaybackController* controller);
// Whether the entry is left out of a mixer that skips paused controllers.
bool IsPausedForMix(PlaybackController* controller);
// Whether mirrored controllers mirror their transforms (PreferenceSwitches::mbAnimationMixerSwitch).
bool IsMirroring();

// Scratch records: inline for a few, heap beyond (constructed either way).
template <class Record, int N = 16>
class Scratch {
public:
    explicit Scratch(int32_t count) {
        if (count > N) {
            mpHeap.reset(new Record[static_cast<size_t>(count)]);
            mpData = mpHeap.get();
        } else {
            mpData = mInline;
        }
    }
    Record& operator[](int32_t index) { return mpData[index]; }
    Record* Data() { return mpData; }

private:
    Record mInline[N];
    std::unique_ptr<Record[]> mpHeap;
    Record* mpData = nullptr;
};

} // namespace MixerPass

template <class T>
class AnimationMixer final : public AnimationMixerBase {
    ENGINE_POOLED_CLASS(AnimationMixer, eObjectPoolClass_AnimationMixerBase)

public:
    using Traits = MixerTraits<T>;
    using Record = ComputedValue<T>;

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
        const float incoming = contribution != nullptr ? *contribution : 1.0f;
        MixerPass::Scratch<Record> records(miActiveCount);
        MixerPass::Scratch<Record> groups(miActiveCount);
        float passThrough = 1.0f; // P
        float groupFactor = 1.0f; // F
        float largest = 0.0f;     // M
        T additive = Traits::Neutral();
        int32_t groupCount = 0;
        int32_t kept = 0;
        float sum = 0.0f;
        bool upper = mpActiveHead->mpController->mPriority >= miLowestAdditivePriority;
        bool stopped = false;

        auto closeGroup = [&]() {
            float g = 0.0f;
            if (upper) {
                passThrough *= groupFactor;
                groupFactor = 1.0f;
            }
            if (kept > 0) {
                g = Traits::CombineGroup(records.Data(), kept, sum, groups[groupCount]);
                groups[groupCount].mContribution = g;
                ++groupCount;
                largest = std::max(largest, g);
                if (g > MixerPass::kFull && (!upper || passThrough < MixerPass::kKeep)) {
                    return true;
                }
            }
            kept = 0;
            sum = 0.0f;
            return false;
        };

        int32_t previous = mpActiveHead->mpController->mPriority;
        for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr; entry = entry->mpNext) {
            PlaybackController* controller = entry->mpController.Get();
            const int32_t priority = controller->mPriority;
            if (priority != previous) {
                if (closeGroup()) {
                    stopped = true;
                    break;
                }
                if (upper && priority < miLowestAdditivePriority) {
                    upper = false;
                }
                previous = priority;
            }
            float weight = MixerPass::ControllerWeight(controller) * entry->mpWeights[0] * incoming;
            if ((mFlags & eValueFlag_SkipPausedControllers) != 0 && MixerPass::IsPausedForMix(controller)) {
                continue;
            }
            Record& record = records[kept];
            record = Record();
            entry->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
            if (record.mContribution > MixerPass::kKeep) {
                sum += record.mContribution;
                ++kept;
            }
            if (upper) {
                groupFactor = std::min(
                    groupFactor, (controller->mAdditiveMix * record.mAdditiveFactor - 1.0f) * weight + 1.0f);
                if constexpr (Traits::kAccumulatesAdditive) {
                    if (passThrough > MixerPass::kKeep) {
                        Traits::Accumulate(additive, record.mAdditiveValue, passThrough);
                    }
                }
            }
        }
        if (!stopped && kept > 0 && sum > 0.0f) {
            const float g = Traits::CombineGroup(records.Data(), kept, sum, groups[groupCount]);
            groups[groupCount].mContribution = g;
            ++groupCount;
            largest = std::max(largest, g);
        }
        float result = largest;
        if (groupCount > 0 && largest > 0.0f) {
            result = Traits::ResolveGroups(output, groups.Data(), groupCount, largest,
                                           (mFlags & eValueFlag_SumContributions) != 0);
        }
        output.mContribution = result;
        output.mAdditiveValue = Traits::kAccumulatesAdditive ? additive : Traits::Neutral();
        output.mAdditiveFactor = (stopped || !upper ? 1.0f : groupFactor) * passThrough;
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
