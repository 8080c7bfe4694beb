// Intrinsic values read from hand-made sections: the whole value succeeds, a section that ends
// inside it fails, for every serialized type of the reflection core.
#include "MetaIntrinsicTestSupport.h"

#include <gtest/gtest.h>

namespace meta_intrinsic_test {

// Reading a value from section 1 of a hand-made file: the whole value succeeds, a section that
// ends inside it fails, for every serialized type of the reflection core.
struct ShortReadRow {
    const char* mpName;
    // Each ReadValue instantiation has this same signature whatever type it reads, which lets one
    // table hold rows for all of them.
    int32_t (*mpRead)(const MetaSerializeTestSupport::ByteVector& section);
    MetaSerializeTestSupport::ByteVector mSection;
    // The result code of the read. The decoded value is not part of a row.
    int32_t mExpected;
};

// Reads section into a value of Stored through the description of Described.
template <typename Stored, typename Described = Stored>
int32_t ReadValue(const MetaSerializeTestSupport::ByteVector& section) {
    // The value lives only for the duration of the read. Only the result code is returned, so
    // these rows prove whether a read is accepted, not what it produced.
    Stored value{};
    return MetaSerializeTestSupport::Read(MetaSerializeTestSupport::MakeFile({}, section), &value,
                                          GetMetaClassDescription<Described>())
        .mResult;
}

TEST_F(MetaIntrinsicTest, ReadsThatRunShortFail) {
    // Typed as int32_t to match mExpected, so the rows and the comparison need no casts.
    constexpr int32_t kOk = MetaOpResult_Succeed;
    constexpr int32_t kFail = MetaOpResult_Error;
    using Bytes = MetaSerializeTestSupport::ByteVector;
    // The digit in each name is the number of bytes. A row passes either the exact width of its
    // type or a shorter array, and b3 and b7 end just one byte before a four-byte or eight-byte
    // value is complete.
    const Bytes b1 = {0x01};
    const Bytes b2 = {0x01, 0x02};
    const Bytes b3 = {0x01, 0x02, 0x03};
    const Bytes b4 = {0x01, 0x02, 0x03, 0x04};
    const Bytes b7 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    const Bytes b8 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Fixed-width types pair a cut section with a whole one: int64 fails on 7 bytes and succeeds
    // on 8. A bool is complete with the single byte '1', but one that starts with 0x02 needs four
    // bytes, so {0x02, 0x00} fails. A String is a four-byte length, low byte first, followed by
    // its characters: {3, 0, 0, 0} needs three more bytes, a length of 100 with three characters
    // present fails, and a length of 0 is a whole value without any characters.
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
        // The row name is streamed into the message because the loop gives each failure the same
        // source position. EXPECT instead of ASSERT lets the remaining rows run after one fails.
        EXPECT_EQ(row.mpRead(row.mSection), row.mExpected) << row.mpName;
    }
}

} // namespace meta_intrinsic_test
