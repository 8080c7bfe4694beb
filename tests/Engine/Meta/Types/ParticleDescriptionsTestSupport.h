// The fixture of the particle description tests: a registry that holds only the particle types
// for the length of a test.
#pragma once

#include "Meta/Types/ParticleDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace particle_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutFloat;

class ParticleDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterParticleTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

} // namespace particle_descriptions_test
