// The session log disk limits: reservations that delete the oldest page files (a table), the
// limit switch, recording a file twice, the scan of the user folder, queued deletes, and that
// nothing but session log page files is ever deleted.
#include "EventStorageTestSupport.h"

#include "GameEngine/EventLog/SessionEventLogManager.h"

#include <filesystem>
#include <string>
#include <vector>

namespace session_log_disk_limits_test {

using event_storage_test::EventStorageFixture;

// Drives the session log disk limits against real files in the fixture's user folder and checks
// both sides of each decision: which names stay recorded and which files stay on disk. The tests
// fill the record through AddFile or through a scan, then trigger deletion through a reservation,
// the scan itself or the delete queue. The order of recording stands for age, so the page recorded
// first is the first to go. The limits object and the session log switch are shared state, which
// is why tests that loop over cases forget all records before each round.
class SessionLogDiskLimitsTest : public EventStorageFixture {
protected:
    // Writes the files on disk and records them, oldest first.
    void Record(const std::vector<std::pair<std::string, uint64_t>>& files) {
        for (const auto& [name, size] : files) {
            WriteUserFile(name, std::string(16, 'x'));
            // The recorded size is the one passed in, not the 16 bytes just written, so a case can
            // work with thousands of bytes while the disk holds tiny files.
            Limits().AddFile(String(name.c_str()), size);
        }
    }
    // The names come back in record order, so comparing them with a list also checks that a
    // deletion leaves the order of the rest alone.
    std::vector<std::string> RecordedNames() {
        std::vector<std::string> names;
        for (const SessionLogDiskLimits::RecordedFile& file : Limits().GetRecordedFiles()) {
            names.emplace_back(file.mName.c_str());
        }
        return names;
    }
};

TEST_F(SessionLogDiskLimitsTest, AReservationDeletesTheOldestPagesUntilItFits) {
    struct Case {
        uint64_t mFileLimit;
        int32_t mRequest;
        bool mResult;
        std::vector<std::string> mLeft;
    };
    // Every case starts with three files of 8000 bytes in all, under a limit of 10000, and the new
    // file needs a place of its own. With limits 3 and 3000, dropping Page4 gives 5000 + 3000
    // bytes and two files, which fits. With a file limit of 2 both pages must go, as two files
    // already fill it. A limit of 1 is filled by the store alone, and 2000 + 9000 bytes is too
    // much even without pages, so both fail after the pages are gone. In the last case 8000 + 2000
    // exactly meets the limit, which is allowed.
    const Case cases[] = {
        {3, 3000, true, {"1_s.estore", "1_s_Page9.epage"}},
        {2, 3000, true, {"1_s.estore"}},
        {1, 3000, false, {"1_s.estore"}},
        {3, 9000, false, {"1_s.estore"}},
        {10, 2000, true, {"1_s.estore", "1_s_Page4.epage", "1_s_Page9.epage"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mFileLimit);
        SCOPED_TRACE(entry.mRequest);
        Limits().Scan(0, 0, {}); // forget everything
        Limits().SetLimits(10000, entry.mFileLimit, true);
        // Writes all three files again, since an earlier case may have deleted the pages from
        // disk.
        Record({{"1_s.estore", 2000}, {"1_s_Page4.epage", 3000}, {"1_s_Page9.epage", 3000}});
        EXPECT_EQ(Limits().Reserve(entry.mRequest), entry.mResult);
        EXPECT_EQ(RecordedNames(), entry.mLeft);
        for (const char* name : {"1_s.estore", "1_s_Page4.epage", "1_s_Page9.epage"}) {
            const bool kept = std::find(entry.mLeft.begin(), entry.mLeft.end(), name) != entry.mLeft.end();
            EXPECT_EQ(UserFileExists(name), kept) << name;
        }
        EXPECT_TRUE(UserFileExists("1_s.estore")) << "a store file is never deleted here";
    }
}

// Recorded names that are not page files of a store are never deleted, whatever the limits.
TEST_F(SessionLogDiskLimitsTest, OnlyPageFilesAreDeleted) {
    Limits().SetLimits(100, 100, true);
    // Each name misses the page pattern in its own way except the last: x_Pagey.epage has the
    // right ending but no number after _Page. The 2000 recorded bytes are far above the limit of
    // 100, so the reservation walks the whole list, passes over the first three and still removes
    // a_Page1.epage, although it ends in a refusal.
    Record({{"notes.txt", 500}, {"slot1.save", 500}, {"x_Pagey.epage", 500}, {"a_Page1.epage", 500}});
    EXPECT_FALSE(Limits().Reserve(10));
    EXPECT_EQ(RecordedNames(), (std::vector<std::string>{"notes.txt", "slot1.save", "x_Pagey.epage"}));
    EXPECT_TRUE(UserFileExists("notes.txt"));
    EXPECT_TRUE(UserFileExists("slot1.save"));
    EXPECT_TRUE(UserFileExists("x_Pagey.epage"));
    EXPECT_FALSE(UserFileExists("a_Page1.epage"));
}

// A recorded page whose file is already gone (a range deletion removed it, or the player did)
// is forgotten when a reservation reaches it, instead of staying recorded for the rest of the
// run and making the walk delete a live page in its place.
TEST_F(SessionLogDiskLimitsTest, ARecordedPageThatIsGoneIsForgottenNotReplacedByALivePage) {
    // Covers both ways a page can vanish before the reservation: through the resource location,
    // and directly on disk without the location being told.
    for (const bool throughTheEngine : {true, false}) {
        SCOPED_TRACE(throughTheEngine ? "deleted through the user folder" : "removed behind its back");
        Limits().Scan(0, 0, {}); // forget everything
        Limits().SetLimits(10000, 3, true);
        Record({{"1_s.estore", 2000}, {"1_s_Page4.epage", 3000}, {"1_s_Page9.epage", 3000}});
        if (throughTheEngine) {
            Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol("<User>/"));
            ASSERT_TRUE(user);
            ASSERT_TRUE(user->DeleteResource(Symbol("1_s_Page4.epage")));
        } else {
            std::filesystem::remove(mFolder / "user" / "1_s_Page4.epage");
        }
        // The record still counts 8000 bytes here, so 3000 more do not fit and the walk starts at
        // Page4. Forgetting that entry brings the total to 5000, and 5000 + 3000 fits, so Page9
        // must survive. If a missing file did not count as freed, the walk would go on and delete
        // Page9.
        EXPECT_TRUE(Limits().Reserve(3000));
        EXPECT_EQ(RecordedNames(), (std::vector<std::string>{"1_s.estore", "1_s_Page9.epage"}));
        EXPECT_EQ(Limits().GetRecordedBytes(), 5000u);
        EXPECT_TRUE(UserFileExists("1_s_Page9.epage"));
    }
}

TEST_F(SessionLogDiskLimitsTest, WithTheSwitchOffEveryReservationSucceeds) {
    Limits().SetLimits(0, 0, true);
    Record({{"1_s_Page4.epage", 3000}});
    PreferenceBoundValues::Get().mSessionEventLogSwitch.Adopt(false);
    // Both limits are 0, so this request of about a billion bytes can only succeed because the
    // switch bypasses them.
    EXPECT_TRUE(Limits().Reserve(1 << 30));
    EXPECT_TRUE(UserFileExists("1_s_Page4.epage"));
    // The switch also stops the queue from taking names, even that of a valid page.
    Limits().QueueDelete(String("1_s_Page4.epage"));
    EXPECT_EQ(Limits().GetPendingDeleteCount(), 0);
    PreferenceBoundValues::Get().mSessionEventLogSwitch.Adopt(true);
    EXPECT_FALSE(Limits().Reserve(1)) << "without room and with the switch on";
}

TEST_F(SessionLogDiskLimitsTest, BeforeAScanEveryReservationIsRefused) {
    EXPECT_FALSE(Limits().IsInitialized());
    EXPECT_FALSE(Limits().Reserve(1));
    Limits().Update(); // nothing to do, nothing done
}

TEST_F(SessionLogDiskLimitsTest, AFileRecordedTwiceKeepsItsLastSize) {
    // The second call replaces the first entry's size, so the total is 250 and not 350.
    Limits().AddFile(String("a.estore"), 100);
    Limits().AddFile(String("a.estore"), 250);
    ASSERT_EQ(Limits().GetRecordedFiles().size(), 1u);
    EXPECT_EQ(Limits().GetRecordedFiles()[0].mSize, 250u);
    EXPECT_EQ(Limits().GetRecordedBytes(), 250u);
}

TEST_F(SessionLogDiskLimitsTest, AScanRecordsTheFilesOfItsPrefixAndDeletesOrphanedPages) {
    WriteUserFile("abc_session.estore", std::string(40, 's'));
    WriteUserFile("abc_session_Page7.epage", std::string(30, 'p'));
    WriteUserFile("abc_old_Page3.epage", std::string(20, 'o'));
    WriteUserFile("xyz_Page3.epage", std::string(10, 'x'));
    WriteUserFile("abc_notes.epage", std::string(10, 'n'));
    // The five files hold 110 bytes, well within 1000 bytes and 10 files, so whatever disappears
    // does so because it is orphaned and not to make room. abc_old_Page3.epage goes because there
    // is no abc_old.estore, while xyz_Page3.epage has no store either but lies outside the
    // requested prefix.
    Limits().Scan(1000, 10, {String("abc")});
    EXPECT_TRUE(Limits().IsInitialized());
    EXPECT_EQ(Limits().GetByteLimit(), 1000u);
    EXPECT_EQ(Limits().GetFileLimit(), 10u);
    EXPECT_EQ(RecordedNames(), (std::vector<std::string>{"abc_session.estore", "abc_session_Page7.epage"}));
    // The scan takes the sizes from disk: 40 for the store and 30 for its page.
    EXPECT_EQ(Limits().GetRecordedBytes(), 70u);
    EXPECT_FALSE(UserFileExists("abc_old_Page3.epage")) << "an orphaned page";
    EXPECT_TRUE(UserFileExists("xyz_Page3.epage")) << "another prefix";
    EXPECT_TRUE(UserFileExists("abc_notes.epage")) << "not a page file";
}

TEST_F(SessionLogDiskLimitsTest, QueuedDeletesAreRetiredByTheFrameUpdate) {
    // Limits far above the 150 recorded bytes, so only the queue can cause a deletion.
    Limits().SetLimits(1 << 20, 100, true);
    Record({{"5_s_Page2.epage", 100}, {"5_s.estore", 50}});
    Limits().QueueDelete(String("5_s_Page2.epage"));
    Limits().QueueDelete(String("../outside.txt")); // not a session log file
    Limits().QueueDelete(String("5_s.estore"));     // stores are never deleted here
    // Names that may not be deleted are turned away when queued, not when the queue is processed,
    // so one of the three is pending.
    EXPECT_EQ(Limits().GetPendingDeleteCount(), 1);
    Limits().ProcessDeletes(true);
    EXPECT_EQ(Limits().GetPendingDeleteCount(), 0);
    EXPECT_EQ(RecordedNames(), (std::vector<std::string>{"5_s.estore"}));
    mpUser->GetDirectory()->Refresh();
    EXPECT_FALSE(UserFileExists("5_s_Page2.epage"));
}

TEST_F(SessionLogDiskLimitsTest, TheManagerKeepsWhatScriptsSet) {
    SessionEventLogManager::Create();
    SessionEventLogManager* manager = SessionEventLogManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->IsUploadEnabled());
    manager->SetUploadEnabled(true);
    EXPECT_TRUE(manager->IsUploadEnabled());
    EXPECT_TRUE(manager->RegisterLogForUpload(String("42_session")));
    // Registering the same log again still reports success but adds no second entry.
    EXPECT_TRUE(manager->RegisterLogForUpload(String("42_session")));
    EXPECT_EQ(manager->GetRegisteredLogs().size(), 1u);
    EXPECT_FALSE(manager->ProcessLogs());
    SessionEventLogManager::Destroy();
    EXPECT_EQ(SessionEventLogManager::Get(), nullptr);
}

} // namespace session_log_disk_limits_test
