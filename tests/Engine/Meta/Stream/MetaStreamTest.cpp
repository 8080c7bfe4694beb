// MetaStream: hand-made files of every plain version magic read and written back, enciphered
// magics, and the header rules (edge cases, the class table, named class entries, partial
// headers). Blocks, positions, sections and values are in MetaStreamSectionsTest.cpp;
// compression, nested streams and the closing forms in MetaStreamCloseTest.cpp.
#include "MetaStreamSampleSupport.h"

#include <gtest/gtest.h>

namespace meta_stream_test {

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

} // namespace meta_stream_test
