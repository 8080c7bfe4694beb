// Rollover: the rollover module. It says what happens when the pointer rolls over an agent:
// the cursor property set that applies there, and (read where they are used, by the cursor
// and the rollover script functions) a mesh, a text and its colours. The object keeps only
// the agent and the cursor set, and keeps that set locked in the resource cache while it
// names it, so that the cursor can switch to it at once.
//
// Invariant: the rollover holds exactly one lock on the cache record of its cursor set while
// the handle is set, and none otherwise; every change moves that one lock from the old record
// to the new one.
//
// Lifetime: object data of the agent's root node (empty name); deleted with the node's object
// data, giving its lock back. Threads: main thread only (lock counts change atomically).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;
class ResourceConcreteLocation;

class Rollover {
public:
    // The keys of the module (agent property set): the cursor set (Handle<PropertySet>), the
    // mesh shown (a mesh handle), the text (String) and its colour and background (Color).
    static const Symbol kCursorPropsKey;
    static const Symbol kMeshKey;
    static const Symbol kTextKey;
    static const Symbol kTextColorKey;
    static const Symbol kTextBackgroundColorKey;

    Rollover() = default;
    // The same agent and cursor set, with a lock of the copy's own.
    Rollover(const Rollover& other);
    Rollover& operator=(const Rollover&) = delete;
    // Removes its key callbacks and gives the cursor set's lock back.
    ~Rollover();

    // Writes "module_rollover.prop" (no parent): the cursor set empty, the text empty, both
    // colours opaque black. The mesh key joins it with the mesh resource class. False when
    // the file could not be written.
    static bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: a new rollover bound to an agent whose property set inherits
    // moduleFile, hung on the agent's root node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);

    // Binds the cursor key of the agent property set, applies its value, and loads the cursor
    // set when one is named.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    // Moves the lock from the current cursor set's record to the new one's.
    void SetCursorProps(const Handle<PropertySet>& props);
    const Handle<PropertySet>& GetCursorProps() const { return mhCursorProps; }

    static void DescribeMeta(MetaClassBuilder<Rollover>& meta);

private:
    Agent* mpAgent = nullptr;
    Handle<PropertySet> mhCursorProps;
};

ENGINE_TYPE_NAME(Rollover);
