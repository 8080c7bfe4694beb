// The fixture of the types start-up registration tests: a registry that holds only the engine's
// inline types for the length of a test.
#pragma once

#include "Meta/Types/EngineInlineDescriptions.h"

#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Types/EngineTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine_inline_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MemberLayoutCheck::CheckLayout;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;

class EngineInlineDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterEngineInlineTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

} // namespace engine_inline_descriptions_test
