/*
 * Plays a sound event whenever a watched foot of an agent comes down. SetAgent binds setters to
 * the agent's property set and runs them, which fills the heights, volume, banks and monitors.
 * Update then tests the monitors and hands a landing to PlayFootstepAt, which looks up the ground
 * material, and PlayFromBank, which picks the event and starts it. The module functions at the end
 * build the default properties and hang the object on an agent's root node.
 */
#include "GameEngine/Sound/Footsteps/Footsteps2.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundSource.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol Footsteps2::kFootDownHeightKey(0xDA9692FADAA859EBull);
const Symbol Footsteps2::kFootUpHeightKey(0xFA67A8F99D19B481ull);
const Symbol Footsteps2::kVolumeKey(0x902A8A9674F6C3CDull);
const Symbol Footsteps2::kBankKey(0xAFF34873C39F7D8Aull);
const Symbol Footsteps2::kFootNodesKey(0xDC77ED0D4B77CFC0ull);
const Symbol Footsteps2::kDefaultBankKey(0x91A29F9DD99D9F27ull);
const Symbol Footsteps2::kBanksKey(0xADECC41CDDF23428ull);

namespace {

void DeleteFootsteps2(void* object) {
    delete static_cast<Footsteps2*>(object);
}

// Only the module makes these objects: the description neither makes nor copies one, so it
// destroys none in place either. Storage handed to its construct or copy holds no object (a
// script value or a skipped stream value is such storage), and running the destructor there would
// unlink a Periodic that was never linked. Objects the module made go through Delete.
constexpr MetaObjectFunctions kFootsteps2ObjectFunctions = {
    nullptr, &DeleteFootsteps2, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

Footsteps2::~Footsteps2() {
    // The callbacks are bound to this object, so they go first: a property change after
    // destruction would otherwise call into freed memory.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    mMonitors.clear();
    mpAgent = nullptr;
}

void Footsteps2::SetAgent(Agent* agent) {
    // Must run before mpAgent is overwritten, because the old agent is the only way to the
    // property set that still holds the earlier callbacks.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kFootDownHeightKey, MakeMethodDelegate(this, &Footsteps2::OnFootDownHeight));
    props->AddKeyCallback(kFootUpHeightKey, MakeMethodDelegate(this, &Footsteps2::OnFootUpHeight));
    props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &Footsteps2::OnVolume));
    props->AddKeyCallback(kBankKey, MakeMethodDelegate(this, &Footsteps2::OnBank));
    props->AddKeyCallback(kFootNodesKey, MakeMethodDelegate(this, &Footsteps2::OnFootNodes));
    props->AddKeyCallback(kDefaultBankKey, MakeMethodDelegate(this, &Footsteps2::OnDefaultBank));
    props->AddKeyCallback(kBanksKey, MakeMethodDelegate(this, &Footsteps2::OnBanks));
    // Brings in the values the set already holds. mpAgent has to be assigned by now, since
    // OnFootNodes rebuilds the monitors by searching that agent.
    props->CallAllCallbacks(this);
}

void Footsteps2::OnFootNodes(const DCArray<Symbol>& names) {
    mFootNodeNames = names;
    RebuildMonitors();
}

void Footsteps2::OnBanks(const BankMap& banks) {
    // Skips the copy when the caller passes this object's own map, for example one obtained
    // through GetBanks.
    if (&banks != &mBanks) {
        mBanks = banks;
    }
}

void Footsteps2::RebuildMonitors() {
    // Cleared before the agent test, so that losing the agent also drops the old nodes.
    mMonitors.clear();
    Agent* agent = mpAgent.Get();
    if (agent == nullptr) {
        return;
    }
    for (const Symbol& name : mFootNodeNames) {
        // A name without a node is skipped silently, and a name listed twice gets two monitors and
        // so two sounds per landing. Monitors start as down, so a foot already on the ground makes
        // no sound until it has risen above the up height and come back.
        if (Ptr<Node> node = agent->FindNode(name)) {
            mMonitors.push_back({node, true});
        }
    }
}

void Footsteps2::Update() {
    // A step plays at once; playing never changes the monitors, so the walk may hold references.
    for (Monitor& monitor : mMonitors) {
        // The time and the local position come from the node's own agent, while the material and
        // the scene of the sound come from mpAgent. A node that is gone or has no agent is passed
        // over and its monitor keeps its state.
        Node* node = monitor.mpNode.Get();
        Agent* agent = node != nullptr ? node->GetAgent() : nullptr;
        if (agent == nullptr || !agent->mpNode ||
            FootstepGround::GetSceneFrameTime(agent) < FootstepGround::kMinSceneTime) {
            continue;
        }
        const Vector3 local = FootstepGround::GetFootLocalPosition(agent, node);
        // With the defaults 0.05 and 0.075, a down foot at heights 0.06, 0.08, 0.06, 0.04 stays
        // down, goes up, stays up, then lands and plays once. The gap between the limits keeps
        // small jitter from repeating the step.
        if (FootstepGround::StepHysteresis(monitor.mbDown, local.y, mFootDownHeight, mFootUpHeight)) {
            PlayFootstepAt(node->GetWorldPosition());
        }
    }
}

