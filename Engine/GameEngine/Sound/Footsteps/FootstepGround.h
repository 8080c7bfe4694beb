// What the two footstep modules share: the ground material under an agent and the forward-walk
// gate, both answered by hooks their subsystems install (walk boxes know the materials of their
// triangles, the walk animator knows whether the agent walks forward), and the per-foot test:
// the scene's share of the frame, the foot's position in the agent's space and the up/down
// hysteresis that turns a foot coming down into a step.
//
// Without a material source every step is on material 1 ("Default"); without a gate every
// agent is tested. A source's answer is used as it is: a material without sounds falls back to
// material 1 in the modules.
//
// Threads: main thread only; the hooks are plain process-wide pointers set at start-up.
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

class Agent;
class Node;
class Scene;

namespace FootstepGround {

// Material 1: no particular material (the bank's plain sounds or event).
constexpr int32_t kDefaultMaterial = 1;
// Scene time below this makes no step: paused scenes and frames without time.
constexpr float kMinSceneTime = 1e-6f;

// The material of the ground at position in scene (the agent's world position); the source
// answers kDefaultMaterial when it finds none (no walk boxes, off the boxes).
using GroundMaterialSource = int32_t (*)(Scene* scene, const Vector3& position);
// Whether the agent may step now: false holds every foot test of the agent back (its monitors
// keep their state and position).
using ForwardWalkGate = bool (*)(Agent* agent);

// Null uninstalls.
void SetGroundMaterialSource(GroundMaterialSource source);
GroundMaterialSource GetGroundMaterialSource();
void SetForwardWalkGate(ForwardWalkGate gate);
ForwardWalkGate GetForwardWalkGate();

// The material under the agent (kDefaultMaterial without a source, an agent or a scene).
int32_t GetGroundMaterial(Agent* agent);
// The gate's answer; true without a gate or an agent.
bool MayStep(Agent* agent);
// The agent's scene's time scale times the frame delta (0 for an inactive scene or no scene).
float GetSceneFrameTime(Agent* agent);
// The foot's world position taken into the agent's space (translation removed, then rotated
// by the conjugate of the agent's world rotation).
Vector3 GetFootLocalPosition(Agent* agent, Node* foot);

// The up/down hysteresis of one foot: a down foot higher than upHeight goes up; an up foot
// lower than downHeight goes down, which is a step (true). Equal heights change nothing.
inline bool StepHysteresis(bool& down, float height, float downHeight, float upHeight) {
    if (down) {
        if (height > upHeight) {
            down = false;
        }
        return false;
    }
    if (height < downHeight) {
        down = true;
        return true;
    }
    return false;
}

} // namespace FootstepGround
