// Helpers of the inverse-kinematics tests: a rig of joints built by hand (a skeleton instance
// whose joint records carry the joints' names, rest transforms and IK nodes, without an agent or
// a scene), keys bound to the nodes directly, and comparisons of vectors and rotations.
#pragma once

#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

namespace ik_test {

constexpr float kTolerance = 1e-4f;

inline Quaternion About(const Vector3& axis, float degrees) {
    return IKMath::AxisAngleQuaternion(axis, degrees * kRadiansPerDegree);
}

inline void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what,
                       float tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Same rotation (q or -q).
inline void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected, const char* what,
                               float tolerance = kTolerance) {
    EXPECT_NEAR(std::fabs(Quaternion::Dot(actual, expected)), 1.0f, tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

// Joints added parent first; each gets a scene node (for the animated pose), a rest transform in
// model space and an IK node posed at the rest transform.
class Rig {
public:
    explicit Rig(int32_t capacity = 32) {
        mInstance.mNodes.Reserve(capacity);
        mInstance.mIKParameters.mUseAnimationConstraints = 1.0f;
    }
    ~Rig() {
        for (int32_t i = 0; i < mInstance.mNodes.GetSize(); ++i) {
            mInstance.mNodes[i].mpIKData = nullptr;
        }
    }

    int32_t Add(const Symbol& name, int32_t parent, const Vector3& restPosition,
                const Quaternion& restRotation = Quaternion::Identity) {
        const int32_t index = mInstance.mNodes.GetSize();
        mInstance.mNodes.Push(SklNodeData());
        SklNodeData& entry = mInstance.mNodes[index];
        entry.mpNode->mName = name;
        entry.mRestXform = Transform(restRotation, restPosition);
        entry.mpParent = parent >= 0 ? &mInstance.mNodes[parent] : nullptr;
        ParticleIKNode& node = mNodes.emplace_back();
        node.mIndex = index;
        node.ClassifyBone(name);
        if (parent >= 0) {
            node.SetParent(&mNodes[static_cast<size_t>(parent)]);
        }
        entry.mpIKData = &node;
        Pose(index, restRotation, restPosition);
        SetAnimated(index, restRotation, restPosition);
        return index;
    }

    SklNodeData* Entry(int32_t index) { return &mInstance.mNodes[index]; }
    ParticleIKNode& Node(int32_t index) { return mNodes[static_cast<size_t>(index)]; }
    SkeletonInstance* Instance() { return &mInstance; }
    IKParameters& Parameters() { return mInstance.mIKParameters; }

    // Sets the IK node's global transform (parents first).
    void Pose(int32_t index, const Quaternion& rotation, const Vector3& position) {
        Node(index).SetGlobalTransform(Transform(rotation, position));
    }
    // The scene node's transform as the animation left it.
    void SetAnimated(int32_t index, const Quaternion& rotation, const Vector3& position) {
        ::Node* node = mInstance.mNodes[index].mpNode.Get();
        node->SetLocalTransformRaw(Transform(rotation, position));
        node->Invalidate(nullptr, false);
    }
    // Gives the joint's node a key of its own (the rig keeps it).
    template <typename Key>
    Key& Keyed(int32_t index) {
        auto key = std::make_unique<Key>();
        Key* raw = key.get();
        mKeys.push_back(std::move(key));
        Node(index).SetNodeKey(raw);
        return *raw;
    }

private:
    SkeletonInstance mInstance;
    std::deque<ParticleIKNode> mNodes;
    std::vector<std::unique_ptr<NodeKey>> mKeys;
};

} // namespace ik_test
