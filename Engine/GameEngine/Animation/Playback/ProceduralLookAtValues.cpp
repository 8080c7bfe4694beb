/*
 * Turns a host toward its look-at target, either by writing a rotation computed from angles or by
 * scrubbing up to two axis animations and mixing their poses. Both kinds of value fetch the
 * instance data from the playing controller, give zero weight when the look-at is inactive, and
 * otherwise take the fade weight, ask the look-at for angles and write the result. Taking the fade
 * weight also runs the instance's timer down, so evaluating a value changes state. For the
 * animated kind, CreateAxisController makes a controller, AttachAxisAnimation feeds its values to
 * the mixer, ComputeValue sets its time, and OnAxisControllerDone or the destructor lets it go.
 */
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/MathConstants.h"
#include "Core/Memory/MemoryCategory.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <new>

namespace {

// A joint is written only above this contribution.
constexpr float kLookValueKeep = 1e-5f;
// From this weight on the pose counts as partly covered.
constexpr float kLookValueCoverage = 1e-6f;
// The resource-properties key holding a chore resource's agent-name map.
constexpr uint64_t kLookAxisAgentMapKey = 0xD3F307F7BC0FEEA8ull;

// Null is an ordinary result, not an error: both ComputeValue methods treat a controller without
// instance data like an inactive look-at.
Procedural_LookAt_InstanceData* LookValueInstance(PlaybackController* controller) {
    return controller != nullptr ? controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false)
                                 : nullptr;
}

// The rotation that turns the host's +Z toward the angles: a yaw of LR about +Y after a pitch of
// -UD about +X.
Quaternion LookValueRotation(const Procedural_LookAt::Angles& angles) {
    Quaternion rotation;
    // The angles come in degrees and SetEuler gets radians. With mUpDown 30 and mLeftRight 90 the
    // arguments are about -0.524, 1.571 and 0, so there is never any roll.
    rotation.SetEuler(-angles.mUpDown * kRadiansPerDegree, angles.mLeftRight * kRadiansPerDegree, 0.0f);
    return rotation;
}

// The walk animator hand-off of a pose-mode result: stage-0 look-ats of the staged computation
// store the pose while the controller is in the pose mix and clear it otherwise.
void LookValueHandOff(Procedural_LookAt& lookAt, Agent* host, PlaybackController* controller,
                      const SkeletonPose& pose) {
    // When one of these conditions fails, the walk animator's pose is neither stored nor cleared,
    // so look-ats of other stages cannot overwrite what a stage-0 look-at left there.
    if (!PreferenceSwitches::Get().mbLookAtStagedCompute ||
        lookAt.mLookAtComputeStage.mVal != Procedural_LookAt::eStage_IdleLookAt ||
        !LookAtWalkAnimatorHooks::HasWalkAnimator(host)) {
        return;
    }
    if (controller != nullptr && (controller->mFlags & PlaybackController::eControllerFlag_InPoseMix) != 0) {
        LookAtWalkAnimatorHooks::StoreLookAtPose(host, pose);
    } else {
        LookAtWalkAnimatorHooks::ClearLookAtPose(host);
    }
}

} // namespace

// --- The direct value ---------------------------------------------------------------------------------

bool Procedural_LookAt_Value::IsPoseMode() const {
    // Every kind other than joint counts as pose mode. ComputeValue casts its untyped output by
    // this answer, so the answer has to agree with the buffer the caller passes.
    return GetValueKindByte() != ChoreAgentInst::kKind_Joint;
}

MetaClassDescription* Procedural_LookAt_Value::GetValueClassDescription() {
    // The class reported here must stay in step with the casts in ComputeValue: a SkeletonPose in
    // pose mode, otherwise a ComputedValue record around a Transform.
    return IsPoseMode() ? GetMetaClassDescription<SkeletonPose>() : GetMetaClassDescription<Transform>();
}

MetaClassDescription* Procedural_LookAt_Value::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Procedural_LookAt_Value>();
}

// Looks the joint up by name once per skeleton and remembers the index under the skeleton's
// serial. The result can be negative, so callers check it against the bone count before they index
// with it.
int32_t Procedural_LookAt_Value::ResolveBone(Skeleton* skeleton) {
    if (skeleton == nullptr) {
        return -1;
    }
    // A stored serial of 0 means nothing is cached, so a skeleton whose own serial is 0 is
    // searched on every call. A change of skeleton changes the serial and forces a new search.
    if (mSkeletonSerial == 0 || mSkeletonSerial != skeleton->GetSerial()) {
        mSkeletonSerial = skeleton->GetSerial();
        mJointIndex = skeleton->FindEntryIndex(mJointName);
    }
    return mJointIndex;
}

