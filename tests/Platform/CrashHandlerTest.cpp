#include "CrashHandler.h"

#include "CrashDumpReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char kFullDumpVariable[] = "CORVANE_ENABLE_FULLDUMP";
// Hands the parent's temporary folder to the re-executed death-test child.
constexpr char kTestFolderVariable[] = "CRASH_HANDLER_TEST_FOLDER";
constexpr char kHookFile[] = "store-hook.txt";

#if defined(__x86_64__)
constexpr uint32_t kElfMachine = 62;
constexpr char kProgramCounter[] = "rip";
constexpr char kStackPointer[] = "rsp";
constexpr char kFaultRegister[] = "cr2";
#elif defined(__aarch64__)
constexpr uint32_t kElfMachine = 183;
constexpr char kProgramCounter[] = "pc";
constexpr char kStackPointer[] = "sp";
constexpr char kFaultRegister[] = "far";
#endif

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "CrashHandlerTest.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            mPath = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!mPath.empty()) {
            std::error_code ignored;
            fs::remove_all(mPath, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

// Makes a folder the working directory for the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : mSaved(fs::current_path()) {
        fs::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(mSaved, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path mSaved;
};

// Sets (or, with null, unsets) an environment variable for the scope.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : mName(name) {
        if (const char* saved = std::getenv(name)) {
            mSaved = saved;
            mHadValue = true;
        }
        Set(value);
    }
    ~EnvironmentValue() { Set(mHadValue ? mSaved.c_str() : nullptr); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(mName.c_str(), value, 1);
        } else {
            unsetenv(mName.c_str());
        }
    }

    std::string mName;
    std::string mSaved;
    bool mHadValue = false;
};

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Build id and build number ----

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

// Creates an empty file and gives it the modification time seconds (the order pruning sees
// where the file system keeps no creation time).
void CreateFileWithTime(const std::string& name, int64_t seconds) {
    std::ofstream(name, std::ios::binary).put('d');
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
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
            CreateFileWithTime(dumps.back(), 1704110400 + i * 86400);
        }
        for (size_t i = dumps.size() > 3 ? dumps.size() - 3 : 0; i < dumps.size(); ++i) {
            expected.push_back(dumps[i]);
        }
        for (const char* name : kForeignNew) {
            CreateFileWithTime(name, 4102444800);
            expected.push_back(name);
        }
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
        CreateFileWithTime(created.back(), 1704110400 + (6 - day) * 86400);
        // Creation times come from a coarse clock: space the files out so theirs differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    CrashHandler::PruneDumps();
    std::vector<std::string> expected(created.begin() + 2, created.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder.Path()), expected);
}

// ---- Reading dumps: a dump made by hand from the layout ----

const uint8_t kHandMadeDump[] = {
    // header: magic, version 1, machine 62, flags 1 (full), reserved
    'C', 'R', 'A', 'S', 'H', 'D', 'M', 'P', 1, 0, 0, 0, 62, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
    // Signal record, 32 bytes: SIGSEGV 11, code 2, address 0x1230, cause 0, thread 0x3039,
    // process 0x3038, reserved
    1, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, //
    11, 0, 0, 0, 2, 0, 0, 0, 0x30, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30, 0, 0, 0x38, 0x30, 0, 0, 0,
    0, 0, 0,
    // Registers, two entries: rip = 0x401000, rsp = 0x7ffc0000
    2, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0,               //
    'r', 'i', 'p', 0, 0, 0, 0, 0, 0x00, 0x10, 0x40, 0, 0, 0, 0, 0, //
    'r', 's', 'p', 0, 0, 0, 0, 0, 0x00, 0x00, 0xFC, 0x7F, 0, 0, 0, 0,
    // MemoryMap, 4 bytes of text
    3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 'm', 'a', 'p', '\n',
    // A record of an unknown type, 2 bytes, skipped
    99, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE,
    // Stack at 0x7ffc0000, 3 bytes
    4, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, //
    0x00, 0x00, 0xFC, 0x7F, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3,
    // Memory at 0x601000, 1 byte
    5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, //
    0x00, 0x10, 0x60, 0, 0, 0, 0, 0, 0x5A};

// Offsets into kHandMadeDump.
constexpr size_t kSignalHead = 24;
constexpr size_t kRegistersHead = kSignalHead + 16 + 32;
constexpr size_t kMapHead = kRegistersHead + 16 + 32;
constexpr size_t kUnknownHead = kMapHead + 16 + 4;
constexpr size_t kStackHead = kUnknownHead + 16 + 2;
constexpr size_t kMemoryHead = kStackHead + 16 + 11;
static_assert(kMemoryHead + 16 + 9 == sizeof(kHandMadeDump));

