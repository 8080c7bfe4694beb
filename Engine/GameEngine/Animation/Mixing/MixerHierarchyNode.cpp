/*
 * Carries refresh requests up through nested mixers by following the parent links, and cuts those
 * links when a holder drops a child value.
 */
#include "GameEngine/Animation/Mixing/MixerHierarchyNode.h"

#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"

MixerHierarchyNode::~MixerHierarchyNode() {
    mpParent = nullptr;
}

void MixerHierarchyNode::MarkDirty() {
    for (MixerHierarchyNode* node = this; node != nullptr; node = node->mpParent) {
        node->mFlags |= eValueFlag_NeedsRefresh;
    }
}

void MixerHierarchyNode::SetAdditive(bool additive) {
    // Refreshing first means the comparison and the flip below work on the flags as the refresh
    // leaves them.
    RefreshIfNeeded();
    if (((mFlags & eValueFlag_Additive) != 0) == additive) {
        return;
    }
    mFlags = additive ? (mFlags | eValueFlag_Additive) : (mFlags & ~eValueFlag_Additive);
    if (mpParent != nullptr) {
        mpParent->MarkDirty();
    }
}

void MixerHierarchyNode::SetEnabled(bool enabled) {
    RefreshIfNeeded();
    if (((mFlags & eValueFlag_Disabled) == 0) == enabled) {
        return;
    }
    mFlags = enabled ? (mFlags & ~eValueFlag_Disabled) : (mFlags | eValueFlag_Disabled);
    if (mpParent != nullptr) {
        mpParent->MarkDirty();
    }
}

void ReleaseMixerChildValue(AnimationValueInterfaceBase* value) {
    if (value == nullptr) {
        return;
    }
    // The link is cleared for values that are not owned too: they live on and would otherwise
    // point at a holder that dropped them.
    if (MixerHierarchyNode* node = value->GetMixerHierarchyNode()) {
        node->mpParent = nullptr;
    }
    if ((value->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned) != 0) {
        delete value;
    }
}
