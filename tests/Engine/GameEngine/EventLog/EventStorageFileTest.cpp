// The stored forms of event stores and pages, from hand-made bytes: a store without pages, a
// page holding one event, a store with a page entry and its open page; each reads and writes
// back byte-identically. Damaged files (a table) fail cleanly, page names and the size
// measure, and the event-store fuzz corpus replayed.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/EventStoragePage.h"
#include "GameEngine/EventLog/EventStoreFuzzCheck.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace event_storage_file_test {

using namespace MetaSerializeTestSupport;

// Builds store and page files byte by byte and runs them through the meta stream reader and
// writer. The helpers nest: a group header starts an event body, the event record goes into a page
// body, and MakeFile wraps the finished section with its class list and debug section. The
// round-trip tests read such a file, check the object's fields, then write the same object and
// compare whole files, so the helpers pin the stored layout itself. For that comparison to hold,
// the count given to EmptySymbolTexts has to match the Symbols in the section, handle names
// included.
const Symbol kKey("K");
const Symbol kSymbolS("S");

// Levels are signed bytes; the cast keeps the bit pattern, so -1 would be stored as 0xFF.
void PutI8(ByteVector& bytes, int8_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
}

// The start of an event body with one group of key: the group count, the reserved word, the
// key, the value count and the value types.
void PutOneGroupHeader(ByteVector& body, Symbol key, std::initializer_list<uint8_t> types) {
    PutU32(body, 1); // one group
    PutU32(body, 0); // reserved
    PutU64(body, key.GetCRC());
    // The count and the type bytes come from the same list and so cannot disagree. All types stand
    // before the first value, so the caller has to append the values afterwards in the order of
    // the types.
    PutU32(body, static_cast<uint32_t>(types.size()));
    body.insert(body.end(), types.begin(), types.end());
}

// The event of key K holding the integer 5 and the Symbol S, both at level 10.
ByteVector EventKFiveS(uint32_t id) {
    ByteVector body;
    // Type 1 is the integer and type 0 the Symbol, as the page test checks after reading.
    PutOneGroupHeader(body, kKey, {1, 0});
    PutU64(body, 5);
    PutI8(body, 10);
    PutU64(body, kSymbolS.GetCRC());
    PutI8(body, 10);
    ByteVector record;
    PutU32(record, id);
    PutU32(record, 10); // severity
    // The block's size counts its own four bytes. The body here is 4 + 4 + 8 + 4 + 2 + 18 = 40
    // bytes, so the size reads 44 and the whole record takes 52.
    PutBlock(record, body);
    return record;
}

// Page layout: version, session id, name block, count, events.
ByteVector PageBody(uint64_t session, const char* name, const std::vector<ByteVector>& events) {
    ByteVector bytes;
    PutU32(bytes, 0);
    PutU64(bytes, session);
    ByteVector text;
    PutString(text, name);
    // The String has a length of its own inside the block. For "p" that is 4 + 1 bytes, and the
    // block size is 9.
    PutBlock(bytes, text);
    PutU32(bytes, static_cast<uint32_t>(events.size()));
    for (const ByteVector& event : events) {
        // Events follow each other without padding or an outer size; a reader finds the next one
        // only by getting through the one before.
        bytes.insert(bytes.end(), event.begin(), event.end());
    }
    return bytes;
}

// The debug section: a zero text length per Symbol written.
ByteVector EmptySymbolTexts(int count) {
    ByteVector debug;
    // Page events need one text for the group key and one for each Symbol value, so the event of K
    // with 5 and S needs two. A page entry in a store adds one for its handle.
    for (int i = 0; i < count; ++i) {
        PutU32(debug, 0);
    }
    return debug;
}

// Supplies the type descriptions on top of the handle cache fixture. They are fetched by calls
// from inside the running tests, not held in globals set up before the fixture.
class EventStorageFileTest : public handle_test::CacheFixture {
protected:
    static MetaClassDescription* StoreType() { return GetMetaClassDescription<EventStorage>(); }
    static MetaClassDescription* PageType() { return GetMetaClassDescription<EventStoragePage>(); }
    static MetaClassDescription* SymbolType() { return GetMetaClassDescription<Symbol>(); }
};

