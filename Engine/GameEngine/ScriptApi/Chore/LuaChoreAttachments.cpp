// The script functions that read and write how a chore role attaches its agent while the chore
// plays (the role's attachment settings), and that add timed keys to the role's location track,
// the keyed LocationInfo value in the control animation of the role's own resource.
//
// Edits change the loaded chore, so every later playback of it; they take effect when a chore
// is next set up. A missing chore (an empty handle or one that yields no object) or a chore
// without a role of that name changes nothing; the getter then answers nil.
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include <array>

namespace {

// Degrees to radians, as a 32-bit float: 90 gives 1.5707964.
// The behaviour bits of a location track: mixing mode 2 when the key asks for it, else 1.
constexpr uint32_t kTrackModeSet = AnimationValueInterfaceBase::eValueFlag_MixMode2;
constexpr uint32_t kTrackModeClear = AnimationValueInterfaceBase::eValueFlag_MixMode1;

// The role named by argument 2 of the chore of argument 1; null when either is missing.
ChoreAgent* AttachmentRole(const ScriptArguments& args) {
    const Handle<Chore> handle(args.Resource(1, GetMetaClassDescription<Chore>()));
    Chore* chore = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (chore == nullptr) {
        return nullptr;
    }
    const int32_t index = chore->FindAgentIndex(Symbol(args.Text(2)));
    return index < 0 ? nullptr : chore->GetAgent(index);
}

// The role's location track, made (kind 5, mover-like, the behaviour's mixing mode, named by
// the location key) and appended to the control animation when there is none. Null when the
// value under that name is not a keyed location or the track cannot be added.
KeyframedValue<LocationInfo>* LocationTrack(Animation& control, bool behaviour) {
    if (AnimationValueInterfaceBase* found = control.FindValue(Scene::kKeyStartLocation, nullptr, 0, 0)) {
        return dynamic_cast<KeyframedValue<LocationInfo>*>(found);
    }
    auto* track = new KeyframedValue<LocationInfo>();
    track->SetValueKind(ChoreAgentInst::kKind_Property);
    track->mFlags |= ChoreAgentInst::kValueFlag_MoverLike;
    track->mFlags |= behaviour ? kTrackModeSet : kTrackModeClear;
    track->mFlags &= ~(behaviour ? kTrackModeClear : kTrackModeSet);
    track->mName = Scene::kKeyStartLocation;
    if (!control.AddValue(track)) {
        delete track;
        return nullptr;
    }
    return track;
}

ENGINE_SCRIPT_API(Chores, ChoreGetAgentAttachment, "Os") {
    ChoreAgent* role = AttachmentRole(args);
    args.Clear();
    if (role == nullptr || !role->mAttachment.mbDoAttach || role->mAttachment.mAttachTo.empty()) {
        return args.PushNil();
    }
    const std::array<String, 2> names = {role->mAttachment.mAttachTo, role->mAttachment.mAttachToNode};
    return args.PushTextTable(names);
}

// An empty agent name switches the attachment off (the node name is kept as given).
ENGINE_SCRIPT_API(Chores, ChoreSetAttachmentAgent, "Osss") {
    ChoreAgent* role = AttachmentRole(args);
    const String agent = args.Text(3);
    const String node = args.Text(4);
    args.Clear();
    if (role != nullptr) {
        role->mAttachment.mbDoAttach = !agent.empty();
        role->mAttachment.mAttachTo = agent;
        role->mAttachment.mAttachToNode = node;
    }
    return 0;
}

ENGINE_SCRIPT_API(Chores, ChoreSetAttachmentPosition, "Osnnn") {
    ChoreAgent* role = AttachmentRole(args);
    const Vector3 position(args.Float(3), args.Float(4), args.Float(5));
    args.Clear();
    if (role != nullptr) {
        role->mAttachment.mAttachPos = position;
    }
    return 0;
}

// Angles in degrees, passed to SetEuler in argument order.
ENGINE_SCRIPT_API(Chores, ChoreSetAttachmentRotation, "Osnnn") {
    ChoreAgent* role = AttachmentRole(args);
    const float a = args.Float(3) * kRadiansPerDegree;
    const float b = args.Float(4) * kRadiansPerDegree;
    const float c = args.Float(5) * kRadiansPerDegree;
    args.Clear();
    if (role != nullptr) {
        Quaternion rotation = Quaternion::Identity;
        rotation.SetEuler(a, b, c);
        role->mAttachment.mAttachQuat = rotation;
    }
    return 0;
}

// Normalised on the way in; a (near) zero quaternion gives the identity.
ENGINE_SCRIPT_API(Chores, ChoreSetAttachmentQuaternion, "Osnnnn") {
    ChoreAgent* role = AttachmentRole(args);
    Quaternion rotation(args.Float(3), args.Float(4), args.Float(5), args.Float(6));
    args.Clear();
    if (role != nullptr) {
        rotation.Normalize();
        role->mAttachment.mAttachQuat = rotation;
    }
    return 0;
}

ENGINE_SCRIPT_API(Chores, ChoreSetAttachmentPreserveWorldPos, "Osb") {
    ChoreAgent* role = AttachmentRole(args);
    const bool preserve = args.Bool(3);
    args.Clear();
    if (role != nullptr) {
        role->mAttachment.mbAttachPreserveWorldPos = preserve;
    }
    return 0;
}

ENGINE_SCRIPT_API(Chores, ChoreSetAttachmentLeaveAttached, "Osb") {
    ChoreAgent* role = AttachmentRole(args);
    const bool leave = args.Bool(3);
    args.Clear();
    if (role != nullptr) {
        role->mAttachment.mbLeaveAttachedWhenComplete = leave;
    }
    return 0;
}

// ChoreAddAttachmentKey(chore, role, time, attachTo, node [, tangent [, behaviour [, position,
// rotation]]]): a key from time on placing the role's agent relative to attachTo's node (none
// when attachTo is empty). The placement is the explicit one when both position and rotation
// are given, else where the live agent of the role's name stands, else the identity; with an
// anchor it is taken into the anchor node's frame (the identity when the anchor is not found).
// The tangent argument 0-3 gives stepped, knot, smooth, flat (stepped when absent, knot for
// anything else).
ENGINE_SCRIPT_API(Chores, ChoreAddAttachmentKey, "Osnssnbvq") {
    const int count = args.Count();
    ChoreAgent* role = AttachmentRole(args);
    const Symbol roleName(args.Text(2));
    const float time = args.Float(3);
    const String attachTo = args.Text(4);
    const Symbol node(args.Text(5));
    const int32_t tangent =
        count < 6 ? static_cast<int32_t>(eTangentStepped) : ScriptManager::ToEnumFromIndex(args.State(), 6);
    const bool behaviour = count >= 7 && args.Bool(7);
    const bool explicitPlacement = count >= 9;
    Transform placement;
    if (explicitPlacement) {
        placement.mTrans = args.Vector(8);
        ScriptManager::ToQuaternion(args.State(), 9, placement.mRot);
    }
    args.Clear();
    if (role == nullptr) {
        return 0;
    }
    Agent* live = Agent::FindGlobal(roleName);
    ChoreResource* resource = role->GetAgentResource();
    if (resource == nullptr) {
        return 0;
    }
    KeyframedValue<LocationInfo>* track = LocationTrack(resource->GetControlAnimation(), behaviour);
    if (track == nullptr) {
        return 0;
    }
    if (!explicitPlacement && live != nullptr && live->mpNode) {
        placement = live->GetWorldTransform();
    }
    LocationInfo location;
    if (!attachTo.empty()) {
        location.mAttachmentAgent = attachTo;
        location.mAttachmentNode = node;
        Node* anchor = Agent::ResolveLocationNode(location, live != nullptr ? live->mpScene.Get() : nullptr);
        location.mInitialLocalTransform =
            anchor != nullptr ? placement.MakeRelativeTo(anchor->GetWorldTransform()) : Transform();
    } else {
        location.mInitialLocalTransform = placement;
    }
    // AddKey turns mode 0 into knot, keeps the keys in time order and prepares them.
    track->AddKey(time, location, tangent);
    return 0;
}

} // namespace
