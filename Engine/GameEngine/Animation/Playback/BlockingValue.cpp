/*
 * Evaluates one value and composes a second, blocking transform onto its result. Init wires up the
 * values, name, flags and controllers and subscribes to the resource controller's done callback;
 * that callback or the destructor leads to Release, which undoes the wiring. In between,
 * ComputeValue applies the blocking transform unless the attachment track names another attachment
 * than the agent has now, as hashed by AttachmentKeyOf. After Release the object may live on, but
 * ComputeValue then leaves its output untouched.
 */
#include "GameEngine/Animation/Playback/BlockingValue.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Transform.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Reflection/ComputedValue.h"

#include <cstdint>

namespace {

constexpr uint32_t kModeBits =
    AnimationValueInterfaceBase::eValueFlag_MixMode1 | AnimationValueInterfaceBase::eValueFlag_MixMode2;
constexpr float kIdentityDistanceSquared = 1e-8f;

bool IsIdentity(const Transform& transform) {
    const Quaternion& r = transform.mRot;
    return r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 1.0f &&
           transform.mTrans.LengthSquared() < kIdentityDistanceSquared;
}

} // namespace

BlockingValue::~BlockingValue() {
    Release();
}

void BlockingValue::Init(const String& agentName, AnimationValueInterfaceBase* value,
                         AnimationValueInterfaceBase* blockingValue,
                         AnimationValueInterfaceBase* attachmentValue,
                         PlaybackController* resourceController) {
    mpValue = value;
    mpBlockingValue = blockingValue;
    mpAttachmentValue = attachmentValue;
    mAgentName = Symbol(agentName);
    // Whether the agent exists is noted once, here; one created later is not found by GetAgent.
    // The agent itself is looked up by name on each call, so no pointer to it is kept.
    mbHasAgent = Agent::FindGlobal(mAgentName) != nullptr;
    if (resourceController != nullptr) {
        // The parent supplies the time for the blocking track, while the resource controller
        // decides when this value is released.
        mpController = resourceController->mpParent;
        mpResourceController = Ptr<PlaybackController>(resourceController);
        resourceController->mDoneCallbacks.AddCallback(
            MakeMethodDelegate(this, &BlockingValue::OnControllerDone));
    }
    if (value != nullptr) {
        mName = value->mName;
        const uint32_t blockingMode = blockingValue != nullptr ? (blockingValue->mFlags & kModeBits) : 0u;
        mFlags |= value->mFlags & ~(eValueFlag_Owned | eValueFlag_NeedsRefresh);
        // The mixing mode comes from the blocking value alone: with MixMode1 on value and MixMode2
        // on blockingValue only MixMode2 remains, and without a blocking value neither does.
        mFlags = (mFlags & ~kModeBits) | blockingMode;
    }
}

void BlockingValue::Release() {
    // The callback must be removed while the controller pointer is still set, with a delegate for
    // the same object and method as in Init.
    if (mpResourceController) {
        mpResourceController->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &BlockingValue::OnControllerDone));
        mpResourceController = nullptr;
    }
    // The members are cleared before the value is released, so nothing here still points at it
    // during that call, and a second Release finds nothing to do.
    AnimationValueInterfaceBase* value = mpValue;
    mpValue = nullptr;
    mpBlockingValue = nullptr;
    mpAttachmentValue = nullptr;
    mpController = nullptr;
    mbHasAgent = false;
    if (value != nullptr) {
        ReleaseMixerChildValue(value);
    }
}

void BlockingValue::OnControllerDone(PlaybackController* controller) {
    if (controller != nullptr && controller == mpResourceController.Get()) {
        Release();
    }
}

Agent* BlockingValue::GetAgent() const {
    return mbHasAgent ? Agent::FindGlobal(mAgentName) : nullptr;
}

MetaClassDescription* BlockingValue::GetValueClassDescription() {
    return GetMetaClassDescription<Transform>();
}

void BlockingValue::Refresh() {
    mFlags &= ~eValueFlag_NeedsRefresh;
    if (mpValue != nullptr) {
        mpValue->RefreshIfNeeded();
        // Read after the wrapped value has refreshed, so that its current additive state is the
        // one copied.
        mFlags = (mFlags & ~eValueFlag_Additive) | (mpValue->mFlags & eValueFlag_Additive);
    }
}

uint64_t BlockingValue::AttachmentKeyOf(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return 0;
    }
    Node* parent = agent->mpNode->GetParent();
    for (Node* node = parent; node != nullptr; node = node->GetParent()) {
        if (!IsIdentity(node->GetLocalTransform())) {
            // The key is built from the direct parent even when the transform that is not identity
            // sits further up. An agent without a parent, or with only identity transforms above
            // it, has key 0.
            Symbol key = parent->mName;
            Agent* owner = parent->GetAgent();
            key.Concat(owner != nullptr ? owner->mName.c_str() : "");
            return key.GetCRC();
        }
    }
    return 0;
}

void BlockingValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                 const float* contribution) {
    // The plain result is written first, so each early return below leaves it in out unblocked.
    if (mpValue != nullptr) {
        mpValue->ComputeValue(out, controller, time, contribution);
    }
    if (mpBlockingValue == nullptr || (mpBlockingValue->mFlags & eValueFlag_Disabled) != 0 ||
        mpBlockingValue->HasNoKeys() ||
        mpBlockingValue->GetValueClassDescription() != GetMetaClassDescription<Transform>()) {
        return;
    }
    ComputedValue<Transform> blocking;
    PlaybackController* chore = mpController.Get();
    // The two tracks run on different clocks: if the parent controller is at 12 s and time is 2 s,
    // blocking is sampled at 12 and the attachment track at 2.
    mpBlockingValue->ComputeValue(&blocking, chore, chore != nullptr ? chore->mCurrentTime : time,
                                  UnitBoneWeights);
    // The attachment track holds Symbols (their hashes); a track of another type is not one.
    // Without a track (or an agent) nothing is compared, so the agent's key is not worked out.
    if (mpAttachmentValue != nullptr &&
        mpAttachmentValue->GetValueClassDescription() == GetMetaClassDescription<uint64_t>()) {
        if (Agent* agent = GetAgent()) {
            ComputedValue<uint64_t> staged;
            mpAttachmentValue->ComputeValue(&staged, nullptr, time, UnitBoneWeights);
            if (staged.mValue != AttachmentKeyOf(agent)) {
                return;
            }
        }
    }
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    // Composition depends on order: the blocking transform is the left operand and the value's own
    // result the right.
    record.mValue = blocking.mAdditiveValue.Compose(record.mValue);
}

void BlockingValue::DescribeMeta(MetaClassBuilder<BlockingValue>& meta) {
    meta.Base<AnimationValueInterfaceBase>();
}

MetaClassDescription* BlockingValue::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<BlockingValue>();
}
