#include "GameEngine/Animation/Skeleton/Skeleton.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/LittleEndian.h"
#include "Core/Math/MathConstants.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Serial numbers: 1, 2, ...; a counter that comes round to -1 continues at 1, so 0 never
// appears.
std::atomic<int32_t> gNextSerial{1};

int32_t TakeSerial() {
    int32_t serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
    while (serial == -1 || serial == 0) {
        int32_t expected = serial + 1;
        gNextSerial.compare_exchange_strong(expected, 2, std::memory_order_relaxed);
        serial = 1;
    }
    return serial;
}

// v divided by its length; a vector of near-zero length is divided by 1.
Vector3 Normalised(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < kZeroLengthSquared ? v : v / std::sqrt(lengthSquared);
}

// Every per-joint table (the unit bone weights among them) holds kMaxJoints entries.
void RecordTooManyJoints(int64_t count) {
    RecordLoadRefusal("%lld joints, more than the %d a skeleton may have", static_cast<long long>(count),
                      static_cast<int>(Skeleton::kMaxJoints));
}

// The joint count a stream states ahead of the joints, read without moving the stream: the
// skeleton's one stored member, the joint list, holds the count and then the joints (in a block
// unless the member is stored without one). -1 when the stream holds the skeleton in an older
// layout, which is read through its stored description, or holds too few bytes: the read itself
// then decides.
int64_t PeekJointCount(MetaStream& stream, MetaClassDescription* description) {
    const MetaMemberDescription* member = description->mpFirstMember;
    if (member == nullptr || member->mpMemberType == nullptr) {
        return -1;
    }
    if ((stream.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch) == 0) {
        const MetaVersionInfo* stored = stream.FindVersionInfoMatching(description);
        if (stored == nullptr ||
            stored->mVersionCrc != MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc) {
            return -1;
        }
    }
    const bool blocked = (member->mpMemberType->GetFlags() & MetaFlag_NoBlock) == 0 &&
                         (member->mFlags & MetaMemberFlag_NoBlock) == 0;
    const uint32_t length = blocked ? 8 : 4;
    if (stream.GetBytesLeft() < length) {
        return -1;
    }
    uint8_t bytes[8] = {};
    const uint64_t start = stream.GetPos();
    const bool read = stream.ReadData(bytes, length) == length;
    stream.SetPos(start);
    return read ? static_cast<int32_t>(LoadLittleEndian32(bytes + length - 4)) : -1;
}

constexpr MetaEnumValue kBoneTypeValues[] = {
    {"eBoneType_Hinge", BoneContraints::eBoneType_Hinge},
    {"eBoneType_Ball", BoneContraints::eBoneType_Ball},
};

} // namespace

// --- BoneContraints ---

BoneContraints::BoneContraints() {
    for (int32_t axis = 0; axis < 3; ++axis) {
        mAxisRange[axis] = TRange<float>{-kPi, kPi};
    }
}

void BoneContraints::DescribeMeta(MetaClassBuilder<BoneContraints>& meta) {
    meta.DefaultObjectFunctions();
    EnumMember<&BoneContraints::mBoneType>(meta, "mBoneType", kBoneTypeValues);
    meta.Member<&BoneContraints::mHingeAxis>("mHingeAxis").Member<&BoneContraints::mAxisRange>("mAxisRange");
}

// --- Skeleton::Entry ---

void Skeleton::Entry::DescribeMeta(MetaClassBuilder<Entry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Entry::mJointName>("mJointName")
        .Member<&Entry::mParentName>("mParentName")
        .Member<&Entry::mParentIndex>("mParentIndex")
        .Member<&Entry::mMirrorBoneName>("mMirrorBoneName")
        .Member<&Entry::mMirrorBoneIndex>("mMirrorBoneIndex")
        .Member<&Entry::mBoneLength>("mBoneLength", MetaMemberFlag_NotSerialized)
        .Member<&Entry::mLocalPos>("mLocalPos")
        .Member<&Entry::mLocalQuat>("mLocalQuat")
        .Member<&Entry::mRestXform>("mRestXform")
        .Member<&Entry::mGlobalTranslationScale>("mGlobalTranslationScale")
        .Member<&Entry::mLocalTranslationScale>("mLocalTranslationScale")
        .Member<&Entry::mAnimTranslationScale>("mAnimTranslationScale")
        .Member<&Entry::mResourceGroupMembership>("mResourceGroupMembership")
        .Member<&Entry::mConstraints>("mConstraints")
        .Member<&Entry::mFlags>("mFlags");
}

// --- Skeleton ---

Skeleton::Skeleton() : mSerial(TakeSerial()) {}

void Skeleton::DescribeMeta(MetaClassBuilder<Skeleton>& meta) {
    meta.Extension("skl")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Skeleton::MetaOp_Serialize>()
        .Member<&Skeleton::mEntries>("mEntries");
}

int32_t Skeleton::FindEntryIndex(const Symbol& name) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].mJointName == name) {
            return i;
        }
    }
    return -1;
}

int32_t Skeleton::GetParentIndex(int32_t index) const {
    if (index < 0 || index >= mEntries.GetSize()) {
        return -1;
    }
    return mEntries[index].mParentIndex;
}

