#include "GameEngine/Scene/SceneTypeRegistration.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "GameEngine/Camera/BlendCameraValue.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraSelect.h"
#include "GameEngine/Camera/CameraWeakDescriptions.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Camera/RenderObject_Viewport.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentState.h"
#include "GameEngine/Scene/Interaction/Rollover.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneInstData.h"
#include "Meta/Handles/Handle.h"

#include <iterator>

namespace {

// The getters, called in this order.
using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kSceneTypes[] = {
    &GetMetaClassDescription<Scene>,
    &GetMetaClassDescription<Scene::AgentInfo>,
    &GetMetaClassDescription<Handle<Scene>>,
    &GetMetaClassDescription<HandleLock<Scene>>,
    &GetMetaClassDescription<DCArray<HandleLock<Scene>>>,
    &GetMetaClassDescription<DCArray<Handle<Scene>>>,
    &GetMetaClassDescription<List<Handle<Scene>>>,
    &GetMetaClassDescription<List<HandleLock<Scene>>>,
    &GetMetaClassDescription<Agent>,
    &GetMetaClassDescription<DCArray<Ptr<Agent>>>,
    &GetMetaClassDescription<AgentState>,
    &GetMetaClassDescription<SceneInstData>,
    &GetMetaClassDescription<Selectable>,
    &GetMetaClassDescription<Trigger>,
    &GetMetaClassDescription<Rollover>,
    &GetMetaClassDescription<Camera>,
    &GetMetaClassDescription<EnumDepthOfFieldType>,
    &GetMetaClassDescription<RenderObject_Viewport>,
    &GetMetaClassDescription<WeakPtr<Camera>>,
    &GetMetaClassDescription<List<WeakPtr<Camera>>>,
    &GetMetaClassDescription<BlendCameraResource>,
    &GetMetaClassDescription<CameraSelect>,
    &GetMetaClassDescription<NavCam>,
    &GetMetaClassDescription<SingleContributionValue<float>>,
};

} // namespace

void RegisterSceneTypes() {
    for (DescriptionGetter getter : kSceneTypes) {
        getter();
    }
    // A chore flagged to reset the navigation cameras does so when it ends.
    ChoreInst::SetResetNavCamsHook(&NavCam::ResetAll);
    RegisterRuleTypes();
}
