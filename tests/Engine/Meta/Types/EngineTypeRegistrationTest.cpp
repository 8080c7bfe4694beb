// Start-up registration: after RegisterEngineTypes every family's types are found by name hash
// and the resource classes by extension; a registry shut-down followed by a second
// registration rebuilds the same descriptions (members and operations alike).
#include "Meta/Types/EngineTypeRegistration.h"

#include "Containers/Templates/Map.h"
#include "Core/Diagnostics/PerfCounter.h"
#include "Meta/Reflection/PerfCounterDescription.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "PlatformClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One name of each family, the intrinsics and the containers among them.
const char* const kTypeNames[] = {
    "int",
    "float",
    "String",
    "Symbol",
    "Color",
    "Vector3",
    "BitSetBase<9>",
    "UID::Owner",
    "TRange<float>",
    "K4SamplerStateBlock",
    "EnumLightCellBlendMode",
    "EnlightenModule::EnumeInstanceType",
    "EnumEmitterSpawnShape",
    "EnumK4LightEnvGroup",
    "EnumHTextAlignmentType",
    "SoundFootsteps::EnumMaterial",
    "Meta::DependentResource",
    "K4ToonGradientRegion",
    "ColorHDR",
    "Chore::EnumExtentsMode",
    "EnumDepthOfFieldType",
    "EnlightenModule::EnumeProbeResolutionWithDefault",
    "EnlightenModule::EnumeUpdateMethodWithDefault",
    "EnlightenModule::EnlightenSystemSettings",
    "EnlightenModule::EnlightenPrimitiveSettings",
    "EnlightenModule::EnlightenProbeVolumeSettings",
    "EnlightenModule::EnlightenAutoProbeVolumeSettings",
    "EnlightenModule::EnlightenAdaptiveProbeVolumeSettings",
    "EnlightenModule::EnlightenCubemapSettings",
    "EnlightenModule::EnlightenMeshSettings",
    "EnlightenModule::EnlightenLightSettings",
    "K4MaterialEnlightenPrecomputeParams",
    "K4LightEnvLOD",
    "K4LightCinematicRigLOD",
    "FilterArea",
    "PerAgentClipResourceFilter",
    "ResourceGroups",
    "SArray<unsigned char,32>",
    "SoundReverbPreset",
    "StringFilter",
    "Scene::AgentQualitySettings",
    "EnumDOFQualityLevel",
    "EnumBokehQualityLevel",
    "EnumBokehOcclusionType",
    "EnumGlowQualityLevel",
    "EnumHBAOPreset",
    "EnumHBAOQualityLevel",
    "EnumHBAOResolution",
    "EnumHBAODeinterleaving",
    "PropertySet",
    "Handle<PropertySet>",
    "DCArray<String>",
    "Set<Color,less<Color>>",
    "PerfCounter",
    "PerfCounter::ChildCallInfo",
};

// The classes of extensions that data names.
const char* const kExtensions[] = {"prop", "ldb"};

// What a description holds that a rebuild must reproduce: its flags, size, member names and
// operation ids in order.
std::string Fingerprint(const MetaClassDescription* description) {
    std::string text =
        std::to_string(description->GetFlags()) + "/" + std::to_string(description->mClassSize);
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        text += " m:";
        text += member->mpName;
    }
    for (const MetaOperationDescription* operation = description->mpOperations.load(); operation != nullptr;
         operation = operation->mpNext) {
        text += " o:" + std::to_string(operation->mId);
    }
    return text;
}

std::vector<std::string> FingerprintAll() {
    std::vector<std::string> prints;
    for (const char* name : kTypeNames) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(
            Symbol(MetaClassDescription::NormalizeTypeName(name).c_str()));
        EXPECT_NE(description, nullptr) << name;
        prints.push_back(description != nullptr ? Fingerprint(description) : std::string());
    }
    for (const char* extension : kExtensions) {
        const MetaClassDescription* description = MetaClassDescription::FindByExtension(extension);
        EXPECT_NE(description, nullptr) << extension;
        prints.push_back(description != nullptr ? description->mpTypeName : "");
    }
    return prints;
}

