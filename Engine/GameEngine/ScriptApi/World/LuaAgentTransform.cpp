// The script functions over where agents are: the local and world position and rotation of an
// agent's root node, turning toward a point, the forward and right directions; attaching and
// detaching agents, walking what is attached to what, and carrying points and directions
// between an agent's frame and the world.
//
// Rotations cross as Euler angles in degrees (x, y, z), built as qY(y) qZ(z) qX(x). A local
// transform is changed only while no blocking listener holds the node; a change drops the
// node's cached world transform and its children's. Attaching goes through the agent's stored
// start location, so an attachment has the form scenes store.
//
// Joints: the functions that take a joint or node name look it up in the agent's skeleton
// instance (the skeleton's entry, then the instance's record of that name).
#include "Core/Math/MathConstants.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Mover.h"

#include "lua.h"

#include <cmath>
#include <vector>

namespace {

int PushVector(const ScriptArguments& args, const Vector3& vector) {
    ScriptManager::PushVector3(args.State(), vector);
    return 1;
}

// The agent of position index when it has a root node; null otherwise.
Agent* PlacedAgent(const ScriptArguments& args, int index) {
    Agent* agent = args.AgentArg(index);
    return agent != nullptr && agent->mpNode ? agent : nullptr;
}

Quaternion TransformRotationFromDegrees(const Vector3& degrees) {
    Quaternion rotation;
    rotation.SetEuler(degrees.x * kRadiansPerDegree, degrees.y * kRadiansPerDegree,
                      degrees.z * kRadiansPerDegree);
    return rotation;
}

Vector3 DegreesOf(const Quaternion& rotation) {
    Vector3 angles(0.0f, 0.0f, 0.0f);
    rotation.GetEuler(angles.x, angles.y, angles.z);
    return angles * kDegreesPerRadian;
}

// The node a joint name gives: the root node for an absent or empty name; the joint's node
// when the agent's skeleton has a joint of that name; null otherwise.
Node* JointNode(Agent& agent, const String& joint) {
    if (joint.empty()) {
        return agent.mpNode.Get();
    }
    SkeletonInstance* skeleton = SkeletonInstance::Of(&agent);
    Skeleton* resource = skeleton != nullptr ? skeleton->GetSkeleton() : nullptr;
    if (resource == nullptr) {
        return nullptr;
    }
    const Symbol name(joint);
    SklNodeData* record = resource->FindEntryIndex(name) >= 0 ? skeleton->FindNodeEntry(name) : nullptr;
    return record != nullptr ? record->mpNode.Get() : nullptr;
}

// Replaces part of the node's local transform unless a blocking listener holds it; the change
// drops the cached world transforms below the node.
template <typename Edit>
void EditLocalTransform(Node& node, Edit edit) {
    if (!node.CanChangeTransform(nullptr)) {
        return;
    }
    Transform local = node.GetLocalTransform();
    edit(local);
    node.SetLocalTransformRaw(local);
    node.Invalidate(nullptr, false);
}

void SetLocalRotation(Node& node, const Quaternion& rotation) {
    EditLocalTransform(node, [&](Transform& local) { local.mRot = rotation; });
}

void SetLocalTranslation(Node& node, const Vector3& translation) {
    EditLocalTransform(node, [&](Transform& local) { local.mTrans = translation; });
}

// The mover's adopt flag: the mover's next update takes the node's transform as its reference
// instead of a movement. An agent without a mover has nothing to adopt.
void SetMoverAdopt(Agent& agent, bool adopt) {
    if (Mover* mover = Mover::Get(&agent, false)) {
        mover->SetAdoptNodeTransform(adopt);
    }
}

// Whether the agent's mover played active transform keys in this frame's mover pass.
bool IsDrivenByTransformKeys(Agent& agent) {
    return Mover::IsAgentDrivenByTransformKeys(agent.mNameSymbol);
}

// --- Position and rotation ---

ENGINE_SCRIPT_API(AgentsMovies, AgentGetPos, "Os") {
    Agent* agent = PlacedAgent(args, 1);
    const String joint = args.Text(2);
    args.Clear();
    Node* node = agent != nullptr ? JointNode(*agent, joint) : nullptr;
    return node != nullptr ? PushVector(args, node->GetLocalTransform().mTrans) : args.PushNil();
}

// The agent's mover (made when missing) stops or resumes applying its values.
ENGINE_SCRIPT_API(AgentsMovies, AgentEnableMover, "Ob") {
    Agent* agent = PlacedAgent(args, 1);
    const bool enable = args.Bool(2);
    args.Clear();
    if (Mover* mover = agent != nullptr ? Mover::Get(agent, true) : nullptr) {
        mover->SetAgent(agent);
        mover->SetEnabled(enable);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetPos, "Ovb") {
    Agent* agent = PlacedAgent(args, 1);
    const Vector3 position = args.Vector(2);
    const bool adopt = args.Bool(3);
    args.Clear();
    if (agent != nullptr) {
        SetLocalTranslation(*agent->mpNode, position);
        SetMoverAdopt(*agent, adopt);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetRot, "Os") {
    Agent* agent = PlacedAgent(args, 1);
    const String joint = args.Text(2);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    Node* node = JointNode(*agent, joint);
    return PushVector(args, node != nullptr ? DegreesOf(node->GetLocalTransform().mRot) : Vector3(0, 0, 0));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetQuat, "Os") {
    Agent* agent = PlacedAgent(args, 1);
    const String joint = args.Text(2);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    Node* node = JointNode(*agent, joint);
    if (node == nullptr) {
        return 0;
    }
    ScriptManager::PushQuaternion(args.State(), node->GetLocalTransform().mRot);
    return 1;
}

void SetRotation(const ScriptArguments& args, const Quaternion& rotation, bool onlyWithoutKeys) {
    Agent* agent = PlacedAgent(args, 1);
    const String joint = args.Text(3);
    args.Clear();
    if (agent == nullptr || (onlyWithoutKeys && IsDrivenByTransformKeys(*agent))) {
        return;
    }
    if (Node* node = JointNode(*agent, joint)) {
        SetLocalRotation(*node, rotation);
    }
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetRot, "Ovs") {
    SetRotation(args, TransformRotationFromDegrees(args.Vector(2)), false);
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetRotFromQuat, "Oqs") {
    SetRotation(args, args.Quat(2), false);
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetRotIfNoActiveTransformKeys, "Ovs") {
    SetRotation(args, TransformRotationFromDegrees(args.Vector(2)), true);
    return 0;
}

void IncrementRotation(const ScriptArguments& args, const Vector3& axis, float degrees) {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return;
    }
    Quaternion increment;
    increment.SetAxisAngle(axis, degrees * kRadiansPerDegree);
    SetLocalRotation(*agent->mpNode, agent->mpNode->GetLocalTransform().mRot * increment);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIncYRot, "On") {
    IncrementRotation(args, Vector3(0.0f, 1.0f, 0.0f), args.Float(2));
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIncRot, "Ovn") {
    IncrementRotation(args, args.Vector(2), args.Float(3));
    return 0;
}

// Scripts call this in tight loops. The agent position takes any value ("a"): the agent
// reader already answers every value that is no name and no live agent's table as a missing
// agent, so a check of its kind first would only look the table's binding up twice.
ENGINE_SCRIPT_API(AgentsMovies, AgentGetWorldPos, "as") {
    Agent* agent = PlacedAgent(args, 1);
    // A named node is a skeleton instance's entry: a joint, else a node added to the instance.
    // An empty name, like none, means the root node, as for every node-name argument here.
    const String name = args.Text(2);
    const bool named = !name.empty();
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    if (!named) {
        return PushVector(args, agent->mpNode->GetWorldPosition());
    }
    SkeletonInstance* skeleton = SkeletonInstance::Of(agent);
    SklNodeData* entry = skeleton != nullptr ? skeleton->FindAnyNodeEntry(Symbol(name)) : nullptr;
    return entry != nullptr && entry->mpNode ? PushVector(args, entry->mpNode->GetWorldPosition())
                                             : args.PushNil();
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetWorldPos, "Ov") {
    Agent* agent = PlacedAgent(args, 1);
    const Vector3 position = args.Vector(2);
    args.Clear();
    if (agent != nullptr) {
        agent->mpNode->SetWorldPosition(position, false);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetWorldRot, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    return agent != nullptr ? PushVector(args, DegreesOf(agent->GetWorldRotation())) : args.PushNil();
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetWorldRotQuat, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushQuaternion(args.State(), agent->GetWorldRotation());
    return 1;
}

void SetWorldRotation(const ScriptArguments& args, const Quaternion& world) {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return;
    }
    Node& node = *agent->mpNode;
    Node* parent = node.GetParent();
    SetLocalRotation(node, parent != nullptr ? parent->GetWorldTransform().mRot.Conjugate() * world : world);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetWorldRot, "Ov") {
    SetWorldRotation(args, TransformRotationFromDegrees(args.Vector(2)));
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetWorldRotFromQuat, "Oq") {
    SetWorldRotation(args, args.Quat(2));
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentHasNode, "Os") {
    Agent* agent = PlacedAgent(args, 1);
    const String joint = args.Text(2);
    const bool found = agent != nullptr && !joint.empty() && JointNode(*agent, joint) != nullptr;
    args.Clear();
    return args.PushBool(found);
}

// A point with a component that is not finite has no direction from the agent: turning toward
// it leaves the agent as it is, so its rotation never becomes a non-number that its children,
// picking and drawing would inherit.
bool IsFinitePoint(const Vector3& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentFacePos, "Ovb") {
    Agent* agent = PlacedAgent(args, 1);
    const Vector3 point = args.Vector(2);
    const bool adopt = args.Bool(3);
    args.Clear();
    if (agent != nullptr && IsFinitePoint(point)) {
        agent->mpNode->LookAtWorldPoint(point);
        SetMoverAdopt(*agent, adopt);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentTurnTowards, "Onv") {
    Agent* agent = PlacedAgent(args, 1);
    const float degreesPerSecond = args.Float(2);
    const Vector3 point = args.Vector(3);
    args.Clear();
    if (agent == nullptr || !IsFinitePoint(point)) {
        return args.PushBool(false);
    }
    const float largestStep = degreesPerSecond * kRadiansPerDegree * GameEngine::GetFrameDelta();
    // A step that is not a number (a NaN speed, or an infinite one while paused) turns nothing.
    if (std::isnan(largestStep)) {
        return args.PushBool(false);
    }
    const Transform& world = agent->GetWorldTransform();
    const Vector3 local = Vector3::RotateByQuaternion(point - world.mTrans, world.mRot.Conjugate());
    const float yaw = std::atan2(local.x, local.z);
    bool facing = false;
    float turn = 0.0f;
    if (largestStep > std::fabs(yaw)) {
        turn = yaw;
        facing = true;
    } else if (yaw != 0.0f) {
        turn = yaw > 0.0f ? largestStep : -largestStep;
    }
    Quaternion step;
    step.SetEuler(0.0f, turn, 0.0f);
    SetLocalRotation(*agent->mpNode, agent->mpNode->GetLocalTransform().mRot * step);
    return args.PushBool(facing);
}

int PushDirection(const ScriptArguments& args, const Vector3& axis) {
    Agent* agent = PlacedAgent(args, 1);
    // The world direction only for exactly two arguments, the second true.
    const bool world = args.Count() == 2 && args.Bool(2);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    const Quaternion& rotation = world ? agent->GetWorldRotation() : agent->mpNode->GetLocalTransform().mRot;
    return PushVector(args, Vector3::RotateByQuaternion(axis, rotation));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetForwardVec, "Ob") {
    return PushDirection(args, Vector3(0.0f, 0.0f, 1.0f));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetRightVec, "Ob") {
    return PushDirection(args, Vector3(-1.0f, 0.0f, 0.0f));
}

// --- Hierarchy ---

Agent* ParentAgent(Agent& agent) {
    Node* parent = agent.mpNode ? agent.mpNode->GetParent() : nullptr;
    return parent != nullptr ? parent->GetAgent() : nullptr;
}

// The parent's node of that name: a joint of its skeleton, else its root node or a node below
// it, depth first. Agent::FindNode also searches the root node's later siblings, which are other
// agents attached beside the parent, not the parent's nodes.
Node* ParentNodeNamed(Agent& parent, const Symbol& name) {
    if (SkeletonInstance* skeleton = SkeletonInstance::Of(&parent)) {
        if (SklNodeData* joint = skeleton->FindNodeEntry(name); joint != nullptr && joint->mpNode) {
            return joint->mpNode.Get();
        }
    }
    Node* root = parent.mpNode.Get();
    if (root->mName == name) {
        return root;
    }
    Node* first = root->GetFirstChild();
    return first != nullptr ? first->FindByName(name) : nullptr;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentAttach, "OOb") {
    Agent* agent = PlacedAgent(args, 1);
    Agent* parent = PlacedAgent(args, 2);
    const bool keepWorld = args.BoolIfGiven(3, true);
    args.Clear();
    if (agent != nullptr && parent != nullptr) {
        agent->SetLocation(parent->mpNode.Get(), keepWorld);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentAttachToNode, "OOkb") {
    Agent* agent = PlacedAgent(args, 1);
    Agent* parent = PlacedAgent(args, 2);
    const Symbol nodeName = args.Key(3);
    const bool keepWorld = args.BoolIfGiven(4, true);
    args.Clear();
    if (agent == nullptr || parent == nullptr) {
        return 0;
    }
    if (Node* node = ParentNodeNamed(*parent, nodeName)) {
        agent->SetLocation(node, keepWorld);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentDetach, "Ob") {
    Agent* agent = PlacedAgent(args, 1);
    const bool keepWorld = args.BoolIfGiven(2, true);
    args.Clear();
    if (agent != nullptr) {
        agent->ClearLocation(keepWorld);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsAncestor, "OO") {
    Agent* agent = args.AgentArg(1);
    Agent* candidate = args.AgentArg(2);
    args.Clear();
    if (agent == nullptr || candidate == nullptr) {
        return args.PushNil();
    }
    // Nodes never form a cycle, so the walk ends.
    for (Agent* above = ParentAgent(*agent); above != nullptr; above = ParentAgent(*above)) {
        if (above == candidate) {
            return args.PushBool(true);
        }
    }
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetParent, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return args.PushAgent(agent != nullptr ? ParentAgent(*agent) : nullptr);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetParentNode, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    Node* parent = agent != nullptr ? agent->mpNode->GetParent() : nullptr;
    return parent != nullptr ? args.PushKey(parent->mName) : args.PushNil();
}

// The agents owning the root node's children, other than the agent itself, in child order.
void AttachedChildren(Agent& agent, std::vector<Agent*>& out, bool firstOnly) {
    for (Node* child = agent.mpNode->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        Agent* owner = child->GetAgent();
        if (owner != nullptr && owner != &agent) {
            out.push_back(owner);
            if (firstOnly) {
                return;
            }
        }
    }
}

ENGINE_SCRIPT_API(AgentsMovies, AgentHasChild, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    std::vector<Agent*> children;
    AttachedChildren(*agent, children, true);
    return args.PushBool(!children.empty());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetChild, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    std::vector<Agent*> children;
    if (agent != nullptr) {
        AttachedChildren(*agent, children, true);
    }
    return args.PushAgent(children.empty() ? nullptr : children.front());
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetChildren, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    std::vector<Agent*> children;
    AttachedChildren(*agent, children, false);
    return args.PushAgentTable(children);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetAttachments, "O") {
    Agent* agent = PlacedAgent(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    // Breadth first over the agent's own nodes; another agent's node is reported and not
    // entered, so what is attached to an attachment is not listed.
    std::vector<Node*> work{agent->mpNode.Get()};
    std::vector<Agent*> found;
    for (size_t index = 0; index < work.size(); ++index) {
        Node* node = work[index];
        Agent* owner = node->GetAgent();
        if (owner == agent) {
            for (Node* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
                work.push_back(child);
            }
        } else if (owner != nullptr) {
            found.push_back(owner);
        }
    }
    return args.PushAgentTable(found);
}

// --- Space conversion ---

int PushConverted(const ScriptArguments& args, bool toWorld, bool withTranslation) {
    Agent* agent = PlacedAgent(args, 1);
    const Vector3 value = args.Vector(2);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    const Transform& world = agent->GetWorldTransform();
    if (toWorld) {
        const Vector3 rotated = Vector3::RotateByQuaternion(value, world.mRot);
        return PushVector(args, withTranslation ? rotated + world.mTrans : rotated);
    }
    const Vector3 moved = withTranslation ? value - world.mTrans : value;
    return PushVector(args, Vector3::RotateByQuaternion(moved, world.mRot.Conjugate()));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentLocalToWorld, "Ov") {
    return PushConverted(args, true, true);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentWorldToLocal, "Ov") {
    return PushConverted(args, false, true);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentRotateToWorld, "Ov") {
    return PushConverted(args, true, false);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentRotateToLocal, "Ov") {
    return PushConverted(args, false, false);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetAnglesTo, "Ovv") {
    Agent* agent = PlacedAgent(args, 1);
    const Vector3 point = args.Vector(2);
    const Vector3 offset = args.Vector(3);
    args.Clear();
    if (agent == nullptr) {
        args.PushNumber(0.0);
        return 1 + args.PushNumber(0.0);
    }
    const Transform& world = agent->GetWorldTransform();
    const Vector3 direction =
        Vector3::RotateByQuaternion(point - (world.mTrans + offset), world.mRot.Conjugate());
    const Polar polar = Polar::FromVector3(direction);
    args.PushNumber(polar.mTheta * kDegreesPerRadian);
    return 1 + args.PushNumber(polar.mPhi * kDegreesPerRadian);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentDistanceToAgent, "OO") {
    Agent* first = PlacedAgent(args, 1);
    Agent* second = PlacedAgent(args, 2);
    args.Clear();
    if (first == nullptr || second == nullptr) {
        return args.PushNumber(0.0);
    }
    const Vector3 between = first->GetWorldPosition() - second->GetWorldPosition();
    return args.PushNumber(std::sqrt(between.LengthSquared()));
}

} // namespace