TEST(CrashHandlerTest, ReaderParsesAHandMadeDump) {
    CrashDumpContents dump;
    std::string error;
    ASSERT_TRUE(ParseCrashDump(kHandMadeDump, sizeof(kHandMadeDump), dump, error)) << error;
    EXPECT_EQ(dump.mMachine, 62u);
    EXPECT_EQ(dump.mFlags, CrashDumpFormat::kFlagFullDump);
    EXPECT_TRUE(dump.mHasSignal);
    EXPECT_EQ(dump.mSignal, 11);
    EXPECT_EQ(dump.mSignalCode, 2);
    EXPECT_EQ(dump.mFaultAddress, 0x1230u);
    EXPECT_EQ(dump.mCause, CrashDumpFormat::kCauseSignal);
    EXPECT_EQ(dump.mThreadId, 0x3039u);
    EXPECT_EQ(dump.mProcessId, 0x3038u);
    EXPECT_EQ(dump.Register("rip"), 0x401000u);
    EXPECT_EQ(dump.Register("rsp"), 0x7FFC0000u);
    EXPECT_EQ(dump.mMemoryMap, "map\n");
    EXPECT_EQ(dump.mUnknownRecords, 1u);
    ASSERT_TRUE(dump.mHasStack);
    EXPECT_EQ(dump.mStack.mAddress, 0x7FFC0000u);
    EXPECT_EQ(dump.mStack.mBytes, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    ASSERT_EQ(dump.mMemory.size(), 1u);
    EXPECT_EQ(dump.mMemory[0].mAddress, 0x601000u);
    EXPECT_EQ(dump.mMemory[0].mBytes, std::vector<uint8_t>{0x5A});

    // A dump that ends right after its header has no records, and is well-formed.
    CrashDumpContents empty;
    ASSERT_TRUE(ParseCrashDump(kHandMadeDump, CrashDumpFormat::kHeaderSize, empty, error)) << error;
    EXPECT_FALSE(empty.mHasSignal);
}

TEST(CrashHandlerTest, ReaderRejectsMalformedDumps) {
    struct Case {
        const char* mWhat;
        size_t mLength; // of the hand-made dump used
        size_t mOffset; // where the 64-bit value is written, or SIZE_MAX for none
        uint64_t mValue;
    };
    const size_t all = sizeof(kHandMadeDump);
    const Case cases[] = {
        {"shorter than the header", 23, SIZE_MAX, 0},
        {"bad magic", all, 0, 0x504D44485341524Bu},
        {"version 2", all, 8, 0x0000003E00000002u},
        {"record head cut off", kSignalHead + 15, SIZE_MAX, 0},
        {"payload past the end", kSignalHead + 16 + 31, SIZE_MAX, 0},
        {"payload size that wraps", all, kSignalHead + 8, UINT64_MAX},
        {"last record one byte short", all - 1, SIZE_MAX, 0},
        {"signal record of 33 bytes", all, kSignalHead + 8, 33},
        {"register record of 31 bytes", all, kRegistersHead + 8, 31},
        {"stack record without its address", all, kStackHead + 8, 7},
        {"repeated signal record", all, kRegistersHead, 1},
        {"repeated memory map", all, kUnknownHead, 3},
        {"repeated stack record", all, kMemoryHead, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        std::vector<uint8_t> bytes(kHandMadeDump, kHandMadeDump + c.mLength);
        if (c.mOffset != SIZE_MAX) {
            std::memcpy(bytes.data() + c.mOffset, &c.mValue, sizeof(c.mValue));
        }
        CrashDumpContents dump;
        dump.mSignal = 777;
        std::string error;
        EXPECT_FALSE(ParseCrashDump(bytes.data(), bytes.size(), dump, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(dump.mSignal, 777);
        EXPECT_FALSE(dump.mHasSignal);
    }
}

// ---- Crashing child processes ----

// A page that can never be mapped (below the lowest address the kernel maps): storing to it
// faults with a known address.
volatile uintptr_t gUnmappedAddress = 0x1230;
volatile uint64_t gRecursionLimit = UINT64_MAX;
// Written at run time into writable memory before every crash; only a full dump holds it.
// Volatile, or the compiler would drop a variable that is never read.
constexpr char kMarkerText[] = "crash-handler-test-marker-7d41c9";
volatile char gMarker[sizeof(kMarkerText)];

void StoreToUnmappedPage() {
    *reinterpret_cast<volatile int*>(gUnmappedAddress) = 1;
}

__attribute__((noinline)) uint64_t Recurse(uint64_t depth) {
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    frame[sizeof(frame) - 1] = static_cast<char>(depth);
    if (depth < gRecursionLimit) {
        return Recurse(depth + 1) + static_cast<uint64_t>(frame[0]);
    }
    return static_cast<uint64_t>(frame[sizeof(frame) - 1]);
}

void OverflowStack() {
    // An unlimited stack would grow until memory runs out instead of faulting.
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t{8} << 20)) {
        limit.rlim_cur = rlim_t{8} << 20;
        setrlimit(RLIMIT_STACK, &limit);
    }
    Recurse(0);
}

void CrashSegvOnMainThread() {
    StoreToUnmappedPage();
}

void CrashSegvOnOtherThread() {
    std::thread(&StoreToUnmappedPage).join();
}

void CrashAbort() {
    std::abort();
}

void CrashUncaughtException() {
    std::thread([] { throw std::runtime_error("crash handler test"); }).join();
}

void CrashStackOverflowOnMainThread() {
    OverflowStack();
}

void CrashStackOverflowOnPreparedThread() {
    std::thread([] {
        if (CrashHandler::PrepareThread()) {
            Recurse(0);
        }
    }).join();
}

// The store hook of the crashing child: leaves what it was given in a file, with system
// calls only, as a real store writer must.
void HookWritingAFile(uint32_t crashCode, const CrashHandler::CrashInfo&, uint32_t buildNumber) {
    char text[64];
    const int length = std::snprintf(text, sizeof(text), "%u %u", crashCode, buildNumber);
    const int file = open(kHookFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
        (void)!write(file, text, static_cast<size_t>(length));
        close(file);
    }
}

struct CrashCase {
    const char* mName;
    void (*mCrash)();
    const char* mFullDump; // the variable's value, null: unset
    int mSignal;
    uint32_t mCause;
    bool mOnMainThread;
    bool mKnownFault;    // stored to gUnmappedAddress
    bool mStackHoldsSp;  // false where the stack pointer may lie in the guard page
    const char* mOutput; // expected on the child's standard error
};

const CrashCase kCrashCases[] = {
    {"SegvOnMainThread", &CrashSegvOnMainThread, nullptr, SIGSEGV, 0, true, true, true, ""},
    {"SegvFullDumpSwitchedOff", &CrashSegvOnMainThread, "0", SIGSEGV, 0, true, true, true, ""},
    {"SegvFullDump", &CrashSegvOnMainThread, "1", SIGSEGV, 0, true, true, true, ""},
    {"SegvOnOtherThread", &CrashSegvOnOtherThread, nullptr, SIGSEGV, 0, false, true, true, ""},
    {"Abort", &CrashAbort, nullptr, SIGABRT, 0, true, false, true, ""},
    {"UncaughtException", &CrashUncaughtException, nullptr, SIGABRT, 1, false, false, true,
     "terminate called after throwing an instance of 'std::runtime_error'"},
    {"StackOverflowOnMainThread", &CrashStackOverflowOnMainThread, nullptr, SIGSEGV, 0, true, false, false,
     ""},
    {"StackOverflowOnPreparedThread", &CrashStackOverflowOnPreparedThread, nullptr, SIGSEGV, 0, false, false,
     false, ""},
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.mName;
}

// Each case crashes a child process (re-executed, "threadsafe" death tests) whose working
// folder is a temporary folder of the parent's, then reads the dump the child left there.
// The child installs the handler itself, after a sanitizer runtime has installed its own
// signal handlers, so that the crash reaches ours.
class CrashHandlerDeathTest : public testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = std::getenv(kTestFolderVariable)) {
            mFolderPath = inherited; // the re-executed child
            return;
        }
        mFolder = std::make_unique<TemporaryFolder>();
        ASSERT_FALSE(mFolder->Path().empty());
        mFolderPath = mFolder->Path();
        setenv(kTestFolderVariable, mFolderPath.c_str(), 1);
    }
    void TearDown() override {
        if (mFolder != nullptr) {
            unsetenv(kTestFolderVariable);
        }
    }

    // The child's side: set up as the engine does at start-up, then crash.
    static void InstallAndCrash(const std::string& folder, const CrashCase& c) {
        if (chdir(folder.c_str()) != 0) {
            _exit(101);
        }
        if (c.mFullDump != nullptr) {
            setenv(kFullDumpVariable, c.mFullDump, 1);
        } else {
            unsetenv(kFullDumpVariable);
        }
        for (size_t i = 0; i < sizeof(kMarkerText); ++i) {
            gMarker[i] = kMarkerText[i];
        }
        CrashHandler::SetStoreDumpHook(&HookWritingAFile);
        if (!CrashHandler::Install()) {
            _exit(102);
        }
        c.mCrash();
        _exit(103);
    }

    std::unique_ptr<TemporaryFolder> mFolder;
    std::string mFolderPath;
};

