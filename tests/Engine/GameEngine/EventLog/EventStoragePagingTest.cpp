// Storing and paging: local ids (a parent numbered before its child), the key filter, when a
// full page is handed over (main thread only) and how a flush writes it beside the store,
// what a flush without a place, or refused by the disk limits, does, and a flushed store read
// back from its files.
#include "EventStorageTestSupport.h"

#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorageIterator.h"
#include "Resources/System/SaveLoadManager.h"

#include <thread>

namespace event_storage_paging_test {

using event_storage_test::EventStorageFixture;
namespace fs = std::filesystem;

class EventStoragePagingTest : public EventStorageFixture {};

TEST_F(EventStoragePagingTest, TheFirstEventGetsIdOneAndAParentIsNumberedFirst) {
    Handle<EventStorage> handle = MakeStore("ids.estore");
    EventStorage& store = *handle.GetObject();
    store.AddEvent(mFilter, MakeEvent(900));
    ASSERT_NE(store.GetOpenPage(), nullptr);
    EXPECT_EQ(store.GetOpenPage()->GetFirstEvent()->mEventID, 1u);

    EventLoggerEvent& parent = MakeEvent(1000);
    EventLoggerEvent& child = MakeEvent(1001);
    child.SetParent(&parent);
    store.AddEvent(mFilter, child);
    EXPECT_EQ(store.GetOpenPage()->GetLastEvent()->mEventID, 3u) << "the parent took 2";
    EXPECT_EQ(store.GetLocalId(parent), 2u) << "the open parent keeps its id";
    EXPECT_EQ(store.GetOpenPage()->GetLastEvent()->GetParent(), nullptr);
    store.ForgetOpenId(parent);
    EXPECT_EQ(store.GetLocalId(parent), 4u) << "a forgotten id is handed out anew";
    child.SetParent(nullptr);
}

TEST_F(EventStoragePagingTest, TheKeyFilterKeepsOnlyPassingGroups) {
    Handle<EventStorage> handle = MakeStore("keys.estore");
    EventStorage& store = *handle.GetObject();
    mFilter.mInclude.insert(Symbol("Scene"));
    EventLoggerEvent& both = MakeEvent(1);
    both.AddValue(Symbol("Scene"), EventValue::MakeInt(7, 30), eEventDataAppend);
    store.AddEvent(mFilter, both);
    store.AddEvent(mFilter, MakeEvent(2)); // no passing key: not stored
    EventStoragePage* page = store.GetOpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetEventCount(), 1);
    EventLoggerEvent* stored = page->GetFirstEvent();
    ASSERT_EQ(stored->GetGroupCount(), 1);
    EXPECT_EQ(stored->GetFirstGroup()->mKey, Symbol("Scene"));
    EXPECT_EQ(stored->mMaxSeverity, 30) << "the severity still counts the groups left out";
}

// Events added on another thread never start a flush; the next one on the main thread does,
// and the end-of-frame flush writes the page beside the store.
TEST_F(EventStoragePagingTest, AFullPageIsHandedOverOnlyOnTheMainThread) {
    Handle<EventStorage> handle = MakeStore("42_session.estore", 5120);
    EventStorage& store = *handle.GetObject();
    uint32_t id = 1;
    while (store.GetOpenPage() == nullptr || !store.GetOpenPage()->IsFull()) {
        std::thread worker([&] { store.AddEvent(mFilter, MakeEvent(id)); });
        worker.join();
        ++id;
        ASSERT_LT(id, 10000u);
    }
    const int32_t before = store.GetOpenPage()->GetEventCount();
    for (int i = 0; i < 2; ++i) {
        std::thread worker([&] { store.AddEvent(mFilter, MakeEvent(id++)); });
        worker.join();
    }
    EXPECT_EQ(store.GetFlushingPage(), nullptr);
    EXPECT_EQ(store.GetOpenPage()->GetEventCount(), before + 2) << "both stay in the full page";

    store.AddEvent(mFilter, MakeEvent(id));
    ASSERT_NE(store.GetFlushingPage(), nullptr);
    EXPECT_EQ(store.GetOpenPage(), nullptr) << "the next event opens a new page";
    EXPECT_EQ(store.GetFlushingPage()->GetEventCount(), before + 3);

    store.FinishFlush(false);
    Settle(store);
    EXPECT_EQ(store.GetFlushingPage(), nullptr);
    ASSERT_EQ(store.mPages.GetSize(), 1);
    EXPECT_EQ(store.mPages[0].mMaxEventID, id);
    const std::string page = "42_session_Page" + std::to_string(id) + ".epage";
    EXPECT_TRUE(UserFileExists(page));
    EXPECT_TRUE(UserFileExists("42_session.estore")) << "the flush saves the store";
    EXPECT_EQ(*store.mPages[0].mhPage.GetObjectName(), Symbol(page.c_str()));
}