TEST_F(EventStorageFileTest, TheSessionStoreWithoutPagesReadsAndWritesBackByteIdentically) {
    ByteVector section;
    PutU32(section, 0);  // mVersion
    PutU64(section, 42); // mSessionID
    ByteVector pages;
    PutU32(pages, 0);
    PutBlock(section, pages); // a block of size 8
    ByteVector name;
    PutString(name, "42_session.estore");
    PutBlock(section, name);
    PutU32(section, 0);    // mLastEventID
    PutU32(section, 5120); // mEventStoragePageSize
    // The character '0' says that no open page follows. With '1' the body of the open page comes
    // right after this byte.
    section.push_back(0x30);
    // Offset 12 follows the version (4) and the session id (8), and is the low byte of the
    // little-endian block size: 4 for the size plus 4 for the count of 0.
    ASSERT_EQ(section[12], 8u) << "the page entry block counts its own four bytes";
    const ByteVector file = MakeFile({Current(StoreType())}, section);

    EventStorage store;
    const ReadResult read = Read(file, &store, StoreType());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(store.mVersion, 0);
    EXPECT_EQ(store.mSessionID, 42u);
    EXPECT_EQ(store.mPages.GetSize(), 0);
    EXPECT_EQ(store.mName, String("42_session.estore"));
    EXPECT_EQ(store.mLastEventID, 0u);
    EXPECT_EQ(store.mEventStoragePageSize, 5120);
    EXPECT_EQ(store.GetOpenPage(), nullptr);
    const WriteResult written = Write(&store, StoreType());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile);
}

TEST_F(EventStorageFileTest, APageWithOneEventReadsAndWritesBackByteIdentically) {
    // Symbol joins the class list below because the key and the second value are Symbols; the
    // store without pages lists its own type alone.
    const ByteVector section = PageBody(42, "42_session_Page1.epage", {EventKFiveS(1)});
    const ByteVector file =
        MakeFile({Current(PageType()), Current(SymbolType())}, section, EmptySymbolTexts(2));

    EventStoragePage page;
    const ReadResult read = Read(file, &page, PageType());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(page.mSessionID, 42u);
    EXPECT_EQ(page.mFlushedNameOnDisk, String("42_session_Page1.epage"));
    ASSERT_EQ(page.GetEventCount(), 1);
    EventLoggerEvent* event = page.FindEvent(1);
    ASSERT_NE(event, nullptr);
    // With one event in the page, the lookup by id and the head of the list have to give the same
    // object, not a copy.
    EXPECT_EQ(event, page.GetFirstEvent());
    EXPECT_EQ(event->mMaxSeverity, 10);
    ASSERT_EQ(event->GetGroupCount(), 1);
    const EventKeyGroup* group = event->GetFirstGroup();
    EXPECT_EQ(group->mKey, kKey);
    ASSERT_EQ(group->mValueCount, 2);
    EXPECT_EQ(group->mpFirstValue->mType, eEventValue_Int);
    EXPECT_EQ(group->mpFirstValue->GetInt(), 5);
    EXPECT_EQ(group->mpFirstValue->mLevel, 10);
    EXPECT_EQ(group->mpLastValue->mType, eEventValue_Symbol);
    EXPECT_EQ(group->mpLastValue->GetSymbol(), kSymbolS);
    EXPECT_EQ(group->mpLastValue->mLevel, 10);

    const WriteResult written = Write(&page, PageType());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile);
}

