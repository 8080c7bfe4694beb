// The material light-model names, the compiled material and the material data that holds it,
// the scene mesh's precomputed-lighting binding and the movie-capture settings: member lists,
// value names, and the values of a new object.
#include "MaterialDescriptionsTestSupport.h"

#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/MovieCaptureDescriptions.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace material_descriptions_test {

namespace {

// Member names with their flags, in order.
std::vector<std::pair<std::string, uint32_t>> MembersWithFlags(const MetaClassDescription* description) {
    // Pairing each name with its flags lets a test compare the complete member list at once, so a
    // missing, extra or reordered member fails as well as a wrong flag.
    std::vector<std::pair<std::string, uint32_t>> members;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.emplace_back(member->mpName, member->mFlags);
    }
    return members;
}

// Owns an object made through its description and deletes it through the same description at the
// end of the scope, even when an assertion leaves the test early. The description must stay
// declared before the object, because members are initialised in that order and New needs it.
template <typename T>
struct NewObject {
    MetaClassDescription* mpDescription = GetMetaClassDescription<T>();
    T* mpObject = static_cast<T*>(MetaClassDescription::New(mpDescription));
    ~NewObject() { MetaClassDescription::Delete(mpDescription, mpObject); }
};

} // namespace

TEST_F(MaterialDescriptionsTest, LightModelNames) {
    CheckWrapper<EnumK4MaterialLightModelType>("EnumK4MaterialLightModelType");
    // The lowest named value is -1, so the default model is a negative number and not zero.
    EXPECT_EQ(ToText<EnumK4MaterialLightModelType>(-1), "eMaterialLightModel_Default");
    EXPECT_EQ(ToText<EnumK4MaterialLightModelType>(6), "eMaterialLightModel_NPR_Depreceated");
    // 14 is one past HybridHair, the highest named value.
    EXPECT_EQ(ToText<EnumK4MaterialLightModelType>(14), "<none>");
    // The names are pushed on the front in registration order, so a walk reads them backwards:
    // HybridHair first, then ... Phong, VertexDiffuse, Diffuse, Unlit, Default.
    const MetaMemberDescription* value =
        MetaClassDescription::FindMember(GetMetaClassDescription<EnumK4MaterialLightModelType>(), "mVal");
    ASSERT_NE(value, nullptr);
    std::vector<int32_t> order;
    for (const MetaEnumDescription* name = value->mpEnumDescriptions; name != nullptr; name = name->mpNext) {
        order.push_back(name->mValue);
    }
    // The walk is not simply descending: 1 comes before 2 because Diffuse, with the value 2, is
    // registered ahead of VertexDiffuse, with the value 1. Sorting the registrations by value
    // would break this check.
    EXPECT_EQ(order, (std::vector<int32_t>{13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 1, 2, 0, -1}));
    EXPECT_STREQ(value->mpEnumDescriptions->mpName, "eMaterialLightModel_HybridHair");
}

TEST_F(MaterialDescriptionsTest, CompiledDataMembersAndNewObject) {
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialCompiledData>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K4MaterialCompiledData")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    // The list is compared in order. The tables mParameterIndexByType and mTextureIndexByType
    // belong to the class but are not described members, so they must not appear here.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"mParameters", 0},
        {"mTextures", 0},
        {"mTransforms", 0},
        {"mNestedMaterials", 0},
        {"mPreShaders", 0},
        {"mStaticParameters", 0},
        {"mTextureParams", 0},
        {"mPasses", 0},
        {"mMaterialQuality", 0x40},
        {"mMaterialBlendModes", 0},
        {"mMaterialPasses", 0},
        {"mMaterialChannels", 0},
        {"mShaderInputs", 0},
        {"mSceneTextures", 0},
        {"mOptionalPropertyTypes", 0},
        {"mPreShaderBuffer", 0},
        {"mFlags", 0},
        {"mParameterBufferScalarSize[0]", 0},
        {"mParameterBufferScalarSize[1]", 0},
        {"mPreShaderParameterBufferScalarSize", 0},
    };
    EXPECT_EQ(MembersWithFlags(description), expected);
    // The two bit sets have different sizes, so each member must point at its own instance of the
    // template.
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mMaterialChannels")->mpMemberType,
              GetMetaClassDescription<BitSetBase<2>>());
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mShaderInputs")->mpMemberType,
              GetMetaClassDescription<BitSetBase<3>>());
    // The two sizes are described as separate members, and the second must lie four bytes after
    // the first, as neighbouring 32-bit elements do.
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mParameterBufferScalarSize[1]")->mOffset,
              MetaClassDescription::FindMember(description, "mParameterBufferScalarSize[0]")->mOffset + 4);

    NewObject<K4MaterialCompiledData> made;
    ASSERT_NE(made.mpObject, nullptr);
    const K4MaterialCompiledData& data = *made.mpObject;
    // One sum covers the eight arrays: sizes are not negative, so a total of zero means that every
    // one of them is empty.
    EXPECT_EQ(data.mParameters.GetSize() + data.mTextures.GetSize() + data.mTransforms.GetSize() +
                  data.mNestedMaterials.GetSize() + data.mPreShaders.GetSize() +
                  data.mStaticParameters.GetSize() + data.mTextureParams.GetSize() + data.mPasses.GetSize(),
              0);
    // A new object starts at quality 3, not 0.
    EXPECT_EQ(data.mMaterialQuality, 3);
    EXPECT_EQ(data.mMaterialChannels, BitSetBase<2>());
    EXPECT_EQ(data.mShaderInputs, BitSetBase<3>());
    EXPECT_EQ(data.mPreShaderBuffer.GetDataSize(), 0);
    EXPECT_EQ(data.mFlags.mFlags, 0u);
    // The lookup tables start at -1, not 0. The next test relies on this when it expects -1 in an
    // object that was only filled by a read.
    for (int32_t index : data.mParameterIndexByType) {
        EXPECT_EQ(index, -1);
    }
    for (int32_t index : data.mTextureIndexByType) {
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(data.mParameterBufferScalarSize[0], 0u);
    EXPECT_EQ(data.mParameterBufferScalarSize[1], 0u);
    EXPECT_EQ(data.mPreShaderParameterBufferScalarSize, 0u);
}

