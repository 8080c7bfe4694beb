/*
 * Limits how far the joints of the particle skeleton bend and twist, and lets linked joints repeat
 * a source joint's motion after a delay. Update copies a joint's key settings into the constraint,
 * turning degrees into radians and working out a weight; Apply then relies on those values, so
 * Update has to run first. Apply of a limit measures the node's current pose against the rest
 * pose, lets Constrain choose the allowed angle, and writes the result back to the nodes. The
 * linked constraints instead keep a ring of time-stamped samples and apply the one that lies the
 * echo delay back. Neck joints also carry their auxiliary children along, using angles remembered
 * from one Apply to the next.
 */
#include "GameEngine/Animation/IK/JointAngleConstraint.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Application/GameEngine.h"

#include <algorithm>
#include <cmath>

using IKJoints::NodeOf;
using IKMath::AxisAngleQuaternion;
using IKMath::Normalized;
using IKMath::NormalizeGuarded;
using IKMath::RotationBetween;
using IKMath::Wrap;

namespace {

// Pivot limits have to stay strictly inside this quarter turn, because there the sine grows
// steadily and the arc sine in Constrain gives the same angle back.
constexpr float kHalfPiJoint = 1.5707964f;

// The key of the ball and twist constraints, by the joint's class.
TwistingJointKeyMembers* TwistingKeyOf(ParticleIKNode* node) {
    if (node == nullptr) {
        return nullptr;
    }
    // The first group that matches decides which key type is fetched.
    if (node->Is(eIKBoneHead | eIKBonePelvis | eIKBoneArm)) {
        return ParticleIKSkeleton::GetBallTwistJointKey(node);
    }
    if (node->Is(eIKBoneNeck | eIKBoneNeck2 | eIKBoneSpine4 | eIKBoneSpine)) {
        return ParticleIKSkeleton::GetLinkedBallTwistJointKey(node);
    }
    if (node->Is(eIKBoneWrist | eIKBoneForearm | eIKBoneAnkle)) {
        return ParticleIKSkeleton::GetPlaceableBallTwistJointKey(node);
    }
    // Other joint classes have no key here. Shoulders and legs are among them;
    // BallJointAngleConstraint::Update fetches their key itself before it would ask this function.
    return nullptr;
}

// Stores a global position and rotation for node through its local transform.
void WriteGlobal(ParticleIKNode* node, const Vector3& position, const Quaternion& rotation) {
    Transform local;
    if (ParticleIKNode* parent = node->GetParent()) {
        // The offset from the parent is turned back by the parent's rotation. With an unrotated
        // parent at (1, 0, 0), a global position of (3, 0, 0) is stored as local (2, 0, 0).
        const Transform& above = parent->GetGlobal();
        const Quaternion inverse = above.mRot.Conjugate();
        local.mTrans = Vector3::RotateByQuaternion(position - above.mTrans, inverse);
        local.mRot = Normalized(inverse * rotation);
    } else {
        local.mTrans = position;
        local.mRot = Normalized(rotation);
    }
    node->SetLocalTransform(local);
}

// The time of the first sample of an empty ring: the stamp less the echo delay rounded up to
// whole milliseconds, never before 0. The delay comes from a key value: one that is not a
// positive number counts as none, and one beyond the stamp (however large) reaches back to 0,
// so no out-of-range float is ever converted to an integer.
uint64_t EchoRingStartTime(uint64_t now, float echoDelay) {
    // Written as a negated comparison so that NaN, for which each comparison is false, also takes
    // this branch.
    if (!(echoDelay > 0.0f)) {
        return now;
    }
    const double whole = std::ceil(static_cast<double>(echoDelay));
    // The comparison is made in double before the cast, so the subtraction can't wrap below 0.
    // With now 1000, a delay of 66.7 rounds up to 67 and gives 933, while a delay of 2000 gives 0.
    return whole >= static_cast<double>(now) ? 0 : now - static_cast<uint64_t>(whole);
}

// A link strength read from a key; one that is not a finite number links nothing (it would
// otherwise turn the joint's rotation into NaN).
float FiniteStrength(float strength) {
    return std::isfinite(strength) ? strength : 0.0f;
}

} // namespace

// ---------------------------------------------------------------- measures

Quaternion JointAngleConstraint::RestDelta(const SklNodeData* entry) {
    // The turn that carries the joint's rest rotation to its current global rotation: RestDelta
    // times RestRotation is the global rotation again. It is the identity in the rest pose and for
    // an entry without a node.
    ParticleIKNode* node = NodeOf(entry);
    if (node == nullptr) {
        return Quaternion::Identity;
    }
    return Normalized(node->GetGlobalRotation() * IKJoints::RestRotation(entry).Conjugate());
}

// What is left of the joint's turn from rest once the parent's is taken out, so that
// RestDelta(joint) equals this bend times RestDelta(parent). A limb turned as a whole has no bend:
// if both deltas are the same 90 degree turn, the result is the identity.
Quaternion JointAngleConstraint::RelativeBend(const SklNodeData* joint, const SklNodeData* parent) {
    return Normalized(RestDelta(joint) * RestDelta(parent).Conjugate());
}

// A unit vector pointing from other to joint, not the other way round; callers that swap the two
// entries flip the axis that twists are measured about. Up stands in when either node is absent.
Vector3 JointAngleConstraint::BoneDirection(const SklNodeData* joint, const SklNodeData* other) {
    ParticleIKNode* j = NodeOf(joint);
    ParticleIKNode* e = NodeOf(other);
    if (j == nullptr || e == nullptr) {
        return Vector3::Up;
    }
    if (j->Is(eIKBoneHead | eIKBoneNeck)) {
        // The head and neck measure along their rest bone turned onto +Y, so a short or bent
        // neck bone still gives a stable direction.
        const Vector3 rest = NormalizeGuarded(IKJoints::RestPosition(joint) - IKJoints::RestPosition(other));
        const Quaternion toUp = RotationBetween(rest, Vector3::Up);
        const Vector3 local = Vector3::RotateByQuaternion(j->GetLocal().mTrans, toUp);
        return NormalizeGuarded(Vector3::RotateByQuaternion(local, e->GetGlobalRotation()));
    }
    return NormalizeGuarded(j->GetGlobalPosition() - e->GetGlobalPosition());
}

