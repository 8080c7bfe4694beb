// Scene-level resource records: the preload key and the file-name base with a typed file name:
// layouts, and bytes made by hand read and written back. The preload key has one description,
// PreloadPackage::ResourceKey's, whichever registration runs first.
#include "Meta/Types/SceneResourceDescriptions.h"

#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/EngineTypeRegistration.h"
#include "Meta/Types/PreloadDescriptions.h"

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
    CheckLayout(GetMetaClassDescription<FileNameBase>(), "FileNameBase", 0, {{"mFileName", "Symbol"}});
    CheckLayout(GetMetaClassDescription<FileName<TaggedResource>>(), "FileName<TaggedResource>", 0,
                {{"Baseclass_FileNameBase", "FileNameBase", 0x10}});
}

// The scene resources' registration names no second preload key: a lookup by the key's name before
// the preload types are registered finds nothing, and afterwards finds the key whose new objects
// are needed at every quality level.
TEST_F(SceneResourceDescriptionsTest, ThePreloadKeyIsDescribedOnce) {
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("PreloadPackage::ResourceKey")), nullptr);
    MetaClassDescription* description = GetMetaClassDescription<PreloadPackage::ResourceKey>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("PreloadPackage::ResourceKey")), description);
    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<PreloadPackage::ResourceKey*>(made)->mRenderQualities.mWords[0],
              PreloadPackage::ResourceKey::kAllQualities);
    MetaClassDescription::Delete(description, made);
}

TEST_F(SceneResourceDescriptionsTest, PreloadKeyBytes) {
    PreloadPackage::ResourceKey key;
    key.mResourceName = Symbol("hero.d3dmesh");
    key.mMetaClassDescriptionCrc = 0x0123456789ABCDEFull;
    key.mRenderQualities.mWords[0] = 0x2; // level 1 only (a new key is needed at every level)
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

    MetaClassDescription* description = GetMetaClassDescription<PreloadPackage::ResourceKey>();
    EXPECT_EQ(WrittenBytes(&key, description), bytes);
    PreloadPackage::ResourceKey back;
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<BitSetBase<1>>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mResourceName, key.mResourceName);
    EXPECT_EQ(back.mMetaClassDescriptionCrc, key.mMetaClassDescriptionCrc);
    EXPECT_EQ(back.mRenderQualities, key.mRenderQualities);
    EXPECT_TRUE(back.mVisible);
    EXPECT_STREQ(back.mPrefix.c_str(), "env_");
}

TEST_F(SceneResourceDescriptionsTest, TypedFileNameBytes) {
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
}

} // namespace scene_resource_descriptions_test
