/*
 * Keeps one role's list of chore resource indices and reaches the role's special resources by
 * name. The list stores positions in the owning chore's resource array, so it has to follow each
 * removal there. The agent's own resource and its two blocking resources are looked up from
 * mAgentName plus a suffix, which is why a rename must carry the resources along. Everything that
 * touches a resource goes through mpChore and yields null or false while it is unset.
 */
#include "GameEngine/Chore/ChoreAgent.h"

#include "Animation/KeyframedValueInterface.h"
#include "GameEngine/Camera/CameraKeys.h"
#include "GameEngine/Chore/Chore.h"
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

// Compares with the last element only, so the caller must guarantee that index is new or was the
// last one added. With the list {0, 3}, passing 3 changes nothing, but passing 0 would append a
// duplicate.
bool ChoreAgent::AddFreshResource(int32_t index) {
    const int32_t size = mResources.GetSize();
    return (size > 0 && mResources[size - 1] == index) || mResources.Push(index) != nullptr;
}

// Expects the index as it was before the chore's array closed the gap, and exactly one call per
// removal, since a second call would lower the larger indices again. Removing 2 from {1, 4, 2}
// leaves {1, 3}.
void ChoreAgent::RemoveResourceIndex(int32_t index) {
    // Walks from the end so that removing an element cannot move an unvisited one past the loop.
    for (int32_t slot = mResources.GetSize() - 1; slot >= 0; --slot) {
        if (mResources[slot] == index) {
            mResources.RemoveElement(slot);
        } else if (mResources[slot] > index) {
            --mResources[slot];
        }
    }
}

namespace {

String WithSuffix(const String& name, const char* suffix) {
    String result = name;
    result += suffix;
    return result;
}

// Gives the chore's resource named from (if any) the name to, keeping its length and binding.
void RenameResource(Chore* chore, const String& from, const String& to) {
    ChoreResource* resource = chore->FindResource(Symbol(from));
    if (resource != nullptr) {
        resource->SetResource(Symbol(to), resource->mhObject.GetTypeDescription(), true);
    }
}

} // namespace

void ChoreAgent::SetAgentName(const String& name) {
    // The resources are found by the old name, so they are renamed before mAgentName is
    // overwritten. Going from "A" to "B" also turns "A blocking" into "B blocking". With an empty
    // old name only the new name is stored.
    if (!mAgentName.empty() && mpChore != nullptr) {
        RenameResource(mpChore, mAgentName, name);
        RenameResource(mpChore, WithSuffix(mAgentName, kBlockingSuffix), WithSuffix(name, kBlockingSuffix));
        RenameResource(mpChore, WithSuffix(mAgentName, kPathBlockingSuffix),
                       WithSuffix(name, kPathBlockingSuffix));
    }
    mAgentName = name;
}

ChoreResource* ChoreAgent::GetAgentResource() const {
    return mpChore != nullptr ? mpChore->FindResource(Symbol(mAgentName)) : nullptr;
}

namespace {

ChoreResource* FindOrMakeBlocking(ChoreAgent& agent, const char* suffix, int32_t priority, uint32_t flag,
                                  bool create) {
    Chore* chore = agent.GetChore();
    if (chore == nullptr) {
        return nullptr;
    }
    const Symbol name(WithSuffix(agent.mAgentName, suffix));
    if (ChoreResource* present = chore->FindResource(name)) {
        // An existing resource is returned as it stands, even with create set: its priority and
        // flags are not reapplied and mResources is not touched.
        return present;
    }
    if (!create) {
        return nullptr;
    }
    const int32_t index = chore->AddResource(name, nullptr, 0, HandleBase());
    if (index < 0) {
        return nullptr;
    }
    ChoreResource* resource = chore->GetResource(index);
    resource->mControlAnimation.Clear();
    resource->mPriority = priority;
    resource->mFlags.mFlags |= flag;
    agent.AddResource(index);
    return resource;
}

} // namespace

ChoreResource* ChoreAgent::GetBlockingResource(bool create) {
    return FindOrMakeBlocking(*this, kBlockingSuffix, kBlockingPriority, ChoreResource::kFlag_Blocking,
                              create);
}

ChoreResource* ChoreAgent::GetPathBlockingResource(bool create) {
    return FindOrMakeBlocking(*this, kPathBlockingSuffix, kPathBlockingPriority,
                              ChoreResource::kFlag_PathBlocking, create);
}

bool ChoreAgent::HasActiveCameraValue() const {
    if (mpChore == nullptr) {
        return false;
    }
    for (const int32_t index : mResources) {
        // An index the chore does not recognise is skipped, and the search goes on with the rest.
        if (!mpChore->IsValidResourceIndex(index)) {
            continue;
        }
        AnimationValueInterfaceBase* value =
            mpChore->GetResource(index)->FindControlValue(CameraKeys::kActiveCamera, 5);
        // A value of another class does not end the search, as a later resource may still hold a
        // keyframed one.
        if (value != nullptr && dynamic_cast<KeyframedValueInterface*>(value) != nullptr) {
            return true;
        }
    }
    return false;
}

// mpChore is not described here, so it has to be supplied through SetChore.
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
