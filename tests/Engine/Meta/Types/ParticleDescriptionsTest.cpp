// The particle enumerations: every wrapper against its table, and its edges. The level-of-detail
// key is in ParticleLODKeyTest.cpp.
#include "ParticleDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace particle_descriptions_test {

// Checks the particle enumerations in both directions between number and text. Each wrapper type
// is first passed to CheckWrapper with its registered name; a second test then takes single cases
// through FromText, ToText and the convert-from operation, covering wrong letter case and a number
// without a name.
TEST_F(ParticleDescriptionsTest, EveryWrapperMatchesItsTable) {
    CheckWrapper<EnumEmitterBoneSelection>("EnumEmitterBoneSelection");
    CheckWrapper<EnumEmitterColorType>("EnumEmitterColorType");
    CheckWrapper<EnumEmitterConstraintType>("EnumEmitterConstraintType");
    CheckWrapper<EnumEmitterParticleCountType>("EnumEmitterParticleCountType");
    CheckWrapper<EnumEmitterSpawnShape>("EnumEmitterSpawnShape");
    CheckWrapper<EnumEmitterSpriteAnimationSelection>("EnumEmitterSpriteAnimationSelection");
    CheckWrapper<EnumEmitterSpriteAnimationType>("EnumEmitterSpriteAnimationType");
    CheckWrapper<EnumEmitterTriggerEnable>("EnumEmitterTriggerEnable");
    CheckWrapper<EnumEmittersEnableType>("EnumEmittersEnableType");
    CheckWrapper<EnumParticleAffectorType>("EnumParticleAffectorType");
    CheckWrapper<EnumParticleGeometryType>("EnumParticleGeometryType");
    CheckWrapper<EnumParticleSortMode>("EnumParticleSortMode");
}

TEST_F(ParticleDescriptionsTest, WrapperEdges) {
    EXPECT_EQ(FromText<EnumEmitterSpawnShape>("eEmitterSpawn_BoneBoxes").mValue, 8);
    EXPECT_EQ(ToText<EnumEmitterSpawnShape>(8), "eEmitterSpawn_BoneBoxes");
    // Names are matched with regard to case. The lower-case spelling fails, and the value is 12345
    // and not 8, so no near match was stored.
    const TextRead lower = FromText<EnumEmitterSpawnShape>("eemitterspawn_boneboxes");
    EXPECT_EQ(lower.mResult, MetaOpResult_Error);
    EXPECT_EQ(lower.mValue, 12345);
    int32_t result = -1;
    EXPECT_EQ(ToText<EnumParticleGeometryType>(0, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);

    EnumParticleSortMode mode;
    int32_t three = 3;
    // The info holds the address of the local integer, which must stay alive until Perform
    // returns. The value 3 then reads back as YoungestFirst.
    MetaConvertFromInfo fromInt{&three, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(
        Perform(GetMetaClassDescription<EnumParticleSortMode>(), MetaOperation_ConvertFrom, &mode, &fromInt),
        MetaOpResult_Succeed);
    EXPECT_EQ(ToText<EnumParticleSortMode>(mode.mVal), "eParticleSortMode_YoungestFirst");
}

} // namespace particle_descriptions_test
