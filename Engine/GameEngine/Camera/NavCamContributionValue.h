// SingleContributionValue<T>: a constant animated value with a weight of its own. The
// navigation camera plays its field of view through one, and switches it on (weight 1) only
// while its navigation animation carries a field of view, so that otherwise the camera's own
// setting stands.
//
// Evaluation follows the output rule of AnimationValueInterfaceBase with the weight
// mContribution x the caller's contribution: an additive value writes mValue (scaled by that
// weight when it is below 0.99999) to the additive part and contribution 0; any other value
// writes mValue and the weight.
//
// Invariant: mContribution is the value's own weight (1 in a new value).
// Threads: as every animated value, evaluated by one thread at a time (the animation update).
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaClassBuilder.h"

template <typename T>
class SingleContributionValue : public AnimationValueInterfaceBase {
public:
    SingleContributionValue() = default;
    SingleContributionValue(const SingleContributionValue&) = default;
    SingleContributionValue& operator=(const SingleContributionValue&) = default;
    ~SingleContributionValue() override = default;

    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        RefreshIfNeeded();
        auto& record = *static_cast<ComputedValue<T>*>(out);
        const float weight = mContribution * (contribution != nullptr ? *contribution : 0.0f);
        if (IsAdditive()) {
            record.mAdditiveValue = weight < 0.99999f ? mValue * weight : mValue;
            record.mContribution = 0.0f;
        } else {
            record.mValue = mValue;
            record.mContribution = weight;
        }
    }
    bool HasAtMostOneKey() override { return true; }
    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<SingleContributionValue>();
    }
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<SingleContributionValue>& meta) {
        meta.DefaultObjectFunctions().template Base<AnimationValueInterfaceBase>();
    }

    T mValue{};
    float mContribution = 1.0f;
};

ENGINE_TEMPLATE_TYPE_NAME(SingleContributionValue);
