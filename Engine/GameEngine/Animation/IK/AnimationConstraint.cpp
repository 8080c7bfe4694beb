/*
 * Resolves joint entries to their scene nodes and gives constraints their tuning values, with a
 * neutral result where a link is missing: null, a default Transform or an empty Symbol.
 */
#include "GameEngine/Animation/IK/AnimationConstraint.h"

#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

namespace IKJoints {

SklNodeData* EntryOf(SkeletonInstance* instance, const ParticleIKNode* node) {
    if (instance == nullptr || node == nullptr) {
        return nullptr;
    }
    return instance->GetNodeEntry(node->mIndex);
}

Transform AnimatedGlobal(const SklNodeData* entry) {
    if (entry == nullptr || !entry->mpNode) {
        return Transform();
    }
    return entry->mpNode->GetWorldTransform();
}

Symbol NameOf(const SklNodeData* entry) {
    return entry != nullptr && entry->mpNode ? entry->mpNode->mName : Symbol();
}

} // namespace IKJoints

const IKParameters& AnimationConstraint::Parameters() const {
    // Static, so the returned reference stays valid after the call.
    static const IKParameters sNone;
    return mpSkeletonInstance != nullptr ? mpSkeletonInstance->mIKParameters : sNone;
}
