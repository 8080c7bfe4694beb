// The start-up registration of the engine's container types: every DCArray, List, Map and Set
// type that data can name is built and put in the class registry before the first resource is
// read, so a stream or property value naming one by its type Symbol finds it before any
// container of that type exists. Registration builds the container descriptions only; element,
// key and value descriptions are built on first use by their own getters.
//
// Lifetime: descriptions stay registered until the registry is shut down; a second call within
// one run builds nothing new, and after a registry shutdown a call builds everything again.
//
// Threads: called on the main thread during engine start-up, before worker threads use
// reflection. Each getter guards its own description, so any of them may also be reached first
// from another thread at any time.
#pragma once

class MetaClassDescription;

// Registers the arrays, then the lists, the maps and the sets (RegisteredArrays.h,
// RegisteredLists.h, RegisteredMaps.h), each group in its fixed order. Returns the description
// of the last type asked for (Set<Color>); callers need not use it.
MetaClassDescription* RegisterContainerTypes();

// Registers the container and value types that described records use as members, in this
// order: DCArray of unsigned short, float, the dialog start-node offsets of preload packages,
// light-map entries, ambience event contexts, the material records (nested materials,
// parameters, passes, pre-shaders, run-time properties, static parameters, textures, texture
// parameters, 2D transforms), occlusion-mesh batches and Transform; the footstep-material map of
// sound-event names, Map<String,ClipResourceFilter,StringCompareCaseInsensitive>,
// Map<String,DCArray<String>> and Map<Symbol,bool>; Set<unsigned int>,
// Set<Meta::DependentResource> and Set<String,StringCompareCaseInsensitive>; SoundEventName<0>,
// TRange<unsigned int> and BitSetBase<2>. Members whose element types belong to subsystems that are not built
// yet are registered by those subsystems.
void RegisterMemberContainerTypes();
