// MetaStream: hand-made files of every plain version magic read and written back, the header
// rules, blocks, sections, Symbols, bools, compression, nested streams and the closing forms.
#include "MetaStreamTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Locations/ResourceAddressString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace meta_stream_test {

using namespace metastream_test;

class MetaStreamTest : public StreamJobFixture {};

// The section-1 content shared by the fixtures: uint32 0x11223344, then String "abc".
std::vector<uint8_t> SampleSection() {
    return Bytes().U32(0x11223344).Str("abc").mData;
}

void WriteSample(MetaStream& meta) {
    uint32_t value = 0x11223344;
    String text("abc");
    meta.SerializeUInt32(&value);
    meta.SerializeString(&text);
}

void ExpectSample(MetaStream& meta) {
    uint32_t value = 0;
    String text;
    EXPECT_EQ(meta.SerializeUInt32(&value), 4u);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(meta.SerializeString(&text), 7u);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

std::vector<uint8_t> CurrentFormSample() {
    return Bytes().Magic("6VSM").U32(11).U32(0).U32(0).U32(0).Raw(SampleSection()).mData;
}

struct MagicCase {
    const char* mName;
    std::vector<uint8_t> mFile;
    int32_t mVersion;
};

// One file per plain magic, each holding the sample in section 1 and no classes.
std::vector<MagicCase> PlainMagicCases() {
    const std::vector<uint8_t> section = SampleSection();
    return {
        {"6VSM", CurrentFormSample(), 6},
        {"5VSM", Bytes().Magic("5VSM").U32(11).U32(0).U32(0).U32(0).Raw(section).mData, 5},
        {"4VSM", Bytes().Magic("4VSM").U32(0).U32(0).U32(0).Raw(section).mData, 4},
        {"ERTM", Bytes().Magic("ERTM").U32(0).Raw(section).mData, 3},
        {"MOCM", Bytes().Magic("MOCM").U32(0xDEADBEEF).U32(0).Raw(section).mData, 3},
        {"NIBM", Bytes().Magic("NIBM").U32(0).Raw(section).mData, 1},
    };
}

TEST_F(MetaStreamTest, EveryPlainMagicReadsAndIsRewrittenInTheCurrentForm) {
    const std::vector<uint8_t> rewritten = CurrentFormSample();
    for (const MagicCase& file : PlainMagicCases()) {
        SCOPED_TRACE(file.mName);
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(StreamOf(file.mFile), MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(meta.GetStreamVersion(), file.mVersion);
        EXPECT_EQ(meta.GetSize(), 11u);
        ExpectSample(meta);
        // No classes: every (zero) entry matches.
        EXPECT_NE(meta.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
        EXPECT_EQ(meta.Close(), file.mFile.size());
        EXPECT_EQ(WriteFile(WriteSample), rewritten);
    }
}

// The enciphered forms: a content shorter than one cipher block is a final short block,
// which the deciphering stream passes through as it stands.
TEST_F(MetaStreamTest, EncipheredMagicsSelectTheDecipheringStream) {
    const std::vector<uint8_t> section = SampleSection();
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files = {
        {0x4D424553, Bytes().Magic("SEBM").U32(0).Raw(section).mData},
        {0x64AFDEAA, Bytes().U32(0x64AFDEAA).U32(0).Raw(section).mData},
        {0x64AFDEBB, Bytes().U32(0x64AFDEBB).U32(7).U32(0).Raw(section).mData},
        {0x64AFDEFB, Bytes().U32(0x64AFDEFB).U32(0).Raw(section).mData},
        {0xEB794091, Bytes().U32(0xEB794091).U32(0).Raw(section).mData},
        {0xFB4A1764, Bytes().U32(0xFB4A1764).U32(0).Raw(section).mData},
    };
    for (const auto& [magic, file] : files) {
        SCOPED_TRACE(magic);
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        ExpectSample(meta);
        EXPECT_EQ(WriteFile(WriteSample), CurrentFormSample());
    }
}

TEST_F(MetaStreamTest, HeaderEdgeCases) {
    // Three bytes fail; the bare current header is valid and has empty sections.
    MetaStream meta;
    EXPECT_FALSE(meta.Attach(StreamOf({'6', 'V', 'S'}), MetaStream::eMetaStream_Read, nullptr));
    meta.Close();
    ASSERT_TRUE(meta.Attach(StreamOf(Bytes().Magic("6VSM").U32(0).U32(0).U32(0).U32(0).mData),
                            MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(meta.GetSize(), 0u);
    uint32_t value = 5;
    EXPECT_EQ(meta.SerializeUInt32(&value), 0u);
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(meta.HasSection2());
    EXPECT_FALSE(meta.HasSection3());
    EXPECT_EQ(meta.Close(), 20u);

    // "4VSM" with size 2 = 10, size 3 = 0 and one class entry: a 28-byte header; in a 100-byte
    // file section 1 has 62 bytes.
    Bytes file;
    file.Magic("4VSM").U32(10).U32(0).U32(1).U64(0x1234).U32(0x5678).Zeros(72);
    ASSERT_EQ(file.Size(), 100u);
    ASSERT_TRUE(meta.Attach(StreamOf(file.mData), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(meta.GetSize(), 62u);
    EXPECT_EQ(meta.GetSizeBeforeSection3(), 28u + 62u); // section 2 is dropped
    EXPECT_EQ(meta.Close(), 90u);
}

TEST_F(MetaStreamTest, ClassTableLimitAndVersionMatch) {
    auto table = [](uint32_t count, uint64_t key, uint32_t crc) {
        Bytes file;
        file.Magic("6VSM").U32(0).U32(0).U32(0).U32(count);
        for (uint32_t i = 0; i < count; ++i) {
            file.U64(key).U32(crc);
        }
        return file.mData;
    };
    MetaClassDescription* intClass = GetMetaClassDescription<int32_t>();
    const uint32_t current = MetaClassDescription::GetSerializedVersionInfo(intClass)->mVersionCrc;

    MetaStream meta;
    EXPECT_FALSE(
        meta.Attach(StreamOf(table(1001, intClass->mHash, current)), MetaStream::eMetaStream_Read, nullptr));
    meta.Close();
    ASSERT_TRUE(
        meta.Attach(StreamOf(table(1000, intClass->mHash, current)), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_NE(meta.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
    int32_t count = 0;
    ASSERT_NE(meta.GetVersionInfoTable(count), nullptr);
    EXPECT_EQ(count, 1000);
    ASSERT_NE(meta.FindVersionInfoMatching(intClass), nullptr);
    EXPECT_EQ(meta.FindVersionInfoMatching(intClass)->mVersionCrc, current);
    meta.Close();

    // An unregistered key, or a registered class at another version, clears the flag.
    ASSERT_TRUE(
        meta.Attach(StreamOf(table(1, 0x0123456789ABCDEFull, 1)), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(meta.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
    meta.Close();
    ASSERT_TRUE(
        meta.Attach(StreamOf(table(1, intClass->mHash, current + 1)), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(meta.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
}

TEST_F(MetaStreamTest, NamedClassEntriesResolveThroughNormalisedAndAliasNames) {
    MetaClassDescription* intClass = GetMetaClassDescription<int32_t>();
    const uint32_t current = MetaClassDescription::GetSerializedVersionInfo(intClass)->mVersionCrc;
    const std::string registered = intClass->mpTypeName;
    const std::vector<uint8_t> file = Bytes()
                                          .Magic("NIBM")
                                          .U32(3)
                                          .Str(registered)
                                          .U32(current)
                                          .Str("struct " + registered)
                                          .U32(current)
                                          .Str("class NoSuchClass")
                                          .U32(9)
                                          .mData;
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    int32_t count = 0;
    const MetaVersionInfo* entries = meta.GetVersionInfoTable(count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(entries[0].mTypeSymbolCrc, intClass->mHash);
    EXPECT_EQ(entries[1].mTypeSymbolCrc, intClass->mHash);
    // Not found under any form: the hash of the last form tried (normalised, no aliases apply).
    EXPECT_EQ(entries[2].mTypeSymbolCrc, Symbol("NoSuchClass").GetCRC());
    EXPECT_EQ(meta.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
}

TEST_F(MetaStreamTest, MissingBytesOfAPartialHeader) {
    // Section 3 stored as a 64 KB container: from a 100,000-byte prefix of a file of total
    // length T the reader needs T - 65,536 + 128 bytes.
    const uint32_t size1 = 100000;
    Bytes header;
    header.Magic("6VSM").U32(size1).U32(0).U32(0x80000000u | 65536).U32(0);
    const uint64_t total = header.Size() + size1 + 65536;
    std::vector<uint8_t> whole = header.mData;
    whole.resize(total);
    const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + 100000);

    MetaStream meta;
    uint64_t missing = 0;
    ASSERT_TRUE(meta.AttachPartial(StreamOf(prefix), StreamOf(whole), missing));
    EXPECT_EQ(missing, total - 65536 + 128 - 100000);
    meta.Close();

    // The older forms need the whole file before their header can be read.
    const std::vector<uint8_t> old = Bytes().Magic("ERTM").U32(0).Zeros(50).mData;
    ASSERT_TRUE(meta.AttachPartial(StreamOf(std::vector<uint8_t>(old.begin(), old.begin() + 10)),
                                   StreamOf(old), missing));
    EXPECT_EQ(missing, old.size() - 10);
}

TEST_F(MetaStreamTest, AttachPartialWithTheWholeHeaderReadsSections) {
    const std::vector<uint8_t> file = CurrentFormSample();
    MetaStream meta;
    uint64_t missing = 99;
    ASSERT_TRUE(meta.AttachPartial(StreamOf(file), StreamOf(file), missing));
    EXPECT_EQ(missing, 0u);
    ExpectSample(meta);
}

TEST_F(MetaStreamTest, BlocksCountTheirOwnLengthAndReadersLandAfterThem) {
    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        meta.BeginBlock();
        uint8_t content[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        meta.SerializeBytes(content, 10);
        EXPECT_EQ(meta.EndBlock(), 14u);
        uint32_t after = 0xCAFE;
        meta.SerializeUInt32(&after);
    });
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
    EXPECT_EQ(meta.EndBlock(), 14u);
    uint32_t after = 0;
    meta.SerializeUInt32(&after);
    EXPECT_EQ(after, 0xCAFEu);

    // Skipping to the end of the open block, and nested blocks.
    meta.SetPos(0);
    meta.BeginBlock();
    meta.SkipToEndOfCurrentBlock();
    EXPECT_EQ(meta.GetPos(), 14u);
    meta.EndBlock();
    EXPECT_FALSE(meta.HasReadError());
}

TEST_F(MetaStreamTest, PositionsInReadAndWriteSections) {
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(CurrentFormSample()), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(meta.SetPos(1000), 11u);
    meta.Advance(-7);
    EXPECT_EQ(meta.GetPos(), 4u);
    String text;
    meta.SerializeString(&text);
    EXPECT_EQ(text, "abc");
    meta.Close();

    const std::vector<uint8_t> file = WriteFile([](MetaStream& meta) {
        EXPECT_EQ(meta.SetPos(8), 8u);
        EXPECT_EQ(meta.GetSize(), 8u);
        uint32_t value = 0x01020304;
        meta.SerializeUInt32(&value);
        meta.SetPos(0);
        meta.SerializeUInt32(&value);
        EXPECT_EQ(meta.GetSize(), 12u);
        // Extended past the end without writing: the file still holds the whole section.
        meta.SetPos(20);
    });
    ASSERT_EQ(file.size(), 20u + 20u);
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
        const MetaStream::WriteMark mark = meta.MarkWrite();
        meta.BeginBlock();
        Symbol dropped("dropped");
        meta.SerializeSymbol(&dropped);
        meta.EndBlock();
        ASSERT_TRUE(meta.SwitchToSection3());
        meta.SerializeUInt32(&kept);
        ASSERT_TRUE(meta.SwitchBackFromSection3());
        ASSERT_TRUE(meta.RewindWrite(mark));
        EXPECT_EQ(meta.GetPos(), 12u);
        EXPECT_EQ(meta.GetSize(), 12u);
        uint16_t after = 0xBBBB;
        meta.SerializeUShort(&after);
    });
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
    const MetaStream::WriteMark mark = meta.MarkWrite();
    // A block opened since the mark and still open.
    meta.BeginBlock();
    meta.SerializeUInt32(&value);
    EXPECT_FALSE(meta.RewindWrite(mark));
    EXPECT_EQ(meta.GetSize(), 12u) << "nothing changed";
    meta.EndBlock();
    // Another section current, or a nested stream open.
    ASSERT_TRUE(meta.PushSection2());
    EXPECT_FALSE(meta.RewindWrite(mark));
    meta.PopSection2();
    ASSERT_TRUE(meta.BeginNestedStream());
    EXPECT_FALSE(meta.RewindWrite(mark));
    meta.EndNestedStream();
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
    EXPECT_TRUE(meta.PushSection2());
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 2);
    EXPECT_FALSE(meta.SwitchToSection3());
    meta.PopSection2();
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 2);
    meta.PopSection2();
    EXPECT_EQ(meta.GetCurrentSectionIndex(), 1);
    EXPECT_TRUE(meta.SwitchToSection3());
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
    EXPECT_EQ(meta.Close(), 32u + 12u); // section 2 no longer counts

    // Older streams hold the text entry right after the hash (here with a text to skip).
    const std::vector<uint8_t> old =
        Bytes().Magic("ERTM").U32(0).U64(symbol.GetCRC()).Str("text").U32(5).mData;
    ASSERT_TRUE(meta.Attach(StreamOf(old), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_TRUE(meta.SerializeSymbol(&read));
    EXPECT_EQ(read, symbol);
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
        for (int32_t i = 0; i < 300; ++i) {
            uint8_t small = static_cast<uint8_t>(i);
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
        ASSERT_EQ(real, i * 0.5);
    }
    EXPECT_FALSE(meta.HasReadError());
}

TEST_F(MetaStreamTest, LargeSectionsAreCompressedOnClose) {
    auto fill = [](uint32_t size) {
        return [size](MetaStream& meta) {
            std::vector<uint8_t> bytes(size, 0x41);
            meta.SerializeBytes(bytes.data(), size);
        };
    };
    const std::vector<uint8_t> exact = WriteFile(fill(0x8000), true);
    EXPECT_EQ(exact.size(), 20u + 0x8000);
    EXPECT_EQ(exact[7], 0x00);

    const std::vector<uint8_t> larger = WriteFile(fill(0x8001), true);
    EXPECT_EQ(larger[7] & 0x80, 0x80);
    EXPECT_LT(larger.size(), 20u + 0x8001);
    EXPECT_EQ(larger[20], 'Z'); // the container's magic "CVCZ", stored reversed
    EXPECT_EQ(larger[23], 'C');

    // Without compression the same section stays as it is.
    EXPECT_EQ(WriteFile(fill(0x8001), false).size(), 20u + 0x8001);

    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(larger), MetaStream::eMetaStream_Read, nullptr));
    // A container holds whole chunks: the section reads as two 64 KB chunks' worth, the
    // written bytes followed by the zero padding of the last chunk.
    EXPECT_EQ(meta.GetSize(), 0x10000u);
    std::vector<uint8_t> back(0x10000);
    EXPECT_EQ(meta.SerializeBytes(back.data(), 0x10000), 0x10000u);
    std::vector<uint8_t> expected(0x10000, 0);
    std::fill(expected.begin(), expected.begin() + 0x8001, 0x41);
    EXPECT_EQ(back, expected);
}

TEST_F(MetaStreamTest, HandMadeContainerSectionReads) {
    // Section 3 as a "CVCZ" container of one 16-byte chunk stored as it is (stored length = C).
    Bytes container;
    container.Magic("ZCVC").U32(16).U32(1).U64(28).U64(44);
    for (uint8_t i = 0; i < 16; ++i) {
        container.U8(static_cast<uint8_t>(0xA0 + i));
    }
    const std::vector<uint8_t> file = Bytes()
                                          .Magic("6VSM")
                                          .U32(4)
                                          .U32(0)
                                          .U32(0x80000000u | static_cast<uint32_t>(container.Size()))
                                          .U32(0)
                                          .U32(9)
                                          .Raw(container.mData)
                                          .mData;
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    uint32_t value = 0;
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 9u);
    ASSERT_TRUE(meta.HasSection3());
    ASSERT_TRUE(meta.SwitchToSection3());
    EXPECT_EQ(meta.GetSize(), 16u);
    uint8_t bytes[16] = {};
    EXPECT_EQ(meta.SerializeBytes(bytes, 16), 16u);
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(bytes[15], 0xAF);
    EXPECT_EQ(meta.GetSizeBeforeSection3(), 20u + 4u);
}

TEST_F(MetaStreamTest, CompressedFileOfEverySectionRoundTrips) {
    const std::vector<uint8_t> pattern = Pattern(200000, 3);
    auto body = [&](MetaStream& meta) {
        std::vector<uint8_t> copy = pattern;
        meta.SerializeBytes(copy.data(), 100000);
        meta.PushSection2();
        meta.SerializeBytes(copy.data(), 40000);
        meta.PopSection2();
        meta.SwitchToSection3();
        meta.SerializeBytes(copy.data(), 200000);
        meta.SwitchBackFromSection3();
    };
    const std::vector<uint8_t> file = WriteFile(body, true);
    EXPECT_EQ(WriteFile(body, true), file);
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    std::vector<uint8_t> back(100000);
    meta.SerializeBytes(back.data(), 100000);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), pattern.begin()));
    ASSERT_TRUE(meta.SwitchToSection3());
    // Whole 64 KB chunks: the written bytes, then the last chunk's zero padding.
    EXPECT_EQ(meta.GetSize(), 0x40000u);
    Ptr<DataStream> bulk;
    meta.ReadDataStream(bulk, 200000);
    ASSERT_TRUE(bulk);
    EXPECT_EQ(ReadAll(bulk), pattern);
    EXPECT_EQ(meta.GetPos(), 200000u);
    meta.ReadDataStream(bulk, 0x100000);
    EXPECT_EQ(ReadAll(bulk), std::vector<uint8_t>(0x40000 - 200000, 0));
    EXPECT_EQ(meta.GetPos(), 0x40000u);
}

TEST_F(MetaStreamTest, CloseFormsGiveTheSameFile) {
    const std::vector<uint8_t> closed = WriteFile(WriteSample);

    MetaStream meta;
    ResourceAddress address;
    ASSERT_TRUE(meta.BeginWrite(&address, nullptr));
    WriteSample(meta);
    Ptr<DataStream> joined;
    meta.CloseToDataStream(joined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(ReadAll(joined), closed);
    EXPECT_EQ(meta.GetMode(), MetaStream::eMetaStream_Closed);

    Ptr<DataStream> none;
    meta.CloseToDataStream(none);
    EXPECT_FALSE(none);

    Ptr<TestStream> target(new TestStream(std::vector<uint8_t>(5, 0xEE)));
    MetaStream* async = new MetaStream();
    ASSERT_TRUE(async->BeginWrite(&address, nullptr));
    WriteSample(*async);
    JobHandleBase handle =
        async->CloseAndDetachStreamAndCopyAsync(Ptr<DataStream>(target.Get()), 5, -1, 0.0f);
    ASSERT_FALSE(handle.IsEmpty());
    EXPECT_EQ(JobScheduler::WaitForJobs(handle), 0);
    handle.Release();
    std::vector<uint8_t> expected(5, 0xEE);
    expected.insert(expected.end(), closed.begin(), closed.end());
    EXPECT_EQ(target->Bytes(), expected);

    MetaStream idle;
    EXPECT_TRUE(idle.CloseAndDetachStreamAndCopyAsync(Ptr<DataStream>(target.Get()), 0, 1, 0.0f).IsEmpty());
}

TEST_F(MetaStreamTest, NestedStreamsRoundTripAndLeaveTheParentAfterThem) {
    const Symbol symbol("inner");
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) {
        uint32_t a = 0xA;
        meta.SerializeUInt32(&a);
        ASSERT_TRUE(meta.BeginNestedStream());
        EXPECT_EQ(meta.GetFrameCount(), 2);
        uint32_t b = 0xB;
        Symbol inner = symbol;
        meta.SerializeUInt32(&b);
        meta.SerializeSymbol(&inner);
        meta.EndNestedStream();
        uint32_t c = 0xC;
        meta.SerializeUInt32(&c);
    });

    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    // The Symbol class went to the nested stream's table only.
    int32_t count = -1;
    meta.GetVersionInfoTable(count);
    EXPECT_EQ(count, 0);
    uint32_t value = 0;
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 0xAu);
    const uint64_t nestedStart = meta.GetPos();
    ASSERT_TRUE(meta.BeginNestedStream());
    meta.GetVersionInfoTable(count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(meta.HasSection2());
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 0xBu);
    Symbol read;
    EXPECT_TRUE(meta.SerializeSymbol(&read)); // a nested stream keeps its section 2
    EXPECT_EQ(read, symbol);
    meta.EndNestedStream();
    // Header 32, section 1 of 12 bytes and section 2 of 4.
    EXPECT_EQ(meta.GetPos(), nestedStart + 32 + 12 + 4);
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 0xCu);
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

TEST_F(MetaStreamTest, ObjectStackHoldsEightObjects) {
    MetaStream meta;
    int objects[9] = {};
    EXPECT_EQ(meta.GetCurrentObject(), nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(meta.PushObject(&objects[i]));
    }
    EXPECT_FALSE(meta.PushObject(&objects[8]));
    EXPECT_EQ(meta.GetCurrentObject(), &objects[7]);
    meta.PopObject();
    EXPECT_EQ(meta.GetCurrentObject(), &objects[6]);
}

bool CountingHandler(MetaStream*, const SerializedVersionInfo::MemberDesc* member, void* userData) {
    ++*static_cast<int*>(userData);
    return member->mName == "mTaken";
}

TEST_F(MetaStreamTest, MissingMemberHandlers) {
    MetaStream meta;
    SerializedVersionInfo::MemberDesc taken;
    taken.mName = "mTaken";
    EXPECT_FALSE(meta.CallMissingMemberCallback(&taken));
    int outer = 0;
    int inner = 0;
    meta.PushMissingMemberCallback(CountingHandler, &outer);
    meta.PushMissingMemberCallback(CountingHandler, &inner);
    EXPECT_TRUE(meta.CallMissingMemberCallback(&taken));
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0);
    meta.PopMissingMemberCallback();
    SerializedVersionInfo::MemberDesc other;
    other.mName = "mOther";
    EXPECT_FALSE(meta.CallMissingMemberCallback(&other));
    EXPECT_EQ(outer, 1);

    // The engine's handler reads and drops a String member named "mToolString".
    const std::vector<uint8_t> file =
        Bytes().Magic("6VSM").U32(15).U32(0).U32(0).U32(0).Str("tool").U32(99).Zeros(3).mData;
    MetaStream reader;
    ASSERT_TRUE(reader.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    SerializedVersionInfo::MemberDesc tool;
    tool.mName = "mToolString";
    EXPECT_FALSE(MetaStream::SkipToolStringMember(&reader, &other, nullptr));
    EXPECT_TRUE(MetaStream::SkipToolStringMember(&reader, &tool, nullptr));
    uint32_t after = 0;
    reader.SerializeUInt32(&after);
    EXPECT_EQ(after, 99u);
}

TEST_F(MetaStreamTest, MessagesAreReportedOnce) {
    MetaStream meta;
    meta.AddMessage(MetaStream::kMessage_Warning, String("w"));
    EXPECT_FALSE(meta.ReportMessages());
    EXPECT_TRUE(meta.GetMessages().empty());
    meta.AddMessage(MetaStream::kMessage_Error, String("e"));
    EXPECT_TRUE(meta.ReportMessages());
    EXPECT_FALSE(meta.ReportMessages());
}

TEST_F(MetaStreamTest, ClosedStreamTransfersNothing) {
    MetaStream meta;
    EXPECT_EQ(meta.GetStreamType(), 0);
    uint32_t value = 3;
    EXPECT_EQ(meta.SerializeUInt32(&value), 0u);
    EXPECT_EQ(meta.Close(), 0u);
    EXPECT_FALSE(meta.Attach(Ptr<DataStream>(), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_FALSE(meta.Attach(StreamOf(CurrentFormSample()), MetaStream::eMetaStream_Closed, nullptr));
    EXPECT_FALSE(meta.Open(ResourceAddressString("a.prop"), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_FALSE(meta.BeginNestedStream());
}

} // namespace meta_stream_test
