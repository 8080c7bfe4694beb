// The start-up registration of the animated value types: for every value type that animation
// data names, the descriptions of KeyframedValue<T>, CompressedKeys<T> and SingleValue<T>, in
// that order, row after row in one fixed order of the value types, so that animations, chores and
// property values can create, copy and read such values by class.
//
// The value types are those that exist; types of subsystems not yet built (animation-or-chore
// values, the handles of resources other than property sets) join the table at their place in
// the order when they do. Handle<Chore> has no row.
//
// Type registration (RegisterEngineTypes, in the reflection library below this one) reaches this
// registration through a hook: start-up calls InstallKeyframedValueTypeRegistration once before
// it registers the engine's types, and RegisterEngineTypes then runs RegisterKeyframedValueTypes
// after the resource handles and before the containers. Running it again (an engine restart in
// the same process, after the registry shut down) registers everything again.
//
// Threads: main thread, at start-up.
#pragma once

// Builds and registers the three descriptions of every row, in row order.
void RegisterKeyframedValueTypes();

// Makes RegisterEngineTypes call RegisterKeyframedValueTypes at its place.
void InstallKeyframedValueTypeRegistration();
