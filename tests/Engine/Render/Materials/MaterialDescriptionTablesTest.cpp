/*
 * Holds the material description tables, and the small functions that map into them, to literal
 * values. Entries are looked up by index, so a row inserted or moved shows up as a wrong name,
 * mask or default. Blend modes reach their table through a blend class, and the feature masks of
 * light model and blend class are joined with OR. The parameter type test runs the tables'
 * initialisation before its lookups; the other tests read their tables without it.
 */
#include "Render/Materials/MaterialDescriptionTables.h"

#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <string>

namespace material_description_tables_test {

TEST(MaterialDescriptionTablesTest, BlendClassFromBlendMode) {
    // Each mode from -1 to 15 has a row, and both ends of that range fall back to Opaque. The
    // class is a coarser grouping than the mode: 2 and 10 both blend and test, while 14, a
    // multiply mode with an inverse alpha test, counts as plain AlphaTest.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, eMaterialBlendClass_Opaque},          {5, eMaterialBlendClass_Opaque},
        {6, eMaterialBlendClass_Opaque},          {7, eMaterialBlendClass_Opaque},
        {15, eMaterialBlendClass_Opaque},         {-1, eMaterialBlendClass_Opaque},
        {1, eMaterialBlendClass_AlphaBlend},      {8, eMaterialBlendClass_AlphaBlend},
        {9, eMaterialBlendClass_AlphaBlend},      {2, eMaterialBlendClass_AlphaTestBlend},
        {10, eMaterialBlendClass_AlphaTestBlend}, {3, eMaterialBlendClass_AlphaTest},
        {4, eMaterialBlendClass_AlphaTest},       {11, eMaterialBlendClass_AlphaTest},
        {12, eMaterialBlendClass_AlphaTest},      {13, eMaterialBlendClass_AlphaTest},
        {14, eMaterialBlendClass_AlphaTest},
    };
    for (const auto& [mode, blendClass] : cases) {
        EXPECT_EQ(MaterialBlendClassFromBlendMode(mode), blendClass) << mode;
    }
}

TEST(MaterialDescriptionTablesTest, QualityClasses) {
    // Five quality levels fold into three classes: the lowest and the highest stand alone and the
    // three between them share class 1.
    const int32_t expected[] = {0, 1, 1, 1, 2};
    for (int32_t level = 0; level < 5; ++level) {
        EXPECT_EQ(MaterialQualityClass(level), expected[level]) << level;
    }
}

// Masks in the dynamic-key form: bit 0 VAR_RIM_LIGHT (54), bit 1 MESH_SPECULAR_ENVIRONMENT (55),
// bit 12 DECAL_APPLY (66), bits 18-20 ALPHA_TEST, MSAA_ALPHA_TEST, VAR_DISSOLVE (72-74).
TEST(MaterialDescriptionTablesTest, RuledOutFeatures) {
    struct Case {
        int32_t mLightModel;
        const char* mpName;
        const char* mpDefine;
        uint32_t mMask;
    };
    // Mask 0x3 rules out both rim light and the specular environment, 0x1 rim light alone. Models
    // 6 and 7 share their name and define, so neither string can be turned back into a single
    // light model index.
    const Case lightModels[] = {
        {0, "Unlit", "MATERIAL_LIGHTMODEL_UNLIT", 0x3},
        {1, "VertexLit", "MATERIAL_LIGHTMODEL_VERTEXDIFFUSE", 0x3},
        {4, "PhongGloss", "MATERIAL_LIGHTMODEL_PHONGGLOSS", 0x0},
        {6, "Physically Based Shading", "MATERIAL_LIGHTMODEL_PBS", 0x1},
        {7, "Physically Based Shading", "MATERIAL_LIGHTMODEL_PBS", 0x1},
        {12, "DiffuseNoDirection", "MATERIAL_LIGHTMODEL_DIFFUSENODIRECTION", 0x3},
        {13, "Hybrid Hair", "MATERIAL_LIGHTMODEL_HYBRID_HAIR", 0x1},
    };
    for (const Case& c : lightModels) {
        const MaterialLightModelDesc& model = MaterialLightModelGet(c.mLightModel);
        EXPECT_STREQ(model.mpName, c.mpName);
        EXPECT_STREQ(model.mpDefine, c.mpDefine);
        EXPECT_EQ(model.mExcludedFeatures, c.mMask) << c.mLightModel;
    }
    // Opaque, 0xC0000, sets bits 18 and 19, which rules out both alpha tests but leaves dissolve.
    // AlphaBlend, 0x1C1000, sets bits 12, 18, 19 and 20; AlphaTestBlend, 0x101000, sets bits 12
    // and 20, so it keeps the alpha tests.
    const uint32_t blendMasks[] = {0xC0000, 0x0, 0x1C1000, 0x101000};
    const char* blendNames[] = {"Opaque", "AlphaTest", "AlphaBlend", "AlphaTestBlend"};
    // Both arrays are indexed by blend class, so a new class needs an entry in each, in the order
    // of the enumeration.
    for (int32_t i = 0; i < kMaterialBlendClassCount; ++i) {
        EXPECT_STREQ(MaterialBlendClassGet(i).mpName, blendNames[i]);
        EXPECT_EQ(MaterialBlendClassGet(i).mExcludedFeatures, blendMasks[i]) << i;
    }
    // PhongGloss with AlphaTest rules out nothing at all.
    EXPECT_EQ(MaterialLightModelGet(4).mExcludedFeatures |
                  MaterialBlendClassGet(MaterialBlendClassFromBlendMode(14)).mExcludedFeatures,
              0u);
}

