// ChoreAgentInst: attaching the role's agent when the chore controller enters the mix and
// detaching it when the controller leaves it. The attachment lives in the agent's location key
// (a LocationInfo in its run-time properties, inherited from the scene's entry until the agent
// gets its own); the agent's location callback moves the node whenever the key changes.
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace {

ChoreAgentInst::ChoreDrivesMoverHook gChoreDrivesMover = nullptr;

// Both parts must be empty: a location that names an agent but no node, or a node but no agent,
// counts as anchored.
bool IsUnanchored(const LocationInfo& location) {
    return location.mAttachmentAgent.empty() && location.mAttachmentNode.IsEmpty();
}

} // namespace

void ChoreAgentInst::SetChoreDrivesMoverHook(ChoreDrivesMoverHook hook) {
    gChoreDrivesMover = hook;
}

ChoreAgentInst::ChoreDrivesMoverHook ChoreAgentInst::GetChoreDrivesMoverHook() {
    return gChoreDrivesMover;
}

void ChoreAgentInst::UpdateAttachment(PlaybackController* controller) {
    Agent* agent = mpAgent;
    if (agent == nullptr || controller == nullptr || mpChoreAgent == nullptr) {
        return;
    }
    const bool active = (controller->mFlags & PlaybackController::eFlag_MixerActive) != 0;
    // Told before the attachment settings are looked at, so a role that plays a mover transform
    // without attaching is reported too. The value is looked up in this instance's own animation.
    if (active && gChoreDrivesMover != nullptr &&
        mAnimation.FindValue(Symbol(kMoverTransformName), nullptr, 0, 0) != nullptr) {
        gChoreDrivesMover(agent);
    }
    const ChoreAgent::Attachment& attachment = mpChoreAgent->mAttachment;
    if (!attachment.mbDoAttach) {
        return;
    }
    PropertySet* runtime = agent->GetRuntimeProps();
    if (runtime == nullptr || !agent->mpNode) {
        return;
    }
    const Symbol& key = Scene::kKeyStartLocation;
    Node* node = agent->mpNode.Get();
    if (active) {
        // The entry found may be the inherited one. A copy is edited and set on the run-time
        // properties, so the inherited entry keeps its value.
        const LocationInfo* current = runtime->GetKeyValue<LocationInfo>(key, true);
        if (current == nullptr) {
            return;
        }
        LocationInfo location = *current;
        // "nothing" (any case) clears the anchor.
        if (!attachment.mAttachTo.IsEqualNoCase(String("nothing"))) {
            // The name runs through the remaps of this chore and its parents, so a sub-chore
            // follows the outer chore's choice of agent. If no agent answers to the result, the
            // location keeps its previous anchor but is still written below.
            const String targetName =
                mpOwner != nullptr ? mpOwner->RemapName(attachment.mAttachTo, true) : attachment.mAttachTo;
            Agent* target = Agent::Find(Symbol(targetName), agent->mpScene.Get(), false);
            if (target != nullptr) {
                location.mAttachmentAgent = target->mName;
                location.mAttachmentNode = Symbol(attachment.mAttachToNode);
                location.mInitialLocalTransform = Transform(attachment.mAttachQuat, attachment.mAttachPos);
                if (attachment.mbAttachPreserveWorldPos) {
                    // The anchor is resolved from the agent and node set just above, so those must
                    // come first. With an unrotated node at x = 5 and anchor at x = 3 the offset
                    // becomes 2; without an anchor the authored offset stays.
                    if (Node* anchor = Agent::ResolveLocationNode(location, agent->mpScene.Get())) {
                        location.mInitialLocalTransform =
                            node->GetWorldTransform().MakeRelativeTo(anchor->GetWorldTransform());
                    }
                }
            }
        } else {
            location.mAttachmentAgent = String();
            location.mAttachmentNode = Symbol();
        }
        runtime->SetKeyValue(key, location);
        runtime->RunPendingCallbacks(true);
        return;
    }
    if (attachment.mbLeaveAttachedWhenComplete) {
        return;
    }
    // Read before the key changes, since the location callback moves the node.
    const Transform world = node->GetWorldTransform();
    // Stays true when the agent's scene properties can't be loaded or hold no location entry.
    bool sceneUnanchored = true;
    if (PropertySet* sceneProps = PropertySet::LoadSet(agent->GetSceneProperties())) {
        if (const LocationInfo* placed = sceneProps->GetKeyValue<LocationInfo>(key, true)) {
            sceneUnanchored = IsUnanchored(*placed);
        }
    }
    if (runtime->FindOwnKeyInfo(key) != nullptr && sceneUnanchored) {
        // Back to the scene's own (unanchored) location, the node kept where it stands.
        runtime->RemoveKey(key);
        if (PropertySet* props = agent->GetAgentProps()) {
            props->CallAllCallbacks();
        }
        if (node->CanChangeTransform(nullptr)) {
            Node* parent = node->GetParent();
            node->SetLocalTransformRaw(parent != nullptr ? world.MakeRelativeTo(parent->GetWorldTransform())
                                                         : world);
            node->Invalidate(nullptr, true);
        }
        return;
    }
    // Reached when the scene's entry is anchored or the agent has no key of its own. The new key
    // names no anchor and hides the scene's entry, so the world transform can serve as the local
    // one.
    LocationInfo detached;
    detached.mInitialLocalTransform = world;
    runtime->SetKeyValue(key, detached);
    runtime->RunPendingCallbacks(true);
}
