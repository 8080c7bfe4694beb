// The general enumeration wrappers: every table checked both ways and through the stream, and
// registration again after a restart. The gaps, negatives, case rules and the value classes are
// in EnumValueClassesTest.cpp.
#include "EnumDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace enum_descriptions_test {

// The template argument picks the C++ type, and the string is the name that type must be
// registered under. Where the C++ type is an alias, the registered name keeps the nested spelling:
// NavCamEnumMode is found as "NavCam::EnumMode".
TEST_F(EnumDescriptionsTest, EveryWrapperMatchesItsTable) {
    CheckWrapper<EnumLightCellBlendMode>("EnumLightCellBlendMode");
    CheckWrapper<NavCamEnumMode>("NavCam::EnumMode");
    CheckWrapper<EnumParticlePropDriver>("EnumParticlePropDriver");
    CheckWrapper<EnumPlatformType>("EnumPlatformType");
    CheckWrapper<DialogItemEnumPlaybackMode>("DialogItem::EnumPlaybackMode");
    CheckWrapper<EnumK4DetailShadingType>("EnumK4DetailShadingType");
    CheckWrapper<EnumK4LightEnvGroup>("EnumK4LightEnvGroup");
    CheckWrapper<EnumK4NPRSpecularType>("EnumK4NPRSpecularType");
    CheckWrapper<EnlightenEnumeAgentUsage>("EnlightenModule::EnumeAgentUsage");
    CheckWrapper<EnlightenEnumeDisplayQuality>("EnlightenModule::EnumeDisplayQuality");
    CheckWrapper<EnlightenEnumeDistributedBuildSystem>("EnlightenModule::EnumeDistributedBuildSystem");
    CheckWrapper<EnlightenEnumeInstanceType>("EnlightenModule::EnumeInstanceType");
    CheckWrapper<EnlightenEnumeProbeResolution>("EnlightenModule::EnumeProbeResolution");
    CheckWrapper<EnlightenEnumeQuality>("EnlightenModule::EnumeQuality");
    CheckWrapper<EnlightenEnumeQualityWithDefault>("EnlightenModule::EnumeQualityWithDefault");
    CheckWrapper<EnlightenEnumeRadiositySampleRate>("EnlightenModule::EnumeRadiositySampleRate");
    CheckWrapper<EnlightenEnumeSceneOptimisationMode>("EnlightenModule::EnumeSceneOptimisationMode");
    CheckWrapper<EnlightenEnumeSimplifyMode>("EnlightenModule::EnumeSimplifyMode");
    CheckWrapper<EnlightenEnumeUpdateMethod>("EnlightenModule::EnumeUpdateMethod");
}

TEST_F(EnumDescriptionsTest, RestartRegistersAgain) {
    // SetUp has already registered the types once, so this shutdown ends that first registration
    // and the call below makes the second.
    MetaClassDescription::ShutdownRegistry();
    // The lookup has to fail here. Otherwise the checks after the second registration could pass
    // on entries left from the first.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("NavCam::EnumMode")), nullptr);
    RegisterEnumTypes();
    // The lookup by name and the lookup by C++ type must lead to the same description object
    // again.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("NavCam::EnumMode")),
              GetMetaClassDescription<NavCamEnumMode>());
    // The value names must be back as well as the type itself.
    EXPECT_EQ(ToText<NavCamEnumMode>(8), "eDynamicConversationCamera");
    // ZTestFunction is a value class, not a wrapper, so the other kind of type is covered after
    // the restart too.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ZTestFunction")),
              GetMetaClassDescription<ZTestFunction>());
}

} // namespace enum_descriptions_test
