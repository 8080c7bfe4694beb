// The mixers of resource handles: AnimationMixer<Handle<T>> for every resource class whose handle
// properties animations can key. All of them share one rule (MixerTraits<Handle<T>>): inside a
// priority group the last kept record gives the handle, and the highest group that kept a record
// wins outright. Only the class names and descriptions differ between the types.
//
// Resource classes that do not exist in this program yet get their row when they do.
//
// Threads: start-up, main thread.
#pragma once

// Installs the create-mixer operation on the description of every listed Handle<T> (their
// computed values come with the handle descriptions). An operation a type already has stays.
void InstallHandleMixers();