TEST_F(EventStoragePagingTest, AFlushWithMaxId153WritesItsPageBesideTheStore) {
    Handle<EventStorage> handle = MakeStore("42_session.estore");
    EventStorage& store = *handle.GetObject();
    store.mLastEventID = 150;
    AddEvents(store, 1, 3);
    const int32_t depth = SaveLoadManager::GetOperationDepth();
    store.ForceFlush();
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), depth + 2)
        << "the page's and the store's writes are in flight";
    Settle(store);
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), depth);
    ASSERT_EQ(store.mPages.GetSize(), 1);
    EXPECT_EQ(store.mPages[0].mMaxEventID, 153u);
    EXPECT_EQ(store.mPages.GetCapacity(), 10) << "entries grow by the larger of 10 and the capacity";
    EXPECT_TRUE(UserFileExists("42_session_Page153.epage"));
    EXPECT_EQ(store.mPages[0].mhPage.GetObject()->mFlushedNameOnDisk, String("42_session_Page153.epage"));

    // Nothing new since: a second flush does nothing.
    store.ForceFlush();
    EXPECT_EQ(store.mPages.GetSize(), 1);
    EXPECT_EQ(store.GetFlushingPage(), nullptr);
}

// The files a flush wrote read back into a store whose entries find their pages beside it.
TEST_F(EventStoragePagingTest, AFlushedStoreReadsBackFromItsFiles) {
    {
        Handle<EventStorage> handle = MakeStore("round.estore");
        EventStorage& store = *handle.GetObject();
        AddEvents(store, 1, 5);
        store.ForceFlush();
        AddEvents(store, 6, 7);
        handle.Save(); // with the open page
        Settle(store);
        HandleObjectCache::Unload(store.mPages[0].mhPage);
    }
    HandleBase old = HandleObjectCache::FindHandle(mpUser->GetAddress().MakeChild(Symbol("round.estore")));
    HandleObjectCache::Unload(old);
    old.Clear();
    mpUser->GetDirectory()->Refresh();

    Handle<EventStorage> again;
    again.SetObjectFromAddress(mpUser->GetAddress().MakeChild(Symbol("round.estore")),
                               GetMetaClassDescription<EventStorage>());
    EventStorage* store = again.GetObject();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->mPages.GetSize(), 1);
    EXPECT_EQ(store->mLastEventID, 7u);
    ASSERT_NE(store->GetOpenPage(), nullptr);
    EXPECT_EQ(store->GetOpenPage()->GetEventCount(), 2);
    std::vector<int64_t> values;
    EventStorageIterator at;
    for (store->Begin(at); at.IsValid(); at.Next()) {
        values.push_back(at.GetEvent()->GetFirstGroup()->mpFirstValue->GetInt());
    }
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(EventStoragePagingTest, AStoreWithoutAPlaceDropsItsFlushingPage) {
    EventStorage store;
    store.SetName(String("nowhere.estore"));
    AddEvents(store, 1, 2);
    store.ForceFlush();
    EXPECT_EQ(store.GetFlushingPage(), nullptr);
    EXPECT_EQ(store.mPages.GetSize(), 0);
}

