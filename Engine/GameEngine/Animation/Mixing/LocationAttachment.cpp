/*
 * Turns an agent name and an optional joint into a scene node and its world transform, using one
 * process-wide query pointer for the joint lookup; SetJointNodeQuery has to run before joint names
 * resolve to more than the agent's own node.
 */
#include "GameEngine/Animation/Mixing/LocationAttachment.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"

namespace {

LocationAttachment::JointNodeQuery gJointNodeQuery = nullptr;

} // namespace

namespace LocationAttachment {

void SetJointNodeQuery(JointNodeQuery query) {
    gJointNodeQuery = query;
}

JointNodeQuery GetJointNodeQuery() {
    return gJointNodeQuery;
}

Ptr<Node> GetAttachmentNode(const String& agentName, const Symbol& joint) {
    if (agentName.empty()) {
        return Ptr<Node>();
    }
    Agent* agent = Agent::FindGlobal(Symbol(agentName));
    if (agent == nullptr) {
        return Ptr<Node>();
    }
    if (!joint.IsEmpty() && gJointNodeQuery != nullptr) {
        Ptr<Node> node = gJointNodeQuery(*agent, joint);
        if (node) {
            return node;
        }
    }
    return agent->mpNode;
}

bool Resolve(const String& agent, const Symbol& joint, Transform& nodeWorld) {
    Ptr<Node> node = GetAttachmentNode(agent, joint);
    if (!node) {
        // nodeWorld is left untouched here, so a caller may use it only after true.
        return false;
    }
    nodeWorld = node->GetWorldTransform();
    return true;
}

} // namespace LocationAttachment
