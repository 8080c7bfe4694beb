// BlockingValue: the staging of an actor applied to its root motion. It wraps the mover
// transform value a chore resource offers to an agent and composes onto that value's result the
// additive transform of the resource's blocking track, evaluated at the chore's time, as long as
// the agent hangs under the same parent it was staged for (the resource's attachment track, when
// there is one, names that parent).
//
// Invariants: the wrapped value is owned here when it carries eValueFlag_Owned (released as a
// mixer entry's value is); the blocking and attachment tracks are borrowed from the chore
// resource, which the playing chore keeps loaded. Once the resource controller is done the
// value lets go of everything and computes nothing more; it stays in its mixer until the entry
// goes. The value's kind and flags are the wrapped value's, its mixing-mode bits the blocking
// track's.
//
// Lifetime: made by ChoreAgentInst::AddValue, owned by the mixer entry that holds it. It hangs
// a delegate on the resource controller's done callbacks and removes it when it goes.
// Threads: main thread only (the animation update).
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Animation/Mixing/MixerHierarchyNode.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;

class BlockingValue : public MixerHierarchyNode {
public:
    BlockingValue() = default;
    BlockingValue(const BlockingValue&) = delete;
    BlockingValue& operator=(const BlockingValue&) = delete;
    // Releases the wrapped value and takes the delegate off the resource controller.
    ~BlockingValue() override;

    // Wraps value for the agent named agentName: the blocking track plays on the resource
    // controller's parent (the chore's controller); the delegate on the resource controller
    // ends the value with it. The caller marks the result owned and offers it in value's place.
    void Init(const String& agentName, AnimationValueInterfaceBase* value,
              AnimationValueInterfaceBase* blockingValue, AnimationValueInterfaceBase* attachmentValue,
              PlaybackController* resourceController);
    // The resource controller is done: everything is let go, the delegate removes itself.
    void OnControllerDone(PlaybackController* controller);

    MetaClassDescription* GetValueClassDescription() override;
    void Refresh() override;
    // out is a ComputedValue<Transform>: the wrapped value's result, with the blocking track's
    // additive transform composed in front of its mValue when the agent's attachment matches.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    // The key of the parent the agent hangs under: 0 when its parent chain is all identity
    // transforms up to the root (or it has none), else the parent node's name Symbol extended by
    // the name of the parent's agent.
    static uint64_t AttachmentKeyOf(Agent* agent);

    AnimationValueInterfaceBase* GetWrappedValue() const { return mpValue; }
    AnimationValueInterfaceBase* GetBlockingTrack() const { return mpBlockingValue; }
    // The agent found by name when the value was made; null without one or once done.
    Agent* GetAgent() const;

    static void DescribeMeta(MetaClassBuilder<BlockingValue>& meta);

private:
    void Release();

    AnimationValueInterfaceBase* mpValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingValue = nullptr;
    AnimationValueInterfaceBase* mpAttachmentValue = nullptr;
    Ptr<PlaybackController> mpController;
    Ptr<PlaybackController> mpResourceController;
    // Agents are not counted: the name is kept and the agent found again at each evaluation,
    // so an agent that goes while the chore plays leaves nothing dangling.
    Symbol mAgentName;
    bool mbHasAgent = false;
};

ENGINE_TYPE_NAME(BlockingValue);
