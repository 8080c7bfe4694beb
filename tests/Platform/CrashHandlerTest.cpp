// The crash handler: the build number from the build id, the full-dump switch, the dump callback
// and the store hook, and pruning of old dumps. Reading dumps is in CrashDumpReaderTest.cpp,
// crashing child processes in CrashHandlerDeathTest.cpp.
#include "CrashHandlerTestSupport.h"

#include <gtest/gtest.h>

namespace crash_handler_test {

TEST(CrashHandlerTest, BuildNumberReadsTheFirstFourHexDigits) {
    struct Case {
        const char* mBuildId;
        uint32_t mNumber;
    };
    const Case cases[] = {
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", 0x0A1B},
        {"0A1B", 0x0A1B},
        {"ffffffff", 0xFFFF},
        {"12345", 0x1234},
        {"abc", 0xABC},
        {"", 0},
        {"1g23", 0x1},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mBuildId != nullptr ? c.mBuildId : "(null)");
        EXPECT_EQ(CrashHandler::BuildNumber(c.mBuildId), c.mNumber);
    }
    EXPECT_EQ(CrashHandler::BuildNumber("0a1b"), 2587u);

    const std::string buildId = CrashHandler::BuildId();
    ASSERT_EQ(buildId.size(), 40u);
    EXPECT_EQ(buildId.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);
    EXPECT_EQ(CrashHandler::BuildNumber(buildId.c_str()), std::stoul(buildId.substr(0, 4), nullptr, 16));
}

// ---- Dump kind ----

TEST(CrashHandlerTest, FullDumpOnlyWhenTheVariableBeginsWithOne) {
    struct Case {
        const char* mValue; // null: unset
        CrashHandler::DumpKind mKind;
    };
    using Kind = CrashHandler::DumpKind;
    const Case cases[] = {
        {"1", Kind::Full},      {"10", Kind::Full},      {"1yes", Kind::Full}, {"0", Kind::Normal},
        {"true", Kind::Normal}, {"", Kind::Normal},      {" 1", Kind::Normal}, {"01", Kind::Normal},
        {"yes", Kind::Normal},  {nullptr, Kind::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mValue != nullptr ? c.mValue : "(unset)");
        EnvironmentValue value(kFullDumpVariable, c.mValue);
        EXPECT_EQ(CrashHandler::ReadDumpKind(), c.mKind);
    }
}

// ---- The dump callback and the store hook ----

struct HookCall {
    int mCalls = 0;
    uint32_t mCode = 0;
    uint32_t mBuildNumber = 0;
    uint64_t mFaultAddress = 0;
};
HookCall gHookCall;

void RecordingHook(uint32_t crashCode, const CrashHandler::CrashInfo& crash, uint32_t buildNumber) {
    ++gHookCall.mCalls;
    gHookCall.mCode = crashCode;
    gHookCall.mBuildNumber = buildNumber;
    gHookCall.mFaultAddress = crash.mFaultAddress;
}

TEST(CrashHandlerTest, DumpCallbackReportsTheDumpAndCallsTheStoreHook) {
    CrashHandler::CrashInfo crash;
    crash.mSignal = SIGSEGV;
    crash.mFaultAddress = 0x1230;

    gHookCall = {};
    CrashHandler::SetStoreDumpHook(nullptr);
    EXPECT_TRUE(CrashHandler::OnDumpWritten(".", "crash_x", crash, true));
    EXPECT_FALSE(CrashHandler::OnDumpWritten(".", "", crash, false));
    EXPECT_EQ(gHookCall.mCalls, 0);

    CrashHandler::SetStoreDumpHook(&RecordingHook);
    // A failed dump is still handed to the store's own writer, and is reported as failed.
    EXPECT_FALSE(CrashHandler::OnDumpWritten(".", "", crash, false));
    EXPECT_TRUE(CrashHandler::OnDumpWritten(".", "crash_x", crash, true));
    CrashHandler::SetStoreDumpHook(nullptr);
    EXPECT_EQ(gHookCall.mCalls, 2);
    EXPECT_EQ(gHookCall.mCode, static_cast<uint32_t>(SIGSEGV));
    EXPECT_EQ(gHookCall.mBuildNumber, CrashHandler::BuildNumber(CrashHandler::BuildId()));
    EXPECT_EQ(gHookCall.mFaultAddress, 0x1230u);
}

// ---- Pruning ----

// The first bytes of a dump the engine wrote: its 24-byte header.
std::string DumpHeader(uint32_t version = CrashDumpFormat::kVersion, uint32_t reserved = 0) {
    std::string header(CrashDumpFormat::kMagic, sizeof(CrashDumpFormat::kMagic));
    for (const uint32_t field : {version, kElfMachine, 0u, reserved}) {
        header.append(reinterpret_cast<const char*>(&field), sizeof(field));
    }
    return header;
}

