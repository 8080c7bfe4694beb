/*
 * Push and Pop rearrange a scene's default camera layer, freeze the view being left in the
 * transient camera and reset the trigger's stored state. UpdateAll then runs one step per call: it
 * reads that state, blends keys and transform towards the layer's second entry, and stores the
 * advanced fraction. A finished blend is marked by a negative duration, and the step after that
 * pops the trigger. Layer edits must therefore keep the trigger first and its destination directly
 * below it. Chore blends share the interpolation but only read their fraction here.
 */
#include "GameEngine/Camera/CameraBlend.h"

#include "Core/Math/CatmullRom.h"
#include "Core/Math/QuaternionCurve.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraLensKit.h"
#include "GameEngine/Camera/CameraSelect.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

// BlendKeys and CopyBlendedKeys both walk this table, so a key added here is interpolated during a
// blend and also copied exactly at its end. kBlendedKeyCount has to change with it: too many
// entries do not compile, and too few leave default-constructed symbols at the tail.
const Symbol CameraBlend::kBlendedKeys[kBlendedKeyCount] = {
    Camera::kKeyDOFBlurStrength, Camera::kKeyDOFCoverageBoost,
    Camera::kKeyDOFFarRamp,      Camera::kKeyDOFNearRamp,
    Camera::kKeyDOFFarMax,       Camera::kKeyDOFNearMax,
    Camera::kKeyAspectRatio,     CameraLensKit::kKeyAperturePosition,
    CameraLensKit::kKeyZoom,     CameraLensKit::kKeyBlendedLensValue,
    Camera::kKeyFarClip,         Camera::kKeyNearClip,
    Camera::kKeyDOFFar,          Camera::kKeyDOFNear,
    Camera::kKeyFieldOfView,     Camera::kKeyFieldOfViewScale,
};
const Symbol CameraBlend::kLensKitPreference("Enable Camera Lens Kit");

