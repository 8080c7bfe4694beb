// Intrinsic descriptions: bitwise equality, checksums, conversions, and the three-float
// operations of Vector3 and Polar, reached through the descriptions.
#include "MetaIntrinsicTestSupport.h"

#include <gtest/gtest.h>

namespace meta_intrinsic_test {

TEST_F(MetaIntrinsicTest, EqualityIsBitwise) {
    auto equal = [](auto a, auto b) {
        using T = decltype(a);
        MetaEquivalence record{false, &b};
        EXPECT_EQ(Perform(GetMetaClassDescription<T>(), MetaOperation_Equivalence, &a, &record),
                  MetaOpResult_Succeed);
        return record.mbEqual;
    };
    EXPECT_FALSE(equal(0.0f, -0.0f));
    EXPECT_FALSE(equal(0.0, -0.0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(equal(nan, nan));
    EXPECT_TRUE(equal(int16_t{-3}, int16_t{-3}));
    EXPECT_FALSE(equal(uint8_t{1}, uint8_t{2}));
    EXPECT_TRUE(equal(String("abc"), String("abc")));
    EXPECT_FALSE(equal(String("abc"), String("abcd")));
    EXPECT_FALSE(equal(String("abc", 3), String("ab\0", 3)));
    // int64 and uint64 have no equality of their own; the default compares them.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<int64_t>(),
                                                               MetaOperation_Equivalence),
              nullptr);
}

TEST_F(MetaIntrinsicTest, ChecksumFoldsTheValueBytes) {
    MetaObjectStateChecksum crc = 0x1234;
    String text("abc");
    EXPECT_EQ(Perform(GetMetaClassDescription<String>(), MetaOperation_ObjectState, &text, &crc),
              MetaOpResult_Succeed);
    EXPECT_EQ(crc, CRC32Update(0x1234, "abc", 3));
    uint16_t value = 0xBEEF;
    crc = 0;
    Perform(GetMetaClassDescription<uint16_t>(), MetaOperation_ObjectState, &value, &crc);
    EXPECT_EQ(crc, CRC32Update(0, &value, 2));
    uint64_t wide = 1;
    crc = 0;
    Perform(GetMetaClassDescription<uint64_t>(), MetaOperation_ObjectState, &wide, &crc);
    EXPECT_EQ(crc, CRC32Update(0, &wide, 8));
}

TEST_F(MetaIntrinsicTest, Conversions) {
    auto convert = [](auto& destination, auto source, MetaClassDescription* sourceDescription) {
        using T = std::remove_reference_t<decltype(destination)>;
        MetaConvertFromInfo info{&source, sourceDescription};
        return Perform(GetMetaClassDescription<T>(), MetaOperation_ConvertFrom, &destination, &info);
    };
    int32_t i32 = 9;
    EXPECT_EQ(convert(i32, true, GetMetaClassDescription<bool>()), MetaOpResult_Succeed);
    EXPECT_EQ(i32, 1);
    EXPECT_EQ(convert(i32, int32_t{-5}, GetMetaClassDescription<CompilerIntegerOf<int>>()),
              MetaOpResult_Succeed);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(convert(i32, int32_t{6}, GetMetaClassDescription<Long32>()), MetaOpResult_Succeed);
    EXPECT_EQ(i32, 6);
    EXPECT_EQ(convert(i32, 2.0f, GetMetaClassDescription<float>()), MetaOpResult_Error);
    EXPECT_EQ(i32, 6);
    uint32_t u32 = 0;
    EXPECT_EQ(convert(u32, uint32_t{7}, GetMetaClassDescription<ULong32>()), MetaOpResult_Succeed);
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(convert(u32, int32_t{7}, GetMetaClassDescription<int32_t>()), MetaOpResult_Error);
    uint64_t u64 = 0;
    EXPECT_EQ(convert(u64, 5ull, GetMetaClassDescription<unsigned long long>()), MetaOpResult_Succeed);
    EXPECT_EQ(u64, 5u);
    EXPECT_EQ(convert(u64, true, GetMetaClassDescription<bool>()), MetaOpResult_Error);
    float f = 3;
    EXPECT_EQ(convert(f, false, GetMetaClassDescription<bool>()), MetaOpResult_Succeed);
    EXPECT_EQ(f, 0.0f);
    int16_t i16 = 4;
    EXPECT_EQ(convert(i16, 2.0f, GetMetaClassDescription<float>()), MetaOpResult_Error);
    EXPECT_EQ(convert(i16, int16_t{1}, GetMetaClassDescription<int16_t>()), MetaOpResult_Error);
    EXPECT_EQ(i16, 4);
    // double and bool use the default conversion.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<double>(),
                                                               MetaOperation_ConvertFrom),
              nullptr);
}

// The Vector3 and Polar operations over three floats.
TEST(MetaThreeFloatsTest, TextAndEquality) {
    String text;
    Vector3 v(1.0f, 2.5f, -3.0f);
    MetaIntrinsic::ThreeFloatsToString(&v, nullptr, nullptr, &text);
    EXPECT_EQ(text, "1.000000,2.500000,-3.000000");

    struct Row {
        const char* mpText;
        Vector3 mExpected;
    };
    const Row rows[] = {
        {"5", {5, 5, 5}}, {"1,2", {1, 2, 2}}, {"1,2,3", {1, 2, 3}}, {" -1.5 , 2e1,x", {-1.5f, 20, 0}},
        {"", {0, 0, 0}},
    };
    for (const Row& row : rows) {
        Vector3 read(9, 9, 9);
        String source(row.mpText);
        EXPECT_EQ(MetaIntrinsic::ThreeFloatsFromString(&read, nullptr, nullptr, &source),
                  MetaOpResult_Succeed);
        EXPECT_EQ(read, row.mExpected) << row.mpText;
    }
    Polar p;
    String polarText("1,2");
    MetaIntrinsic::ThreeFloatsFromString(&p, nullptr, nullptr, &polarText);
    EXPECT_EQ(p, Polar(1, 2, 2));

    auto equivalent = [](auto a, auto b) {
        MetaEquivalence record{false, &b};
        EXPECT_EQ(MetaIntrinsic::ThreeFloatsEquivalence(&a, nullptr, nullptr, &record), MetaOpResult_Succeed);
        return record.mbEqual;
    };
    EXPECT_TRUE(equivalent(Vector3(1, 1, 1), Vector3(1.00005f, 1, 1)));
    EXPECT_FALSE(equivalent(Vector3(1, 1, 1), Vector3(1.001f, 1, 1)));
    // Per axis each difference is small, but the squared distance is what counts.
    EXPECT_FALSE(equivalent(Vector3(0, 0, 0), Vector3(6e-5f, 6e-5f, 6e-5f)));
    EXPECT_TRUE(equivalent(Vector3(std::nanf(""), 0, 0), Vector3(1, 0, 0)));
    EXPECT_FALSE(equivalent(Vector3(3e38f, 0, 0), Vector3(-3e38f, 0, 0)));
    EXPECT_TRUE(equivalent(Polar(1, 2, 3), Polar(1 + 1e-7f, 2 + 1e-7f, 3 + 1e-7f)));
    EXPECT_FALSE(equivalent(Polar(1, 2, 3), Polar(1, 2, 3.001f)));
}

} // namespace meta_intrinsic_test
