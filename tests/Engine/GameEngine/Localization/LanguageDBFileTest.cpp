// The files of the dialog-tree language family: "landb", "locreg", "lanreg" and "llm" read from
// hand-made bytes and written back identically; damaged files fail cleanly.
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "GameEngine/Localization/LocalizationRegistry.h"

#include <gtest/gtest.h>

namespace language_db_file_test {

using namespace language_fixtures;
using localization_test::FileOf;
using localization_test::LocalizationFixture;
using localization_test::ReadObject;
using localization_test::WrittenSection;

class LanguageDBFileTest : public LocalizationFixture {};

// A newly constructed database is not in the live list; a successful read puts it there, at the
// front. The consumed flag shows that the reader used up the section, and the rewrite must match
// it byte for byte.
TEST_F(LanguageDBFileTest, AnEmptyDatabaseReadsAndWritesBack) {
    MetaClassDescription* type = GetMetaClassDescription<LanguageDB>();
    const ByteVector bytes = EmptyLanguageDB();
    LanguageDB database;
    EXPECT_FALSE(database.IsInLiveList());
    bool consumed = false;
    ASSERT_EQ(ReadObject(FileOf(type, bytes), &database, type, &consumed), MetaOpResult_Succeed);
    EXPECT_TRUE(consumed);
    EXPECT_TRUE(database.IsInLiveList());
    EXPECT_EQ(LanguageDB::GetLiveListFront(), &database);
    EXPECT_EQ(WrittenSection(&database, type), bytes);
}

TEST_F(LanguageDBFileTest, AFilledDatabaseReadsEveryMemberAndWritesBack) {
    MetaClassDescription* type = GetMetaClassDescription<LanguageDB>();
    const ByteVector bytes = FilledLanguageDB();
    LanguageDB database;
    bool consumed = false;
    ASSERT_EQ(ReadObject(FileOf(type, bytes), &database, type, &consumed), MetaOpResult_Succeed);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(database.miUniqueID, 7);
    EXPECT_EQ(database.miNextUniqueID, 3);
    ASSERT_EQ(database.GetResources().size(), 2u);
    LanguageRes* hello = database.FindRes(FilledId(1));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->mResName, Symbol("intro_hello.lang"));
    // The voice is compared by the name its handle carries, so the check needs no loaded sound.
    EXPECT_EQ(*hello->mhVoiceData.GetObjectName(), Symbol("intro_hello.wav"));
    ASSERT_EQ(hello->mLocalData.GetSize(), 2);
    EXPECT_EQ(hello->mLocalData[1].mText, "Hallo.");
    EXPECT_EQ(hello->mRecordingStatus.mVal, 2);
    LanguageRes* again = database.FindRes(FilledId(2));
    ASSERT_NE(again, nullptr);
    // The second record names the first as its alias by id, while its resolved text remains its
    // own.
    EXPECT_EQ(again->mIDAlias, FilledId(1));
    EXPECT_EQ(again->mResolvedLocalData.mText, "Once more.");
    EXPECT_FLOAT_EQ(again->mLengthOverride, 2.5f);
    // Starts at a value other than the expected 4, so the lookup must really write its result.
    int32_t flag = 0;
    EXPECT_TRUE(database.mRegistry.GetFlagIndex(Symbol("demo"), flag));
    EXPECT_EQ(flag, 4);
    EXPECT_EQ(database.mFlags.mFlags, 1u);
    EXPECT_EQ(database.mProjectID, 3u);
    ASSERT_EQ(database.mExpandedIDRanges.GetSize(), 1);
    EXPECT_EQ(database.mExpandedIDRanges[0].mDBID, 9);
    EXPECT_EQ(WrittenSection(&database, type), bytes);
}

// Id lookups in a database that was already looked up in find what a read into it left in its
// records, whether the read succeeds or fails part way.
TEST_F(LanguageDBFileTest, IdLookupsFollowAReadIntoTheDatabase) {
    MetaClassDescription* type = GetMetaClassDescription<LanguageDB>();
    const ByteVector filled = FilledLanguageDB();
    // The first 60 bytes end inside the records, which makes the read stop part way.
    const ByteVector cut(filled.begin(), filled.begin() + 60);
    for (const ByteVector* bytes : {&filled, &cut}) {
        LanguageDB database;
        const uint32_t old = LanguageRes::MakeID(5, 5, 5);
        database.EditResources()[static_cast<ULong32>(old)].mID = old;
        // This lookup before the read matters: anything FindRes remembers now describes the old
        // record, and the read has to make it forget that.
        ASSERT_NE(database.FindRes(old), nullptr);
        // The result is ignored because the cut bytes are expected to fail; only agreement between
        // lookup and records counts here.
        ReadObject(FileOf(type, *bytes), &database, type, nullptr);
        for (const uint32_t probe : {old, FilledId(1), FilledId(2)}) {
            // The expected answer comes from the record map itself, since a failed read may leave
            // any part of the records behind. Comparing addresses also catches a pointer to a
            // record that has since been replaced.
            auto found = database.GetResources().find(static_cast<ULong32>(probe));
            EXPECT_EQ(database.FindRes(probe),
                      found != database.GetResources().end() ? &found->second : nullptr)
                << probe << (bytes == &cut ? " cut" : "");
        }
        // If both sides were null for each probe the loop would prove nothing, so the complete
        // file must yield a record.
        if (bytes == &filled) {
            EXPECT_NE(database.FindRes(FilledId(2)), nullptr);
        }
    }
}

