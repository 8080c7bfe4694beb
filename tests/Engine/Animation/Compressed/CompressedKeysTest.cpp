// Compressed keys of floats: the hand-made key data of five float keys, the evaluation rules
// (search, ties, short segments, tangent codes, the output rule), and damaged key data and blocks
// too small. The other value types, their own rules and the class description are in
// CompressedKeyValueTypesTest.cpp.
#include "Animation/Compressed/CompressedKeys.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace compressed_keys_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CompressedKeysTest, HandMadeFloatKeys) {
    ValueBlock block;
    CompressedKeys<float> value;
    const LoadOutcome outcome = LoadValue(value, kFiveFloatKeys, block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    EXPECT_EQ(outcome.mBlockUsed, 20 + 20 + 4); // values, times and the two code bytes (rounded)
    ASSERT_EQ(value.mNumKeys, 5);
    EXPECT_EQ(value.mOwnedArrays, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(value.mKeyValues), block.Data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(value.mKeyTimes), block.Data() + 20);
    EXPECT_EQ(value.mTangentBits, block.Data() + 40);
    EXPECT_EQ(CompressedKeysCore::CodeOf(value.mTangentBits, 4), 2u); // key 4: low bits of byte 1
    struct Case {
        float mTime;
        float mValue;
    };
    const Case cases[] = {
        {-1.0f, 0.0f},   {kNaN, 0.0f},  {0.0f, 0.0f}, {0.5f, 5.0f}, // two knots
        {1.5f, 15.0f},                                              // knot, stepped: reflected outer points
        {2.0f, 20.0f},   {2.9f, 20.0f},                             // stepped
        {3.5f, 2.1875f},                                            // flat, smooth last key
        {4.0f, 5.0f},    {9.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTime);
        const ComputedValue<float> out = EvaluateAt<float>(value, c.mTime, 0.5f);
        EXPECT_FLOAT_EQ(out.mValue, c.mValue);
        EXPECT_EQ(out.mContribution, 0.5f);
    }
}

// Float keys from (time, value, code) rows.
struct FloatKey {
    float mTime;
    float mValue;
    uint32_t mCode;
};

ByteVector FloatKeys(std::initializer_list<FloatKey> keys) {
    ByteVector content;
    PutU16(content, static_cast<uint16_t>(keys.size()));
    ByteVector codes((keys.size() + 3) / 4);
    int32_t index = 0;
    for (const FloatKey& key : keys) {
        MetaSerializeTestSupport::PutFloat(content, key.mValue);
        MetaSerializeTestSupport::PutFloat(content, key.mTime);
        codes[index / 4] = static_cast<uint8_t>(codes[index / 4] | (key.mCode << (2 * (index % 4))));
        ++index;
    }
    content.insert(content.end(), codes.begin(), codes.end());
    return content;
}

float FloatAt(std::initializer_list<FloatKey> keys, float time, float contribution = 1.0f, uint32_t flags = 0,
              float* weight = nullptr) {
    ValueBlock block;
    CompressedKeys<float> value;
    EXPECT_EQ(LoadValue(value, FloatKeys(keys), block).mResult, MetaOpResult_Succeed);
    value.mFlags = flags;
    const ComputedValue<float> out = EvaluateAt<float>(value, time, contribution);
    if (weight != nullptr) {
        *weight = out.mContribution;
    }
    return (flags & AnimationValueInterfaceBase::eValueFlag_Additive) != 0 ? out.mAdditiveValue : out.mValue;
}

