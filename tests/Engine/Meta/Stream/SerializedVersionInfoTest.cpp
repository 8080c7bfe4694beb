// SerializedVersionInfo: the version CRC of a class's serialized layout (published CRC-32
// values and the layout bytes it covers), what changes it and what does not, the layout file
// names, the layout record written to and read from a MetaStream, and the database lookup.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "MetaStreamTestSupport.h"

#include "Core/Hash/Crc32.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace serialized_version_info_test {

using namespace metastream_test;

// A description built by hand: a name, class flags and members of given types.
struct HandClass {
    struct MemberSpec {
        const char* mName;
        MetaClassDescription* mpType;
        uint32_t mFlags;
        int64_t mOffset;
    };

    MetaClassDescription mDescription;
    std::vector<MetaMemberDescription> mMembers;

    HandClass(const char* name, uint32_t flags, const std::vector<MemberSpec>& members)
        : mMembers(members.size()) {
        MetaClassDescription::Initialize(&mDescription, name);
        mDescription.mFlags.store(flags);
        mDescription.mClassSize = 16;
        for (size_t i = 0; i < members.size(); ++i) {
            mMembers[i].mpName = members[i].mName;
            mMembers[i].mpMemberType = members[i].mpType;
            mMembers[i].mFlags = members[i].mFlags;
            mMembers[i].mOffset = members[i].mOffset;
            MetaClassDescription::AppendMember(&mDescription, &mMembers[i]);
        }
    }

    SerializedVersionInfo Build() {
        SerializedVersionInfo record;
        EXPECT_EQ(Meta::DefaultGetVersionInfo(nullptr, &mDescription, nullptr, &record),
                  MetaOpResult_Succeed);
        return record;
    }
};

MetaClassDescription* Int32Type() {
    return GetMetaClassDescription<int32_t>();
}
MetaClassDescription* FloatType() {
    return GetMetaClassDescription<float>();
}
// A type serialized in a block (the intrinsic numbers are not).
MetaClassDescription* StringType() {
    return GetMetaClassDescription<String>();
}

TEST(SerializedVersionInfo, EmptyClassesHaveTheCrcOfTheirBlockWord) {
    // CRC-32 of FF FF FF FF is 0xFFFFFFFF; of four zero bytes 0x2144DF1C.
    HandClass blocked("EmptyBlocked", 0, {});
    HandClass bare("EmptyBare", MetaFlag_NoBlock, {});
    const SerializedVersionInfo withBlock = blocked.Build();
    const SerializedVersionInfo withoutBlock = bare.Build();
    EXPECT_EQ(withBlock.mVersionCrc, 0xFFFFFFFFu);
    EXPECT_TRUE(withBlock.mbBlocked);
    EXPECT_EQ(withoutBlock.mVersionCrc, 0x2144DF1Cu);
    EXPECT_FALSE(withoutBlock.mbBlocked);
    EXPECT_EQ(withBlock.mTypeSymbolCrc, Symbol("EmptyBlocked").GetCRC());
    EXPECT_EQ(withBlock.mSize, 16);
}

TEST(SerializedVersionInfo, CrcCoversNameTypeKeyAndBlockFlagOfEachSerializedMember) {
    HandClass sample("Sample", 0,
                     {{"mValue", StringType(), 0, 0},
                      {"mHidden", FloatType(), MetaMemberFlag_NotSerialized, 4},
                      {"mRaw", StringType(), MetaMemberFlag_NoBlock, 8},
                      {"mCount", Int32Type(), 0, 16}});
    const SerializedVersionInfo record = sample.Build();
    ASSERT_EQ(record.mMembers.size(), 3u);
    EXPECT_EQ(record.mMembers[0].mName, "mValue");
    EXPECT_EQ(record.mMembers[0].mTypeName, StringType()->mpTypeName);
    EXPECT_EQ(record.mMembers[0].mTypeSymbolCrc, StringType()->mHash);
    EXPECT_EQ(record.mMembers[0].mSize, static_cast<int32_t>(sizeof(String)));
    EXPECT_TRUE(record.mMembers[0].mbBlocked);
    EXPECT_FALSE(record.mMembers[1].mbBlocked); // the member's flag
    EXPECT_FALSE(record.mMembers[2].mbBlocked); // the type's flag
    EXPECT_EQ(record.mMembers[2].mSize, 4);

    // The bytes the CRC covers, laid out in one piece.
    std::vector<uint8_t> layout = {0xFF, 0xFF, 0xFF, 0xFF};
    auto add = [&layout](const std::string& name, uint64_t key, uint8_t blocked) {
        layout.insert(layout.end(), name.begin(), name.end());
        for (int i = 0; i < 8; ++i) {
            layout.push_back(static_cast<uint8_t>(key >> (8 * i)));
        }
        layout.push_back(blocked);
    };
    add("mValue", StringType()->mHash, 1);
    add("mRaw", StringType()->mHash, 0);
    add("mCount", Int32Type()->mHash, 0);
    EXPECT_EQ(record.mVersionCrc, CRC32Update(0, layout.data(), layout.size()));
}