// A written compiled material ends with the flags word and then the three scalar sizes; the
// lookup tables are not written.
TEST_F(MaterialDescriptionsTest, CompiledDataWritesTheSizesLast) {
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialCompiledData>();
    K4MaterialCompiledData data;
    data.mFlags.mFlags = 0x4;
    // Each word gets a different value, so sizes written in the wrong order cannot pass.
    data.mParameterBufferScalarSize[0] = 0x11;
    data.mParameterBufferScalarSize[1] = 0x22;
    data.mPreShaderParameterBufferScalarSize = 0x33;
    // This marks a table that is not written. It must neither show up behind the sizes nor reach
    // the object that is read back.
    data.mParameterIndexByType[0] = 0x55555555;
    const ByteVector bytes = WrittenBytes(&data, description);
    ByteVector tail;
    for (uint32_t word : {0x4u, 0x11u, 0x22u, 0x33u}) {
        PutU32(tail, word);
    }
    // Stepping back sixteen bytes from the end is only valid if there are that many, so a shorter
    // result has to stop the test here.
    ASSERT_GE(bytes.size(), tail.size());
    // Only the last four words are compared, which keeps the test independent of how the arrays
    // before them are written.
    EXPECT_EQ(ByteVector(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end()), tail);
    K4MaterialCompiledData back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mPreShaderParameterBufferScalarSize, 0x33u);
    EXPECT_EQ(back.mParameterBufferScalarSize[1], 0x22u);
    // Still the constructor's value and not 0x55555555, so the read left the table alone.
    EXPECT_EQ(back.mParameterIndexByType[0], -1);
}

TEST_F(MaterialDescriptionsTest, MaterialDataMembersAndNewObject) {
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialData>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K4MaterialData")), description);
    // Unlike the compiled data, this class is also marked hidden.
    EXPECT_EQ(description->GetFlags(), MetaFlag_Hidden | MetaFlag_Registered);
    // The runtime flags are the one member with the not-serialized flag. They stay visible in the
    // description although streams skip them.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"mMaterialName", 0},
        {"mRuntimePropertiesName", 0},
        {"mLegacyRenderTextureProperty", 0},
        {"mLegacyBlendModeRuntimeProperty", 0},
        {"mDomain", 0x40},
        {"mRuntimeProperties", 0},
        {"mFlags", 0},
        {"mRuntimeFlags", MetaMemberFlag_NotSerialized},
        {"mVersion", 0},
        {"mCompiledData2", 0},
    };
    EXPECT_EQ(MembersWithFlags(description), expected);
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mCompiledData2")->mpMemberType,
              GetMetaClassDescription<DCArray<K4MaterialCompiledData>>());

    NewObject<K4MaterialData> made;
    ASSERT_NE(made.mpObject, nullptr);
    // The domain starts at -1 while the version starts at 0, so a zeroed object would not equal a
    // new one.
    EXPECT_EQ(made.mpObject->mDomain, -1);
    EXPECT_EQ(made.mpObject->mVersion, 0);
    EXPECT_EQ(made.mpObject->mMaterialName, Symbol());
    EXPECT_EQ(made.mpObject->mCompiledData2.GetSize(), 0);

    // The runtime flags never reach a stream.
    K4MaterialData data;
    // Source and target get different flags, 1 here and 0x80 below. Finding 0x80 after the read
    // shows that the member was neither copied from the stream nor reset to zero.
    data.mRuntimeFlags.mFlags = 1;
    data.mDomain = 2;
    // A new element has quality 3, so reading back 1 shows that the nested data really went
    // through the stream.
    data.mCompiledData2.AppendDefault()->mMaterialQuality = 1;
    K4MaterialData back;
    back.mRuntimeFlags.mFlags = 0x80;
    EXPECT_EQ(ReadBytes(WrittenBytes(&data, description), &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mRuntimeFlags.mFlags, 0x80u);
    EXPECT_EQ(back.mDomain, 2);
    // The element is accessed in the next line, so a wrong size must end the test first.
    ASSERT_EQ(back.mCompiledData2.GetSize(), 1);
    EXPECT_EQ(back.mCompiledData2[0].mMaterialQuality, 1);
}

