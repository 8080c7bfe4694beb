// The start-up registration of the typed resource handles: for every resource class whose
// handles data can name, the class's description and then its Handle<T> description are built
// and registered, so that a stream or property set naming either by its type Symbol finds it
// before the first resource is read.
//
// Invariant: a class's description is registered before that of its handle, and the rows run
// in one fixed order. Running the registration again (an engine restart in the same process)
// rebuilds what the registry shutdown emptied and changes nothing that is still built, since an
// installed operation id is never replaced.
//
// Threads: called on the main thread during start-up, before job threads exist.
#pragma once

// Builds and registers every resource class of the handle table with its handle description.
void RegisterResourceHandleTypes();
