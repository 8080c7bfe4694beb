// The pieces of a walk path: PathBase, the abstract link of a chain, and its three kinds:
// PathSegment (a straight line), HermiteCurvePathSegment (a cubic Hermite curve between two
// points with a tangent at each end) and AnimationDrivenPathSegment (a straight piece over which
// a start, loop or stop animation carries the character, with the turn between its headings).
// The path search creates and links them, WalkPath owns, copies, stores and samples them, and
// the path mover follows them. A stream records a segment by its class name and rebuilds it
// from that class's description (WalkPath.h).
//
// Invariants: a segment belongs to at most one WalkPath, which links it through mpPrev/mpNext
// (null at the ends of the chain, and in a copy). The cached length of a straight or
// animation-driven segment is |mEnd - mStart| after every end setter and Update (0 before the
// first). A Hermite segment is dirty from construction and after every end or tangent setter,
// and clean after Update, which builds its coefficients and its arc-length table: keys from
// (0, 0) to (length, 1), at least 32 intervals and never deeper than 25 halvings. Its length and
// closest point use the table as it stands; a position or a ray test rebuilds it first.
//
// Threads: main thread only, like all agent and path state.
#pragma once

#include "Animation/KeyframedValue.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

struct Quaternion;

class PathBase {
public:
    PathBase() = default;
    // A copy is not linked into any chain.
    PathBase(const PathBase&) {}
    PathBase& operator=(const PathBase&) = delete;
    virtual ~PathBase() = default;

    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    // The cached length (no recomputation).
    virtual float GetLength() const = 0;
    // The point at distance d along the segment, clamped to its ends.
    virtual Vector3 GetPosAtDistance(float d) = 0;
    virtual void SetStart(const Vector3& start) = 0;
    virtual void SetEnd(const Vector3& end) = 0;
    virtual Vector3 GetStartDir() const = 0;
    // The facing of q flattened onto the ground (nothing for a straight segment).
    virtual void SetStartDirFromRotation(const Quaternion& q) = 0;
    // A zero direction (squared length below 1e-8) stores (0, 0, 1) (nothing for a straight
    // segment).
    virtual void SetStartDir(const Vector3& direction) = 0;
    virtual Vector3 GetEndDir() const = 0;
    virtual void SetEndDirFromRotation(const Quaternion& q) = 0;
    virtual void SetEndDir(const Vector3& direction) = 0;
    // The point of the segment nearest pos - offset, the offset given in the frame facing along
    // the segment (a zero offset gives the plain closest point). distToPath: from that point to
    // the adjusted query; distAlong: along the segment from its start to the point.
    virtual Vector3 GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                                    const Vector3& offset) = 0;
    // Whether the ray from origin along dir (taken 1000 dir long) passes within 0.1 of the
    // segment; then dist is that distance and hit the point on the segment.
    virtual bool IntersectRay(const Vector3& origin, const Vector3& dir, float& dist, Vector3& hit) = 0;
    // Recomputes the cached data from the fields.
    virtual void Update() = 0;
    virtual MetaClassDescription* GetObjectMetaClassDescription() = 0;
    virtual void* GetMetaObjectPointer() = 0;
    // A new segment of the same class with every field copied, unlinked; null when memory runs
    // out. Declared after the class queries, which keep their place right after Update.
    virtual PathBase* Clone() const = 0;

    // No members; not serialized (a segment's "Baseclass_PathBase" stores nothing).
    static void DescribeMeta(MetaClassBuilder<PathBase>& meta);

    // The flattened facing of q: (0, 0, 1) rotated by q, its height dropped, scaled to length 1
    // (a vector shorter than 1e-10 stays as it is).
    static Vector3 FlattenedFacing(const Quaternion& q);
    // direction, or (0, 0, 1) when it is zero (squared length below 1e-8).
    static Vector3 NonZeroDirection(const Vector3& direction);
    // NonZeroDirection scaled to length 1.
    static Vector3 NonZeroUnitDirection(const Vector3& direction);

    // The chain links; owned by the path that holds the segment.
    PathBase* mpPrev = nullptr;
    PathBase* mpNext = nullptr;
};
ENGINE_TYPE_NAME(PathBase);

class PathSegment : public PathBase {
public:
    PathSegment() = default;
    PathSegment(const PathSegment& other) = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    Vector3 GetPosAtDistance(float d) override;
    void SetStart(const Vector3& start) override {
        mStart = start;
        Update();
    }
    void SetEnd(const Vector3& end) override {
        mEnd = end;
        Update();
    }
    // Not normalised.
    Vector3 GetStartDir() const override { return mEnd - mStart; }
    void SetStartDirFromRotation(const Quaternion&) override {}
    void SetStartDir(const Vector3&) override {}
    // The next segment's start direction, or this one's when it is last.
    Vector3 GetEndDir() const override;
    void SetEndDirFromRotation(const Quaternion&) override {}
    void SetEndDir(const Vector3&) override {}
    Vector3 GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                            const Vector3& offset) override;
    bool IntersectRay(const Vector3& origin, const Vector3& dir, float& dist, Vector3& hit) override;
    void Update() override;
    PathBase* Clone() const override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    void SetTriIndex(int32_t index) { mTriIndex = index; }
    int32_t GetTriIndex() const { return mTriIndex; }
    bool HasTriIndex() const { return mTriIndex != -1; }

    // Serialize: the members, then Update when reading.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<PathSegment>& meta);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
    int32_t mTriIndex = -1;
};
ENGINE_TYPE_NAME(PathSegment);

