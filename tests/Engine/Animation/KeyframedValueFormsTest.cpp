// The stored forms of keyframed and single values from hand-made bytes and back: a 46-byte
// Vector3 key list, an 85-byte Vector4 value, a handle key, a single int, and the descriptions
// that fix the forms.
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValueSteppedString.h"
#include "AnimationTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace anim_test;
using namespace MetaSerializeTestSupport;

namespace {

TEST(KeyframedValueSerializeTest, DescriptionsFixTheForm) {
    MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<float>>();
    std::vector<const char*> names;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        names.push_back(member->mpName);
    }
    ASSERT_EQ(names.size(), 5u);
    EXPECT_STREQ(names[0], "Baseclass_AnimatedValueInterface<T>");
    EXPECT_STREQ(names[1], "Baseclass_KeyframedValueInterface");
    EXPECT_STREQ(names[2], "mMinVal");
    EXPECT_STREQ(names[3], "mMaxVal");
    EXPECT_STREQ(names[4], "mSamples");
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<Vector3>>()->mpFirstMember->mpName,
                 "Baseclass_AnimatedValueInterface<T>");
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>()->mpTypeName,
                 "KeyframedValue<Handle<PropertySet>>");
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<Vector3>::Sample>()->mpTypeName,
                 "KeyframedValue<Vector3>::Sample");
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<CompressedPathInfoKey>>()->mpTypeName,
                 "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>");
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<K4NormalSample>>()->mpTypeName,
                 "KeyframedValue<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>");
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValueSteppedString>()->mpFirstMember->mpName,
                 "Baseclass_KeyframedValue<String>");
    // The key record: stored order, the reciprocal never stored.
    const MetaMemberDescription* member =
        GetMetaClassDescription<KeyframedValue<float>::Sample>()->mpFirstMember;
    const char* const order[] = {"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue",
                                 "mRecipTimeToNextSample"};
    const uint32_t flags[] = {0, 0x2000, 0x40, 0, 0x2021};
    for (int i = 0; i < 5; ++i, member = member->mpNext) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, order[i]);
        EXPECT_EQ(member->mFlags, flags[i]) << order[i];
    }
    // The key-access interface is never stored.
    EXPECT_NE(GetMetaClassDescription<KeyframedValueInterface>()->GetFlags() & MetaFlag_NotSerialized, 0u);
}

// Two Vector3 keys: 4 + 2 x 21 bytes, the values without blocks.
TEST(KeyframedValueSerializeTest, Vector3KeyListOfFortySixBytes) {
    using KeyArray = DCArray<KeyframedValue<Vector3>::Sample>;
    ByteVector section;
    PutU32(section, 2);
    for (int key = 0; key < 2; ++key) {
        PutFloat(section, static_cast<float>(key));
        section.push_back(key == 0 ? '1' : '0');
        PutU32(section, key == 0 ? eTangentSmooth : eTangentFlat);
        PutFloat(section, 1.0f + key);
        PutFloat(section, 2.0f + key);
        PutFloat(section, 3.0f + key);
    }
    ASSERT_EQ(section.size(), 46u);
    MetaClassDescription* description = GetMetaClassDescription<KeyArray>();
    KeyArray keys;
    const ReadResult result =
        Read(MakeFile({Current(GetMetaClassDescription<KeyframedValue<Vector3>::Sample>())}, section), &keys,
             description);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    ASSERT_EQ(keys.GetSize(), 2);
    EXPECT_EQ(keys[1].mValue, Vector3(2, 3, 4));
    EXPECT_FALSE(keys[1].mbInterpolateToNextKey);
    EXPECT_EQ(keys[0].mTangentMode, eTangentSmooth);
    EXPECT_EQ(keys[0].mRecipTimeToNextSample, 1.0f); // the list alone computes nothing
    EXPECT_EQ(Section1(Write(&keys, description).mFile), section);
    // A count the bytes cannot hold is refused before anything is reserved: the keys stay.
    ByteVector claims = section;
    claims[0] = 0xE8; // 1000 keys in 42 bytes
    claims[1] = 0x03;
    KeyArray held(keys);
    EXPECT_NE(Read(MakeFile({Current(GetMetaClassDescription<KeyframedValue<Vector3>::Sample>())}, claims),
                   &held, description)
                  .mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(held.GetSize(), 2);
    EXPECT_EQ(held.GetCapacity(), keys.GetCapacity());
    // Arrays compare key by key, the reciprocal too.
    KeyArray other(keys);
    MetaEquivalence equal{false, &other};
    MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Equivalence)(
        &keys, description, nullptr, &equal);
    EXPECT_TRUE(equal.mbEqual);
    other[0].mRecipTimeToNextSample = 0.5f;
    MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Equivalence)(
        &keys, description, nullptr, &equal);
    EXPECT_FALSE(equal.mbEqual);
}

