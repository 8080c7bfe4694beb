// Event log stores and session logs, driven through the event-log script functions: named
// logs and their filters, pausing, values merged by the script calls, queries, range deletion
// and pruning after a marker event (tables of cases), the store registry's replacement of a
// registered name and removal with a flush pending, and session logs in the user folder.
#include "EventStorageTestSupport.h"

#include "Core/Thread/Thread.h"
#include "Engine/GameEngine/Script/ScriptBindingVocabulary.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/EngineCommands.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "GameEngine/EventLog/EventLogStoreRegistry.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorageIterator.h"
#include "GameEngine/EventLog/SessionEventLog.h"
#include "GameEngine/EventLog/SessionEventLogManager.h"
#include "GameEngine/Script/ScriptManager.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>

namespace event_log_store_test {

using event_storage_test::EventStorageFixture;

class EventLogStoreTest : public EventStorageFixture {
protected:
    void SetUp() override {
        EventStorageFixture::SetUp();
        mbOwnLogRegistry = EventLogRegistry::Get() == nullptr;
        EventLog::CreateRegistry();
        EventLogStoreRegistry::Create();
        SessionEventLogManager::Create();
        Limits().SetLimits(1 << 24, 1000, true);
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        EventLogStoreRegistry::Destroy();
        SessionEventLogManager::Destroy();
        if (mbOwnLogRegistry) {
            EventLog::DestroyRegistry();
        }
        EngineRun::SetCommandLine(nullptr);
        EventStorageFixture::TearDown();
    }

    std::string Call(const std::string& code) { return script_api_test::CallText(mpState, code); }

    // The ids of the stored events of the log's storage, in order, as "1,2,3".
    std::string StoredIds(const char* log) {
        EventLog_Store* store = EventLogStoreRegistry::Get()->Find(String(log));
        if (store == nullptr || store->GetLoadedStorage() == nullptr) {
            return "none";
        }
        std::string ids;
        EventStorageIterator at;
        for (store->GetLoadedStorage()->Begin(at); at.IsValid(); at.Next()) {
            ids += (ids.empty() ? "" : ",") + std::to_string(at.GetEvent()->mEventID);
        }
        return ids;
    }

    // A log "t" over a storage in the user folder, with events whose values the code logs.
    void MakeLog(const char* tags = "{}") {
        MakeStore("t.estore");
        ASSERT_EQ(Call(std::string("EventLogCreate('t', ") + tags + ", 't.estore')"), "");
        ASSERT_EQ(Call("return EventLogActive('t')"), "boolean:true");
    }

    bool mbOwnLogRegistry = false;
    lua_State* mpState = nullptr;
};

TEST_F(EventLogStoreTest, EveryEventLogFunctionIsBuilt) {
    for (const script_binding_vocabulary::VocabularyGroup& group : script_binding_vocabulary::kVocabulary) {
        if (group.mId != eScriptGroup_EventLogsAndSessionLogs) {
            continue;
        }
        for (const char* name : group.mNames) {
            lua_getglobal(mpState, name);
            EXPECT_EQ(lua_type(mpState, -1), LUA_TFUNCTION) << name;
            lua_pop(mpState, 1);
        }
    }
}

TEST_F(EventLogStoreTest, NamedLogsKeepTheirFiltersUntilWidened) {
    MakeLog("{'Scene'}");
    // A second create of the name keeps the log and its filters.
    EXPECT_EQ(Call("EventLogCreate('t', {'Other'})"), "");
    EventLog_Store* store = EventLogStoreRegistry::Get()->Find(String("t"));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetEventFilter().mInclude.size(), 1u);
    EXPECT_TRUE(store->GetKeyFilter().mInclude.contains(Symbol("Scene")));
    Call("EventLogAddTags('t', {'Other', 'Scene'}, {'Third'})");
    EXPECT_EQ(store->GetEventFilter().mInclude.size(), 2u);
    EXPECT_EQ(store->GetKeyFilter().mInclude.size(), 2u);
    Call("EventLogAddTags('nobody', {'X'}, {'Y'})");