TEST_F(LanguageDBFileTest, DamagedFilesFailAndLeaveObjectsThatCanBeDestroyed) {
    const ByteVector filled = FilledLanguageDB();
    struct Case {
        const char* mName;
        ByteVector mSection;
    };
    std::vector<Case> cases;
    cases.push_back({"cut in the records", ByteVector(filled.begin(), filled.begin() + 60)});
    // Dropping the last 8 bytes leaves the records whole and damages only the end of the section.
    cases.push_back({"cut before the ranges", ByteVector(filled.begin(), filled.end() - 8)});
    ByteVector hugeCount = filled;
    // The record count (after the two base blocks and the map's block length).
    hugeCount[8 + 8 + 4] = 0xFF;
    hugeCount[8 + 8 + 5] = 0xFF;
    hugeCount[8 + 8 + 6] = 0xFF;
    // With 0x7F as the top byte the little-endian count is 0x7FFFFFFF, or 2147483647. It stays
    // positive as a signed number, so a test for negative counts would not stop it; it has to be
    // held against the bytes that remain.
    hugeCount[8 + 8 + 7] = 0x7F;
    cases.push_back({"a record count beyond the bytes", hugeCount});
    ByteVector badBlock = filled;
    badBlock[0] = 0x02; // a block shorter than its own length field
    cases.push_back({"a block length below 4", badBlock});
    MetaClassDescription* type = GetMetaClassDescription<LanguageDB>();
    for (const Case& c : cases) {
        // Each case gets its own database on the heap, so it can be destroyed at a chosen point,
        // before the live count is read.
        auto database = std::make_unique<LanguageDB>();
        EXPECT_NE(ReadObject(FileOf(type, c.mSection), database.get(), type), MetaOpResult_Succeed)
            << c.mName;
        database.reset();
        // A count of 0 shows that the failed read left no entry in the live list pointing at the
        // destroyed database.
        EXPECT_EQ(LanguageDB::GetLiveCount(), 0) << c.mName;
    }
}

TEST_F(LanguageDBFileTest, RegistryFilesDropToolPropertiesAndRegistersHoldACounter) {
    // The bytes of an empty property set as the set writer lays it out.
    PropertySet empty;
    // The set writer supplies these bytes, so the registry file embeds a valid property set
    // without this test repeating its layout.
    const ByteVector emptySet = WrittenSection(&empty, GetMetaClassDescription<PropertySet>());
    ASSERT_FALSE(emptySet.empty());
    MetaClassDescription* registryType = GetMetaClassDescription<LocalizationRegistry>();
    LocalizationRegistry registry;
    bool consumed = false;
    ASSERT_EQ(ReadObject(FileOf(registryType, LocalizationRegistryWithToolProps(emptySet)), &registry,
                         registryType, &consumed),
              MetaOpResult_Succeed);
    EXPECT_TRUE(consumed);
    // -5 is neither the expected index nor a likely default, so a lookup that leaves the output
    // alone is noticed.
    int32_t index = -5;
    // The capital letter is deliberate: symbols compare without regard to case, so this finds the
    // flag stored as "censored".
    EXPECT_TRUE(registry.GetFlagIndex(Symbol("Censored"), index));
    EXPECT_EQ(index, 1);
    Symbol name;
    EXPECT_TRUE(registry.GetFlagName(1, name));
    EXPECT_EQ(name, Symbol("censored"));
    // Written back, the properties are gone: the marker says false.
    Writer expected;
    // The registry stores its flags in both directions, each in a block that starts with a count
    // of 1: first name to index, then index to name. The two must agree, as the two lookups above
    // rely on one each.
    expected.Block([](Writer& b) { b.I32(1).Sym("censored").I32(1); });
    expected.Block([](Writer& b) { b.I32(1).I32(1).Sym("censored"); });
    expected.Bool(false);
    // Unlike the other files here, this one is not written back as it was read, so the expected
    // bytes are built by hand.
    EXPECT_EQ(WrittenSection(&registry, registryType), expected.mBytes);

    MetaClassDescription* registerType = GetMetaClassDescription<LanguageRegister>();
    LanguageRegister counter;
    // A new counter starts at 1, so the 77 below can only have come from the file.
    EXPECT_EQ(counter.miNextUniqueID, 1);
    ASSERT_EQ(ReadObject(FileOf(registerType, LanguageRegisterBytes(77)), &counter, registerType),
              MetaOpResult_Succeed);
    EXPECT_EQ(counter.miNextUniqueID, 77);
    EXPECT_EQ(WrittenSection(&counter, registerType), LanguageRegisterBytes(77));
}

// The two sets are checked through different members, the upper end of the first one's id range
// and an extra id listed in the second, before the whole map is compared as bytes.
TEST_F(LanguageDBFileTest, LookupMapFilesReadAndWriteBack) {
    MetaClassDescription* type = GetMetaClassDescription<LanguageLookupMap>();
    LanguageLookupMap map;
    ASSERT_EQ(ReadObject(FileOf(type, LookupMapBytes()), &map, type), MetaOpResult_Succeed);
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    EXPECT_EQ(map.mIDSets[0].mIDRange.max, 20u);
    EXPECT_TRUE(map.mIDSets[1].mAdditionalIDs.contains(7));
    EXPECT_EQ(WrittenSection(&map, type), LookupMapBytes());
}

} // namespace language_db_file_test
