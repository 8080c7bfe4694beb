// The types start-up registration describes itself: every wrapper against its table, every
// record's layout, the operations and the names registered at start-up. Defaults, byte
// fixtures, colour text and flag words are in EngineInlineValuesTest.cpp; the per-agent clip
// filter's conversion in EngineInlineClipFilterTest.cpp.
#include "EngineInlineDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace engine_inline_descriptions_test {

// Checks what registration leaves in the registry for this family: enumeration wrappers under
// their names, the member layout of records, the operations installed by id, and lookup by name.
// The tests fetch descriptions by C++ type from a registry that the fixture fills with the inline
// types alone and empties afterwards, so they do not depend on one another's order. The last test
// swaps that registry for the full engine one, because a clash of names can only appear once the
// other types are registered too. A registered name may keep a scope that the C++ name folds in,
// as "Chore::EnumExtentsMode" does for ChoreEnumExtentsMode.
TEST_F(EngineInlineDescriptionsTest, EveryWrapperMatchesItsTable) {
    CheckWrapper<ChoreEnumExtentsMode>("Chore::EnumExtentsMode");
    CheckWrapper<EnumDepthOfFieldType>("EnumDepthOfFieldType");
    CheckWrapper<EnlightenEnumeProbeResolutionWithDefault>(
        "EnlightenModule::EnumeProbeResolutionWithDefault");
    CheckWrapper<EnlightenEnumeUpdateMethodWithDefault>("EnlightenModule::EnumeUpdateMethodWithDefault");
    CheckWrapper<EnumDOFQualityLevel>("EnumDOFQualityLevel");
    CheckWrapper<EnumBokehQualityLevel>("EnumBokehQualityLevel");
    CheckWrapper<EnumBokehOcclusionType>("EnumBokehOcclusionType");
    CheckWrapper<EnumGlowQualityLevel>("EnumGlowQualityLevel");
    CheckWrapper<EnumHBAOPreset>("EnumHBAOPreset");
    CheckWrapper<EnumHBAOQualityLevel>("EnumHBAOQualityLevel");
    CheckWrapper<EnumHBAOResolution>("EnumHBAOResolution");
    CheckWrapper<EnumHBAODeinterleaving>("EnumHBAODeinterleaving");
}

