/*
 * Connects the skeleton code to the rest of the engine at start-up. RegisterSkeletonTypes first
 * requests the type descriptions, then installs the pose mixer operation, the agent set-up, the
 * animation manager hooks and the joint query. The hook functions are thin adapters: each looks up
 * the SkeletonInstance of the agent it is given and forwards the call, or does nothing when the
 * agent has none.
 */
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"

#include "Animation/UnitBoneWeights.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/LocationAttachment.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseMixer.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
// A new reflected skeleton type, including an array type or a nested record, is added here to have
// its description requested at start-up.
constexpr DescriptionGetter kSkeletonTypes[] = {
    &GetMetaClassDescription<SklNodeData>,
    &GetMetaClassDescription<DCArray<SklNodeData>>,
    &GetMetaClassDescription<SkeletonInstance>,
    &GetMetaClassDescription<SkeletonPose>,
    &GetMetaClassDescription<SkeletonPoseValue>,
    &GetMetaClassDescription<SkeletonPoseValueContext>,
    &GetMetaClassDescription<SkeletonPoseCompoundValue>,
    &GetMetaClassDescription<SkeletonPoseCompoundValue::Entry>,
    &GetMetaClassDescription<DCArray<SkeletonPoseCompoundValue::Entry>>,
    &GetMetaClassDescription<CompressedSkeletonPoseKeys>,
    &GetMetaClassDescription<CompressedSkeletonPoseContext>,
    &GetMetaClassDescription<CompressedSkeletonPoseKeys2>,
    &GetMetaClassDescription<CSPK2Context>,
};

// False means that the agent has no skeleton instance or that the instance refused the value.
// Values added this way get UnitBoneWeights as their bone weights.
bool AddSkeletonValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value,
                      const HandleBase& transitionMap) {
    SkeletonInstance* instance = SkeletonInstance::Of(agent);
    return instance != nullptr && instance->AddValue(controller, value, transitionMap, UnitBoneWeights);
}

// The manager may call this for an agent without a skeleton, which is simply passed over.
void RemoveSkeletonController(Agent* agent, PlaybackController* controller) {
    if (SkeletonInstance* instance = SkeletonInstance::Of(agent)) {
        instance->RemoveController(controller);
    }
}

void UpdateSkeleton(Agent* agent) {
    if (SkeletonInstance* instance = SkeletonInstance::Of(agent)) {
        instance->UpdateAsBefore();
    }
}

} // namespace

void RegisterSkeletonTypes() {
    // The returned descriptions are dropped; the calls are made for their effect alone.
    for (DescriptionGetter getter : kSkeletonTypes) {
        getter();
    }
    GetMetaClassDescription<AnimationMixer<SkeletonPose>>();
    InstallSkeletonPoseMixerOperation();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Skeleton, &SkeletonInstance::SetUpAgent);
    // SetHooks takes the complete set, so the current hooks are fetched first and only the
    // skeleton entries are replaced. Starting from an empty Hooks would drop what other code has
    // installed.
    AnimationManager::Hooks hooks = AnimationManager::GetHooks();
    hooks.mpSkeletonAddValue = &AddSkeletonValue;
    hooks.mpRemoveController = &RemoveSkeletonController;
    hooks.mpUpdateSkeleton = &UpdateSkeleton;
    AnimationManager::SetHooks(hooks);
    // Locations anchored to a joint find it through the agent's instance.
    LocationAttachment::SetJointNodeQuery(&SkeletonInstance::FindJointNode);
}
