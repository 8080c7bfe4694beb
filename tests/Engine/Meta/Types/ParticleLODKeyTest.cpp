// The particle level-of-detail key: its shape, bytes and defaults, its text and its equality.
#include "ParticleDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace particle_descriptions_test {

// Drives a record of four floats through its registered description and compares the outcome with
// hand-written expectations. The description is fetched from the registry that the fixture has
// just rebuilt, and its member list, serialized bytes, text parsing and equivalence are checked in
// turn. The order of the member list matters twice, because the same order decides where each
// float lands in the bytes. The text and equivalence tests walk tables of rows, and each row
// starts from a new key so that no result carries over.
TEST_F(ParticleDescriptionsTest, LODKeyShapeBytesAndDefaults) {
    MetaClassDescription* description = GetMetaClassDescription<ParticleLODKey>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ParticleLODKey")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    const char* names[] = {"mCountScale", "mStrideScale", "mDivisionScale", "mLifeScale"};
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const char* name : names) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, name);
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<float>());
        member = member->mpNext;
    }
    // The chain must end right after the fourth name, so an added member fails here.
    EXPECT_EQ(member, nullptr);

    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    const ParticleLODKey& fresh = *static_cast<ParticleLODKey*>(created);
    EXPECT_EQ(fresh.mCountScale, 1.0f);
    EXPECT_EQ(fresh.mLifeScale, 1.0f);
    MetaClassDescription::Delete(description, created);

    ParticleLODKey key{0.5f, 2.0f, 0.25f, 8.0f};
    ByteVector bytes;
    // The same four values in member order. They all differ, so two swapped members would change
    // the bytes.
    for (float scale : {0.5f, 2.0f, 0.25f, 8.0f}) {
        PutFloat(bytes, scale);
    }
    EXPECT_EQ(WrittenBytes(&key, description), bytes);
    ParticleLODKey back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mStrideScale, 2.0f);
    EXPECT_EQ(back.mLifeScale, 8.0f);
}

TEST_F(ParticleDescriptionsTest, LODKeyText) {
    MetaClassDescription* description = GetMetaClassDescription<ParticleLODKey>();
    struct Row {
        const char* mpText;
        int32_t mResult;
        float mScales[4];
    };
    // Numbers fill the members from the left until a token does not parse, and the members not
    // reached become 0. "7 x 3" therefore gives 7, 0, 0, 0, since the 3 behind the x is not read.
    // When not even the first token is a number the result is 0 and the key keeps its old values.
    const Row rows[] = {
        {"0.5 2", 1, {0.5f, 2.0f, 0.0f, 0.0f}},     {"1.5 2.5 3.5 4.5", 1, {1.5f, 2.5f, 3.5f, 4.5f}},
        {"1 2 3 4 5", 1, {1.0f, 2.0f, 3.0f, 4.0f}}, {"7 x 3", 1, {7.0f, 0.0f, 0.0f, 0.0f}},
        {"x 1", 0, {9.0f, 9.0f, 9.0f, 9.0f}},       {"", 0, {9.0f, 9.0f, 9.0f, 9.0f}},
    };
    for (const Row& row : rows) {
        // Starting at 9 tells a member that was set to 0 apart from one that was left alone.
        ParticleLODKey key{9.0f, 9.0f, 9.0f, 9.0f};
        String text(row.mpText);
        EXPECT_EQ(Perform(description, MetaOperation_FromString, &key, &text), row.mResult) << row.mpText;
        EXPECT_EQ(key.mCountScale, row.mScales[0]) << row.mpText;
        EXPECT_EQ(key.mStrideScale, row.mScales[1]) << row.mpText;
        EXPECT_EQ(key.mDivisionScale, row.mScales[2]) << row.mpText;
        EXPECT_EQ(key.mLifeScale, row.mScales[3]) << row.mpText;
    }
    ParticleLODKey key;
    // A filled string shows that the refused conversion leaves its output untouched.
    String out("kept");
    EXPECT_EQ(Perform(description, MetaOperation_ToString, &key, &out), MetaOpResult_Error);
    EXPECT_EQ(out, "kept");
}

TEST_F(ParticleDescriptionsTest, LODKeyEquality) {
    MetaClassDescription* description = GetMetaClassDescription<ParticleLODKey>();
    const float nan = std::nanf("");
    struct Row {
        ParticleLODKey mLeft;
        ParticleLODKey mRight;
        bool mbEqual;
    };
    // Two values count as equal when neither is less than the other. A NaN is unordered, so it
    // equals any number, and 0 equals -0. A difference in the first or the last scale is enough to
    // make the keys unequal.
    const Row rows[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, true},        {{1, 2, 3, 4}, {1, 2, 3, 5}, false},
        {{1, 2, 3, 4}, {0, 2, 3, 4}, false},       {{nan, 2, 3, 4}, {nan, 2, 3, 4}, true},
        {{nan, 2, 3, 4}, {1, 2, 3, 4}, true}, // neither less nor greater
        {{0.0f, 1, 1, 1}, {-0.0f, 1, 1, 1}, true},
    };
    for (const Row& row : rows) {
        ParticleLODKey left = row.mLeft;
        // Seeded with the opposite of the expected answer, so an operation that succeeds without
        // writing its verdict still fails the row.
        MetaEquivalence record{!row.mbEqual, &row.mRight};
        EXPECT_EQ(Perform(description, MetaOperation_Equivalence, &left, &record), MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, row.mbEqual);
    }
}

} // namespace particle_descriptions_test