    Call("EventLogBeginEvent() EventLogAddData('Scene', 'Room') EventLogAddData('Unkept', 2) "
         "EventLogEndEvent()");
    Call("EventLogBeginEvent() EventLogAddData('Unkept', 2) EventLogEndEvent()");
    EXPECT_EQ(StoredIds("t"), "1");
    EXPECT_EQ(Call("local r = QueryEventLog('t.estore', {{tag = 'Unkept'}}) return #r"), "number:0");
    EXPECT_EQ(Call("EventLogRemove('t') return EventLogActive('t')"), "boolean:false");
    EXPECT_EQ(Call("EventLogRemove('t')"), "");
}

TEST_F(EventLogStoreTest, AnEmptyTagTableKeepsEveryEventAndGroup) {
    MakeLog();
    Call("EventLogBeginEvent() EventLogAddData('A', 1) EventLogAddData('B', 'x') EventLogEndEvent()");
    EXPECT_EQ(Call("local r = QueryEventLog('t.estore', {{tag = 'A'}, {tag = 'B'}}) return #r"), "number:2");
}

// Without a storage argument the log's storage lives only in the memory cache.
TEST_F(EventLogStoreTest, ALogWithoutAStorageKeepsItsEventsInMemory) {
    Call("EventLogCreate('mem', {})");
    EXPECT_EQ(Call("return EventLogActive('mem')"), "boolean:true");
    Call("CreateEventLogEvent('A', 7)");
    EXPECT_EQ(StoredIds("mem"), "1");
    EXPECT_EQ(Call("return GetLastEventLogEvent('cvcache:mem.estore').id"), "number:1");
    EXPECT_FALSE(UserFileExists("mem.estore"));
}

TEST_F(EventLogStoreTest, APausedLogStoresNothing) {
    MakeLog();
    EXPECT_EQ(Call("return EventLogIsPaused('t'), EventLogIsPaused('nobody')"),
              "boolean:false | boolean:false");
    Call("CreateEventLogEvent('A', 1)");
    Call("EventLogSetPaused('t', true) CreateEventLogEvent('A', 2)");
    EXPECT_EQ(Call("return EventLogIsPaused('t')"), "boolean:true");
    Call("EventLogSetPaused('t', false) CreateEventLogEvent('A', 3)");
    EXPECT_EQ(Call("local r = QueryEventLog('t.estore', {{tag = 'A'}}) return #r, r[1].data, r[2].data"),
              "number:2 | number:1 | number:3");
}

// Values added by the script calls merge as their modes say: numbers add up, Symbols stay
// side by side unless equal.
TEST_F(EventLogStoreTest, ScriptValuesMergeByKind) {
    MakeLog();
    struct Case {
        const char* mAdds;
        const char* mExpected;
    };
    const Case cases[] = {
        {"EventLogAddData('K', 1) EventLogAddData('K', 1)", "number:1 | number:2"},
        {"EventLogAddData('K', 'a') EventLogAddData('K', 'b')", "number:2 | string:a"},
        {"EventLogAddData('K', 'a') EventLogAddData('K', 'a')", "number:1 | string:a"},
    };
    for (const Case& test : cases) {
        Call("EventLogBeginEvent() " + std::string(test.mAdds) + " EventLogEndEvent()");
        const std::string code = "local e = GetLastEventLogEvent('t.estore') local d = e.data[1].data "
                                 "return #e.data, type(d) == 'number' and d or 'a'";
        EXPECT_EQ(Call(code), test.mExpected) << test.mAdds;
    }
    EXPECT_EQ(Call("EventLogAddData('K', 1)"), "") << "without an open event nothing is recorded";
}