// Writes one joint, either as a standalone record or as one bone of a pose; the other bones of the
// pose are left as the caller prepared them. A null contribution stands for full weight.
void Procedural_LookAt_Value::ComputeValue(void* out, PlaybackController* controller, float,
                                           const float* contribution) {
    if (out == nullptr) {
        return;
    }
    Procedural_LookAt_InstanceData* instance = LookValueInstance(controller);
    Procedural_LookAt* lookAt = mpLookAt;
    // The later use of host without a null check relies on IsActive, which by its contract is true
    // only with a live host agent. Keep that condition if IsActive changes.
    const bool active = instance != nullptr && lookAt != nullptr && instance->IsActive();
    Agent* host = instance != nullptr ? instance->mpHostAgent.Get() : nullptr;
    const bool pose = IsPoseMode();

    if (!active) {
        // A retired value (no look-at) leaves the walk animator's pose to the live ones.
        if (lookAt != nullptr) {
            LookAtWalkAnimatorHooks::ClearLookAtPose(host);
        }
        if (!pose) {
            auto& record = *static_cast<ComputedValue<Transform>*>(out);
            // Zero contributions are enough to take the joint out of the mix; mValue keeps its old
            // content and must not be read as a result.
            record.mTranslationContribution = 0.0f;
            record.mRotationContribution = 0.0f;
            return;
        }
        auto& result = *static_cast<SkeletonPose*>(out);
        const int32_t bone = ResolveBone(result.mpSkeleton);
        const float* weights = contribution != nullptr ? contribution : UnitBoneWeights;
        if (bone >= 0 && bone < result.miBoneCount && result.mpTransforms != nullptr &&
            result.mpBoneWeights != nullptr && weights[bone] > kLookValueKeep) {
            // The bone gets a default transform along with its zero weight, so no stale transform
            // from an earlier evaluation stays in the slot.
            SkeletonPose::SetBoneTransform(result.mpTransforms, bone, Transform());
            result.mpBoneWeights[bone] = 0.0f;
        }
        result.mCoverage = SkeletonPose::ePoseCoverage_None;
        return;
    }

    // The fade is taken before the angles are known, so the timer keeps running in frames where no
    // angles can be computed. A second call in the same frame would shorten the fade.
    const float weight = instance->TakeFadeWeight(Procedural_LookAt::HostFrameTime(*instance));
    Procedural_LookAt::Angles angles;
    Transform transform;
    if (lookAt->ComputeLookAtAngles(*instance, angles)) {
        transform.mRot = LookValueRotation(angles);
        SklNodeData* entry = lookAt->FindHostEntry(*instance);
        if (pose) {
            // The pose is built from the skeleton entry's current translation, whereas joint mode
            // below reads the local transform of the entry's node. Both fall back to the host's
            // own node when there is no usable entry.
            transform.mTrans =
                entry != nullptr ? entry->mCurrentTranslation : host->mpNode->GetLocalTransform().mTrans;
        } else {
            transform.mTrans = entry != nullptr && entry->mpNode ? entry->mpNode->GetLocalTransform().mTrans
                                                                 : host->mpNode->GetLocalTransform().mTrans;
        }
    } else {
        // Without angles the value does not drop out: it still contributes at the full fade
        // weight, pulling the joint toward the identity rotation.
        transform.mRot = Quaternion::Identity;
        transform.mTrans = Vector3(0.0f, 0.0f, 0.0f);
    }

    if (!pose) {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        record.mValue = transform;
        // In joint mode the look-at turns the joint but never moves it, although mValue carries a
        // translation. The rotation share is the product of fade and contribution: 0.5 times 0.8
        // gives 0.4.
        record.mTranslationContribution = 0.0f;
        record.mRotationContribution = weight * (contribution != nullptr ? contribution[0] : 1.0f);
        return;
    }
    auto& result = *static_cast<SkeletonPose*>(out);
    const int32_t bone = ResolveBone(result.mpSkeleton);
    const float* weights = contribution != nullptr ? contribution : UnitBoneWeights;
    float written = 0.0f;
    // The threshold tests the caller's contribution alone, not the fade. At the start of a fade-in
    // the transform is therefore written even while its weight is still near 0.
    if (bone >= 0 && bone < result.miBoneCount && result.mpTransforms != nullptr &&
        result.mpBoneWeights != nullptr && weights[bone] > kLookValueKeep) {
        SkeletonPose::SetBoneTransform(result.mpTransforms, bone, transform);
        written = weight * weights[bone];
        result.mpBoneWeights[bone] = written;
    }
    // Coverage follows the final weight. A contribution of 0.00002 passes the test above, but with
    // a fade of 0.01 the written weight is 0.0000002, below the limit, and the pose reports no
    // coverage.
    result.mCoverage = written >= kLookValueCoverage ? SkeletonPose::ePoseCoverage_Partial
                                                     : SkeletonPose::ePoseCoverage_None;
    // This must come after the weight and coverage are set, since the walk animator stores a copy
    // of the pose as it is now. Joint mode has already returned and hands nothing over.
    LookValueHandOff(*lookAt, host, controller, result);
}

