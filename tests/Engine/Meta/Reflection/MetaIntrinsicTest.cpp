// Intrinsic descriptions: names, hashes, sizes and flags; text conversion both ways with edge
// values; bitwise equality; checksums; conversions; the three-float operations of Vector3 and
// Polar. Every operation is reached through the description, as generic code reaches it.
#include "Meta/Reflection/MetaIntrinsic.h"

#include "Core/BitSet.h"
#include "Core/Hash/Crc32.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace meta_intrinsic_test {

class MetaIntrinsicTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

int32_t Perform(MetaClassDescription* description, int32_t id, void* object, void* userData) {
    MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
    EXPECT_NE(operation, nullptr) << description->mpTypeName << " id " << id;
    return operation != nullptr ? operation(object, description, nullptr, userData) : -1;
}

template <typename T>
String ToText(T value) {
    String text("untouched");
    EXPECT_EQ(Perform(GetMetaClassDescription<T>(), MetaOperation_ToString, &value, &text),
              MetaOpResult_Succeed);
    return text;
}

template <typename T>
int32_t FromText(const char* text, T& value) {
    String source(text);
    return Perform(GetMetaClassDescription<T>(), MetaOperation_FromString, &value, &source);
}

TEST_F(MetaIntrinsicTest, DescriptionTable) {
    struct Row {
        MetaClassDescription* mpDescription;
        const char* mpName;
        uint32_t mSize;
        uint32_t mFlags;
    };
    MetaIntrinsic::RegisterIntrinsicTypes();
    const Row rows[] = {
        {GetMetaClassDescription<int8_t>(), "int8", 1, 0x2},
        {GetMetaClassDescription<uint8_t>(), "uint8", 1, 0x2},
        {GetMetaClassDescription<int16_t>(), "int16", 2, 0x2},
        {GetMetaClassDescription<uint16_t>(), "uint16", 2, 0x2},
        {GetMetaClassDescription<int32_t>(), "int32", 4, 0x6},
        {GetMetaClassDescription<uint32_t>(), "uint32", 4, 0x2},
        {GetMetaClassDescription<int64_t>(), "int64", 8, 0x2},
        {GetMetaClassDescription<uint64_t>(), "uint64", 8, 0x2},
        {GetMetaClassDescription<float>(), "float", 4, 0x6},
        {GetMetaClassDescription<double>(), "double", 8, 0x2},
        {GetMetaClassDescription<bool>(), "bool", 1, 0x6},
        {GetMetaClassDescription<String>(), "String", static_cast<uint32_t>(sizeof(String)), 0x4},
        {GetMetaClassDescription<CompilerIntegerOf<int>>(), "int", 4, 0x2},
        {GetMetaClassDescription<CompilerIntegerOf<unsigned int>>(), "unsignedint", 4, 0x2},
        {GetMetaClassDescription<Long32>(), "long", 4, 0x2},
        {GetMetaClassDescription<ULong32>(), "unsignedlong", 4, 0x2},
        {GetMetaClassDescription<CompilerIntegerOf<short>>(), "short", 2, 0x2},
        {GetMetaClassDescription<CompilerIntegerOf<unsigned short>>(), "unsignedshort", 2, 0x2},
        {GetMetaClassDescription<char>(), "char", 1, 0x2},
        {GetMetaClassDescription<CompilerIntegerOf<unsigned char>>(), "unsignedchar", 1, 0x2},
        {GetMetaClassDescription<long long>(), "__int64", 8, 0x2},
        {GetMetaClassDescription<unsigned long long>(), "unsigned__int64", 8, 0x2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpName);
        EXPECT_STREQ(row.mpDescription->mpTypeName, row.mpName);
        EXPECT_EQ(row.mpDescription->mHash, Symbol(row.mpName).GetCRC());
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol(row.mpName).GetCRC()), row.mpDescription);
        EXPECT_EQ(row.mpDescription->mClassSize, row.mSize);
        EXPECT_EQ(row.mpDescription->GetFlags(), row.mFlags | MetaFlag_Registered);
        EXPECT_EQ(row.mpDescription->mpFirstMember, nullptr);
        EXPECT_EQ(row.mpDescription->mpExtension, nullptr);
    }
    // A class member of a sized type is described by the sized intrinsic.
    EXPECT_NE(GetMetaClassDescription<int32_t>(), GetMetaClassDescription<CompilerIntegerOf<int>>());

    // Object functions value-initialise.
    MetaClassDescription* int64Description = GetMetaClassDescription<int64_t>();
    void* created = MetaClassDescription::New(int64Description);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(*static_cast<int64_t*>(created), 0);
    MetaClassDescription::Delete(int64Description, created);
    alignas(8) unsigned char storage[8];
    std::memset(storage, 0xAB, sizeof(storage));
    MetaClassDescription::Construct(GetMetaClassDescription<double>(), storage);
    EXPECT_EQ(*reinterpret_cast<double*>(storage), 0.0);
}