namespace {

// A script blend is complete once its fraction passes this (as a float: 1.0000009537).
constexpr float kFinishedFraction = 1.000001f;

// NaN fails the first comparison and comes out as 0, so a curve weight is a number from 0 to 1
// whatever the stored fraction is.
float BlendClamp01(float value) {
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// The outer points of the curve: before the source, and after the destination.
template <typename T, typename Reflect>
T OuterBefore(int32_t fromMode, const T& source, const T& destination, Reflect reflect) {
    // The curve leaves the source with slope (destination - p0) / 2. Going from 10 to 20, flat
    // takes p0 = 20 for slope 0, smooth takes p0 = 10 for slope 5, and the reflection takes p0 = 0
    // for slope 10, the speed of a straight line.
    if (fromMode == eTangentFlat) {
        return destination;
    }
    if (fromMode == eTangentSmooth) {
        return source;
    }
    return reflect(destination, source);
}

// Mirror of OuterBefore for the arrival slope (p3 - source) / 2. From 10 to 20, flat gives p3 = 10
// and slope 0, smooth gives p3 = 20 and slope 5, and the reflection gives p3 = 30 and slope 10.
template <typename T, typename Reflect>
T OuterAfter(int32_t toMode, const T& source, const T& destination, Reflect reflect) {
    if (toMode == eTangentFlat) {
        return source;
    }
    if (toMode == eTangentSmooth) {
        return destination;
    }
    return reflect(source, destination);
}

// An empty name means no camera was set, so it yields null without a search of the scene.
Agent* FindAgent(Scene* scene, const Symbol& name) {
    return name.IsEmpty() ? nullptr : Agent::Find(name, scene, false);
}

void RunPendingCallbacks(Agent* agent) {
    agent->GetAgentProps();
    PropertySet::ProcessPendingCallbacks();
}

// Besides a length in time, the duration carries the end signal: UpdateTrigger writes -1 through
// here, and its next run takes any negative value as the order to pop the trigger.
void WriteDuration(PropertySet& set, float duration) {
    set.SetKeyValue(CameraBlendState::kKeyDuration, duration);
}

CameraLayer* TopLayer(Scene* scene) {
    return scene != nullptr ? scene->GetDefaultCameraLayer() : nullptr;
}

} // namespace

// ==================================== Blend state ====================================

void CameraBlendState::Read(PropertySet& set) {
    if (const float* fraction = set.GetKeyValue<float>(kKeyFraction, true)) {
        mFraction = *fraction;
    }
    if (const Symbol* from = set.GetKeyValue<Symbol>(kKeyFromCamera, true)) {
        mFromCamera = *from;
    }
    if (const Symbol* to = set.GetKeyValue<Symbol>(kKeyToCamera, true)) {
        mToCamera = *to;
    }
    if (const int32_t* fromMode = set.GetKeyValue<int32_t>(kKeyFromMode, true)) {
        mFromMode = *fromMode;
    }
    if (const int32_t* toMode = set.GetKeyValue<int32_t>(kKeyToMode, true)) {
        mToMode = *toMode;
    }
}

// The duration is no field of the struct, so neither Read nor Write touches it. StartTrigger
// stores it and UpdateTrigger fetches it separately.
void CameraBlendState::Write(PropertySet& set) const {
    set.SetKeyValue(kKeyFraction, mFraction);
    set.SetKeyValue(kKeyFromCamera, mFromCamera);
    set.SetKeyValue(kKeyToCamera, mToCamera);
    set.SetKeyValue(kKeyFromMode, mFromMode);
    set.SetKeyValue(kKeyToMode, mToMode);
}

// With full speed at both ends the float curve collapses to the straight line anyway: p0 = 2v - u
// and p3 = 2u - v cancel its square and cubic terms. A stepped start is linear whatever the end
// mode, while a knot start with a smooth or flat end still needs the curve.
bool CameraBlendState::IsLinear() const {
    return mFromMode == eTangentStepped ||
           (mFromMode == eTangentKnot && (mToMode == eTangentStepped || mToMode == eTangentKnot));
}

Transform CameraBlendState::GetTransform() const {
    Scene* scene = mpAgent != nullptr ? mpAgent->mpScene.Get() : nullptr;
    Agent* from = FindAgent(scene, mFromCamera);
    Agent* to = FindAgent(scene, mToCamera);
    // World transforms are read from the agents' nodes, so an agent without a node counts as
    // missing.
    if (from == nullptr || to == nullptr || !from->mpNode || !to->mpNode) {
        return Transform();
    }
    return CameraBlend::BlendTransforms(*this, from->GetWorldTransform(), to->GetWorldTransform());
}

// =================================== Interpolation ===================================

void CameraBlend::BlendKeys(PropertySet& target, const CameraBlendState& state, PropertySet& source,
                            PropertySet& destination) {
    // Only the curve uses the clamped weight. The linear branch takes the raw fraction, so a value
    // outside 0 to 1 extrapolates there.
    const float w = BlendClamp01(state.mFraction);
    const bool linear = state.IsLinear();
    const auto reflect = [](float a, float b) { return 2.0f * b - a; };
    for (const Symbol& key : kBlendedKeys) {
        const float* from = source.GetKeyValue<float>(key, true);
        const float* to = destination.GetKeyValue<float>(key, true);
        if (from == nullptr || to == nullptr) {
            continue;
        }
        // Both values are copied out before the write below, so the result does not depend on the
        // pointers staying valid while target changes.
        const float v = *from;
        const float u = *to;
        float value;
        if (linear) {
            value = (u - v) * state.mFraction + v;
        } else {
            // Catmull-Rom polynomial in Horner form, v at w = 0 and u at w = 1. For v = 10, u =
            // 20, both modes flat and w = 0.25, p0 is 20 and p3 is 10: the slope term is 0, the
            // inner sum is 30 - 5 = 25, and the value is 25 * 0.25 * 0.25 + 10 = 11.5625, where a
            // straight line gives 12.5.
            const float p0 = OuterBefore(state.mFromMode, v, u, reflect);
            const float p3 = OuterAfter(state.mToMode, v, u, reflect);
            value = ((u / 2.0f - p0 / 2.0f) + (p0 - 2.5f * v + 2.0f * u - p3 / 2.0f +
                                               w * (1.5f * v - p0 / 2.0f - 1.5f * u + p3 / 2.0f)) *
                                                  w) *
                        w +
                    v;
        }
        target.SetKeyValue(key, value);
    }
}

Transform CameraBlend::BlendTransforms(const CameraBlendState& state, const Transform& from,
                                       const Transform& to) {
    if (state.IsLinear()) {
        return Transform::Lerp(from, to, state.mFraction);
    }
    // 2a - b, the reflection of b about a.
    const auto reflect = [](const Transform& b, const Transform& a) { return Transform::Lerp(b, a, 2.0f); };
    // The outer points are whole transforms, so position and rotation get their end speeds from
    // the same mode rules as the float keys.
    const Transform p0 = OuterBefore(state.mFromMode, from, to, reflect);
    const Transform p3 = OuterAfter(state.mToMode, from, to, reflect);
    const CatmullRomCoefficients curve =
        CatmullRomCoefficients::FromPoints(p0.mTrans, from.mTrans, to.mTrans, p3.mTrans);
    const QuaternionCurve4 rotation{p0.mRot, from.mRot, to.mRot, p3.mRot};
    return Transform(rotation.Evaluate(state.mFraction), curve.Evaluate(BlendClamp01(state.mFraction)));
}

bool CameraBlend::IsBlendMarker(const String& value) {
    return value == String(kChoreAgentName);
}

// ==================================== Reserved agents ====================================

Camera* CameraBlend::CameraOf(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
}

void CameraBlend::CopyBlendedKeys(PropertySet& target, PropertySet& source) {
    for (const Symbol& key : kBlendedKeys) {
        if (const float* value = source.GetKeyValue<float>(key, true)) {
            target.SetKeyValue(key, *value);
        }
    }
}

// ===================================== Script blends =====================================

void CameraBlend::StartTrigger(PropertySet& triggerState, float duration, int32_t& fromMode,
                               int32_t& toMode) {
    // The caller's variables are corrected too, because the values stored below must be the ones
    // in range. A mode of 0 or 7, for example, is stored as 3.
    if (fromMode < eTangentStepped || fromMode > eTangentFlat) {
        fromMode = eTangentSmooth;
    }
    if (toMode < eTangentStepped || toMode > eTangentFlat) {
        toMode = eTangentSmooth;
    }
    // Resetting fraction and duration together also revives a blend that has just finished: the
    // new duration replaces the -1 mark before UpdateTrigger can act on it. A negative duration
    // passed in does the opposite and has the trigger popped at its next step without blending.
    triggerState.SetKeyValue(CameraBlendState::kKeyFraction, 0.0f);
    WriteDuration(triggerState, duration);
    triggerState.SetKeyValue(CameraBlendState::kKeyFromMode, fromMode);
    triggerState.SetKeyValue(CameraBlendState::kKeyToMode, toMode);
}

void CameraBlend::SetTriggerTarget(PropertySet& triggerState, const Symbol& name) {
    triggerState.SetKeyValue(CameraBlendState::kKeyToCamera, name);
}

void CameraBlend::InsertBelowTop(Camera* camera, Scene* scene) {
    if (CameraLayer* layer = TopLayer(scene)) {
        layer->InsertSecondQuietly(camera);
    }
}

namespace {

// What push and pop share: the scene's trigger and transient agents and their state set, and
// the pushed or popped agent's camera. False when any is missing or the agent is reserved.
struct ScriptBlendParts {
    Scene* mpScene = nullptr;
    Agent* mpTrigger = nullptr;
    Camera* mpTriggerCamera = nullptr;
    PropertySet* mpTriggerState = nullptr;
    Camera* mpCamera = nullptr;
    Camera* mpTransientCamera = nullptr;
    Camera* mpTop = nullptr;
    Camera* mpSecond = nullptr;
    CameraLayer* mpLayer = nullptr;

