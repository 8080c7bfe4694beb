// Trigger: the trigger module. It turns an agent into a watched volume: once per frame
// (UpdateAll) every trigger tests its agent's selectable box against the boxes of the other
// selectables of its scene, or of one named target agent, keeps the selectables that are
// inside in order of entry, and calls a script function when one enters or leaves.
//
// Invariants: a trigger is in the global trigger list from construction to destruction; an
// inside list holds only live selectables (a selectable that goes away leaves every list
// without a callback), each at most once when UpdateAll put it there.
//
// Callbacks run script code synchronously, which may destroy or create agents, triggers and
// selectables, the running trigger's own agent included. UpdateAll survives that: its walks
// carry on past entries that went, and it never touches a trigger or selectable after it was
// freed.
//
// Lifetime: object data of the agent's root node (empty name); deleted with the node's object
// data. Threads: main thread only.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>
#include <vector>

class Agent;
class ResourceConcreteLocation;
class Selectable;

struct TagTriggerList {};
using TriggerListHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagTriggerList>>;

class Trigger : public TriggerListHook {
public:
    using List = boost::intrusive::list<Trigger, boost::intrusive::base_hook<TriggerListHook>,
                                        boost::intrusive::constant_time_size<true>>;

    // The keys of the module (agent property set): the script functions called on entry and
    // on leaving (empty: a name made from the two agents' names), the only agent watched
    // (empty: every selectable of the scene), and whether the trigger is enabled.
    static const Symbol kEnteredCallbackKey;
    static const Symbol kExitedCallbackKey;
    static const Symbol kTargetNameKey;
    static const Symbol kEnabledKey;

    // Enabled, no agent, nothing inside; appended to the trigger list.
    Trigger();
    // A copy of the agent, the inside list, the names and the flag (the copy registers no key
    // callbacks); appended to the trigger list.
    Trigger(const Trigger& other);
    Trigger& operator=(const Trigger&) = delete;
    // Removes its key callbacks and leaves the trigger list.
    ~Trigger();

    // Writes "module_trigger.prop": parent "module_selectable.prop", a default box of 1 by
    // 0.25 by 1 standing on the origin, not game-selectable, the trigger keys. False when the
    // file could not be written.
    static bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: a new trigger bound to an agent whose property set inherits
    // moduleFile, hung on the agent's root node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);

    // Binds the four keys of the agent property set and applies their current values.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }

    // The per-frame update of every trigger, first to last.
    static void UpdateAll();
    // Removes the agent's selectable from the inside list of every trigger of another agent
    // (first occurrence), without callbacks.
    static void ForgetAgent(Agent* agent);
    // Removes the selectable from every inside list, without callbacks (it is going away).
    static void ForgetSelectable(const Selectable* selectable);
    // Empties every inside list without callbacks (a scene switch, closing all scenes).
    static void ClearAllInside();

    static const List& GetList();
    // The selectables inside, in order of entry.
    const std::vector<Selectable*>& GetInside() const { return mInside; }

    // The key callbacks SetAgent installs, in this order; each stores the key's new value (a
    // text as it stands, letter case kept).
    void OnEnteredCallbackChanged(const String& name) { mEnteredCallback = name; }
    void OnExitedCallbackChanged(const String& name) { mExitedCallback = name; }
    void OnTargetNameChanged(const String& name) { mTargetName = name; }
    void OnEnabledChanged(const bool& enabled) { mbEnabled = enabled; }

    static void DescribeMeta(MetaClassBuilder<Trigger>& meta);

    // The walk UpdateAll makes over the trigger list (Trigger.cpp).
    class Walk;

    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;

private:
    // This trigger's part of UpdateAll; stops when a callback destroys the trigger.
    void Update(const Walk& walk);
    // The pair test of own against target; true when a callback ran (anything may have
    // changed since).
    bool TestPair(Selectable* own, Selectable* target, bool targetNamed);
    // Calls the entered or exited function for other (the selectable's agent).
    void RunCallback(bool entered, Agent* other, bool targetNamed);
    void UnlinkFromList();

    Agent* mpAgent = nullptr;
    std::vector<Selectable*> mInside;
};

ENGINE_TYPE_NAME(Trigger);
