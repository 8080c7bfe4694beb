// The fixture of the HandleObjectInfo tests: the handle-object cache, with handles to direct
// resources by name.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace handle_object_info_test {

using namespace handle_test;

using Info = HandleObjectInfo;

class HandleObjectInfoTest : public CacheFixture {
protected:
    Handle<DirectResource> Named(const char* name) { return Handle<DirectResource>(name); }
};

} // namespace handle_object_info_test
