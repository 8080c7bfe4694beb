// The layout record of SerializedVersionInfo written to and read from a MetaStream, the forms of
// layout files, and the database lookup.
#include "SerializedVersionInfoTestSupport.h"

#include <gtest/gtest.h>

namespace serialized_version_info_test {

class SerializedVersionInfoStream : public StreamJobFixture {};

TEST_F(SerializedVersionInfoStream, LayoutRecordRoundTripsThroughAStream) {
    HandClass sample("LayoutSample", 0,
                     {{"mValue", Int32Type(), 0, 0}, {"mRaw", FloatType(), MetaMemberFlag_NoBlock, 4}});
    const SerializedVersionInfo record = sample.Build();
    const std::vector<uint8_t> file =
        WriteFile([&](MetaStream& meta) { EXPECT_TRUE(record.WriteLayout(meta)); });

    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    SerializedVersionInfo back;
    ASSERT_TRUE(back.ReadLayout(meta));
    EXPECT_EQ(back.mTypeSymbolCrc, record.mTypeSymbolCrc);
    EXPECT_EQ(back.mVersionCrc, record.mVersionCrc);
    EXPECT_EQ(back.mSize, record.mSize);
    EXPECT_EQ(back.mbBlocked, record.mbBlocked);
    ASSERT_EQ(back.mMembers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.mMembers[i].mName, record.mMembers[i].mName);
        EXPECT_EQ(back.mMembers[i].mTypeName, record.mMembers[i].mTypeName);
        EXPECT_EQ(back.mMembers[i].mTypeSymbolCrc, record.mMembers[i].mTypeSymbolCrc);
        EXPECT_EQ(back.mMembers[i].mSize, record.mMembers[i].mSize);
        EXPECT_EQ(back.mMembers[i].mbBlocked, record.mMembers[i].mbBlocked);
    }
}

TEST_F(SerializedVersionInfoStream, LayoutFileForms) {
    const uint64_t intKey = Int32Type()->mHash;
    // Current form, types by key, without the trailing type names.
    Bytes keyed;
    keyed.U32(0xFFFFFFFF).U32(1).U64(0x42).U32(0x99).U32(8).U8('1').U32(1);
    keyed.Str("mValue").U64(intKey).U32(4).U8('0').U32(0);
    // Older form: a type-name text that is dropped, then names throughout.
    Bytes older;
    older.U32(3).Raw({'x', 'y', 'z'}).Str(Int32Type()->mpTypeName).U32(0x77).U32(4).U8('0').U32(1);
    older.Str("mCount").Str(std::string("class ") + Int32Type()->mpTypeName).U32(4).U8('1').U32(0);

    MetaStream meta;
    SerializedVersionInfo record;
    ASSERT_TRUE(meta.Attach(StreamOf(LayoutFile(keyed)), MetaStream::eMetaStream_Read, nullptr));
    ASSERT_TRUE(record.ReadLayout(meta));
    EXPECT_EQ(record.mTypeSymbolCrc, 0x42u);
    EXPECT_EQ(record.mVersionCrc, 0x99u);
    EXPECT_TRUE(record.mbBlocked);
    ASSERT_EQ(record.mMembers.size(), 1u);
    EXPECT_EQ(record.mMembers[0].mName, "mValue");
    EXPECT_TRUE(record.mMembers[0].mTypeName.empty());
    EXPECT_FALSE(record.mMembers[0].mbBlocked);
    meta.Close();

    ASSERT_TRUE(meta.Attach(StreamOf(LayoutFile(older)), MetaStream::eMetaStream_Read, nullptr));
    ASSERT_TRUE(record.ReadLayout(meta));
    EXPECT_EQ(record.mTypeSymbolCrc, intKey);
    ASSERT_EQ(record.mMembers.size(), 1u);
    EXPECT_EQ(record.mMembers[0].mTypeSymbolCrc, intKey);
    EXPECT_TRUE(record.mMembers[0].mbBlocked);
    meta.Close();

    // Malformed records: names mode 2, a member count beyond the bytes, a cut record.
    const std::vector<Bytes> bad = {
        Bytes().U32(0xFFFFFFFF).U32(2).U64(1).U32(1).U32(4).U8('1').U32(0),
        Bytes().U32(0xFFFFFFFF).U32(1).U64(1).U32(1).U32(4).U8('1').U32(100000),
        Bytes().U32(0xFFFFFFFF).U32(1).U64(1).U32(1).U32(4).U8('1').U32(1).Str("mValue"),
        Bytes().U32(1000),
    };
    for (const Bytes& section : bad) {
        ASSERT_TRUE(meta.Attach(StreamOf(LayoutFile(section)), MetaStream::eMetaStream_Read, nullptr));
        EXPECT_FALSE(record.ReadLayout(meta));
        meta.Close();
    }
}

TEST(SerializedVersionInfo, DatabaseLookups) {
    // Without a layout file the pair gives no layout, every time, and leaves nothing behind
    // that a later lookup could take for a layout.
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 7), nullptr);
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 7), nullptr);

    SerializedVersionInfo record;
    record.mTypeSymbolCrc = 0xABCDEF;
    record.mVersionCrc = 8;
    record.mSize = 12;
    SerializedVersionInfo::MemberDesc member;
    member.mName = "mValue";
    member.mTypeSymbolCrc = 0x1234;
    record.mMembers.push_back(member);
    SerializedVersionInfo* kept = SerializedVersionInfo::AddToDatabase(record);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->HasSameContent(record));
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 8), kept);

    // A second record for the pair does not replace the first; records of other pairs leave
    // the kept one where it is.
    SerializedVersionInfo duplicate = record;
    duplicate.mSize = 99;
    EXPECT_EQ(SerializedVersionInfo::AddToDatabase(duplicate), kept);
    EXPECT_EQ(kept->mSize, 12);
    for (uint32_t version = 100; version < 164; ++version) {
        duplicate.mVersionCrc = version;
        SerializedVersionInfo::AddToDatabase(duplicate);
        duplicate.mTypeSymbolCrc = 0xABCDEF + version;
        SerializedVersionInfo::AddToDatabase(duplicate);
        duplicate.mTypeSymbolCrc = 0xABCDEF;
    }
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 8), kept);
    EXPECT_EQ(kept->mMembers.size(), 1u);
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 7), nullptr);

    // A layout added after a failed lookup of its pair is found.
    record.mVersionCrc = 7;
    SerializedVersionInfo* late = SerializedVersionInfo::AddToDatabase(record);
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 7), late);
    EXPECT_EQ(late->mVersionCrc, 7u);

    SerializedVersionInfo::ShutdownDatabase();
    EXPECT_EQ(SerializedVersionInfo::Find(0xABCDEF, 8), nullptr);
    SerializedVersionInfo::ShutdownDatabase();
}

} // namespace serialized_version_info_test
