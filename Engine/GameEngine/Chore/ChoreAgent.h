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

    void SetChore(Chore* chore) { mpChore = chore; }
    Chore* GetChore() const { return mpChore; }
    // Adds index unless it is present already; false when the array cannot grow.
    bool AddResource(int32_t index);
    bool HasResource(int32_t index) const;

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