void Procedural_LookAt_Value::DescribeMeta(MetaClassBuilder<Procedural_LookAt_Value>& meta) {
    meta.DefaultObjectFunctions()
        .Base<AnimatedValueInterface<Transform>>()
        .Operation<MetaOperation_Serialize, &Meta::SucceedWithoutEffect>();
}

// --- The animated value ---------------------------------------------------------------------------------

ObjectPool& Procedural_AnimatedLookAt_Value::MakePool() {
    // Pages of 16 values; none until the first look-at with axis animations plays.
    return *new ObjectPool(false, "Procedural_AnimatedLookAt_Value",
                           static_cast<int32_t>(sizeof(Procedural_AnimatedLookAt_Value)), 0, 16,
                           eMemoryCategory_Pools);
}

Procedural_AnimatedLookAt_Value::~Procedural_AnimatedLookAt_Value() {
    // The local reference keeps the controller alive after the member is cleared. This object's
    // callbacks go before Kill, so that nothing set off by the kill can call into a value that is
    // being destroyed.
    for (Ptr<PlaybackController>* axis : {&mpXController, &mpYController}) {
        if (Ptr<PlaybackController> controller = *axis) {
            *axis = nullptr;
            controller->mDoneCallbacks.RemoveCallbacksForObject(this);
            controller->Kill();
        }
    }
}

MetaClassDescription* Procedural_AnimatedLookAt_Value::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Procedural_AnimatedLookAt_Value>();
}

// Builds the controller through which one axis animation is scrubbed; an empty axis gives an empty
// pointer. It carries no animation until AttachAxisAnimation is called with it.
Ptr<PlaybackController>
Procedural_AnimatedLookAt_Value::CreateAxisController(Procedural_LookAt_InstanceData& instance,
                                                      const AnimOrChore& axis) {
    if (axis.IsEmpty()) {
        return Ptr<PlaybackController>();
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) {
        return controller;
    }
    // The time of this controller comes from ScrubAxis, which maps a look-at angle to a position
    // in the animation, not from running playback.
    controller->mFlags |= PlaybackController::eFlag_ExternallyDriven;
    const Ptr<PlaybackController> parent(instance.mpController);
    controller->SetParent(parent);
    controller->SetLength(axis.GetLength());
    if (ChoreResource* resource = instance.mpChoreResource) {
        controller->SetPriority(resource->mPriority);
        // The flag is set or cleared explicitly, so the resource decides in both cases. Without a
        // resource, priority and flag stay as the controller was constructed.
        controller->mFlags = resource->mbNoPose
                                 ? (controller->mFlags | PlaybackController::eFlag_ChangingValuesOnly)
                                 : (controller->mFlags & ~PlaybackController::eFlag_ChangingValuesOnly);
    }
    controller->mName = axis.GetName();
    if (parent) {
        // These delegates bind the axis controller to its parent's callback lists.
        // OnAxisControllerDone removes them by building equal delegates, so object and method must
        // match in both places.
        parent->mDoneCallbacks.AddCallback(
            MakeMethodDelegate(controller.Get(), &PlaybackController::OnMasterDone));
        parent->mActiveChangedCallbacks.AddCallback(
            MakeMethodDelegate(controller.Get(), &PlaybackController::OnMasterActiveChanged));
    }
    return controller;
}

