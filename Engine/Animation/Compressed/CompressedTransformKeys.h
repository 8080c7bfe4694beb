// CompressedTransformKeys: the packed form of an animation's transform channel, rotation and
// translation together as seven components per key (rotation x, y, z, w, then translation x, y,
// z; streams and window in CompressedWindowedValue.h and WindowedKeyDecoder.h). Codes map to
// deltas through a reciprocal scale per component and block (code x 2R x scale - R); the
// rotation is normalised after each key, the translation kept as decoded.
//
// Evaluation between keys k and k + 1 at position u, by the tangent codes of the two keys:
//   both knots (1, 1)   rotation blended spherically (shorter arc), translation in a straight
//                       line, u not clamped;
//   key k stepped (0)   key k;
//   otherwise           a curve with the outer keys A = key k + 1 (flat), key k - 1 (smooth) or
//                       key k + 1 reflected through key k, and B = key k (flat), key k + 2
//                       (smooth) or key k reflected through key k + 1; the rotation on the
//                       rotation curve, normalised, the translation on the Catmull-Rom segment
//                       at u clamped to [0, 1]. Reflecting X through Y extrapolates the rotation
//                       spherically from X through Y to 2 and the translation to X + (Y - X) 2.
// Results are stored by the output rule (both contributions set; an additive result below
// contribution 0.99999 has its rotation turned from the identity and its translation scaled).
// A value without keys stores the all-zero transform with both contributions 0.
//
// Threads: as CompressedWindowedValue.
#pragma once

#include "Animation/Compressed/CompressedWindowedValue.h"

class CompressedTransformKeys : public CompressedWindowedValue<TransformKeyShape> {
public:
    CompressedTransformKeys() = default;
    ~CompressedTransformKeys() override;

    MetaClassDescription* GetValueClassDescription() override;
    // out is a ComputedValue<Transform>; the controller is not read.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<CompressedTransformKeys>& meta);
};

ENGINE_TYPE_NAME(CompressedTransformKeys);
