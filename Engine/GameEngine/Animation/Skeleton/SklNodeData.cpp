/*
 * Blends animated transforms into a joint and writes the result to its scene node.
 * PrepareTranslationMode has to come first, since it fixes how translations convert and seeds the
 * current state from the node. ApplyTransform and ApplyTransformPair then run Blend in animation
 * space, convert the translation with ToNodeTranslation and finish in WriteNode.
 */
#include "GameEngine/Animation/Skeleton/SklNodeData.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Containers/Templates/ContainerInterface.h"

namespace {

// Rotations at least this close to a full blend are taken as they are.
constexpr float kSklFullBlend = 0.999999f;

// A zero axis in scale gives infinity or NaN, so each axis must be non-zero.
Vector3 SklDivideByAxis(const Vector3& v, const Vector3& scale) {
    return {v.x / scale.x, v.y / scale.y, v.z / scale.z};
}

Vector3 SklMultiplyByAxis(const Vector3& v, const Vector3& scale) {
    return {v.x * scale.x, v.y * scale.y, v.z * scale.z};
}

// The reflected copy: a fresh default record, whatever the source holds.
void CopyConstructFreshRecord(void* destination, const void*) {
    ::new (destination) SklNodeData();
}

} // namespace

SklNodeData::SklNodeData() : mpNode(new Node()) {}

void SklNodeData::DescribeMeta(MetaClassBuilder<SklNodeData>& meta) {
    // Only the copy-construct entry differs from the default table. The table is static because
    // meta is handed its address.
    static constexpr MetaObjectFunctions kObjectFunctions = [] {
        MetaObjectFunctions table = MetaObjectFunctionsFor<SklNodeData>::kTable;
        table.mpCopyConstruct = &CopyConstructFreshRecord;
        return table;
    }();
    meta.ObjectFunctions(&kObjectFunctions).MemberAs<Ptr<PtrBase>, &SklNodeData::mpNode>("mNode");
}

// Scaling comes first, along the animation axes, and the turn second: (1, 2, 0) with scale (2, 1,
// 1) becomes (2, 2, 0), and a quarter turn about z makes it (-2, 2, 0).
Vector3 SklNodeData::ToNodeTranslation(const Vector3& animTranslation) const {
    return Vector3::RotateByQuaternion(SklMultiplyByAxis(animTranslation, mTranslationScale),
                                       mTranslationRotation);
}

Vector3 SklNodeData::FromNodeTranslation(const Vector3& nodeTranslation) const {
    return Vector3::RotateByQuaternion(SklDivideByAxis(nodeTranslation, mTranslationScale),
                                       mTranslationRotation.Conjugate());
}

bool SklNodeData::PrepareTranslationMode(bool homogenous, const Vector3& scale) {
    // A prepared joint keeps its first scale: a repeated call for the same mode returns true
    // without reading the new one.
    if ((mFlags & (eFlag_NonHomogenous | eFlag_Homogenous)) != 0) {
        return (mFlags & (homogenous ? eFlag_Homogenous : eFlag_NonHomogenous)) != 0;
    }
    // Tested before a flag is set, so a joint without a node stays unprepared and a later call can
    // still succeed.
    if (!mpNode) {
        return false;
    }
    const Transform& local = mpNode->GetLocalTransform();
    // The homogenous mode ignores the scale argument and works with the scale and rotation already
    // stored in the record.
    if (homogenous) {
        mFlags |= eFlag_Homogenous;
    } else {
        mFlags |= eFlag_NonHomogenous;
        mTranslationScale = scale;
        mTranslationRotation = Quaternion::Identity;
    }
    // Seeds the blend state from the node's present pose, so the first blend starts where the
    // joint stands. FromNodeTranslation reads the scale and rotation, so this must follow their
    // assignment.
    mCurrentRotation = local.mRot;
    mCurrentTranslation = FromNodeTranslation(local.mTrans);
    return true;
}

// With a current translation of 2, a target of 6 and a = 0.25, the result is 3; repeated calls
// move on from there because the result is stored.
void SklNodeData::Blend(const Transform& t, float a, float b, Quaternion& rotation, Vector3& translation) {
    translation = mCurrentTranslation + (t.mTrans - mCurrentTranslation) * a;
    if (b > kSklFullBlend) {
        rotation = t.mRot;
    } else {
        const Quaternion& start =
            (mFlags & eFlag_BlendFromCurrent) != 0 ? mCurrentRotation : Quaternion::Identity;
        rotation = Quaternion::Nlerp(start, t.mRot, b);
    }
    // An IK-driven joint still gets its blended result back, but its stored state stays put, so
    // each call starts from the same place.
    if ((mFlags & eFlag_IKDriven) == 0) {
        mCurrentRotation = rotation;
        mCurrentTranslation = translation;
    }
}

// When the node refuses the change, the state Blend has stored remains, so the joint's current
// transform can differ from its node's.
void SklNodeData::WriteNode(const Quaternion& rotation, const Vector3& nodeTranslation) {
    if (!mpNode || !mpNode->CanChangeTransform(nullptr)) {
        return;
    }
    mpNode->SetLocalTransformRaw(Transform(rotation, nodeTranslation));
    mpNode->Invalidate(nullptr, false);
}

void SklNodeData::ApplyTransform(const Transform& t, float a, float b) {
    Quaternion rotation;
    Vector3 translation;
    Blend(t, a, b, rotation, translation);
    WriteNode(rotation, ToNodeTranslation(translation));
}

void SklNodeData::ApplyTransformPair(const Transform& t, const Transform& t2, float a, float b) {
    Quaternion rotation;
    Vector3 translation;
    Blend(t, a, b, rotation, translation);
    // t2 is applied in the joint's own blended frame, hence the turn by rotation. Blend has
    // already stored its result, so the additive part does not pile up from one update to the
    // next.
    const Vector3 added = translation + Vector3::RotateByQuaternion(t2.mTrans, rotation);
    WriteNode(rotation * t2.mRot, ToNodeTranslation(added));
}

// Deleting a null mixer does nothing, so a node that never received a value needs no test. Copying
// is disabled, which leaves one owner for the pointer.
SklExtraNodeData::~SklExtraNodeData() {
    delete mpMixer;
}