// Fills this mixer with the values of one axis, which is either a chore, where a role must first
// be found for the host, or a plain animation. xAxis selects which agent instance pointer is set.
void Procedural_AnimatedLookAt_Value::AttachAxisAnimation(Procedural_LookAt_InstanceData& instance,
                                                          const AnimOrChore& axis,
                                                          PlaybackController* controller, bool xAxis) {
    if (controller == nullptr || axis.IsEmpty()) {
        return;
    }
    const HandleBase handle = axis.GetHandle();
    if (handle.GetHandleObjectInfo() != nullptr) {
        controller->AddResourceLock(handle.GetHandleObjectInfo());
    }
    // Holds a reference for the whole set-up and also provides the counted pointer that
    // SetController is given.
    const Ptr<PlaybackController> hold(controller);
    if (axis.GetObjectClass() == GetMetaClassDescription<Chore>()) {
        auto* chore = static_cast<Chore*>(axis.GetObject());
        MetaClassDescription* instType = GetMetaClassDescription<ChoreInst>();
        auto* inner = static_cast<ChoreInst*>(MetaClassDescription::New(instType));
        if (chore == nullptr || inner == nullptr) {
            return;
        }
        // Ownership passes to the controller only when AddObjData succeeds. After a refusal the
        // instance is still ours and has to be deleted here.
        if (!controller->AddObjData(instType, Symbol(), inner)) {
            MetaClassDescription::Delete(instType, inner);
            return;
        }
        inner->SetChore(chore->GetOwnCacheRecord() != nullptr ? Handle<Chore>(chore->GetOwnCacheRecord())
                                                              : Handle<Chore>());
        inner->SetController(hold);
        Agent* host = instance.mpHostAgent.Get();
        String actor = host != nullptr ? host->mName : String("default");
        // Actual agent name -> chore agent name, through the resource's agent-name map and the
        // playing chore's remaps.
        ChoreInst::Remap names;
        // The map is optional: without a chore resource, or without the key in its properties,
        // role names go straight to the playing chore's remaps.
        const Map<String, String>* agentMap =
            instance.mpChoreResource != nullptr
                ? instance.mpChoreResource->mResourceProperties.GetKeyValue<Map<String, String>>(
                      Symbol(kLookAxisAgentMapKey), true)
                : nullptr;
        for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
            ChoreAgent* role = chore->GetAgent(i);
            if (role == nullptr) {
                continue;
            }
            // Two steps in a fixed order: the resource's map first, then the remap of its result.
            // If role A is mapped to B and the chore remaps B to C, names gets C -> A; a host
            // named C then plays role A.
            String mapped = role->mAgentName;
            if (agentMap != nullptr) {
                const auto found = agentMap->find(mapped);
                if (found != agentMap->end()) {
                    mapped = found->second;
                }
            }
            if (instance.mpChoreInst != nullptr) {
                mapped = instance.mpChoreInst->RemapName(mapped, true);
            }
            // Unchanged names are left out, so an empty map means that nothing was renamed and
            // CreateAgentInst gets null. If two roles end at the same name, the later one wins.
            if (!(mapped == role->mAgentName)) {
                names[mapped] = role->mAgentName;
            }
        }
        const auto renamed = names.find(actor);
        if (renamed != names.end()) {
            actor = renamed->second;
        }
        int32_t index = chore->FindAgentIndex(Symbol(actor.c_str()));
        // A host without a role of its own takes the role "default". The retry is skipped when
        // that name has just been searched.
        if (index < 0 && !(actor == String("default"))) {
            index = chore->FindAgentIndex(Symbol("default"));
        }
        ChoreAgent* role = chore->GetAgent(index);
        if (role == nullptr) {
            return;
        }
        ChoreAgentInst* agentInst = inner->CreateAgentInst(role, host, names.empty() ? nullptr : &names);
        (xAxis ? mpXChoreAgentInst : mpYChoreAgentInst) = agentInst;
        if (agentInst == nullptr) {
            return;
        }
        Animation& animation = agentInst->GetAnimation();
        if (animation.mpCacheEntry != nullptr) {
            controller->AddResourceLock(animation.mpCacheEntry);
        }
        for (const Ptr<AnimationValueInterfaceBase>& value : animation.mValues) {
            // From a chore only whole-pose values join the mixer. Per-joint values are accepted in
            // the plain animation branch below.
            if (value && value->GetValueKindByte() == ChoreAgentInst::kKind_SkeletonPose) {
                Ptr<AnimationValueInterfaceBase> input(value.Get());
                AddMixerValue(controller, input);
            }
        }
    } else if (auto* animation = static_cast<Animation*>(axis.GetObject())) {
        (xAxis ? mpXChoreAgentInst : mpYChoreAgentInst) = nullptr;
        // Per-joint values gather into one compound under the controller (the pose mixer does
        // that for Transform inputs); pose values join as they are.
        for (const Ptr<AnimationValueInterfaceBase>& value : animation->mValues) {
            if (!value) {
                continue;
            }
            const uint32_t kind = value->GetValueKindByte();
            // A joint value that reports an animation mixer is skipped; single joint values and
            // pose values are the two sorts added here.
            const bool joint = kind == ChoreAgentInst::kKind_Joint && value->GetAnimationMixer() == nullptr;
            if (joint || kind == ChoreAgentInst::kKind_SkeletonPose) {
                Ptr<AnimationValueInterfaceBase> input(value.Get());
                AddMixerValue(controller, input);
            }
        }
    }
    // Registered with this object as receiver, so it has to be removed before the object dies. The
    // destructor and OnAxisControllerDone both do that.
    controller->mDoneCallbacks.AddCallback(
        MakeMethodDelegate(this, &Procedural_AnimatedLookAt_Value::OnAxisControllerDone));
}