class HermiteCurvePathSegment : public PathBase {
public:
    // Depths of the arc-length table's halving: every interval is halved at least kMinDepth
    // times and never more than kMaxDepth times.
    static constexpr int32_t kMinDepth = 5;
    static constexpr int32_t kMaxDepth = 25;
    // An interval is flat enough when its midpoint's squared deviation from the chord's
    // midpoint, over the chord's squared length, is at most this.
    static constexpr float kFlatness = 2.5e-5f;
    // Keys reserved before a table is built.
    static constexpr int32_t kReservedKeys = 256;
    // Once a table holds this many keys every interval still pending is accepted as it is. A
    // curve drawn from ordinary points needs a few hundred keys and a cusp some tens of
    // thousands; finite points chosen so that the curve's rounding noise never looks flat would
    // otherwise halve most of the curve to the deepest level (millions of keys).
    static constexpr int32_t kMaxKeys = 1 << 16;

    HermiteCurvePathSegment() = default;
    HermiteCurvePathSegment(const HermiteCurvePathSegment& other) = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    // As cached: not recomputed while dirty.
    float GetLength() const override { return mLength; }
    // Updates first when dirty.
    Vector3 GetPosAtDistance(float d) override;
    void SetStart(const Vector3& start) override {
        mStart = start;
        mbDirty = true;
    }
    void SetEnd(const Vector3& end) override {
        mEnd = end;
        mbDirty = true;
    }
    Vector3 GetStartDir() const override { return mStartDir; }
    void SetStartDirFromRotation(const Quaternion& q) override;
    // Stored as given (its length shapes the curve), or (0, 0, 1) when zero.
    void SetStartDir(const Vector3& direction) override;
    Vector3 GetEndDir() const override { return mEndDir; }
    void SetEndDirFromRotation(const Quaternion& q) override;
    void SetEndDir(const Vector3& direction) override;
    // Over the table as it stands: with fewer than two keys, (0, 0, 0) at distance 1000000 and
    // distAlong untouched.
    Vector3 GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                            const Vector3& offset) override;
    // Against the curve's plane when the tangents differ, else as a straight segment; the point
    // where the ray meets the plane is kept between the origin and 1000 dir, so a curve behind
    // the origin is missed unless it passes within 0.1 of the origin itself.
    bool IntersectRay(const Vector3& origin, const Vector3& dir, float& dist, Vector3& hit) override;
    // When dirty: the coefficients, the arc-length table and the length.
    void Update() override;
    PathBase* Clone() const override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    // The curve point at parameter t, clamped to [0, 1], from the current coefficients.
    Vector3 Evaluate(float t) const;
    bool IsDirty() const { return mbDirty; }

    // Serialize: the members; a segment read is dirty.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<HermiteCurvePathSegment>& meta);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    // Cubic, quadratic, linear and constant coefficients of the curve.
    Vector3 mCoefficients[4];
    // Arc length to curve parameter: knot keys, each with the reciprocal of its interval's
    // chord (0 for a chord of 1e-4 or less).
    KeyframedValue<float> mDistanceToParam;
    bool mbDirty = true;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;

private:
    void BuildCoefficients();
    void BuildArcLengthTable();
    // The parameter at arc length d: 0 before the first key, the last key's value after the
    // last, linear between keys.
    float ParamAtDistance(float d) const;
};
ENGINE_TYPE_NAME(HermiteCurvePathSegment);

class AnimationDrivenPathSegment : public PathBase {
public:
    // Which animation phase carries the character over the segment.
    enum AnimatedPathSegmentType : int32_t {
        eStartType = 1,
        eLoopType = 2,
        eStopType = 3,
    };
    struct EnumAnimatedPathSegmentType : EnumBase {
        int32_t mVal = 0;
        static constexpr MetaEnumValue kMetaEnumValues[] = {
            {"eStartType", eStartType}, {"eLoopType", eLoopType}, {"eStopType", eStopType}};
    };

    AnimationDrivenPathSegment() = default;
    AnimationDrivenPathSegment(const AnimationDrivenPathSegment& other) = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    Vector3 GetPosAtDistance(float d) override;
    void SetStart(const Vector3& start) override {
        mStart = start;
        Update();
    }
    void SetEnd(const Vector3& end) override {
        mEnd = end;
        Update();
    }
    Vector3 GetStartDir() const override { return mStartDirection; }
    void SetStartDirFromRotation(const Quaternion& q) override;
    // Normalised, or (0, 0, 1) when zero. Update is the caller's.
    void SetStartDir(const Vector3& direction) override;
    Vector3 GetEndDir() const override { return mEndDirection; }
    void SetEndDirFromRotation(const Quaternion& q) override;
    void SetEndDir(const Vector3& direction) override;
    // The offset's frame follows mStartDirection.
    Vector3 GetClosestPoint(const Vector3& pos, float& distToPath, float& distAlong,
                            const Vector3& offset) override;
    bool IntersectRay(const Vector3& origin, const Vector3& dir, float& dist, Vector3& hit) override;
    // mTurnAngle (end heading minus start heading, in [-pi, pi]) and mLength.
    void Update() override;
    PathBase* Clone() const override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<AnimationDrivenPathSegment>& meta);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDirection;
    Vector3 mEndDirection;
    EnumAnimatedPathSegmentType mAnimType;
    int32_t mTriIndex = -1;
    float mTurnAngle = 0.0f;
};
ENGINE_TYPE_NAME(AnimationDrivenPathSegment);
ENGINE_TYPE_NAME_AS(AnimationDrivenPathSegment::EnumAnimatedPathSegmentType,
                    "AnimationDrivenPathSegment::EnumAnimatedPathSegmentType");