// Splits the joint's bend into a swing and a turn about the bone, and returns that turn with an
// axis on the same side as the carried reference axis. The angle is not wrapped here and may be
// close to a full turn, so callers wrap it before comparing it with limits.
ConstrainedAngle JointAngleConstraint::MeasureTwist(const Vector3& referenceAxis, const SklNodeData* joint,
                                                    const SklNodeData* parent, const SklNodeData* child) {
    ConstrainedAngle result;
    ParticleIKNode* j = NodeOf(joint);
    if (j == nullptr) {
        return result;
    }
    const Quaternion bend = RelativeBend(joint, parent);
    const bool swing = j->IsSwingJoint();
    const Vector3 d = BoneDirection(joint, swing && child != nullptr ? child : parent);
    Quaternion twist = Quaternion::Identity;
    // When the bend's vector part has next to nothing along the bone there is no twist to extract,
    // so the split is skipped and the angle is 0 about the bone itself.
    if (std::fabs(bend.x * d.x + bend.y * d.y + bend.z * d.z) >= 1e-6f) {
        Quaternion swingPart;
        IKMath::SwingTwist(bend, d, swingPart, twist);
        IKMath::AxisAngle(twist, result.mAxis, result.mAngle);
        // Near 0 or a full turn the axis taken from the quaternion is mostly rounding noise. Using
        // the bone direction keeps the sign test below from flipping at random.
        if (std::fabs(result.mAngle) < 0.001f || std::fabs(result.mAngle - kTwoPi) < 0.001f) {
            result.mAxis = d;
            result.mAngle = 0.0f;
        }
    } else {
        result.mAxis = d;
        result.mAngle = 0.0f;
    }
    twist.w = std::clamp(twist.w, -1.0f, 1.0f);
    const Quaternion frame = twist * RestDelta(swing ? joint : parent);
    // Negating both axis and angle describes the same rotation, so 0.4 about -d becomes -0.4 about
    // d. This gives the angle a stable sign, which the separate minimum and maximum limits depend
    // on.
    if (Vector3::Dot(Vector3::RotateByQuaternion(referenceAxis, frame), result.mAxis) < 0.0f) {
        result.mAxis = -result.mAxis;
        result.mAngle = -result.mAngle;
    }
    result.mConstrainedAngle = result.mAngle;
    return result;
}

float JointAngleConstraint::AngleWeight() const {
    const IKParameters& parameters = Parameters();
    return parameters.mUseLimitConstraints * parameters.mUseAnimationConstraints;
}

bool JointAngleConstraint::IsNeck() const {
    ParticleIKNode* node = Joint();
    return node != nullptr && node->Is(eIKBoneNeck);
}

// ---------------------------------------------------------------- bend operations

Quaternion BendJointAngleConstraint::BendFrame() {
    // The current bend away from rest in global space. With a child it is the shortest turn from
    // the rest bone, carried by the parent, to the actual bone towards the child, so twist plays
    // no part; without one it is the swing part of the joint's own bend.
    ParticleIKNode* j = Joint();
    ParticleIKNode* c = NodeOf(mpChild);
    if (c != nullptr) {
        const Vector3 carried = Vector3::RotateByQuaternion(
            IKJoints::RestPosition(mpChild) - IKJoints::RestPosition(mpJoint), RestDelta(mpParent));
        return Normalized(RotationBetween(carried, c->GetGlobalPosition() - j->GetGlobalPosition()));
    }
    Quaternion swing;
    Quaternion twist;
    IKMath::SwingTwist(RelativeBend(mpJoint, mpParent), BoneDirection(mpJoint, mpParent), swing, twist);
    return swing;
}

// Takes the current bend out of the joint's rotation and puts a turn of angle about axis in its
// place. The angle is therefore the whole bend from rest, not an increment. The joint's node must
// exist.
void BendJointAngleConstraint::RotateGlobal(Quaternion& out, const Vector3& axis, float angle) {
    const Quaternion frame = BendFrame();
    out = AxisAngleQuaternion(axis, angle) * frame.Conjugate() * Joint()->GetGlobalRotation();
}

// Places the child at its rest distance from the joint, so a stretched bone gets its rest length
// back. Both the child's entry and the joint's node must exist.
void BendJointAngleConstraint::ChildPosition(Vector3& out, const Vector3& axis, float angle) {
    const Vector3 rest = Vector3::RotateByQuaternion(
        IKJoints::RestPosition(mpChild) - IKJoints::RestPosition(mpJoint), RestDelta(mpParent));
    out = Joint()->GetGlobalPosition() + Vector3::RotateByQuaternion(rest, AxisAngleQuaternion(axis, angle));
}

// The joint's rotation for the moment it sits at position. A swing joint with a child just follows
// the changed direction to that child and ignores angle; other joints are rebuilt from their twist
// and a swing of angle.
void BendJointAngleConstraint::JointRotationForPosition(Quaternion& out, const Vector3& position,
                                                        float angle) {
    ParticleIKNode* j = Joint();
    ParticleIKNode* c = NodeOf(mpChild);
    if (j->IsSwingJoint() && c != nullptr) {
        const Vector3 childPosition = c->GetGlobalPosition();
        out = Normalized(RotationBetween(childPosition - j->GetGlobalPosition(), childPosition - position) *
                         j->GetGlobalRotation());
    } else {
        const Quaternion bend = RelativeBend(mpJoint, mpParent);
        Quaternion swing;
        Quaternion twist;
        IKMath::SwingTwist(bend, BoneDirection(mpJoint, mpParent), swing, twist);
        Vector3 axis;
        float swingAngle = 0.0f;
        IKMath::AxisAngle(swing, axis, swingAngle);
        // The inverse bend times the global rotation leaves the rest rotation as the parent
        // carries it; the new swing and then the old twist go on top, so only the swing's size
        // changes.
        out =
            Normalized(twist * AxisAngleQuaternion(axis, angle) * bend.Conjugate() * j->GetGlobalRotation());
    }
    out.w = std::clamp(out.w, -1.0f, 1.0f);
}

// Turns e by as much as its direction to the joint changes when the joint moves to x. It reads the
// joint's present position, so it has to be called before WriteLimb moves the joint.
void BendJointAngleConstraint::SwingTowards(Quaternion& out, ParticleIKNode* e, const Vector3& x) {
    const Vector3 from = e->GetGlobalPosition();
    out = Normalized(RotationBetween(from - Joint()->GetGlobalPosition(), from - x) * e->GetGlobalRotation());
}

