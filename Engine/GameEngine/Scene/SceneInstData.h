// SceneInstData: the binding of a scene agent's property keys to fields of its Scene. The
// scene agent (the agent named like its scene) carries it as object data under the empty name
// when its property set inherits the scene module's file and it was not taken from a
// referenced scene. Construction registers one key callback per bound key, in the binding
// table's order, and applies every key once with its current value; destruction removes every
// callback the scene owns from the set, so later changes no longer reach the scene.
//
// The table holds the keys that concern the scene itself, its audio settings (most of those
// bound only when the set or a parent holds them at binding), the walk boxes and the render
// and lighting settings (SceneRenderSettings), in one order that is also the order of the
// first application.
//
// Lifetime: as the scene agent's object data; the scene outlives it. The first application runs
// script code (the "Active Camera" key's hand-over calls the scene's camera-change callbacks),
// which may delete the agent before the binding is attached: the binding keeps the property
// set's handle, not the agent, so it can still take its callbacks off the set.
// Threads: main thread.
#pragma once

#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;
class Scene;

class SceneInstData {
public:
    SceneInstData() = default;
    explicit SceneInstData(Agent* sceneAgent);
    SceneInstData(const SceneInstData&) = delete;
    SceneInstData& operator=(const SceneInstData&) = delete;
    ~SceneInstData();

    // The bound key texts, in binding order.
    static int32_t GetBoundKeyCount();
    static const char* GetBoundKey(int32_t index);

    static void DescribeMeta(MetaClassBuilder<SceneInstData>& meta);

private:
    // The set the callbacks were registered on (the agent's property set).
    Handle<PropertySet> mhProps;
    Scene* mpScene = nullptr;
};

ENGINE_TYPE_NAME(SceneInstData);
