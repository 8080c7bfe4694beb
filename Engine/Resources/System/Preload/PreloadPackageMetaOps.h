// The meta-operations the two preload package kinds share: naming a package and noting the
// handle cache record that holds it. Each package type calls them from its own static operations
// with pointers to its name and record members, so the bodies live once. Main thread, as the
// handle cache calls them.
#pragma once

#include "Core/String.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

namespace PreloadPackage {

// Sets the package's name from the String userData points at (a null object or name fails).
template <class Package>
int32_t SetPackageName(void* object, void* userData, String Package::*name) {
    auto* package = static_cast<Package*>(object);
    const auto* text = static_cast<const String*>(userData);
    if (package == nullptr || text == nullptr) {
        return MetaOpResult_Error;
    }
    if (text != &(package->*name)) {
        package->*name = *text;
    }
    return MetaOpResult_Succeed;
}

// The default cache entry, then the record userData names noted in the package.
template <class Package>
int32_t AddPackageToCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData, HandleObjectInfo* Package::*record) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    if (result == MetaOpResult_Succeed && object != nullptr) {
        static_cast<Package*>(object)->*record = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}

// The default cache removal, then the package holds no record.
template <class Package>
int32_t RemovePackageFromCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData, HandleObjectInfo* Package::*record) {
    const int32_t result = Meta::DefaultRemoveFromCache(object, description, member, userData);
    if (result == MetaOpResult_Succeed && object != nullptr) {
        static_cast<Package*>(object)->*record = nullptr;
    }
    return result;
}

} // namespace PreloadPackage