TEST_F(EventLogStoreTest, QueriesSelectRowsByTagAndValue) {
    MakeLog();
    Call("EventLogBeginEvent() EventLogAddData('K', 3) EventLogAddData('L', 'x') EventLogEndEvent()");
    Call("EventLogBeginEvent() EventLogAddData('K', 4) EventLogEndEvent()");
    Call("EventLogBeginEvent() EventLogAddData('K', 3) EventLogEndEvent()");
    struct Case {
        const char* mFilter;
        const char* mRows; // id=value, in order
    };
    const Case cases[] = {
        {"", ""},
        {"{}", ""},
        {"{{tag = 'K'}}", "1=3,2=4,3=3"},
        {"{{tag = 'K', data = 3}}", "1=3,3=3"},
        {"{{tag = 'K', data = 3}, {tag = 'K', data = 4}}", "1=3,2=4,3=3"},
        {"{{tag = 'K', data = 4}, {tag = 'K'}}", "1=3,2=4,2=4,3=3"},
        {"{{tag = 'Nothing'}}", ""},
        {"{{data = 3}}", ""},
        {"{'junk', {tag = 'K', data = 4, other = 1}}", "2=4"},
    };
    for (const Case& test : cases) {
        const std::string filter = std::string(test.mFilter).empty() ? "" : std::string(", ") + test.mFilter;
        const std::string code =
            "local r = QueryEventLog('t.estore'" + filter +
            ") local t = {} for i, row in ipairs(r) do "
            "t[#t + 1] = row.id .. '=' .. (type(row.data) == 'number' and row.data or 's') end "
            "return table.concat(t, ',')";
        EXPECT_EQ(Call(code), std::string("string:") + test.mRows) << test.mFilter;
    }
    EXPECT_EQ(Call("return type(QueryEventLog('missing.estore', {{tag = 'K'}}))"), "string:table");
    EXPECT_EQ(Call("return GetLastEventLogEvent('missing.estore')"), "nil:");
}

TEST_F(EventLogStoreTest, RangesAndMarkersDeleteTheRightEvents) {
    struct Case {
        const char* mCode;
        const char* mLeft;
    };
    const Case cases[] = {
        {"DeleteEventsInRange('t.estore', 5)", "1,2,3,4"},
        {"DeleteEventsInRange('t.estore', 5, 7)", "1,2,3,4,8,9,10"},
        {"DeleteEventsInRange('t.estore', 5, -1)", "1,2,3,4"},
        {"DeleteAllEventsAfterEvent('t.estore', 'M', 'mark')", "1,2,3,4,5,6"},
        {"DeleteAllEventsAfterEvent('t.estore', 'M', 'mark', true)", "1,2,3,4,5"},
        {"DeleteAllEventsAfterEvent('t.estore', 'M', 'absent')", "1,2,3,4,5,6,7,8,9,10"},
        {"DeleteAllEventsAfterEvent('t.estore', 'M', 'absent', true)", "1,2,3,4,5,6,7,8,9,10"},
        {"DeleteEventsInRange('missing.estore', 1)", "1,2,3,4,5,6,7,8,9,10"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mCode);
        Call("EventLogRemove('t')");
        HandleBase old = HandleObjectCache::FindHandle(mpUser->GetAddress().MakeChild(Symbol("t.estore")));
        HandleObjectCache::Unload(old);
        old.Clear();
        std::filesystem::remove(mFolder / "user" / "t.estore");
        mpUser->GetDirectory()->Refresh();
        MakeLog();
        // Ten events; the sixth and the eighth hold the marker.
        Call("for i = 1, 10 do EventLogBeginEvent() EventLogAddData('N', i) "
             "if i == 6 or i == 8 then EventLogAddData('M', 'mark') end EventLogEndEvent() end");
        Call(test.mCode);
        EXPECT_EQ(StoredIds("t"), test.mLeft);
    }
}

TEST_F(EventLogStoreTest, UploadStateIsPlainState) {
    EXPECT_EQ(Call("return UploadEventLog(1, 2)"), "number:1 | number:2");
    EXPECT_EQ(Call("return UploadEventLogResource('x')"), "boolean:false");
    EXPECT_EQ(Call("return RegisterEventLogForUpload('a')"), "boolean:true");
    Call("SessionLogUploadSetEnabled(true)");
    EXPECT_TRUE(SessionEventLogManager::Get()->IsUploadEnabled());
    Call("SetEventLogUploadEnable(false)");
    EXPECT_FALSE(SessionEventLogManager::Get()->IsUploadEnabled());
    EXPECT_EQ(Call("return SessionLogProcess(true), ProcessLogsForUpload(false)"),
              "boolean:false | boolean:false");
    EXPECT_EQ(SessionEventLogManager::Get()->GetRegisteredLogs().size(), 1u);
}