void Skeleton::ComputeDerivedData() {
    if (mbDerivedDataComputed) {
        return;
    }
    const int32_t count = mEntries.GetSize();
    // Rest transforms relative to the skeleton root, each joint placed by its local rest
    // transform under its parent. A parent index out of range counts as a root, and a walk is
    // cut after count steps, so a skeleton built in code with a loop still ends.
    for (int32_t i = 0; i < count; ++i) {
        Transform global = Transform{mEntries[i].mLocalQuat, mEntries[i].mLocalPos};
        int32_t parent = GetParentIndex(i);
        for (int32_t steps = 0; parent >= 0 && parent < count && steps < count; ++steps) {
            const Entry& above = mEntries[parent];
            global = Transform{above.mLocalQuat, above.mLocalPos}.Compose(global);
            parent = above.mParentIndex;
        }
        mEntries[i].mRestXform = global;
    }
    for (int32_t i = 0; i < count; ++i) {
        Entry& entry = mEntries[i];
        entry.mBoneLength = entry.mLocalPos.Length();
        const float lengthSquared = entry.mLocalPos.LengthSquared();
        const float length = lengthSquared < kZeroLengthSquared ? 1.0f : std::sqrt(lengthSquared);
        entry.mBoneVector = entry.mLocalPos * (entry.mBoneLength / length);

        // The bone's direction in its parent's global frame (the skeleton root frame for a root).
        Vector3 d = entry.mRestXform.mTrans;
        const int32_t parent = GetParentIndex(i);
        if (parent >= 0 && parent < count) {
            const Transform& above = mEntries[parent].mRestXform;
            d = Vector3::RotateByQuaternion(d - above.mTrans, above.mRot.Conjugate());
        }
        d = Normalised(d);
        const Vector3& scale = entry.mAnimTranslationScale;
        const Vector3 e = Normalised(Vector3(d.x / scale.x, d.y / scale.y, d.z / scale.z));
        float c = Vector3::Dot(e, d);
        if (!(c < 1.0f)) {
            continue; // aligned (or not a number): the rotation keeps its value
        }
        c = std::max(c, -1.0f); // rounding must not take arccos out of its domain
        const float half = 0.5f * std::acos(c);
        const Vector3 axis = Normalised(Vector3::Cross(e, d)) * std::sin(half);
        Quaternion rotation(axis.x, axis.y, axis.z, std::cos(half));
        rotation.Normalize(); // a near-zero quaternion gives the identity
        entry.mAnimToBoneRotation = rotation;
    }
    mbDerivedDataComputed = true;
}

void Skeleton::BuildGroupMembers() {
    if (mEntries.IsEmpty()) {
        return;
    }
    mGroupMembers.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        for (const auto& [group, weight] : mEntries[i].mResourceGroupMembership) {
            mGroupMembers[group].push_back(GroupMember{i, weight});
        }
    }
}

bool Skeleton::ValidateLoaded() {
    const int32_t count = mEntries.GetSize();
    if (count > kMaxJoints) {
        RecordTooManyJoints(count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        Entry& entry = mEntries[i];
        if (entry.mParentIndex >= count) {
            RecordLoadRefusal("joint %d has the parent %d, past the %d joints", i, entry.mParentIndex, count);
            return false;
        }
        if (entry.mMirrorBoneIndex < -1 || entry.mMirrorBoneIndex >= count) {
            entry.mMirrorBoneIndex = -1;
        }
    }
    // A chain longer than the joint count has come back to a joint it passed: a loop.
    for (int32_t i = 0; i < count; ++i) {
        int32_t parent = mEntries[i].mParentIndex;
        for (int32_t steps = 0; parent >= 0; ++steps) {
            if (steps >= count) {
                RecordLoadRefusal("the parents of joint %d run in a loop", i);
                return false;
            }
            parent = mEntries[parent].mParentIndex;
        }
    }
    return true;
}

void Skeleton::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const int32_t count = mEntries.GetSize();
    ENGINE_VALIDATE_CHECK(count <= kMaxJoints, "a skeleton has at most kMaxJoints entries");
    for (int32_t i = 0; i < count; ++i) {
        const Entry& entry = mEntries[i];
        ENGINE_VALIDATE_CHECK(entry.mParentIndex < count, "every parent index is below the entry count");
        ENGINE_VALIDATE_CHECK(entry.mMirrorBoneIndex >= -1 && entry.mMirrorBoneIndex < count,
                              "every mirror index is -1 or a valid joint index");
        int32_t parent = entry.mParentIndex;
        for (int32_t steps = 0; parent >= 0; ++steps) {
            ENGINE_VALIDATE_CHECK(steps < count, "no parent chain loops");
            parent = mEntries[parent].mParentIndex;
        }
    }
}

int32_t Skeleton::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    Skeleton& skeleton = *static_cast<Skeleton*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    if (reading) {
        skeleton.mEntries.ClearElements(); // the joints read replace those held
        // A count past the limit is refused before any joint is read or room is made for one.
        const int64_t claimed = PeekJointCount(
            stream, description != nullptr ? description : GetMetaClassDescription<Skeleton>());
        if (claimed > kMaxJoints) {
            RecordTooManyJoints(claimed);
            skeleton.mbDerivedDataComputed = false;
            skeleton.mGroupMembers.clear();
            return MetaOpResult_Error;
        }
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, &stream);
    if (!reading) {
        return result;
    }
    // A newly read skeleton has nothing derived yet.
    skeleton.mbDerivedDataComputed = false;
    skeleton.mGroupMembers.clear();
    if (result != MetaOpResult_Succeed) {
        skeleton.mEntries.ClearElements();
        return result;
    }
    // Bytes the stream could not supply count as a failed read, whatever the members reported.
    if (stream.HasReadError() || !skeleton.ValidateLoaded()) {
        skeleton.mEntries.ClearElements();
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}
