// SkeletonPoseValue: a whole-skeleton pose track, as animations store it: the animated bones by
// name, then samples in ascending time that each hold one transform and one tangent mode per
// bone. Evaluated at a time it writes one transform per bone the pose's skeleton has (by name,
// or the mirror bone's when the controller plays mirrored) into a SkeletonPose.
//
// SkeletonPoseValueContext: the bone map of one value for one controller (skeleton index per
// bone entry, -1 when the skeleton lacks the bone), kept as the controller's object data under
// the value's name and rebuilt when the skeleton (by serial) or the mirrored flag changes.
//
// Invariant: every sample holds exactly one transform and one tangent mode per bone entry. The
// track is checked once, when it is filled: by a read (a stream that breaks the invariant fails
// the read and leaves the value empty) or by SetTrack (which refuses such a track and leaves the
// value as it was); nothing else of the engine writes the arrays. So an evaluation costs the same
// whatever the track's length: it binary-searches the samples and checks the sizes of only the
// few samples it reads (a generic reflection writer, such as a script editing the containers,
// could still change them), writing nothing when one of those is short.
//
// Threads: evaluated on the thread of the animation update; reads nothing it does not own but
// the controller's object data.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Math/Transform.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

struct SkeletonPose;
class Skeleton;

struct SkeletonPoseValueContext {
    static void DescribeMeta(MetaClassBuilder<SkeletonPoseValueContext>& meta);

    int32_t mSkeletonSerial = 0;
    bool mbMirrored = false;
    std::vector<int32_t> mBoneMap;
};
ENGINE_TYPE_NAME(SkeletonPoseValueContext);

class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
    struct BoneEntry {
        static void DescribeMeta(MetaClassBuilder<BoneEntry>& meta);
        Symbol mName;
        uint32_t mFlags = 0; // eValueFlag_Homogeneous keeps the bone out of MatchesMask
    };
    struct Sample {
        static void DescribeMeta(MetaClassBuilder<Sample>& meta);
        float mTime = 0.0f;
        // A new key has none until UpdateRecipTimes sees its neighbour (unlike a keyframed
        // value's key, which starts at 1).
        float mRecipTimeToNextSample = 0.0f;
        DCArray<Transform> mValues;
        DCArray<int32_t> mTangents;
    };

    SkeletonPoseValue() = default;
    ~SkeletonPoseValue() override;

    static void DescribeMeta(MetaClassBuilder<SkeletonPoseValue>& meta);

    void MatchesMask(Set<Symbol>& names) override;
    MetaClassDescription* GetValueClassDescription() override;
    // out is a SkeletonPose bound to a skeleton with its buffers; contribution holds one weight
    // per skeleton bone.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // Takes bones and samples (in ascending time) as the value's track and sets each sample's
    // reciprocal gap, when every sample holds one transform and one tangent mode per bone; false,
    // and the value unchanged, otherwise.
    bool SetTrack(DCArray<BoneEntry> bones, DCArray<Sample> samples);
    const DCArray<BoneEntry>& GetBones() const { return mBones; }
    const DCArray<Sample>& GetSamples() const { return mSamples; }

    // Each sample's reciprocal gap to the next (0 for gaps of 1e-4 s or less, 1 for the last).
    void UpdateRecipTimes();
    // Fills map with the skeleton index of every bone entry (the mirror bone's when mirrored).
    void BuildBoneMap(const Skeleton& skeleton, bool mirrored, int32_t* map) const;
    // Validating builds: checks the invariant above over every sample (what a generic
    // reflection writer could break since the track was filled).
    void Validate() const;

    // Serialize operation: the default member walk, then the per-sample counts are checked.
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

private:
    // Whether every sample of samples holds count transforms and count tangent modes.
    static bool SamplesFit(const DCArray<Sample>& samples, int32_t count);

    DCArray<BoneEntry> mBones;
    DCArray<Sample> mSamples;
};
ENGINE_TYPE_NAME(SkeletonPoseValue);
ENGINE_TYPE_NAME_AS(SkeletonPoseValue::BoneEntry, "SkeletonPoseValue::BoneEntry");
ENGINE_TYPE_NAME_AS(SkeletonPoseValue::Sample, "SkeletonPoseValue::Sample");

// Writes transforms[i] (one per bone entry, mapped through map) into pose, as the pose values
// do: rotations normalised, mirrored values reflected (translation x, rotation y and z
// negated), additive values scaled by the bone's contribution into the additive part, normal
// values with the contribution as weight; then the coverage.
void ApplyPoseBones(const int32_t* map, int32_t count, SkeletonPose& pose, Transform* transforms,
                    const float* contributions, bool mirrored, bool additive);
