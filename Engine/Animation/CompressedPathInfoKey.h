// CompressedPathInfoKey: a focus target along a walking path: the agent and bone looked at, an
// offset from them and how quickly the look follows. Keyed over time by the path-blocking values
// of walking; registered under the name the data uses for it,
// "CompressedPathBlockingValue::CompressedPathInfoKey".
//
// Defaults: empty names, zero offset, damping factor 12.5. Description: members
// mFocusAgentName, mFocusAgentBoneName (Symbol), mFocusAgentOffset (Vector3), mfDampingFactor
// (float), in that order.
//
// Threads: a plain value.
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

struct CompressedPathInfoKey {
    Symbol mFocusAgentName;
    Symbol mFocusAgentBoneName;
    Vector3 mFocusAgentOffset;
    float mfDampingFactor = 12.5f;

    friend bool operator==(const CompressedPathInfoKey&, const CompressedPathInfoKey&) = default;

    static void DescribeMeta(MetaClassBuilder<CompressedPathInfoKey>& meta);
};

ENGINE_TYPE_NAME_AS(CompressedPathInfoKey, "CompressedPathBlockingValue::CompressedPathInfoKey");

// The names come from the first key (a curve: from p0); the offset and the damping factor are
// numbers. Never scaled.
template <>
struct AnimatedValueTraits<CompressedPathInfoKey>
    : AnimatedValueTraitsBase<CompressedPathInfoKey, AnimatedValueTraits<CompressedPathInfoKey>> {
    using Key = CompressedPathInfoKey;
    using VectorTraits = AnimatedValueTraits<Vector3>;
    using FloatTraits = AnimatedValueTraits<float>;

    static void Interpolate(const Key& a, const Key& b, float u, Key& out) {
        CopyNames(a, out);
        VectorTraits::Interpolate(a.mFocusAgentOffset, b.mFocusAgentOffset, u, out.mFocusAgentOffset);
        FloatTraits::Interpolate(a.mfDampingFactor, b.mfDampingFactor, u, out.mfDampingFactor);
    }
    static void Curve(const Key& p0, const Key& p1, const Key& p2, const Key& p3, float u, Key& out) {
        CopyNames(p0, out);
        VectorTraits::Curve(p0.mFocusAgentOffset, p1.mFocusAgentOffset, p2.mFocusAgentOffset,
                            p3.mFocusAgentOffset, u, out.mFocusAgentOffset);
        FloatTraits::Curve(p0.mfDampingFactor, p1.mfDampingFactor, p2.mfDampingFactor, p3.mfDampingFactor, u,
                           out.mfDampingFactor);
    }
    static void KnotRate(const Key& a, const Key& b, float recip, float u, Key& out) {
        CopyNames(a, out);
        VectorTraits::KnotRate(a.mFocusAgentOffset, b.mFocusAgentOffset, recip, u, out.mFocusAgentOffset);
        FloatTraits::KnotRate(a.mfDampingFactor, b.mfDampingFactor, recip, u, out.mfDampingFactor);
    }
    static void CurveRate(const Key& p0, const Key& p1, const Key& p2, const Key& p3, float u, Key& out) {
        CopyNames(p0, out);
        VectorTraits::CurveRate(p0.mFocusAgentOffset, p1.mFocusAgentOffset, p2.mFocusAgentOffset,
                                p3.mFocusAgentOffset, u, out.mFocusAgentOffset);
        FloatTraits::CurveRate(p0.mfDampingFactor, p1.mfDampingFactor, p2.mfDampingFactor, p3.mfDampingFactor,
                               u, out.mfDampingFactor);
    }

private:
    static void CopyNames(const Key& from, Key& to) {
        to.mFocusAgentName = from.mFocusAgentName;
        to.mFocusAgentBoneName = from.mFocusAgentBoneName;
    }
};
