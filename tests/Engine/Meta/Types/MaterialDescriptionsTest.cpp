// The rendering enumerations and the layouts of the compiled-material records. Hand-made byte
// fixtures, the render-state block and the occlusion mesh are in MaterialRecordsTest.cpp.
#include "MaterialDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace material_descriptions_test {

// Compares the rendering enumerations and the compiled-material records with expectations written
// out by hand. The fixture empties the registry and registers the material types before a test,
// then shuts the registry down after it, so neither test depends on what another one registered.
// The enumeration test passes each wrapper type and its registered name to CheckWrapper, then
// probes values below the first entry. The layout test builds a table of records and walks each
// description's linked member list in step with its row.
TEST_F(MaterialDescriptionsTest, EveryWrapperMatchesItsTable) {
    CheckWrapper<EnumHBAOBlurQuality>("EnumHBAOBlurQuality");
    CheckWrapper<EnumHBAOParticipationType>("EnumHBAOParticipationType");
    CheckWrapper<EnumHBAOPerPixelNormals>("EnumHBAOPerPixelNormals");
    CheckWrapper<EnumRenderMaskTest>("EnumRenderMaskTest");
    CheckWrapper<EnumRenderMaskWrite>("EnumRenderMaskWrite");
    CheckWrapper<EnumRenderTextureResolution>("EnumRenderTextureResolution");
    CheckWrapper<EnumK4MaterialLODFullyRough>("EnumK4MaterialLODFullyRough");
    CheckWrapper<EnumK4MaterialNormalSpaceType>("EnumK4MaterialNormalSpaceType");
    CheckWrapper<EnumK4MaterialSwizzleType>("EnumK4MaterialSwizzleType");
    // The mask and resolution enumerations start at 1.
    EXPECT_EQ(ToText<EnumRenderMaskTest>(0), "<none>");
    EXPECT_EQ(ToText<EnumRenderTextureResolution>(0), "<none>");
}

// Each record's members in order with their types and flags (0x40 only on enumerated codes).
TEST_F(MaterialDescriptionsTest, RecordLayouts) {
    struct Member {
        const char* mpName;
        MetaClassDescription* mpType;
        uint32_t mFlags;
    };
    // Looked up inside the test, after SetUp has registered the types, because the checks below
    // compare description pointers and not type names.
    MetaClassDescription* symbol = GetMetaClassDescription<Symbol>();
    MetaClassDescription* i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* u32 = GetMetaClassDescription<uint32_t>();
    struct Row {
        MetaClassDescription* mpDescription;
        const char* mpName;
        std::vector<Member> mMembers;
    };
    // Member order within a row matters: the loop below advances the row and the linked list
    // together, so two swapped members fail even when both exist.
    const Row rows[] = {
        {GetMetaClassDescription<K4MaterialParameter>(),
         "K4MaterialParameter",
         {{"mName", symbol, 0},
          {"mPropertyType", i32, 0x40},
          {"mValueType", i32, 0x40},
          {"mFlags", u32, 0},
          {"mScalarOffset", i32, 0},
          {"mPreShaderScalarOffset", i32, 0},
          {"mNestedMaterialIndex", i32, 0}}},
        {GetMetaClassDescription<K4MaterialTextureParam>(),
         "K4MaterialTextureParam",
         {{"mParamType", i32, 0x40},
          {"mValueType", i32, 0x40},
          {"mFlags", u32, 0},
          {"mScalarOffset", i32, 0}}},
        {GetMetaClassDescription<K4MaterialTransform2D>(),
         "K4MaterialTransform2D",
         {{"mParameterPrefix", symbol, 0},
          {"mFlags", u32, 0},
          {"mScalarOffset0", i32, 0},
          {"mScalarOffset1", i32, 0},
          {"mPreShaderScalarOffset0", i32, 0},
          {"mPreShaderScalarOffset1", i32, 0},
          {"mNestedMaterialIndex", i32, 0}}},
        {GetMetaClassDescription<K4MaterialPreShader>(),
         "K4MaterialPreShader",
         {{"mValueType", i32, 0x40},
          {"mFlags", u32, 0},
          {"mPreShaderOffset", i32, 0},
          {"mScalarParameterOffset", i32, 0}}},
        {GetMetaClassDescription<K4MaterialPassData>(),
         "K4MaterialPassData",
         {{"mPassType", i32, 0x40},
          {"mBlendMode", i32, 0x40},
          {"mMaterialCrc", GetMetaClassDescription<uint64_t>(), 0}}},
        {GetMetaClassDescription<K4MaterialStaticParameter>(),
         "K4MaterialStaticParameter",
         {{"mName", symbol, 0}, {"mNestedMaterialIndex", i32, 0}}},
        {GetMetaClassDescription<K4MaterialRuntimeProperty>(),
         "K4MaterialRuntimeProperty",
         {{"mName", symbol, 0}, {"mRuntimeName", symbol, 0}}},
        {GetMetaClassDescription<K4MaterialNestedMaterial>(),
         "K4MaterialNestedMaterial",
         {{"mhMaterial", GetMetaClassDescription<Handle<PropertySet>>(), 0}}},
        {GetMetaClassDescription<K4OcclusionMeshBatch>(),
         "K4OcclusionMeshBatch",
         {{"mFlags", GetMetaClassDescription<Flags>(), 0},
          {"mStartIndex", u32, 0},
          {"mNumTriangles", u32, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpName);
        // The lookup by name must give the very pointer the typed getter gave, so a record
        // registered under another name fails here.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName)), row.mpDescription);
        // Compared for equality and not masked, so a record that gains any further class flag
        // fails.
        EXPECT_EQ(row.mpDescription->GetFlags(), 0u | MetaFlag_Registered);
        const MetaMemberDescription* member = row.mpDescription->mpFirstMember;
        for (const Member& expected : row.mMembers) {
            // Stops the whole test when the list is too short, because the next lines dereference
            // the member; the rows after it are then not checked.
            ASSERT_NE(member, nullptr);
            EXPECT_STREQ(member->mpName, expected.mpName);
            EXPECT_EQ(member->mpMemberType, expected.mpType) << expected.mpName;
            EXPECT_EQ(member->mFlags, expected.mFlags) << expected.mpName;
            // Codes flagged 0x40 are plain int32_t members with no enumeration table attached, so
            // this holds for flagged and unflagged members alike.
            EXPECT_EQ(member->mpEnumDescriptions, nullptr) << expected.mpName;
            member = member->mpNext;
        }
        // The list must end where the row ends. For K4MaterialPassData the pointer has moved three
        // times and must now be null; a fourth member would show up here.
        EXPECT_EQ(member, nullptr);
    }
}

} // namespace material_descriptions_test
