// WalkLoadedObject: the object of a resource handle the walking code uses (walk boxes, a
// chore), loaded when it is not yet. One rule for every such look-up: an empty handle, or one
// whose resource cannot be loaded, gives null.
//
// Lifetime: the object belongs to the resource cache; the pointer is good while the handle
// holds the resource. Threads: main thread only (it may load).
#pragma once

#include "Meta/Handles/Handle.h"

template <typename T>
T* WalkLoadedObject(const Handle<T>& handle) {
    return !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
}