TEST(SerializedVersionInfo, WhatChangesTheCrc) {
    const uint32_t base =
        HandClass("Changes", 0, {{"mA", Int32Type(), 0, 0}, {"mB", StringType(), 0, 4}}).Build().mVersionCrc;
    struct Variant {
        const char* mName;
        std::vector<HandClass::MemberSpec> mMembers;
        bool mbChanges;
    };
    const std::vector<Variant> variants = {
        {"renamed member", {{"mA", Int32Type(), 0, 0}, {"mC", StringType(), 0, 4}}, true},
        {"changed type", {{"mA", Int32Type(), 0, 0}, {"mB", FloatType(), 0, 4}}, true},
        {"block flag toggled",
         {{"mA", Int32Type(), 0, 0}, {"mB", StringType(), MetaMemberFlag_NoBlock, 4}},
         true},
        {"member dropped", {{"mA", Int32Type(), 0, 0}}, true},
        {"members swapped", {{"mB", StringType(), 0, 4}, {"mA", Int32Type(), 0, 0}}, true},
        {"offsets moved", {{"mA", Int32Type(), 0, 8}, {"mB", StringType(), 0, 0}}, false},
        {"unserialized member added",
         {{"mA", Int32Type(), 0, 0},
          {"mX", Int32Type(), MetaMemberFlag_NotSerialized, 2},
          {"mB", StringType(), 0, 4}},
         false},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.mName);
        HandClass changed("Changes", 0, variant.mMembers);
        EXPECT_EQ(changed.Build().mVersionCrc != base, variant.mbChanges);
    }
}

TEST(SerializedVersionInfo, NotSerializedClassesAreSkipped) {
    HandClass hidden("Hidden", MetaFlag_NotSerialized, {{"mA", Int32Type(), 0, 0}});
    SerializedVersionInfo record;
    EXPECT_EQ(Meta::DefaultGetVersionInfo(nullptr, &hidden.mDescription, nullptr, &record),
              MetaOpResult_Skipped);
    HandClass shown("Shown", 0, {});
    MetaMemberDescription member;
    member.mFlags = MetaMemberFlag_NotSerialized;
    EXPECT_EQ(Meta::DefaultGetVersionInfo(nullptr, &shown.mDescription, &member, &record),
              MetaOpResult_Skipped);
}

TEST(SerializedVersionInfo, CurrentRecordIsBuiltOnceAcrossThreads) {
    HandClass sample("Shared", 0, {{"mA", Int32Type(), 0, 0}});
    std::vector<SerializedVersionInfo*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back(
            [&, i] { seen[i] = MetaClassDescription::GetSerializedVersionInfo(&sample.mDescription); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (SerializedVersionInfo* record : seen) {
        EXPECT_EQ(record, seen[0]);
    }
    EXPECT_EQ(seen[0]->mVersionCrc, sample.Build().mVersionCrc);
    SerializedVersionInfo::Release(sample.mDescription.mpVersionInfo.exchange(nullptr));
}

TEST(SerializedVersionInfo, FileNames) {
    EXPECT_EQ(SerializedVersionInfo::MakeFileName("Foo::Bar", 35), "Foo__Bar(z).vers");
    EXPECT_EQ(SerializedVersionInfo::MakeFileName("Foo::Bar", 36), "Foo__Bar(10).vers");
    EXPECT_EQ(SerializedVersionInfo::MakeFileName("Foo", 0), "Foo(0).vers");
    EXPECT_EQ(SerializedVersionInfo::MakeFileName("Foo", 0xFFFFFFFF), "Foo(1z141z3).vers");
    EXPECT_EQ(SerializedVersionInfo::MakeFileName("Map<class A,class B>", 1), "Map<A,B>(1).vers");

    MetaClassDescription* type = Int32Type();
    EXPECT_EQ(SerializedVersionInfo::GetFileName(type->mHash, 36, 0),
              SerializedVersionInfo::MakeFileName(
                  MetaClassDescription::NormalizeTypeName(type->mpTypeName).c_str(), 36));
    EXPECT_EQ(SerializedVersionInfo::GetFileName(type->mHash, 36, 1),
              SerializedVersionInfo::MakeFileName(type->mpTypeName, 36));
    EXPECT_TRUE(SerializedVersionInfo::GetFileName(0x0123456789ABCDEFull, 1, 0).empty());
}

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

// Section-1 contents of layout files, made by hand.
std::vector<uint8_t> LayoutFile(const Bytes& section) {
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section.Size()))
        .U32(0)
        .U32(0)
        .U32(0)
        .Raw(section.mData)
        .mData;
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

// --- Layout files in resource locations ----------------------------------------------------

// A class whose registered name differs from its normalised one, so its two file-name forms
// differ: "LayoutFileSample(...)" and "struct LayoutFileSample(...)".
struct LayoutFileSample {
    int32_t mValue = 0;
    String mName;
    static void DescribeMeta(MetaClassBuilder<LayoutFileSample>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&LayoutFileSample::mValue>("mValue")
            .Member<&LayoutFileSample::mName>("mName");
    }
};

} // namespace serialized_version_info_test

