/*
 * Evaluates a whole-skeleton key track at a time and writes the result into a SkeletonPose.
 * ComputeValue maps bone entries to skeleton indices, finds the keys around the time, fills a
 * scratch array with one transform per entry and passes it to ApplyPoseBones, which normalises,
 * mirrors and weights it. The map is kept between calls as object data of the controller; without
 * a controller it is rebuilt in scratch memory for each call. Tracks enter through SetTrack or
 * MetaOp_Serialize, which both run SamplesFit. SetTrack computes the reciprocal gaps evaluation
 * relies on, while a read takes them from the stream as they are.
 */
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"

#include "Animation/KeyframedValueCore.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Math/CatmullRom.h"
#include "Core/Math/QuaternionCurve.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <cmath>
#include <utility>

namespace {

constexpr float kPoseMinSampleGap = 1e-4f;
// Compared with a squared length, so it stands for a quaternion length of 1e-10.
constexpr float kPoseZeroLengthSquared = 1e-20f;

// The length is tested before the division, so an all-zero rotation becomes identity instead of
// infinities or NaN.
Quaternion NormalisedOrIdentity(const Quaternion& q) {
    const float lengthSquared = q.LengthSquared();
    if (lengthSquared < kPoseZeroLengthSquared) {
        return Quaternion::Identity;
    }
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    return {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

Quaternion SlerpOf(const Quaternion& a, const Quaternion& b, float t) {
    Quaternion out;
    Quaternion::SlerpInto(a, b, t, out);
    return out;
}

// The bone of a sample between keys lo and hi at t (see the tangent tables of the class).
Transform InterpolateBone(const SkeletonPoseValue::Sample* samples, int32_t count, int32_t lo, int32_t hi,
                          int32_t bone, float t) {
    const Transform& low = samples[lo].mValues[bone];
    const Transform& high = samples[hi].mValues[bone];
    const int32_t tangentLow = samples[lo].mTangents[bone];
    const int32_t tangentHigh = samples[hi].mTangents[bone];
    // Two knot ends make the segment linear and need no outer keys. With translations 2 and 6, t =
    // 0.25 gives 2 + 4 * 0.25 = 3.
    if (tangentLow == eTangentKnot && tangentHigh == eTangentKnot) {
        return {SlerpOf(low.mRot, high.mRot, t), low.mTrans + (high.mTrans - low.mTrans) * t};
    }
    // Only the low key's stepped mode holds the value until the next key. A stepped high key falls
    // through to the extrapolated p3 below, as a knot does.
    if (tangentLow == eTangentStepped) {
        return low;
    }
    Transform p0;
    // p0 and p3 are the outer control points that shape the curve between low and high. A
    // Catmull-Rom tangent at low follows the line from p0 to high, so making p0 equal to high
    // levels the curve there.
    if (tangentLow == eTangentFlat) {
        p0 = high;
    } else if (tangentLow == eTangentSmooth) {
        // The first key has no predecessor, so it stands in for its own neighbour; the last key
        // does the same for p3.
        p0 = lo > 0 ? samples[lo - 1].mValues[bone] : low;
    } else {
        // Extends the segment in a straight line beyond low: with low 2 and high 6, p0 is 2 * 2 -
        // 6 = -2, so the three points are 4 apart. The slerp parameter of 2 asks for the same turn
        // again past low.
        p0 = Transform(SlerpOf(high.mRot, low.mRot, 2.0f), low.mTrans * 2.0f - high.mTrans);
    }
    Transform p3;
    if (tangentHigh == eTangentFlat) {
        p3 = low;
    } else if (tangentHigh == eTangentSmooth) {
        p3 = hi + 1 < count ? samples[hi + 1].mValues[bone] : high;
    } else {
        p3 = Transform(SlerpOf(low.mRot, high.mRot, 2.0f), high.mTrans * 2.0f - low.mTrans);
    }
    const QuaternionCurve4 curve{p0.mRot, low.mRot, high.mRot, p3.mRot};
    // t is built from a stored reciprocal, so it can leave 0 to 1 when that does not match the key
    // times. The clamp applies to the translation path; the rotation curve gets t as it came.
    const float clamped = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const CatmullRomCoefficients path =
        CatmullRomCoefficients::FromPoints(p0.mTrans, low.mTrans, high.mTrans, p3.mTrans);
    return {curve.Evaluate(t), path.Evaluate(clamped)};
}

} // namespace

// --- SkeletonPoseValueContext ---

void SkeletonPoseValueContext::DescribeMeta(MetaClassBuilder<SkeletonPoseValueContext>& meta) {
    // The context is a cache that ComputeValue can rebuild from the track and the skeleton, so it
    // is kept out of streams.
    meta.DefaultObjectFunctions().Flags(MetaFlag_NotSerialized);
}

// --- SkeletonPoseValue ---

void SkeletonPoseValue::BoneEntry::DescribeMeta(MetaClassBuilder<BoneEntry>& meta) {
    meta.DefaultObjectFunctions().Member<&BoneEntry::mName>("mName").Member<&BoneEntry::mFlags>("mFlags");
}

// The reciprocal gap is a described member like the others, so it travels with the sample and is
// not recomputed after a read.
void SkeletonPoseValue::Sample::DescribeMeta(MetaClassBuilder<Sample>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Sample::mTime>("mTime")
        .Member<&Sample::mRecipTimeToNextSample>("mRecipTimeToNextSample")
        .Member<&Sample::mValues>("mValues")
        .Member<&Sample::mTangents>("mTangents");
}

SkeletonPoseValue::~SkeletonPoseValue() = default;

// Registering MetaOp_Serialize here is what puts the size check behind each reflected read; the
// plain member walk would accept samples of any size.
void SkeletonPoseValue::DescribeMeta(MetaClassBuilder<SkeletonPoseValue>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &SkeletonPoseValue::MetaOp_Serialize>()
        .Base<AnimationValueInterfaceBase>()
        .Member<&SkeletonPoseValue::mBones>("mBones")
        .Member<&SkeletonPoseValue::mSamples>("mSamples");
}

MetaClassDescription* SkeletonPoseValue::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<SkeletonPoseValue>();
}

// Names the type behind the untyped out pointer of ComputeValue, which casts it to SkeletonPose
// without a check.
MetaClassDescription* SkeletonPoseValue::GetValueClassDescription() {
    return GetMetaClassDescription<SkeletonPose>();
}

// Adds to names without clearing it, so the names already in the set stay.
void SkeletonPoseValue::MatchesMask(Set<Symbol>& names) {
    for (const BoneEntry& bone : mBones) {
        if ((bone.mFlags & eValueFlag_Homogeneous) == 0) {
            names.insert(bone.mName);
        }
    }
}

// The sizes must be equal, not merely large enough. A track without samples fits any bone count.
bool SkeletonPoseValue::SamplesFit(const DCArray<Sample>& samples, int32_t count) {
    for (const Sample& sample : samples) {
        if (sample.mValues.GetSize() != count || sample.mTangents.GetSize() != count) {
            return false;
        }
    }
    return true;
}

// Walks the whole track, hence the early return that spares builds without validation the cost.
void SkeletonPoseValue::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(SamplesFit(mSamples, mBones.GetSize()),
                          "every sample holds one transform and one tangent mode per bone entry");
}

