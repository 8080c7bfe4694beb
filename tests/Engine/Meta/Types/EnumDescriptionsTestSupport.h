// The fixture of the enumeration description tests: a registry that holds only the enumeration
// types for the length of a test.
#pragma once

#include "Meta/Types/EnumDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

namespace enum_descriptions_test {

using namespace TypeDescriptionTestSupport;

class EnumDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterEnumTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

} // namespace enum_descriptions_test
