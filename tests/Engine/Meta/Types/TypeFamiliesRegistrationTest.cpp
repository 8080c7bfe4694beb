// All type families registered together, twice across a registry restart: every registered
// name is found by its hash and by no other description (two C++ types registered under one
// name would shadow each other).
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Meta/Types/TextAlignmentDescriptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

void RegisterAllFamilies() {
    RegisterEnumTypes();
    RegisterParticleTypes();
    RegisterLightingTypes();
    RegisterMaterialTypes();
    RegisterTextAlignmentTypes();
    RegisterSoundTypes();
    RegisterPreloadTypes();
}

// One description per family (and each nested-name form), as the getters return them.
std::vector<MetaClassDescription*> Representatives() {
    return {GetMetaClassDescription<EnlightenEnumeQuality>(),
            GetMetaClassDescription<EnlightenEnumeBackfaceType>(),
            GetMetaClassDescription<LightType>(),
            GetMetaClassDescription<EnumParticleSortMode>(),
            GetMetaClassDescription<ParticleLODKey>(),
            GetMetaClassDescription<FlagsK4LightEnvGroupSet>(),
            GetMetaClassDescription<K4LightProbeInternalData>(),
            GetMetaClassDescription<K4OcclusionMeshData>(),
            GetMetaClassDescription<EnumK4MaterialSwizzleType>(),
            GetMetaClassDescription<TextAlignmentType>(),
            GetMetaClassDescription<SoundFootstepsEnumMaterial>(),
            GetMetaClassDescription<Footsteps2FootstepBank>(),
            GetMetaClassDescription<Meta::DependentResource>(),
            GetMetaClassDescription<ClipResourceFilter>()};
}

TEST(TypeFamiliesRegistrationTest, RegisterRestartRegister) {
    MetaClassDescription::ShutdownRegistry();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RegisterAllFamilies();
        std::set<std::string> names;
        for (MetaClassDescription* description : Representatives()) {
            EXPECT_TRUE(names.insert(description->mpTypeName).second) << description->mpTypeName;
            EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(description->mpTypeName)), description)
                << description->mpTypeName;
        }
        MetaClassDescription::ShutdownRegistry();
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("EnlightenModule::EnumeQuality")), nullptr);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Meta::DependentResource")), nullptr);
    }
}

} // namespace