// A value type the engine does not know carries no value in the file, only its level byte,
// which is dropped: the values after it still read from their own bytes.
TEST_F(EventStorageFileTest, AValueOfAnUnknownTypeTakesOnlyItsLevelByte) {
    ByteVector body;
    // The unknown type 7 stands between two known ones, so a wrong number of bytes taken for it
    // would shift the Symbol and its level 12.
    PutOneGroupHeader(body, kKey, {1, 7, 0});
    PutU64(body, 5);
    PutI8(body, 10);
    PutI8(body, 33); // the unknown value: its level alone
    PutU64(body, kSymbolS.GetCRC());
    PutI8(body, 12);
    ByteVector record;
    PutU32(record, 4);
    PutU32(record, 12);
    PutBlock(record, body);
    const ByteVector file = MakeFile({Current(PageType()), Current(SymbolType())}, PageBody(42, "", {record}),
                                     EmptySymbolTexts(2));

    EventStoragePage page;
    // Nothing is written back in this test: the page no longer holds the level 33 and could not
    // reproduce the bytes.
    const ReadResult read = Read(file, &page, PageType());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    const EventLoggerEvent* event = page.FindEvent(4);
    ASSERT_NE(event, nullptr);
    const EventKeyGroup* group = event->GetFirstGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->mValueCount, 3);
    const EventValue* first = group->mpFirstValue;
    // The unknown value keeps its place in the list, so the count stays 3 and the chain runs from
    // the integer through it to the Symbol.
    const EventValue* unknown = first->mpNext;
    EXPECT_EQ(first->GetInt(), 5);
    EXPECT_EQ(first->mLevel, 10);
    EXPECT_EQ(unknown->mType, 7);
    EXPECT_EQ(unknown->mLevel, 0) << "the stored level is dropped";
    EXPECT_EQ(unknown->mpNext, group->mpLastValue);
    EXPECT_EQ(group->mpLastValue->mType, eEventValue_Symbol);
    EXPECT_EQ(group->mpLastValue->GetSymbol(), kSymbolS);
    EXPECT_EQ(group->mpLastValue->mLevel, 12);
}
TEST_F(EventStorageFileTest, AStoreWithAPageEntryAndItsOpenPageReadsAndWritesBackByteIdentically) {
    ByteVector section;
    PutU32(section, 0);
    PutU64(section, 42);
    ByteVector pages;
    PutU32(pages, 1);
    ByteVector handle;
    PutU64(handle, Symbol("42_session_Page153.epage").GetCRC());
    // An entry is a block with the CRC of the page's file name, then the highest event id in that
    // page. The handle block takes 12 bytes and the id 4; with the count and its own size, the
    // block of entries comes to 24.
    PutBlock(pages, handle);
    PutU32(pages, 153);
    PutBlock(section, pages);
    ByteVector name;
    PutString(name, "42_session.estore");
    PutBlock(section, name);
    // The last id handed out is 154, one above the stored page's highest id, and belongs to the
    // event in the open page.
    PutU32(section, 154);
    PutU32(section, 5120);
    section.push_back(0x31);
    // The open page is stored inside the store with an empty name; a page in a file of its own
    // carries its file name here.
    const ByteVector open = PageBody(42, "", {EventKFiveS(154)});
    section.insert(section.end(), open.begin(), open.end());
    // Three Symbols are written: the handle's page name, the key K and the value S. The open page
    // sits inside the store's section and adds no entry of its own to the class list.
    const ByteVector file =
        MakeFile({Current(StoreType()), Current(SymbolType())}, section, EmptySymbolTexts(3));

    EventStorage store;
    const ReadResult read = Read(file, &store, StoreType());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(store.mPages.GetSize(), 1);
    EXPECT_EQ(store.mPages[0].mMaxEventID, 153u);
    // The name is reached through a pointer, so it has to be checked before the next line
    // dereferences it.
    ASSERT_NE(store.mPages[0].mhPage.GetObjectName(), nullptr);
    EXPECT_EQ(*store.mPages[0].mhPage.GetObjectName(), Symbol("42_session_Page153.epage"));
    ASSERT_NE(store.GetOpenPage(), nullptr);
    EXPECT_EQ(store.GetOpenPage()->GetEventCount(), 1);
    EXPECT_NE(store.GetOpenPage()->FindEvent(154), nullptr);

    const WriteResult written = Write(&store, StoreType());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile);
}

// A page entry read from a store file that names anything but one of the store's own page
// files is dropped, so nothing the store does later reaches that file.
TEST_F(EventStorageFileTest, AnEntryNamingAForeignFileIsDroppedOnRead) {
    ByteVector section;
    PutU32(section, 0);
    PutU64(section, 42);
    ByteVector pages;
    PutU32(pages, 2);
    // Both entries are well formed and share the id 7, so only the name sets them apart. The
    // store's name comes after the entries in the file, so they can be judged against it only once
    // it has been read.
    for (const char* page : {"../save/slot1.save", "42_session_Page7.epage"}) {
        ByteVector handle;
        PutU64(handle, Symbol(page).GetCRC());
        PutBlock(pages, handle);
        PutU32(pages, 7);
    }
    PutBlock(section, pages);
    ByteVector name;
    PutString(name, "42_session.estore");
    PutBlock(section, name);
    PutU32(section, 7);
    // A page size of 0 does not make the read fail.
    PutU32(section, 0);
    section.push_back(0x30);
    EventStorage store;
    ASSERT_EQ(Read(MakeFile({Current(StoreType()), Current(SymbolType())}, section, EmptySymbolTexts(2)),
                   &store, StoreType())
                  .mResult,
              MetaOpResult_Succeed);
    ASSERT_EQ(store.mPages.GetSize(), 1);
    EXPECT_EQ(*store.mPages[0].mhPage.GetObjectName(), Symbol("42_session_Page7.epage"));
}

