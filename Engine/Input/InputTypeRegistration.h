// The start-up registration of the input types that input-map files name: InputMapper itself,
// whose extension "imap" lets a resource name find its class (a boot script's Create("a.imap") or
// Load of a mapper looks the class up by extension before any script function has asked for the
// type), its handle, and InputMapper::EventMapping, the element of an input map's mappings. A
// file's version table lists the element beside InputMapper; only a class registered before the
// file's header is read counts as current there, so they are registered with the engine's own
// types, at their place among them, before any input map can be read.
//
// Type registration (RegisterEngineTypes, in the reflection library below this one) reaches this
// registration through a hook: start-up calls InstallInputTypeRegistration once before it
// registers the engine's types. Running it again (an engine restart in the same process, after
// the registry shut down) registers the types again.
//
// Threads: main thread, at start-up.
#pragma once

// Builds and registers the descriptions of InputMapper, its handle and InputMapper::EventMapping.
void RegisterInputTypes();

// Makes RegisterEngineTypes call RegisterInputTypes at its place.
void InstallInputTypeRegistration();
