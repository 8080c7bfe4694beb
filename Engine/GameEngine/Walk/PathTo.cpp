/*
 * Ties a walking agent's property set to a PathTo object that mirrors some of its values in
 * fields. The defaults are built as a property set and saved under the module's file name, and a
 * set of that kind is passed in when the object is attached to an agent. SetAgent then subscribes
 * one handler per mirrored key, and the destructor withdraws them.
 */
#include "GameEngine/Walk/PathTo.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/PropertySets/PropertySetCache.h"

namespace {

// The second listing of mRadius in the description has a record of its own: one record cannot
// stand twice in a member chain.
constinit MetaMemberDescription gPathToRadiusAgainRecord{};

} // namespace

PathTo::~PathTo() {
    // The delegates registered in SetAgent point at this object, so they must go before it does;
    // mpAgent is cleared only afterwards because the removal needs it.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    mpAgent = nullptr;
}

// Eight keys get a default, but SetAgent watches only six: kKeyPathToEnabled and kKeyUnboundFlag
// have no handler there.
void PathTo::BuildModuleDefaults(PropertySet& set) {
    set.SetKeyValue(Symbol(kKeyPathToEnabled), true);
    set.SetKeyValue(Symbol(kKeyEnablePathing), true);
    set.SetKeyValue(Symbol(kKeyDistanceTraveled), 0.0f);
    set.SetKeyValue(Symbol(kKeyMaxPathLength), 1000.0f);
    set.SetKeyValue(Symbol(kKeyRadius), 0.5f);
    set.SetKeyValue(Symbol(kKeyAvoidanceRadius), 1.0f);
    set.SetKeyValue(Symbol(kKeyUseDir), Vector3(0.0f, 0.0f, 1.0f));
    set.SetKeyValue(Symbol(kKeyUnboundFlag), false);
}

bool PathTo::RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildModuleDefaults(set);
    return PropertySetCache::SaveToResourceLocation(location, String(kModuleFileName), set);
}

void PathTo::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<PathTo>(agent, moduleFile);
}

// Null for a null agent or one that has no node yet.
PathTo* PathTo::Find(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<PathTo>(Symbol(), false);
}

void PathTo::SetAgent(Agent* agent) {
    // Stored before the early return, so an agent without properties is still remembered, though
    // no handler is registered.
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(Symbol(kKeyEnablePathing), MakeMethodDelegate(this, &PathTo::OnEnablePathing));
    props->AddKeyCallback(Symbol(kKeyDistanceTraveled),
                          MakeMethodDelegate(this, &PathTo::OnDistanceTraveled));
    props->AddKeyCallback(Symbol(kKeyMaxPathLength), MakeMethodDelegate(this, &PathTo::OnMaxPathLength));
    props->AddKeyCallback(Symbol(kKeyRadius), MakeMethodDelegate(this, &PathTo::OnRadius));
    props->AddKeyCallback(Symbol(kKeyAvoidanceRadius), MakeMethodDelegate(this, &PathTo::OnAvoidanceRadius));
    props->AddKeyCallback(Symbol(kKeyUseDir), MakeMethodDelegate(this, &PathTo::OnUseDir));
    // Comes after all six registrations, so that values already in the set reach the handlers
    // without waiting for a change.
    props->CallAllCallbacks(this);
}

// Six fields give seven entries, since mRadius is listed after mMaxPathLength and again after
// mAvoidanceRadius, both at the same offset.
void PathTo::DescribeMeta(MetaClassBuilder<PathTo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PathTo::mEnablePathing>("mEnablePathing")
        .Member<&PathTo::mDistanceTraveled>("mDistanceTraveled")
        .Member<&PathTo::mMaxPathLength>("mMaxPathLength")
        .Member<&PathTo::mRadius>("mRadius")
        .Member<&PathTo::mAvoidanceRadius>("mAvoidanceRadius")
        .MemberAt<float>(gPathToRadiusAgainRecord, "mRadius",
                         MetaDetail::MemberOffset<PathTo, &PathTo::mRadius>())
        .Member<&PathTo::mUseDir>("mUseDir");
}