// Writes from the parent down to the child, so that each global value is set after those above it
// are final. The parent's rotation is used only for a swing joint and the child's only for one
// that is not; the caller computes them under the same conditions.
void BendJointAngleConstraint::WriteLimb(const Vector3& x, const Quaternion& jointRotation,
                                         const Quaternion& parentRotation, const Quaternion& childRotation) {
    ParticleIKNode* j = Joint();
    ParticleIKNode* p = NodeOf(mpParent);
    ParticleIKNode* c = NodeOf(mpChild);
    if (p != nullptr && p->IsSwingJoint()) {
        p->SetGlobalRotation(parentRotation);
    }
    j->SetGlobalPosition(x);
    j->SetGlobalRotation(jointRotation);
    if (c != nullptr && !c->IsSwingJoint()) {
        c->SetGlobalRotation(childRotation);
    }
}

// The child is placed after the joint has turned, so its given position is the one that stays.
// childPosition is not read when there is no child node.
void BendJointAngleConstraint::WriteJoint(const Quaternion& jointRotation, const Vector3& childPosition) {
    Joint()->SetGlobalRotation(jointRotation);
    if (ParticleIKNode* c = NodeOf(mpChild)) {
        c->SetGlobalPosition(childPosition);
    }
}

// ---------------------------------------------------------------- pivot

void PivotJointAngleConstraint::Update() {
    // The weight is refreshed even when there is no key; the enabled flag and the limits then keep
    // their earlier values.
    mWeight = AngleWeight();
    PivotJointKey* key = ParticleIKSkeleton::GetPivotJointKey(Joint());
    if (key == nullptr) {
        return;
    }
    mbEnabled = key->mAngleConstraint__Enabled;
    if (mbEnabled) {
        mMinHorizontal = key->mAngleConstraint_MinHorizontalBendAngle * kRadiansPerDegree;
        mMaxHorizontal = key->mAngleConstraint_MaxHorizontalBendAngle * kRadiansPerDegree;
        mMinVertical = key->mAngleConstraint_MinVerticalBendAngle * kRadiansPerDegree;
        mMaxVertical = key->mAngleConstraint_MaxVerticalBendAngle * kRadiansPerDegree;
    }
}

bool PivotJointAngleConstraint::Constrain(ConstrainedAngle& angle, float weight) {
    // Each range has to contain 0 and stay inside a quarter turn, otherwise the joint is left
    // unlimited.
    const bool valid = -kHalfPiJoint < mMinHorizontal && mMinHorizontal <= 0.0f && 0.0f <= mMaxHorizontal &&
                       mMaxHorizontal < kHalfPiJoint && -kHalfPiJoint < mMinVertical &&
                       mMinVertical <= 0.0f && 0.0f <= mMaxVertical && mMaxVertical < kHalfPiJoint;
    ParticleIKNode* j = Joint();
    if (!valid || j == nullptr) {
        return false;
    }
    IKMath::AxisAngle(j->GetLocal().mRot, angle.mAxis, angle.mAngle);
    const Vector3 p = NormalizeGuarded(IKMath::Reject(angle.mAxis, mReferenceAxis));
    // g is the direction of the rotation axis around the reference axis, and the signs of p choose
    // which of the four limits apply. An axis along +Y gives g = 0 and the limit mMaxHorizontal;
    // one along +X gives -mMinVertical.
    const float g = std::atan2(-p.x, p.y);
    const float h = p.y >= 0.0f ? mMaxHorizontal : -mMinHorizontal;
    const float v = p.x >= 0.0f ? -mMinVertical : mMaxVertical;
    const float a = std::sin(g) * std::sin(v);
    const float b = std::cos(g) * std::sin(h);
    // Blends the two chosen limits by their sines into a rounded cone. With h 30 degrees, v 60
    // degrees and g halfway between, the squares are 0.375 and 0.125, their root is 0.707 and the
    // limit is 45 degrees.
    const float limit = std::asin(std::clamp(std::sqrt(a * a + b * b), 0.0f, 1.0f));
    if (limit > angle.mAngle) {
        return false;
    }
    // Weight 1 goes to the limit and weight 0 keeps the measured angle: 60 degrees against a limit
    // of 45 with weight 0.5 gives 52.5.
    angle.mConstrainedAngle = angle.mAngle + (limit - angle.mAngle) * weight;
    return true;
}

void PivotJointAngleConstraint::Apply() {
    ConstrainedAngle angle;
    // Constrain returns true only when the joint has a node, so no further check is needed. The
    // measured rotation is the local one, and so is the one written.
    if (Constrain(angle, mWeight)) {
        Joint()->SetLocalRotation(AxisAngleQuaternion(angle.mAxis, angle.mConstrainedAngle));
    }
}

// ---------------------------------------------------------------- neck children

float NeckChildren::Blend(const ConstrainedAngle& angle) const {
    // In state 1, the share of the neck's movement since the last Apply that the limit let
    // through. From 0.2 to a measured 0.6 held at 0.4 it is 0.5. Other states give 0, which holds
    // the children at their stored angles, as does a movement too small to divide by.
    if (mNeckState == 1) {
        const float span = angle.mAngle - mLastNeckAngle;
        return std::fabs(span) > 1e-6f ? (angle.mConstrainedAngle - mLastNeckAngle) / span : 0.0f;
    }
    return 0.0f;
}

// Limits the angle between the parent-to-neck direction and each auxiliary child in step with the
// neck's own bend. In states 1 and 2 the child is moved to the corrected angle; in other states
// its angle is only recorded as the starting point for later.
void BallJointAngleConstraint::AdjustNeckChildren(const ConstrainedAngle& angle) {
    ParticleIKNode* neck = Joint();
    if (neck == nullptr) {
        return;
    }
    const Vector3 a = Vector3::RotateByQuaternion(
        NormalizeGuarded(IKJoints::RestPosition(mpJoint) - IKJoints::RestPosition(mpParent)),
        RestDelta(mpParent));
    const float blend = Blend(angle);
    size_t slot = 0;
    for (ParticleIKNode* child = neck->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!child->Is(eIKBoneAuxA)) {
            continue;
        }
        // Angles are matched to children by their order among the auxiliary siblings, and a child
        // seen for the first time starts at 0. Reordering the children would hand them each
        // other's angles.
        if (slot == mChildAngles.size()) {
            mChildAngles.push_back(0.0f);
        }
        float& stored = mChildAngles[slot++];
        const Vector3 neckPosition = neck->GetGlobalPosition();
        const Vector3 offset = child->GetGlobalPosition() - neckPosition;
        const float g = IKMath::AngleBetween(a, offset);
        if (mNeckState == 1 || mNeckState == 2) {
            const Vector3 n = NormalizeGuarded(Vector3::Cross(a, offset));
            const float corrected = stored + (g - stored) * blend;
            // n is perpendicular to both directions, so turning about it changes the angle to a by
            // exactly that amount. Stored 0.3, measured 0.7 and blend 0.5 give 0.5, a turn of
            // -0.2.
            const Quaternion q = AxisAngleQuaternion(n, corrected - g);
            WriteGlobal(child, neckPosition + Vector3::RotateByQuaternion(offset, q),
                        q * child->GetGlobalRotation());
            stored = corrected;
        } else {
            stored = g;
        }
    }
}

