// SerializedVersionInfo: the version CRC of a class's serialized layout (published CRC-32
// values and the layout bytes it covers), what changes it and what does not, and the layout file
// names. The layout record in a MetaStream and the database lookup are in
// SerializedVersionInfoStreamTest.cpp, layout files in resource locations in
// SerializedVersionInfoFilesTest.cpp.
#include "SerializedVersionInfoTestSupport.h"

#include <gtest/gtest.h>

namespace serialized_version_info_test {

// HandClass gives these classes no members, so the CRC covers nothing but the four-byte block
// word: all ones for a blocked class, zero under MetaFlag_NoBlock. Another byte in the layout,
// such as one from the class name, would move both values.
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
    // 16 is the size HandClass sets for its classes; the record keeps it, but the CRC does not
    // cover it.
    EXPECT_EQ(withBlock.mSize, 16);
}

// Rebuilds the covered bytes by hand, so a change to their order or width fails here even when the
// record's fields still look right. Such a change would also rename layout files, whose names
// carry the version.
TEST(SerializedVersionInfo, CrcCoversNameTypeKeyAndBlockFlagOfEachSerializedMember) {
    HandClass sample("Sample", 0,
                     {{"mValue", StringType(), 0, 0},
                      {"mHidden", FloatType(), MetaMemberFlag_NotSerialized, 4},
                      {"mRaw", StringType(), MetaMemberFlag_NoBlock, 8},
                      {"mCount", Int32Type(), 0, 16}});
    const SerializedVersionInfo record = sample.Build();
    // mHidden leaves no gap: four members are declared and three recorded, so index 1 is mRaw and
    // index 2 is mCount.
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
    // The name goes in without a length or terminator, followed by the eight key bytes and one
    // block byte.
    auto add = [&layout](const std::string& name, uint64_t key, uint8_t blocked) {
        layout.insert(layout.end(), name.begin(), name.end());
        for (int i = 0; i < 8; ++i) {
            // Low byte first whatever the host's byte order: a key of 0x1122334455667788 adds 88,
            // 77 and so on down to 11.
            layout.push_back(static_cast<uint8_t>(key >> (8 * i)));
        }
        layout.push_back(blocked);
    };
    add("mValue", StringType()->mHash, 1);
    add("mRaw", StringType()->mHash, 0);
    add("mCount", Int32Type()->mHash, 0);
    // 47 bytes in all: 4 for the block word, 15 for mValue, 13 for mRaw and 15 for mCount. Member
    // sizes and offsets are not among them.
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
    // Changing mB to float alters its block byte as well as its key, since numbers are stored
    // without a block. Swapping the entries changes the CRC while exchanging only the offsets does
    // not, so declaration order counts, not the position in the object.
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
        // Checks both directions: a variant expected to keep the CRC fails if it moves, and one
        // expected to change it fails if it stays.
        EXPECT_EQ(changed.Build().mVersionCrc != base, variant.mbChanges);
    }
}

TEST(SerializedVersionInfo, NotSerializedClassesAreSkipped) {
    // mA alone would be serialized, so the skip comes from the class flag.
    HandClass hidden("Hidden", MetaFlag_NotSerialized, {{"mA", Int32Type(), 0, 0}});
    SerializedVersionInfo record;
    EXPECT_EQ(Meta::DefaultGetVersionInfo(nullptr, &hidden.mDescription, nullptr, &record),
              MetaOpResult_Skipped);
    HandClass shown("Shown", 0, {});
    // The class is serialized this time; the flag on the member it is reached through is enough to
    // skip it.
    MetaMemberDescription member;
    member.mFlags = MetaMemberFlag_NotSerialized;
    EXPECT_EQ(Meta::DefaultGetVersionInfo(nullptr, &shown.mDescription, &member, &record),
              MetaOpResult_Skipped);
}

TEST(SerializedVersionInfo, CurrentRecordIsBuiltOnceThroughTheClassesOperation) {
    HandClass sample("Shared", 0, {{"mA", Int32Type(), 0, 0}});
    // One slot per thread, sized before the threads start, so each writes its own result without a
    // lock; the slots are read only after the joins.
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
    // The exchange empties the description's slot as it hands the record to Release, so no pointer
    // to a released record stays behind.
    SerializedVersionInfo::Release(sample.mDescription.mpVersionInfo.exchange(nullptr));

    // A class with its own operation 21 gets the record that operation fills, not the default.
    HandClass own("OwnLayout", 0, {{"mA", Int32Type(), 0, 0}});
    // Runs the default first, then flips bits of the finished CRC, which leaves a mark the default
    // could not produce. It is installed before the first request because the description keeps
    // the record built then.
    MetaOperationDescription operation{
        MetaOperation_GetVersionInfo,
        [](void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
            const int32_t result = Meta::DefaultGetVersionInfo(object, description, member, userData);
            static_cast<SerializedVersionInfo*>(userData)->mVersionCrc ^= 0x5A5A5A5Au;
            return result;
        },
        nullptr};
    MetaClassDescription::InstallOperation(&own.mDescription, &operation);
    // Build calls the default operation directly and bypasses the installed one, so the same XOR
    // on its CRC gives the expected value.
    EXPECT_EQ(MetaClassDescription::GetSerializedVersionInfo(&own.mDescription)->mVersionCrc,
              own.Build().mVersionCrc ^ 0x5A5A5A5Au);
    SerializedVersionInfo::Release(own.mDescription.mpVersionInfo.exchange(nullptr));
}

// The version is written in base 36 with lower-case digits and no padding: 35 is the last single
// digit, z, and 36 becomes 10. Each "::" turns into "__", and "class " is dropped from template
// arguments.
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
    // Form 1 uses the registered name where form 0 uses the normalised one; the lookup tries form
    // 0 first.
    EXPECT_EQ(SerializedVersionInfo::GetFileName(type->mHash, 36, 1),
              SerializedVersionInfo::MakeFileName(type->mpTypeName, 36));
    EXPECT_TRUE(SerializedVersionInfo::GetFileName(0x0123456789ABCDEFull, 1, 0).empty());
}

} // namespace serialized_version_info_test
