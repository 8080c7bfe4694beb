// RegisterEngineTypes: the start-up registration of every reflected type that data can name,
// so that after it returns the class registry answers each type hash and file extension the
// engine's files can contain. It runs once per engine start on the main thread, after the
// allocators, the thread registry and the event pool exist and before the handle cache, the
// platform object and any worker thread start; a restart (after
// MetaClassDescription::ShutdownRegistry) calls it again and rebuilds everything.
//
// The order: the intrinsics with all their operations, then the engine's own types family by
// family, then the resource handle types and last the registered containers. Every getter
// builds what it depends on, so the order within the families carries no meaning.
//
// Types of the resource system's upper layer (bundles, save games, resource sets) live in a
// library above this one; start-up registers them right after this function
// (RegisterResourceSystemTypes). Later subsystems add their families here as they land.
//
// Families described by libraries above reflection that must take their place inside the order
// reach it through hooks their library installs before start-up registers: the input types
// (the input map's event mapping) run with the engine's own types; the animated value types
// (the keyframed, compressed and single values and the keyframed key records of every value
// type, then the packed and stepped text key classes) run after the resource handles and before
// the containers. A hook not installed is skipped.
#pragma once

void RegisterEngineTypes();

// The registration of the input types (installed by the input library; null removes it). Set at
// start-up before RegisterEngineTypes runs, on the same thread.
void SetInputTypeRegistration(void (*registration)());

// The registration of the animated value types (installed by the animation library; null
// removes it). Set at start-up before RegisterEngineTypes runs, on the same thread.
void SetKeyframedValueTypeRegistration(void (*registration)());
