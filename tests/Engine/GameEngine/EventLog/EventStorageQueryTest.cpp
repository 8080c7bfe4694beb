// Queries and maintenance of stored events: look-up by id, iteration across saved pages and
// the open page in both directions, range deletion (pages left empty lose their entries and
// files), trimming, and the copy and delete operations of stores and pages.
#include "EventStorageTestSupport.h"

#include "GameEngine/EventLog/EventStorageIterator.h"

#include <filesystem>
#include <vector>

namespace event_storage_query_test {

namespace fs = std::filesystem;

using event_storage_test::EventStorageFixture;

class EventStorageQueryTest : public EventStorageFixture {
protected:
    // A store in "<User>/" with saved pages ending at each of lastIds, then openEvents events
    // in its open page; every event holds its own id as its value.
    Handle<EventStorage> MakePagedStore(const char* name, const std::vector<uint32_t>& lastIds,
                                        uint32_t openEvents) {
        Handle<EventStorage> handle = MakeStore(name);
        EventStorage& store = *handle.GetObject();
        uint32_t next = 1;
        for (uint32_t last : lastIds) {
            AddEvents(store, next, last);
            // A flush waits for the store's previous save; WaitFlush completes it.
            store.ForceFlush();
            store.WaitFlush();
            next = last + 1;
        }
        if (openEvents > 0) {
            AddEvents(store, next, next + openEvents - 1);
        }
        Settle(store);
        return handle;
    }

    static std::vector<uint32_t> IdsForward(EventStorage& store) {
        std::vector<uint32_t> ids;
        EventStorageIterator at;
        for (store.Begin(at); at.IsValid(); at.Next()) {
            ids.push_back(at.GetEvent()->mEventID);
        }
        return ids;
    }

    static std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
        std::vector<uint32_t> ids;
        for (uint32_t id = first; id <= last; ++id) {
            ids.push_back(id);
        }
        return ids;
    }
};

TEST_F(EventStorageQueryTest, FindEventLooksInThePageThatHoldsTheId) {
    Handle<EventStorage> handle = MakePagedStore("find.estore", {4, 12}, 3);
    EventStorage& store = *handle.GetObject();
    EXPECT_EQ(store.FindEvent(0), nullptr);
    EXPECT_EQ(store.FindEvent(16), nullptr) << "above the last id";
    for (uint32_t id : {1u, 4u, 5u, 12u, 13u, 15u}) {
        EventLoggerEvent* event = store.FindEvent(id);
        ASSERT_NE(event, nullptr) << id;
        EXPECT_EQ(event->mEventID, id);
    }
}

TEST_F(EventStorageQueryTest, DeleteRangeTouchesOnlyThePagesThatHoldTheRange) {
    Handle<EventStorage> handle = MakePagedStore("range.estore", {4, 12, 20}, 2);
    EventStorage& store = *handle.GetObject();
    store.DeleteRange(5, 10);
    std::vector<uint32_t> expected = Range(1, 4);
    for (uint32_t id : {11u, 12u}) {
        expected.push_back(id);
    }
    for (uint32_t id : Range(13, 22)) {
        expected.push_back(id);
    }
    EXPECT_EQ(IdsForward(store), expected);
    EXPECT_EQ(store.mPages.GetSize(), 3);
    EXPECT_EQ(store.mLastEventID, 22u) << "ids are not changed";

    // A page whose first event is the whole range.
    store.DeleteRange(11, 11);
    store.DeleteRange(12, 12);
    EXPECT_EQ(store.FindEvent(12), nullptr);
    ASSERT_EQ(store.mPages.GetSize(), 2) << "the emptied page lost its entry";
    EXPECT_EQ(store.mPages[1].mMaxEventID, 20u);
    EXPECT_FALSE(UserFileExists("range_Page12.epage")) << "and its file";
    EXPECT_TRUE(UserFileExists("range_Page4.epage"));

    // A range that runs into the open page empties it; emptied pages go.
    store.DeleteRange(1, 100);
    EXPECT_TRUE(IdsForward(store).empty());
    EXPECT_EQ(store.mPages.GetSize(), 0);
    EXPECT_FALSE(UserFileExists("range_Page4.epage"));
    EXPECT_FALSE(UserFileExists("range_Page20.epage"));
    EXPECT_EQ(store.GetOpenPage()->GetEventCount(), 0);
}