// The check runs on the arguments before either member is moved into, which is why a refused track
// cannot leave bones of one track beside samples of another. Time order is not tested, so
// ascending samples are the caller's duty.
bool SkeletonPoseValue::SetTrack(DCArray<BoneEntry> bones, DCArray<Sample> samples) {
    if (!SamplesFit(samples, bones.GetSize())) {
        return false;
    }
    mBones = std::move(bones);
    mSamples = std::move(samples);
    UpdateRecipTimes();
    return true;
}

// Must run again after a sample time changes, because evaluation multiplies by these values and
// does not look at the real gap. Times 0, 0.5 and 0.5 give 2, 0 and 1.
void SkeletonPoseValue::UpdateRecipTimes() {
    const int32_t count = mSamples.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        if (i + 1 == count) {
            mSamples[i].mRecipTimeToNextSample = 1.0f;
            continue;
        }
        const float gap = mSamples[i + 1].mTime - mSamples[i].mTime;
        // A reciprocal of 0 keeps t at 0, so a segment this short holds its low key instead of
        // dividing by a tiny, zero or negative gap.
        mSamples[i].mRecipTimeToNextSample = gap > kPoseMinSampleGap ? 1.0f / gap : 0.0f;
    }
}

// map needs room for one index per bone entry. A mirror index is stored as the skeleton gives it,
// without a range check; ApplyPoseBones drops indices outside the pose.
void SkeletonPoseValue::BuildBoneMap(const Skeleton& skeleton, bool mirrored, int32_t* map) const {
    for (int32_t i = 0; i < mBones.GetSize(); ++i) {
        int32_t index = skeleton.FindEntryIndex(mBones[i].mName);
        if (mirrored && index >= 0) {
            index = skeleton.mEntries[index].mMirrorBoneIndex;
        }
        map[i] = index;
    }
}

void SkeletonPoseValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                     const float* contribution) {
    auto& pose = *static_cast<SkeletonPose*>(out);
    const int32_t sampleCount = mSamples.GetSize();
    const int32_t boneCount = mBones.GetSize();
    // Returning here leaves the pose exactly as it was, without the closing FinishJointResults
    // call.
    if (sampleCount == 0 || pose.mpSkeleton == nullptr || pose.mpTransforms == nullptr) {
        return;
    }
    const bool mirrored =
        controller != nullptr && (controller->mFlags & PlaybackController::eControllerFlag_Mirrored) != 0;
    const Skeleton& skeleton = *pose.mpSkeleton;
    SkeletonPoseScratch scratch;
    int32_t* map = nullptr;
    SkeletonPoseValueContext* context = nullptr;
    if (controller != nullptr) {
        MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseValueContext>();
        // The key is the context type plus the value's name, so each differently named value on a
        // controller has a map of its own.
        context = static_cast<SkeletonPoseValueContext*>(controller->FindObjData(type, mName));
        if (context == nullptr) {
            context = new SkeletonPoseValueContext();
            context->mSkeletonSerial = 0;
            // An accepted context stays with the controller and must not be deleted here. A
            // refused one is freed at once, and the call goes on with a scratch map.
            if (!controller->AddObjData(type, mName, context)) {
                delete context;
                context = nullptr;
            }
        }
    }
    if (context != nullptr) {
        // A new context has an empty map, so the size test alone makes the first evaluation of a
        // track with bones fill it.
        if (static_cast<int32_t>(context->mBoneMap.size()) != boneCount || context->mbMirrored != mirrored ||
            context->mSkeletonSerial != skeleton.GetSerial()) {
            context->mBoneMap.resize(static_cast<size_t>(boneCount));
            BuildBoneMap(skeleton, mirrored, context->mBoneMap.data());
            context->mSkeletonSerial = skeleton.GetSerial();
            context->mbMirrored = mirrored;
        }
        // Taken after the resize, which may move the vector's storage.
        map = context->mBoneMap.data();
    } else {
        // The extra 4 bytes keep the request above zero for a track without bone entries.
        map = static_cast<int32_t*>(scratch.Alloc(static_cast<uint64_t>(boneCount) * sizeof(int32_t) + 4));
        BuildBoneMap(skeleton, mirrored, map);
    }

    auto* transforms =
        static_cast<Transform*>(scratch.Alloc(static_cast<uint64_t>(boneCount) * sizeof(Transform) + 4));
    if (transforms == nullptr || map == nullptr) {
        return;
    }
    const Sample* samples = mSamples.Data();
    // The track was checked when it was filled; only a generic reflection writer can have changed
    // a sample since. The samples read here (at most four) are checked again, so such a track
    // writes nothing rather than read past a sample.
    const auto fits = [samples, boneCount](int32_t i) {
        return samples[i].mValues.GetSize() >= boneCount && samples[i].mTangents.GetSize() >= boneCount;
    };
    // Times outside the track hold the nearest end key. This branch also guarantees the search
    // below at least two samples with the time between the first and the last.
    if (time < samples[0].mTime || sampleCount == 1 || time >= samples[sampleCount - 1].mTime) {
        const int32_t only = time < samples[0].mTime || sampleCount == 1 ? 0 : sampleCount - 1;
        if (!fits(only)) {
            return;
        }
        for (int32_t i = 0; i < boneCount; ++i) {
            transforms[i] = samples[only].mValues[i];
        }
    } else {
        // The search keeps samples[lo].mTime <= time < samples[hi].mTime. For keys at 0, 1, 2, 3
        // and time 1.5, mid 1 moves lo to 1, then mid 2 moves hi to 2 and the loop ends; t is then
        // 0.5. Among keys sharing one time, lo ends on the last.
        int32_t lo = 0;
        int32_t hi = sampleCount - 1;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            (time < samples[mid].mTime ? hi : lo) = mid;
        }
        // Smooth tangents read the samples on either side as well.
        if (!fits(lo) || !fits(hi) || (lo > 0 && !fits(lo - 1)) || (hi + 1 < sampleCount && !fits(hi + 1))) {
            return;
        }
        const float t = (time - samples[lo].mTime) * samples[lo].mRecipTimeToNextSample;
        for (int32_t i = 0; i < boneCount; ++i) {
            transforms[i] = InterpolateBone(samples, sampleCount, lo, hi, i, t);
        }
    }
    RefreshIfNeeded();
    ApplyPoseBones(map, boneCount, pose, transforms, contribution, mirrored, IsAdditive());
}

