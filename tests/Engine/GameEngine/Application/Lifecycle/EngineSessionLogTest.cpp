// Session logs in a whole engine run on the stepped clock: a script creates the session log,
// logs events frame after frame, and the store and its pages appear in the user folder and
// read back through the query functions; hostile log names (a table) create nothing; a store
// file naming a foreign file as a page never reaches that file.
#include "LifecycleTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/EventLog/EventLogStoreRegistry.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorage.h"

#include <set>
#include <string>

namespace lifecycle_test {

namespace {

std::string SessionLogScript(const std::string& text) {
    const DCArray<String> results = ScriptManager::ExecuteString(String(text.c_str()));
    return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
}

std::set<std::string> SessionLogFolderEntries() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(UserFolder())) {
        names.insert(fs::relative(entry.path(), UserFolder()).string());
    }
    return names;
}

void SessionLogFrames(int count) {
    for (int i = 0; i < count; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
}

// The frames run far faster than files are written: the log's saves in flight are waited
// for, as a frame of real length would.
void SessionLogSaves(const std::string& logName) {
    EventLog_Store* log = EventLogStoreRegistry::Get()->Find(String(logName.c_str()));
    EventStorage* storage = log != nullptr ? log->GetLoadedStorage() : nullptr;
    if (storage == nullptr) {
        return;
    }
    storage->WaitForSave();
    for (EventStorage::PageEntry& entry : storage->mPages) {
        if (EventStoragePage* page = entry.mhPage.IsLoaded() ? entry.mhPage.GetObject() : nullptr) {
            JobCallbacks::Get()->WaitIfSet(page->mpSaveJob, JobCallbacks::kMainQueue);
        }
    }
}

} // namespace

class EngineSessionLogTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        SessionLogFrames(3);
    }
};

TEST_F(EngineSessionLogTest, AScriptWritesASessionLogWithItsPages) {
    ASSERT_EQ(SessionLogScript("return CreateSessionEventLog('session', {'Scene'}, {'Scene'})"), "true");
    const std::string logName = SessionLogScript("return GetSessionEventLogName('session')");
    EXPECT_EQ(logName, std::to_string(GameEngine::GetProcessStartTime()) + "_session");
    EXPECT_EQ(SessionLogScript("return EventLogGetActiveSessionLogName()"), logName);
    EXPECT_EQ(SessionLogScript("return CreateSessionEventLog('session', {}, {})"), "true")
        << "found registered";
    EXPECT_TRUE(fs::exists(UserFolder() / (logName + ".estore")));

    // Events frame after frame: each closed event with a Scene value is stored; the frames'
    // end writes every page that filled.
    for (int frame = 0; frame < 40; ++frame) {
        SessionLogScript(
            "for i = 1, 20 do EventLogBeginEvent() EventLogAddData('Scene', 'Room') EventLogAddData('Other', "
            "1) "
            "EventLogEndEvent() end");
        SessionLogFrames(1);
        SessionLogSaves(logName);
    }
    SessionLogScript("ForceEventLogFlushPage('" + logName + "')");
    SessionLogSaves(logName);
    SessionLogFrames(1);
    SessionLogSaves(logName);
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(UserFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(logName + "_Page", 0) == 0 && entry.path().extension() == ".epage") {
            ++pages;
            EXPECT_GT(fs::file_size(entry.path()), 0u) << name;
        }
    }
    EXPECT_GE(pages, 2) << "filled pages and the forced one were written";

    // Every stored event is there: the session start and the 800 Scene events, keys filtered.
    const std::string storage = "'" + logName + ".estore'";
    EXPECT_EQ(SessionLogScript("local rows = QueryEventLog(" + storage + ", {{tag = 'Scene'}}) return #rows"),
              "800");
    EXPECT_EQ(SessionLogScript("local rows = QueryEventLog(" + storage + ", {{tag = 'Other'}}) return #rows"),
              "0");
    EXPECT_EQ(SessionLogScript("local rows = QueryEventLog(" + storage +
                               ", {{tag = 'Time On Boot'}}) return rows[1].id"),
              "1");
    EXPECT_EQ(SessionLogScript("return GetLastEventLogEvent(" + storage + ").id"), "801");

    // Shut-down saves the store with its open page.
    const auto before = fs::file_size(UserFolder() / (logName + ".estore"));
    SessionLogScript("EventLogBeginEvent() EventLogAddData('Scene', 'Last') EventLogEndEvent()");
    GameEngine::Shutdown();
    EXPECT_GT(fs::file_size(UserFolder() / (logName + ".estore")), 0u);
    EXPECT_NE(fs::file_size(UserFolder() / (logName + ".estore")), before);
}

