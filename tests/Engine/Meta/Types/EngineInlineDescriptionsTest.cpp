// The types start-up registration describes itself: every wrapper against its table, every
// record's layout, defaults of newly made objects, hand-made byte fixtures, the colour's text,
// the flag words' bit names and the per-agent clip filter's conversion from agent maps.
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

TEST_F(EngineInlineDescriptionsTest, WrapperEdges) {
    // Names are matched exactly: the odd spelling of one DOF name is the only one that reads.
    EXPECT_EQ(FromText<EnumDOFQualityLevel>("eDofQualityLevelDisabled").mValue, 0);
    EXPECT_EQ(FromText<EnumDOFQualityLevel>("eDOFQualityLevelDisabled").mResult, MetaOpResult_Error);
    EXPECT_EQ(FromText<EnlightenEnumeUpdateMethodWithDefault>("use level default").mResult,
              MetaOpResult_Error);
    EXPECT_EQ(FromText<EnlightenEnumeProbeResolutionWithDefault>("1/8").mValue, 3);
    // The extents mode has no value 0.
    int32_t result = -1;
    EXPECT_EQ(ToText<ChoreEnumExtentsMode>(0, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
}

TEST_F(EngineInlineDescriptionsTest, RecordLayouts) {
    CheckLayout(GetMetaClassDescription<ColorHDR>(), "ColorHDR", 0x2,
                {{"r", "float"}, {"g", "float"}, {"b", "float"}, {"intensity", "float"}});
    CheckLayout(GetMetaClassDescription<EnlightenSystemSettings>(),
                "EnlightenModule::EnlightenSystemSettings", 0,
                {{"mDefaultQuality", "EnlightenModule::EnumeQuality"},
                 {"mAdaptiveProbeResolution", "EnlightenModule::EnumeProbeResolution"},
                 {"mDisableEnlighten", "bool"}});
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
    CheckLayout(GetMetaClassDescription<K4LightEnvLOD>(), "K4LightEnvLOD", 0, {{"mFlags", "Flags", 0x40000}});
    CheckLayout(GetMetaClassDescription<K4LightCinematicRigLOD>(), "K4LightCinematicRigLOD", 0,
                {{"mFlags", "Flags", 0x40000}});
    CheckLayout(GetMetaClassDescription<SceneAgentQualitySettings>(), "Scene::AgentQualitySettings", 0,
                {{"mFlags", "Flags", 0x40000}});
    CheckLayout(GetMetaClassDescription<FilterArea>(), "FilterArea", 0, {{"mText", "String"}});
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
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(c.mpDescription, id), nullptr)
                << c.mpDescription->mpTypeName << " " << id;
        }
    }
    EXPECT_EQ(Perform(GetMetaClassDescription<ResourceGroups>(), 4, nullptr, nullptr), MetaOpResult_Succeed);
    // The plain records install nothing of their own.
    EXPECT_EQ(GetMetaClassDescription<EnlightenMeshSettings>()->mpOperations.load(), nullptr);
}

// With every engine type registered, each name of this family still finds this family's
// description (no other C++ type is registered under the same name).
TEST_F(EngineInlineDescriptionsTest, NamesAreNotShadowedAtStartUp) {
    MetaClassDescription::ShutdownRegistry();
    RegisterEngineTypes();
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
    for (MetaClassDescription* description : descriptions) {
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(description->mpTypeName)), description)
            << description->mpTypeName;
    }
}