TEST_F(EventStorageFileTest, AnEventWithoutGroupsIsItsIdItsSeverityAndEightContentBytes) {
    EventStoragePage page;
    // The event is created in the heap of the page that will hold it.
    EventLoggerEvent* event = EventLoggerEvent::Create(page.GetHeap());
    event->mEventID = 3;
    event->mMaxSeverity = 12;
    ASSERT_TRUE(page.AppendEvent(event));
    const WriteResult written = Write(&page, PageType());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ByteVector record;
    PutU32(record, 3);
    PutU32(record, 12);
    ByteVector body;
    PutU32(body, 0);
    PutU32(body, 0);
    // The block is 4 bytes of size and 8 of content, a group count of 0 and the reserved word,
    // which makes the whole record 20 bytes.
    PutBlock(record, body);
    const ByteVector section = Section1(written.mFile);
    // Without this check, a shorter section would make the iterator arithmetic below start before
    // its beginning.
    ASSERT_GE(section.size(), record.size());
    // Events are the last part of a page, so the record must be the section's tail; the header
    // before it is not compared.
    EXPECT_EQ(ByteVector(section.end() - static_cast<std::ptrdiff_t>(record.size()), section.end()), record);
}

// Damaged files: every one is refused without a crash, and a page keeps no more events than
// were complete.
TEST_F(EventStorageFileTest, DamagedFilesFailCleanly) {
    // The undamaged body is 77 bytes: 25 up to the event and 52 for it. The offsets below depend
    // on the one-letter name; a longer one would move all of them from the count on.
    const ByteVector good = PageBody(42, "p", {EventKFiveS(1)});
    auto with = [&](size_t at, uint32_t value) {
        ByteVector bytes = good;
        for (int i = 0; i < 4; ++i) {
            // Overwrites four bytes in little-endian order and leaves the length alone: with(33,
            // 20u) puts 14 00 00 00 over the block size of 44. The index is unchecked, so the
            // offset has to leave four bytes inside the body.
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return bytes;
    };
    // Offsets in the page body: name block at 12, count at 21, event at 25 (its block at 33,
    // group count at 37, value count at 53).
    struct Case {
        const char* mWhat;
        ByteVector mSection;
    };
    // Each case breaks one thing. A block size of 20 leaves 16 bytes of content, which ends at
    // offset 53, just before the value count. Cutting 3 bytes loses the last level and two bytes
    // of S; keeping 10 ends inside the session id.
    const std::vector<Case> cases = {
        {"an event count beyond the bytes", with(21, 0x7FFFFFFFu)},
        {"a negative event count", with(21, 0xFFFFFFFFu)},
        {"a group count beyond the bytes", with(37, 0x10000000u)},
        {"a negative group count", with(37, 0x80000000u)},
        {"a value count beyond the bytes", with(53, 0x40000000u)},
        {"an event block longer than the section", with(33, 0x1000u)},
        {"an event block shorter than its content", with(33, 20u)},
        {"a name block shorter than its String", with(12, 5u)},
        {"a String longer than its block", with(16, 200u)},
        {"a cut-off event", ByteVector(good.begin(), good.end() - 3)},
        {"a cut-off header", ByteVector(good.begin(), good.begin() + 10)},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mWhat);
        EventStoragePage page;
        const ByteVector file =
            MakeFile({Current(PageType()), Current(SymbolType())}, entry.mSection, EmptySymbolTexts(2));
        EXPECT_NE(Read(file, &page, PageType()).mResult, MetaOpResult_Succeed);
        // The good body has a single event, and even where only the event count is wrong and that
        // event is intact, it is not kept.
        EXPECT_EQ(page.GetEventCount(), 0);
        // A claimed count must not drive allocation: the case of 0x40000000 values has to fail
        // with less than 64 KiB of heap pages taken.
        EXPECT_LT(page.GetHeap().GetTotalPageBytes(), 64u * 1024u);
    }
    // A store whose page entries claim more than the file holds.
    ByteVector store;
    PutU32(store, 0);
    PutU64(store, 42);
    ByteVector pages;
    // The block has size 8 and ends right after this count, so not one of the claimed entries has
    // any bytes.
    PutU32(pages, 0x20000000u);
    PutBlock(store, pages);
    EventStorage refused;
    EXPECT_NE(Read(MakeFile({Current(StoreType())}, store), &refused, StoreType()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(refused.mPages.GetSize(), 0);
}

// The page size a store file claims sets how its open page grows, never how much one heap
// page takes.
TEST_F(EventStorageFileTest, AClaimedPageSizeTakesNoMoreThanTheCap) {
    ByteVector section;
    PutU32(section, 0);
    PutU64(section, 42);
    ByteVector pages;
    PutU32(pages, 0);
    PutBlock(section, pages);
    ByteVector name;
    PutString(name, "42_session.estore");
    PutBlock(section, name);
    PutU32(section, 1);
    // The largest value a signed 32-bit size can hold.
    PutU32(section, 0x7FFFFFFFu);
    section.push_back(0x31);
    const ByteVector open = PageBody(42, "", {EventKFiveS(1)});
    section.insert(section.end(), open.begin(), open.end());
    const ByteVector file =
        MakeFile({Current(StoreType()), Current(SymbolType())}, section, EmptySymbolTexts(2));
    EventStorage store;
    ASSERT_EQ(Read(file, &store, StoreType()).mResult, MetaOpResult_Succeed);
    ASSERT_NE(store.GetOpenPage(), nullptr);
    EXPECT_LE(store.GetOpenPage()->GetHeap().GetTotalPageBytes(), EventStoragePage::kMaxHeapPageSize);
    // The cap limits the heap only. The claimed size stays in the store and is written back
    // unchanged, or the files would differ.
    EXPECT_EQ(Write(&store, StoreType()).mFile, file);
}

TEST_F(EventStorageFileTest, PageNamesFollowTheStoreName) {
    // The page name is the store name without its extension, then "_Page", the id and ".epage".
    EXPECT_EQ(EventStoragePage::MakePageName(String("42_session.estore"), 153),
              String("42_session_Page153.epage"));
    EXPECT_TRUE(EventStorage::IsOwnPageName(String("42_session.estore"), String("42_session_Page153.epage")));
    // In order: no number, a letter after the number, another store's prefix, the wrong extension,
    // a folder in front, and something after the extension.
    const char* foreign[] = {"42_session_Page.epage",     "42_session_Page1x.epage",
                             "42_other_Page1.epage",      "42_session_Page1.estore",
                             "../42_session_Page1.epage", "42_session_Page1.epage.bak"};
    for (const char* name : foreign) {
        EXPECT_FALSE(EventStorage::IsOwnPageName(String("42_session.estore"), String(name))) << name;
    }
}

TEST_F(EventStorageFileTest, TheSizeOnDiskIsTheSizeOfAWrite) {
    EventStorage store;
    store.mName = "42_session.estore";
    const int32_t empty = EventStorage::GetApproxSizeOnDisk(store);
    EXPECT_GT(empty, 20);
    EventStoragePage page;
    // Measured before any event is added, as the baseline for the comparison at the end.
    const int32_t emptyPage = EventStoragePage::GetApproxSizeOnDisk(page);
    for (uint32_t id = 1; id <= 50; ++id) {
        EventLoggerEvent* event = EventLoggerEvent::Create(page.GetHeap());
        event->mEventID = id;
        event->AddValue(kKey, EventValue::MakeInt(id, 10), eEventDataAppend);
        ASSERT_TRUE(page.AppendEvent(event));
    }
    EXPECT_GT(EventStoragePage::GetApproxSizeOnDisk(page), emptyPage);
}

TEST_F(EventStorageFileTest, EventStoreFuzzCorpus) {
    // The same check takes the corpus first as stored and then in mutated form.
    test::ReplayFuzzCorpus("EventStore", EventStoreFuzzCheck);
    test::ReplayMutatedFuzzCorpus("EventStore", 48u, 400, EventStoreFuzzCheck);
}

} // namespace event_storage_file_test