// The same scheme as for the ball joint, but the angle kept for each child is its turn around the
// reference axis, not its tilt away from it.
void TwistJointAngleConstraint::AdjustNeckChildren(const ConstrainedAngle& angle) {
    ParticleIKNode* neck = Joint();
    if (neck == nullptr) {
        return;
    }
    const Quaternion parentDelta = RestDelta(mpParent);
    const Vector3 a = Vector3::RotateByQuaternion(mReferenceAxis, parentDelta);
    const Vector3 r = Vector3::RotateByQuaternion(Vector3::Forward, parentDelta);
    const float blend = Blend(angle);
    size_t slot = 0;
    for (ParticleIKNode* child = neck->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!child->Is(eIKBoneAuxA)) {
            continue;
        }
        if (slot == mChildAngles.size()) {
            mChildAngles.push_back(0.0f);
        }
        float& stored = mChildAngles[slot++];
        const Vector3 neckPosition = neck->GetGlobalPosition();
        const Vector3 offset = child->GetGlobalPosition() - neckPosition;
        const Vector3 rp = IKMath::Reject(r, a);
        const Vector3 op = IKMath::Reject(offset, a);
        // Both directions are first flattened onto the plane across a, so this is the signed turn
        // around a from the carried forward direction to the child. The cross product supplies the
        // sign.
        const float e =
            std::atan2(Vector3::Dot(Vector3::Cross(rp, op), NormalizeGuarded(a)), Vector3::Dot(rp, op));
        if (mNeckState == 1 || mNeckState == 2) {
            const float length = offset.Length();
            const float t = IKMath::AngleBetween(a, offset);
            // The offset is rebuilt from its length, its tilt t away from a and the corrected turn
            // around a, so the child keeps its distance and tilt while only its place around the
            // axis changes.
            const Quaternion q1 =
                AxisAngleQuaternion(Vector3::RotateByQuaternion(Vector3::Right, parentDelta), t);
            const float corrected = stored + (e - stored) * blend;
            const Quaternion q2 = AxisAngleQuaternion(a, corrected);
            const Vector3 moved =
                Vector3::RotateByQuaternion(Vector3::RotateByQuaternion(a * length, q1), q2);
            WriteGlobal(child, neckPosition + moved,
                        AxisAngleQuaternion(a, corrected - e) * child->GetGlobalRotation());
            stored = corrected;
        } else {
            stored = e;
        }
    }
}

// ---------------------------------------------------------------- ball

void BallJointAngleConstraint::Update() {
    mWeight = AngleWeight();
    ParticleIKNode* node = Joint();
    if (node == nullptr) {
        return;
    }
    bool enabled = false;
    float maxBend = 0.0f;
    // Shoulders and legs hold their bend limit in a plain ball key, the other classes in a key
    // that also holds twist limits. Without a key the earlier settings stay in force.
    if (node->Is(eIKBoneShoulder | eIKBoneLeg)) {
        BallJointKey* key = ParticleIKSkeleton::GetBallJointKey(node);
        if (key == nullptr) {
            return;
        }
        enabled = key->mAngleConstraint__Enabled;
        maxBend = key->mAngleConstraint_MaxBendAngle;
    } else if (TwistingJointKeyMembers* key = TwistingKeyOf(node)) {
        enabled = key->mAngleConstraint__Enabled;
        maxBend = key->mAngleConstraint_MaxBendAngle;
    } else {
        return;
    }
    mbEnabled = enabled;
    mMaxBend = maxBend * kRadiansPerDegree;
}

bool BallJointAngleConstraint::Constrain(ConstrainedAngle& angle, float weight) {
    // A negative limit means no limit, and the negated form treats NaN the same way. A bend
    // exactly at the limit is left alone.
    if (!(mMaxBend >= 0.0f && mMaxBend < angle.mAngle)) {
        return false;
    }
    // With a limit of 0.5, a bend of 0.9 and weight 0.5 the result is 0.7. The measured angle
    // stays in mAngle because Blend needs both.
    angle.mConstrainedAngle = angle.mAngle + (mMaxBend - angle.mAngle) * weight;
    return true;
}

// Separates the bend into swing and twist about the bone, shortens only the swing, and puts the
// twist back unchanged, so that twist limits remain the twist constraint's business.
void BallJointAngleConstraint::Apply() {
    ParticleIKNode* j = Joint();
    if (j == nullptr) {
        return;
    }
    const Quaternion bend = RelativeBend(mpJoint, mpParent);
    Quaternion swing;
    Quaternion twist;
    IKMath::SwingTwist(bend, BoneDirection(mpJoint, mpParent), swing, twist);
    ConstrainedAngle angle;
    IKMath::AxisAngle(swing, angle.mAxis, angle.mAngle);
    const bool neck = IsNeck();
    if (Constrain(angle, mWeight)) {
        if (neck) {
            Advance();
        }
        const Quaternion newSwing = AxisAngleQuaternion(angle.mAxis, angle.mConstrainedAngle);
        // Rest rotation, parent's turn, new swing, old twist, applied in that order: the reverse
        // of how the bend was taken apart. Any other order would swing the joint about the wrong
        // axis.
        j->SetGlobalRotation(
            Normalized(twist * newSwing * RestDelta(mpParent) * IKJoints::RestRotation(mpJoint)));
        if (neck) {
            AdjustNeckChildren(angle);
            // Stored only after the children are adjusted, because Blend compares the new angle
            // with the one from the previous Apply.
            mLastNeckAngle = angle.mConstrainedAngle;
        }
    } else if (neck) {
        StepBack();
        AdjustNeckChildren(angle);
        mLastNeckAngle = angle.mAngle;
    }
}

// ---------------------------------------------------------------- hinge

