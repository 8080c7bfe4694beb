// Transform: a rigid placement, a rotation mRot followed by a translation mTrans (no scale).
//
// A Transform maps a point p to mRot applied to p, plus mTrans. Transforms compose parent *
// child: a node's global transform is its parent's global transform composed with its local one.
//
// Invariant: plain data, mRot then mTrans (28 bytes), trivially copyable; the default value is the
// identity. mRot is meant to be a unit quaternion; nothing here normalises it.
// Threads: a value type; every operation is a pure function and may run on any thread.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <type_traits>

struct Transform {
    Quaternion mRot;
    Vector3 mTrans;

    constexpr Transform() noexcept = default;
    constexpr Transform(const Quaternion& rot, const Vector3& trans) noexcept : mRot(rot), mTrans(trans) {}

    friend constexpr bool operator==(const Transform& a, const Transform& b) noexcept = default;

    // This transform followed by child, where child is given in this one's frame:
    // mRot = mRot * child.mRot; mTrans = mTrans + mRot applied to child.mTrans.
    Transform Compose(const Transform& child) const noexcept {
        return {mRot * child.mRot, mTrans + Vector3::RotateByQuaternion(child.mTrans, mRot)};
    }

    // This transform expressed in other's frame, the inverse of Compose for unit rotations:
    // with c = conjugate(other.mRot), mRot = c * mRot and mTrans = c applied to
    // (mTrans - other.mTrans). The conjugate is used as the inverse without normalising.
    Transform MakeRelativeTo(const Transform& other) const noexcept {
        const Quaternion inverse = other.mRot.Conjugate();
        return {inverse * mRot, Vector3::RotateByQuaternion(mTrans - other.mTrans, inverse)};
    }
    // The inverse placement: the conjugate rotation (not normalised) and the negated translation
    // rotated by it.
    Transform Inverse() const noexcept {
        const Quaternion inverse = mRot.Conjugate();
        return {inverse, Vector3::RotateByQuaternion(-mTrans, inverse)};
    }
    // The placement a fraction t of the way from a to b: the rotation by Quaternion::Slerp
    // (shorter arc), the translation linearly. t is not clamped: 2 reflects b about a.
    static Transform Lerp(const Transform& a, const Transform& b, float t) noexcept {
        return {Quaternion::Slerp(a.mRot, b.mRot, t), a.mTrans + (b.mTrans - a.mTrans) * t};
    }
};

static_assert(sizeof(Transform) == 28);
static_assert(std::is_trivially_copyable_v<Transform>);