// A restart keeps the first start's time: the session log of the same name is the same file,
// found again with the events stored before the restart.
TEST_F(EngineSessionLogTest, ARestartFindsTheSameSessionLog) {
    ASSERT_EQ(SessionLogScript("return CreateSessionEventLog('session', {'Scene'}, {'Scene'})"), "true");
    const std::string logName = SessionLogScript("return GetSessionEventLogName('session')");
    SessionLogScript("CreateEventLogEvent('Scene', 'Before')");
    GameEngine::Shutdown();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    SessionLogFrames(1);
    EXPECT_EQ(SessionLogScript("return GetSessionEventLogName('session')"), logName);
    EXPECT_EQ(SessionLogScript("return EventLogGetActiveSessionLogName()"), "nil")
        << "no log until a script makes one";
    ASSERT_EQ(SessionLogScript("return CreateSessionEventLog('session', {'Scene'}, {'Scene'})"), "true");
    EXPECT_EQ(SessionLogScript("return EventLogGetActiveSessionLogName()"), logName);
    const std::string storage = "'" + logName + ".estore'";
    EXPECT_EQ(SessionLogScript("local r = QueryEventLog(" + storage + ", {{tag = 'Scene'}}) return #r"), "1");
    EXPECT_EQ(SessionLogScript("return GetLastEventLogEvent(" + storage + ").id"), "3")
        << "the start event, the event before the restart, the new start event";
}

TEST_F(EngineSessionLogTest, HostileLogNamesCreateNothing) {
    const std::set<std::string> before = SessionLogFolderEntries();
    const char* names[] = {"../outside",
                           "a/b",
                           "..",
                           ".hidden",
                           "C:evil",
                           "name with space",
                           "nul\\x00byte",
                           "tab\\there",
                           "ä",
                           "file:evil",
                           "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SessionLogScript(std::string("return CreateSessionEventLog('") + name + "', {}, {})"),
                  "false");
        SessionLogScript(std::string("EventLogCreate('") + name + "', {})");
        EXPECT_EQ(SessionLogScript(std::string("return EventLogActive('") + name + "')"), "false");
    }
    SessionLogFrames(2);
    EXPECT_EQ(SessionLogFolderEntries(), before);
    EXPECT_EQ(EventLogStoreRegistry::Get()->GetCount(), 0);
}

// A store file whose page entries name another file of the user folder: the entry is dropped
// when the store is read, so range deletion and the store's own deletion never touch the file.
TEST_F(EngineSessionLogTest, AStoreNamingAForeignFileAsAPageLeavesIt) {
    using namespace MetaSerializeTestSupport;
    ByteVector section;
    PutU32(section, 0);
    PutU64(section, 7);
    ByteVector pages;
    PutU32(pages, 1);
    ByteVector handle;
    PutU64(handle, Symbol("victim.save").GetCRC());
    PutBlock(pages, handle);
    PutU32(pages, 3);
    PutBlock(section, pages);
    ByteVector name;
    PutString(name, "hostile.estore");
    PutBlock(section, name);
    PutU32(section, 3);
    PutU32(section, 0);
    section.push_back(0x30);
    ByteVector debug;
    PutU32(debug, 0);
    const ByteVector file = MakeFile(
        {Current(GetMetaClassDescription<EventStorage>()), Current(GetMetaClassDescription<Symbol>())},
        section, debug);
    {
        std::ofstream out(UserFolder() / "hostile.estore", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        std::ofstream victim(UserFolder() / "victim.save", std::ios::binary);
        victim << "keep me";
    }
    auto* user = static_cast<ResourceConcreteLocation_Directory*>(
        ResourceConcreteLocation::FindByName(Symbol("<User>/")).Get());
    ASSERT_NE(user, nullptr);
    user->GetDirectory()->Refresh();
    SessionLogScript("EventLogCreate('hostile', {}, 'hostile.estore')");
    EXPECT_EQ(SessionLogScript("return EventLogActive('hostile')"), "true");
    SessionLogScript("DeleteEventsInRange('hostile.estore', 1)");
    SessionLogScript("DeleteAllEventsAfterEvent('hostile.estore', 'Scene', 'Room', true)");
    SessionLogScript("EventLogRemove('hostile')");
    SessionLogFrames(2);
    std::ifstream in(UserFolder() / "victim.save", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "keep me");
}

} // namespace lifecycle_test