void Footsteps2::PlayFootstepAt(const Vector3& position) {
    PlayFromBank(position, mBankName, FootstepGround::GetGroundMaterial(mpAgent.Get()));
}

void Footsteps2::PlayFromBank(const Vector3& position, const Symbol& bankName, int32_t material) {
    // An empty or unknown bank name leaves the default bank in place.
    const Footsteps2FootstepBank* bank = &mDefaultBank;
    if (!bankName.IsEmpty()) {
        auto found = mBanks.find(bankName);
        if (found != mBanks.end()) {
            bank = &found->second;
        }
    }
    const SoundEventName<0>* event = &bank->mEventName;
    if (material != FootstepGround::kDefaultMaterial) {
        SoundFootstepsEnumMaterial key;
        key.mVal = material;
        auto found = bank->mMaterialMap.find(key);
        if (found == bank->mMaterialMap.end()) {
            // The retry with the default material skips this map lookup and uses mEventName, so
            // the recursion goes one level deep at most.
            PlayFromBank(position, mBankName, FootstepGround::kDefaultMaterial);
            return;
        }
        event = &found->second;
    }
    // An empty event name ends the step in silence, without a retry on the default material.
    if (event->mEventGuid.IsEmpty()) {
        return;
    }
    const Handle<SoundEventData> handle = SoundEventData::GetHandle(event->mEventGuid);
    // An event that cannot be loaded gets one retry with the default material; if that one fails
    // too, nothing plays.
    if (handle.IsEmpty() || !handle.EnsureLoaded()) {
        if (material != FootstepGround::kDefaultMaterial) {
            PlayFromBank(position, mBankName, FootstepGround::kDefaultMaterial);
        }
        return;
    }
    SoundSystem* system = SoundSystem::Get();
    if (system == nullptr) {
        return;
    }
    Agent* agent = mpAgent.Get();
    SoundSource source;
    source.SetHandle(handle);
    PlaybackControllerPlayTarget target;
    target.mpScene = agent != nullptr ? agent->mpScene : Ptr<Scene>();
    target.mPosition[0] = position.x;
    target.mPosition[1] = position.y;
    target.mPosition[2] = position.z;
    target.mbPositionGiven = true;
    target.mContribution = mVolume;
    target.mbStartNow = true;
    const SoundPlayResult result = system->Play(source, target);
    // Play may return no controller, hence the test; the flag is ORed in so the controller's other
    // flags survive.
    if (result.mpController) {
        result.mpController->mFlags |= PlaybackController::eFlag_Drift;
    }
}

void Footsteps2::DescribeMeta(MetaClassBuilder<Footsteps2>& meta) {
    meta.ObjectFunctions(&kFootsteps2ObjectFunctions);
}

void Footsteps2Module::BuildDefaults(PropertySet& set) {
    // These numbers repeat the member initialisers in the class, so change both together. The down
    // height must stay below the up height for the hysteresis to have a gap.
    set.SetKeyValue(Footsteps2::kFootDownHeightKey, 0.05f);
    set.SetKeyValue(Footsteps2::kFootUpHeightKey, 0.075f);
    set.SetKeyValue(Footsteps2::kVolumeKey, 1.0f);
    set.SetKeyValue(Footsteps2::kBankKey, Symbol());
    set.SetKeyValue(Footsteps2::kFootNodesKey, DCArray<Symbol>());
    set.SetKeyValue(Footsteps2::kDefaultBankKey, Footsteps2FootstepBank());
    set.SetKeyValue(Footsteps2::kBanksKey, Footsteps2::BankMap());
}

bool Footsteps2Module::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(Footsteps2::kModuleFileName), defaults);
}

void Footsteps2Module::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode) {
        return;
    }
    auto* object = new Footsteps2();
    object->SetAgent(agent);
    // On success the node owns the object. If the node refuses it, deleting it here also removes
    // the callbacks SetAgent has just added.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<Footsteps2>(), Symbol(), object)) {
        delete object;
    }
}

void RegisterFootstepTypes() {
    GetMetaClassDescription<FootSteps>();
    GetMetaClassDescription<Footsteps2>();
    GetMetaClassDescription<FootSteps::FootstepBank>();
    GetMetaClassDescription<DCArray<FootSteps::FootStepMonitor>>();
    GetMetaClassDescription<FootSteps::BankMap>();
}
