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

// A direction is zero below this squared length.
constexpr float kZeroDirectionSquared = 1e-8f;
// A ray is taken as a segment this many direction lengths long.
constexpr float kRayLength = 1000.0f;
// A ray hits a segment it passes nearer than this.
constexpr float kRayHitDistance = 0.1f;

// Straight interpolation along start-end: f = d / length clamped to [0, 1], where anything not
// above 0 (NaN included) is 0; a zero length gives the start at d = 0 and the end beyond.
Vector3 InterpolateStraight(const Vector3& start, const Vector3& end, float length, float d) {
    float f = d / length;
    if (!(f > 0.0f)) {
        f = 0.0f;
    } else if (f > 1.0f) {
        f = 1.0f;
    }
    return start + (end - start) * f;
}

// The point of [a, b] nearest p (b != a).
Vector3 NearestOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 d = b - a;
    const float along = Vector3::Dot(p - a, d) / d.LengthSquared();
    if (!(along > 0.0f)) {
        return a;
    }
    return along >= 1.0f ? b : a + d * along;
}

// pos moved by offset, given in the frame facing along unitDirection.
Vector3 AdjustedQuery(const Vector3& pos, const Vector3& offset, const Vector3& unitDirection) {
    Quaternion frame;
    frame.SetDirection(unitDirection);
    return pos - Vector3::RotateByQuaternion(offset, frame);
}

// The ray test of a straight piece: the ray as a segment 1000 dir long against start-end.
bool IntersectRayStraight(const Vector3& start, const Vector3& end, const Vector3& origin, const Vector3& dir,
                          float& dist, Vector3& hit) {
    Vector3 onRay;
    Vector3 onSegment;
    Vector3::ClosestPointsOfSegments(origin, origin + dir * kRayLength, start, end, onRay, &onSegment);
    const float distance = (onRay - onSegment).Length();
    if (!(distance < kRayHitDistance)) {
        return false;
    }
    dist = distance;
    hit = onSegment;
    return true;
}

} // namespace

void PathBase::DescribeMeta(MetaClassBuilder<PathBase>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_Path).DefaultObjectFunctions();
}

Vector3 PathBase::FlattenedFacing(const Quaternion& q) {
    Vector3 facing = Vector3::RotateByQuaternion(Vector3::Forward, q);
    facing.y = 0.0f;
    facing.SetLength(1.0f); // a vector shorter than 1e-10 stays as it is
    return facing;
}

Vector3 PathBase::NonZeroDirection(const Vector3& direction) {
    return direction.LengthSquared() < kZeroDirectionSquared ? Vector3::Forward : direction;
}

Vector3 PathBase::NonZeroUnitDirection(const Vector3& direction) {
    Vector3 unit = NonZeroDirection(direction);
    unit.SetLength(1.0f); // (0, 0, 1) stays exactly as it is
    return unit;
}

// ------------------------------------------------------------------------------------------------

Vector3 PathSegment::GetEndDir() const {
    return mpNext != nullptr ? mpNext->GetStartDir() : GetStartDir();
}

void PathSegment::Update() {
    mLength = (mEnd - mStart).Length();
}

Vector3 PathSegment::GetPosAtDistance(float d) {
    return InterpolateStraight(mStart, mEnd, mLength, d);
}

Vector3 PathSegment::GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                                     const Vector3& offset) {
    const Vector3 chord = mEnd - mStart;
    if (chord.LengthSquared() < 1e-12f) {
        distAlong = 0.0f;
        distToPath = (pos - mStart).Length();
        return mStart;
    }
    Vector3 direction = chord;
    direction.SetLength(1.0f);
    const Vector3 query = AdjustedQuery(pos, offset, direction);
    const Vector3 result = NearestOnSegment(mStart, mEnd, query);
    distAlong = (result - mStart).Length();
    distToPath = (query - result).Length();
    return result;
}

