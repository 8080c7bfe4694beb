// Scene-level resource records: the preload key, the file-name base with a typed file name, and
// the light probe with its tetrahedral mesh (the version stored before the counts): layouts,
// extensions, and bytes made by hand read and written back.
#include "Meta/Types/SceneResourceDescriptions.h"

#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/EngineTypeRegistration.h"

#include <gtest/gtest.h>

namespace scene_resource_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MemberLayoutCheck::CheckLayout;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

// A resource class standing in for the ones typed file names name.
struct TaggedResource {
    static void DescribeMeta(MetaClassBuilder<TaggedResource>&) {}
};

} // namespace scene_resource_descriptions_test

ENGINE_TYPE_NAME_AS(scene_resource_descriptions_test::TaggedResource, "TaggedResource");

namespace scene_resource_descriptions_test {

class SceneResourceDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterSceneResourceDescriptions();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(SceneResourceDescriptionsTest, Layouts) {
    CheckLayout(GetMetaClassDescription<PreloadResourceKey>(), "PreloadPackage::ResourceKey", 0,
                {{"mResourceName", "Symbol"},
                 {"mMetaClassDescriptionCrc", "uint64"},
                 {"mRenderQualities", "BitSetBase<1>", 0x20},
                 {"mVisible", "bool"},
                 {"mPrefix", "String"}});
    CheckLayout(GetMetaClassDescription<FileNameBase>(), "FileNameBase", 0, {{"mFileName", "Symbol"}});
    CheckLayout(GetMetaClassDescription<FileName<TaggedResource>>(), "FileName<TaggedResource>", 0,
                {{"Baseclass_FileNameBase", "FileNameBase", 0x10}});
    CheckLayout(GetMetaClassDescription<TetrahedralMeshData>(), "TetrahedralMeshData", 0,
                {{"mVersion", "int32"}, {"mTetrahedraCount", "int32"}, {"mVertexCount", "int32"}});
    CheckLayout(
        GetMetaClassDescription<LightProbeData>(), "LightProbeData", 0,
        {{"mName", "String"}, {"mVersion", "int32"}, {"mTetrahedralMeshData", "TetrahedralMeshData"}});
    EXPECT_EQ(MetaClassDescription::FindByExtension("probe"), GetMetaClassDescription<LightProbeData>());
}

TEST_F(SceneResourceDescriptionsTest, PreloadKeyBytes) {
    PreloadResourceKey key;
    key.mResourceName = Symbol("hero.d3dmesh");
    key.mMetaClassDescriptionCrc = 0x0123456789ABCDEFull;
    key.mRenderQualities.Set(1);
    key.mVisible = true;
    key.mPrefix = String("env_");
    ByteVector bytes;
    PutU64(bytes, Symbol("hero.d3dmesh").GetCRC());
    PutU64(bytes, 0x0123456789ABCDEFull);
    ByteVector word;
    PutU32(word, 0x2u);
    PutBlock(bytes, word);
    bytes.push_back('1');
    ByteVector prefix;
    PutString(prefix, "env_");
    PutBlock(bytes, prefix);

    MetaClassDescription* description = GetMetaClassDescription<PreloadResourceKey>();
    EXPECT_EQ(WrittenBytes(&key, description), bytes);
    PreloadResourceKey back;
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<BitSetBase<1>>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mResourceName, key.mResourceName);
    EXPECT_EQ(back.mMetaClassDescriptionCrc, key.mMetaClassDescriptionCrc);
    EXPECT_EQ(back.mRenderQualities, key.mRenderQualities);
    EXPECT_TRUE(back.mVisible);
    EXPECT_STREQ(back.mPrefix.c_str(), "env_");
}

TEST_F(SceneResourceDescriptionsTest, TypedFileNameAndProbeBytes) {
    FileName<TaggedResource> name(Symbol("Music.bank"));
    ByteVector nameBytes;
    ByteVector base;
    PutU64(base, Symbol("Music.bank").GetCRC());
    PutBlock(nameBytes, base);
    MetaClassDescription* nameType = GetMetaClassDescription<FileName<TaggedResource>>();
    EXPECT_EQ(WrittenBytes(&name, nameType), nameBytes);
    FileName<TaggedResource> nameBack;
    EXPECT_EQ(ReadBytes(nameBytes, &nameBack, nameType, {GetMetaClassDescription<FileNameBase>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(nameBack, name);

    LightProbeData probe;
    probe.mName = String("room.probe");
    probe.mVersion = 6;
    probe.mTetrahedralMeshData.mVersion = 1;
    probe.mTetrahedralMeshData.mTetrahedraCount = 12;
    probe.mTetrahedralMeshData.mVertexCount = 9;
    ByteVector bytes;
    ByteVector text;
    PutString(text, "room.probe");
    PutBlock(bytes, text);
    PutU32(bytes, 6);
    ByteVector mesh;
    PutU32(mesh, 1);
    PutU32(mesh, 12);
    PutU32(mesh, 9);
    PutBlock(bytes, mesh);
    MetaClassDescription* probeType = GetMetaClassDescription<LightProbeData>();
    EXPECT_EQ(WrittenBytes(&probe, probeType), bytes);
    LightProbeData back;
    EXPECT_EQ(ReadBytes(bytes, &back, probeType, {GetMetaClassDescription<TetrahedralMeshData>()}),
              MetaOpResult_Succeed);
    EXPECT_STREQ(back.mName.c_str(), "room.probe");
    EXPECT_EQ(back.mTetrahedralMeshData.mVersion, 1);
    EXPECT_EQ(back.mTetrahedralMeshData.mTetrahedraCount, 12);
    EXPECT_EQ(back.mTetrahedralMeshData.mVertexCount, 9);
}

// The cache names a probe it loaded: the resource name becomes the probe's own.
TEST_F(SceneResourceDescriptionsTest, ANamedProbeTakesItsResourceName) {
    LightProbeData probe;
    String name("hall.probe");
    EXPECT_EQ(Meta::PerformOperation(&probe, GetMetaClassDescription<LightProbeData>(), nullptr,
                                     MetaOperation_SetObjectName, &name),
              MetaOpResult_Succeed);
    EXPECT_STREQ(probe.mName.c_str(), "hall.probe");
}

} // namespace scene_resource_descriptions_test
