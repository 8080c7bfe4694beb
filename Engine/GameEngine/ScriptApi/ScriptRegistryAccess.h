// ScriptRegistryAccess: the one way script functions reach the user's stored values (the
// platform object's registry store). Subkeys and value names come from scripts, so each must be
// a single safe path component before it reaches the store: not empty, not ".", no ".."
// anywhere, at most 255 bytes, without "/", "\", ":" or control characters (NUL included).
// Anything else is refused and the store is never asked.
//
// Threads: main thread only, like the platform object.
#pragma once

#include "Core/String.h"

namespace ScriptRegistryAccess {

bool IsSafeName(const String& name);
// The stored value; false (out unchanged) when a name is refused, there is no platform object
// or nothing is stored.
bool GetValue(const String& subkey, const String& valueName, String& out);
// Stores the value; false when a name is refused or the store refuses it.
bool SetValue(const String& subkey, const String& valueName, const String& value);

} // namespace ScriptRegistryAccess
