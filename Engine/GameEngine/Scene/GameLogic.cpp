#include "GameEngine/Scene/GameLogic.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol GameLogic::kParentPreferenceKey("Game Logic Properties");

namespace {

// The set rules and dialogs read and write (the runtime set, or an agent's set).
Handle<PropertySet>& Props() {
    static Handle<PropertySet> sProps;
    return sProps;
}

// "runtime_game_logic.prop", held from Initialize to Shutdown: made in memory, it has no file
// to come back from, so the cache must never reclaim it.
Handle<PropertySet>& RuntimeSet() {
    static Handle<PropertySet> sRuntime;
    return sRuntime;
}

void HoldRuntimeSet(bool held) {
    HandleObjectInfo* info = RuntimeSet().GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        return;
    }
    info->SetNonPurgable(held);
    // The hold is ours alone: a set that had kept itself in memory for a change would give
    // the hold up again when a save next writes it.
    if (auto* set = static_cast<PropertySet*>(info->GetObjectPointer())) {
        set->ClearPropertyFlags(PropertySet::ePropFlag_MadeNonPurgable);
    }
}

} // namespace

void GameLogic::Initialize() {
    HoldRuntimeSet(false);
    RuntimeSet() = PropertySetCache::GetOrCreateCached(Symbol("runtime_game_logic.prop"));
    HoldRuntimeSet(true);
    Props() = RuntimeSet();
    String parentName;
    if (PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences())) {
        if (const String* name = preferences->GetKeyValue<String>(kParentPreferenceKey, true)) {
            parentName = *name;
        } else if (!preferences->ExistKey(kParentPreferenceKey, true)) {
            // A value of another type is the user's: it is ignored, not replaced.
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
    HoldRuntimeSet(false);
    RuntimeSet().Clear();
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

Handle<PropertySet>* GetGameLogicProps() {
    return &Props();
}