// Creates a file with the contents and gives it the modification time seconds (the order
// pruning sees where the file system keeps no creation time).
void CreateFileWithTime(const std::string& name, int64_t seconds, const std::string& contents = "d") {
    std::ofstream(name, std::ios::binary) << contents;
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// An engine dump: its name and its header, then some records.
void CreateDumpWithTime(const std::string& name, int64_t seconds) {
    CreateFileWithTime(name, seconds, DumpHeader() + std::string(40, '\0'));
}

std::string EngineDumpName(int day, int pid) {
    char name[64];
    std::snprintf(name, sizeof(name), "crash_202401%02d_120000_000000000_%d.dmp", day, pid);
    return name;
}

// Files and folders ending in .dmp that are not engine dumps: pruning never counts or
// deletes them, however old or new.
const char* const kForeignOld[] = {"notes.dmp", "crash_bad.dmp"};
const char* const kForeignNew[] = {"zz.dmp",
                                   "CRASH_20240101_120000_000000000_1.dmp",
                                   "crash_20240101_120000_00000000_1.dmp",
                                   "crash_20240101_120000_000000000_.dmp",
                                   "crash_20240101_120000_000000000_12345678901.dmp",
                                   "crash_20240101_120000_000000000_1.dmp.bak"};
// Files with an engine dump's name that the engine did not write: their contents are another
// program's (or a dump header of another version, or cut short).
const std::pair<const char*, std::string> kNamedLikeDumps[] = {
    {"crash_20240101_000000_000000000_1.dmp", "a user's own notes, saved under this name"},
    {"crash_20240101_000000_000000000_2.dmp", ""},
    {"crash_20240101_000000_000000000_3.dmp", DumpHeader().substr(0, 23)},
    {"crash_20240101_000000_000000000_4.dmp", DumpHeader(2)},
    {"crash_20240101_000000_000000000_5.dmp", DumpHeader(1, 7)},
};
// A folder with the newest engine dump name of all.
const char kDumpNamedFolder[] = "crash_20991231_235959_999999999_1.dmp";

TEST(CrashHandlerTest, PruneKeepsTheThreeNewestEngineDumps) {
    for (const int dumpCount : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(dumpCount);
        TemporaryFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        WorkingDirectory working(folder.Path());

        std::vector<std::string> expected;
        for (const char* name : kForeignOld) {
            CreateFileWithTime(name, 1000);
            expected.push_back(name);
        }
        // Created oldest first, so creation and modification times agree with the names.
        std::vector<std::string> dumps;
        for (int i = 1; i <= dumpCount; ++i) {
            dumps.push_back(EngineDumpName(i, 100 + i));
            CreateDumpWithTime(dumps.back(), 1704110400 + i * 86400);
        }
        for (size_t i = dumps.size() > 3 ? dumps.size() - 3 : 0; i < dumps.size(); ++i) {
            expected.push_back(dumps[i]);
        }
        for (const char* name : kForeignNew) {
            CreateFileWithTime(name, 4102444800);
            expected.push_back(name);
        }
        for (const auto& [name, contents] : kNamedLikeDumps) {
            CreateFileWithTime(name, 1000, contents);
            expected.push_back(name);
        }
        // A link with a dump's name leads to an engine dump elsewhere: neither goes.
        CreateDumpWithTime("elsewhere.bin", 1000);
        fs::create_symlink("elsewhere.bin", "crash_20240101_000000_000000000_6.dmp");
        expected.push_back("elsewhere.bin");
        expected.push_back("crash_20240101_000000_000000000_6.dmp");
        ASSERT_TRUE(fs::create_directory(kDumpNamedFolder));
        std::ofstream(std::string(kDumpNamedFolder) + "/inside.txt").put('x');
        expected.push_back(kDumpNamedFolder);
        std::sort(expected.begin(), expected.end());

        CrashHandler::PruneDumps();
        EXPECT_EQ(FolderEntries(folder.Path()), expected);
        EXPECT_TRUE(fs::exists(std::string(kDumpNamedFolder) + "/inside.txt"));
    }
}

// The file's own time orders the dumps before the time in the name: dumps whose names run
// backwards keep the three created last.
TEST(CrashHandlerTest, PruneOrdersByFileTimeBeforeTheName) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    WorkingDirectory working(folder.Path());
    std::vector<std::string> created;
    for (int day = 5; day >= 1; --day) {
        created.push_back(EngineDumpName(day, 7));
        CreateDumpWithTime(created.back(), 1704110400 + (6 - day) * 86400);
        // Creation times come from a coarse clock: space the files out so theirs differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    CrashHandler::PruneDumps();
    std::vector<std::string> expected(created.begin() + 2, created.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder.Path()), expected);
}

} // namespace crash_handler_test