bool PathSegment::IntersectRay(const Vector3& origin, const Vector3& dir, float& dist, Vector3& hit) {
    return IntersectRayStraight(mStart, mEnd, origin, dir, dist, hit);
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

void HermiteCurvePathSegment::SetStartDirFromRotation(const Quaternion& q) {
    mStartDir = FlattenedFacing(q);
    mbDirty = true;
}

void HermiteCurvePathSegment::SetStartDir(const Vector3& direction) {
    mStartDir = NonZeroDirection(direction);
    mbDirty = true;
}

void HermiteCurvePathSegment::SetEndDirFromRotation(const Quaternion& q) {
    mEndDir = FlattenedFacing(q);
    mbDirty = true;
}

void HermiteCurvePathSegment::SetEndDir(const Vector3& direction) {
    mEndDir = NonZeroDirection(direction);
    mbDirty = true;
}

Vector3 HermiteCurvePathSegment::Evaluate(float t) const {
    if (!(t > 0.0f)) {
        t = 0.0f;
    } else if (t > 1.0f) {
        t = 1.0f;
    }
    return ((mCoefficients[0] * t + mCoefficients[1]) * t + mCoefficients[2]) * t + mCoefficients[3];
}

void HermiteCurvePathSegment::BuildCoefficients() {
    const Vector3& p0 = mStart;
    const Vector3& p1 = mEnd;
    const Vector3& t0 = mStartDir;
    const Vector3& t1 = mEndDir;
    mCoefficients[0] = p0 * 2.0f - p1 * 2.0f + t0 + t1;
    mCoefficients[1] = p1 * 3.0f - p0 * 3.0f - t0 * 2.0f - t1;
    mCoefficients[2] = t0;
    mCoefficients[3] = p0;
}

// Halves [0, 1] depth first, left half first, and appends a key at the end of every accepted
// interval, so the keys' times are the running chord length and their values the parameter.
// An interval is accepted once it is kMinDepth deep and flat enough, or kMaxDepth deep; one
// whose chord is zero or whose flatness is not a number (a curve with a non-finite point) is
// accepted as it is: halving it further would only add keys, up to 2^25 of them. So is every
// interval once the table holds kMaxKeys keys.
void HermiteCurvePathSegment::BuildArcLengthTable() {
    using Sample = KeyframedValue<float>::Sample;
    DCArray<Sample>& keys = mDistanceToParam.mSamples;
    keys.ClearElements();
    keys.Reserve(kReservedKeys);

    auto appendKey = [&keys](float time, float value) {
        Sample key;
        key.mTime = time;
        key.mValue = value;
        key.mbInterpolateToNextKey = true;
        key.mTangentMode = eTangentKnot;
        key.mRecipTimeToNextSample = 1.0f;
        return keys.Push(key) != nullptr;
    };

    struct Interval {
        float mT0;
        float mT1;
        int32_t mDepth;
    };
    // A pending right half is pushed once per level above the current interval, so the stack
    // never holds more than kMaxDepth of them.
    Interval pending[kMaxDepth + 1];
    int32_t pendingCount = 0;

    float length = 0.0f;
    bool complete = appendKey(0.0f, 0.0f);
    Interval current{0.0f, 1.0f, 0};
    while (complete) {
        const float mid = (current.mT0 + current.mT1) * 0.5f;
        const Vector3 p0 = Evaluate(current.mT0);
        const Vector3 p1 = Evaluate(current.mT1);
        bool accept;
        // A full table takes every interval as it is, even one above the least depth: halving
        // the shallow right halves still pending to that depth would add up to 2^kMinDepth keys
        // each past the ceiling.
        if (current.mDepth >= kMaxDepth || keys.GetSize() >= kMaxKeys) {
            accept = true;
        } else if (current.mDepth < kMinDepth) {
            accept = false;
        } else {
            const float chordSquared = (p1 - p0).LengthSquared();
            const float deviation = (Evaluate(mid) - (p0 + p1) * 0.5f).LengthSquared() / chordSquared;
            accept = chordSquared == 0.0f || !std::isfinite(deviation) || deviation <= kFlatness;
        }
        if (!accept) {
            pending[pendingCount++] = Interval{mid, current.mT1, current.mDepth + 1};
            current = Interval{current.mT0, mid, current.mDepth + 1};
            continue;
        }
        const float chord = (p1 - p0).Length();
        keys[keys.GetSize() - 1].mRecipTimeToNextSample = chord > 1e-4f ? 1.0f / chord : 0.0f;
        length += chord;
        complete = appendKey(length, current.mT1);
        if (current.mT1 >= 1.0f || pendingCount == 0) {
            break;
        }
        current = pending[--pendingCount];
    }
    if (!complete) {
        // Out of memory: a table that stops short would send distances past its end to the
        // curve's end; an empty one (of length 0) answers every distance with the start instead.
        keys.ClearElements();
        length = 0.0f;
    }
    mLength = length;
}

void HermiteCurvePathSegment::Update() {
    if (!mbDirty) {
        return;
    }
    BuildCoefficients();
    BuildArcLengthTable();
    mbDirty = false;
}

float HermiteCurvePathSegment::ParamAtDistance(float d) const {
    const DCArray<KeyframedValue<float>::Sample>& keys = mDistanceToParam.mSamples;
    const int32_t count = keys.GetSize();
    if (count == 0 || !(d >= keys[0].mTime)) {
        return 0.0f;
    }
    if (d >= keys[count - 1].mTime) {
        return keys[count - 1].mValue;
    }
    // The last key whose time is at most d; the one after it exists.
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (keys[mid].mTime <= d) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const auto& a = keys[lo];
    const auto& b = keys[lo + 1];
    return a.mValue + (d - a.mTime) * a.mRecipTimeToNextSample * (b.mValue - a.mValue);
}

Vector3 HermiteCurvePathSegment::GetPosAtDistance(float d) {
    Update();
    return Evaluate(ParamAtDistance(d));
}

Vector3 HermiteCurvePathSegment::GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                                                 const Vector3& offset) {
    const DCArray<KeyframedValue<float>::Sample>& keys = mDistanceToParam.mSamples;
    distToPath = 1000000.0f;
    Vector3 best;
    const int32_t count = keys.GetSize();
    if (count < 2) {
        return best;
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        const Vector3 a = Evaluate(keys[i].mValue);
        const Vector3 b = Evaluate(keys[i + 1].mValue);
        const Vector3 chord = b - a;
        Vector3 candidate;
        float distance;
        if (chord.LengthSquared() < 1e-12f) {
            candidate = a;
            distance = (pos - a).Length();
        } else {
            Vector3 direction = chord;
            direction.SetLength(1.0f);
            const Vector3 query = AdjustedQuery(pos, offset, direction);
            candidate = NearestOnSegment(a, b, query);
            distance = (query - candidate).Length();
        }
        if (distance < distToPath) {
            distToPath = distance;
            best = candidate;
            distAlong = (candidate - a).Length() + keys[i].mTime;
        }
    }
    return best;
}