TEST_F(EventStorageQueryTest, IterationCrossesPagesInBothDirections) {
    {
        Handle<EventStorage> handle = MakePagedStore("open-only.estore", {}, 3);
        EventStorage& store = *handle.GetObject();
        EXPECT_EQ(IdsForward(store), Range(1, 3));
        EventStorageIterator at;
        store.Last(at);
        ASSERT_TRUE(at.IsValid());
        EXPECT_EQ(at.GetEvent()->mEventID, 3u);
        at.Next();
        EXPECT_FALSE(at.IsValid()) << "ends after the last event";
    }
    Handle<EventStorage> handle = MakePagedStore("two.estore", {3, 6}, 0);
    EventStorage& store = *handle.GetObject();
    EventStorageIterator at;
    store.Last(at);
    ASSERT_TRUE(at.IsValid());
    EXPECT_EQ(at.GetEvent()->mEventID, 6u) << "the last event of the second page";
    HandleObjectInfo* secondPage = store.mPages[1].mhPage.GetHandleObjectInfo();
    EXPECT_EQ(secondPage->GetLockCount(), 1) << "the page it rests on is locked";
    at.Prev();
    at.Prev();
    ASSERT_EQ(at.GetEvent()->mEventID, 4u);
    at.Prev();
    ASSERT_TRUE(at.IsValid());
    EXPECT_EQ(at.GetEvent()->mEventID, 3u) << "the last event of the first page";
    EXPECT_EQ(secondPage->GetLockCount(), 0);
    at.End();
    EXPECT_EQ(store.mPages[0].mhPage.GetHandleObjectInfo()->GetLockCount(), 0);

    EventStorageIterator first;
    EventStorageIterator again;
    store.Begin(first);
    store.Begin(again);
    EXPECT_TRUE(first.Equals(again));
    again.Next();
    EXPECT_FALSE(first.Equals(again));
}

TEST_F(EventStorageQueryTest, TrimFreesTheOldestHeapPagesWithTheirEvents) {
    EventStoragePage page(1024);
    uint32_t id = 1;
    while (!page.IsFull()) {
        EventLoggerEvent* event = EventLoggerEvent::Create(page.GetHeap());
        event->mEventID = id++;
        event->AddValue(kValueKey, EventValue::MakeInt(1, 10), eEventDataAppend);
        ASSERT_TRUE(page.AppendEvent(event));
    }
    const int32_t pages = page.GetHeap().GetPageCount();
    page.Trim(false);
    EXPECT_LT(page.GetHeap().GetPageCount(), pages);
    EXPECT_FALSE(page.IsFull());
    ASSERT_GT(page.GetEventCount(), 0);
    EXPECT_GT(page.GetFirstEvent()->mEventID, 1u) << "the oldest events went with their memory";
    EXPECT_EQ(page.FindEvent(1), nullptr);
    EXPECT_NE(page.FindEvent(id - 1), nullptr);
    page.Trim(true);
    EXPECT_EQ(page.GetEventCount(), 0);
    EXPECT_EQ(page.FindEvent(id - 1), nullptr);
}

TEST_F(EventStorageQueryTest, ACopiedStoreHasItsOwnPagesAndFiles) {
    Handle<EventStorage> handle = MakePagedStore("orig.estore", {2, 4}, 1);
    HandleBase source = handle;
    ASSERT_TRUE(
        HandleObjectCache::CopyResource(source, mpUser->GetAddress().MakeChildString(String("copy.estore"))));
    HandleBase copied = HandleObjectCache::FindHandle(mpUser->GetAddress().MakeChild(Symbol("copy.estore")));
    auto* copy = static_cast<EventStorage*>(copied.GetObject());
    ASSERT_NE(copy, nullptr);
    Settle(*copy);
    EXPECT_TRUE(UserFileExists("copy.estore"));
    EXPECT_TRUE(UserFileExists("copy_Page2.epage"));
    EXPECT_TRUE(UserFileExists("copy_Page4.epage"));
    EXPECT_EQ(copy->mName, String("copy.estore"));
    EXPECT_EQ(IdsForward(*copy), Range(1, 5));
    EXPECT_NE(copy->GetOpenPage(), handle.GetObject()->GetOpenPage());
}

