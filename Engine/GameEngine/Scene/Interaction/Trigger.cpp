/*
 * Finds box overlaps between trigger agents and other selectables, and turns each change into a
 * script call. UpdateAll walks the global list; Update picks the targets; TestPair compares the
 * present overlap with membership in mInside and, on a change, edits that list before RunCallback
 * enters the script. Since a script may destroy triggers, running walks are chained from the
 * shared state, and UnlinkFromList repairs each of them before a trigger leaves the list. The
 * Forget functions and ClearAllInside drop stored selectable pointers without running callbacks.
 */
#include "GameEngine/Scene/Interaction/Trigger.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Memory/NeverDestroyed.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include "Meta/PropertySets/ModulePropertyNames.h"
#include "lua.h"

#include <algorithm>

const Symbol Trigger::kEnteredCallbackKey("Trigger Entered Callback");
const Symbol Trigger::kExitedCallbackKey("Trigger Exited Callback");
const Symbol Trigger::kTargetNameKey("Trigger Target Name");
const Symbol Trigger::kEnabledKey("Trigger Enabled");

// A walk over the trigger list that survives changes while it runs: a trigger that goes is
// never returned afterwards (the walk carries on with the one that followed it), and the walk
// knows whether the trigger it returned last is still alive. Walks nest (a callback may run
// another update); each ends before the one it started in.
class Trigger::Walk {
public:
    Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk();
    Trigger* Next();
    bool IsCurrentAlive() const { return mpCurrent != nullptr; }

private:
    friend class Trigger;
    // Null before the first Next, after the last entry, and once the returned trigger has left the
    // list.
    Trigger* mpCurrent = nullptr;
    // Fetched ahead, so the walk need not step on from a current trigger that was destroyed
    // meanwhile.
    Trigger* mpNext = nullptr;
    Walk* mpOuter = nullptr;
};

namespace {

// The global trigger list and the innermost running walk; main thread. Never destroyed, so
// that a trigger destroyed during static destruction still leaves the list.
struct TriggerGlobals {
    Trigger::List mList;
    Trigger::Walk* mpWalks = nullptr;
};

// Built on first use, so a trigger constructed during static initialisation already finds a list
// to join.
TriggerGlobals& TriggerState() {
    static NeverDestroyed<TriggerGlobals> sGlobals;
    return sGlobals.Get();
}

void RemoveFirst(std::vector<Selectable*>& inside, const Selectable* selectable) {
    auto found = std::find(inside.begin(), inside.end(), selectable);
    if (found != inside.end()) {
        inside.erase(found);
    }
}

} // namespace

Trigger::Walk::Walk() : mpOuter(TriggerState().mpWalks) {
    List& list = TriggerState().mList;
    mpNext = list.empty() ? nullptr : &list.front();
    TriggerState().mpWalks = this;
}

Trigger::Walk::~Walk() {
    // Correct only while this walk is the innermost one, which holds when walks are locals of
    // nested calls.
    TriggerState().mpWalks = mpOuter;
}

Trigger* Trigger::Walk::Next() {
    mpCurrent = mpNext;
    if (mpCurrent != nullptr) {
        List& list = TriggerState().mList;
        auto after = std::next(list.iterator_to(*mpCurrent));
        // A trigger appended during a callback is visited in the same walk only if the current one
        // was not last when returned. With A and B in the list, a C added while A runs is reached
        // after B; one added while B runs waits for the next walk, as mpNext is already null.
        mpNext = after != list.end() ? &*after : nullptr;
    }
    return mpCurrent;
}

Trigger::Trigger() {
    TriggerState().mList.push_back(*this);
}

// The hook starts unlinked instead of being copied, so the copy takes its own place at the end of
// the list.
Trigger::Trigger(const Trigger& other)
    : TriggerListHook(), mEnteredCallback(other.mEnteredCallback), mExitedCallback(other.mExitedCallback),
      mTargetName(other.mTargetName), mbEnabled(other.mbEnabled), mpAgent(other.mpAgent),
      mInside(other.mInside) {
    TriggerState().mList.push_back(*this);
}

Trigger::~Trigger() {
    // The installed delegates hold this pointer, so they must go while mpAgent still tells which
    // property set has them.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    UnlinkFromList();
    mpAgent = nullptr;
}