TEST(MaterialDescriptionTablesTest, PassesAndDomains) {
    struct Case {
        int32_t mPass;
        const char* mpName;
        EffectType mEffect;
        MaterialDomain mDomain;
    };
    // The effect type does not identify a pass: MayaShader (19) uses eEffectType_Mesh just as Main
    // (0) does, and here the domain tells them apart.
    const Case cases[] = {
        {0, "Main", eEffectType_Mesh, eMaterialDomain_Mesh},
        {4, "GBufferOutline", eEffectType_SceneToonOutline2_GBuffer, eMaterialDomain_Mesh},
        {9, "ProceduralLinesCS_Generate", eEffectType_CS_LineGeneration, eMaterialDomain_Mesh},
        {14, "ParticleLinearDepth", eEffectType_ParticleForceLinearDepth, eMaterialDomain_Particle},
        {17, "DecalGlow", eEffectType_DeferredDecalGlow, eMaterialDomain_Decal},
        {18, "Post", eEffectType_FX_PostColor, eMaterialDomain_Post},
        {19, "MayaShader", eEffectType_Mesh, eMaterialDomain_ExportMeshShader},
        {20, "LightBake", eEffectType_BakeLighting_Tool, eMaterialDomain_Mesh},
    };
    for (const Case& c : cases) {
        const MaterialPassDesc& pass = MaterialPassGet(c.mPass);
        EXPECT_STREQ(pass.mpName, c.mpName);
        EXPECT_EQ(pass.mEffectType, c.mEffect) << c.mpName;
        EXPECT_EQ(pass.mDomain, c.mDomain) << c.mpName;
    }
    EXPECT_STREQ(MaterialDomainGet(eMaterialDomain_ExportMeshShader).mpName, "ExportMeshShader");
    EXPECT_STREQ(MaterialDomainGet(eMaterialDomain_Decal).mpName, "Decal");
}

TEST(MaterialDescriptionTablesTest, ParameterTypesAndValueKinds) {
    // Must come before the type lookups, whose results are compared pointer for pointer with the
    // registered class descriptions.
    MaterialDescriptionTablesInitialize();
    EXPECT_EQ(MaterialParameterTypeGet(eMaterialParameterType_Vector3), GetMetaClassDescription<Vector3>());
    EXPECT_EQ(MaterialParameterTypeGet(eMaterialParameterType_Bool), GetMetaClassDescription<bool>());
    // An index past either end of the table gives null, so callers can test the result instead of
    // the range.
    EXPECT_EQ(MaterialParameterTypeGet(7), nullptr);
    EXPECT_EQ(MaterialParameterTypeGet(-1), nullptr);
    // The round trip works because no two parameter types share a class description; if two did,
    // the search could return just one index for both.
    for (int32_t i = 0; i < kMaterialParameterTypeCount; ++i) {
        EXPECT_EQ(MaterialParameterTypeFind(MaterialParameterTypeGet(i)), i);
    }
    EXPECT_EQ(MaterialParameterTypeFind(GetMetaClassDescription<int32_t>()), -1);
    // Null is reported as not found, so the null result of a bad index can be passed straight to
    // the search.
    EXPECT_EQ(MaterialParameterTypeFind(nullptr), -1);
    // Vector3 is described with its three members.
    const MetaClassDescription* vector3 = MaterialParameterTypeGet(eMaterialParameterType_Vector3);
    ASSERT_NE(vector3->mpFirstMember, nullptr);
    EXPECT_STREQ(vector3->mpFirstMember->mpName, "x");
    // Kinds 3 and 4 both give 4, so a kind cannot be worked back from this number.
    const int32_t words[] = {1, 2, 3, 4, 4};
    for (int32_t kind = 0; kind < kMaterialValueKindCount; ++kind) {
        EXPECT_EQ(MaterialValueKindGet(kind), words[kind]) << kind;
    }
}

