// Intrinsic descriptions: names, hashes, sizes and flags, and text conversion both ways with edge
// values. Equality, checksums, conversions and the three-float operations are in
// MetaIntrinsicValuesTest.cpp, short reads in MetaIntrinsicShortReadTest.cpp. Every operation is
// reached through the description, as generic code reaches it.
#include "MetaIntrinsicTestSupport.h"

#include <gtest/gtest.h>

namespace meta_intrinsic_test {

TEST_F(MetaIntrinsicTest, DescriptionTable) {
    // One expected description. mFlags leaves out the registered bit, which the loop adds for
    // every row.
    struct Row {
        MetaClassDescription* mpDescription;
        const char* mpName;
        uint32_t mSize;
        uint32_t mFlags;
    };
    // Runs before the rows are built, so the lookups by hash in the loop work on a filled
    // registry.
    MetaIntrinsic::RegisterIntrinsicTypes();
    // Type names are written without blanks, as in "unsignedint", and the hash is taken over
    // exactly that spelling. String has no fixed size here, so its row uses sizeof.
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
        // Looking the hash up must lead back to the same object, so two types sharing a name or a
        // hash would fail here.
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
    // The 0xAB fill makes sure that 0.0 can only come from Construct writing to the storage. The
    // buffer is aligned to 8 because it is then read as a double.
    std::memset(storage, 0xAB, sizeof(storage));
    MetaClassDescription::Construct(GetMetaClassDescription<double>(), storage);
    EXPECT_EQ(*reinterpret_cast<double*>(storage), 0.0);
}

// The explicit template arguments matter for the narrow types: a plain -1 would deduce int and
// never reach the int8 description. Eight-bit values are written as numbers, not as characters.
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
    // Six decimals are always written and no exponent is used, so a value this small loses
    // everything and becomes zero.
    EXPECT_EQ(ToText(1e-7f), "0.000000");
    // The lowest double needs one character more, for its sign.
    EXPECT_EQ(ToText(std::numeric_limits<double>::max()).length(), 316u); // 309 digits, point, six
    EXPECT_EQ(ToText(String("as is, \"quoted\"")), "as is, \"quoted\"");
}

TEST_F(MetaIntrinsicTest, FromTextForms) {
    struct BoolRow {
        const char* mpText;
        bool mExpected;
    };
    // Only the six spellings marked true count as true. Any other text here, even with a trailing
    // blank or mixed case, gives false and still reports success.
    const BoolRow bools[] = {{"true", true}, {"1", true}, {"True", true},  {"TRUE", true},
                             {"t", true},    {"T", true}, {"yes", false},  {"TRUE ", false},
                             {"0", false},   {"", false}, {"tRUE", false}, {"11", false}};
    for (const BoolRow& row : bools) {
        // Starts as the opposite of the expected value, so a conversion that writes nothing fails
        // the row.
        bool value = !row.mExpected;
        EXPECT_EQ(FromText(row.mpText, value), MetaOpResult_Succeed);
        EXPECT_EQ(value, row.mExpected) << '"' << row.mpText << '"';
    }

    int8_t i8 = 0;
    // Narrow types keep the low bits of the parsed number: 300 - 256 = 44, and -129 + 256 = 127.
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
    // -70000 + 65536 = -4464 is what remains in 16 bits.
    FromText("  -70000", i16); // leading blanks skipped, then truncated
    EXPECT_EQ(i16, static_cast<int16_t>(-70000));
    int32_t i32 = 5;
    // Parsing stops at the first character that is not part of the number, and text without
    // leading digits gives 0.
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
    // One past the maximum is clamped and does not wrap to 0, whereas -2 does wrap, to 4294967296
    // - 2.
    FromText("4294967296", u32);
    EXPECT_EQ(u32, 4294967295u);
    FromText("-2", u32);
    EXPECT_EQ(u32, 4294967294u);

    // The 64-bit types are stricter than the narrower ones: apart from one leading minus for
    // int64, every character must be a digit.
    int64_t i64 = 77;
    EXPECT_EQ(FromText("-12", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, -12);
    EXPECT_EQ(FromText("-9223372036854775808", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    // Set to 77 so that the loop can show that rejected text leaves the destination untouched.
    i64 = 77;
    for (const char* rejected : {"12a", "1.5", " 1", "+1", "--1", "1-"}) {
        EXPECT_EQ(FromText(rejected, i64), MetaOpResult_Error) << rejected;
        EXPECT_EQ(i64, 77);
    }
    // Empty text and a lone minus contain no wrong character, so both succeed with 0. The value is
    // set back to 77 in between to prove that the second call writes too.
    EXPECT_EQ(FromText("", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, 0);
    i64 = 77;
    EXPECT_EQ(FromText("-", i64), MetaOpResult_Succeed);
    EXPECT_EQ(i64, 0);
    uint64_t u64 = 9;
    // The unsigned form does not accept a minus, and the 9 stays in place.
    EXPECT_EQ(FromText("-1", u64), MetaOpResult_Error);
    EXPECT_EQ(u64, 9u);
    EXPECT_EQ(FromText("18446744073709551616", u64), MetaOpResult_Succeed); // wraps
    EXPECT_EQ(u64, 0u);
    // A zero byte inside the text is not a digit.
    String embedded("12", 2);
    // The text is now three characters long. It goes through Perform as a String because a plain C
    // string would end at the zero byte and read as "12".
    embedded.Append('\0');
    EXPECT_EQ(Perform(GetMetaClassDescription<uint64_t>(), MetaOperation_FromString, &u64, &embedded),
              MetaOpResult_Error);

    float f = 0;
    FromText("2.5xyz", f);
    EXPECT_EQ(f, 2.5f);
    // Too large for a float, so the result is infinity with the sign of the text. The same text
    // fits a double, as the check on d shows.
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
    // T follows the argument, so each call uses the description of its own type in both
    // directions; numeric_limits keeps int8 from turning into int.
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
    // Both fractions are exact in binary and fit in six decimals, so equality holds. A value like
    // 1e-7 would come back as 0.
    roundTrip(-1234.5f);
    roundTrip(1048576.25);
}

} // namespace meta_intrinsic_test