void Trigger::UnlinkFromList() {
    if (!TriggerListHook::is_linked()) {
        return;
    }
    List& list = TriggerState().mList;
    auto self = list.iterator_to(*this);
    Trigger* following = std::next(self) != list.end() ? &*std::next(self) : nullptr;
    // Every nested walk is repaired, not just the innermost, and before the erase. With A, B, C
    // and a walk standing on A, destroying B moves mpNext to C; destroying A itself clears
    // mpCurrent, which is how Update learns that its trigger is gone.
    for (Walk* walk = TriggerState().mpWalks; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpNext == this) {
            walk->mpNext = following;
        }
        if (walk->mpCurrent == this) {
            walk->mpCurrent = nullptr;
        }
    }
    list.erase(self);
}

const Trigger::List& Trigger::GetList() {
    return TriggerState().mList;
}

bool Trigger::ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    ResourceAddress parentAddress;
    parentAddress.InitFromText(ModulePropertyNames::GetText(ModulePropertyName::ModuleSelectable));
    Handle<PropertySet> parent;
    parent.SetObjectFromAddress(parentAddress, GetMetaClassDescription<PropertySet>());
    // The parent is named only: when it is not loadable here, it is recorded without linking.
    defaults.AddParent(parent, false, true, false, false);
    if (!parent.IsEmpty() && !defaults.IsMyParent(parent, false)) {
        defaults.InsertParentInfo(parent, false, nullptr, false);
    }
    defaults.SetKeyValue(Selectable::kGameSelectableKey, false);
    defaults.SetKeyValue(Selectable::kColorKey, Color(1.0f, 0.25f, 0.25f, 1.0f));
    defaults.SetKeyValue(Selectable::kBoxMaxKey, Vector3(0.5f, 0.25f, 0.5f));
    defaults.SetKeyValue(Selectable::kBoxMinKey, Vector3(-0.5f, 0.0f, -0.5f));
    defaults.SetKeyValue(kEnteredCallbackKey, String());
    defaults.SetKeyValue(kExitedCallbackKey, String());
    defaults.SetKeyValue(kTargetNameKey, String());
    defaults.SetKeyValue(kEnabledKey, true);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleTrigger), defaults);
}

void Trigger::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<Trigger>(agent, moduleFile);
}

void Trigger::SetAgent(Agent* agent) {
    // Must come before mpAgent changes, as it needs the old agent; it also keeps a repeated call
    // with the same agent from registering the callbacks twice.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kEnteredCallbackKey, MakeMethodDelegate(this, &Trigger::OnEnteredCallbackChanged));
    props->AddKeyCallback(kExitedCallbackKey, MakeMethodDelegate(this, &Trigger::OnExitedCallbackChanged));
    props->AddKeyCallback(kTargetNameKey, MakeMethodDelegate(this, &Trigger::OnTargetNameChanged));
    props->AddKeyCallback(kEnabledKey, MakeMethodDelegate(this, &Trigger::OnEnabledChanged));
    // Runs the callbacks just added, so the members take the values the keys already hold and not
    // just later changes.
    props->CallAllCallbacks(this);
}

void Trigger::UpdateAll() {
    Walk walk;
    while (Trigger* trigger = walk.Next()) {
        trigger->Update(walk);
    }
}

void Trigger::Update(const Walk& walk) {
    Agent* agent = mpAgent;
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    // In an inactive scene the inside list is left as it is, so nobody enters or leaves until the
    // scene is active again.
    if (scene == nullptr || !scene->IsActive()) {
        return;
    }
    Selectable* own = Selectable::Of(agent);
    if (own == nullptr) {
        return;
    }
    if (!mTargetName.empty()) {
        // Looked up afresh on each update, so a target created later is picked up without
        // rebinding. While none is found, no callback runs.
        Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol(mTargetName));
        if (Selectable* target = entry != nullptr ? Selectable::Of(entry->mpAgent) : nullptr) {
            TestPair(own, target, true);
        }
        // No liveness check is needed on this path, because nothing of the trigger is touched
        // after TestPair.
        return;
    }
    Selectable::Walk targets;
    while (Selectable* target = targets.Next()) {
        if (target == own || target->GetAgent() == nullptr || target->GetAgent()->mpScene.Get() != scene) {
            continue;
        }
        if (!TestPair(own, target, false)) {
            continue;
        }
        // The callback may have destroyed this trigger or replaced its agent's modules.
        if (!walk.IsCurrentAlive()) {
            return;
        }
        // Fetched again because the script may have replaced the selectable, leaving the old
        // pointer dangling.
        own = Selectable::Of(mpAgent);
        if (own == nullptr || mpAgent->mpScene.Get() != scene || !scene->IsActive()) {
            return;
        }
    }
}

