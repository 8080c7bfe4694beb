#include "GameEngine/Chore/ChoreAgent.h"

#include "Meta/Reflection/MetaOperations.h"

void ActorAgentBinding::DescribeMeta(MetaClassBuilder<ActorAgentBinding>& meta) {
    meta.DefaultObjectFunctions().Member<&ActorAgentBinding::mActorName>("mActorName");
}

void ChoreAgent::Attachment::DescribeMeta(MetaClassBuilder<Attachment>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Attachment::mbDoAttach>("mbDoAttach")
        .Member<&Attachment::mAttachTo>("mAttachTo", MetaMemberFlag_AttachAgent)
        .Member<&Attachment::mAttachToNode>("mAttachToNode")
        .Member<&Attachment::mAttachPos>("mAttachPos")
        .Member<&Attachment::mAttachQuat>("mAttachQuat")
        .Member<&Attachment::mbAttachPreserveWorldPos>("mbAttachPreserveWorldPos")
        .Member<&Attachment::mbLeaveAttachedWhenComplete>("mbLeaveAttachedWhenComplete");
}

ChoreAgent::ChoreAgent() {
    mAgentEnabledRule.mFlags.mFlags |= Rule::kFlag_NoRuntimeSet;
}

bool ChoreAgent::HasResource(int32_t index) const {
    for (int32_t present : mResources) {
        if (present == index) {
            return true;
        }
    }
    return false;
}

bool ChoreAgent::AddResource(int32_t index) {
    return HasResource(index) || mResources.Push(index) != nullptr;
}

void ChoreAgent::DescribeMeta(MetaClassBuilder<ChoreAgent>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_LoadAndLockResources, &Meta::SucceedWithoutEffect>()
        .Member<&ChoreAgent::mAgentName>("mAgentName")
        .Member<&ChoreAgent::mFlags>("mFlags")
        .Member<&ChoreAgent::mResources>("mResources")
        .Member<&ChoreAgent::mAttachment>("mAttachment")
        .Member<&ChoreAgent::mAABinding>("mAABinding")
        .Member<&ChoreAgent::mAgentEnabledRule>("mAgentEnabledRule");
}