// Adding over a registered name removes the old store, which then is no event log any more.
TEST_F(EventLogStoreTest, AddingOverARegisteredNameRemovesTheOldStore) {
    Handle<EventStorage> first = MakeStore("a.estore");
    Handle<EventStorage> second = MakeStore("b.estore");
    EventLogStoreRegistry& registry = *EventLogStoreRegistry::Get();
    const int32_t logs = EventLogRegistry::Get()->GetCount();
    registry.Add(String("x"), first, {}, {});
    registry.Add(String("x"), second, {}, {});
    EXPECT_EQ(EventLogRegistry::Get()->GetCount(), logs + 1);
    EXPECT_EQ(registry.Find(String("x"))->GetStorage().GetObject(), second.GetObject());
    EXPECT_EQ(first.GetHandleObjectInfo()->GetLockCount(), 0) << "the old store let its storage go";
}

TEST_F(EventLogStoreTest, RemovingAStoreCompletesItsPendingFlush) {
    Handle<EventStorage> handle = MakeStore("f.estore");
    EventLogStoreRegistry::Get()->Add(String("f"), handle, {}, {});
    Call("for i = 1, 3 do CreateEventLogEvent('A', i) end");
    EventStorage& storage = *handle.GetObject();
    handle.Save(); // a save in flight keeps the flush below pending
    storage.ForceFlush();
    ASSERT_NE(storage.GetFlushingPage(), nullptr) << "the flush waits for the save";
    EXPECT_TRUE(storage.mPages.IsEmpty());
    EventLogStoreRegistry::Get()->Remove(String("f"));
    EXPECT_EQ(storage.GetFlushingPage(), nullptr);
    ASSERT_EQ(storage.mPages.GetSize(), 1);
    EXPECT_EQ(storage.mPages[0].mMaxEventID, 3u);
    Settle(storage);
    EXPECT_TRUE(UserFileExists("f_Page3.epage"));
}

TEST_F(EventLogStoreTest, SessionLogsLiveInTheUserFolder) {
    const std::string boot = std::to_string(EventStorage::GetSessionIdForNewObjects());
    EXPECT_EQ(SessionEventLog::MakeLogName(String("session")), String((boot + "_session").c_str()));
    EXPECT_EQ(Call("return EventLogGetActiveSessionLogName()"), "nil:");
    EXPECT_EQ(Call("return CreateSessionEventLog('session', {}, {})"), "boolean:true");
    EXPECT_TRUE(UserFileExists(boot + "_session.estore"));
    EXPECT_EQ(Call("return EventLogGetActiveSessionLogName()"), "string:" + boot + "_session");
    EXPECT_EQ(Call("return GetSessionEventLogName('x')"), "string:" + boot + "_x");
    // Only "Time On Boot" is included: the start event is kept, a Scene event is not.
    Call("CreateEventLogEvent('Scene', 'Room')");
    const std::string log = boot + "_session";
    EXPECT_EQ(StoredIds(log.c_str()), "1");

    // With Scene in both sets: Scene and "Time On Boot" events, and only those groups.
    EXPECT_EQ(Call("return CreateSessionEventLog('scenes', {'Scene'}, {'Scene'})"), "boolean:true");
    Call("EventLogBeginEvent() EventLogAddData('Scene', 'Room') EventLogAddData('Other', 1) "
         "EventLogEndEvent()");
    Call("CreateEventLogEvent('Other', 2)");
    const std::string scenes = boot + "_scenes";
    EXPECT_EQ(StoredIds(scenes.c_str()), "1,2");
    EXPECT_EQ(Call("local e = GetLastEventLogEvent('" + scenes + ".estore') return #e.data"), "number:1");
}

