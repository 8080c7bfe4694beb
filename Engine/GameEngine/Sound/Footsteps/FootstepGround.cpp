/*
 * Holds the two installable hooks and answers a footstep module's per-frame questions from them
 * and from the agent's scene and transforms. A missing hook never blocks a step: the material
 * becomes the default and the gate counts as open.
 */
#include "GameEngine/Sound/Footsteps/FootstepGround.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"

namespace FootstepGround {

namespace {

GroundMaterialSource gGroundMaterialSource = nullptr;
ForwardWalkGate gForwardWalkGate = nullptr;

} // namespace

void SetGroundMaterialSource(GroundMaterialSource source) {
    gGroundMaterialSource = source;
}

GroundMaterialSource GetGroundMaterialSource() {
    return gGroundMaterialSource;
}

void SetForwardWalkGate(ForwardWalkGate gate) {
    gForwardWalkGate = gate;
}

ForwardWalkGate GetForwardWalkGate() {
    return gForwardWalkGate;
}

int32_t GetGroundMaterial(Agent* agent) {
    if (gGroundMaterialSource == nullptr || agent == nullptr || !agent->mpScene || !agent->mpNode) {
        return kDefaultMaterial;
    }
    return gGroundMaterialSource(agent->mpScene.Get(), agent->GetWorldPosition());
}

bool MayStep(Agent* agent) {
    return gForwardWalkGate == nullptr || agent == nullptr || gForwardWalkGate(agent);
}

float GetSceneFrameTime(Agent* agent) {
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    // The null test must come first, as IsActive is called on the pointer. A scale of 0 makes the
    // product 0, below kMinSceneTime, so Footsteps2 skips the foot.
    const float scale = scene != nullptr && scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    return scale * GameEngine::GetFrameDelta();
}

Vector3 GetFootLocalPosition(Agent* agent, Node* foot) {
    // Both pointers are used unchecked, so callers test them first.
    const Transform& body = agent->GetWorldTransform();
    const Vector3 offset = foot->GetWorldPosition() - body.mTrans;
    return Vector3::RotateByQuaternion(offset, body.mRot.Conjugate());
}

} // namespace FootstepGround
