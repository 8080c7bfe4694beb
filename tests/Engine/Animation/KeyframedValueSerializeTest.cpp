// The stored forms of keyframed and single values, from hand-made bytes and back: the 49-byte
// float value, a 46-byte Vector3 key list, a handle key, a single int; an older class version
// read member by member; damaged inputs failing cleanly; the descriptions that fix the forms.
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

constexpr uint64_t kName = 0x1122334455667788ull;

// The float value of the fixture: name kName, flags 0, bounds 0 and 1, one key (0.5, interpolate,
// knot, 3.0).
ByteVector FloatSection(int32_t tangentMode = eTangentKnot, uint8_t interpolate = '1') {
    ByteVector section;
    PutU32(section, 20); // Baseclass_AnimatedValueInterface<T>
    PutU32(section, 16); // Baseclass_AnimationValueInterfaceBase
    PutU64(section, kName);
    PutU32(section, 0);
    PutFloat(section, 0.0f);
    PutFloat(section, 1.0f);
    PutU32(section, 21); // mSamples
    PutU32(section, 1);
    PutFloat(section, 0.5f);
    section.push_back(interpolate);
    PutU32(section, static_cast<uint32_t>(tangentMode));
    PutFloat(section, 3.0f);
    return section;
}

std::vector<ClassEntry> FloatClasses() {
    return {Current(GetMetaClassDescription<KeyframedValue<float>>()),
            Current(GetMetaClassDescription<AnimatedValueInterface<float>>()),
            Current(GetMetaClassDescription<AnimationValueInterfaceBase>()),
            Current(GetMetaClassDescription<KeyframedValue<float>::Sample>())};
}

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

TEST(KeyframedValueSerializeTest, FloatValueOfFortyNineBytes) {
    KeyframedValue<float> value;
    value.mName = Symbol(kName);
    value.mMinVal = 0.0f;
    value.mMaxVal = 1.0f;
    SetKeys<float>(value, {{0.5f, 3.0f, eTangentKnot}});
    MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<float>>();
    const WriteResult written = Write(&value, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), FloatSection());
    EXPECT_EQ(FloatSection().size(), 49u);

    // Read back through the fast read from the hand-made bytes, then written again identically.
    KeyframedValue<float> read;
    const ReadResult result = Read(MakeFile(FloatClasses(), FloatSection()), &read, description);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.mName, Symbol(kName));
    EXPECT_EQ(read.mMaxVal, 1.0f);
    ASSERT_EQ(read.GetNumKeys(), 1);
    EXPECT_EQ(read.mSamples[0].mTime, 0.5f);
    EXPECT_EQ(read.mSamples[0].mValue, 3.0f);
    EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(Section1(Write(&read, description).mFile), FloatSection());

    // The fast read keeps an unresolved tangent mode as stored.
    KeyframedValue<float> unresolved;
    ASSERT_EQ(
        Read(MakeFile(FloatClasses(), FloatSection(eTangentUnknown, '0')), &unresolved, description).mResult,
        MetaOpResult_Succeed);
    EXPECT_EQ(unresolved.mSamples[0].mTangentMode, eTangentUnknown);
    EXPECT_FALSE(unresolved.mSamples[0].mbInterpolateToNextKey);
}

// A stream that lists the class at another version is read member by member through the layout
// recorded then: the same keys, eTangentUnknown resolved.
TEST(KeyframedValueSerializeTest, OlderClassVersionResolvesTangentModes) {
    MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<float>>();
    constexpr uint32_t kOlder = 0x0BADF00Du;
    SerializedVersionInfo older = *MetaClassDescription::GetSerializedVersionInfo(description);
    ASSERT_NE(older.mVersionCrc, kOlder);
    older.mVersionCrc = kOlder;
    ASSERT_NE(SerializedVersionInfo::AddToDatabase(older), nullptr);
    std::vector<ClassEntry> classes = FloatClasses();
    classes[0].mVersionCrc = kOlder;

    for (const uint8_t interpolate : {uint8_t{'1'}, uint8_t{'0'}}) {
        KeyframedValue<float> read;
        const ReadResult result =
            Read(MakeFile(classes, FloatSection(eTangentUnknown, interpolate)), &read, description);
        ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(result.mbConsumedSection);
        ASSERT_EQ(read.GetNumKeys(), 1);
        EXPECT_EQ(read.mName, Symbol(kName));
        EXPECT_EQ(read.mSamples[0].mValue, 3.0f);
        EXPECT_EQ(read.mSamples[0].mTangentMode, interpolate == '1' ? eTangentKnot : eTangentStepped);
        EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 1.0f);
    }
    SerializedVersionInfo::ShutdownDatabase();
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

// Every prefix of the fixture and a table of damaged fields fail cleanly: the result is not
// success and the value stays consistent (its reciprocals match its keys) and destroyable.
TEST(KeyframedValueSerializeTest, DamagedInputsFailCleanly) {
    MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<float>>();
    const ByteVector whole = FloatSection();
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        KeyframedValue<float> read;
        SetKeys<float>(read, {{0.0f, 1.0f}, {1.0f, 2.0f}});
        const ByteVector prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(Read(MakeFile(FloatClasses(), prefix), &read, description).mResult, MetaOpResult_Succeed);
        for (int32_t i = 0; i + 1 < read.GetNumKeys(); ++i) {
            EXPECT_GE(read.mSamples[i].mRecipTimeToNextSample, 0.0f);
        }
        if (read.GetNumKeys() > 0) {
            EXPECT_EQ(read.mSamples[read.GetNumKeys() - 1].mRecipTimeToNextSample, 1.0f);
        }
    }
    struct Damage {
        const char* mName;
        size_t mOffset;
        uint32_t mValue;
        bool mbSucceeds;
    };
    const Damage damages[] = {
        {"outer block too short", 0, 3, false},
        {"outer block past the section", 0, 1000, false},
        {"inner block past its parent", 4, 100, false},
        {"samples block too short", 28, 2, false},
        {"samples block past the section", 28, 64, false},
        {"key count beyond the bytes", 32, 0x7FFFFFFF, false},
        {"key count of two", 32, 2, false},
        {"no keys: the keys stay", 32, 0, true},
        {"a negative count: the keys stay", 32, 0xFFFFFFFF, true},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.mName);
        ByteVector section = whole;
        for (int i = 0; i < 4; ++i) {
            section[d.mOffset + i] = static_cast<uint8_t>(d.mValue >> (8 * i));
        }
        KeyframedValue<float> read;
        SetKeys<float>(read, {{0.0f, 1.0f}, {1.0f, 2.0f}});
        const int32_t result = Read(MakeFile(FloatClasses(), section), &read, description).mResult;
        EXPECT_EQ(result == MetaOpResult_Succeed, d.mbSucceeds) << result;
        if (d.mbSucceeds) {
            EXPECT_EQ(read.GetNumKeys(), 2);
        }
    }
    // A framed value whose block is wrong fails the read (String bounds).
    ByteVector texts;
    PutU32(texts, 20);
    PutU32(texts, 16);
    PutU64(texts, 0);
    PutU32(texts, 0);
    PutU32(texts, 2); // mMinVal's block: shorter than its own length field
    KeyframedValue<String> text;
    EXPECT_NE(Read(MakeFile({Current(GetMetaClassDescription<KeyframedValue<String>>())}, texts), &text,
                   GetMetaClassDescription<KeyframedValue<String>>())
                  .mResult,
              MetaOpResult_Succeed);
}

} // namespace