// True means that membership changed, even if RunCallback found no function to call; the caller
// must then recheck its pointers.
bool Trigger::TestPair(Selectable* own, Selectable* target, bool targetNamed) {
    Agent* other = target->GetAgent();
    if (other == nullptr || !mpAgent->mpNode || !other->mpNode) {
        return false;
    }
    auto found = std::find(mInside.begin(), mInside.end(), target);
    const bool wasInside = found != mInside.end();
    if (!mbEnabled && !wasInside) {
        return false; // nothing can change, whatever the boxes do
    }
    // Stays false for a hidden agent, so hiding an agent that is inside counts as leaving.
    bool inside = false;
    if (!other->mbHidden) {
        const Transform& ownPlace = mpAgent->mpNode->GetWorldTransform();
        const Transform& otherPlace = other->mpNode->GetWorldTransform();
        inside =
            BoundingBox::OrientedBoxesOverlap(own->mBoundingBox, ownPlace, target->mBoundingBox, otherPlace);
    }
    if (mbEnabled && inside) {
        if (wasInside) {
            return false;
        }
        // The list is changed before the script runs: a nested update then sees the entry as done,
        // and the trigger may be destroyed in the call, so no member is used afterwards.
        mInside.push_back(target);
        RunCallback(true, other, targetNamed);
        return true;
    }
    // Reached when the boxes are apart or the trigger is disabled. Disabling a trigger therefore
    // still reports a leave for a selectable inside, at the next test of that pair.
    if (!wasInside) {
        return false;
    }
    mInside.erase(found);
    RunCallback(false, other, targetNamed);
    return true;
}

void Trigger::RunCallback(bool entered, Agent* other, bool targetNamed) {
    const String& named = entered ? mEnteredCallback : mExitedCallback;
    if (named.empty()) {
        // With no name set, an agent "Crate" entering a trigger on "Door" calls CrateEnteredDoor,
        // and leaving calls CrateExitedDoor. This form passes no arguments and is silent if the
        // function is not defined.
        String name = other->mName;
        name += entered ? "Entered" : "Exited";
        name += mpAgent->mName;
        if (ScriptManager::IsFunctionDefined(name)) {
            ScriptManager::CallGlobalFunction(name);
        }
        return;
    }
    lua_State* state = ScriptManager::GetState();
    int function = 0;
    if (!ScriptManager::PushGlobalFunction(named, function)) {
        // A nonzero index after a failed push means a value was left on the Lua stack; popping it
        // keeps the stack balanced.
        if (function != 0) {
            lua_pop(state, 1);
        }
        return;
    }
    MetaClassDescription* agentClass = GetMetaClassDescription<Agent>();
    // The script function receives (other, own agent) when all selectables are watched, but only
    // (own agent) when a target is named.
    if (!targetNamed) {
        ScriptManager::PushReflectedValue(state, other, agentClass);
    }
    ScriptManager::PushReflectedValue(state, mpAgent, agentClass);
    ScriptManager::CallFunctionAt(state, function);
}

void Trigger::ForgetAgent(Agent* agent) {
    const Selectable* selectable = Selectable::Of(agent);
    if (selectable == nullptr) {
        return;
    }
    for (Trigger& trigger : TriggerState().mList) {
        if (trigger.mpAgent != agent) {
            RemoveFirst(trigger.mInside, selectable);
        }
    }
}

void Trigger::ForgetSelectable(const Selectable* selectable) {
    for (Trigger& trigger : TriggerState().mList) {
        // Pointers are only compared here, never followed, so the selectable may already be partly
        // torn down.
        std::erase(trigger.mInside, selectable);
    }
}

void Trigger::ClearAllInside() {
    for (Trigger& trigger : TriggerState().mList) {
        // A selectable still overlapping an enabled trigger counts as new at its next test and
        // runs the entered callback again.
        trigger.mInside.clear();
    }
}

void Trigger::DescribeMeta(MetaClassBuilder<Trigger>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Trigger::mEnteredCallback>("mEnteredCallback")
        .Member<&Trigger::mExitedCallback>("mExitedCallback")
        .Member<&Trigger::mTargetName>("mTargetName")
        .Member<&Trigger::mbEnabled>("mbEnabled");
}
