/*
 * Runs one child value per bone and gathers the results into a SkeletonPose. AddValue sorts
 * homogenous children into a plain and an additive list; ComputeValue has ResolveBoneIndices match
 * them to skeleton entries by name, then evaluates each child into a small record and copies the
 * result into the pose's lanes. The resolved indices are cached together with the skeleton's
 * serial and the mirror state, and are looked up again when either differs. AddValue clears that
 * serial, because a new entry has no index yet. The destructor releases the held children, so a
 * pointer may sit in only one entry across both lists.
 */
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Animation/Mixing/MixerHierarchyNode.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "Meta/Reflection/ComputedValue.h"

namespace {

// Serves as the cut-off both for a child's weight in AddValue and for a bone's contribution in
// ComputeValue; a value equal to it counts as nothing.
constexpr float kCompoundMinContribution = 1e-5f;

// The mix record a bone value computes into: nothing written yet.
ComputedValue<Transform> EmptyBoneRecord() {
    ComputedValue<Transform> record;
    record.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    record.mAdditiveValue = Transform();
    // With both contributions at zero, a child that writes nothing yields weight 0 for its bone.
    record.mTranslationContribution = 0.0f;
    record.mRotationContribution = 0.0f;
    record.mAdditiveFactor = 1.0f;
    return record;
}

// Mirrors a transform across the x = 0 plane when s is -1: the translation flips in x, while a
// rotation keeps x and w and flips y and z. With s = 1 nothing changes, so callers need no branch.
void Reflect(Transform& t, float s) {
    t.mTrans.x *= s;
    t.mRot.y *= s;
    t.mRot.z *= s;
}

} // namespace

SkeletonPoseCompoundValue::~SkeletonPoseCompoundValue() {
    for (DCArray<Entry>* list : {&mEntries, &mAdditiveEntries}) {
        for (Entry& entry : *list) {
            ReleaseMixerChildValue(entry.mpValue);
            entry.mpValue = nullptr;
        }
        list->ClearElements();
    }
}

void SkeletonPoseCompoundValue::DescribeMeta(MetaClassBuilder<SkeletonPoseCompoundValue>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}

MetaClassDescription* SkeletonPoseCompoundValue::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<SkeletonPoseCompoundValue>();
}

MetaClassDescription* SkeletonPoseCompoundValue::GetValueClassDescription() {
    return GetMetaClassDescription<SkeletonPose>();
}

void SkeletonPoseCompoundValue::MatchesMask(Set<Symbol>& names) {
    for (DCArray<Entry>* list : {&mEntries, &mAdditiveEntries}) {
        for (Entry& entry : *list) {
            entry.mpValue->MatchesMask(names);
        }
    }
}

// Compares pointers, not names, so two different values for the same bone can both be held.
bool SkeletonPoseCompoundValue::Contains(const AnimationValueInterfaceBase* value) const {
    for (const DCArray<Entry>* list : {&mEntries, &mAdditiveEntries}) {
        for (const Entry& entry : *list) {
            if (entry.mpValue == value) {
                return true;
            }
        }
    }
    return false;
}

void SkeletonPoseCompoundValue::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const bool any = !mEntries.IsEmpty() || !mAdditiveEntries.IsEmpty();
    ENGINE_VALIDATE_CHECK(!any || (mFlags & eValueFlag_Homogeneous) != 0,
                          "a compound with entries carries the homogenous flag");
    for (const DCArray<Entry>* list : {&mEntries, &mAdditiveEntries}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            const AnimationValueInterfaceBase* value = (*list)[i].mpValue;
            ENGINE_VALIDATE_CHECK(value != nullptr && (value->mFlags & eValueFlag_Homogeneous) != 0,
                                  "every entry's value carries the homogenous flag");
            // Counts the value over both lists, so a pointer present once as plain and once as
            // additive is caught too.
            int32_t held = 0;
            for (const DCArray<Entry>* other : {&mEntries, &mAdditiveEntries}) {
                for (const Entry& entry : *other) {
                    held += entry.mpValue == value ? 1 : 0;
                }
            }
            ENGINE_VALIDATE_CHECK(held == 1, "no value is held twice");
        }
    }
}