    // The trigger agent is found or created before the given agent is checked, so a call that
    // returns false may still have created it. The top and second cameras may be null after a true
    // result, and callers have to test them.
    bool Gather(Agent* agent) {
        if (agent == nullptr || (mpScene = agent->mpScene.Get()) == nullptr) {
            return false;
        }
        mpTrigger = Scene::FindOrCreateCameraAgent(mpScene, CameraBlend::kTriggerAgentName);
        if ((mpTriggerCamera = CameraBlend::CameraOf(mpTrigger)) == nullptr) {
            return false;
        }
        if (agent->mNameSymbol == CameraBlend::kTriggerAgent ||
            agent->mNameSymbol == CameraBlend::kChoreAgent ||
            (mpCamera = CameraBlend::CameraOf(agent)) == nullptr) {
            return false;
        }
        Agent* transient = Scene::FindOrCreateCameraAgent(mpScene, CameraBlend::kTransientAgentName);
        if (transient == nullptr || (mpTriggerState = mpTrigger->GetRuntimeProps()) == nullptr) {
            return false;
        }
        mpTransientCamera = CameraBlend::CameraOf(transient);
        // mpTop is only set when a layer exists, so a non-null mpTop also proves mpLayer usable.
        if ((mpLayer = TopLayer(mpScene)) != nullptr) {
            mpTop = mpLayer->GetEntryCamera(0);
            mpSecond = mpLayer->GetEntryCamera(1);
        }
        return true;
    }
};

bool IsNamed(Camera* camera, const Symbol& name) {
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    return agent != nullptr && agent->mNameSymbol == name;
}

} // namespace

void CameraBlend::Push(Agent* agent, float duration, int32_t fromMode, int32_t toMode) {
    ScriptBlendParts parts;
    if (!parts.Gather(agent)) {
        return;
    }
    // With nothing shown there is no view to blend from, so the camera is pushed directly and the
    // trigger's state stays untouched.
    if (parts.mpTop == nullptr) {
        parts.mpScene->PushCamera(parts.mpCamera);
        return;
    }
    // A chore blend keeps the screen. The new camera waits directly below it, and no script blend
    // is started.
    if (IsNamed(parts.mpTop, kChoreAgent)) {
        InsertBelowTop(parts.mpCamera, parts.mpScene);
        return;
    }
    parts.mpCamera->ApplyLensKit();
    StartTrigger(*parts.mpTriggerState, duration, fromMode, toMode);
    SetTriggerTarget(*parts.mpTriggerState, agent->mNameSymbol);
    if (IsNamed(parts.mpTop, kTriggerAgent)) {
        // A running blend restarts from the view it shows now towards the new destination.
        parts.mpTransientCamera->CaptureFrom(parts.mpTrigger);
        // When the destination is already this camera, the layer is in the right order and only
        // the restarted state matters. Otherwise the insert makes the new camera the second entry,
        // which UpdateTrigger picks up as its destination.
        if (!IsNamed(parts.mpSecond, agent->mNameSymbol)) {
            InsertBelowTop(parts.mpCamera, parts.mpScene);
        }
        return;
    }
    // The old view has to be captured while its camera is still on top. The destination then goes
    // in front and the trigger is pushed last: a layer of A becomes trigger, B, A when B is
    // pushed.
    parts.mpTop->ApplyLensKit();
    parts.mpTransientCamera->CaptureFrom(parts.mpTop->GetAgent());
    parts.mpLayer->InsertFrontQuietly(parts.mpCamera);
    parts.mpScene->PushCamera(parts.mpTriggerCamera);
}

void CameraBlend::Pop(Agent* agent, float duration, int32_t fromMode, int32_t toMode) {
    ScriptBlendParts parts;
    // Both a shown camera and one beneath it are required, so the last camera of a layer is not
    // popped.
    if (!parts.Gather(agent) || parts.mpTop == nullptr || parts.mpSecond == nullptr) {
        return;
    }
    CameraLayer& layer = *parts.mpLayer;
    if (IsNamed(parts.mpTop, kTriggerAgent)) {
        // The trigger and one camera alone leave nothing to blend to once that camera is gone, so
        // the pop is ignored.
        if (layer.GetEntryCount() < 3) {
            return;
        }
        if (IsNamed(parts.mpSecond, agent->mNameSymbol)) {
            // The running blend's destination goes: carry on from the current view to the
            // camera beneath it.
            StartTrigger(*parts.mpTriggerState, duration, fromMode, toMode);
            // The trigger's present view becomes the new start before the layer changes. Removing
            // the two front entries and putting the trigger back turns trigger, B, A into trigger,
            // A, so the next step heads for A.
            parts.mpTransientCamera->CaptureFrom(parts.mpTrigger);
            layer.RemoveFrontQuietly();
            layer.RemoveFrontQuietly();
            layer.InsertFrontQuietly(parts.mpTriggerCamera);
            Camera* next = layer.GetEntryCamera(1);
            if (next != nullptr && next->GetAgent() != nullptr) {
                SetTriggerTarget(*parts.mpTriggerState, next->GetAgent()->mNameSymbol);
            }
            return;
        }
        // The camera is not the running blend's destination, so it can leave the layer without
        // disturbing the blend.
        layer.RemoveCameraQuietly(parts.mpCamera);
        return;
    }
    if (IsNamed(parts.mpTop, kChoreAgent)) {
        layer.RemoveCameraQuietly(parts.mpCamera);
        return;
    }
    // With an ordinary camera on top, only that camera can be popped. A request for one deeper in
    // the layer changes nothing.
    if (!IsNamed(parts.mpTop, agent->mNameSymbol)) {
        return;
    }
    StartTrigger(*parts.mpTriggerState, duration, fromMode, toMode);
    SetTriggerTarget(*parts.mpTriggerState, agent->mNameSymbol);
    parts.mpTop->ApplyLensKit();
    // The view is frozen before its camera leaves the layer. Popping B from B, A leaves A, and the
    // trigger pushed on top then blends from the frozen view of B down to A.
    parts.mpTransientCamera->CaptureFrom(parts.mpTop->GetAgent());
    layer.RemoveCameraQuietly(parts.mpTop);
    parts.mpScene->PushCamera(parts.mpTriggerCamera);
}

// ===================================== Per frame =====================================

void CameraBlend::UpdateAll() {
    UpdateAll(GameEngine::GetTimeScale() * GameEngine::GetFrameDelta());
}

void CameraBlend::UpdateAll(float step) {
    // A blend step may run camera-change scripts: the scenes and cameras are gathered first
    // and held weakly, so whatever those scripts close or destroy is skipped.
    std::vector<WeakPtr<Camera>> cameras;
    // Hidden scenes are passed over entirely, so their blends neither move nor advance until the
    // scene is visible again.
    for (Scene& scene : Scene::GetOpenScenes()) {
        if (scene.IsHidden()) {
            continue;
        }
        for (const Camera& camera : scene.GetCameras()) {
            Agent* agent = camera.GetAgent();
            if (agent != nullptr &&
                (agent->mNameSymbol == kChoreAgent || agent->mNameSymbol == kTriggerAgent)) {
                cameras.emplace_back(const_cast<Camera*>(&camera));
            }
        }
    }
    for (const WeakPtr<Camera>& entry : cameras) {
        Camera* camera = entry.Get();
        Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
        // The weak pointer turns null once an earlier step has destroyed the camera, and a camera
        // may also have lost its agent since it was gathered.
        if (agent == nullptr) {
            continue;
        }
        if (agent->mNameSymbol == kChoreAgent) {
            UpdateChoreCamera(camera, true);
        } else {
            UpdateTrigger(camera, step);
        }
    }
}

// Each step draws the stored fraction first and advances it afterwards, so a new blend starts
// exactly on the frozen view. With duration 2 and a scaled step of 0.5, successive calls draw 0,
// 0.25, 0.5, 0.75 and 1; the sixth finds 1.25, copies the destination and marks the end, and the
// seventh pops the trigger.
void CameraBlend::UpdateTrigger(Camera* camera, float step) {
    Agent* trigger = camera != nullptr ? camera->GetAgent() : nullptr;
    Scene* scene = trigger != nullptr ? trigger->mpScene.Get() : nullptr;
    PropertySet* stateSet = scene != nullptr ? trigger->GetRuntimeProps() : nullptr;
    if (stateSet == nullptr) {
        return;
    }
    CameraBlendState state;
    state.mpAgent = trigger;
    state.Read(*stateSet);
    const float* durationKey = stateSet->GetKeyValue<float>(CameraBlendState::kKeyDuration, true);
    // No duration key means that no blend is running, which is also the state left behind after
    // the pop below.
    if (durationKey == nullptr) {
        return;
    }
    const float duration = *durationKey;
    // The key is removed before the pop, so a trigger camera that is stepped again stays idle. NaN
    // is treated like the end mark, since it could never advance the fraction.
    if (duration < 0.0f || std::isnan(duration)) {
        stateSet->RemoveKey(CameraBlendState::kKeyDuration);
        scene->PopCamera(camera);
        return;
    }
    CameraLayer* layer = TopLayer(scene);
    // The destination is taken from the layer order and not from the stored target name, so a
    // camera inserted or removed below the trigger redirects the blend at its next step.
    Camera* destination = layer != nullptr ? layer->GetEntryCamera(1) : nullptr;
    if (destination == nullptr) {
        return;
    }
    Agent* transient = Agent::Find(kTransientAgent, scene, false);
    Agent* target = destination->GetAgent();
    // A chore blend camera or an agent without a camera cannot serve as destination. The blend is
    // only marked as ended here, and the pop follows in the next step.
    if (target == nullptr || target->mNameSymbol == kChoreAgent || CameraOf(target) == nullptr ||
        !target->mpNode) {
        WriteDuration(*stateSet, -1.0f);
        return;
    }
    destination->ApplyLensKit();
    // A fraction that is not a number counts as finished: it must not reach the node.
    if (!(state.mFraction <= kFinishedFraction) || transient == nullptr || !transient->mpNode) {
        // The end copies the destination's values instead of evaluating the blend, so the later
        // pop reveals a camera with the same transform and blended keys.
        camera->SetWorldTransform(target->GetWorldTransform());
        CameraBlend::CopyBlendedKeys(trigger->GetTransientProps(), target->GetTransientProps());
        WriteDuration(*stateSet, -1.0f);
        return;
    }
    // Queued property callbacks run before the frozen view's keys are read, so whatever they write
    // is already in place for BlendKeys.
    RunPendingCallbacks(transient);
    BlendKeys(trigger->GetTransientProps(), state, transient->GetTransientProps(),
              target->GetTransientProps());
    camera->SetWorldTransform(
        BlendTransforms(state, transient->GetWorldTransform(), target->GetWorldTransform()));

    // In an inactive scene the scale is 0: the fraction stands still, although the view is still
    // blended and follows a moving destination.
    const float sceneScale = scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    if (duration > 0.0f) {
        state.mFraction += step * sceneScale / duration;
    } else if (step * sceneScale > 0.0f) {
        // No length: the blend ends with the first frame in which time moves.
        state.mFraction = 2.0f;
    }
    stateSet->SetKeyValue(CameraBlendState::kKeyFraction, state.mFraction);
}

// ===================================== Chore blends =====================================

Symbol CameraBlend::FindRegularCameraName(Scene* scene) {
    CameraLayer* layer = TopLayer(scene);
    if (layer == nullptr) {
        return Symbol();
    }
    for (const WeakPtr<Camera>& entry : layer->GetEntries()) {
        Camera* camera = entry.Get();
        Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
        if (agent != nullptr && agent->mNameSymbol != kChoreAgent && agent->mNameSymbol != kTriggerAgent) {
            return agent->mNameSymbol;
        }
    }
    return Symbol();
}

// Nothing is written back to the state set: the fraction comes from outside this function, and
// repeated calls do not advance the blend.
void CameraBlend::UpdateChoreCamera(Camera* camera, bool placeNode) {
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    PropertySet* stateSet = scene != nullptr ? agent->GetRuntimeProps() : nullptr;
    if (stateSet == nullptr) {
        return;
    }
    CameraBlendState state;
    state.mpAgent = agent;
    state.Read(*stateSet);
    if (Agent* sceneAgent = scene->GetSceneAgent()) {
        PropertySet* sceneRuntime = sceneAgent->GetRuntimeProps();
        const Symbol* selected =
            sceneRuntime != nullptr
                ? sceneRuntime->GetKeyValue<Symbol>(CameraSelectValue::kCameraSelectKey, true)
                : nullptr;
        // A camera selected on the scene agent overrides the stored source, but only in the local
        // copy used for this call.
        if (selected != nullptr) {
            state.mFromCamera = *selected;
        }
    }
    Agent* ends[2] = {FindAgent(scene, state.mFromCamera), FindAgent(scene, state.mToCamera)};
    for (Agent* end : ends) {
        Camera* endCamera = CameraOf(end);
        // A camera implies that end is not null and has a node, so the name can be read after that
        // test. If either end is unusable the function returns before blending, and the camera
        // keeps its previous keys and place.
        if (endCamera == nullptr || end->mNameSymbol == kChoreAgent) {
            return;
        }
        endCamera->ApplyLensKit();
    }
    BlendKeys(agent->GetTransientProps(), state, ends[0]->GetTransientProps(), ends[1]->GetTransientProps());
    // GetTransform looks both cameras up again by name through state.mpAgent and
    // state.mFromCamera, so it uses the same overridden source as the keys above.
    if (placeNode && agent->mpNode) {
        agent->mpNode->SetWorldTransform(state.GetTransform(), false);
    }
}
