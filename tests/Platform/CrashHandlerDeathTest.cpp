// Crashing child processes: every kind of crash leaves a dump in the working folder that the
// reader parses, with the fault address, the registers and (for full dumps) the marker.
#include "CrashHandlerTestSupport.h"

#include <gtest/gtest.h>

namespace crash_handler_test {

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

} // namespace crash_handler_test