// False means the value is null or not homogenous, or that the compound holds other data. True
// does not prove the value was taken: one with a negligible contribution, or one already held, is
// accepted without a new entry.
bool SkeletonPoseCompoundValue::AddValue(AnimationValueInterfaceBase* value, float contribution) {
    if (value == nullptr || (value->mFlags & eValueFlag_Homogeneous) == 0) {
        return false;
    }
    const bool empty = mEntries.GetSize() == 0 && mAdditiveEntries.GetSize() == 0;
    if (empty) {
        mFlags |= eValueFlag_Homogeneous;
    } else if ((mFlags & eValueFlag_Homogeneous) == 0) {
        // Homogenous bone data cannot join a compound of other data; the refusal is only
        // reported in debug output, which shows nothing.
        return false;
    }
    if (contribution <= kCompoundMinContribution || Contains(value)) {
        return true;
    }
    // Comes before the IsAdditive test, since the answer picks the list once and the entry is not
    // moved afterwards.
    value->RefreshIfNeeded();
    Entry entry;
    entry.mpValue = value;
    entry.mWeight = contribution;
    entry.mSkeletonEntryIndex = -1;
    if (value->IsAdditive()) {
        mAdditiveEntries.Push(entry);
        mFlags |= eValueFlag_Additive;
    } else {
        mEntries.Push(entry);
    }
    // The new entry still has index -1 and would be skipped, so the cached serial is dropped to
    // have ComputeValue resolve the indices again.
    mSkeletonSerial = 0;
    return true;
}

void SkeletonPoseCompoundValue::ResolveBoneIndices(const Skeleton& skeleton, bool mirrored) {
    for (DCArray<Entry>* list : {&mEntries, &mAdditiveEntries}) {
        for (Entry& entry : *list) {
            int32_t index = skeleton.FindEntryIndex(entry.mpValue->mName);
            if (mirrored && index >= 0) {
                // A mirrored child drives the opposite bone: its own name finds the entry, and
                // that entry's mirror index is where the result goes. A name the skeleton lacks
                // keeps its negative index and is skipped in ComputeValue.
                index = skeleton.mEntries[index].mMirrorBoneIndex;
            }
            entry.mSkeletonEntryIndex = index;
        }
    }
    mSkeletonSerial = skeleton.GetSerial();
    mbMirrored = mirrored;
}

// Reads contribution as an array indexed by skeleton bone, so it must reach the index of every
// resolved entry. A pose without a skeleton or without buffers is left untouched.
void SkeletonPoseCompoundValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                             const float* contribution) {
    auto& pose = *static_cast<SkeletonPose*>(out);
    if (pose.mpSkeleton == nullptr || pose.mpTransforms == nullptr) {
        return;
    }
    const bool mirrored =
        controller != nullptr && (controller->mFlags & PlaybackController::eControllerFlag_Mirrored) != 0;
    const float s = mirrored ? -1.0f : 1.0f;
    // The mirror state is part of the cache key because the same skeleton gives different indices
    // when mirrored.
    if (pose.mpSkeleton->GetSerial() != mSkeletonSerial || mirrored != mbMirrored) {
        ResolveBoneIndices(*pose.mpSkeleton, mirrored);
    }
    float sum = 0.0f;
    bool wrote = false;
    for (const bool additive : {false, true}) {
        for (Entry& entry : additive ? mAdditiveEntries : mEntries) {
            const int32_t b = entry.mSkeletonEntryIndex;
            if (b < 0 || b >= pose.miBoneCount || contribution[b] <= kCompoundMinContribution) {
                continue;
            }
            // The child handles a single bone, so it gets the address of one scalar in place of
            // the array: a bone contribution of 0.5 and an entry weight of 0.5 pass 0.25.
            const float c = contribution[b] * entry.mWeight;
            ComputedValue<Transform> record = EmptyBoneRecord();
            entry.mpValue->ComputeValue(&record, controller, time, &c);
            Reflect(record.mValue, s);
            // The pose has one weight per bone while the record keeps two, so the larger counts:
            // translation 0.25 and rotation 0 give 0.25, and a child that animates only one of
            // them still has weight.
            const float w = record.mTranslationContribution > record.mRotationContribution
                                ? record.mTranslationContribution
                                : record.mRotationContribution;
            if (additive) {
                Reflect(record.mAdditiveValue, s);
                if (pose.mpAdditiveTransforms != nullptr) {
                    SkeletonPose::SetBoneTransform(pose.mpAdditiveTransforms, b, record.mAdditiveValue);
                }
            }
            SkeletonPose::SetBoneTransform(pose.mpTransforms, b, record.mValue);
            pose.mpBoneWeights[b] = w;
            sum += w;
            wrote = true;
        }
    }
    // When every entry was skipped, the coverage the pose came in with is kept.
    if (wrote) {
        pose.mCoverage = pose.CoverageFor(sum, pose.mCoverage);
    }
}