// Covers the text conversions at their borders: a name that differs in letter case alone is an
// error, not a near match, and a value with no name still yields a text.
TEST_F(EngineInlineDescriptionsTest, WrapperEdges) {
    // Names are matched exactly: the odd spelling of one DOF name is the only one that reads.
    EXPECT_EQ(FromText<EnumDOFQualityLevel>("eDofQualityLevelDisabled").mValue, 0);
    EXPECT_EQ(FromText<EnumDOFQualityLevel>("eDOFQualityLevelDisabled").mResult, MetaOpResult_Error);
    // This name fails on its lower-case spelling. Text that people type or that old data holds
    // must match the table letter for letter.
    EXPECT_EQ(FromText<EnlightenEnumeUpdateMethodWithDefault>("use level default").mResult,
              MetaOpResult_Error);
    EXPECT_EQ(FromText<EnlightenEnumeProbeResolutionWithDefault>("1/8").mValue, 3);
    // The extents mode has no value 0.
    int32_t result = -1;
    EXPECT_EQ(ToText<ChoreEnumExtentsMode>(0, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
}

// The arguments are the description, its registered name, its flags without the registered bit,
// and its members as name and type name, with a third number where the member has flags of its
// own. The type names are those of the registry, not of C++, so a renamed member type breaks the
// rows that use it even when the C++ code still compiles.
TEST_F(EngineInlineDescriptionsTest, RecordLayouts) {
    CheckLayout(GetMetaClassDescription<ColorHDR>(), "ColorHDR", 0x2,
                {{"r", "float"}, {"g", "float"}, {"b", "float"}, {"intensity", "float"}});
    CheckLayout(GetMetaClassDescription<EnlightenSystemSettings>(),
                "EnlightenModule::EnlightenSystemSettings", 0,
                {{"mDefaultQuality", "EnlightenModule::EnumeQuality"},
                 {"mAdaptiveProbeResolution", "EnlightenModule::EnumeProbeResolution"},
                 {"mDisableEnlighten", "bool"}});
    // The quality member here is of the WithDefault enumeration, while the system, volume and mesh
    // records use plain EnumeQuality. The two are separate registered types, so one cannot stand
    // in for the other in this table.
    CheckLayout(GetMetaClassDescription<EnlightenPrimitiveSettings>(),
                "EnlightenModule::EnlightenPrimitiveSettings", 0,
                {{"mSystemId", "String"},
                 {"mEnlightenLightingMode", "EnlightenModule::EnumeInstanceType"},
                 {"mEnlightenUpdateMethod", "EnlightenModule::EnumeUpdateMethod"},
                 {"mEnlightenQuality", "EnlightenModule::EnumeQualityWithDefault"}});
    CheckLayout(GetMetaClassDescription<EnlightenProbeVolumeSettings>(),
                "EnlightenModule::EnlightenProbeVolumeSettings", 0,
                {{"mQuality", "EnlightenModule::EnumeQuality"},
                 {"mLightmapType", "String"},
                 {"mResolution", "Vector3"}});
    CheckLayout(GetMetaClassDescription<EnlightenAutoProbeVolumeSettings>(),
                "EnlightenModule::EnlightenAutoProbeVolumeSettings", 0,
                {{"mQuality", "EnlightenModule::EnumeQuality"},
                 {"mMinProbeSetSize", "int32"},
                 {"mMergingThreshold", "float"},
                 {"mMinProbeSpacing", "int32"},
                 {"mMaxProbeSpacing", "int32"}});
    CheckLayout(GetMetaClassDescription<EnlightenAdaptiveProbeVolumeSettings>(),
                "EnlightenModule::EnlightenAdaptiveProbeVolumeSettings", 0,
                {{"mQuality", "EnlightenModule::EnumeQuality"}});
    CheckLayout(GetMetaClassDescription<EnlightenCubemapSettings>(),
                "EnlightenModule::EnlightenCubemapSettings", 0,
                {{"mFaceWidth", "int32"}, {"mBoxOrigin", "Vector3"}});
    // mAutoUVSettings is a record inside a record. Only its type name is checked here; its own
    // members show up in the byte fixture of RecordBytes.
    CheckLayout(GetMetaClassDescription<EnlightenMeshSettings>(), "EnlightenModule::EnlightenMeshSettings", 0,
                {{"mEnlightenLightingMode", "EnlightenModule::EnumeInstanceType"},
                 {"mAutoUVSettings", "EnlightenModule::EnlightenMeshSettings::AutoUVSettings"},
                 {"mEnlightenQuality", "EnlightenModule::EnumeQuality"}});
    CheckLayout(GetMetaClassDescription<EnlightenLightSettings>(), "EnlightenModule::EnlightenLightSettings",
                0,
                {{"mEnlightenSaturation", "float"},
                 {"mEnlightenOnly", "bool"},
                 {"mCastDynamicEnlightenShadows", "bool"}});
    CheckLayout(GetMetaClassDescription<K4MaterialEnlightenPrecomputeParams>(),
                "K4MaterialEnlightenPrecomputeParams", 0,
                {{"mIndirectReflectivity", "float"}, {"mIndirectTransparency", "float"}});
    // This record and the next two have the same shape, a single Flags member with member flags
    // 0x40000. What sets them apart is the bit names hung on that member, which
    // FlagWordsNameTheirBits checks.
    CheckLayout(GetMetaClassDescription<K4LightEnvLOD>(), "K4LightEnvLOD", 0, {{"mFlags", "Flags", 0x40000}});
    CheckLayout(GetMetaClassDescription<K4LightCinematicRigLOD>(), "K4LightCinematicRigLOD", 0,
                {{"mFlags", "Flags", 0x40000}});
    CheckLayout(GetMetaClassDescription<SceneAgentQualitySettings>(), "Scene::AgentQualitySettings", 0,
                {{"mFlags", "Flags", 0x40000}});
    CheckLayout(GetMetaClassDescription<FilterArea>(), "FilterArea", 0, {{"mText", "String"}});
    // The comparator is part of the registered type name. A set ordered by less<String> is thus
    // another type than the StringCompareCaseInsensitive set in PerAgentClipResourceFilter below,
    // where "Alice" and "ALICE" are one key.
    CheckLayout(GetMetaClassDescription<StringFilter>(), "StringFilter", 0,
                {{"mFilterStrings", "Set<String,less<String>>"}});
    CheckLayout(GetMetaClassDescription<SoundReverbPreset>(), "SoundReverbPreset", 0, {{"mPreset", "int32"}});
    CheckLayout(GetMetaClassDescription<ResourceGroups>(), "ResourceGroups", 0x20,
                {{"mGroups", "Map<Symbol,float,less<Symbol>>"}});
    CheckLayout(GetMetaClassDescription<PerAgentClipResourceFilter>(), "PerAgentClipResourceFilter", 0,
                {{"mIncludedAgents", "Map<String,ClipResourceFilter,StringCompareCaseInsensitive>"},
                 {"mExcludedAgents", "Set<String,StringCompareCaseInsensitive>"},
                 {"mbExclusiveMode", "bool"}});
    // Registered under its name with the array operations and no members.
    CheckLayout(GetMetaClassDescription<SArray<unsigned char, 32>>(), "SArray<unsignedchar,32>",
                GetMetaClassDescription<SArray<unsigned char, 32>>()->GetFlags() & ~MetaFlag_Registered, {});
}

// The operations each description installs, by id.
TEST_F(EngineInlineDescriptionsTest, Operations) {
    // Pairs a description with the ids that must be found on it. The ids are plain numbers, so an
    // operation without a named constant, such as 4, fits in the same list.
    struct Case {
        MetaClassDescription* mpDescription;
        std::vector<int32_t> mIds;
    };
    const Case cases[] = {
        {GetMetaClassDescription<ColorHDR>(),
         {MetaOperation_ToString, MetaOperation_FromString, MetaOperation_Equivalence}},
        {GetMetaClassDescription<ResourceGroups>(), {4}},
        {GetMetaClassDescription<PerAgentClipResourceFilter>(), {MetaOperation_ConvertFrom}},
        {GetMetaClassDescription<SArray<unsigned char, 32>>(),
         {MetaOperation_Serialize, MetaOperation_SerializeSecondPass}},
    };
    for (const Case& c : cases) {
        for (int32_t id : c.mIds) {
            // A null answer means that the description has no handler of its own for the id. The
            // name and id are streamed because a failure inside the nested loops would not tell
            // which pair it was.
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(c.mpDescription, id), nullptr)
                << c.mpDescription->mpTypeName << " " << id;
        }
    }
    // Operation 4 runs here with neither an object nor an argument and must still succeed, so its
    // handler may not depend on either pointer.
    EXPECT_EQ(Perform(GetMetaClassDescription<ResourceGroups>(), 4, nullptr, nullptr), MetaOpResult_Succeed);
    // The plain records install nothing of their own.
    EXPECT_EQ(GetMetaClassDescription<EnlightenMeshSettings>()->mpOperations.load(), nullptr);
}

// With every engine type registered, each name of this family still finds this family's
// description (no other C++ type is registered under the same name).
TEST_F(EngineInlineDescriptionsTest, NamesAreNotShadowedAtStartUp) {
    // SetUp has already registered the inline types alone. That registry has to go first, so that
    // the full registration starts from empty as it does at start-up.
    MetaClassDescription::ShutdownRegistry();
    RegisterEngineTypes();
    // Gathered after the full registration, so the names and pointers compared below belong to the
    // registry that is being searched.
    MetaClassDescription* const descriptions[] = {
        GetMetaClassDescription<ColorHDR>(),
        GetMetaClassDescription<ChoreEnumExtentsMode>(),
        GetMetaClassDescription<EnumDepthOfFieldType>(),
        GetMetaClassDescription<EnlightenEnumeProbeResolutionWithDefault>(),
        GetMetaClassDescription<EnlightenEnumeUpdateMethodWithDefault>(),
        GetMetaClassDescription<EnlightenSystemSettings>(),
        GetMetaClassDescription<EnlightenPrimitiveSettings>(),
        GetMetaClassDescription<EnlightenProbeVolumeSettings>(),
        GetMetaClassDescription<EnlightenAutoProbeVolumeSettings>(),
        GetMetaClassDescription<EnlightenAdaptiveProbeVolumeSettings>(),
        GetMetaClassDescription<EnlightenCubemapSettings>(),
        GetMetaClassDescription<EnlightenMeshSettings>(),
        GetMetaClassDescription<EnlightenLightSettings>(),
        GetMetaClassDescription<K4MaterialEnlightenPrecomputeParams>(),
        GetMetaClassDescription<K4LightEnvLOD>(),
        GetMetaClassDescription<K4LightCinematicRigLOD>(),
        GetMetaClassDescription<SceneAgentQualitySettings>(),
        GetMetaClassDescription<FilterArea>(),
        GetMetaClassDescription<StringFilter>(),
        GetMetaClassDescription<SoundReverbPreset>(),
        GetMetaClassDescription<ResourceGroups>(),
        GetMetaClassDescription<PerAgentClipResourceFilter>(),
        GetMetaClassDescription<SArray<unsigned char, 32>>(),
        GetMetaClassDescription<EnumDOFQualityLevel>(),
        GetMetaClassDescription<EnumBokehQualityLevel>(),
        GetMetaClassDescription<EnumBokehOcclusionType>(),
        GetMetaClassDescription<EnumGlowQualityLevel>(),
        GetMetaClassDescription<EnumHBAOPreset>(),
        GetMetaClassDescription<EnumHBAOQualityLevel>(),
        GetMetaClassDescription<EnumHBAOResolution>(),
        GetMetaClassDescription<EnumHBAODeinterleaving>(),
    };
    // The name goes through the lookup and must lead back to the description it came from. If
    // another C++ type had taken "ColorHDR", say, the search could return that type's description
    // and the pointers would differ.
    for (MetaClassDescription* description : descriptions) {
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(description->mpTypeName)), description)
            << description->mpTypeName;
    }
}

} // namespace engine_inline_descriptions_test
