// PostEffectModule: the agent module of post materials, "module_post_effect.prop". It writes the
// module's default property file; agents inheriting it get no object yet (the post-material
// render object does not exist).
// Threads: main thread.
#pragma once

#include "Core/Ptr.h"
#include "Meta/PropertySets/PropertySet.h"

class ResourceConcreteLocation;

class PostEffectModule {
public:
    // Fills props with the module's keys and defaults, in the module's key order.
    static void FillDefaults(PropertySet& props);
    // Stores the defaults as "module_post_effect.prop" in location; false when not written.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);
};