TEST(CompressedKeysTest, EvaluationRules) {
    // Keys (0, 0) and (1, 10).
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, 0.25f), 2.5f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, 5.0f), 10.0f);
    for (const float time : {0.0f, 0.3f, 0.999f}) {
        EXPECT_EQ(FloatAt({{0, 0, 0}, {1, 10, 1}}, time), 0.0f) << time;
    }
    // Flat at both keys: the middle, and no slope at the ends.
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 3}, {1, 10, 3}}, 0.5f), 5.0f);
    EXPECT_LT(FloatAt({{0, 0, 3}, {1, 10, 3}}, 0.01f), 0.01f);
    EXPECT_GT(FloatAt({{0, 0, 3}, {1, 10, 3}}, 0.99f), 9.99f);
    // Keys closer than 1e-4: the first key's value throughout.
    EXPECT_EQ(FloatAt({{0, 0, 1}, {0.00005f, 10, 1}}, 0.00003f), 0.0f);
    // Equal times: at or after the last, the last; otherwise the segment that starts at the last
    // of the equal keys.
    EXPECT_EQ(FloatAt({{0, 0, 1}, {1, 5, 1}, {1, 7, 1}}, 1.0f), 7.0f);
    EXPECT_EQ(FloatAt({{0, 0, 1}, {1, 5, 1}, {1, 7, 1}, {2, 9, 1}}, 1.0f), 7.0f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 5, 1}, {1, 7, 1}, {2, 9, 1}}, 1.5f), 8.0f);
    // One key: everywhere; none: 0 with weight 0.
    EXPECT_EQ(FloatAt({{3, 4, 2}}, -7.0f), 4.0f);
    EXPECT_EQ(FloatAt({{3, 4, 2}}, kNaN), 4.0f);
    float weight = -1.0f;
    EXPECT_EQ(FloatAt({}, 1.0f, 0.7f, 0, &weight), 0.0f);
    EXPECT_EQ(weight, 0.0f);
    // Additive: scaled below 0.99999, contribution 0.
    const uint32_t additive = AnimationValueInterfaceBase::eValueFlag_Additive;
    EXPECT_FLOAT_EQ(FloatAt({{0, 8, 1}}, 0.0f, 0.5f, additive, &weight), 4.0f);
    EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(FloatAt({{0, 8, 1}}, 0.0f, 0.99999f, additive), 8.0f);
    EXPECT_EQ(FloatAt({{0, 8, 1}}, 0.0f, 1.0f, additive), 8.0f);
    // Smooth codes take the neighbours, or the key itself at the ends: between keys 1 and 2 the
    // curve through 0, 10, 30, 30; between keys 0 and 1 through 0, 0, 10, 30.
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 2}, {1, 10, 2}, {2, 30, 2}, {3, 30, 2}}, 1.5f), 20.625f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 2}, {1, 10, 2}, {2, 30, 2}, {3, 30, 2}}, 0.5f), 3.75f);
}

// Damaged key data fails the read and leaves no keys; so does a block or heap that cannot
// supply the arrays. Nothing is read past the key data.
TEST(CompressedKeysTest, DamagedKeyDataFails) {
    struct Case {
        const char* mName;
        ByteVector mContent;
        int32_t mBlockSize;
        int32_t mResult;
    };
    ByteVector countOnly = {0x02, 0x00};
    ByteVector noCodes(kFiveFloatKeys.begin(), kFiveFloatKeys.end() - 2);
    ByteVector huge = kFiveFloatKeys;
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    ByteVector empty = {0x00, 0x00, 0x77};
    const Case cases[] = {
        {"sound", kFiveFloatKeys, 64, MetaOpResult_Succeed},
        {"no count", {0x05}, 64, MetaOpResult_Error},
        {"count without keys", countOnly, 64, MetaOpResult_Error},
        {"no codes", noCodes, 64, MetaOpResult_Error},
        {"a count the bytes cannot hold", huge, 1 << 20, MetaOpResult_Error},
        {"block too small for the codes", kFiveFloatKeys, 40, MetaOpResult_Failed},
        {"block too small for the values", kFiveFloatKeys, 16, MetaOpResult_Failed},
        {"no keys", empty, 0, MetaOpResult_Succeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ValueBlock block(static_cast<size_t>(c.mBlockSize));
        CompressedKeys<float> value;
        const LoadOutcome outcome = LoadValue(value, c.mContent, block);
        EXPECT_EQ(outcome.mResult, c.mResult);
        if (c.mResult != MetaOpResult_Succeed) {
            EXPECT_EQ(value.mNumKeys, 0);
            EXPECT_EQ(value.mKeyValues, nullptr);
            EXPECT_EQ(EvaluateAt<float>(value, 1.0f).mContribution, 0.0f);
        }
    }
    // A value that fails to read (a text longer than the data) fails the keys; heap values are
    // freed (the sanitizer build checks).
    ByteVector content;
    PutU16(content, 2);
    MetaSerializeTestSupport::PutString(content, "ok");
    MetaSerializeTestSupport::PutFloat(content, 0.0f);
    MetaSerializeTestSupport::PutU32(content, 1000);
    MetaSerializeTestSupport::PutFloat(content, 1.0f);
    content.push_back(0x05);
    ValueBlock block;
    CompressedKeys<String> texts;
    EXPECT_EQ(LoadValue(texts, content, block).mResult, MetaOpResult_Error);
    EXPECT_EQ(texts.mNumKeys, 0);
    // No stream at all.
    AnimationValueSerializeContext context;
    EXPECT_EQ(texts.SerializeSelf(context), MetaOpResult_Error);
}

} // namespace compressed_keys_test