TEST_F(MetaIntrinsicTest, ToTextForms) {
    EXPECT_EQ(ToText(true), "True");
    EXPECT_EQ(ToText(false), "False");
    EXPECT_EQ(ToText<int8_t>(-1), "-1");
    EXPECT_EQ(ToText<int8_t>(-128), "-128");
    EXPECT_EQ(ToText<uint8_t>(255), "255");
    EXPECT_EQ(ToText<int16_t>(-32768), "-32768");
    EXPECT_EQ(ToText<uint16_t>(65535), "65535");
    EXPECT_EQ(ToText<int32_t>(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(ToText<uint32_t>(4294967295u), "4294967295");
    EXPECT_EQ(ToText<int64_t>(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(ToText<uint64_t>(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(ToText(0.5f), "0.500000");
    EXPECT_EQ(ToText(-2.25), "-2.250000");
    EXPECT_EQ(ToText(1e-7f), "0.000000");
    EXPECT_EQ(ToText(std::numeric_limits<double>::max()).length(), 316u); // 309 digits, point, six
    EXPECT_EQ(ToText(String("as is, \"quoted\"")), "as is, \"quoted\"");
}

TEST_F(MetaIntrinsicTest, FromTextForms) {
    struct BoolRow {
        const char* mpText;
        bool mExpected;
    };
    const BoolRow bools[] = {{"true", true}, {"1", true}, {"True", true},  {"TRUE", true},
                             {"t", true},    {"T", true}, {"yes", false},  {"TRUE ", false},
                             {"0", false},   {"", false}, {"tRUE", false}, {"11", false}};
    for (const BoolRow& row : bools) {
        bool value = !row.mExpected;
        EXPECT_EQ(FromText(row.mpText, value), MetaOpResult_Succeed);
        EXPECT_EQ(value, row.mExpected) << '"' << row.mpText << '"';
    }

    int8_t i8 = 0;
    FromText("300", i8);
    EXPECT_EQ(i8, 44);
    FromText("-129", i8);
    EXPECT_EQ(i8, 127);
    uint8_t u8 = 0;
    FromText("300", u8);
    EXPECT_EQ(u8, 44);
    FromText("-1", u8);
    EXPECT_EQ(u8, 255);
    int16_t i16 = 0;
    FromText("  -70000", i16); // leading blanks skipped, then truncated
    EXPECT_EQ(i16, static_cast<int16_t>(-70000));
    int32_t i32 = 5;
    FromText("12abc", i32);
    EXPECT_EQ(i32, 12);
    FromText("abc", i32);
    EXPECT_EQ(i32, 0);
    FromText("99999999999999999999", i32); // saturates instead of an undefined conversion
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::max());
    FromText("-99999999999999999999", i32);
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    uint32_t u32 = 0;
    FromText("4294967295", u32);
    EXPECT_EQ(u32, 4294967295u);
    FromText("4294967296", u32);
    EXPECT_EQ(u32, 4294967295u);
    FromText("-2", u32);
    EXPECT_EQ(u32, 4294967294u);

    int64_t i64 = 77;
    EXPECT_EQ(FromText("-12", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, -12);
    EXPECT_EQ(FromText("-9223372036854775808", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    i64 = 77;
    for (const char* rejected : {"12a", "1.5", " 1", "+1", "--1", "1-"}) {
        EXPECT_EQ(FromText(rejected, i64), MetaOpResult_Error) << rejected;
        EXPECT_EQ(i64, 77);
    }
    EXPECT_EQ(FromText("", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, 0);
    i64 = 77;
    EXPECT_EQ(FromText("-", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, 0);
    uint64_t u64 = 9;
    EXPECT_EQ(FromText("-1", u64), MetaOpResult_Error);
    EXPECT_EQ(u64, 9u);
    EXPECT_EQ(FromText("18446744073709551616", u64), MetaOpResult_Succeed); // wraps
    EXPECT_EQ(u64, 0u);
    // A zero byte inside the text is not a digit.
    String embedded("12", 2);
    embedded.Append('\0');
    EXPECT_EQ(Perform(GetMetaClassDescription<uint64_t>(), MetaOperation_FromString, &u64, &embedded),
              MetaOpResult_Error);

    float f = 0;
    FromText("2.5xyz", f);
    EXPECT_EQ(f, 2.5f);
    FromText("1e300", f);
    EXPECT_TRUE(std::isinf(f) && f > 0);
    FromText("-1e300", f);
    EXPECT_TRUE(std::isinf(f) && f < 0);
    double d = 0;
    FromText("1e300", d);
    EXPECT_EQ(d, 1e300);
    String s;
    FromText("any text", s);
    EXPECT_EQ(s, "any text");
}

// Values written by to text read back to the same value.
TEST_F(MetaIntrinsicTest, TextRoundTrips) {
    auto roundTrip = [](auto value) {
        using T = decltype(value);
        T back{};
        String text = ToText(value);
        EXPECT_EQ(FromText(text.c_str(), back), MetaOpResult_Succeed);
        EXPECT_EQ(back, value) << text.c_str();
    };
    roundTrip(std::numeric_limits<int8_t>::min());
    roundTrip(std::numeric_limits<uint8_t>::max());
    roundTrip(std::numeric_limits<int16_t>::min());
    roundTrip(std::numeric_limits<uint16_t>::max());
    roundTrip(std::numeric_limits<int32_t>::min());
    roundTrip(std::numeric_limits<int32_t>::max());
    roundTrip(std::numeric_limits<uint32_t>::max());
    roundTrip(std::numeric_limits<int64_t>::min());
    roundTrip(std::numeric_limits<int64_t>::max());
    roundTrip(std::numeric_limits<uint64_t>::max());
    roundTrip(true);
    roundTrip(false);
    roundTrip(-1234.5f);
    roundTrip(1048576.25);
}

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

// Reading a value from section 1 of a hand-made file: the whole value succeeds, a section that
// ends inside it fails, for every serialized type of the reflection core.
struct ShortReadRow {
    const char* mpName;
    int32_t (*mpRead)(const MetaSerializeTestSupport::ByteVector& section);
    MetaSerializeTestSupport::ByteVector mSection;
    int32_t mExpected;
};

// Reads section into a value of Stored through the description of Described.
template <typename Stored, typename Described = Stored>
int32_t ReadValue(const MetaSerializeTestSupport::ByteVector& section) {
    Stored value{};
    return MetaSerializeTestSupport::Read(MetaSerializeTestSupport::MakeFile({}, section), &value,
                                          GetMetaClassDescription<Described>())
        .mResult;
}

TEST_F(MetaIntrinsicTest, ReadsThatRunShortFail) {
    constexpr int32_t kOk = MetaOpResult_Succeed;
    constexpr int32_t kFail = MetaOpResult_Error;
    using Bytes = MetaSerializeTestSupport::ByteVector;
    const Bytes b1 = {0x01};
    const Bytes b2 = {0x01, 0x02};
    const Bytes b3 = {0x01, 0x02, 0x03};
    const Bytes b4 = {0x01, 0x02, 0x03, 0x04};
    const Bytes b7 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    const Bytes b8 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const ShortReadRow rows[] = {
        {"int8 from 0 bytes", &ReadValue<int8_t>, {}, kFail},
        {"int8", &ReadValue<int8_t>, b1, kOk},
        {"uint8 from 0 bytes", &ReadValue<uint8_t>, {}, kFail},
        {"uint8", &ReadValue<uint8_t>, b1, kOk},
        {"int16 from 1 byte", &ReadValue<int16_t>, b1, kFail},
        {"int16", &ReadValue<int16_t>, b2, kOk},
        {"uint16 from 1 byte", &ReadValue<uint16_t>, b1, kFail},
        {"uint16", &ReadValue<uint16_t>, b2, kOk},
        {"int32 from 2 bytes", &ReadValue<int32_t>, b2, kFail},
        {"int32 from 0 bytes", &ReadValue<int32_t>, {}, kFail},
        {"int32", &ReadValue<int32_t>, b4, kOk},
        {"uint32 from 3 bytes", &ReadValue<uint32_t>, b3, kFail},
        {"uint32", &ReadValue<uint32_t>, b4, kOk},
        {"int64 from 7 bytes", &ReadValue<int64_t>, b7, kFail},
        {"int64", &ReadValue<int64_t>, b8, kOk},
        {"uint64 from 4 bytes", &ReadValue<uint64_t>, b4, kFail},
        {"uint64", &ReadValue<uint64_t>, b8, kOk},
        {"float from 0 bytes", &ReadValue<float>, {}, kFail},
        {"float from 3 bytes", &ReadValue<float>, b3, kFail},
        {"float", &ReadValue<float>, b4, kOk},
        {"double from 7 bytes", &ReadValue<double>, b7, kFail},
        {"double", &ReadValue<double>, b8, kOk},
        {"bool from 0 bytes", &ReadValue<bool>, {}, kFail},
        {"bool", &ReadValue<bool>, {'1'}, kOk},
        {"bool, the older four-byte form", &ReadValue<bool>, {0x02, 0x00, 0x00, 0x00}, kOk},
        {"bool, the older form cut short", &ReadValue<bool>, {0x02, 0x00}, kFail},
        {"String claiming 100 bytes", &ReadValue<String>, {100, 0, 0, 0, 'a', 'b', 'c'}, kFail},
        {"String cut inside its length", &ReadValue<String>, b2, kFail},
        {"String from 0 bytes", &ReadValue<String>, {}, kFail},
        {"String", &ReadValue<String>, {3, 0, 0, 0, 'a', 'b', 'c'}, kOk},
        {"empty String", &ReadValue<String>, {0, 0, 0, 0}, kOk},
        {"char from 0 bytes", &ReadValue<char>, {}, kFail},
        {"char", &ReadValue<char>, b1, kOk},
        {"unsignedchar from 0 bytes", &ReadValue<unsigned char, CompilerIntegerOf<unsigned char>>, {}, kFail},
        {"unsignedchar", &ReadValue<unsigned char, CompilerIntegerOf<unsigned char>>, b1, kOk},
        {"short from 1 byte", &ReadValue<short, CompilerIntegerOf<short>>, b1, kFail},
        {"short", &ReadValue<short, CompilerIntegerOf<short>>, b2, kOk},
        {"unsignedshort from 1 byte", &ReadValue<unsigned short, CompilerIntegerOf<unsigned short>>, b1,
         kFail},
        {"unsignedshort", &ReadValue<unsigned short, CompilerIntegerOf<unsigned short>>, b2, kOk},
        {"int from 2 bytes", &ReadValue<int, CompilerIntegerOf<int>>, b2, kFail},
        {"int", &ReadValue<int, CompilerIntegerOf<int>>, b4, kOk},
        {"unsignedint from 3 bytes", &ReadValue<unsigned int, CompilerIntegerOf<unsigned int>>, b3, kFail},
        {"unsignedint", &ReadValue<unsigned int, CompilerIntegerOf<unsigned int>>, b4, kOk},
        {"long from 2 bytes", &ReadValue<Long32>, b2, kFail},
        {"long", &ReadValue<Long32>, b4, kOk},
        {"unsignedlong from 2 bytes", &ReadValue<ULong32>, b2, kFail},
        {"unsignedlong", &ReadValue<ULong32>, b4, kOk},
        {"__int64 from 7 bytes", &ReadValue<long long>, b7, kFail},
        {"__int64", &ReadValue<long long>, b8, kOk},
        {"unsigned__int64 from 4 bytes", &ReadValue<unsigned long long>, b4, kFail},
        {"unsigned__int64", &ReadValue<unsigned long long>, b8, kOk},
        {"Symbol from 7 bytes", &ReadValue<Symbol>, b7, kFail},
        {"Symbol", &ReadValue<Symbol>, b8, kOk},
        {"BitSetBase<2> from 7 bytes", &ReadValue<BitSetBase<2>>, b7, kFail},
        {"BitSetBase<2>", &ReadValue<BitSetBase<2>>, b8, kOk},
    };
    for (const ShortReadRow& row : rows) {
        EXPECT_EQ(row.mpRead(row.mSection), row.mExpected) << row.mpName;
    }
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
