// The issue-tracker record table of a dialog: its description, its stored form in the stream's
// second section (hand-made files read and written back byte for byte), damaged names, a stream
// without a second section, and the records' ownership through copies and removals.
#include "GameEngine/PlatformServices/JiraRecordManager.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/PlatformServices/JiraRecordFuzzCheck.h"
#include "Support/DescriptionInspection.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MetaSerializeTestSupport;

// Section 2 of a dialog's stream holding names: the count, then each name.
ByteVector StoredNames(int32_t count, const std::vector<const char*>& names) {
    ByteVector section;
    // The count is written as given rather than taken from names.size(), so a caller can make a
    // section whose count disagrees with its contents. A count of -1 goes out as 0xFFFFFFFF.
    PutU32(section, static_cast<uint32_t>(count));
    for (const char* name : names) {
        PutString(section, name);
    }
    return section;
}

// Keys come back in the table's own iteration order, so comparing the result checks the sorting as
// well as the contents.
std::vector<std::string> Names(const JiraRecordManager& manager) {
    std::vector<std::string> names;
    for (const auto& entry : manager.GetRecords()) {
        names.emplace_back(entry.first.c_str());
    }
    return names;
}

MetaClassDescription* Description() {
    return GetMetaClassDescription<JiraRecordManager>();
}

// Reads the manager from file as a resource load does: the stream keeps its second section
// (a top-level Attach drops it).
int32_t ReadKeepingSection2(ByteVector file, JiraRecordManager& manager) {
    // The parameter file is a by-value copy that lives until the function returns, past
    // stream.Close(), so the bytes passed by pointer stay valid for the whole read.
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("JiraRecordManagerTest"), file.data(), file.size());
    MetaStream stream;
    uint64_t missing = 0;
    if (!stream.AttachPartial(buffer, buffer, missing) || missing != 0) {
        // The ASSERT macros need a function returning void, so a refused header is recorded with
        // ADD_FAILURE and the function returns by hand.
        ADD_FAILURE() << "the fixture's header was refused";
        return -1;
    }
    const int32_t result = Serialize(&manager, Description(), stream);
    // Checked before the result is looked at, so it also covers reads that fail: a damaged second
    // section must still leave the stream in its default one.
    EXPECT_EQ(stream.GetCurrentSectionIndex(), MetaStream::eSection_Default) << "back in section 1";
    stream.Close();
    return result;
}

TEST(JiraRecordManagerTest, DescriptionHasTheRecordTableAndItsOwnSerialize) {
    MetaClassDescription* description = Description();
    EXPECT_EQ(test::MemberNames(description), std::vector<std::string>{"mRecords"});
    EXPECT_EQ(test::InstallationOrder(description), std::vector<int32_t>{MetaOperation_Serialize});
    const MetaClassDescription* table = description->mpFirstMember->mpMemberType;
    EXPECT_EQ(table, GetMetaClassDescription<JiraRecordManager::RecordMap>());
    // The type hash is the CRC of the spelled-out name, so this pins the exact spelling, including
    // the less<String> part.
    EXPECT_EQ(table->mHash, Symbol("Map<String,Ptr<JiraRecord>,less<String>>").GetCRC());
    JiraRecordManager manager;
    EXPECT_EQ(manager.GetObjectMetaClassDescription(), description);
    EXPECT_EQ(manager.GetMetaObjectPointer(), &manager);
    EXPECT_EQ(manager.mAddress.mScheme, 0);
}

TEST(JiraRecordManagerTest, HandMadeNamesReadWithRepeatsAndWriteBackInOrder) {
    // Three names, the first and the third equal: two records, each a default one.
    JiraRecordManager manager;
    // Zeta is in the table but not in the stream, which shows whether a read merges into the table
    // or replaces it.
    JiraRecord* kept = manager.AddRecord("Zeta");
    kept->mTexts[0] = "kept";
    EXPECT_EQ(ReadKeepingSection2(MakeFile({}, {}, StoredNames(3, {"beta", "Alpha", "beta"})), manager),
              MetaOpResult_Succeed);
    // Byte order puts capitals first: 'A' is 0x41, 'Z' 0x5A and 'b' 0x62, so Zeta comes before
    // beta.
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"Alpha", "Zeta", "beta"}))
        << "entries present before the read stay; names sort as bytes";
    EXPECT_EQ(manager.FindRecord("Zeta"), kept);
    EXPECT_EQ(manager.FindRecord("Zeta")->mTexts[0], "kept");
    const JiraRecord* beta = manager.FindRecord("beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->mTexts[0].empty());
    EXPECT_EQ(beta->mValues[1], 0);
    EXPECT_TRUE(beta->mSymbols.empty());

    // Written: nothing in section 1, the count and the names in table order in section 2.
    const WriteResult written = Write(&manager, Description());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    // The count is 3 again, but for other reasons: the stream's three names gave two records, and
    // Zeta, present before the read, makes the third.
    EXPECT_EQ(written.mFile, MakeFile({}, {}, StoredNames(3, {"Alpha", "Zeta", "beta"})))
        << Hex(written.mFile);
}