TEST(EngineTypeRegistrationTest, EveryFamilyIsFoundAndARestartRebuildsTheSame) {
    MetaClassDescription::ShutdownRegistry();
    RegisterEngineTypes();
    const std::vector<std::string> first = FingerprintAll();

    MetaClassDescription::ShutdownRegistry();
    for (const char* name : kTypeNames) {
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(
                      Symbol(MetaClassDescription::NormalizeTypeName(name).c_str())),
                  nullptr)
            << name;
    }
    RegisterEngineTypes();
    EXPECT_EQ(FingerprintAll(), first);

    // Registering again over a full registry changes nothing.
    RegisterEngineTypes();
    EXPECT_EQ(FingerprintAll(), first);
    MetaClassDescription::ShutdownRegistry();
}

// A getter called before the registration builds its type early: the registration then finds
// the same record with the same members and leaves what the getter installed, only adding the
// operations it installs itself afterwards (value operation 14 on float, after its intrinsic
// operations).
TEST(EngineTypeRegistrationTest, ADescriptionBuiltEarlyKeepsItsRecordAndGainsOnlyLaterOperations) {
    MetaClassDescription::ShutdownRegistry();
    MetaClassDescription* early = GetMetaClassDescription<float>();
    MetaClassDescription* enumeration = GetMetaClassDescription<EnumParticleSortMode>();
    const std::string floatBefore = Fingerprint(early);
    const std::string enumerationBefore = Fingerprint(enumeration);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(early, 14), nullptr);

    RegisterEngineTypes();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("float")), early);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("EnumParticleSortMode")), enumeration);
    EXPECT_EQ(Fingerprint(enumeration), enumerationBefore);
    // The list runs newest first: what the getter installed stays at its end, in its order.
    const std::string floatAfter = Fingerprint(early);
    const size_t operations = floatBefore.find(" o:");
    ASSERT_NE(operations, std::string::npos) << "the getter installs float's operations";
    const std::string kept = operations == std::string::npos ? std::string() : floatBefore.substr(operations);
    ASSERT_GE(floatAfter.size(), kept.size());
    EXPECT_EQ(floatAfter.substr(floatAfter.size() - kept.size()), kept);
    EXPECT_NE(MetaClassDescription::GetOperationSpecialization(early, 14), nullptr);
    MetaClassDescription::ShutdownRegistry();
}

// The performance counters' types: a counter cannot be made without its name, a child-call record
// is made with the current performance-counter reading and a zero total, and the map of records
// is a reflected container.
TEST(EngineTypeRegistrationTest, PerfCounterTypesHaveTheirObjectFunctions) {
    MetaClassDescription::ShutdownRegistry();
    RegisterEngineTypes();
    const auto find = [](const char* name) {
        return MetaClassDescription::FindByTypeSymbol(
            Symbol(MetaClassDescription::NormalizeTypeName(name).c_str()));
    };
    MetaClassDescription* counter = find("PerfCounter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->mpFirstMember, nullptr);
    EXPECT_EQ(counter->mpOperations.load(), nullptr);
    EXPECT_EQ(MetaClassDescription::New(counter), nullptr);

    MetaClassDescription* record = find("PerfCounter::ChildCallInfo");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mClassSize, 16u);
    const int64_t before = static_cast<int64_t>(PlatformQueryPerformanceCounter());
    auto* made = static_cast<PerfCounter::ChildCallInfo*>(MetaClassDescription::New(record));
    ASSERT_NE(made, nullptr);
    EXPECT_GE(made->mStart, before);
    EXPECT_EQ(made->mTotal, 0);
    MetaClassDescription::Delete(record, made);

    EXPECT_NE(find(GetTypeName<PerfCounter*>()), nullptr) << GetTypeName<PerfCounter*>();
    using ChildCallMap = Map<PerfCounter*, PerfCounter::ChildCallInfo>;
    MetaClassDescription* map = find(GetTypeName<ChildCallMap>());
    ASSERT_NE(map, nullptr) << GetTypeName<ChildCallMap>();
    EXPECT_NE(map->GetFlags() & MetaFlag_ContainerType, 0u);
    MetaClassDescription::ShutdownRegistry();
}

} // namespace