TEST_F(EventLogStoreTest, SessionLogsNeedARunWithoutACommandLineAndASafeName) {
    EngineRun::SetCommandLine("-x");
    EXPECT_EQ(Call("return CreateSessionEventLog('session', {}, {})"), "boolean:false");
    EngineRun::SetCommandLine(nullptr);
    const char* names[] = {
        "",   "../x", "a/b", "a\\\\b",
        ".x", "a:b",  "a b", "0123456789012345678901234567890123456789012345678901234567890123456789"};
    for (const char* name : names) {
        EXPECT_EQ(Call(std::string("return CreateSessionEventLog('") + name + "', {}, {})"), "boolean:false")
            << name;
    }
    EXPECT_EQ(EventLogStoreRegistry::Get()->GetCount(), 0);
}

struct StoreThreadWork {
    int32_t mEvents = 0;
    std::atomic<int32_t>* mpStarted = nullptr;
    int32_t mThreads = 0;
};

// Each event holds a child that closes first, so the parent is numbered on the child's behalf
// while still open.
void CloseEventsIntoTheStore(void* userData) {
    auto* work = static_cast<StoreThreadWork*>(userData);
    work->mpStarted->fetch_add(1);
    while (work->mpStarted->load() < work->mThreads) {
    }
    const Symbol key("Thread");
    for (int32_t i = 0; i < work->mEvents; ++i) {
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(key, i, 10, eEventDataAppend);
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(key, 1, 10, eEventDataAdd);
        EventLog::EndEvent();
        EventLog::EndEvent();
    }
}

// Engine threads close events into one store while the main thread walks the store, ends
// frames (where full pages are written) and looks events up: every event is stored once,
// with its own id (run under the thread sanitizer as well).
TEST_F(EventLogStoreTest, ThreadsCloseEventsWhileTheMainThreadWalksTheStore) {
    Handle<EventStorage> handle = MakeStore("threads.estore", 1024);
    EventLogStoreRegistry::Get()->Add(String("threads"), handle, {}, {});
    EventStorage& storage = *handle.GetObject();
    constexpr int32_t kThreads = 4;
    constexpr int32_t kEvents = 400;
    std::atomic<int32_t> started{0};
    StoreThreadWork work[kThreads];
    std::unique_ptr<Thread> threads[kThreads];
    for (int32_t i = 0; i < kThreads; ++i) {
        work[i] = StoreThreadWork{kEvents, &started, kThreads};
        ThreadCreateParams params;
        params.mName = String("EventLogStoreTest");
        params.mpEntry = &CloseEventsIntoTheStore;
        params.mpUserData = &work[i];
        params.mStackSize = 0x10000;
        threads[i].reset(Thread::Create(params));
        ASSERT_NE(threads[i], nullptr);
    }
    int32_t walks = 0;
    while (started.load() < kThreads || walks < 200) {
        EventStorageIterator at;
        for (storage.Begin(at); at.IsValid(); at.Next()) {
        }
        storage.FindEvent(static_cast<uint32_t>(walks + 1));
        // A main-thread event hands a full page over; the frame's end writes it.
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(Symbol("Main"), walks, 10, eEventDataAppend);
        EventLog::EndEvent();
        EventLog::FlushAll();
        Settle(storage);
        ++walks;
    }
    for (auto& thread : threads) {
        thread->Join();
    }
    storage.ForceFlush();
    storage.WaitFlush();
    Settle(storage);
    std::set<uint32_t> ids;
    int32_t count = 0;
    EventStorageIterator at;
    for (storage.Begin(at); at.IsValid(); at.Next()) {
        ids.insert(at.GetEvent()->mEventID);
        ++count;
    }
    const int32_t total = kThreads * kEvents * 2 + walks;
    EXPECT_EQ(count, total);
    EXPECT_EQ(ids.size(), static_cast<size_t>(total)) << "every id once";
    EXPECT_EQ(*ids.rbegin(), static_cast<uint32_t>(total));
    EXPECT_GT(storage.mPages.GetSize(), 1);
}

struct ChurnWork {
    std::atomic<bool>* mpStop = nullptr;
    std::atomic<int32_t>* mpStarted = nullptr;
};

