// AddKeyCallbackIfPresent: binds a member function of an object as the callback of a key of a
// property set, but only when the set or one of its parents holds the key at the time of the
// call; a key added later is never followed. Objects bind their optional keys this way, so that
// a set without the key costs no callback record and the object keeps its own value.
//
// Threads: main thread, as the sets are.
#pragma once

#include "Core/Delegate/MethodImpl.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

// Loads the set of handle when needed; when it (or a parent) holds key, registers method bound
// to target as a callback of key (the light delegate form when the method needs no adjustment of
// the object, the complex one otherwise) and returns whether it was registered. A set that does
// not load, or holds no such key, gets nothing.
template <typename Class, typename MethodClass, typename Arg>
bool AddKeyCallbackIfPresent(Class* target, const Handle<PropertySet>& handle, const Symbol& key,
                             void (MethodClass::*method)(Arg)) {
    PropertySet* props = PropertySet::LoadSet(handle);
    if (props == nullptr || props->GetKeyValuePtr(key, true) == nullptr) {
        return false;
    }
    return props->AddKeyCallback(key, MakeMethodDelegate(target, method), true);
}
