// ShadowLayer: one of a scene's shadow layers, the set of lights that share it. The scene holds
// its layers in a DCArray<ShadowLayer>; a layer is nothing but its set, so making, copying,
// assigning and destroying a layer is doing that to the set (an assignment replaces the
// target's set by a copy of the source's).
//
// The set holds Ptr<LightInstance> values, ordered by address. A light belongs to its agent's
// module, not to a layer: the Ptr counts nothing, and the light must leave every layer before
// it goes.
//
// Descriptions: "ShadowLayer" has no class flags, members or operations, only the object
// functions of the record; "Set<Ptr<LightInstance>,less<Ptr<LightInstance>>>" is the generic
// set description (its elements the shared never-stored Ptr description).
//
// Threads: main thread, as the scene is.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <functional>

// Lights live as long as their agents' modules keep them: a Ptr to one is a plain pointer.
template <>
struct PtrTraits<LightInstance> : PtrHookNone<LightInstance> {};

struct ShadowLayer {
    Set<Ptr<LightInstance>, std::less<Ptr<LightInstance>>> mLights;

    static void DescribeMeta(MetaClassBuilder<ShadowLayer>& meta) { meta.DefaultObjectFunctions(); }
};
ENGINE_TYPE_NAME(ShadowLayer);
