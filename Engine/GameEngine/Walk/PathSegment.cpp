#include "GameEngine/Walk/PathSegment.h"

#include "Core/Math/MathConstants.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <cmath>
#include <new>

namespace {

bool IsReading(void* userData) {
    return static_cast<MetaStream*>(userData)->GetMode() == MetaStream::eMetaStream_Read;
}

} // namespace

void PathBase::DescribeMeta(MetaClassBuilder<PathBase>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_Hidden).DefaultObjectFunctions();
}

// ------------------------------------------------------------------------------------------------

Vector3 PathSegment::GetEndDir() const {
    return mpNext != nullptr ? mpNext->GetStartDir() : GetStartDir();
}

void PathSegment::Update() {
    mLength = (mEnd - mStart).Length();
}

PathBase* PathSegment::Clone() const {
    return new (std::nothrow) PathSegment(*this);
}

MetaClassDescription* PathSegment::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<PathSegment>();
}

int32_t PathSegment::MetaSerialize(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result == MetaOpResult_Succeed && IsReading(userData)) {
        static_cast<PathSegment*>(object)->Update();
    }
    return result;
}

void PathSegment::DescribeMeta(MetaClassBuilder<PathSegment>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &PathSegment::MetaSerialize>()
        .Base<PathBase>()
        .Member<&PathSegment::mStart>("mStart")
        .Member<&PathSegment::mEnd>("mEnd")
        .Member<&PathSegment::mStartNodeId>("mStartNodeId")
        .Member<&PathSegment::mEndNodeId>("mEndNodeId");
}

// ------------------------------------------------------------------------------------------------

PathBase* HermiteCurvePathSegment::Clone() const {
    auto* copy = new (std::nothrow) HermiteCurvePathSegment(*this);
    if (copy != nullptr && copy->mDistanceToParam.mSamples.GetSize() != mDistanceToParam.mSamples.GetSize()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

MetaClassDescription* HermiteCurvePathSegment::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<HermiteCurvePathSegment>();
}

int32_t HermiteCurvePathSegment::MetaSerialize(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (IsReading(userData)) {
        static_cast<HermiteCurvePathSegment*>(object)->mbDirty = true;
    }
    return result;
}

void HermiteCurvePathSegment::DescribeMeta(MetaClassBuilder<HermiteCurvePathSegment>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &HermiteCurvePathSegment::MetaSerialize>()
        .Base<PathBase>()
        .Member<&HermiteCurvePathSegment::mStart>("mStart")
        .Member<&HermiteCurvePathSegment::mEnd>("mEnd")
        .Member<&HermiteCurvePathSegment::mStartDir>("mStartDir")
        .Member<&HermiteCurvePathSegment::mEndDir>("mEndDir")
        .Member<&HermiteCurvePathSegment::mStartNodeId>("mStartNodeId")
        .Member<&HermiteCurvePathSegment::mEndNodeId>("mEndNodeId");
}

// ------------------------------------------------------------------------------------------------

void AnimationDrivenPathSegment::Update() {
    float turn =
        std::atan2(mEndDirection.x, mEndDirection.z) - std::atan2(mStartDirection.x, mStartDirection.z);
    // Two steps at most: each heading lies in [-pi, pi].
    while (turn > kPi) {
        turn -= 2.0f * kPi;
    }
    while (turn < -kPi) {
        turn += 2.0f * kPi;
    }
    mTurnAngle = turn;
    mLength = (mEnd - mStart).Length();
}

PathBase* AnimationDrivenPathSegment::Clone() const {
    return new (std::nothrow) AnimationDrivenPathSegment(*this);
}

MetaClassDescription* AnimationDrivenPathSegment::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<AnimationDrivenPathSegment>();
}

int32_t AnimationDrivenPathSegment::MetaSerialize(void* object, MetaClassDescription* description,
                                                  MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result == MetaOpResult_Succeed && IsReading(userData)) {
        static_cast<AnimationDrivenPathSegment*>(object)->Update();
    }
    return result;
}

void AnimationDrivenPathSegment::DescribeMeta(MetaClassBuilder<AnimationDrivenPathSegment>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &AnimationDrivenPathSegment::MetaSerialize>()
        .Base<PathBase>()
        .Member<&AnimationDrivenPathSegment::mStart>("mStart")
        .Member<&AnimationDrivenPathSegment::mEnd>("mEnd")
        .Member<&AnimationDrivenPathSegment::mStartDirection>("mStartDirection")
        .Member<&AnimationDrivenPathSegment::mEndDirection>("mEndDirection")
        .Member<&AnimationDrivenPathSegment::mAnimType>("mAnimType");
}
