// ChoreAgent: one agent role of a chore: the agent's name (bound to a running agent when the
// chore plays, after remapping), the indices of the chore resources the role plays, how the
// agent is attached while it plays, its actor binding and the rule that enables the role.
// Owned by its chore. Stored member-wise (the default serializer) from mAgentName on.
//
// Invariants: mResources holds each index at most once; indices refer to the owning chore's
// resource array and are renumbered by the chore whenever a resource is removed.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class Chore;
class ChoreResource;

// The actor a chore agent stands for.
struct ActorAgentBinding {
    String mActorName;

    static void DescribeMeta(MetaClassBuilder<ActorAgentBinding>& meta);
};
ENGINE_TYPE_NAME(ActorAgentBinding);

class ChoreAgent {
public:
    // Bits of mFlags.
    static constexpr uint32_t kFlag_OwnAgent = 0x4; // the chore's own agent, named like the chore

    // How the agent is attached while the chore plays.
    struct Attachment {
        bool mbDoAttach = false;
        String mAttachTo;
        String mAttachToNode;
        Vector3 mAttachPos;
        Quaternion mAttachQuat;
        bool mbAttachPreserveWorldPos = true;
        bool mbLeaveAttachedWhenComplete = false;

        static void DescribeMeta(MetaClassBuilder<Attachment>& meta);
    };

    ChoreAgent();
    ChoreAgent(const ChoreAgent&) = delete;
    ChoreAgent& operator=(const ChoreAgent&) = delete;

    // Name suffixes and set-up of the agent's blocking resources.
    static constexpr const char* kBlockingSuffix = " blocking";
    static constexpr const char* kPathBlockingSuffix = " path blocking";
    static constexpr int32_t kBlockingPriority = 100000;
    static constexpr int32_t kPathBlockingPriority = 90000;

    void SetChore(Chore* chore) { mpChore = chore; }
    Chore* GetChore() const { return mpChore; }
    const String& GetAgentName() const { return mAgentName; }
    // Adds index unless it is present already; false when the array cannot grow.
    bool AddResource(int32_t index);
    // Adds index, a resource the chore created after this agent's list was last touched by
    // anything but this call and AddResource of the same index: such an index can only be the
    // last element, so the check is constant time (a chore built key by key, one new resource per
    // key, stays linear). False when the array cannot grow.
    bool AddFreshResource(int32_t index);
    bool HasResource(int32_t index) const;
    // Drops every occurrence of index and lowers every larger index by one (the chore's resource
    // array closed the gap).
    void RemoveResourceIndex(int32_t index);

    // Takes a new name. With a current name, the chore's resources named after the agent, after
    // the agent plus kBlockingSuffix and plus kPathBlockingSuffix take the new name in front of
    // the same suffix (through ChoreResource::SetResource, keeping their lengths).
    void SetAgentName(const String& name);
    // The chore resource named after the agent, or null.
    ChoreResource* GetAgentResource() const;
    // The agent's blocking (path-blocking) resource; with create, a missing one is added to the
    // chore with an empty control animation, its priority and flag bit, and its index in
    // mResources. Null without a chore, or when absent and not created.
    ChoreResource* GetBlockingResource(bool create);
    ChoreResource* GetPathBlockingResource(bool create);
    // Whether one of the agent's resources drives "Active Camera" (kind 5) with a keyframed value.
    bool HasActiveCameraValue() const;

    static void DescribeMeta(MetaClassBuilder<ChoreAgent>& meta);

    // Owning chore; not stored.
    Chore* mpChore = nullptr;
    String mAgentName;
    Flags mFlags;
    DCArray<int32_t> mResources;
    Attachment mAttachment;
    ActorAgentBinding mAABinding;
    Rule mAgentEnabledRule;
};

template <>
struct PtrTraits<ChoreAgent> : PtrHookNone<ChoreAgent> {};

ENGINE_TYPE_NAME(ChoreAgent);
ENGINE_TYPE_NAME_AS(ChoreAgent::Attachment, "ChoreAgent::Attachment");