// Objects made through their descriptions start at the lighting subsystem's defaults.
TEST_F(EngineInlineDescriptionsTest, NewObjectsHaveTheirDefaults) {
    auto made = [](auto* typeTag) {
        using T = std::remove_pointer_t<decltype(typeTag)>;
        MetaClassDescription* description = GetMetaClassDescription<T>();
        void* object = MetaClassDescription::New(description);
        EXPECT_NE(object, nullptr) << description->mpTypeName;
        return std::pair<T*, MetaClassDescription*>(static_cast<T*>(object), description);
    };
    {
        auto [color, description] = made(static_cast<ColorHDR*>(nullptr));
        EXPECT_EQ(color->intensity, 1.0f);
        EXPECT_EQ(color->r + color->g + color->b, 0.0f);
        MetaClassDescription::Delete(description, color);
    }
    {
        auto [system, description] = made(static_cast<EnlightenSystemSettings*>(nullptr));
        EXPECT_EQ(system->mDefaultQuality.mVal, 4);
        EXPECT_EQ(system->mAdaptiveProbeResolution.mVal, 0);
        EXPECT_FALSE(system->mDisableEnlighten);
        MetaClassDescription::Delete(description, system);
    }
    {
        auto [primitive, description] = made(static_cast<EnlightenPrimitiveSettings*>(nullptr));
        EXPECT_EQ(primitive->mSystemId, String("Default"));
        EXPECT_EQ(primitive->mEnlightenLightingMode.mVal, 4);
        EXPECT_EQ(primitive->mEnlightenUpdateMethod.mVal, 2);
        EXPECT_EQ(primitive->mEnlightenQuality.mVal, 5);
        MetaClassDescription::Delete(description, primitive);
    }
    {
        auto [probe, description] = made(static_cast<EnlightenProbeVolumeSettings*>(nullptr));
        EXPECT_EQ(probe->mQuality.mVal, 3);
        EXPECT_EQ(probe->mLightmapType, String("High"));
        EXPECT_EQ(probe->mResolution.y, 10.0f);
        MetaClassDescription::Delete(description, probe);
    }
    {
        auto [autoProbe, description] = made(static_cast<EnlightenAutoProbeVolumeSettings*>(nullptr));
        EXPECT_EQ(autoProbe->mMinProbeSetSize, 4);
        EXPECT_EQ(autoProbe->mMergingThreshold, 0.4f);
        EXPECT_EQ(autoProbe->mMaxProbeSpacing, 50);
        MetaClassDescription::Delete(description, autoProbe);
    }
    {
        auto [mesh, description] = made(static_cast<EnlightenMeshSettings*>(nullptr));
        EXPECT_EQ(mesh->mEnlightenLightingMode.mVal, 0);
        EXPECT_EQ(mesh->mEnlightenQuality.mVal, 4);
        MetaClassDescription::Delete(description, mesh);
    }
    {
        auto [params, description] = made(static_cast<K4MaterialEnlightenPrecomputeParams*>(nullptr));
        EXPECT_EQ(params->mIndirectReflectivity, 1.0f);
        EXPECT_EQ(params->mIndirectTransparency, 0.0f);
        MetaClassDescription::Delete(description, params);
    }
    {
        auto [filter, description] = made(static_cast<PerAgentClipResourceFilter*>(nullptr));
        EXPECT_TRUE(filter->mbExclusiveMode);
        EXPECT_TRUE(filter->mIncludedAgents.empty());
        MetaClassDescription::Delete(description, filter);
    }
    EXPECT_EQ(EnlightenCubemapSettings{}.mFaceWidth, 16);
    EXPECT_EQ(EnlightenAdaptiveProbeVolumeSettings{}.mQuality.mVal, 4);
    EXPECT_EQ(EnlightenLightSettings{}.mEnlightenSaturation, 1.0f);
}

// A colour's text carries r, g and b; reading text keeps the intensity; all four decide
// equality, and a NaN never makes two colours differ.
TEST_F(EngineInlineDescriptionsTest, ColorHDRTextAndEquality) {
    MetaClassDescription* description = GetMetaClassDescription<ColorHDR>();
    ColorHDR color{1.0f, 0.5f, 0.25f, 8.0f};
    String text;
    EXPECT_EQ(Perform(description, MetaOperation_ToString, &color, &text), MetaOpResult_Succeed);
    EXPECT_EQ(text, String("1.000000,0.500000,0.250000"));
    String source("2,2,2");
    EXPECT_EQ(Perform(description, MetaOperation_FromString, &color, &source), MetaOpResult_Succeed);
    EXPECT_EQ(color.r, 2.0f);
    EXPECT_EQ(color.b, 2.0f);
    EXPECT_EQ(color.intensity, 8.0f);

    auto equal = [&](ColorHDR left, ColorHDR right) {
        MetaEquivalence equivalence{};
        equivalence.mpOther = &right;
        Perform(description, MetaOperation_Equivalence, &left, &equivalence);
        return equivalence.mbEqual;
    };
    EXPECT_TRUE(equal({1, 2, 3, 4}, {1, 2, 3, 4}));
    EXPECT_FALSE(equal({1, 2, 3, 4}, {1, 2, 3, 5})); // the intensity counts
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(equal({1, 2, 3, nan}, {1, 2, 3, 4}));
}

