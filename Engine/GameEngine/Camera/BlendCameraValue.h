// Chore camera blending. A chore cuts between cameras through the "Active Camera" keys of its
// scene agent; a key naming "cam_blendChore" between two camera keys turns the cut into a
// blend: while it is in force the scene shows the camera of the agent "cam_blendChore", and
// that camera moves from the camera named before the marker to the one named after it.
//
// BlendCameraResource is the chore resource ("blendcameraresource", no members) that asks for
// this; BlendCameraValue is the animated transform the chore plays on the blend agent. The
// value keeps no state between evaluations: each one derives the blend from the keys and the
// time, writes it into the blend agent's run-time keys (CameraBlendState) and returns the
// blended transform; CameraBlend::UpdateChoreCamera then blends the lens keys from there.
//
// Every fraction that reaches a transform or a key lies in [0, 1]: past a final marker without
// a parent controller the fraction is clamped, a parent with no length left gives 1, and the
// first interval counts from the first key's time like every other.
//
// Lifetime: a value lives as long as the chore agent instance that holds it; the keys belong
// to the chore resource. Threads: main thread (the animation update).
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Animation/AnimationValueNames.h"
#include "Animation/KeyframedValue.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class PlaybackController;
class Scene;

class BlendCameraResource {
public:
    // Sets up the chore value for a chore agent instance (userData: the
    // ChoreResourceSetupContext): the blend value over the "Active Camera" keys of the chore's
    // first scene-agent role (else of the role the agent's own scene agent plays). 1 when the
    // instance took it; 0 without an agent, without keys, or when refused.
    static int32_t MetaOp_CreateChoreValues(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    // Assignment to a chore resource entry needs nothing.
    static int32_t MetaOp_ChoreResourceAssigned(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData);
    // The resource's length in a chore: 1 second (userData: float*).
    static int32_t MetaOp_ResourceLength(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<BlendCameraResource>& meta);
};

class BlendCameraValue : public AnimatedValueInterface<Transform> {
public:
    // The name under which animated values drive an agent's own node transform.
    static constexpr Symbol kAgentTransformChannel = AnimationValueNames::kAgentTransform;
    // Flag bits the value adds to the base's (mixing mode 1; its entry owns it); its kind byte
    // is 4 (agent transform).
    static constexpr uint32_t kFlags =
        AnimationValueInterfaceBase::eValueFlag_MixMode1 | AnimationValueInterfaceBase::eValueFlag_Owned;
    static constexpr uint32_t kKind = 4;

    // What the blend needs of its controller: whether it has a parent and the parent's length.
    // Playback controllers answer through this query (installed with the animation types);
    // without one no controller has a parent.
    using ParentLengthQuery = bool (*)(PlaybackController* controller, float& parentLength);
    static void SetParentLengthQuery(ParentLengthQuery query);

    BlendCameraValue(Agent* agent, KeyframedValue<String>* activeCameraKeys);
    ~BlendCameraValue() override;

    // Derives the blend at time from the keys into state; nothing when no blend applies.
    void FindBlend(CameraBlendState& state, PlaybackController* controller, float time) const;
    // out is a ComputedValue<Transform>: the blended transform at full weight.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    Agent* mpAgent = nullptr;
    Ptr<Scene> mpScene;
    KeyframedValue<String>* mpActiveCameraKeys = nullptr;
};

ENGINE_TYPE_NAME(BlendCameraResource);