bool HingeJointAngleConstraint::IsDigit() const {
    ParticleIKNode* node = Joint();
    return node != nullptr && node->Is(eIKBoneFinger | eIKBoneThumb);
}

void HingeJointAngleConstraint::Update() {
    mWeight = AngleWeight();
    HingeJointKey* key = ParticleIKSkeleton::GetHingeJointKey(Joint());
    if (key == nullptr) {
        return;
    }
    mbEnabled = key->mAngleConstraint__Enabled;
    mMinBend = key->mAngleConstraint_MinBendAngle * kRadiansPerDegree;
    mMaxBend = key->mAngleConstraint_MaxBendAngle * kRadiansPerDegree;
}

// Gives the bend a sign around the hinge axis as the parent carries it, so that bending backwards
// is negative. It reads the nodes afresh, and Constrain calls it again after turning the joint.
void HingeJointAngleConstraint::Measure(ConstrainedAngle& angle) {
    IKMath::AxisAngle(BendFrame(), angle.mAxis, angle.mAngle);
    const Vector3 h = Vector3::RotateByQuaternion(mHingeAxis, RestDelta(mpParent));
    // At 0, half a turn and a full turn the axis between two directions is undefined or
    // unreliable, so the hinge's own axis is used.
    if (angle.mAngle < 1e-6f || std::fabs(angle.mAngle - kPi) < 1e-6f || angle.mAngle > 6.2831845f) {
        angle.mAxis = h;
    }
    if (Vector3::Dot(angle.mAxis, h) < 1e-6f) {
        angle.mAxis = -angle.mAxis;
        angle.mAngle = -angle.mAngle;
    }
}

// True on the stretch outside the limits that is assigned to the minimum and begins halfway
// between it and -pi. With limits 0 and 2, that is x at or below -1.571.
bool HingeJointAngleConstraint::IsPastMin(float x, float forbidden) const {
    return x > forbidden * 0.5f + mMaxBend || x <= mMinBend * 0.5f - kHalfPiJoint;
}

// The matching stretch for the maximum, from halfway between it and pi. With limits 0 and 2,
// forbidden is 4.283, so x at or above 2.571 or at or below -2.142 counts.
bool HingeJointAngleConstraint::IsPastMax(float x, float forbidden) const {
    return x <= mMinBend - forbidden * 0.5f || x >= (kPi - mMaxBend) * 0.5f + mMaxBend;
}

// Turns the joint back to the near edge of its stretch, not to the limit itself; the weighted pull
// in Constrain does the rest. With minimum 0, x = -1.8 is turned by 0.229 to -1.571.
void HingeJointAngleConstraint::TurnToMin(float x, const Vector3& axis) {
    ParticleIKNode* j = Joint();
    j->SetGlobalRotation(Normalized(AxisAngleQuaternion(axis, Wrap(mMinBend * 0.5f - kHalfPiJoint - x)) *
                                    j->GetGlobalRotation()));
}

void HingeJointAngleConstraint::TurnToMax(float x, const Vector3& axis) {
    ParticleIKNode* j = Joint();
    j->SetGlobalRotation(Normalized(AxisAngleQuaternion(axis, Wrap((kPi - mMaxBend) * 0.5f + mMaxBend - x)) *
                                    j->GetGlobalRotation()));
}

// Limits are absolute bends while Measure counts from rest, and mRestOffset is the difference
// between them. On output, digits keep an angle from rest but other joints get one with the offset
// added, which is what Apply expects for each.
bool HingeJointAngleConstraint::Constrain(ConstrainedAngle& angle, float weight) {
    if (mMaxBend < mMinBend || Joint() == nullptr) {
        return false;
    }
    Measure(angle);
    const float offset = mRestOffset;
    const float a = angle.mAngle;
    if (mMinBend - offset <= a && a <= mMaxBend - offset) {
        angle.mConstrainedAngle = IsDigit() ? a : a + offset;
        return false;
    }
    if (IsDigit()) {
        // With an offset of 0.1 and limits 0 and 1.5, a bend of 1.9 has the target 1.4, and weight
        // 0.5 gives 1.65.
        const float target = std::clamp(a, mMinBend - offset, mMaxBend - offset);
        angle.mConstrainedAngle = a + (target - a) * weight;
        return true;
    }
    const float x = Wrap(a + offset);
    const float forbidden = kTwoPi - (mMaxBend - mMinBend);
    // The maximum has to be tested first because the stretches overlap. With limits 0 and 2, x =
    // -2.5 satisfies both tests, but going round the circle it is nearer to the maximum.
    if (IsPastMax(x, forbidden)) {
        TurnToMax(x, angle.mAxis);
        Measure(angle);
    } else if (IsPastMin(x, forbidden)) {
        TurnToMin(x, angle.mAxis);
        Measure(angle);
    }
    const float middle = (mMaxBend + mMinBend) * 0.5f;
    const float opposite = Wrap(middle + kPi);
    const float measured = Wrap(angle.mAngle);
    // The middle of the range and the point opposite it cut the circle in two, and each half goes
    // to the limit on its side. With limits 0 and 2 the cuts are 1 and -2.14, so 2.3 and -2.5 go
    // to the maximum and -0.5 to the minimum.
    const float limit = (measured < opposite || measured >= middle) ? mMaxBend : mMinBend;
    // The pull works on angles from rest and the offset is added last. An angle of 2.0 with offset
    // 0.3 and maximum 2.0 gives 2.0 at weight 1 and 2.3 at weight 0.
    angle.mConstrainedAngle = angle.mAngle + ((limit - offset) - angle.mAngle) * weight + offset;
    return true;
}