// Hand-made bytes: block-free types bare; texts, enumeration members and record members each in
// a block of their own.
TEST_F(EngineInlineDescriptionsTest, RecordBytes) {
    {
        MetaClassDescription* description = GetMetaClassDescription<ColorHDR>();
        ColorHDR color{0.5f, 0.25f, 1.0f, 4.0f};
        ByteVector bytes;
        for (float f : {0.5f, 0.25f, 1.0f, 4.0f}) {
            PutFloat(bytes, f);
        }
        EXPECT_EQ(WrittenBytes(&color, description), bytes);
        ColorHDR back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_EQ(back.b, 1.0f);
        EXPECT_EQ(back.intensity, 4.0f);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<EnlightenPrimitiveSettings>();
        EnlightenPrimitiveSettings settings;
        settings.mSystemId = String("sys");
        settings.mEnlightenLightingMode.mVal = 3;
        settings.mEnlightenUpdateMethod.mVal = 1;
        settings.mEnlightenQuality.mVal = 5;
        ByteVector bytes;
        ByteVector text;
        PutString(text, "sys");
        PutBlock(bytes, text);
        for (uint32_t value : {3u, 1u, 5u}) {
            ByteVector block;
            PutU32(block, value);
            PutBlock(bytes, block);
        }
        EXPECT_EQ(WrittenBytes(&settings, description), bytes);
        EnlightenPrimitiveSettings back;
        EXPECT_EQ(ReadBytes(bytes, &back, description,
                            {GetMetaClassDescription<EnlightenEnumeInstanceType>(),
                             GetMetaClassDescription<EnlightenEnumeUpdateMethod>(),
                             GetMetaClassDescription<EnlightenEnumeQualityWithDefault>()}),
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mSystemId, String("sys"));
        EXPECT_EQ(back.mEnlightenLightingMode.mVal, 3);
        EXPECT_EQ(back.mEnlightenUpdateMethod.mVal, 1);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<EnlightenMeshSettings>();
        EnlightenMeshSettings settings;
        settings.mEnlightenLightingMode.mVal = 2;
        settings.mAutoUVSettings.mSimplificationMode.mVal = 1;
        settings.mAutoUVSettings.mMaxDistance = 0.5f;
        settings.mEnlightenQuality.mVal = 3;
        ByteVector bytes;
        ByteVector mode;
        PutU32(mode, 2);
        PutBlock(bytes, mode);
        ByteVector autoUV;
        ByteVector simplify;
        PutU32(simplify, 1);
        PutBlock(autoUV, simplify);
        for (float f : {0.5f, 30.0f, 60.0f, 0.6f, 0.1f}) { // the other four at their defaults
            PutFloat(autoUV, f);
        }
        PutBlock(bytes, autoUV);
        ByteVector quality;
        PutU32(quality, 3);
        PutBlock(bytes, quality);
        EXPECT_EQ(WrittenBytes(&settings, description), bytes);
        EnlightenMeshSettings back;
        EXPECT_EQ(ReadBytes(bytes, &back, description,
                            {GetMetaClassDescription<EnlightenEnumeInstanceType>(),
                             GetMetaClassDescription<EnlightenAutoUVSettings>(),
                             GetMetaClassDescription<EnlightenEnumeSimplifyMode>(),
                             GetMetaClassDescription<EnlightenEnumeQuality>()}),
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mAutoUVSettings.mSimplificationMode.mVal, 1);
        EXPECT_EQ(back.mAutoUVSettings.mMaxDistance, 0.5f);
        EXPECT_EQ(back.mEnlightenQuality.mVal, 3);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<EnlightenLightSettings>();
        EnlightenLightSettings light;
        light.mEnlightenSaturation = 2.0f;
        light.mCastDynamicEnlightenShadows = true;
        ByteVector bytes;
        PutFloat(bytes, 2.0f);
        bytes.push_back('0');
        bytes.push_back('1');
        EXPECT_EQ(WrittenBytes(&light, description), bytes);
        EnlightenLightSettings back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_TRUE(back.mCastDynamicEnlightenShadows);
        EXPECT_FALSE(back.mEnlightenOnly);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<K4LightEnvLOD>();
        K4LightEnvLOD lod;
        lod.mFlags.mFlags = 0x50000u;
        ByteVector bytes;
        PutU32(bytes, 0x50000u);
        EXPECT_EQ(WrittenBytes(&lod, description), bytes);
    }
}

