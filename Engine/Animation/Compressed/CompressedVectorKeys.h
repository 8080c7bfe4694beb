// CompressedVector3Keys2 and CompressedQuaternionKeys2: the packed forms of an animation's
// position and rotation channels (streams and window in CompressedWindowedValue.h and
// WindowedKeyDecoder.h; rotations are normalised after each key, all four components coded).
//
// Evaluation between keys k and k + 1 at position u, by the tangent codes of the two keys:
//   both knots (1, 1)   a straight blend (rotations: spherical, shorter arc), u not clamped;
//   key k stepped (0)   key k;
//   otherwise           a curve through keys k and k + 1 at u clamped to [0, 1] with the outer
//                       points A = key k + 1 (flat), key k - 1 (smooth) or key k + 1 reflected
//                       through key k (stepped or knot), and B = key k (flat), key k + 2
//                       (smooth) or key k reflected through key k + 1 (stepped or knot).
//                       Positions take the Catmull-Rom segment; rotations the rotation curve,
//                       normalised; reflections of rotations extrapolate spherically to 2.
// Results are stored by the output rule of AnimationValueInterfaceBase (additive positions
// scaled by a contribution below 0.99999, rotations turned from the identity by it). A value
// without keys stores the zero vector or the identity with contribution 0.
//
// Threads: as CompressedWindowedValue.
#pragma once

#include "Animation/Compressed/CompressedWindowedValue.h"

class CompressedVector3Keys2 : public CompressedWindowedValue<Vector3KeyShape> {
public:
    CompressedVector3Keys2() = default;
    ~CompressedVector3Keys2() override;

    MetaClassDescription* GetValueClassDescription() override;
    // out is a ComputedValue<Vector3>; the controller is not read.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<CompressedVector3Keys2>& meta);
};

class CompressedQuaternionKeys2 : public CompressedWindowedValue<QuaternionKeyShape> {
public:
    CompressedQuaternionKeys2() = default;
    ~CompressedQuaternionKeys2() override;

    MetaClassDescription* GetValueClassDescription() override;
    // out is a ComputedValue<Quaternion>; the controller is not read.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<CompressedQuaternionKeys2>& meta);
};

ENGINE_TYPE_NAME(CompressedVector3Keys2);
ENGINE_TYPE_NAME(CompressedQuaternionKeys2);
