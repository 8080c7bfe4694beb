// RenderableModule: the agent module that gives every agent inheriting "module_renderable.prop"
// one RenderObject_Mesh, hung on the agent's node (object data under the empty name, which then
// owns it), and that writes the module's default property file.
//
// Its set-up is installed under the registry's renderable slot and its second step (the
// preparation of the mesh's render data) as the registry's renderable second step, at start-up
// step 9. Threads: main thread.
#pragma once

#include "Core/Ptr.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

class Agent;
class AnimationValueInterfaceBase;
class HandleBase;
class PlaybackController;
class ResourceConcreteLocation;
class RenderObject_Mesh;

class RenderableModule {
public:
    // Makes and attaches the agent's mesh object when its properties inherit moduleDefaults
    // and it has a node and a scene; an agent that has one already keeps it.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleDefaults);
    // What a staged preparation keeps between its steps: whether it runs, the objects whose key
    // callbacks are still to run, and how many of them have run (the progress mark).
    using PreloadRecord = AgentModuleRegistry::StagedSetupState;

    // The second set-up step: builds the mesh instances of the agent's mesh object with the
    // current frame (the frame rebuilds them later when the meshes or the configuration
    // change). With deferCallbacks the objects whose key callbacks are due are gathered into the
    // record instead of being called, and the record is in use; an agent without the module
    // only clears the record's in-use flag.
    static void Preload(Agent* agent, const Handle<PropertySet>& moduleDefaults, bool deferCallbacks,
                        PreloadRecord* record);
    static void Preload(Agent* agent, const Handle<PropertySet>& moduleDefaults) {
        Preload(agent, moduleDefaults, false, nullptr);
    }
    // Runs the agent's key callbacks for the next gathered object and moves the mark on; true
    // once every gathered object's callbacks have run.
    static bool IsPreloaded(Agent* agent, PreloadRecord* record);
    // One step of the release of an agent's mesh materials while its scene is removed step by
    // step: releases material instance index; true when the release is done (or there is no
    // mesh object).
    static bool ReleaseMaterialInstanceStep(Agent* agent, uint32_t index);
    // The agent's mesh object (its node's object data under the empty name), or null.
    static RenderObject_Mesh* FindMesh(Agent* agent);
    // Builds the module's defaults for lightingVersion's key set and stores them as
    // "module_renderable.prop" in location; false when the file was not written.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location, int32_t lightingVersion);
    // The same with the configured lighting version.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);
    // Fills props with the module's keys and defaults, in the module's key order.
    static void FillDefaults(PropertySet& props, int32_t lightingVersion);
    // The animation manager's mesh consumer: a value of kinds 16 to 31 offered to the agent's
    // mesh object (false without one), a controller that ended, and the per-frame write of the
    // texture animation.
    static bool AddMeshAnimatedValue(Agent* agent, PlaybackController* controller,
                                     AnimationValueInterfaceBase* value, const HandleBase& transitionMap);
    static void RemoveMeshController(Agent* agent, PlaybackController* controller);
    static void UpdateMeshAnimation(Agent* agent);
    // Brings the agent's mesh object up to date for the current frame, which makes its
    // materials' property sets parents of the agent's scene properties, so their keys are found.
    static void RefreshMeshProperties(Agent* agent);
    // Installs the set-up and second step in the agent-module registry, the material release
    // step in the scene hooks and the mesh consumer in the animation manager.
    static void Install();
};