TEST(MaterialDescriptionTablesTest, TransformOperationsAndRecord) {
    EXPECT_STREQ(MaterialTransformOpGet(4).mpDisplayName, "Scale Origin U");
    EXPECT_STREQ(MaterialTransformOpGet(12).mpName, "Rotate");
    float defaults[kMaterialTransformOpCount];
    for (int32_t i = 0; i < kMaterialTransformOpCount; ++i) {
        defaults[i] = MaterialTransformOpGet(i).mDefault;
        EXPECT_EQ(defaults[i], (i == 2 || i == 3) ? 1.0f : 0.0f) << i;
    }
    // Values 1 ... 13 in table order: rotate (13) moves in front of its origin (11, 12).
    float values[kMaterialTransformOpCount];
    for (int32_t i = 0; i < kMaterialTransformOpCount; ++i) {
        values[i] = static_cast<float>(i + 1);
    }
    // The record starts zeroed, so any nonzero value found in it below was written by the
    // conversion.
    MaterialTextureTransformRecord record{};
    MaterialTransformToMatrix(record, values);
    // Rotate, values[12] = 13, lands at position 10 and pushes its origin, 11 and 12, to positions
    // 11 and 12. The last four of the 17 values have no input: 0, 0, 1, 1 are constants, and the
    // two ones have to be stored by the conversion.
    const float expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 11, 12, 0, 0, 1, 1};
    for (int i = 0; i < MaterialTextureTransformRecord::kValueCount; ++i) {
        EXPECT_EQ(record.mValues[i], expected[i]) << i;
    }
}

