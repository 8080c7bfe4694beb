// DialogModule and DialogChoiceModule: the two agent modules of the legacy dialogs. The dialog
// module names a dialog resource, a dialog and a branch on an agent; the dialog-choice module
// makes an agent a selectable text that shows a dialog choice (it inherits the selectable and
// text modules). The engine reads none of their keys: they are defaults for the game's data and
// scripts, written once at start-up by the agent-module registry.
//
// Threads: main thread (start-up).
#pragma once

#include "Core/Ptr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

namespace DialogModule {
inline constexpr const char* kFileName = ModulePropertyNames::GetText(ModulePropertyName::ModuleDialog);
// Stores "module_dialog.prop" with its three defaults in location; false when it is not stored.
bool WriteDefaultProps(const Ptr<ResourceConcreteLocation>& location);
// The per-agent set-up step: the module needs none.
void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
} // namespace DialogModule

namespace DialogChoiceModule {
inline constexpr const char* kFileName = ModulePropertyNames::GetText(ModulePropertyName::ModuleDialogChoice);
// Stores "module_dialog_choice.prop" (parents: the selectable and text modules) in location.
bool WriteDefaultProps(const Ptr<ResourceConcreteLocation>& location);
} // namespace DialogChoiceModule