bool Contains(const std::vector<uint8_t>& bytes, const char* text) {
    const size_t length = std::strlen(text);
    return std::search(bytes.begin(), bytes.end(), text, text + length) != bytes.end();
}

TEST_P(CrashHandlerDeathTest, CrashLeavesADumpInTheWorkingFolder) {
    const CrashCase& c = GetParam();
    EXPECT_EXIT(InstallAndCrash(mFolderPath, c), testing::KilledBySignal(c.mSignal), c.mOutput);

    std::vector<std::string> dumps;
    for (const std::string& name : FolderEntries(mFolderPath)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) {
            dumps.push_back(name);
        }
    }
    ASSERT_EQ(dumps.size(), 1u);
    CrashDumpContents dump;
    std::string error;
    ASSERT_TRUE(ReadCrashDumpFile(mFolderPath + "/" + dumps[0], dump, error)) << error;

    // The name carries the crash time and the dying process's id.
    const std::string pidSuffix = "_" + std::to_string(dump.mProcessId) + ".dmp";
    EXPECT_EQ(dumps[0].rfind("crash_", 0), 0u) << dumps[0];
    EXPECT_EQ(dumps[0].size(), 6 + 8 + 1 + 6 + 1 + 9 + pidSuffix.size()) << dumps[0];
    EXPECT_EQ(dumps[0].compare(dumps[0].size() - pidSuffix.size(), pidSuffix.size(), pidSuffix), 0)
        << dumps[0];
    struct stat status {};
    ASSERT_EQ(stat((mFolderPath + "/" + dumps[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    EXPECT_EQ(dump.mMachine, kElfMachine);
    ASSERT_TRUE(dump.mHasSignal);
    EXPECT_EQ(dump.mSignal, c.mSignal);
    EXPECT_EQ(dump.mCause, c.mCause);
    EXPECT_NE(dump.mProcessId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(dump.mThreadId == dump.mProcessId, c.mOnMainThread);
    if (c.mKnownFault) {
        const uint64_t unmapped = gUnmappedAddress;
        EXPECT_EQ(dump.mSignalCode, SEGV_MAPERR);
        EXPECT_EQ(dump.mFaultAddress, unmapped);
        EXPECT_EQ(dump.Register(kFaultRegister), unmapped);
    }
    if (c.mSignal == SIGABRT && c.mCause == CrashDumpFormat::kCauseSignal) {
        EXPECT_EQ(dump.mSignalCode, SI_TKILL);
        EXPECT_EQ(dump.mFaultAddress, 0u);
    }

    const std::optional<uint64_t> programCounter = dump.Register(kProgramCounter);
    const std::optional<uint64_t> stackPointer = dump.Register(kStackPointer);
    ASSERT_TRUE(programCounter.has_value());
    ASSERT_TRUE(stackPointer.has_value());
    EXPECT_NE(*programCounter, 0u);

    // The child is this program: its map names this executable.
    const std::string executable = fs::read_symlink("/proc/self/exe").string();
    ASSERT_TRUE(dump.mHasMemoryMap);
    EXPECT_NE(dump.mMemoryMap.find(executable), std::string::npos);

    ASSERT_TRUE(dump.mHasStack);
    EXPECT_FALSE(dump.mStack.mBytes.empty());
    if (c.mStackHoldsSp) {
        EXPECT_LE(dump.mStack.mAddress, *stackPointer);
        EXPECT_LT(*stackPointer, dump.mStack.mAddress + dump.mStack.mBytes.size());
    }

    const bool full = c.mFullDump != nullptr && c.mFullDump[0] == '1';
    EXPECT_EQ((dump.mFlags & CrashDumpFormat::kFlagFullDump) != 0, full);
    EXPECT_EQ(!dump.mMemory.empty(), full);
    const bool markerFound =
        std::any_of(dump.mMemory.begin(), dump.mMemory.end(),
                    [](const CrashDumpRegion& region) { return Contains(region.mBytes, kMarkerText); });
    EXPECT_EQ(markerFound, full);

    // The store hook ran in the dying process with the signal and the build number.
    std::ifstream hook(mFolderPath + "/" + kHookFile);
    const std::string hookText((std::istreambuf_iterator<char>(hook)), std::istreambuf_iterator<char>());
    EXPECT_EQ(hookText, std::to_string(c.mSignal) + " " +
                            std::to_string(CrashHandler::BuildNumber(CrashHandler::BuildId())));
}

INSTANTIATE_TEST_SUITE_P(CrashHandler, CrashHandlerDeathTest, testing::ValuesIn(kCrashCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.mName);
                         });

} // namespace