void CloseEventsUntilStopped(void* userData) {
    auto* work = static_cast<ChurnWork*>(userData);
    work->mpStarted->fetch_add(1);
    const Symbol key("Tag0");
    while (!work->mpStop->load()) {
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(key, 1, 10, eEventDataAppend);
        EventLog::EndEvent();
    }
}

// Engine threads close events without pause while the main thread runs the given script
// rounds; the threads reach every registered log under the event log registry's lock.
template <class Round>
void WithThreadsClosingEvents(int32_t rounds, Round&& round) {
    constexpr int32_t kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> started{0};
    ChurnWork work[kThreads];
    std::unique_ptr<Thread> threads[kThreads];
    for (int32_t i = 0; i < kThreads; ++i) {
        work[i] = ChurnWork{&stop, &started};
        ThreadCreateParams params;
        params.mName = String("EventLogChurnTest");
        params.mpEntry = &CloseEventsUntilStopped;
        params.mpUserData = &work[i];
        params.mStackSize = 0x10000;
        threads[i].reset(Thread::Create(params));
        ASSERT_NE(threads[i], nullptr);
    }
    while (started.load() < kThreads) {
    }
    for (int32_t index = 0; index < rounds; ++index) {
        round(index);
        EventLog::FlushAll();
    }
    stop.store(true);
    for (auto& thread : threads) {
        thread->Join();
    }
}

// A log made by a script while engine threads close events: the threads must not reach the
// log before it is built, with its filters and storage (run under the thread sanitizer).
TEST_F(EventLogStoreTest, ALogMadeWhileThreadsCloseEventsIsWholeBeforeTheyReachIt) {
    MakeStore("churn.estore", 1024);
    WithThreadsClosingEvents(40, [&](int32_t index) {
        const std::string name = "made" + std::to_string(index);
        Call("EventLogCreate('" + name + "', {'Tag0'}, 'churn.estore')");
    });
    EXPECT_EQ(EventLogStoreRegistry::Get()->GetCount(), 40);
}

// Widening a log's filters while engine threads close events into it: the threads read the
// filter sets while the script inserts into them (run under the thread sanitizer).
TEST_F(EventLogStoreTest, WideningFiltersWhileThreadsCloseEventsDoesNotRaceThem) {
    MakeStore("churn.estore", 1024);
    Call("EventLogCreate('churn', {'Tag0'}, 'churn.estore')");
    WithThreadsClosingEvents(200, [&](int32_t index) {
        Call("local t = {} for i = 1, 16 do t[i] = 'Tag' .. (" + std::to_string(index) +
             " * 16 + i) end EventLogAddTags('churn', t, t)");
    });
    EXPECT_EQ(EventLogStoreRegistry::Get()->GetCount(), 1);
}

// Removing a log while engine threads close events into it: its filters and storage handle
// are torn down before the event log base unregisters it, while the threads may still be in
// its callback (run under the thread sanitizer or the address sanitizer).
TEST_F(EventLogStoreTest, RemovingALogWhileThreadsCloseEventsDoesNotRaceThem) {
    MakeStore("churn.estore", 1024);
    EventLogStoreRegistry& registry = *EventLogStoreRegistry::Get();
    std::vector<Handle<EventStorage>> stores;
    for (int32_t i = 0; i < 40; ++i) {
        const std::string file = "gone" + std::to_string(i) + ".estore";
        stores.push_back(MakeStore(file.c_str(), 1024));
        EventLogStoreRegistry::TagSet tags;
        for (int32_t t = 0; t < 64; ++t) {
            tags.insert(Symbol(("Tag" + std::to_string(t)).c_str()));
        }
        registry.Add(String(("gone" + std::to_string(i)).c_str()), stores.back(), tags, tags);
    }
    WithThreadsClosingEvents(
        40, [&](int32_t index) { Call("EventLogRemove('gone" + std::to_string(index) + "')"); });
    EXPECT_EQ(registry.GetCount(), 0);
}

} // namespace event_log_store_test