TEST_F(EventStorageQueryTest, ACopyWhosePageCannotBeCopiedSavesNoStore) {
    Handle<EventStorage> handle = MakePagedStore("broken.estore", {2, 4, 6}, 0);
    EventStorage& store = *handle.GetObject();
    // The second page can be read from nowhere any more.
    HandleObjectCache::Unload(store.mPages[1].mhPage);
    fs::remove(mFolder / "user" / "broken_Page4.epage");
    mpUser->GetDirectory()->Refresh();
    HandleBase source = handle;
    EXPECT_FALSE(
        HandleObjectCache::CopyResource(source, mpUser->GetAddress().MakeChildString(String("c2.estore"))));
    EXPECT_FALSE(UserFileExists("c2.estore"));
    EXPECT_FALSE(UserFileExists("c2_Page2.epage")) << "the page copied before the failure went again";
    EXPECT_TRUE(UserFileExists("broken_Page2.epage"));
}

// Deleting a store deletes its own page files and nothing else, also when its file names a
// foreign file among its pages.
TEST_F(EventStorageQueryTest, DeletingAStoreLeavesForeignFiles) {
    Handle<EventStorage> handle = MakePagedStore("gone.estore", {2, 4}, 0);
    EventStorage& store = *handle.GetObject();
    // A hostile entry: a page handle naming another file of the folder.
    WriteUserFile("victim.save", "keep me");
    EventStorage::PageEntry foreign;
    foreign.mhPage.SetObjectFromAddress(mpUser->GetAddress().MakeChild(Symbol("victim.save")),
                                        GetMetaClassDescription<EventStoragePage>());
    foreign.mMaxEventID = 4;
    store.mPages.Push(foreign);
    // The store is written; the entry's own save fails, as the file is no page.
    EXPECT_FALSE(handle.Save());
    Settle(store);
    // Read back from the file: the foreign entry is dropped.
    HandleBase old = handle;
    handle.Clear();
    HandleObjectCache::Unload(old);
    old.Clear();
    mpUser->GetDirectory()->Refresh();
    Handle<EventStorage> again;
    again.SetObjectFromAddress(mpUser->GetAddress().MakeChild(Symbol("gone.estore")),
                               GetMetaClassDescription<EventStorage>());
    ASSERT_NE(again.GetObject(), nullptr);
    EXPECT_EQ(again.GetObject()->mPages.GetSize(), 2);
    HandleBase doomed = again;
    again.Clear();
    EXPECT_TRUE(HandleObjectCache::DeleteResource(doomed));
    EXPECT_FALSE(UserFileExists("gone.estore"));
    EXPECT_FALSE(UserFileExists("gone_Page2.epage"));
    EXPECT_FALSE(UserFileExists("gone_Page4.epage"));
    EXPECT_TRUE(UserFileExists("victim.save"));
    EXPECT_EQ(FileBytes("user/victim.save"), "keep me");
}

// A store file copied under another name names the pages of the store it was written for:
// read under the other name it keeps none of them, and its range deletion leaves them.
TEST_F(EventStorageQueryTest, AStoreReadUnderAnotherNameKeepsNoPages) {
    {
        Handle<EventStorage> handle = MakePagedStore("other.estore", {2}, 0);
        handle.Save();
        Settle(*handle.GetObject());
    }
    fs::copy_file(mFolder / "user" / "other.estore", mFolder / "user" / "mine.estore");
    mpUser->GetDirectory()->Refresh();
    Handle<EventStorage> mine;
    mine.SetObjectFromAddress(mpUser->GetAddress().MakeChild(Symbol("mine.estore")),
                              GetMetaClassDescription<EventStorage>());
    EventStorage* store = mine.GetObject();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->mPages.GetSize(), 1);
    EXPECT_TRUE(store->mPages[0].mhPage.IsEmpty());
    store->DeleteRange(1, 100);
    EXPECT_TRUE(UserFileExists("other_Page2.epage"));
}

} // namespace event_storage_query_test