// transforms is indexed by bone entry, while contributions, like the pose buffers, is indexed by
// skeleton bone, so it must cover the pose's bones and not just the track's.
void ApplyPoseBones(const int32_t* map, int32_t count, SkeletonPose& pose, Transform* transforms,
                    const float* contributions, bool mirrored, bool additive) {
    const float s = mirrored ? -1.0f : 1.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = map[i];
        // Covers bones the skeleton lacks (-1) and must come before contributions[b] is read.
        if (b < 0 || b >= pose.miBoneCount) {
            continue;
        }
        const float g = contributions[b];
        Transform t(NormalisedOrIdentity(transforms[i].mRot), transforms[i].mTrans);
        // Additive results store no separate weight, so the contribution is worked into the
        // transform: at 0.5 a turn of 40 degrees becomes 20 and the translation halves.
        if (additive) {
            t.mRot = Quaternion::Slerp(Quaternion::Identity, t.mRot, g);
            t.mTrans = t.mTrans * g;
        }
        // Mirrors across the plane x = 0: translation (1, 2, 3) becomes (-1, 2, 3), turns about x
        // stay and turns about y or z reverse. The signs keep the quaternion's length, so no
        // second normalising is needed.
        t.mTrans.x *= s;
        t.mRot.y *= s;
        t.mRot.z *= s;
        if (additive) {
            if (pose.mpAdditiveTransforms != nullptr) {
                SkeletonPose::SetBoneTransform(pose.mpAdditiveTransforms, b, t);
            }
        } else {
            SkeletonPose::SetBoneTransform(pose.mpTransforms, b, t);
            // The transform is stored at full strength with its weight beside it. sum gathers
            // these weights for FinishJointResults and stays 0 for additive values.
            pose.mpBoneWeights[b] = g;
            sum += g;
        }
    }
    pose.FinishJointResults(additive, sum);
}

int32_t SkeletonPoseValue::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    auto& value = *static_cast<SkeletonPoseValue*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    // Clearing first means a read replaces the old track and never mixes with it.
    if (reading) {
        value.mBones.ClearElements();
        value.mSamples.ClearElements();
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, &stream);
    if (!reading) {
        return result;
    }
    const bool valid = result == MetaOpResult_Succeed && !stream.HasReadError() &&
                       SamplesFit(value.mSamples, value.mBones.GetSize());
    // The walk can succeed and still deliver sizes that do not match. That case is turned into an
    // error, while a failure code from the walk itself is passed on unchanged.
    if (!valid) {
        value.mBones.ClearElements();
        value.mSamples.ClearElements();
        return result == MetaOpResult_Succeed ? MetaOpResult_Error : result;
    }
    return MetaOpResult_Succeed;
}
