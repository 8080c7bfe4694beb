// The base animated value's defaults, its description and the serialization context.
#include "Animation/AnimationValueInterfaceBase.h"

#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"

void* AnimationValueSerializeContext::Allocate(int32_t bytes) {
    // A request for 0 bytes passes and returns the current position without advancing, so null
    // means failure.
    if (bytes < 0 || mpBuffer == nullptr || mBufferUsed < 0 || mBufferUsed > mBufferSize) {
        return nullptr;
    }
    // Sizes round up to a multiple of 4, so 5 bytes take 8. The sum is 64-bit because a size near
    // the int32_t limit would overflow.
    const int64_t rounded = (static_cast<int64_t>(bytes) + 3) & ~int64_t{3};
    if (rounded > static_cast<int64_t>(mBufferSize) - mBufferUsed) {
        return nullptr;
    }
    void* piece = mpBuffer + mBufferUsed;
    mBufferUsed += static_cast<int32_t>(rounded);
    return piece;
}

// Aligns the offset into the buffer, not the address: 40 becomes 64.
void AnimationValueSerializeContext::AlignTo32() {
    if (mBufferUsed < 0) {
        return;
    }
    int64_t aligned = (static_cast<int64_t>(mBufferUsed) + 31) & ~int64_t{31};
    // Near the end the offset stops at the buffer's size: 40 used of 50 gives 50, not 64. An
    // offset already past the size stays put, so it never moves backward.
    if (aligned > mBufferSize) {
        aligned = mBufferSize > mBufferUsed ? mBufferSize : mBufferUsed;
    }
    mBufferUsed = static_cast<int32_t>(aligned);
}

AnimationValueInterfaceBase::~AnimationValueInterfaceBase() = default;

AnimationValueInterfaceBase* AnimationValueInterfaceBase::Clone() {
    return nullptr;
}

// Together with GetMaxTime's 0 this is an inverted range, minimum above maximum, and so covers no
// time at all.
float AnimationValueInterfaceBase::GetMinTime() {
    return 10000.0f;
}

float AnimationValueInterfaceBase::GetMaxTime() {
    return 0.0f;
}

AnimationMixerBase* AnimationValueInterfaceBase::GetAnimationMixer() {
    return nullptr;
}

MixerHierarchyNode* AnimationValueInterfaceBase::GetMixerHierarchyNode() {
    return nullptr;
}

void AnimationValueInterfaceBase::MatchesMask(Set<Symbol>& names) {
    if ((mFlags & eValueFlag_Homogeneous) == 0) {
        names.insert(mName);
    }
}

int32_t AnimationValueInterfaceBase::SerializeSelf(AnimationValueSerializeContext& context) {
    if (context.mpStream == nullptr) {
        return MetaOpResult_Error;
    }
    // The description must fit the object that GetMetaObjectPointer returns, since the operation
    // works on that memory by it; a class that overrides one has to keep the other in step.
    MetaClassDescription* description = GetObjectMetaClassDescription();
    MetaOperation serialize =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (serialize == nullptr) {
        serialize = &Meta::DefaultSerialize;
    }
    return serialize(GetMetaObjectPointer(), description, nullptr, context.mpStream);
}

void AnimationValueInterfaceBase::Refresh() {}

// value must not be null, and its ComputeValue must accept a null controller.
Transform AnimationValueInterfaceBase::SampleTransform(AnimationValueInterfaceBase* value, float time) {
    ComputedValue<Transform> computed;
    computed.SetContribution(1.0f);
    const float full = 1.0f;
    value->ComputeValue(&computed, nullptr, time, &full);
    // A result may be stored in mValue or, when additive, in mAdditiveValue, so both are composed
    // to cover either kind.
    return computed.mValue.Compose(computed.mAdditiveValue);
}

void AnimationValueInterfaceBase::ComputeDerivativeValue(void*, PlaybackController*, float, const float*) {}

void AnimationValueInterfaceBase::AddMixerValue(PlaybackController*,
                                                Ptr<AnimationValueInterfaceBase>& value) {
    // Clears the caller's pointer, so that an old one is not taken for a value added here.
    value = nullptr;
}

bool AnimationValueInterfaceBase::RemoveMixerValues(PlaybackController*) {
    return false;
}

bool AnimationValueInterfaceBase::HasAtMostOneKey() {
    return false;
}

bool AnimationValueInterfaceBase::HasNoKeys() {
    return false;
}

// Leaves the output arguments unwritten, so callers must look at the returned 0 first.
int32_t AnimationValueInterfaceBase::GetKeyData(float*, int32_t*, void*) {
    return 0;
}

bool AnimationValueInterfaceBase::IsLookAtBlocking() {
    return false;
}

MetaClassDescription* AnimationValueInterfaceBase::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<AnimationValueInterfaceBase>();
}

void* AnimationValueInterfaceBase::GetMetaObjectPointer() {
    return this;
}

void AnimationValueInterfaceBase::DescribeMeta(MetaClassBuilder<AnimationValueInterfaceBase>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AnimationValueInterfaceBase::mName>("mName")
        .MemberAs<int32_t, &AnimationValueInterfaceBase::mFlags>("mFlags");
}
