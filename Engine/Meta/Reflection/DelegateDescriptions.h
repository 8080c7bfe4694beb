// Installs the argument descriptions that free-function delegates report: a FunctionImpl of
// void(const Vector2&), void(int), void(float) or void(bool) answers GetArgumentClassDescription
// with the description of Vector2, "int32", "float" or "bool" (the same descriptions that maps,
// sets and arrays of those types use for their keys and elements). Every other described type
// installs its own slot when its description is built.
//
// AcceptsValue is the value policy of typed delegates (DelegateValueCheck), installed by the
// registry with the first description it registers. Besides the argument's own description it
// accepts only values that read safely as the argument:
//   - for an integer or enumeration argument, an integer description or an enumeration of the
//     argument's size (values stored as "int" reach setters taking an enumeration);
//   - for a handle argument, a handle (Handle<T> or HandleLock<T>) whose resource class is the
//     argument's or derives from it; every handle for a HandleBase argument.
// Anything else (a String under a Color key, a bool under a handle key) is refused.
//
// Threads: Register is called once at start-up (MetaFillers::RegisterValueTypes); installing
// again is harmless. AcceptsValue runs on any thread.
#pragma once

#include "Core/Delegate/FunctionBase.h"

namespace DelegateDescriptions {

void Register();

bool AcceptsValue(const MetaClassDescription* value, const DelegateValueCheck::Argument& argument);

} // namespace DelegateDescriptions