ENGINE_TYPE_NAME_AS(serialized_version_info_test::LayoutFileSample, "struct LayoutFileSample");

namespace serialized_version_info_test {

// Layout files served from memory locations mounted under the master location, and the tool
// location that Save writes into when a test makes it.
class SerializedVersionInfoFiles : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        SerializedVersionInfo::ShutdownDatabase();
        mpLayouts = std::make_unique<handle_test::MemoryLocation>("<LayoutFiles>/");
        mType = GetMetaClassDescription<LayoutFileSample>();
    }
    void TearDown() override {
        SerializedVersionInfo::ShutdownDatabase();
        mpTool.reset();
        mpLayouts.reset();
        StreamJobFixture::TearDown();
    }

    std::string NameOf(uint32_t version, int32_t form) const {
        return SerializedVersionInfo::GetFileName(mType->mHash, version, form).c_str();
    }
    // A layout section of LayoutFileSample at version: mValue (int32, bare) and mGone (a
    // String in a block), current form, types by key, with the trailing type names.
    Bytes LayoutSection(uint32_t version) const {
        Bytes section;
        section.U32(0xFFFFFFFF).U32(1).U64(mType->mHash).U32(version).U32(24).U8('1').U32(2);
        section.Str("mValue").U64(Int32Type()->mHash).U32(4).U8('0').U32(0);
        section.Str("mGone").U64(StringType()->mHash).U32(8).U8('1').U32(0);
        section.Str(Int32Type()->mpTypeName).Str(StringType()->mpTypeName);
        return section;
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLayouts;
    std::unique_ptr<handle_test::MemoryLocation> mpTool;
    MetaClassDescription* mType = nullptr;
};

TEST_F(SerializedVersionInfoFiles, FindReadsTheFileOnceAndKeepsIt) {
    EXPECT_EQ(NameOf(36, 0), "LayoutFileSample(10).vers");
    EXPECT_EQ(NameOf(36, 1), "struct LayoutFileSample(10).vers");
    mpLayouts->Put(NameOf(36, 0), LayoutFile(LayoutSection(36)));

    SerializedVersionInfo* found = SerializedVersionInfo::Find(mType->mHash, 36);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mFileName, "LayoutFileSample(10).vers");
    EXPECT_EQ(found->mTypeSymbolCrc, mType->mHash);
    EXPECT_EQ(found->mVersionCrc, 36u);
    EXPECT_EQ(found->mSize, 24);
    EXPECT_TRUE(found->mbBlocked);
    ASSERT_EQ(found->mMembers.size(), 2u);
    EXPECT_EQ(found->mMembers[0].mName, "mValue");
    EXPECT_EQ(found->mMembers[0].mTypeSymbolCrc, Int32Type()->mHash);
    EXPECT_FALSE(found->mMembers[0].mbBlocked);
    EXPECT_EQ(found->mMembers[1].mName, "mGone");
    EXPECT_EQ(found->mMembers[1].mTypeName, StringType()->mpTypeName);
    EXPECT_TRUE(found->mMembers[1].mbBlocked);

    // Kept: the next lookup reads nothing.
    const int32_t reads = mpLayouts->OpenReads();
    EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 36), found);
    EXPECT_EQ(mpLayouts->OpenReads(), reads);
}

