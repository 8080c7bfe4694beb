#include "GameEngine/Scene/GameLogic.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol GameLogic::kParentPreferenceKey("Game Logic Properties");

namespace {

Handle<PropertySet>& Props() {
    static Handle<PropertySet> sProps;
    return sProps;
}

} // namespace

void GameLogic::Initialize() {
    Props() = PropertySetCache::GetOrCreateCached(Symbol("runtime_game_logic.prop"));
    String parentName;
    if (PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences())) {
        if (const String* name = preferences->GetKeyValue<String>(kParentPreferenceKey, true)) {
            parentName = *name;
        } else {
            preferences->SetKeyValue(kParentPreferenceKey, String());
        }
    }
    Handle<PropertySet> parent;
    if (!parentName.empty()) {
        ResourceAddress address;
        address.InitFromString(parentName);
        parent.SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
    }
    SetParent(parent);
}

void GameLogic::Shutdown() {
    Props().Clear();
}

void GameLogic::SetParent(const Handle<PropertySet>& parent) {
    PropertySet* set = PropertySet::LoadSet(Props());
    if (set == nullptr || (!parent.IsEmpty() && set->IsMyParent(parent, true))) {
        return;
    }
    set->ClearParents(0);
    set->ClearKeys(true);
    if (PropertySet::LoadSet(parent) != nullptr) {
        set->AddParent(parent, true, false, false, false);
    }
}

void GameLogic::SetAgent(Agent* agent) {
    if (agent != nullptr) {
        Props() = agent->GetAgentPropsHandle();
    }
}

void GameLogic::Clear() {
    if (PropertySet* set = PropertySet::LoadSet(Props())) {
        set->ClearParents(0);
        set->ClearKeys(true);
    }
}

Handle<PropertySet>* GameLogic::GetProps() {
    return &Props();
}
