// The start-up registration of the animated value types: for every value type that animation
// data names, the descriptions of KeyframedValue<T>, CompressedKeys<T>, SingleValue<T> and the
// key record KeyframedValue<T>::Sample, in that order, row after row in one fixed order of the
// value types, so that animations, chores and property values can create, copy and read such
// values by class and every one of these classes is found by its name; and the value classes of
// this library that are not per value type (the compressed vector, rotation, transform, phoneme
// and vertex keys and the stepped text keys), which animation files name in their type lists and
// which nothing else builds before a file needs them.
//
// The value types are those of this library; the rows of types it cannot see (animation-or-chore
// values, the handles of resources other than property sets) are registered by the game
// library's animation registration with the same rows (AnimatedValueRow.h). Handle<Chore> has no
// row.
//
// Type registration (RegisterEngineTypes, in the reflection library below this one) reaches this
// registration through a hook: start-up calls InstallKeyframedValueTypeRegistration once before
// it registers the engine's types, and RegisterEngineTypes then runs RegisterKeyframedValueTypes
// and RegisterAnimatedValueClasses after the resource handles and before the containers. Running
// it again (an engine restart in the same process, after the registry shut down) registers
// everything again.
//
// Threads: main thread, at start-up.
#pragma once

// Builds and registers the four descriptions of every row, in row order.
void RegisterKeyframedValueTypes();

// Builds and registers the value classes that are not per value type.
void RegisterAnimatedValueClasses();

// Makes RegisterEngineTypes call RegisterKeyframedValueTypes, then RegisterAnimatedValueClasses,
// at their place.
void InstallKeyframedValueTypeRegistration();
