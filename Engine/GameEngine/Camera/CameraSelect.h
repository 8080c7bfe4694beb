// Camera selection by chores. A CameraSelect resource ("cameraselectresource") names candidate
// camera agents in priority order; while a keyframed switch in the chore is on, the scene shows
// the first candidate whose agent the same chore instance animates (or else the first
// candidate that exists), and when it goes off the scene returns to the camera the chore's
// "Active Camera" keys name. The chosen agent's name is published in the scene agent's
// run-time key "Camera Select", where the chore blend camera takes it as its blend source.
//
// CameraSelectValue is the animated value that makes the chore's mixing evaluate the switch
// every frame; it writes no transform. It remembers only the switch's value at the last
// evaluation, so a switch that never changes does nothing and one that is on at the start
// selects at once.
//
// Lifetime: a value lives as long as its chore agent instance; the resource and the switch
// belong to the chore. Threads: main thread (the animation update).
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Animation/KeyframedValue.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Math/Transform.h"
#include "Core/Symbol.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class Camera;
class ChoreAgentInst;
class PlaybackController;

class CameraSelect {
public:
    // In a chore it answers as a blend-camera resource, except that its values are its own.
    static void DescribeMeta(MetaClassBuilder<CameraSelect>& meta);
    // Makes the CameraSelectValue of a chore agent instance (userData: the
    // ChoreResourceSetupContext) from the switch in the resource's control animation: 1 when
    // the instance took it, 0 without a switch or when refused.
    static int32_t MetaOp_CreateChoreValues(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);

    // The candidate camera agents, in priority order.
    DCArray<Symbol> mCameraNames;
};

class CameraSelectValue : public AnimatedValueInterface<Transform> {
public:
    // The name of the switch in the chore resource's control animation, and the scene agent's
    // run-time key that names the selected camera agent (CameraKeys.h).
    PROPERTY_KEY_MEMBERS(CAMERA_SELECT_KEYS, "camera selection")
    // Flag bits the value adds (mixing mode 2 routes it to the overlay mixer, where its empty
    // output changes nothing; its entry owns it); its kind byte is 4.
    static constexpr uint32_t kFlags =
        AnimationValueInterfaceBase::eValueFlag_MixMode2 | AnimationValueInterfaceBase::eValueFlag_Owned;
    static constexpr uint32_t kKind = 4;

    // Whether the chore instance of inst also animates candidate, bringing that agent's chore
    // controls up to date at time when it does. The chore types install it; without one no
    // candidate qualifies.
    using ChoreAgentQuery = bool (*)(ChoreAgentInst* inst, Agent* candidate, PlaybackController* controller,
                                     float time);
    static void SetChoreAgentQuery(ChoreAgentQuery query);

    // agent is the chore agent instance's agent: its scene is the one whose camera changes.
    CameraSelectValue(CameraSelect* resource, ChoreAgentInst* inst, Agent* agent,
                      KeyframedValue<bool>* switchKeys);
    ~CameraSelectValue() override;

    // Selects or deselects when the switch changed since the last evaluation; writes nothing.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    // The candidate to show; null when no candidate exists.
    Camera* ChooseCamera(PlaybackController* controller, float time);

    CameraSelect* mpCameraSelect = nullptr;
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    Agent* mpAgent = nullptr;
    KeyframedValue<bool>* mpSelectKeys = nullptr;
    bool mbSelected = false;
};

ENGINE_TYPE_NAME(CameraSelect);
