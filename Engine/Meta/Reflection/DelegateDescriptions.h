// Installs the argument descriptions that free-function delegates report: a FunctionImpl of
// void(const Vector2&), void(int), void(float) or void(bool) answers GetArgumentClassDescription
// with the description of Vector2, "int32", "float" or "bool" (the same descriptions that maps,
// sets and arrays of those types use for their keys and elements). Delegates of other argument
// types report null until their types are installed by the code that describes them.
//
// Threads: called once at start-up (MetaFillers::RegisterValueTypes); installing again is
// harmless.
#pragma once

namespace DelegateDescriptions {

void Register();

} // namespace DelegateDescriptions
