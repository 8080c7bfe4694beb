// TextModule: the agent module that gives an agent the paged text object. Agents whose property
// set inherits "module_text.prop" (also through a parent's parent) get one RenderObject_Text,
// held under the empty name on their node; the module's default set holds every key the object
// follows, with its default.
//
// Threads: main thread (agent set-up and the defaults export).
#pragma once

#include "Core/Ptr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

namespace TextModule {

// The module's file name.
inline constexpr const char* kFileName = ModulePropertyNames::GetText(ModulePropertyName::ModuleText);

// Fills defaults with every key of the module, in order, with its default value.
void FillDefaults(PropertySet& defaults);
// Writes the default set into location as "module_text.prop"; false when it was not written.
bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
// The registry's set-up of an agent: a text object for an agent of the module that has none.
void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
// Installs AttachToAgent under the module's slot.
void Install();

} // namespace TextModule
