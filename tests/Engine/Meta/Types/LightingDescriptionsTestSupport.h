// The fixture of the lighting description tests: a registry that holds only the lighting types
// for the length of a test.
#pragma once

#include "Meta/Types/LightingDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

namespace lighting_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

class LightingDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterLightingTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

} // namespace lighting_descriptions_test