// A Vector4 value with one key: Vector4 is written without a block, so its bounds take 16 bytes
// each and the key 25 (85 bytes in all). The version table lists the classes at the layouts
// worked out by hand (their CRCs over the stored members, the Vector4 ones unblocked).
TEST(KeyframedValueSerializeTest, Vector4ValueOfEightyFiveBytes) {
    using Value = KeyframedValue<Vector4>;
    ByteVector section;
    PutU32(section, 20); // Baseclass_AnimatedValueInterface<T>
    PutU32(section, 16); // Baseclass_AnimationValueInterfaceBase
    PutU64(section, Symbol("Glow").GetCRC());
    PutU32(section, 0);
    for (float bound : {-1.0f, 2.0f}) { // mMinVal, mMaxVal: x, y, z, w
        for (int i = 0; i < 4; ++i) {
            PutFloat(section, bound);
        }
    }
    PutU32(section, 33); // mSamples: the block, the count, one key of 25 bytes
    PutU32(section, 1);
    PutFloat(section, 0.25f);
    section.push_back('1');
    PutU32(section, eTangentKnot);
    for (float component : {1.0f, 2.0f, 3.0f, 4.0f}) {
        PutFloat(section, component);
    }
    ASSERT_EQ(section.size(), 85u);
    const std::vector<ClassEntry> classes = {
        {Symbol("KeyframedValue<Vector4>").GetCRC(), 0xb9c5b1e7u},
        {Symbol("AnimatedValueInterface<Vector4>").GetCRC(), 0x71efb71eu},
        {Symbol("AnimationValueInterfaceBase").GetCRC(), 0x385703cfu},
        {Symbol("KeyframedValue<Vector4>::Sample").GetCRC(), 0x88384577u},
    };
    MetaClassDescription* description = GetMetaClassDescription<Value>();
    GetMetaClassDescription<Value::Sample>();
    for (const ClassEntry& entry : classes) {
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(entry.mKey);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(MetaClassDescription::GetSerializedVersionInfo(type)->mVersionCrc, entry.mVersionCrc)
            << type->mpTypeName;
    }

    Value read;
    const ReadResult result = Read(MakeFile(classes, section), &read, description);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.mName, Symbol("Glow"));
    EXPECT_EQ(read.mMinVal, Vector4(-1, -1, -1, -1));
    EXPECT_EQ(read.mMaxVal, Vector4(2, 2, 2, 2));
    ASSERT_EQ(read.GetNumKeys(), 1);
    EXPECT_EQ(read.mSamples[0].mTime, 0.25f);
    EXPECT_EQ(read.mSamples[0].mValue, Vector4(1, 2, 3, 4));
    EXPECT_EQ(Section1(Write(&read, description).mFile), section);
}

// A handle key: 9 bytes of key fields, a block, the handle's name.
TEST(KeyframedValueSerializeTest, HandleKey) {
    HandleCacheScope cache;
    using Value = KeyframedValue<Handle<PropertySet>>;
    Value value;
    value.mName = Symbol("Look");
    const Handle<PropertySet> key("key.prop");
    SetKeys<Handle<PropertySet>>(value, {{2.0f, key, eTangentStepped}});
    MetaClassDescription* description = GetMetaClassDescription<Value>();
    const WriteResult written = Write(&value, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ByteVector section;
    PutU32(section, 20);
    PutU32(section, 16);
    PutU64(section, Symbol("Look").GetCRC());
    PutU32(section, 0);
    PutU32(section, 12); // mMinVal: a block holding the empty handle's name 0
    PutU64(section, 0);
    PutU32(section, 12);
    PutU64(section, 0);
    PutU32(section, 29);
    PutU32(section, 1);
    PutFloat(section, 2.0f);
    section.push_back('1');
    PutU32(section, eTangentStepped);
    PutU32(section, 12);
    PutU64(section, Symbol("key.prop").GetCRC());
    EXPECT_EQ(Section1(written.mFile), section);

    Value read;
    const int32_t references = RefCountOf(key);
    ASSERT_EQ(Read(written.mFile, &read, description).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetNumKeys(), 1);
    EXPECT_EQ(read.mSamples[0].mValue.GetHandleObjectInfo(), key.GetHandleObjectInfo());
    EXPECT_EQ(RefCountOf(key), references + 1);
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);
}

TEST(KeyframedValueSerializeTest, SingleValuesStoreOnlyTheirValue) {
    SingleValue<int32_t> seven(7);
    seven.mName = Symbol("ignored");
    seven.mFlags = 0x10000;
    MetaClassDescription* description = GetMetaClassDescription<SingleValue<int32_t>>();
    const WriteResult written = Write(&seven, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{7, 0, 0, 0}));
    SingleValue<int32_t> read;
    ASSERT_EQ(Read(written.mFile, &read, description).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.mValue, 7);
    EXPECT_EQ(read.mName, Symbol());
    EXPECT_EQ(read.mFlags, 0u);
    // Through the value's own serialization entry.
    AnimationValueSerializeContext context;
    EXPECT_EQ(read.SerializeSelf(context), MetaOpResult_Error); // no stream

    // A value that fails to read fails the read.
    SingleValue<String> text;
    ByteVector section;
    PutU32(section, 100); // a length past the section
    EXPECT_NE(Read(MakeFile({}, section), &text, GetMetaClassDescription<SingleValue<String>>()).mResult,
              MetaOpResult_Succeed);
}

} // namespace
