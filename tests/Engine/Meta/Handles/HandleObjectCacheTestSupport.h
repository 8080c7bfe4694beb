// The fixture of the handle-object cache tests: the cache over its in-memory location, with
// addresses of each kind and the descriptions of the test resources.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/MainThreadActions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace handle_object_cache_test {

using namespace handle_test;

using Info = HandleObjectInfo;

class HandleObjectCacheTest : public CacheFixture {
protected:
    static ResourceAddress Plain(const char* name) {
        ResourceAddress address;
        address.InitFromName(Symbol(name));
        return address;
    }
    static ResourceAddress Memory(const char* name) {
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
        return address;
    }
    static ResourceAddress Parse(const char* text) {
        ResourceAddress address;
        address.InitFromAddressString(ResourceAddressString(text));
        return address;
    }
    static MetaClassDescription* Direct() { return GetMetaClassDescription<DirectResource>(); }
    static MetaClassDescription* Test() { return GetMetaClassDescription<TestResource>(); }
    static bool IsNull(const HandleBase& handle) {
        return handle.GetHandleObjectInfo() == HandleObjectCache::GetNullInfo();
    }
};

} // namespace handle_object_cache_test