// Finds where the joint has to sit to have the wanted bend while parent and child stay in place.
// Such points lie on a circle through both, and the joint's current position is moved onto it
// along the radius.
Vector3 HingeJointAngleConstraint::HingePosition(const ConstrainedAngle& angle) {
    ParticleIKNode* j = Joint();
    ParticleIKNode* p = NodeOf(mpParent);
    ParticleIKNode* c = NodeOf(mpChild);
    const Vector3 jp = j->GetGlobalPosition();
    if (c == nullptr || p == nullptr) {
        return jp;
    }
    const Vector3 pp = p->GetGlobalPosition();
    const Vector3 cp = c->GetGlobalPosition();
    const float d = angle.mConstrainedAngle;
    const Vector3 span = cp - pp;
    const float sinD = std::fabs(std::sin(d));
    if (std::fabs(d) > 1e-6f && span.LengthSquared() > 1e-6f && sinD > 1e-6f) {
        Vector3 n = NormalizeGuarded(Vector3::Cross(span, angle.mAxis));
        // For a bend below a quarter turn the circle's centre lies across the parent-child line
        // from the joint, and beyond that on the joint's side. Negative bends mirror this, hence
        // the two ranges.
        if ((0.0f < d && d < kHalfPiJoint) || (-kPi < d && d < -kHalfPiJoint)) {
            n = -n;
        }
        // A chord is twice the radius times the sine of the angle it subtends. A span of 2 with a
        // quarter-turn bend gives radius 1 and a centre at the midpoint; a bend of 30 degrees
        // gives radius 2 and a centre 1.732 away.
        const float radius = span.Length() * 0.5f / sinD;
        const Vector3 centre = (pp + cp) * 0.5f + n * (std::fabs(std::cos(d)) * radius);
        return centre + NormalizeGuarded(jp - centre) * radius;
    }
    // With no usable circle, for a straight limb or coinciding ends, the joint goes on the line
    // between them, divided by the bone lengths: 0.3 above and 0.2 below put it at 0.6 of the way.
    const float upper = (jp - pp).Length();
    const float sum = upper + (cp - jp).Length();
    const float ratio = sum > 1e-6f ? upper / sum : 0.5f;
    return pp + span * ratio;
}

// Moves and turns the elbow's previous sibling according to the elbow's local rotation. Its z
// eases from the elbow's own z towards 0.35 as the elbow bends.
void HingeJointAngleConstraint::MoveElbowSibling() {
    ParticleIKNode* elbow = Joint();
    ParticleIKNode* sibling = elbow->GetPrevSibling();
    if (sibling == nullptr) {
        return;
    }
    Vector3 axis;
    float angle = 0.0f;
    IKMath::AxisAngle(Normalized(elbow->GetLocal().mRot), axis, angle);
    const float z0 = elbow->GetLocal().mTrans.z;
    // Maps the angle to 0..1, reaching 1 at 2.268928 radians. The cubic below flattens at both
    // ends: an angle of 1.134464 gives k = 0.5 and a z exactly halfway.
    const float k = std::fabs(std::clamp(angle, 0.0f, 2.268928f) * 0.44073677f);
    float z = z0;
    if (k > std::fabs((0.35f - z0) * 1e-6f)) {
        z = z0 + (0.35f - z0) * (3.0f - 2.0f * k) * k * k;
    }
    z = std::clamp(z, std::min(z0, 0.35f), std::max(z0, 0.35f));
    Transform local = sibling->GetLocal();
    local.mTrans.z = z;
    sibling->SetLocalTransform(local);
    // This is the half angle a quaternion needs, so the sibling turns by about 0.267 of the
    // elbow's angle about the same axis. The full angle is used here, not the clamped one.
    const float b = angle * 0.13357691f;
    sibling->SetLocalRotation(
        Quaternion(std::sin(b) * axis.x, std::sin(b) * axis.y, std::sin(b) * axis.z, std::cos(b)));
}

// Keeps the bone above the joint within a tenth of its rest length by sliding the joint along it.
// For a rest length of 0.30, a length of 0.25 becomes 0.27 and 0.35 becomes 0.33.
void HingeJointAngleConstraint::KeepUpperBoneBand() {
    ParticleIKNode* j = Joint();
    ParticleIKNode* p = NodeOf(mpParent);
    if (p == nullptr) {
        return;
    }
    const Vector3 pp = p->GetGlobalPosition();
    const Vector3 bone = j->GetGlobalPosition() - pp;
    const float length = bone.Length();
    const float rest = (IKJoints::RestPosition(mpJoint) - IKJoints::RestPosition(mpParent)).Length();
    if (0.9f * rest <= length && length <= 1.1f * rest) {
        return;
    }
    const float kept = length < 0.9f * rest ? 0.9f * rest : 1.1f * rest;
    j->SetGlobalPosition(pp + NormalizeGuarded(bone) * kept);
}

void HingeJointAngleConstraint::Apply() {
    ConstrainedAngle angle;
    if (!Constrain(angle, mWeight)) {
        return;
    }
    ParticleIKNode* j = Joint();
    // Digits bend in place and carry their child with them. Other hinges move the joint itself
    // between parent and child, which takes new rotations for all three.
    if (IsDigit()) {
        Quaternion rotation;
        RotateGlobal(rotation, angle.mAxis, angle.mConstrainedAngle);
        Vector3 childPosition;
        if (mpChild != nullptr && NodeOf(mpChild) != nullptr) {
            ChildPosition(childPosition, angle.mAxis, angle.mConstrainedAngle);
        }
        WriteJoint(rotation, childPosition);
        return;
    }
    const Vector3 jp = j->GetGlobalPosition();
    // mFactor is the share of the way moved in one Apply: 0 keeps the joint where it is and 1 goes
    // straight to the computed position. All rotations below are computed for x before anything is
    // written.
    const Vector3 x = jp + (HingePosition(angle) - jp) * mFactor;
    Quaternion jointRotation;
    JointRotationForPosition(jointRotation, x, angle.mConstrainedAngle);
    Quaternion parentRotation;
    ParticleIKNode* p = NodeOf(mpParent);
    if (p != nullptr && p->IsSwingJoint()) {
        SwingTowards(parentRotation, p, x);
    }
    Quaternion childRotation;
    ParticleIKNode* c = NodeOf(mpChild);
    if (c != nullptr && !c->IsSwingJoint()) {
        SwingTowards(childRotation, c, x);
    }
    WriteLimb(x, jointRotation, parentRotation, childRotation);
    if (j->Is(eIKBoneElbow)) {
        // Both corrections read the pose that WriteLimb has just written, so they have to come
        // after it.
        MoveElbowSibling();
        KeepUpperBoneBand();
    }
}

// ---------------------------------------------------------------- twist

void TwistJointAngleConstraint::Update() {
    mWeight = AngleWeight();
    ParticleIKNode* node = Joint();
    // A missing node yields no key, so after this check node can be read for the forearm's share.
    TwistingJointKeyMembers* key = TwistingKeyOf(node);
    if (key == nullptr) {
        return;
    }
    mbEnabled = key->mAngleConstraint__Enabled;
    // A forearm bone shares its wrist's key and takes half its twist.
    const float share = node->Is(eIKBoneForearm) ? 0.5f : 1.0f;
    // For key limits of -80 and 80 degrees a forearm gets -40 and 40.
    mMinTwist = key->mAngleConstraint_MinTwistAngle * share * kRadiansPerDegree;
    mMaxTwist = key->mAngleConstraint_MaxTwistAngle * share * kRadiansPerDegree;
}