TEST(MaterialDescriptionTablesTest, DescriptiveLists) {
    int used = 0;
    for (int32_t slot = 0; slot < kMaterialChannelSlotCount; ++slot) {
        const MaterialNamedEntry& channel = MaterialChannelGet(slot);
        // Name and define are either both set or both null, which lets the count below, and other
        // code, recognise an empty slot by its name alone.
        EXPECT_EQ(channel.mpName == nullptr, channel.mpDefine == nullptr) << slot;
        used += channel.mpName != nullptr;
    }
    EXPECT_EQ(used, 36);
    // Slots are fixed positions with gaps, not a packed list: slot 6 is empty and slot 46 is in
    // use although 36 are filled. Closing a gap would renumber the channels after it.
    EXPECT_EQ(MaterialChannelGet(6).mpName, nullptr);
    EXPECT_STREQ(MaterialChannelGet(8).mpDefine, "MATERIAL_CHANNEL_AO");
    EXPECT_STREQ(MaterialChannelGet(17).mpName, "TexCoord3");
    EXPECT_STREQ(MaterialChannelGet(46).mpName, "ColorCorrectOverride");

    used = 0;
    for (int32_t slot = 0; slot < kMaterialInputSlotCount; ++slot) {
        used += MaterialInputGet(slot).mpName != nullptr;
    }
    EXPECT_EQ(used, 70);
    // The inputs have gaps too: 57 is empty while 71 is in use, so loops over the slots must
    // expect a null name.
    EXPECT_EQ(MaterialInputGet(57).mpName, nullptr);
    EXPECT_STREQ(MaterialInputGet(15).mpDefine, "MATERIAL_INPUT_SHARPDETAIL");
    EXPECT_STREQ(MaterialInputGet(21).mpDefine, "MATERIAL_INPUT_OBJECTTOWORLD2");
    EXPECT_STREQ(MaterialInputGet(68).mpDefine, "MATERIAL_INPUT_WINDGUSTIDLESTRENGTHMULT");
    EXPECT_STREQ(MaterialInputGet(71).mpName, "WindGustSeparationExponent");

    struct Property {
        int32_t mIndex;
        const char* mpName;
        const char* mpDefine;
        MaterialParameterType mType;
        float mFirst;
    };
    // The defines cannot be generated from the names. GlossExponent becomes GLOSSEXPONENT in one
    // piece, LineCreaseAngle is split with underscores, and AlphaMeshCullsLines loses a word. The
    // two spellings have to be kept in step by hand.
    const Property properties[] = {
        {0, "GlossExponent", "MATERIAL_PROP_GLOSSEXPONENT", eMaterialParameterType_Float, 1.0f},
        {5, "OutlineZRange", "MATERIAL_PROP_OUTLINEZRANGE", eMaterialParameterType_Vector2, 0.0f},
        {9, "LineCreaseAngle", "MATERIAL_PROP_LINE_CREASE_ANGLE", eMaterialParameterType_Float, 50.0f},
        {19, "LitLineBias", "MATERIAL_PROP_LIT_LINE_BIAS", eMaterialParameterType_Float, 0.2f},
        {21, "ConformNormal", "MATERIAL_PROP_CONFORMNORMAL", eMaterialParameterType_Float, 0.0f},
        {25, "AlphaMeshCullsLines", "MATERIAL_PROP_ALPHA_CULLS_LINES", eMaterialParameterType_Float, 1.0f},
        {28, "HairTerms", "MATERIAL_PROP_HAIR_TERMS", eMaterialParameterType_Vector4, 256.0f},
        {30, "LightWrap", "MATERIAL_PROP_LIGHTWRAP", eMaterialParameterType_Float, -1.0f},
    };
    for (const Property& p : properties) {
        const MaterialPropertyDesc& property = MaterialPropertyGet(p.mIndex);
        EXPECT_STREQ(property.mpName, p.mpName);
        EXPECT_STREQ(property.mpDefine, p.mpDefine);
        EXPECT_EQ(property.mType, p.mType) << p.mpName;
        EXPECT_EQ(property.mDefault[0], p.mFirst) << p.mpName;
    }
    // The rows above compare just the first component of a default, so these two reach the later
    // ones: HairTerms starts at 256 and ends at -1.
    EXPECT_EQ(MaterialPropertyGet(22).mDefault[1], 12.5f);
    EXPECT_EQ(MaterialPropertyGet(28).mDefault[3], -1.0f);
    EXPECT_STREQ(MaterialTexturePropertyGet(1).mpDefine, "MATERIAL_TEXTUREPROP_TOON_ENVMAP");
    EXPECT_STREQ(MaterialToonShadesPropertyName(), "ToonShades");

    EXPECT_EQ(MaterialTextureLayoutGet(14).mDimension, eMaterialTextureDimension_Cube);
    EXPECT_EQ(MaterialTextureLayoutGet(15).mDimension, eMaterialTextureDimension_Volume);
    EXPECT_STREQ(MaterialTextureLayoutGet(16).mpName, "ObjectNormal");
    // Dimensions do not follow the order of the table: after the cube at 14 and the volume at 15,
    // layout 16 is 2D again.
    EXPECT_EQ(MaterialTextureLayoutGet(16).mDimension, eMaterialTextureDimension_2D);
    EXPECT_STREQ(MaterialShaderStageName(3), "Compute");
    EXPECT_STREQ(MaterialChannelValueKindName(2), "Scalar");
    // The first argument becomes the digit of the type name, so 3 gives half3, while 1 gives a
    // bare fixed with no digit. The second picks the base type. A first argument of 5 has no such
    // type and gives null.
    EXPECT_STREQ(MaterialChannelValueTypeName(3, 1), "half3");
    EXPECT_STREQ(MaterialChannelValueTypeName(1, 0), "fixed");
    EXPECT_EQ(MaterialChannelValueTypeName(5, 0), nullptr);
    EXPECT_STREQ(MaterialChannelStructName(), "K4MaterialChannels");
}

} // namespace material_description_tables_test