// Detaches a finished axis: the member, its mixer inputs and the callbacks in both directions. The
// other axis, if present, keeps playing.
void Procedural_AnimatedLookAt_Value::OnAxisControllerDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    // Clearing the member below may drop the last other reference, and the controller is still
    // used afterwards.
    const Ptr<PlaybackController> hold(controller);
    if (mpXController.Get() == controller) {
        mpXController = nullptr;
    }
    if (mpYController.Get() == controller) {
        mpYController = nullptr;
    }
    RemoveMixerValues(controller);
    controller->mDoneCallbacks.RemoveCallbacksForObject(this);
    // The finished axis no longer follows the look-at's controller, which may outlive it.
    if (PlaybackController* master = controller->mpParent.Get()) {
        master->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(controller, &PlaybackController::OnMasterDone));
        master->mActiveChangedCallbacks.RemoveCallback(
            *MakeMethodDelegate(controller, &PlaybackController::OnMasterActiveChanged));
    }
}

// Moves an axis animation to a fraction of its length: 0.75 of a 2 second animation sets the time
// to 1.5 seconds.
void Procedural_AnimatedLookAt_Value::ScrubAxis(PlaybackController* controller, ChoreAgentInst* agentInst,
                                                float fraction) {
    // This check also guards agentInst. OnAxisControllerDone clears the controller but not the
    // matching agent instance pointer, which must not be used once its controller is gone.
    if (controller == nullptr) {
        return;
    }
    const float time = fraction * controller->mLength;
    controller->SetTime(time);
    // Plain animations have no agent instance, so for them setting the time is all there is to do.
    if (agentInst != nullptr) {
        agentInst->ApplySyncValuesAt(time);
    }
}

