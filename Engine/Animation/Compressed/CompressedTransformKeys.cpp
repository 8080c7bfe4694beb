// Evaluation of the packed transform channel.
#include "Animation/Compressed/CompressedTransformKeys.h"

#include "Animation/AnimatedValueTraits.h"
#include "Meta/Reflection/MetaFillers.h"

namespace {

// A key's code shapes the curve on its side of the interval by choosing an outer control point.
// Stepped holds the value only as the first key's code; on the second key it acts like a knot.
enum : uint32_t { kCodeStepped = 0, kCodeKnot = 1, kCodeSmooth = 2, kCodeFlat = 3 };

using TransformTraits = AnimatedValueTraits<Transform>;

// key must point to seven floats, rotation first.
Transform AsTransform(const float* key) {
    return Transform(Quaternion(key[0], key[1], key[2], key[3]), Vector3(key[4], key[5], key[6]));
}

// The order of the tests matters: two knots skip the curve, and a stepped first key returns before
// an outer key is needed. mpP0 and mpP3 are read only for a smooth code.
Transform TransformAt(const WindowedSegment& segment) {
    const Transform p1 = AsTransform(segment.mpP1);
    const Transform p2 = AsTransform(segment.mpP2);
    Transform result;
    if (segment.mCode1 == kCodeKnot && segment.mCode2 == kCodeKnot) {
        TransformTraits::Interpolate(p1, p2, segment.mU, result);
        return result;
    }
    if (segment.mCode1 == kCodeStepped) {
        return p1;
    }
    // For the translation, the slope at p1 is (p2 - a) / 2. Flat sets a = p2, giving slope 0. A
    // knot with p1 = 1 and p2 = 3 gives a = -1 and slope 2, that of the straight line.
    Transform a;
    if (segment.mCode1 == kCodeFlat) {
        a = p2;
    } else if (segment.mCode1 == kCodeSmooth) {
        a = AsTransform(segment.mpP0);
    } else {
        TransformTraits::Extrapolate(p1, p2, a); // p2 reflected through p1
    }
    // The mirror image at p2, where the slope is (b - p1) / 2.
    Transform b;
    if (segment.mCode2 == kCodeFlat) {
        b = p1;
    } else if (segment.mCode2 == kCodeSmooth) {
        b = AsTransform(segment.mpP3);
    } else {
        TransformTraits::Extrapolate(p2, p1, b); // p1 reflected through p2
    }
    TransformTraits::Curve(a, p1, p2, b, segment.mU, result);
    return result;
}

} // namespace

CompressedTransformKeys::~CompressedTransformKeys() = default;

MetaClassDescription* CompressedTransformKeys::GetValueClassDescription() {
    return GetMetaClassDescription<Transform>();
}

void CompressedTransformKeys::ComputeValue(void* out, PlaybackController*, float time,
                                           const float* contribution) {
    ComputedValue<Transform>& output = *static_cast<ComputedValue<Transform>*>(out);
    WindowedSegment segment;
    // Without a window there is nothing to blend, so the contribution is 0 whatever the caller
    // passed.
    if (!LocateWindow(time, segment)) {
        RefreshIfNeeded();
        TransformTraits::Store(output, TransformTraits::Empty(), 0.0f, IsAdditive());
        return;
    }
    const Transform result = TransformAt(segment);
    RefreshIfNeeded();
    TransformTraits::Store(output, result, contribution != nullptr ? *contribution : 0.0f, IsAdditive());
}

MetaClassDescription* CompressedTransformKeys::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedTransformKeys>();
}

void CompressedTransformKeys::DescribeMeta(MetaClassBuilder<CompressedTransformKeys>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}
