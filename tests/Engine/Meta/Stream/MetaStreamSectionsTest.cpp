// MetaStream blocks, positions and rewinding in read and write sections, section switching,
// Symbols with their debug text, bools and typed values across buffer refills.
#include "MetaStreamSampleSupport.h"

#include <gtest/gtest.h>

namespace meta_stream_test {

// Blocks are length-prefixed, and the prefix includes its own four bytes. EndBlock returns that
// total both when writing and when reading, so the two sides can be checked against the same
// number.
TEST_F(MetaStreamTest, BlocksCountTheirOwnLengthAndReadersLandAfterThem) {
    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        meta.BeginBlock();
        uint8_t content[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        meta.SerializeBytes(content, 10);
        // 4 bytes of length word plus 10 of content give 14, the number the file then holds in
        // front of the content.
        EXPECT_EQ(meta.EndBlock(), 14u);
        uint32_t after = 0xCAFE;
        meta.SerializeUInt32(&after);
    });
    // Section 1 is 18 bytes: the 14-byte block and the uint32 after it. The other three header
    // words are the sizes of sections 2 and 3 and the class count, all zero here.
    const std::vector<uint8_t> expected = Bytes()
                                              .Magic("6VSM")
                                              .U32(18)
                                              .U32(0)
                                              .U32(0)
                                              .U32(0)
                                              .U32(14)
                                              .Raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
                                              .U32(0xCAFE)
                                              .mData;
    EXPECT_EQ(file, expected);

    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_TRUE(meta.BeginBlock());
    uint8_t first = 0;
    meta.SerializeUChar(&first);
    EXPECT_EQ(first, 1);
    // Just one of the ten content bytes has been read, yet EndBlock moves to the block's end. The
    // 0xCAFE read next comes out right for that reason, so a reader may leave the tail of a block
    // unread.
    EXPECT_EQ(meta.EndBlock(), 14u);
    uint32_t after = 0;
    meta.SerializeUInt32(&after);
    EXPECT_EQ(after, 0xCAFEu);

    // Skipping to the end of the open block, and nested blocks.
    meta.SetPos(0);
    meta.BeginBlock();
    // The skip moves the position but leaves the block open, so EndBlock is still called to pair
    // with BeginBlock.
    meta.SkipToEndOfCurrentBlock();
    EXPECT_EQ(meta.GetPos(), 14u);
    meta.EndBlock();
    EXPECT_FALSE(meta.HasReadError());
}

TEST_F(MetaStreamTest, PositionsInReadAndWriteSections) {
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(CurrentFormSample()), MetaStream::eMetaStream_Read, nullptr));
    // A read section can't grow, so the position is clamped to its end: 4 bytes of uint32, 4 of
    // string length and 3 characters make 11. Going back 7 from there lands on the string's length
    // word.
    EXPECT_EQ(meta.SetPos(1000), 11u);
    meta.Advance(-7);
    EXPECT_EQ(meta.GetPos(), 4u);
    String text;
    meta.SerializeString(&text);
    EXPECT_EQ(text, "abc");
    meta.Close();

    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        // When writing, a position past the end extends the section instead of being clamped. The
        // value then goes to bytes 8 to 11.
        EXPECT_EQ(meta.SetPos(8), 8u);
        EXPECT_EQ(meta.GetSize(), 8u);
        uint32_t value = 0x01020304;
        meta.SerializeUInt32(&value);
        meta.SetPos(0);
        meta.SerializeUInt32(&value);
        // The second write overwrote bytes 0 to 3 in place. Seeking back does not truncate, so the
        // size stays at 8 + 4 = 12.
        EXPECT_EQ(meta.GetSize(), 12u);
        // Extended past the end without writing: the file still holds the whole section.
        meta.SetPos(20);
    });
    // A 20-byte header (magic and four words) and a 20-byte section, of which the last 8 bytes
    // come from the final SetPos alone.
    ASSERT_EQ(file.size(), 20u + 20u);
    // Byte 4 is the low byte of the section 1 size. Bytes 20 and 28 are section offsets 0 and 8,
    // where the low byte of 0x01020304 stands first because fields are little-endian.
    EXPECT_EQ(file[4], 20);
    EXPECT_EQ(file[20], 4);
    EXPECT_EQ(file[28], 4);
}

