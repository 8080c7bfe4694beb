// CursorModule: the cursor agent module's default property set, "module_cursor.prop": the look
// a cursor takes from the set a script gives it (size, offset, colour, texture). The keys are the
// ones Cursor::ApplyProperties reads; nothing of this type is ever made.
//
// Threads: main thread.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"

class ResourceConcreteLocation;

class CursorModule {
public:
    CursorModule() = delete;

    static const Symbol kSizeKey;    // float, 32
    static const Symbol kOffsetXKey; // float, 0
    static const Symbol kOffsetYKey; // float, 0
    static const Symbol kColorKey;   // Color, (1, 1, 1, 1)
    static const Symbol kTextureKey; // Handle<K4Texture>, empty

    // Stores the default set, the keys in the order above, as "module_cursor.prop" in the
    // location; false when it cannot be written. Called by AgentModuleRegistry::ExportDefaults.
    static bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);
};
