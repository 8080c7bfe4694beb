// The walk animator's companions: the look-at target agent ("obj_lookAt" + the agent's name), the
// shadow agent (the agent's name + "_shadow") and the look-here node on the skeleton. Each is made
// at most once per name and found again by name; the walk animator keeps no field for them.
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

namespace {

// Engine preference: scripts make the look-at targets.
constexpr uint64_t kScriptLookAtTargetsKey = 0x3619B30FCD406D18ull;
constexpr const char* kGenerateLookAtTargets = "GenerateLookAtTargets";
constexpr const char* kShadowOffsetKey = "Shadow Offset";
constexpr const char* kRuntimeVisibleKey = "Runtime: Visible";

// The empty test comes first, so EnsureLoaded is reached only through a handle that refers to
// something. Both setters below rely on a true result before they use the properties.
bool Loads(const Handle<PropertySet>& handle) {
    return !handle.IsEmpty() && handle.EnsureLoaded();
}

// Makes name in agent's scene from props at position and attaches it to agent's node; null when
// the scene already holds an agent of that name.
Agent* CreateCompanion(Agent& agent, const String& name, const Handle<PropertySet>& props,
                       const Vector3& position) {
    Scene* scene = agent.mpScene.Get();
    // An existing agent of that name yields null, not that agent. A second call with different
    // properties therefore leaves the first companion as it was, and callers can't tell this case
    // from a failed creation.
    if (scene == nullptr || Agent::Find(Symbol(name), scene, false) != nullptr) {
        return nullptr;
    }
    Agent* companion =
        scene->CreateAgent(name, props, position, Quaternion::Identity, true, false, Map<String, String>());
    // Attaching needs a node on both sides. If either is missing, the companion is still returned,
    // just unattached.
    if (companion != nullptr && companion->mpNode && agent.mpNode) {
        companion->mpNode->AttachTo(agent.mpNode.Get(), false);
    }
    return companion;
}

} // namespace

// The target is made either by script or by the engine, never by both. Once the preference is true
// and the script function is defined, the method returns from that branch even if the function
// could not be pushed.
void WalkAnimator::SetLookAtTargetProperties(Handle<PropertySet> props) {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !Loads(props)) {
        return;
    }
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    // The lookup gives a pointer, so a missing key is null rather than false. Missing and false
    // both lead to the engine's own creation below.
    const bool* byScript = preferences != nullptr
                               ? preferences->GetKeyValue<bool>(Symbol(kScriptLookAtTargetsKey), true)
                               : nullptr;
    if (byScript != nullptr && *byScript && ScriptManager::IsFunctionDefined(kGenerateLookAtTargets)) {
        // Starts at 0 so that a failed push can be told apart: a nonzero index afterwards is taken
        // to mean that one value was left on the Lua stack, and the pop below removes it.
        int index = 0;
        lua_State* state = ScriptManager::GetState();
        if (state != nullptr && ScriptManager::PushGlobalFunction(kGenerateLookAtTargets, index)) {
            // The script function receives the agent first and the properties second, so this push
            // order is its parameter order. The second push takes the address of the local
            // parameter, which lives until this method returns.
            ScriptManager::PushReflectedValue(state, agent, GetMetaClassDescription<Agent>());
            ScriptManager::PushReflectedValue(state, &props, GetMetaClassDescription<Handle<PropertySet>>());
            ScriptManager::CallFunctionAt(state, index);
        } else if (state != nullptr && index != 0) {
            lua_pop(state, 1);
        }
        return;
    }
    Vector3 position;
    PropertySet* runtime = agent->GetRuntimeProps();
    // Without runtime properties or without the key, position keeps its default-constructed value.
    const Vector3* keyed =
        runtime != nullptr
            ? runtime->GetKeyValue<Vector3>(Symbol(WalkAnimatorModuleKeys::kLookAtTargetPosition), true)
            : nullptr;
    if (keyed != nullptr) {
        position = *keyed;
    }
    CreateCompanion(*agent, EngineNames::kObjLookAt + agent->mName, props, position);
}

void WalkAnimator::SetShadowProperties(Handle<PropertySet> props) {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !Loads(props)) {
        return;
    }
    // Used when the properties hold no shadow offset: the shadow is then created at 0.001 along y.
    // A keyed offset replaces all three components, it is not added to this one.
    Vector3 offset(0.0f, 0.001f, 0.0f);
    PropertySet* set = props.GetObject();
    if (const Vector3* keyed = set->GetKeyValue<Vector3>(Symbol(kShadowOffsetKey), true)) {
        offset = *keyed;
    }
    Agent* shadow = CreateCompanion(*agent, agent->mName + "_shadow", props, offset);
    // Null when the shadow already existed as well as when creation failed, so visibility is
    // copied only for a shadow made by this very call.
    PropertySet* shadowRuntime = shadow != nullptr ? shadow->GetRuntimeProps() : nullptr;
    PropertySet* ownerRuntime = agent->GetRuntimeProps();
    if (shadowRuntime != nullptr && ownerRuntime != nullptr) {
        const bool* visible = ownerRuntime->GetKeyValue<bool>(Symbol(kRuntimeVisibleKey), true);
        // An owner without the visibility key counts as not visible, so false is written to the
        // shadow.
        shadowRuntime->SetKeyValue(Symbol(kRuntimeVisibleKey), visible != nullptr && *visible);
    }
}

void WalkAnimator::SetLookHereOffset(const Vector3& offset) {
    Agent* agent = mpAgent.Get();
    // Testing the agent's node here also covers the reparenting at the end, which uses that node
    // without another check.
    SkeletonInstance* skeleton = agent != nullptr && agent->mpNode
                                     ? agent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false)
                                     : nullptr;
    if (skeleton == nullptr) {
        return;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    const String* keyed =
        props != nullptr ? props->GetKeyValue<String>(Symbol(WalkAnimatorModuleKeys::kLookHereNode), true)
                         : nullptr;
    // The properties may name the node; otherwise it is "LookHere". Since the node is found before
    // it is added, calling again with the same name moves the same node.
    SklExtraNodeData* extra =
        skeleton->FindOrAddExtraNode(Symbol(keyed != nullptr ? *keyed : String("LookHere")), true);
    if (extra == nullptr || !extra->mpNode) {
        return;
    }
    Node* node = extra->mpNode.Get();
    // Only the translation is replaced; the rest of the local transform is read back and kept.
    // When the node refuses changes, the offset is dropped but the reparenting below still
    // happens.
    if (node->CanChangeTransform(nullptr)) {
        Transform local = node->GetLocalTransform();
        local.mTrans = offset;
        node->SetLocalTransformRaw(local);
        node->Invalidate(nullptr, false);
    }
    // Keeping the local transform makes the offset relative to the agent's node: with (0, 1.6, 0)
    // the node sits 1.6 along that node's y axis.
    node->SetParentKeepLocal(agent->mpNode.Get());
}

void WalkAnimator::SetAnimationNameSet(const Set<String>& names) {
    Agent* agent = mpAgent.Get();
    // The new set replaces the manager's old one whole, so names from an earlier call that are
    // missing from this one are gone.
    if (AnimationManager* manager = AnimationManager::Get(agent, true)) {
        manager->SetAgent(agent);
        manager->mNameSet = names;
    }
}