bool TwistJointAngleConstraint::Constrain(ConstrainedAngle& angle, float weight) {
    if (mMaxTwist < mMinTwist) {
        return false;
    }
    angle = MeasureTwist(mReferenceAxis, mpJoint, mpParent, mpChild);
    // MeasureTwist can return nearly a full turn. Unwrapped, 6.0 would look far past a maximum of
    // 0.5, although it is a twist of only -0.283.
    angle.mAngle = Wrap(angle.mAngle);
    angle.mConstrainedAngle = angle.mAngle;
    if (mMinTwist <= angle.mAngle && angle.mAngle <= mMaxTwist) {
        return false;
    }
    angle.mConstrainedAngle =
        angle.mAngle + (std::clamp(angle.mAngle, mMinTwist, mMaxTwist) - angle.mAngle) * weight;
    return true;
}

void TwistJointAngleConstraint::Apply() {
    ParticleIKNode* j = Joint();
    if (j == nullptr) {
        return;
    }
    ConstrainedAngle angle;
    const bool neck = IsNeck();
    if (Constrain(angle, mWeight)) {
        if (neck) {
            Advance();
        }
        // Only the excess is turned away, scaled by mFactor, on top of the current rotation. The
        // swing therefore needs no rebuilding as it does in the ball constraint.
        const float turn = (angle.mConstrainedAngle - angle.mAngle) * mFactor;
        j->SetGlobalRotation(Normalized(AxisAngleQuaternion(angle.mAxis, turn) * j->GetGlobalRotation()));
        if (neck) {
            AdjustNeckChildren(angle);
            mLastNeckAngle = angle.mConstrainedAngle;
        }
    } else if (neck) {
        StepBack();
        AdjustNeckChildren(angle);
        mLastNeckAngle = angle.mAngle;
    }
}

// ---------------------------------------------------------------- linked

float LinkedJointAngleConstraint::LinkedWeight() const {
    const IKParameters& parameters = Parameters();
    return parameters.mUseAnimationConstraints * 2.0f * parameters.mUseSpineEcho;
}

// Returns the slot for the newest sample, which the caller has to fill. A full ring gives up its
// oldest sample first, so the count stays within kRingSize.
int32_t LinkedJointAngleConstraint::PushSlot() {
    if (mCount == kRingSize) {
        DropOldest();
    }
    const int32_t slot = At(mCount);
    ++mCount;
    return slot;
}

void LinkedJointAngleConstraint::DropOldest() {
    if (mCount > 0) {
        mHead = (mHead + 1) % kRingSize;
        --mCount;
    }
}

// True when the samples should be shifted to the new pose after a scene reset. A negative reset
// frame, one older than the last rebase, or an empty ring means no. A true result also tells the
// caller that at least one sample exists.
bool LinkedJointAngleConstraint::TakeRebase() {
    if (mSceneResetFrame < 0 || mSceneResetFrame < mLastRebaseFrame || mCount == 0) {
        return false;
    }
    mLastRebaseFrame = GameEngine::GetFrameNumber();
    return true;
}

// Adds one sample for each new time stamp; a repeated stamp adds nothing. An empty ring gets the
// value twice, once at the delay's start and once now, so that there is an echo at once and it
// begins at rest.
template <class T>
void LinkedJointAngleConstraint::PushSample(T* values, const T& value, uint64_t now) {
    if (mCount == 0) {
        int32_t slot = PushSlot();
        mTimes[slot] = EchoRingStartTime(now, mEchoDelay);
        values[slot] = value;
        slot = PushSlot();
        mTimes[slot] = now;
        values[slot] = value;
    } else if (mTimes[At(mCount - 1)] != now) {
        const int32_t slot = PushSlot();
        mTimes[slot] = now;
        values[slot] = value;
    }
    // Drops the oldest sample while the next one is old enough, so the first two enclose the
    // delayed time. With delay 100, now 1000 and times 850, 890, 950 and 1000, only 850 goes, and
    // 900 lies between 890 and 950. At least two samples are kept for interpolation.
    while (mCount > 2 && mEchoDelay <= static_cast<float>(static_cast<double>(now) - mTimes[At(1)])) {
        DropOldest();
    }
}

bool LinkedJointAngleConstraint::EchoPlace(uint64_t now, float* t) const {
    // No echo is possible until the oldest sample is at least the delay old; the callers then
    // leave the joint as it is.
    const double sinceOldest = static_cast<double>(now) - static_cast<double>(mTimes[At(0)]);
    if (!(mEchoDelay <= sinceOldest)) {
        return false;
    }
    *t = -1.0f;
    // A place is never negative once the check above has passed, so -1 can mean that the oldest
    // sample is used alone. With times 890 and 950, now 1000 and delay 100, the place is 10 / 60,
    // or 0.167.
    if (mCount >= 2) {
        const double span = static_cast<double>(mTimes[At(1)]) - static_cast<double>(mTimes[At(0)]);
        if (span > 0.0) {
            *t = static_cast<float>((sinceOldest - mEchoDelay) / span);
        }
    }
    return true;
}

void LinkedJointAngleConstraint::WriteKeepingChild(const Quaternion& jointRotation) {
    ParticleIKNode* child = NodeOf(mpChild);
    // Read before the joint turns and written back afterwards, so the echo does not change the
    // child's global rotation.
    const Quaternion childRotation = child != nullptr ? child->GetGlobalRotation() : Quaternion::Identity;
    NodeOf(mpJoint)->SetGlobalRotation(jointRotation);
    if (child != nullptr) {
        child->SetGlobalRotation(childRotation);
    }
}

void LinkedBendJointAngleConstraint::Update() {
    mWeight = LinkedWeight();
    LinkedBallTwistJointKey* key = ParticleIKSkeleton::GetLinkedBallTwistJointKey(NodeOf(mpJoint));
    if (key == nullptr) {
        return;
    }
    mbEnabled = key->mLinkBendConstraint__Enabled;
    mStrength = FiniteStrength(key->mLinkBendConstraint_Strength);
    // Brings the key's delay to the milliseconds of the time stamps: 3 becomes 100.
    mEchoDelay = key->mLinkBendConstraint_EchoDelay * 33.333332f;
}

