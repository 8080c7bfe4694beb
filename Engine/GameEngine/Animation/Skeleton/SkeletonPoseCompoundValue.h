// SkeletonPoseCompoundValue: the separate per-bone Transform values of one playing controller
// (one value per bone, as animations store them) grouped into one skeleton-pose value, so a
// skeleton mixer sees one value per controller. Normal values write the main pose, additive
// ones (eValueFlag_Additive) the additive part as well.
//
// Invariants: every entry's value carries eValueFlag_Homogeneous, and so does a compound with
// entries; no value is held twice; bone indices are resolved for the skeleton whose serial is
// cached (0 forces a new resolution) and the cached mirrored flag.
//
// Ownership: entries are released as mixer entries are (values carrying eValueFlag_Owned are
// deleted, a mixer-tree value loses its parent link). Compounds are made for every skeleton
// animation a controller plays (by the pose mixer, chore set-up and lip sync), so they come
// from the size-class pool of their size, not the general heap; new gives null when the pool
// has no room. Threads: the animation update's thread.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Memory/ObjectPool.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Skeleton;

class SkeletonPoseCompoundValue : public AnimationValueInterfaceBase {
    ENGINE_POOL_ALLOCATED(SkeletonPoseCompoundValue,
                          *ObjectPool::FindForSize(sizeof(SkeletonPoseCompoundValue),
                                                   alignof(SkeletonPoseCompoundValue)))

public:
    // Run-time state only: described by name, never stored.
    struct Entry {
        static void DescribeMeta(MetaClassBuilder<Entry>& meta) { meta.DefaultObjectFunctions(); }
        AnimationValueInterfaceBase* mpValue = nullptr;
        float mWeight = 0.0f;
        int32_t mSkeletonEntryIndex = -1;
    };

    SkeletonPoseCompoundValue() = default;
    SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue& other) = default;
    SkeletonPoseCompoundValue& operator=(const SkeletonPoseCompoundValue&) = delete;
    // Releases every entry's value.
    ~SkeletonPoseCompoundValue() override;

    static void DescribeMeta(MetaClassBuilder<SkeletonPoseCompoundValue>& meta);

    void MatchesMask(Set<Symbol>& names) override;
    MetaClassDescription* GetValueClassDescription() override;
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // True when value was taken or ignored by rule (contribution 1e-5 or less, held already);
    // false when refused (null, not homogenous, or homogenous data mixed into a compound
    // without it).
    bool AddValue(AnimationValueInterfaceBase* value, float contribution);
    bool Contains(const AnimationValueInterfaceBase* value) const;
    void ResolveBoneIndices(const Skeleton& skeleton, bool mirrored);

    int32_t GetEntryCount() const { return mEntries.GetSize(); }
    int32_t GetAdditiveEntryCount() const { return mAdditiveEntries.GetSize(); }
    // Validating builds: checks the entries against the invariants above (homogenous values,
    // each held once, a homogenous compound when it has any).
    void Validate() const;

private:
    DCArray<Entry> mEntries;
    DCArray<Entry> mAdditiveEntries;
    int32_t mSkeletonSerial = 0;
    bool mbMirrored = false;
};
ENGINE_TYPE_NAME(SkeletonPoseCompoundValue);
ENGINE_TYPE_NAME_AS(SkeletonPoseCompoundValue::Entry, "SkeletonPoseCompoundValue::Entry");