TEST_F(EngineInlineDescriptionsTest, FlagWordsNameTheirBits) {
    struct Case {
        MetaClassDescription* mpDescription;
        std::vector<const char*> mNamesLastFirst;
        uint32_t mNamed;
    };
    const Case cases[] = {
        {GetMetaClassDescription<K4LightEnvLOD>(),
         {"LOD on Low Quality", "LOD on Medium Quality", "LOD on High Quality"},
         0x70000u},
        {GetMetaClassDescription<K4LightCinematicRigLOD>(),
         {"LOD Intensity on Low Quality", "LOD Intensity on Medium Quality", "LOD Intensity on High Quality"},
         0x70000u},
        {GetMetaClassDescription<SceneAgentQualitySettings>(), {"Exclude from Low Quality Builds"}, 0x1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpDescription->mpTypeName);
        const MetaMemberDescription* member = c.mpDescription->mpFirstMember;
        ASSERT_NE(member, nullptr);
        uint32_t named = 0;
        std::size_t i = 0;
        for (const MetaFlagDescription* bit = member->mpFlagDescriptions; bit != nullptr;
             bit = bit->mpNext, ++i) {
            ASSERT_LT(i, c.mNamesLastFirst.size());
            EXPECT_STREQ(bit->mpName, c.mNamesLastFirst[i]);
            named |= bit->mMask;
        }
        EXPECT_EQ(i, c.mNamesLastFirst.size());
        EXPECT_EQ(named, c.mNamed);
    }
}

