// The stored form of a keyframed float value from hand-made bytes and back: the 49-byte value,
// an older class version read member by member, and damaged inputs failing cleanly. The other
// value types' forms and the descriptions that fix them are in KeyframedValueFormsTest.cpp.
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
