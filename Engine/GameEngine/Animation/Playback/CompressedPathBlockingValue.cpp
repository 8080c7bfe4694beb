/*
 * Places a walking agent on a keyed path and turns it to look along that path or at a focus agent.
 * ComputeValue picks the time, samples the inherited transform track, asks ComputeFacing for a
 * rotation and a damping factor, then writes position, rotation and weight into the caller's
 * record. SetController ties the time to the parent of a resource controller, and Unbind undoes
 * that from the destructor, before a new binding or when the controller is done. Agents are looked
 * up by name at each evaluation, so no agent pointer is kept between calls.
 */
#include "GameEngine/Animation/Playback/CompressedPathBlockingValue.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/Reflection/ComputedValue.h"

#include <algorithm>
#include <cmath>

namespace {

// Compared with a squared length, so vectors shorter than 1e-10 are returned unscaled instead of
// being divided by almost nothing.
constexpr float kNoDirectionSquared = 1e-20f;
constexpr float kSameTime = 1e-6f;
constexpr float kSameFacing = 0.001f;

Vector3 DirectionOf(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < kNoDirectionSquared ? v : v * (1.0f / std::sqrt(lengthSquared));
}

Quaternion LookAlong(const Vector3& direction) {
    Quaternion facing;
    facing.SetDirection(direction);
    return facing;
}

Agent* FindInBottomScene(const Symbol& name) {
    Scene* scene = Scene::GetBottomVisibleScene();
    return scene != nullptr ? Agent::Find(name, scene, false) : nullptr;
}

} // namespace

// The controllers and the scratch track start empty here: a copied binding would hold a controller
// on which the copy has no delegate.
CompressedPathBlockingValue::CompressedPathBlockingValue(const CompressedPathBlockingValue& other)
    : KeyframedValue<Transform>(other), mCompressedPathInfoKeys(other.mCompressedPathInfoKeys),
      mAgentName(other.mAgentName) {}

CompressedPathBlockingValue::~CompressedPathBlockingValue() {
    Unbind();
}

void CompressedPathBlockingValue::Unbind() {
    // The delegate must come off while mpBoundResource still names the controller; left behind, it
    // would call into a destroyed value.
    if (mpBoundResource) {
        mpBoundResource->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &CompressedPathBlockingValue::OnControllerDone));
    }
    mpBoundResource = nullptr;
    mpController = nullptr;
}

void CompressedPathBlockingValue::SetController(PlaybackController* controller) {
    Unbind();
    if (controller == nullptr) {
        return;
    }
    // The parent is read once, at binding, so giving controller another parent later does not
    // change the clock. Without a parent mpController stays null and ComputeValue uses the time it
    // is passed.
    mpController = controller->mpParent;
    mpBoundResource = Ptr<PlaybackController>(controller);
    controller->mDoneCallbacks.AddCallback(
        MakeMethodDelegate(this, &CompressedPathBlockingValue::OnControllerDone));
}

void CompressedPathBlockingValue::OnControllerDone(PlaybackController* controller) {
    if (controller != nullptr && controller == mpBoundResource.Get()) {
        Unbind();
    }
}

Quaternion CompressedPathBlockingValue::KeyFacing(const CompressedPathInfoKey& key, const Vector3& position,
                                                  const Vector3& forward) const {
    Vector3 direction = DirectionOf(forward);
    if (!(key.mFocusAgentName == Symbol())) {
        Agent* focus = FindInBottomScene(key.mFocusAgentName);
        if (focus != nullptr && focus->mpNode) {
            Node* node = focus->mpNode.Get();
            SkeletonInstance* skeleton =
                key.mFocusAgentBoneName == Symbol() ? nullptr : SkeletonInstance::Of(focus);
            if (skeleton != nullptr) {
                // Extra nodes win over joints of the same name; when neither gives a node, the
                // agent's own node stays the target.
                if (SklExtraNodeData* extra = skeleton->FindOrAddExtraNode(key.mFocusAgentBoneName, false);
                    extra != nullptr && extra->mpNode) {
                    node = extra->mpNode.Get();
                } else if (SklNodeData* joint = skeleton->FindNodeEntry(key.mFocusAgentBoneName);
                           joint != nullptr && joint->mpNode) {
                    node = joint->mpNode.Get();
                }
            }
            const Transform& world = node->GetWorldTransform();
            const Vector3 point =
                world.mTrans + Vector3::RotateByQuaternion(key.mFocusAgentOffset, world.mRot);
            direction = DirectionOf(point - position);
        }
    }
    return LookAlong(direction);
}

