// DecalModule: the agent module that gives every agent inheriting "module_decal.prop" a
// RenderObject_Decal, hung on the agent's node (object data under the empty name, which then
// owns it), and that writes the module's default property file.
//
// Its set-up is installed under the registry's decal slot at start-up (render object types).
// Threads: main thread.
#pragma once

#include "Core/Ptr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

class Agent;
class RenderObject_Decal;
class ResourceConcreteLocation;

class DecalModule {
public:
    // Makes and attaches a decal for an agent whose properties inherit moduleDefaults (through
    // any depth of parents) and that has a node and a scene. It looks for no existing decal: a
    // second set-up of the same agent makes a second one.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleDefaults);
    // The agent's first decal (its node's object data under the empty name), or null.
    static RenderObject_Decal* FindDecal(Agent* agent);
    // Fills props with the module's keys and defaults, in the module's key order.
    static void FillDefaults(PropertySet& props);
    // Stores the defaults as "module_decal.prop" in location; false when not written.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);
    // Installs the set-up in the agent-module registry.
    static void Install();
};
