// The pieces of a walk path: PathBase, the abstract link of a chain, and its three kinds:
// PathSegment (a straight line), HermiteCurvePathSegment (a cubic Hermite curve between two
// points with a tangent at each end) and AnimationDrivenPathSegment (a straight piece over which
// a start, loop or stop animation carries the character, with the turn between its headings).
//
// Here they are plain reflected records: their fields, their stored members, copying and the
// cached length (and turn) that Update derives. A stream records a segment by its class name
// and rebuilds it from that class's description (WalkPath.h).
//
// Invariants: a segment belongs to at most one WalkPath, which links it through mpPrev/mpNext
// (null at the ends of the chain, and in a copy). After Update the cached length of a straight
// or animation-driven segment is |mEnd - mStart|; a Hermite segment keeps the length of its last
// curve table, which the walking code builds (mbDirty says it is out of date).
//
// Threads: main thread only, like all agent and path state.
#pragma once

#include "Animation/KeyframedValue.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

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
    virtual Vector3 GetStartDir() const = 0;
    virtual Vector3 GetEndDir() const = 0;
    // Recomputes the cached data from the fields.
    virtual void Update() = 0;
    // A new segment of the same class with every field copied, unlinked; null when memory runs
    // out.
    virtual PathBase* Clone() const = 0;
    virtual MetaClassDescription* GetObjectMetaClassDescription() = 0;
    virtual void* GetMetaObjectPointer() = 0;

    // No members; not serialized (a segment's "Baseclass_PathBase" stores nothing).
    static void DescribeMeta(MetaClassBuilder<PathBase>& meta);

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
    // Not normalised.
    Vector3 GetStartDir() const override { return mEnd - mStart; }
    // The next segment's start direction, or this one's when it is last.
    Vector3 GetEndDir() const override;
    void Update() override;
    PathBase* Clone() const override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    void SetStart(const Vector3& start) {
        mStart = start;
        Update();
    }
    void SetEnd(const Vector3& end) {
        mEnd = end;
        Update();
    }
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
    HermiteCurvePathSegment() = default;
    HermiteCurvePathSegment(const HermiteCurvePathSegment& other) = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    Vector3 GetStartDir() const override { return mStartDir; }
    Vector3 GetEndDir() const override { return mEndDir; }
    // The curve table (coefficients, arc-length keys, length) is built by the walking code;
    // until then the cached length stays as it is.
    void Update() override {}
    PathBase* Clone() const override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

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
    // Arc length to curve parameter.
    KeyframedValue<float> mDistanceToParam;
    bool mbDirty = true;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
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
    Vector3 GetStartDir() const override { return mStartDirection; }
    Vector3 GetEndDir() const override { return mEndDirection; }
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
