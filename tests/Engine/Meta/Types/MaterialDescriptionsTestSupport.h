// The fixture of the rendering description tests: a registry that holds only the rendering
// types for the length of a test.
#pragma once

#include "Meta/Types/MaterialDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

namespace material_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

class MaterialDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterMaterialTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

} // namespace material_descriptions_test
