// SklNodeData: one joint of a skeleton instance: the joint's scene node and the state that
// turns animated transforms into the node's local transform. Translations are kept in
// animation space (mCurrentTranslation); the node gets them scaled per axis by
// mTranslationScale and turned by mTranslationRotation, which PrepareTranslationMode chooses
// once per joint: homogenous data (flag 0x8: scale = bone length, rotation = the skeleton's
// animation-to-bone rotation) or not (flag 0x4: scale = the joint's animation translation scale,
// no rotation). A joint keeps its mode until the instance resets it.
//
// SklExtraNodeData: a named node another system hangs on the instance (look-at targets and the
// like), with a mixer of its own made for the first value added for it.
//
// Lifetime: a record holds one reference on its node (made from the "Node" pool with the
// record), so the node lives at least as long as the record. mpParent points into the same
// instance's array, which is reserved once and never grows afterwards. An array of records
// that grows default-constructs the kept slots (fresh nodes) instead of copying them.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class AnimationMixerBase;

struct SklNodeData {
    enum Flags : int32_t {
        eFlag_BlendFromCurrent = 0x2, // rotation blends start from the current rotation
        eFlag_NonHomogenous = 0x4,    // prepared for non-homogenous translations
        eFlag_Homogenous = 0x8,       // prepared for homogenous translations
        eFlag_IKDriven = 0x10,        // inverse kinematics drives the joint
    };

    // Identity transforms, flags 2 and a fresh node (null only when the pool gives nothing).
    SklNodeData();
    // Shares the other record's node; the parent pointer is copied as it is (an instance copy
    // points it into its own array). A copy made through the reflected description is a fresh
    // default record instead: a node belongs to the record that made it, and reflection never
    // shares one.
    SklNodeData(const SklNodeData& other) = default;
    SklNodeData& operator=(const SklNodeData& other) = default;
    ~SklNodeData() = default;

    static void DescribeMeta(MetaClassBuilder<SklNodeData>& meta);

    // Chooses how translations of this joint are read (see the file comment). False, with
    // nothing changed, when the joint is prepared already for the other mode.
    bool PrepareTranslationMode(bool homogenous, const Vector3& scale);
    // Blends t into the current transform: translation by a, rotation by b.
    void ApplyTransform(const Transform& t, float a, float b);
    // ApplyTransform, then adds the additive transform t2 on top for the node only.
    void ApplyTransformPair(const Transform& t, const Transform& t2, float a, float b);

    // The node's local translation for an animation-space translation.
    Vector3 ToNodeTranslation(const Vector3& animTranslation) const;
    // The animation-space translation of a node translation.
    Vector3 FromNodeTranslation(const Vector3& nodeTranslation) const;
    // Sets the node's local transform and invalidates it, unless a blocking listener holds it.
    void WriteNode(const Quaternion& rotation, const Vector3& nodeTranslation);

    Quaternion mCurrentRotation;
    Vector3 mCurrentTranslation;
    Transform mRestXform;
    Vector3 mTranslationScale{1.0f, 1.0f, 1.0f};
    Quaternion mTranslationRotation;
    int32_t mFlags = eFlag_BlendFromCurrent;
    void* mpIKData = nullptr; // owned by inverse kinematics
    Ptr<Node> mpNode;
    SklNodeData* mpParent = nullptr;

private:
    // The rotation the blend gives, and the translation; stores them unless IK drives the joint.
    void Blend(const Transform& t, float a, float b, Quaternion& rotation, Vector3& translation);
};
ENGINE_TYPE_NAME(SklNodeData);

// Arrays of joint records: growth default-constructs the kept slots (each with a fresh node)
// instead of moving the old records into them.
template <>
struct ContainerElementPolicy<SklNodeData> : ContainerElementPolicyDefault<SklNodeData> {
    static constexpr bool kTriviallyRelocatable = false;
    static void Relocate(SklNodeData* destination, SklNodeData* source, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ::new (static_cast<void*>(destination + i)) SklNodeData();
            source[i].~SklNodeData();
        }
    }
};

struct SklExtraNodeData : SklNodeData {
    SklExtraNodeData() = default;
    SklExtraNodeData(const SklExtraNodeData&) = delete;
    SklExtraNodeData& operator=(const SklExtraNodeData&) = delete;
    // Deletes the node's mixer.
    ~SklExtraNodeData();

    SklExtraNodeData* mpPrevExtra = nullptr;
    SklExtraNodeData* mpNextExtra = nullptr;
    AnimationMixerBase* mpMixer = nullptr; // owned; null until a value is added for the node
    // Resource-group membership (group, weight) of values driving this node; empty unless its
    // maker copies a joint's (a node inserted above a joint stands in for it).
    Map<Symbol, float> mResourceGroupMembership;
};
