// Where a location's anchor is in the scene: the agent a LocationInfo names (found globally by
// name) and, when it names a joint, that joint's node. This is the attachment resolver the
// location blending of the animated values asks (LocationInfoBlend::SetAttachmentResolver), so
// keyed and mixed locations follow moving anchors.
//
// Joints are found through a query that skeleton instances install; without one, or when the
// query finds no such joint, a joint name resolves to the agent's own node. An agent name that
// names no agent resolves to nothing (the location is then world-relative).
//
// Threads: main thread (reads scenes); the query is set at start-up.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Scene/Node.h"

class Agent;

namespace LocationAttachment {

// The node of joint of agent's skeleton; null when the agent has no such joint (or no skeleton).
using JointNodeQuery = Ptr<Node> (*)(Agent& agent, const Symbol& joint);
// Null removes the query.
void SetJointNodeQuery(JointNodeQuery query);
JointNodeQuery GetJointNodeQuery();

// The anchor node of agent and joint (the empty Symbol: the agent's own node); null when no
// agent has that name.
Ptr<Node> GetAttachmentNode(const String& agent, const Symbol& joint);

// The resolver installed for location blending: the anchor node's world transform (recomputed
// when stale); false when nothing resolves.
bool Resolve(const String& agent, const Symbol& joint, Transform& nodeWorld);

} // namespace LocationAttachment