TEST(JiraRecordManagerTest, AnEmptyTableWritesTheCountAlone) {
    JiraRecordManager manager;
    const WriteResult written = Write(&manager, Description());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, MakeFile({}, {}, StoredNames(0, {})));
    EXPECT_EQ(ReadKeepingSection2(written.mFile, manager), MetaOpResult_Succeed);
    EXPECT_TRUE(manager.GetRecords().empty());
}

TEST(JiraRecordManagerTest, ARoundTripKeepsNamesAndResetsRecords) {
    JiraRecordManager source;
    // The names cover a string too long for the inline buffer, an empty one, which is a valid key
    // here, and a short one.
    for (const char* name : {"long record name past the inline buffer", "", "b"}) {
        JiraRecord* record = source.AddRecord(name);
        record->mTexts[3] = "text";
        record->mValues[0] = 7;
        record->mSymbols.insert(Symbol("tag"));
    }
    const WriteResult written = Write(&source, Description());
    JiraRecordManager copy;
    ASSERT_EQ(ReadKeepingSection2(written.mFile, copy), MetaOpResult_Succeed);
    EXPECT_EQ(Names(copy), Names(source));
    // Only names are stored, so the text, value and symbol set on each source record must not
    // appear in the copy.
    for (const auto& entry : copy.GetRecords()) {
        EXPECT_TRUE(entry.second->mTexts[3].empty());
        EXPECT_EQ(entry.second->mValues[0], 0);
        EXPECT_TRUE(entry.second->mSymbols.empty());
    }
}

TEST(JiraRecordManagerTest, DamagedNamesFailAndChangeNothing) {
    struct Case {
        const char* mWhat;
        ByteVector mSection2;
    };
    // A count of 1, then a name that announces 10 bytes with only the 5 of "short" behind it.
    ByteVector cutName = StoredNames(1, {});
    PutU32(cutName, 10);
    PutText(cutName, "short");
    const Case cases[] = {
        {"no count", {0xFF}},
        {"a count cut short", {1, 0}},
        {"a negative count", StoredNames(-1, {"a"})},
        {"more names counted than stored", StoredNames(3, {"a", "b"})},
        {"a huge count over one name", StoredNames(0x7FFFFFFF, {"a"})},
        {"a name longer than the bytes left", cutName},
    };
    for (const Case& c : cases) {
        JiraRecordManager manager;
        manager.AddRecord("before");
        EXPECT_EQ(ReadKeepingSection2(MakeFile({}, {}, c.mSection2), manager), MetaOpResult_Error) << c.mWhat;
        // A failed read is all or nothing. With three names counted and two stored, "a" and "b"
        // can be read whole before the third fails, yet neither may show up in the table.
        EXPECT_EQ(Names(manager), std::vector<std::string>{"before"}) << c.mWhat;
    }
}

TEST(JiraRecordManagerTest, AStreamWithoutASecondSectionLeavesTheTableAndSucceeds) {
    // A top-level read drops the second section: the names stay unread.
    JiraRecordManager manager;
    manager.AddRecord("before");
    const ReadResult read = Read(MakeFile({}, {}, StoredNames(1, {"new"})), &manager, Description());
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Names(manager), std::vector<std::string>{"before"});

    Ptr<DataStream> memory = CreateMemoryStream(Symbol("JiraRecordManagerTest"), nullptr);
    MetaStream stream;
    const bool compress = false;
    ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    stream.DisableSection2();
    EXPECT_EQ(Serialize(&manager, Description(), stream), MetaOpResult_Succeed);
    EXPECT_EQ(stream.GetCurrentSectionIndex(), MetaStream::eSection_Default);
    stream.Close();
    // With section 2 disabled not even the count is written, unlike an empty table, which still
    // stores its count. "before" is left out and the write still succeeds.
    EXPECT_EQ(ReadAll(memory), MakeFile({}, {}, {}));
}

TEST(JiraRecordManagerTest, RecordsAreReleasedOnceWhateverHoldsThem) {
    // Run under the sanitizers: a copy shares the records, replacing, removing through the
    // container interface, clearing and destroying release each exactly once.
    auto original = std::make_unique<JiraRecordManager>();
    original->AddRecord("a");
    original->AddRecord("b");
    JiraRecordManager copy(*original);
    EXPECT_EQ(copy.FindRecord("a"), original->FindRecord("a"));
    // The copy must keep the shared records alive by itself once the original is gone.
    original.reset();
    EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "b"}));
    // The name "a" is already taken: the table must now hold the record returned here, and the one
    // it held before is let go.
    JiraRecord* replaced = copy.AddRecord("a");
    EXPECT_EQ(copy.FindRecord("a"), replaced);
    // The index follows table order: "a" is 0 and "b" is 1, so this removes "b".
    EXPECT_TRUE(copy.mRecords.RemoveElement(1));
    EXPECT_EQ(Names(copy), std::vector<std::string>{"a"});
    JiraRecordManager assigned;
    assigned = copy;
    // Clearing one table drops only its own hold on the record; the assigned table still finds
    // "a".
    copy.Clear();
    EXPECT_EQ(Names(assigned), std::vector<std::string>{"a"});
    EXPECT_NE(assigned.FindRecord("a"), nullptr);
}

TEST(JiraRecordManagerTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("JiraRecord", JiraRecordFuzzCheck);
    test::ReplayMutatedFuzzCorpus("JiraRecord", 43u, 400, JiraRecordFuzzCheck);
}

} // namespace