TEST_F(MetaStreamTest, RewindingAWriteDropsWhatFollowedTheMarkInEverySection) {
    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        uint32_t kept = 0xAAAAAAAA;
        meta.SerializeUInt32(&kept);
        Symbol first("first");
        meta.SerializeSymbol(&first); // hash in section 1, its text entry in section 2
        // At the mark section 1 holds 4 + 8 = 12 bytes and section 2 holds the 4-byte text entry
        // of the first symbol.
        const MetaStream::WriteMark mark = meta.MarkWrite();
        meta.BeginBlock();
        Symbol dropped("dropped");
        meta.SerializeSymbol(&dropped);
        meta.EndBlock();
        // A failing ASSERT leaves just this lambda. WriteFile still closes the stream and the
        // comparison of the file below still runs.
        ASSERT_TRUE(meta.SwitchToSection3());
        meta.SerializeUInt32(&kept);
        // Section 1 has to be current again before the rewind, since a rewind with another section
        // current is refused.
        ASSERT_TRUE(meta.SwitchBackFromSection3());
        ASSERT_TRUE(meta.RewindWrite(mark));
        EXPECT_EQ(meta.GetPos(), 12u);
        EXPECT_EQ(meta.GetSize(), 12u);
        uint16_t after = 0xBBBB;
        meta.SerializeUShort(&after);
    });
    // Section 1 is the 12 bytes kept plus the uint16 written after the rewind. Section 2 is back
    // to one 4-byte entry, the zero at the very end, and section 3 is empty again. Symbol has one
    // class entry although two symbols were serialized.
    const std::vector<uint8_t> expected =
        Bytes()
            .Magic("6VSM")
            .U32(14)
            .U32(4)
            .U32(0)
            .U32(1)
            .U64(GetMetaClassDescription<Symbol>()->mHash)
            .U32(MetaClassDescription::GetSerializedVersionInfo(GetMetaClassDescription<Symbol>())
                     ->mVersionCrc)
            .U32(0xAAAAAAAA)
            .U64(Symbol("first").GetCRC())
            .Raw({0xBB, 0xBB})
            .U32(0)
            .mData;
    EXPECT_EQ(file, expected);
}

TEST_F(MetaStreamTest, RewindIsRefusedWhenTheStreamIsNotWhereTheMarkWas) {
    MetaStream meta;
    ASSERT_TRUE(meta.BeginWrite(nullptr, nullptr));
    uint32_t value = 1;
    meta.SerializeUInt32(&value);
    // This one mark is tried four times: three refusals must neither alter the stream nor use up
    // the mark, and the last attempt succeeds.
    const MetaStream::WriteMark mark = meta.MarkWrite();
    // A block opened since the mark and still open.
    meta.BeginBlock();
    meta.SerializeUInt32(&value);
    EXPECT_FALSE(meta.RewindWrite(mark));
    // 4 bytes before the mark, 4 for the open block's length word and 4 for its content.
    EXPECT_EQ(meta.GetSize(), 12u) << "nothing changed";
    meta.EndBlock();
    // Another section current, or a nested stream open.
    ASSERT_TRUE(meta.PushSection2());
    EXPECT_FALSE(meta.RewindWrite(mark));
    meta.PopSection2();
    ASSERT_TRUE(meta.BeginNestedStream());
    EXPECT_FALSE(meta.RewindWrite(mark));
    meta.EndNestedStream();
    // The block, section 2 and the nested stream are all closed, so the state matches the mark
    // again and everything written since is dropped.
    EXPECT_TRUE(meta.RewindWrite(mark));
    EXPECT_EQ(meta.GetSize(), 4u);
    meta.Close();

    // Not writing: the mark is empty and refused.
    MetaStream reader;
    ASSERT_TRUE(reader.Attach(StreamOf(CurrentFormSample()), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_FALSE(reader.RewindWrite(reader.MarkWrite()));
    EXPECT_EQ(reader.GetSize(), 11u);
}

TEST_F(MetaStreamTest, SectionSwitching) {
    MetaStream meta;
    ASSERT_TRUE(meta.BeginWrite(nullptr, nullptr));
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 1);
    EXPECT_TRUE(meta.PushSection2());
    // Pushes of section 2 nest: the first of the two pops below still leaves section 2 current,
    // and the second returns to section 1.
    EXPECT_TRUE(meta.PushSection2());
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 2);
    EXPECT_FALSE(meta.SwitchToSection3());
    meta.PopSection2();
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 2);
    meta.PopSection2();
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 1);
    EXPECT_TRUE(meta.SwitchToSection3());
    // Section 3 does not nest and excludes section 2. The refused calls change nothing, so a
    // single switch back is enough and a second one fails.
    EXPECT_FALSE(meta.PushSection2());
    EXPECT_FALSE(meta.SwitchToSection3());
    EXPECT_TRUE(meta.SwitchBackFromSection3());
    EXPECT_FALSE(meta.SwitchBackFromSection3());
    EXPECT_TRUE(meta.HasSection2());
    EXPECT_TRUE(meta.HasSection3());
    meta.DisableSection2();
    EXPECT_FALSE(meta.HasSection2());
    EXPECT_FALSE(meta.PushSection2());
}

