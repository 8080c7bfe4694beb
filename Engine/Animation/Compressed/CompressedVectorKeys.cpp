// Evaluation of the packed position and rotation channels.
#include "Animation/Compressed/CompressedVectorKeys.h"

#include "Animation/AnimatedValueTraits.h"
#include "Meta/Reflection/MetaFillers.h"

namespace {

// The codes are read in pairs, one for each end of the interval. As the first code, stepped holds
// p1 for the whole interval; as the second, it falls through to the knot case, so the curve still
// arrives at p2.
enum : uint32_t { kVectorCodeStepped = 0, kVectorCodeKnot = 1, kVectorCodeSmooth = 2, kVectorCodeFlat = 3 };

Vector3 AsVector3(const float* key) {
    return Vector3(key[0], key[1], key[2]);
}

Quaternion AsQuaternion(const float* key) {
    return Quaternion(key[0], key[1], key[2], key[3]);
}

// mpP0 and mpP3 are followed only when the code beside them is smooth.
Vector3 Vector3At(const WindowedSegment& segment) {
    const Vector3 p1 = AsVector3(segment.mpP1);
    const Vector3 p2 = AsVector3(segment.mpP2);
    if (segment.mCode1 == kVectorCodeKnot && segment.mCode2 == kVectorCodeKnot) {
        // With p1 = 2, p2 = 6 and u = 0.25 this gives 3. A u outside 0 to 1 carries on along the
        // line.
        return p1 + (p2 - p1) * segment.mU;
    }
    if (segment.mCode1 == kVectorCodeStepped) {
        return p1;
    }
    // The Catmull-Rom slope at p1 is (p2 - a) / 2. Flat makes it 0. A knot with p1 = 2 and p2 = 6
    // gives a = -2 and slope 4, which is p2 - p1, so the curve leaves along the straight line.
    const Vector3 a = segment.mCode1 == kVectorCodeFlat     ? p2
                      : segment.mCode1 == kVectorCodeSmooth ? AsVector3(segment.mpP0)
                                                            : 2.0f * p1 - p2;
    // The same at p2, with slope (b - p1) / 2: a knot there gives b = 10 and again slope 4.
    const Vector3 b = segment.mCode2 == kVectorCodeFlat     ? p1
                      : segment.mCode2 == kVectorCodeSmooth ? AsVector3(segment.mpP3)
                                                            : 2.0f * p2 - p1;
    Vector3 result;
    AnimatedValueTraits<Vector3>::Curve(a, p1, p2, b, segment.mU, result);
    return result;
}

// The same choices as Vector3At, but reflections are made on the sphere, because 2 x p1 - p2 would
// not in general be a unit quaternion.
Quaternion QuaternionAt(const WindowedSegment& segment) {
    const Quaternion p1 = AsQuaternion(segment.mpP1);
    const Quaternion p2 = AsQuaternion(segment.mpP2);
    Quaternion result;
    if (segment.mCode1 == kVectorCodeKnot && segment.mCode2 == kVectorCodeKnot) {
        Quaternion::SlerpInto(p1, p2, segment.mU, result);
        return result;
    }
    if (segment.mCode1 == kVectorCodeStepped) {
        return p1;
    }
    Quaternion a;
    if (segment.mCode1 == kVectorCodeFlat) {
        a = p2;
    } else if (segment.mCode1 == kVectorCodeSmooth) {
        a = AsQuaternion(segment.mpP0);
    } else {
        // Starting at p2, parameter 1 is p1 and parameter 2 goes as far again beyond it. With p1
        // at 0 degrees and p2 at 30 about one axis, a is at -30.
        Quaternion::SlerpInto(p2, p1, 2.0f, a);
    }
    Quaternion b;
    if (segment.mCode2 == kVectorCodeFlat) {
        b = p1;
    } else if (segment.mCode2 == kVectorCodeSmooth) {
        b = AsQuaternion(segment.mpP3);
    } else {
        // In the same example b is at 60 degrees.
        Quaternion::SlerpInto(p1, p2, 2.0f, b);
    }
    return AnimatedValueMath::RotationCurve(a, p1, p2, b, segment.mU);
}

} // namespace

// --- CompressedVector3Keys2 ---

CompressedVector3Keys2::~CompressedVector3Keys2() = default;

MetaClassDescription* CompressedVector3Keys2::GetValueClassDescription() {
    return GetMetaClassDescription<Vector3>();
}

void CompressedVector3Keys2::ComputeValue(void* out, PlaybackController*, float time,
                                          const float* contribution) {
    ComputedValue<Vector3>& output = *static_cast<ComputedValue<Vector3>*>(out);
    WindowedSegment segment;
    // LocateWindow must succeed before the segment is used. On failure the zero vector is stored
    // with contribution 0, whatever the caller passed.
    if (!LocateWindow(time, segment)) {
        RefreshIfNeeded();
        AnimatedValueTraits<Vector3>::Store(output, Vector3(), 0.0f, IsAdditive());
        return;
    }
    const Vector3 result = Vector3At(segment);
    RefreshIfNeeded();
    // A null contribution counts as 0, not as full weight.
    AnimatedValueTraits<Vector3>::Store(output, result, contribution != nullptr ? *contribution : 0.0f,
                                        IsAdditive());
}

MetaClassDescription* CompressedVector3Keys2::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedVector3Keys2>();
}

void CompressedVector3Keys2::DescribeMeta(MetaClassBuilder<CompressedVector3Keys2>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}

// --- CompressedQuaternionKeys2 ---

CompressedQuaternionKeys2::~CompressedQuaternionKeys2() = default;

MetaClassDescription* CompressedQuaternionKeys2::GetValueClassDescription() {
    return GetMetaClassDescription<Quaternion>();
}

void CompressedQuaternionKeys2::ComputeValue(void* out, PlaybackController*, float time,
                                             const float* contribution) {
    ComputedValue<Quaternion>& output = *static_cast<ComputedValue<Quaternion>*>(out);
    WindowedSegment segment;
    if (!LocateWindow(time, segment)) {
        RefreshIfNeeded();
        // The identity stands for no rotation; an all-zero quaternion would not be a rotation at
        // all.
        AnimatedValueTraits<Quaternion>::Store(output, Quaternion::Identity, 0.0f, IsAdditive());
        return;
    }
    const Quaternion result = QuaternionAt(segment);
    RefreshIfNeeded();
    AnimatedValueTraits<Quaternion>::Store(output, result, contribution != nullptr ? *contribution : 0.0f,
                                           IsAdditive());
}

MetaClassDescription* CompressedQuaternionKeys2::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedQuaternionKeys2>();
}

void CompressedQuaternionKeys2::DescribeMeta(MetaClassBuilder<CompressedQuaternionKeys2>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}