// Scrubs the axes to the current angles, then lets the base mixer blend them with the fade
// multiplied into each bone's contribution.
void Procedural_AnimatedLookAt_Value::ComputeValue(void* out, PlaybackController* controller, float time,
                                                   const float* contribution) {
    if (out == nullptr) {
        return;
    }
    auto& pose = *static_cast<SkeletonPose*>(out);
    Procedural_LookAt_InstanceData* instance = LookValueInstance(controller);
    Procedural_LookAt* lookAt = mpLookAt;
    Agent* host = instance != nullptr ? instance->mpHostAgent.Get() : nullptr;
    if (instance == nullptr || lookAt == nullptr || !instance->IsActive()) {
        LookAtWalkAnimatorHooks::ClearLookAtPose(host);
        if (pose.mpBoneWeights != nullptr && pose.miBoneCount > 0) {
            pose.mpBoneWeights[0] = 0.0f;
        }
        // No coverage marks the whole pose as empty, so zeroing the first bone's weight is enough
        // and the other weights are not touched.
        pose.mCoverage = SkeletonPose::ePoseCoverage_None;
        // The middle of each axis animation is its neutral position: an angle weight of 0 maps to
        // the same 0.5 in the active path below.
        ScrubAxis(mpXController.Get(), mpXChoreAgentInst, 0.5f);
        ScrubAxis(mpYController.Get(), mpYChoreAgentInst, 0.5f);
        return;
    }
    // With neither axis left, the output stays as it came in and the fade timer is not run down.
    if (!mpXController && !mpYController) {
        return;
    }
    const float weight = instance->TakeFadeWeight(Procedural_LookAt::HostFrameTime(*instance));
    Procedural_LookAt::Angles angles;
    // The axes must be moved before the mixer runs, because it samples them at their current time.
    // When no angles can be computed they stay at the last position and are still mixed.
    if (lookAt->ComputeLookAtAngles(*instance, angles)) {
        // Maps a weight from -1 to 1 onto the animation from start to end: -1 gives 0, 0 gives 0.5
        // and 0.5 gives 0.75.
        ScrubAxis(mpXController.Get(), mpXChoreAgentInst, (angles.mLeftRightWeight + 1.0f) * 0.5f);
        ScrubAxis(mpYController.Get(), mpYChoreAgentInst, (angles.mUpDownWeight + 1.0f) * 0.5f);
    }
    // Clamped first because a negative count would turn into a huge size in the unsigned
    // conversion below. With 0 bones the request is still 16 bytes.
    const int32_t bones = std::max(pose.miBoneCount, 0);
    SkeletonPoseScratch scratch;
    auto* weighted = static_cast<float*>(scratch.Alloc(static_cast<uint64_t>(bones) * sizeof(float) + 16));
    if (weighted == nullptr) {
        return;
    }
    const float* source = contribution != nullptr ? contribution : UnitBoneWeights;
    for (int32_t bone = 0; bone < bones; ++bone) {
        // The fade is applied to a scratch copy, as the caller's contribution array is const and
        // may be the shared unit weights. A contribution of 0.8 at a fade of 0.25 becomes 0.2.
        weighted[bone] = source[bone] * weight;
    }
    // Calls the base version explicitly; the override would otherwise call itself. The scratch
    // object must outlive this call, since weighted points into its memory.
    AnimationMixer<SkeletonPose>::ComputeValue(out, controller, time, weighted);
    LookValueHandOff(*lookAt, host, controller, pose);
}

void Procedural_AnimatedLookAt_Value::DescribeMeta(MetaClassBuilder<Procedural_AnimatedLookAt_Value>& meta) {
    meta.Base<AnimationMixer<SkeletonPose>>();
}

// --- The forced constraint of the chore script functions ----------------------------------------------

void Procedural_LookAt::ForceConstraintOnValue(AnimationValueInterfaceBase* value, int32_t constraint) {
    // Accepts any value and ignores those that have nothing to do with a look-at. The constraint
    // is set on the look-at itself, so it holds for every value that shares that look-at.
    if (value == nullptr) {
        return;
    }
    if (auto* direct = dynamic_cast<Procedural_LookAt_Value*>(value)) {
        // A retired value has no look-at left. It is skipped, and the search does not go on to a
        // mixer.
        if (direct->mpLookAt != nullptr) {
            direct->mpLookAt->SetForcedConstraint(constraint);
        }
        return;
    }
    // The joint or pose mixer the look-at feeds: both of its entry lists.
    AnimationMixerBase* mixer = value->GetAnimationMixer();
    if (mixer == nullptr) {
        return;
    }
    // Pending entries are visited as well, so a look-at that has not yet become active in the
    // mixer gets the constraint too.
    for (AnimationMixerValueInfo* list : {mixer->GetFirstActive(), mixer->GetFirstPending()}) {
        for (AnimationMixerValueInfo* entry = list; entry != nullptr; entry = entry->mpNext) {
            // The cast gives null both for an entry without a value and for a value of another
            // type, so this one test covers both.
            auto* direct = dynamic_cast<Procedural_LookAt_Value*>(entry->mpValue);
            if (direct != nullptr && direct->mpLookAt != nullptr) {
                direct->mpLookAt->SetForcedConstraint(constraint);
            }
        }
    }
}

void Procedural_LookAt::InstallForceConstraintHook() {
    // ChoreInst receives a plain function pointer, so ForceConstraintOnValue has to remain static
    // and keep this signature.
    ChoreInst::SetForceLookAtConstraintHook(&Procedural_LookAt::ForceConstraintOnValue);
}