TEST_F(MetaStreamTest, SymbolsKeepTheirTextEntryInTheDebugSection) {
    const Symbol symbol("some name");
    MetaClassDescription* symbolClass = GetMetaClassDescription<Symbol>();
    const uint32_t symbolCrc = MetaClassDescription::GetSerializedVersionInfo(symbolClass)->mVersionCrc;
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) {
        // A copy, because the serialize calls take a non-const pointer and the captured symbol is
        // const.
        Symbol value = symbol;
        EXPECT_TRUE(meta.SerializeSymbol(&value));
        uint32_t after = 77;
        meta.SerializeUInt32(&after);
    });
    // 8 bytes in section 1 (plus the value after it), 4 zero bytes in section 2, and the
    // Symbol class in the table.
    const std::vector<uint8_t> expected = Bytes()
                                              .Magic("6VSM")
                                              .U32(12)
                                              .U32(4)
                                              .U32(0)
                                              .U32(1)
                                              .U64(symbolClass->mHash)
                                              .U32(symbolCrc)
                                              .U64(symbol.GetCRC())
                                              .U32(77)
                                              .U32(0)
                                              .mData;
    EXPECT_EQ(file, expected);

    // At the top level section 2 is dropped: the hash is read, the call answers false, and
    // that is no read error.
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    Symbol read;
    EXPECT_FALSE(meta.SerializeSymbol(&read));
    EXPECT_EQ(read, symbol);
    uint32_t after = 0;
    meta.SerializeUInt32(&after);
    EXPECT_EQ(after, 77u);
    EXPECT_FALSE(meta.HasReadError());
    // The header is 20 bytes plus one 12-byte class entry (8 of hash, 4 of version CRC), and
    // section 1 is 12. The sum is 44 of the file's 48 bytes.
    EXPECT_EQ(meta.Close(), 32u + 12u); // section 2 no longer counts

    // Older streams hold the text entry right after the hash (here with a text to skip).
    const std::vector<uint8_t> old =
        Bytes().Magic("ERTM").U32(0).U64(symbol.GetCRC()).Str("text").U32(5).mData;
    ASSERT_TRUE(meta.Attach(StreamOf(old), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_TRUE(meta.SerializeSymbol(&read));
    EXPECT_EQ(read, symbol);
    // Reading 5 shows that the whole text entry, 4 bytes of length and 4 characters, was consumed
    // along with the hash.
    meta.SerializeUInt32(&after);
    EXPECT_EQ(after, 5u);
}

TEST_F(MetaStreamTest, BoolForms) {
    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        bool yes = true;
        bool no = false;
        meta.SerializeBool(&yes);
        meta.SerializeBool(&no);
    });
    EXPECT_EQ(file, Bytes().Magic("6VSM").U32(2).U32(0).U32(0).U32(0).U8('1').U8('0').mData);

    // Apart from the section size this header equals the one written above, yet each value here
    // takes 4 bytes. A first byte of 0x02 reads as true, so true is not limited to the value 1.
    const std::vector<uint8_t> older =
        Bytes().Magic("6VSM").U32(8).U32(0).U32(0).U32(0).Raw({0x02, 0, 0, 0, 0, 0, 0, 0}).mData;
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(older), MetaStream::eMetaStream_Read, nullptr));
    bool value = false;
    EXPECT_EQ(meta.SerializeBool(&value), 4u);
    EXPECT_TRUE(value);
    EXPECT_EQ(meta.SerializeBool(&value), 4u);
    EXPECT_FALSE(value);
}

TEST_F(MetaStreamTest, TypedValuesRoundTripAcrossBufferRefills) {
    // More than one 512-byte read buffer, with values straddling the refill boundaries.
    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        // Each round writes 1 + 8 + 8 = 17 bytes, 5100 in all. As 512 is 30 * 17 + 2, each further
        // 512-byte step falls 2 bytes later within a record, so different fields get split.
        for (int32_t i = 0; i < 300; ++i) {
            uint8_t small = static_cast<uint8_t>(i);
            // From i = 255 on the product exceeds 64 bits and wraps, which is well defined for
            // unsigned types. The reading loop computes the same wrapped value.
            uint64_t wide = 0x0102030405060708ull * static_cast<uint64_t>(i);
            double real = i * 0.5;
            meta.SerializeUChar(&small);
            meta.SerializeUInt64(&wide);
            meta.SerializeDouble(&real);
        }
    });
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    for (int32_t i = 0; i < 300; ++i) {
        uint8_t small = 0;
        uint64_t wide = 0;
        double real = 0;
        meta.SerializeUChar(&small);
        meta.SerializeUInt64(&wide);
        meta.SerializeDouble(&real);
        ASSERT_EQ(small, static_cast<uint8_t>(i));
        ASSERT_EQ(wide, 0x0102030405060708ull * static_cast<uint64_t>(i));
        // Exact comparison is fine because multiples of 0.5 in this range have an exact binary
        // form.
        ASSERT_EQ(real, i * 0.5);
    }
    EXPECT_FALSE(meta.HasReadError());
}

} // namespace meta_stream_test