bool HermiteCurvePathSegment::IntersectRay(const Vector3& origin, const Vector3& dir, float& dist,
                                           Vector3& hit) {
    if ((mStartDir - mEndDir).LengthSquared() < 1e-12f) {
        return IntersectRayStraight(mStart, mEnd, origin, dir, dist, hit);
    }
    Update();
    const Vector3 mid = GetPosAtDistance(mLength * 0.5f);
    Vector3 normal = Vector3::Cross(mEnd - mStart, mid - mStart);
    normal.SetLength(1.0f);
    const float along = Vector3::Dot(dir, normal);
    if (along == 0.0f) {
        return false;
    }
    // Where the ray meets the curve's plane, kept on the ray as the straight test takes it
    // (from the origin to 1000 dir): a curve behind the origin is measured from the origin, so
    // it is hit only where it passes that near, as a straight segment would be.
    float t = Vector3::Dot(mStart - origin, normal) / along;
    if (!(t > 0.0f)) {
        t = 0.0f;
    } else if (t > kRayLength) {
        t = kRayLength;
    }
    const Vector3 onRay = origin + dir * t;
    float distance = 0.0f;
    float distAlong = 0.0f;
    const Vector3 nearest = GetClosestPoint(onRay, distance, distAlong, Vector3());
    if (!(distance < kRayHitDistance)) {
        return false;
    }
    dist = distance;
    hit = nearest;
    return true;
}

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

Vector3 AnimationDrivenPathSegment::GetPosAtDistance(float d) {
    return InterpolateStraight(mStart, mEnd, mLength, d);
}

void AnimationDrivenPathSegment::SetStartDirFromRotation(const Quaternion& q) {
    mStartDirection = FlattenedFacing(q);
}

void AnimationDrivenPathSegment::SetStartDir(const Vector3& direction) {
    mStartDirection = NonZeroUnitDirection(direction);
}

void AnimationDrivenPathSegment::SetEndDirFromRotation(const Quaternion& q) {
    mEndDirection = FlattenedFacing(q);
}

void AnimationDrivenPathSegment::SetEndDir(const Vector3& direction) {
    mEndDirection = NonZeroUnitDirection(direction);
}

Vector3 AnimationDrivenPathSegment::GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                                                    const Vector3& offset) {
    const Vector3 query = AdjustedQuery(pos, offset, mStartDirection);
    const Vector3 result =
        (mEnd - mStart).LengthSquared() < 1e-12f ? mStart : NearestOnSegment(mStart, mEnd, query);
    distToPath = (result - query).Length();
    distAlong = (result - mStart).Length();
    return result;
}

bool AnimationDrivenPathSegment::IntersectRay(const Vector3& origin, const Vector3& dir, float& dist,
                                              Vector3& hit) {
    return IntersectRayStraight(mStart, mEnd, origin, dir, dist, hit);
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