TEST_F(SerializedVersionInfoFiles, TheRegisteredNameFormIsTheFallback) {
    mpLayouts->Put(NameOf(37, 1), LayoutFile(LayoutSection(37)));
    SerializedVersionInfo* found = SerializedVersionInfo::Find(mType->mHash, 37);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mFileName, "struct LayoutFileSample(11).vers");

    // Both present: the normalised name wins.
    mpLayouts->Put(NameOf(38, 1), LayoutFile(LayoutSection(38)));
    Bytes smaller;
    smaller.U32(0xFFFFFFFF).U32(1).U64(mType->mHash).U32(38).U32(4).U8('1').U32(0);
    mpLayouts->Put(NameOf(38, 0), LayoutFile(smaller));
    found = SerializedVersionInfo::Find(mType->mHash, 38);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mFileName, "LayoutFileSample(12).vers");
    EXPECT_TRUE(found->mMembers.empty());
}

// Missing, unreadable and malformed files give no layout, every time, and leave nothing that
// a later lookup takes for a layout; a file mounted later is found.
TEST_F(SerializedVersionInfoFiles, BadFilesGiveNoLayout) {
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mFile;
    };
    Bytes badMode;
    badMode.U32(0xFFFFFFFF).U32(2).U64(mType->mHash).U32(40).U32(4).U8('1').U32(0);
    std::vector<uint8_t> cut = LayoutFile(LayoutSection(40));
    cut.resize(cut.size() - 12);
    const Case cases[] = {
        {"not a serialized stream", {'n', 'o', 'p', 'e'}},
        {"empty file", {}},
        {"names mode 2", LayoutFile(badMode)},
        {"cut short", cut},
    };
    EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mpLayouts->Put(NameOf(40, 0), c.mFile);
        EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
        EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
    }
    mpLayouts->Put(NameOf(40, 0), LayoutFile(LayoutSection(40)));
    ASSERT_NE(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
    // No registered class of the key: no file name to look for.
    EXPECT_EQ(SerializedVersionInfo::Find(0x0123456789ABCDEFull, 40), nullptr);
}

// Save writes the current form into the tool location, read-only, and never rewrites a file
// that some mounted location already holds.
TEST_F(SerializedVersionInfoFiles, SaveWritesIntoTheToolLocation) {
    SerializedVersionInfo* current = MetaClassDescription::GetSerializedVersionInfo(mType);
    const std::string name = NameOf(current->mVersionCrc, 0);
    EXPECT_FALSE(SerializedVersionInfo::Save(current)) << "no tool location";
    EXPECT_FALSE(SerializedVersionInfo::Save(nullptr));

    mpTool = std::make_unique<handle_test::MemoryLocation>(SerializedVersionInfo::kToolLocationName);
    ASSERT_TRUE(SerializedVersionInfo::Save(current));
    EXPECT_EQ(mpTool->GetResourceAccess(Symbol(name.c_str())), ResourceConcreteLocation::kAccessRead);

    // The file by hand: marker, names by key, the class, its members with their keys, the
    // members' type names; uncompressed.
    Bytes section;
    section.U32(0xFFFFFFFF).U32(1).U64(mType->mHash).U32(current->mVersionCrc);
    section.U32(static_cast<uint32_t>(sizeof(LayoutFileSample))).U8('1').U32(2);
    section.Str("mValue").U64(Int32Type()->mHash).U32(4).U8('0').U32(0);
    section.Str("mName").U64(StringType()->mHash).U32(static_cast<uint32_t>(sizeof(String))).U8('1').U32(0);
    section.Str(Int32Type()->mpTypeName).Str(StringType()->mpTypeName);
    EXPECT_EQ(mpTool->Get(name), LayoutFile(section));

    // Read back through the lookup, the record is the current one with its file name.
    SerializedVersionInfo* found = SerializedVersionInfo::Find(mType->mHash, current->mVersionCrc);
    ASSERT_NE(found, nullptr);
    SerializedVersionInfo expected = *current;
    expected.mFileName = name.c_str();
    EXPECT_TRUE(found->HasSameContent(expected));

    // Already there: nothing is written again.
    const int32_t writes = mpTool->OpenWrites();
    EXPECT_TRUE(SerializedVersionInfo::Save(current));
    EXPECT_EQ(mpTool->OpenWrites(), writes);

    // Held by another mounted location: left there, none made in the tool location.
    SerializedVersionInfo older = *current;
    older.mVersionCrc = 41;
    mpLayouts->Put(NameOf(41, 0), LayoutFile(LayoutSection(41)));
    EXPECT_TRUE(SerializedVersionInfo::Save(&older));
    EXPECT_FALSE(mpTool->HasResource(Symbol(NameOf(41, 0).c_str())));
}

} // namespace serialized_version_info_test