TEST_F(MaterialDescriptionsTest, EnlightenDataAndMovieCapture) {
    // The lighting and movie-capture types have registration calls of their own, and the lookups
    // by name below need both to have run.
    RegisterLightingTypes();
    RegisterMovieCaptureTypes();

    MetaClassDescription* enlighten = GetMetaClassDescription<MeshSceneEnlightenData>();
    EXPECT_EQ(test::MemberNames(enlighten),
              (std::vector<std::string>{"mSystemName", "mUVTransform", "mFlags"}));
    // Vector4 must be registered too, since the UV transform is a value of that type.
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("Vector4")), nullptr);
    const MetaMemberDescription* flags = MetaClassDescription::FindMember(enlighten, "mFlags");
    EXPECT_EQ(flags->mFlags, 0x40000u);
    ASSERT_NE(flags->mpFlagDescriptions, nullptr);
    EXPECT_STREQ(flags->mpFlagDescriptions->mpName, "eMeshSceneEnlightenFlag_ProbeLit");
    EXPECT_EQ(flags->mpFlagDescriptions->mMask, 1u);
    // The list ends after its first entry, so mask 1 is the only flag with a name.
    EXPECT_EQ(flags->mpFlagDescriptions->mpNext, nullptr);
    {
        // The inner scope deletes this object before the capture part begins and frees the name
        // for use again there.
        NewObject<MeshSceneEnlightenData> made;
        EXPECT_EQ(made.mpObject->mSystemName, Symbol());
        // The transform does not start as all zeros: its first two components are 1.
        EXPECT_EQ(made.mpObject->mUVTransform, (Vector4{1.0f, 1.0f, 0.0f, 0.0f}));
        EXPECT_EQ(made.mpObject->mFlags.mFlags, 0u);
    }

    MetaClassDescription* capture = GetMetaClassDescription<MovieCaptureInfo>();
    EXPECT_EQ(test::MemberNames(capture), (std::vector<std::string>{"mFPS", "mCType"}));
    // The member's type must be the very description that the lookup by name finds, not a second
    // one for the same enumeration.
    EXPECT_EQ(MetaClassDescription::FindMember(capture, "mCType")->mpMemberType,
              MetaClassDescription::FindByTypeSymbol(Symbol("MovieCaptureInfo::EnumCompressorType")));
    CheckWrapper<MovieCaptureInfo::EnumCompressorType>("MovieCaptureInfo::EnumCompressorType");
    EXPECT_EQ(ToText<MovieCaptureInfo::EnumCompressorType>(5), "IV50");
    NewObject<MovieCaptureInfo> made;
    EXPECT_EQ(made.mpObject->mFPS, 30);
    EXPECT_EQ(made.mpObject->mCType.mVal, 1);
    // Operation 4 must succeed without an argument.
    EXPECT_EQ(Perform(capture, 4, made.mpObject, nullptr), MetaOpResult_Succeed);
    MovieCaptureInfo source;
    // Both values differ from the defaults 30 and 1, so the copy below cannot be mistaken for a
    // newly constructed object.
    source.mFPS = 24;
    source.mCType.mVal = 3;
    // CopyConstruct builds a new object in the given memory, so the old one has to be destroyed
    // first. Destroy keeps the memory, and after the copy it holds a live object again, which the
    // holder can delete as usual at the end of the test.
    MetaClassDescription::Destroy(capture, made.mpObject);
    MetaClassDescription::CopyConstruct(capture, made.mpObject, &source);
    EXPECT_EQ(made.mpObject->mFPS, 24);
    EXPECT_EQ(made.mpObject->mCType.mVal, 3);
}

} // namespace material_descriptions_test
