/*
 * Turns a keyframed on/off switch into a change of the scene's active camera.
 * MetaOp_CreateChoreValues looks the switch up in the chore resource's control animation and binds
 * it to a new CameraSelectValue, which it hands to the chore agent instance. ComputeValue then
 * samples the switch, acts only when the sample differs from the last one, and leaves its result
 * in the scene and the scene agent's property sets instead of its output buffer. ChooseCamera
 * picks the camera when the switch turns on, using one query shared by all values, so
 * SetChoreAgentQuery must have run before that query can influence the choice.
 */
#include "GameEngine/Camera/CameraSelect.h"

#include "GameEngine/Camera/BlendCameraValue.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperation.h"

#include <vector>

namespace {

// While this is null, ChooseCamera skips its query loop and takes the first candidate that exists.
CameraSelectValue::ChoreAgentQuery gChoreAgentQuery = nullptr;

} // namespace

// ===================================== The resource =====================================

void CameraSelect::DescribeMeta(MetaClassBuilder<CameraSelect>& meta) {
    meta.Extension("cameraselectresource")
        .DefaultObjectFunctions()
        .Member<&CameraSelect::mCameraNames>("mCameraNames")
        .Operation<MetaOperation_AddToChoreInst, &CameraSelect::MetaOp_CreateChoreValues>()
        .Operation<MetaOperation_SetupChoreResource, &BlendCameraResource::MetaOp_ChoreResourceAssigned>()
        .Operation<MetaOperation_GetLength, &BlendCameraResource::MetaOp_ResourceLength>();
}

int32_t CameraSelect::MetaOp_CreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    const auto* context = static_cast<const ChoreResourceSetupContext*>(userData);
    ChoreAgentInst* inst = context != nullptr ? context->mpAgentInst : nullptr;
    // A null context leaves inst null, so the first test returns before context is dereferenced by
    // the second.
    if (inst == nullptr || context->mpResource == nullptr) {
        return 0;
    }
    AnimationValueInterfaceBase* found =
        context->mpResource->GetControlAnimation().FindValue(CameraSelectValue::kSwitchName, nullptr, 0, 0);
    // The lookup goes by name and yields the untyped base, so the cast turns away a value of that
    // name whose keys are not bool.
    auto* switchKeys = found != nullptr ? dynamic_cast<KeyframedValue<bool>*>(found) : nullptr;
    if (switchKeys == nullptr) {
        return 0;
    }
    auto* value =
        new CameraSelectValue(static_cast<CameraSelect*>(object), inst, inst->GetAgent(), switchKeys);
    Ptr<AnimationValueInterfaceBase> slot(static_cast<AnimationValueInterfaceBase*>(value));
    if (!inst->AddValue(*context, slot)) {
        delete value;
        return 0;
    }
    return 1;
}

// ====================================== The value ======================================

void CameraSelectValue::SetChoreAgentQuery(ChoreAgentQuery query) {
    gChoreAgentQuery = query;
}

CameraSelectValue::CameraSelectValue(CameraSelect* resource, ChoreAgentInst* inst, Agent* agent,
                                     KeyframedValue<bool>* switchKeys)
    : mpCameraSelect(resource), mpChoreAgentInst(inst), mpAgent(agent), mpSelectKeys(switchKeys) {
    mName = BlendCameraValue::kAgentTransformChannel;
    // Or-ed in, so flags already set by the base class survive.
    mFlags |= kFlags;
    SetValueKind(kKind);
}

CameraSelectValue::~CameraSelectValue() = default;

void CameraSelectValue::ComputeValue(void*, PlaybackController* controller, float time, const float*) {
    if (mpSelectKeys == nullptr) {
        return;
    }
    ComputedValue<bool> value;
    // The switch is sampled at a contribution of 1 and the caller's contribution is ignored, so
    // this value's mixing weight does not reach the switch.
    const float full = 1.0f;
    mpSelectKeys->ComputeValue(&value, controller, time, &full);
    const bool on = value.mValue;
    if (on == mbSelected) {
        return;
    }
    // Recorded before the scene and camera lookups: if one of them comes back empty, nothing is
    // retried until the switch changes again.
    mbSelected = on;
    Scene* scene = mpAgent != nullptr ? mpAgent->mpScene.Get() : nullptr;
    Agent* sceneAgent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    if (sceneAgent == nullptr) {
        return;
    }
    PropertySet* runtime = sceneAgent->GetRuntimeProps();
    if (on) {
        Camera* camera = ChooseCamera(controller, time);
        Agent* chosen = camera != nullptr ? camera->GetAgent() : nullptr;
        if (chosen == nullptr) {
            return;
        }
        scene->SetActiveCameraKey(chosen->mName);
        if (runtime != nullptr) {
            runtime->SetKeyValue(kCameraSelectKey, chosen->mNameSymbol);
        }
        return;
    }
    // Off: the key's callbacks show the camera the chore names again.
    if (PropertySet* props = sceneAgent->GetAgentProps()) {
        props->TouchKey(CameraKeys::kActiveCamera);
    }
    if (runtime != nullptr) {
        runtime->RemoveKey(kCameraSelectKey);
    }
}

Camera* CameraSelectValue::ChooseCamera(PlaybackController* controller, float time) {
    Scene* scene = mpAgent != nullptr ? mpAgent->mpScene.Get() : nullptr;
    if (mpCameraSelect == nullptr || scene == nullptr) {
        return nullptr;
    }
    std::vector<Camera*> candidates;
    for (const Symbol& name : mpCameraSelect->mCameraNames) {
        // Names without an agent in the scene, or whose agent yields no camera, drop out here; the
        // order of the rest, and so their priority, is kept.
        if (Camera* camera = CameraBlend::CameraOf(Agent::Find(name, scene, false))) {
            candidates.push_back(camera);
        }
    }
    if (candidates.empty()) {
        return nullptr;
    }
    if (gChoreAgentQuery != nullptr) {
        for (Camera* candidate : candidates) {
            // A query that answers true also brings the candidate's controls up to date, so the
            // loop stops at the first match. With names A, B, C, where A does not exist and only C
            // qualifies, C is returned; if none qualifies, B is.
            if (gChoreAgentQuery(mpChoreAgentInst, candidate->GetAgent(), controller, time)) {
                return candidate;
            }
        }
    }
    return candidates.front();
}