// Writes and reads back through the stream: containers of texts and of records.
TEST_F(EngineInlineDescriptionsTest, ContainerRecordsRoundTrip) {
    {
        MetaClassDescription* description = GetMetaClassDescription<PerAgentClipResourceFilter>();
        PerAgentClipResourceFilter filter;
        filter.mIncludedAgents[String("Alice")].mResources.insert(Symbol("wave.anm"));
        filter.mIncludedAgents[String("Bob")].mbExclusiveMode = true;
        filter.mExcludedAgents.insert(String("Carol"));
        filter.mbExclusiveMode = false;
        MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&filter, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        PerAgentClipResourceFilter back;
        MetaSerializeTestSupport::ReadResult read =
            MetaSerializeTestSupport::Read(written.mFile, &back, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_FALSE(back.mbExclusiveMode);
        ASSERT_EQ(back.mIncludedAgents.size(), 2u);
        EXPECT_TRUE(back.mIncludedAgents[String("ALICE")].mResources.contains(Symbol("wave.anm")));
        EXPECT_TRUE(back.mIncludedAgents[String("bob")].mbExclusiveMode);
        EXPECT_TRUE(back.mExcludedAgents.contains(String("carol")));
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<ResourceGroups>();
        ResourceGroups groups;
        groups.mGroups[Symbol("body")] = 0.5f;
        groups.mGroups[Symbol("face")] = 1.0f;
        MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&groups, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        ResourceGroups back;
        MetaSerializeTestSupport::ReadResult read =
            MetaSerializeTestSupport::Read(written.mFile, &back, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        ASSERT_EQ(back.mGroups.size(), 2u);
        EXPECT_EQ(back.mGroups[Symbol("body")], 0.5f);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<StringFilter>();
        StringFilter strings;
        strings.mFilterStrings.insert(String("b"));
        strings.mFilterStrings.insert(String("a"));
        MetaSerializeTestSupport::WriteResult written =
            MetaSerializeTestSupport::Write(&strings, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        StringFilter back;
        EXPECT_EQ(MetaSerializeTestSupport::Read(written.mFile, &back, description).mResult,
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mFilterStrings.size(), 2u);
        EXPECT_TRUE(back.mFilterStrings.contains(String("a")));
    }
}

// Conversion of an agent-to-resources map into a per-agent clip filter.
class ClipFilterConversionTest : public EngineInlineDescriptionsTest {
protected:
    using Names = Set<Symbol, std::less<Symbol>>;

    template <typename SourceMap>
    int32_t Convert(PerAgentClipResourceFilter& filter, const SourceMap& source) {
        MetaConvertFromInfo info{&source, GetMetaClassDescription<SourceMap>()};
        return Perform(GetMetaClassDescription<PerAgentClipResourceFilter>(), MetaOperation_ConvertFrom,
                       &filter, &info);
    }
    static Names NamesOf(std::initializer_list<const char*> texts) {
        Names names;
        for (const char* text : texts) {
            names.insert(Symbol(text));
        }
        return names;
    }
};

TEST_F(ClipFilterConversionTest, AgentsAndResources) {
    Map<String, Names, std::less<String>> source;
    source[String("alice")] = NamesOf({"a.anm", "b.anm"});
    source[String("bob")] = NamesOf({EngineInlineDescriptions::kClipFilterAll});
    PerAgentClipResourceFilter filter;
    filter.mExcludedAgents.insert(String("zed"));
    filter.mIncludedAgents[String("carol")].mbExclusiveMode = true;
    ASSERT_EQ(Convert(filter, source), MetaOpResult_Succeed);

    EXPECT_FALSE(filter.mbExclusiveMode); // no all-marker key
    ASSERT_EQ(filter.mIncludedAgents.size(), 3u);
    const ClipResourceFilter& alice = filter.mIncludedAgents[String("Alice")];
    EXPECT_FALSE(alice.mbExclusiveMode);
    EXPECT_EQ(alice.mResources.size(), 2u);
    const ClipResourceFilter& bob = filter.mIncludedAgents[String("bob")];
    EXPECT_TRUE(bob.mbExclusiveMode);
    EXPECT_TRUE(bob.mResources.empty()); // the marker itself is not a resource name
    EXPECT_TRUE(filter.mIncludedAgents[String("carol")].mbExclusiveMode); // entries already there stay
    EXPECT_TRUE(filter.mExcludedAgents.contains(String("zed")));

    // A second conversion adds to the lists of an existing agent.
    Map<String, Names, std::less<String>> more;
    more[String("ALICE")] = NamesOf({"c.anm"});
    ASSERT_EQ(Convert(filter, more), MetaOpResult_Succeed);
    EXPECT_EQ(filter.mIncludedAgents[String("alice")].mResources.size(), 3u);
}

// The all-marker key lets every agent through wherever it sorts among the agent names: before
// them ("Alice" < "Chore..." < "dave" in byte order), alone, or only in letter case different.
TEST_F(ClipFilterConversionTest, AllMarkerKeyInAnyPosition) {
    const char* const markers[] = {"Chore Clip Filter All", "chore clip filter all"};
    for (const char* marker : markers) {
        SCOPED_TRACE(marker);
        Map<String, Names, StringCompareCaseInsensitive> source;
        source[String(marker)] = Names();
        source[String("Alice")] = NamesOf({"x.anm"});
        source[String("dave")] = NamesOf({"y.anm"});
        PerAgentClipResourceFilter filter;
        filter.mbExclusiveMode = false;
        ASSERT_EQ(Convert(filter, source), MetaOpResult_Succeed);
        EXPECT_TRUE(filter.mbExclusiveMode);
        EXPECT_EQ(filter.mIncludedAgents.size(), 2u);
        EXPECT_FALSE(filter.mIncludedAgents.contains(String(marker)));
    }
    Map<String, Names, std::less<String>> alone;
    alone[String("Chore Clip Filter All")] = Names();
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = false;
    ASSERT_EQ(Convert(filter, alone), MetaOpResult_Succeed);
    EXPECT_TRUE(filter.mbExclusiveMode);
    EXPECT_TRUE(filter.mIncludedAgents.empty());

    // An empty map changes nothing.
    Map<String, Names, std::less<String>> empty;
    ASSERT_EQ(Convert(filter, empty), MetaOpResult_Succeed);
    EXPECT_TRUE(filter.mbExclusiveMode);
}

TEST_F(ClipFilterConversionTest, OtherSourcesGoToTheDefault) {
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = false;
    const int32_t number = 3;
    EXPECT_EQ(Convert(filter, number), MetaOpResult_Error);
    Map<String, String, std::less<String>> wrongValues;
    wrongValues[String("alice")] = String("a.anm");
    EXPECT_EQ(Convert(filter, wrongValues), MetaOpResult_Error);
    EXPECT_FALSE(filter.mbExclusiveMode);
    EXPECT_TRUE(filter.mIncludedAgents.empty());
}

} // namespace engine_inline_descriptions_test