// How far the source is turned beyond the joint, with both taken relative to the child and with
// their rest relations removed. Equal turns from rest give the identity. Apply has checked both
// nodes before calling this.
Quaternion LinkedBendJointAngleConstraint::Sample() {
    ParticleIKNode* child = NodeOf(mpChild);
    const Quaternion childInverse =
        child != nullptr ? child->GetGlobalRotation().Conjugate() : Quaternion::Identity;
    const Quaternion source =
        Normalized(mSourceRestRelation.Conjugate() * (NodeOf(mpSource)->GetGlobalRotation() * childInverse));
    const Quaternion own =
        Normalized(mOwnRestRelation.Conjugate() * (NodeOf(mpJoint)->GetGlobalRotation() * childInverse));
    return Normalized(source * own.Conjugate());
}

void LinkedBendJointAngleConstraint::Apply() {
    if (NodeOf(mpJoint) == nullptr || NodeOf(mpSource) == nullptr) {
        return;
    }
    const Quaternion value = Sample();
    const uint64_t now = mTimeStamp;
    // The rebase has to come before the new sample is pushed, since it compares the value with
    // what the old samples predict for now. Otherwise the jump of a scene reset would be played
    // back as motion after the delay.
    if (TakeRebase()) {
        const int32_t newest = At(mCount - 1);
        Quaternion predicted = mRotations[newest];
        if (mCount >= 2) {
            const int32_t before = At(mCount - 2);
            const double span = static_cast<double>(mTimes[newest]) - static_cast<double>(mTimes[before]);
            if (span >= 1e-6) {
                const Quaternion step = Normalized(mRotations[newest] * mRotations[before].Conjugate());
                // The last step is continued at the same rate. With samples at 980 and 1000 and
                // now 1010, half a step is added to the newest rotation.
                const float ahead = static_cast<float>((static_cast<double>(now) - mTimes[newest]) / span);
                predicted =
                    Normalized(Quaternion::Slerp(Quaternion::Identity, step, ahead) * mRotations[newest]);
            }
        }
        const Quaternion correction = Normalized(value * predicted.Conjugate());
        for (int32_t i = 0; i < mCount; ++i) {
            // The same correction goes to each stored sample, so the motion between them is kept
            // and only its base moves.
            mRotations[At(i)] = Normalized(correction * mRotations[At(i)]);
        }
    }
    PushSample(mRotations, value, now);
    float t = 0.0f;
    if (!EchoPlace(now, &t)) {
        return;
    }
    const Quaternion delayed =
        t < 0.0f ? mRotations[At(0)] : Quaternion::Slerp(mRotations[At(0)], mRotations[At(1)], t);
    const Quaternion applied = Quaternion::Slerp(Quaternion::Identity, delayed, mStrength * mWeight);
    // Starts from the joint's animated rotation and not from the node's current one, so the echo
    // does not build up from frame to frame.
    WriteKeepingChild(Normalized(applied * IKJoints::AnimatedGlobal(mpJoint).mRot));
}

void LinkedTwistJointAngleConstraint::Update() {
    mWeight = LinkedWeight();
    LinkedBallTwistJointKey* key = ParticleIKSkeleton::GetLinkedBallTwistJointKey(NodeOf(mpJoint));
    if (key == nullptr) {
        return;
    }
    // Strength and delay come from the same key as the bend link but from its twist fields, so the
    // two links can run with different delays.
    mbEnabled = key->mLinkTwistConstraint__Enabled;
    mStrength = FiniteStrength(key->mLinkTwistConstraint_Strength);
    mEchoDelay = key->mLinkTwistConstraint_EchoDelay * 33.333332f;
}

float LinkedTwistJointAngleConstraint::Sample() {
    // Both twists are measured against the constraint's child (the joint's parent when it has
    // none), so the echo carries the source's twist relative to the same joint as the own one.
    const SklNodeData* sourceReference = mpChild != nullptr ? mpChild : mpSource->mpParent;
    const SklNodeData* ownReference = mpChild != nullptr ? mpChild : mpJoint->mpParent;
    const ConstrainedAngle source =
        JointAngleConstraint::MeasureTwist(mSourceAxis, mpSource, sourceReference, nullptr);
    const ConstrainedAngle own = JointAngleConstraint::MeasureTwist(mOwnAxis, mpJoint, ownReference, nullptr);
    // Each twist is wrapped, but the difference is not and may exceed half a turn; Apply wraps it
    // after interpolating.
    return Wrap(source.mAngle) - Wrap(own.mAngle);
}

void LinkedTwistJointAngleConstraint::Apply() {
    if (NodeOf(mpJoint) == nullptr || NodeOf(mpSource) == nullptr) {
        return;
    }
    const float value = Sample();
    const uint64_t now = mTimeStamp;
    if (TakeRebase()) {
        const int32_t newest = At(mCount - 1);
        float predicted = mAngles[newest];
        if (mCount >= 2) {
            const int32_t before = At(mCount - 2);
            const double span = static_cast<double>(mTimes[newest]) - static_cast<double>(mTimes[before]);
            if (span >= 1e-6) {
                const double rate = (mAngles[newest] - mAngles[before]) / span;
                // A straight line through the last two samples: 0.2 at 980 and 0.3 at 1000 predict
                // 0.35 at 1010. If the value is then 0.05, each sample moves by -0.30.
                predicted =
                    static_cast<float>(mAngles[newest] + rate * (static_cast<double>(now) - mTimes[newest]));
            }
        }
        for (int32_t i = 0; i < mCount; ++i) {
            mAngles[At(i)] += value - predicted;
        }
    }
    PushSample(mAngles, value, now);
    float t = 0.0f;
    if (!EchoPlace(now, &t)) {
        return;
    }
    float delayed = t < 0.0f ? mAngles[At(0)] : mAngles[At(0)] + (mAngles[At(1)] - mAngles[At(0)]) * t;
    // Takes the short way round: 3.0 against -3.0 is a difference of 6.0, which becomes -0.283.
    // Without this the strength would scale nearly a full turn.
    delayed = Wrap(delayed);
    // With almost no twist to repeat, neither the joint nor its child is written and the joint
    // keeps its present rotation.
    if (std::fabs(delayed) <= 1e-6f) {
        return;
    }
    const Quaternion turn = AxisAngleQuaternion(mOwnAxis, mStrength * mWeight * delayed);
    WriteKeepingChild(Normalized(turn * IKJoints::AnimatedGlobal(mpJoint).mRot));
}