// A tracked store whose page the disk limits refuse loses the page's events; its entry keeps
// an empty handle and nothing is written.
TEST_F(EventStoragePagingTest, ARefusedReservationDropsThePage) {
    Handle<EventStorage> handle = MakeStore("7_limited.estore", 5120, true);
    EventStorage& store = *handle.GetObject();
    Limits().SetLimits(0, 0, true);
    AddEvents(store, 1, 3);
    store.ForceFlush();
    Settle(store);
    ASSERT_EQ(store.mPages.GetSize(), 1);
    EXPECT_TRUE(store.mPages[0].mhPage.IsEmpty());
    EXPECT_FALSE(UserFileExists("7_limited_Page3.epage"));
    EXPECT_EQ(fs::file_size(mFolder / "user" / "7_limited.estore"), 0u) << "the store stays as created";

    // With room, both are written and recorded with their measured sizes.
    Limits().SetLimits(1 << 20, 16, true);
    AddEvents(store, 4, 5);
    store.ForceFlush();
    Settle(store);
    EXPECT_TRUE(UserFileExists("7_limited_Page5.epage"));
    EXPECT_TRUE(UserFileExists("7_limited.estore"));
    ASSERT_EQ(Limits().GetRecordedFiles().size(), 2u);
    EXPECT_EQ(Limits().GetRecordedFiles()[0].mName, String("7_limited_Page5.epage"));
    EXPECT_EQ(Limits().GetRecordedFiles()[1].mName, String("7_limited.estore"));
    EXPECT_GT(Limits().GetRecordedBytes(), 0u);
}

// A store unloaded with a flush still pending lets the page go with it; it is not read back
// while it is being let go.
TEST_F(EventStoragePagingTest, UnloadingAStoreWithAPendingFlushDropsThePage) {
    Handle<EventStorage> handle = MakeStore("gone.estore");
    EventStorage& store = *handle.GetObject();
    AddEvents(store, 1, 2);
    handle.Save();
    store.ForceFlush(); // waits behind the save in flight
    ASSERT_NE(store.GetFlushingPage(), nullptr);
    store.WaitForSave();
    HandleBase record = handle;
    handle.Clear();
    EXPECT_TRUE(HandleObjectCache::Unload(record));
    EXPECT_FALSE(record.IsLoaded());
    EXPECT_FALSE(UserFileExists("gone_Page2.epage"));
}

TEST_F(EventStoragePagingTest, ACopiedPageHasItsOwnEvents) {
    EventStoragePage page;
    EventLoggerEvent* event = EventLoggerEvent::Create(page.GetHeap());
    event->mEventID = 4;
    event->AddValue(kValueKey, EventValue::MakeInt(9, 10), eEventDataAppend);
    ASSERT_TRUE(page.AppendEvent(event));
    EventStoragePage copy(page);
    ASSERT_EQ(copy.GetEventCount(), 1);
    EXPECT_NE(copy.GetFirstEvent(), page.GetFirstEvent());
    EXPECT_EQ(copy.FindEvent(4)->GetFirstGroup()->mpFirstValue->GetInt(), 9);
    EXPECT_EQ(copy.GetFirstEvent()->GetHeap(), &copy.GetHeap());
}

} // namespace event_storage_paging_test

namespace event_storage_paging_test {

// A store's storage can be replaced: the old one loses the store's lock, the new one gains it,
// and events closed afterwards reach the new one only.
TEST_F(EventStoragePagingTest, SettingAStoresStorageMovesItsLockAndItsEvents) {
    EventLog::CreateRegistry();
    Handle<EventStorage> first = MakeStore("first.estore");
    Handle<EventStorage> second = MakeStore("second.estore");
    const int32_t firstLocks = first.GetHandleObjectInfo()->GetLockCount();
    const int32_t secondLocks = second.GetHandleObjectInfo()->GetLockCount();
    auto logOne = [this] {
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(kValueKey, 1, 10, eEventDataAppend);
        EventLog::EndEvent();
    };
    auto stored = [](Handle<EventStorage>& handle) {
        const EventStoragePage* page = handle.GetObject()->GetOpenPage();
        return page != nullptr ? page->GetEventCount() : 0;
    };
    {
        EventLog_Store log(first, {}, {});
        EXPECT_EQ(first.GetHandleObjectInfo()->GetLockCount(), firstLocks + 1);
        logOne();
        log.SetStorage(second);
        EXPECT_EQ(log.GetStorage().GetHandleObjectInfo(), second.GetHandleObjectInfo());
        EXPECT_EQ(first.GetHandleObjectInfo()->GetLockCount(), firstLocks);
        EXPECT_EQ(second.GetHandleObjectInfo()->GetLockCount(), secondLocks + 1);
        logOne();
        logOne();
        EXPECT_EQ(stored(first), 1);
        EXPECT_EQ(stored(second), 2);
    }
    EXPECT_EQ(second.GetHandleObjectInfo()->GetLockCount(), secondLocks);
    EventLog::DestroyRegistry();
}

} // namespace event_storage_paging_test