Quaternion CompressedPathBlockingValue::ComputeFacing(float t, const Vector3& position,
                                                      const Vector3& forward, float& damping) const {
    damping = kDefaultDamping;
    const auto& keys = mCompressedPathInfoKeys.mSamples;
    const int32_t count = keys.GetSize();
    if (count == 0) {
        return LookAlong(DirectionOf(forward));
    }
    // A single key, or a time before the first one, holds that key's facing and damping.
    if (count == 1 || t < keys[0].mTime) {
        damping = keys[0].mValue.mfDampingFactor;
        return KeyFacing(keys[0].mValue, position, forward);
    }
    int32_t hi = 1;
    // Finds the first key later than t. With keys at 0, 2 and 5 and t = 2, hi stops at 2, so a is
    // the key at 2 and b the key at 5.
    while (hi < count && keys[hi].mTime <= t) {
        ++hi;
    }
    if (hi == count) {
        damping = keys[count - 1].mValue.mfDampingFactor;
        return KeyFacing(keys[count - 1].mValue, position, forward);
    }
    const auto& a = keys[hi - 1];
    const auto& b = keys[hi];
    // Damping is not blended: the earlier key's factor holds until the next key's time is reached.
    damping = a.mValue.mfDampingFactor;
    const Quaternion first = KeyFacing(a.mValue, position, forward);
    if (std::fabs(b.mTime - a.mTime) <= kSameTime) {
        return first;
    }
    const Quaternion second = KeyFacing(b.mValue, position, forward);
    if (std::fabs(first.x - second.x) <= kSameFacing && std::fabs(first.y - second.y) <= kSameFacing &&
        std::fabs(first.z - second.z) <= kSameFacing && std::fabs(first.w - second.w) <= kSameFacing) {
        return first;
    }
    // The track is reused between calls, so the last evaluation's keys have to go before the two
    // new ones are added.
    mFacingBetween.mSamples.ClearElements();
    mFacingBetween.AddKey(a.mTime, first, a.mTangentMode);
    mFacingBetween.AddKey(b.mTime, second, b.mTangentMode);
    ComputedValue<Quaternion> record;
    mFacingBetween.ComputeValue(&record, nullptr, t, UnitBoneWeights);
    return record.mValue;
}

void CompressedPathBlockingValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* contribution) {
    // Returning early leaves the contributions in out as the caller set them, here and when the
    // agent is not found.
    if (mSamples.IsEmpty()) {
        return;
    }
    Agent* agent = FindInBottomScene(mAgentName);
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    const float t = mpController ? mpController->mCurrentTime : time;
    ComputedValue<Transform> path;
    KeyframedValue<Transform>::ComputeValue(&path, controller, t, UnitBoneWeights);
    const Transform& onPath = IsAdditive() ? path.mAdditiveValue : path.mValue;
    const Vector3 forward = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), onPath.mRot);
    float damping = kDefaultDamping;
    Quaternion facing = ComputeFacing(t, onPath.mTrans, forward, damping);
    const Transform& world = agent->mpNode->GetWorldTransform();
    const Transform& local = agent->mpNode->GetLocalTransform();
    // The gap from the node's world position to its local one, expressed in the node's own axes.
    // It is turned by the undamped facing below, before the slerp; where both positions coincide v
    // is zero and the agent stands exactly on the path.
    const Vector3 v = Vector3::RotateByQuaternion(local.mTrans - world.mTrans, world.mRot.Conjugate());
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    record.mValue.mTrans = onPath.mTrans + Vector3::RotateByQuaternion(v, facing);
    // The agent turns from where its mover's absolute values left it, at the damping rate; without
    // a mover to turn from it takes the facing at once.
    if (const Mover* mover = agent->mpNode->GetObjData<Mover>(Symbol(), false)) {
        // The damping comes from the file: a factor below 0 or not a number does not turn.
        float step = damping * GameEngine::GetFrameDelta();
        // With the default 12.5 and a frame of 0.02 s the step is 0.25, a quarter of the remaining
        // turn; a frame of 0.1 s gives 1.25, cut to 1, the whole turn.
        step = step >= 0.0f ? std::min(step, 1.0f) : 0.0f;
        facing = Quaternion::Slerp(mover->GetAfterBase().mRot, facing, step);
    }
    facing.Normalize();
    record.mValue.mRot = facing;
    const float c = contribution != nullptr ? contribution[0] : 1.0f;
    record.mTranslationContribution = c;
    record.mRotationContribution = c;
}

MetaClassDescription* CompressedPathBlockingValue::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedPathBlockingValue>();
}

void CompressedPathBlockingValue::DescribeMeta(MetaClassBuilder<CompressedPathBlockingValue>& meta) {
    meta.DefaultObjectFunctions()
        .Base<KeyframedValue<Transform>>()
        .Member<&CompressedPathBlockingValue::mCompressedPathInfoKeys>("mCompressedPathInfoKeys")
        .Member<&CompressedPathBlockingValue::mAgentName>("mAgentName");
}
