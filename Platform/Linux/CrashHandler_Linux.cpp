// CrashHandler over POSIX signals and a dump thread started at installation.
//
// A crashing thread runs only async-signal-safe code: the first one to crash records the
// signal and its registers, wakes the dump thread through a pipe and waits on a second pipe
// until the dump is written; then it restores the signal's default action and raises the
// signal again, so the process dies as it would have without the handler. Threads that
// crash while a dump is being written wait for it and die the same way.
//
// The dump thread writes the file while the process is in whatever state the crash left
// it (the crashed thread may hold the heap's locks), so it allocates nothing and uses system
// calls only: its buffers are mapped at installation or with mmap at crash time. It reads memory with
// process_vm_readv (or /proc/self/mem where that is refused), which reports unreadable pages instead of
// faulting on them. It runs with every signal blocked, so a fault of its own ends the process at once.
//
// Limits: a process forked without exec has no dump thread, so its crashes write no dump;
// a thread without an alternate signal stack (see PrepareThread) that overflows its stack
// dies without a dump; only the crashing thread's registers and stack are written. The
// crashed thread waits for the dump without a time limit, so a store hook that blocks keeps
// the process alive.
#include "CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

// The build system passes the build id of the sources; a build without one gets zeros.
#ifndef ENGINE_BUILD_ID
#define ENGINE_BUILD_ID "0000000000000000000000000000000000000000"
#endif

static_assert(std::endian::native == std::endian::little, "dump files are written little-endian");

namespace {

constexpr char kBuildId[] = ENGINE_BUILD_ID;

constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr bool IsBuildIdText(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (HexDigitValue(text[i]) < 0) {
            return false;
        }
    }
    return text[length] == '\0';
}
static_assert(sizeof(kBuildId) == 41 && IsBuildIdText(kBuildId, 40),
              "ENGINE_BUILD_ID must be 40 hexadecimal digits");

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr char kFullDumpVariable[] = "CORVANE_ENABLE_FULLDUMP";
constexpr char kDumpPrefix[] = "crash_";
constexpr char kDumpSuffix[] = ".dmp";

constexpr uint64_t kStackBytesLimit = uint64_t{1} << 20;
constexpr size_t kCopyBufferSize = CrashDumpFormat::kMaxRegionBytes;
// The full dump asks the kernel which pages are resident in chunks of this many pages, so
// that huge reservations that were never touched are neither read nor faulted in.
constexpr size_t kResidencyChunkPages = 65536;
constexpr size_t kMapsInitialCapacity = size_t{256} << 10;
constexpr size_t kMapsCapacityLimit = size_t{64} << 20;
constexpr size_t kMaxRemoteRanges = 1024; // IOV_MAX
// Room the handler needs on an alternate stack beyond the kernel's signal frame.
constexpr size_t kHandlerStackNeed = size_t{16} << 10;
constexpr size_t kOwnAlternateStackExtra = size_t{64} << 10;

// ---- Registers of the crashing thread, per machine ----

struct RegisterName {
    char mText[CrashDumpFormat::kRegisterNameSize];
};

#if defined(__x86_64__)
constexpr uint32_t kMachine = EM_X86_64;
// Leaf functions may keep live data in the 128 bytes below the stack pointer.
constexpr uint64_t kRedZoneBytes = 128;
constexpr RegisterName kRegisterNames[] = {
    {"rax"}, {"rbx"}, {"rcx"}, {"rdx"}, {"rsi"}, {"rdi"}, {"rbp"},    {"rsp"}, {"r8"},     {"r9"}, {"r10"},
    {"r11"}, {"r12"}, {"r13"}, {"r14"}, {"r15"}, {"rip"}, {"eflags"}, {"err"}, {"trapno"}, {"cr2"}};
constexpr int kRegisterSlots[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI,    REG_RBP,
                                  REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12,    REG_R13,
                                  REG_R14, REG_R15, REG_RIP, REG_EFL, REG_ERR, REG_TRAPNO, REG_CR2};
static_assert(std::size(kRegisterNames) == std::size(kRegisterSlots));
constexpr size_t kRegisterCount = std::size(kRegisterNames);

void CaptureRegisters(const ucontext_t& context, uint64_t* values) {
    for (size_t i = 0; i < kRegisterCount; ++i) {
        values[i] = static_cast<uint64_t>(context.uc_mcontext.gregs[kRegisterSlots[i]]);
    }
}

uint64_t StackPointerOf(const ucontext_t& context) {
    return static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
}
#elif defined(__aarch64__)
constexpr uint32_t kMachine = EM_AARCH64;
constexpr uint64_t kRedZoneBytes = 0;
constexpr RegisterName kRegisterNames[] = {{"x0"},  {"x1"},  {"x2"},  {"x3"},  {"x4"},  {"x5"},     {"x6"},
                                           {"x7"},  {"x8"},  {"x9"},  {"x10"}, {"x11"}, {"x12"},    {"x13"},
                                           {"x14"}, {"x15"}, {"x16"}, {"x17"}, {"x18"}, {"x19"},    {"x20"},
                                           {"x21"}, {"x22"}, {"x23"}, {"x24"}, {"x25"}, {"x26"},    {"x27"},
                                           {"x28"}, {"x29"}, {"x30"}, {"sp"},  {"pc"},  {"pstate"}, {"far"}};
constexpr size_t kRegisterCount = std::size(kRegisterNames);

void CaptureRegisters(const ucontext_t& context, uint64_t* values) {
    for (size_t i = 0; i < 31; ++i) {
        values[i] = context.uc_mcontext.regs[i];
    }
    values[31] = context.uc_mcontext.sp;
    values[32] = context.uc_mcontext.pc;
    values[33] = context.uc_mcontext.pstate;
    values[34] = context.uc_mcontext.fault_address;
}

uint64_t StackPointerOf(const ucontext_t& context) {
    return context.uc_mcontext.sp;
}
#else
#error "The crash handler knows the registers of x86-64 and AArch64 only"
#endif

// ---- Process-wide state ----

enum CrashPhase : int { kPhaseIdle = 0, kPhaseDumping = 1, kPhaseDone = 2 };

// The crash to dump. Written only by the thread that moved the phase from idle to dumping,
// before it wakes the dump thread; read by the dump thread after the wake-up.
struct CrashRequest {
    int32_t mSignal = 0;
    int32_t mCode = 0;
    uint64_t mFaultAddress = 0;
    uint32_t mCause = 0;
    uint32_t mThreadId = 0;
    uint64_t mRegisters[kRegisterCount] = {};
    uint64_t mStackPointer = 0;
    const void* mpContext = nullptr;
};

// Set by Install before the dump thread and the handlers exist; only read afterwards.
struct HandlerState {
    pid_t mProcessId = 0; // the installing process; a forked child has no dump thread
    int mRequestRead = -1;
    int mRequestWrite = -1;
    int mDoneRead = -1;
    int mDoneWrite = -1;
    int mMemoryFile = -1; // /proc/self/mem, or -1
    bool mFullDump = false;
    size_t mPageSize = 4096;
    // One mapping: the copy buffer (kCopyBufferSize bytes), then the residency vector
    // (kResidencyChunkPages bytes). Used by the dump thread only.
    uint8_t* mpScratch = nullptr;
    size_t mScratchSize = 0;
    std::terminate_handler mPreviousTerminate = nullptr;
};

constinit HandlerState gState;
constinit CrashRequest gRequest;
// Set once gRequest is complete, before the dump thread is woken.
constinit std::atomic<bool> gRequestPublished{false};
constinit std::atomic<int> gCrashPhase{kPhaseIdle};
constinit std::atomic<pid_t> gDumpThreadId{0};
constinit std::atomic<CrashHandler::StoreDumpHook> gStoreHook{nullptr};
constinit std::mutex gInstallLock;
constinit bool gInstalled = false; // under gInstallLock

// The text of /proc/self/maps read at crash time; the dump thread's alone.
struct MapsBuffer {
    char* mpData = nullptr;
    size_t mCapacity = 0;
};
constinit MapsBuffer gMaps;
// The remote ranges of one memory read; the dump thread's alone.
iovec gRemoteRanges[kMaxRemoteRanges];

// ---- Small system helpers, safe in a signal handler ----

pid_t CurrentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool WriteFully(int file, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(file, at, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadByte(int file) {
    for (;;) {
        char token = 0;
        const ssize_t got = read(file, &token, 1);
        if (got == 1) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// A file descriptor closed at the end of its scope unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int file) : mFile(file) {}
    ~UniqueFd() { Close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return mFile; }
    bool IsValid() const { return mFile >= 0; }
    void Reset(int file) {
        Close();
        mFile = file;
    }
    int Release() {
        const int file = mFile;
        mFile = -1;
        return file;
    }
    // False when closing reported an error (written data may be lost).
    bool Close() {
        if (mFile < 0) {
            return true;
        }
        const bool closed = close(mFile) == 0;
        mFile = -1;
        return closed;
    }

private:
    int mFile = -1;
};

// An anonymous mapping unmapped at the end of its scope unless released.
class UniqueMapping {
public:
    explicit UniqueMapping(size_t size) {
        void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            mpBase = static_cast<uint8_t*>(base);
            mSize = size;
        }
    }
    ~UniqueMapping() {
        if (mpBase != nullptr) {
            munmap(mpBase, mSize);
        }
    }
    UniqueMapping(const UniqueMapping&) = delete;
    UniqueMapping& operator=(const UniqueMapping&) = delete;

    uint8_t* Get() const { return mpBase; }
    uint8_t* Release() {
        uint8_t* base = mpBase;
        mpBase = nullptr;
        return base;
    }

private:
    uint8_t* mpBase = nullptr;
    size_t mSize = 0;
};

size_t RoundUp(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

// Writes value in decimal, zero-padded to width digits (more when it needs them); returns
// the end of the text.
char* PutDecimal(char* at, uint64_t value, int width) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i) {
        *at++ = '0';
    }
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

// ---- Dump names ----

// "crash_" + 8 + 1 + 6 + 1 + 9 + 1 + up to 10 digits of the process id + ".dmp" + zero.
constexpr size_t kDumpNameCapacity = 64;

// The engine's dump name for a crash at the given UTC time: the calendar date comes from
// the day count without the C library's time functions, which are not signal-safe.
void FormatDumpName(int64_t seconds, int64_t nanoseconds, pid_t processId, char* name) {
    if (seconds < 0) {
        seconds = 0;
    }
    const int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    const int64_t shifted = days + 719468; // days since 0000-03-01
    const int64_t era = shifted / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153; // 0 is March
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = std::min<int64_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0), 9999);

    char* at = name;
    std::memcpy(at, kDumpPrefix, sizeof(kDumpPrefix) - 1);
    at += sizeof(kDumpPrefix) - 1;
    at = PutDecimal(at, static_cast<uint64_t>(year), 4);
    at = PutDecimal(at, static_cast<uint64_t>(month), 2);
    at = PutDecimal(at, static_cast<uint64_t>(day), 2);
    *at++ = '_';
    at = PutDecimal(at, static_cast<uint64_t>(secondOfDay / 3600), 2);
    at = PutDecimal(at, static_cast<uint64_t>(secondOfDay / 60 % 60), 2);
    at = PutDecimal(at, static_cast<uint64_t>(secondOfDay % 60), 2);
    *at++ = '_';
    at = PutDecimal(at, static_cast<uint64_t>(nanoseconds), 9);
    *at++ = '_';
    at = PutDecimal(at, static_cast<uint64_t>(processId), 1);
    std::memcpy(at, kDumpSuffix, sizeof(kDumpSuffix)); // with its terminator
}

// True when name is an engine dump name, "crash_YYYYMMDD_hhmmss_nnnnnnnnn_PID.dmp"; time
// receives its 23 digits of date, time and nanoseconds, which order like the times.
bool ParseDumpName(const char* name, std::string& time) {
    const size_t prefixLength = sizeof(kDumpPrefix) - 1;
    if (std::strncmp(name, kDumpPrefix, prefixLength) != 0) {
        return false;
    }
    const char* at = name + prefixLength;
    std::string digits;
    for (const int fieldLength : {8, 6, 9}) {
        for (int i = 0; i < fieldLength; ++i, ++at) {
            if (*at < '0' || *at > '9') {
                return false;
            }
            digits.push_back(*at);
        }
        if (*at++ != '_') {
            return false;
        }
    }
    int pidDigits = 0;
    while (*at >= '0' && *at <= '9') {
        ++at;
        ++pidDigits;
    }
    if (pidDigits < 1 || pidDigits > 10 || std::strcmp(at, kDumpSuffix) != 0) {
        return false;
    }
    time = std::move(digits);
    return true;
}

// Whether the file name in directory is one of this engine's dumps that the running user may
// prune: a regular file (links are not followed) that belongs to the user and begins with a
// dump header of format version 1 with its reserved field 0. A file of another program that
// happens to have a dump's name is left alone. Opened without blocking, so a pipe of that name
// does not hold pruning up.
bool IsOwnDump(int directory, const char* name) {
    UniqueFd file(openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file.IsValid() || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
        return false;
    }
    uint8_t header[CrashDumpFormat::kHeaderSize];
    size_t have = 0;
    while (have < sizeof(header)) {
        const ssize_t got = read(file.Get(), header + have, sizeof(header) - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        have += static_cast<size_t>(got);
    }
    uint32_t version = 0;
    uint32_t reserved = 0;
    std::memcpy(&version, header + 8, sizeof(version));
    std::memcpy(&reserved, header + 20, sizeof(reserved));
    return std::memcmp(header, CrashDumpFormat::kMagic, sizeof(CrashDumpFormat::kMagic)) == 0 &&
           version == CrashDumpFormat::kVersion && reserved == 0;
}

// Creates a new dump file with a unique engine name, readable by its owner only; -1 when
// none could be created. name receives the file name.
int CreateDumpFile(char* name) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Another dump of the same nanosecond and process id cannot exist, but a clock set back
    // can meet an old name: step the nanoseconds until the name is free.
    for (int64_t attempt = 0; attempt < 1000; ++attempt) {
        const int64_t nanoseconds = now.tv_nsec + attempt;
        FormatDumpName(now.tv_sec + nanoseconds / 1000000000, nanoseconds % 1000000000, gState.mProcessId,
                       name);
        const int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file >= 0) {
            return file;
        }
        if (errno != EEXIST && errno != EINTR) {
            return -1;
        }
    }
    return -1;
}

// ---- Reading the process's own memory ----

// Copies the readable start of [address, address + size) to destination, stopping at the
// first page that cannot be read; returns the number of bytes copied. size is at most
// kCopyBufferSize.
size_t ReadOwnMemory(uint64_t address, uint8_t* destination, size_t size) {
    // One remote range per page: a failing page then ends the copy exactly there.
    const uint64_t page = gState.mPageSize;
    size_t ranges = 0;
    uint64_t at = address;
    const uint64_t end = address + size;
    while (at < end && ranges < kMaxRemoteRanges) {
        const uint64_t next = std::min(end, (at / page + 1) * page);
        gRemoteRanges[ranges].iov_base = reinterpret_cast<void*>(at);
        gRemoteRanges[ranges].iov_len = static_cast<size_t>(next - at);
        ++ranges;
        at = next;
    }
    const size_t covered = static_cast<size_t>(at - address);
    iovec local{destination, covered};
    const ssize_t copied = process_vm_readv(gState.mProcessId, &local, 1, gRemoteRanges, ranges, 0);
    if (copied >= 0) {
        return static_cast<size_t>(copied);
    }
    if ((errno != EPERM && errno != ENOSYS) || gState.mMemoryFile < 0) {
        return 0;
    }
    // process_vm_readv is refused here (a seccomp or ptrace policy): read through
    // /proc/self/mem, page by page for the same reason.
    size_t done = 0;
    for (size_t i = 0; i < ranges; ++i) {
        const size_t length = gRemoteRanges[i].iov_len;
        const ssize_t got = pread(gState.mMemoryFile, destination + done, length,
                                  static_cast<off_t>(reinterpret_cast<uint64_t>(gRemoteRanges[i].iov_base)));
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < length) {
            break;
        }
    }
    return done;
}

// Reads /proc/self/maps into gMaps, growing it up to kMapsCapacityLimit; a map that does not
// fit is cut after its last whole line. Returns the length of the text (0 when unreadable).
size_t ReadMemoryMap() {
    UniqueFd file(open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
    if (!file.IsValid()) {
        return 0;
    }
    if (gMaps.mpData == nullptr) {
        void* base =
            mmap(nullptr, kMapsInitialCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            return 0;
        }
        gMaps.mpData = static_cast<char*>(base);
        gMaps.mCapacity = kMapsInitialCapacity;
    }
    size_t length = 0;
    bool cut = false;
    for (;;) {
        if (length == gMaps.mCapacity) {
            void* grown = gMaps.mCapacity >= kMapsCapacityLimit
                              ? MAP_FAILED
                              : mremap(gMaps.mpData, gMaps.mCapacity, gMaps.mCapacity * 2, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) {
                cut = true;
                break;
            }
            gMaps.mpData = static_cast<char*>(grown);
            gMaps.mCapacity *= 2;
        }
        const ssize_t got = read(file.Get(), gMaps.mpData + length, gMaps.mCapacity - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<size_t>(got);
    }
    if (cut) {
        while (length > 0 && gMaps.mpData[length - 1] != '\n') {
            --length;
        }
    }
    return length;
}

struct Mapping {
    uint64_t mStart = 0;
    uint64_t mEnd = 0;
    bool mReadable = false;
    bool mWritable = false;
};

// Walks the lines of a memory map text ("start-end perms ..."); lines that do not parse are
// skipped.
class MappingCursor {
public:
    MappingCursor(const char* text, size_t length) : mpAt(text), mpEnd(text + length) {}

    bool Next(Mapping& out) {
        while (mpAt < mpEnd) {
            const char* lineEnd =
                static_cast<const char*>(std::memchr(mpAt, '\n', static_cast<size_t>(mpEnd - mpAt)));
            if (lineEnd == nullptr) {
                lineEnd = mpEnd;
            }
            const char* line = mpAt;
            mpAt = lineEnd < mpEnd ? lineEnd + 1 : mpEnd;
            if (Parse(line, lineEnd, out)) {
                return true;
            }
        }
        return false;
    }

private:
    static bool ParseHex(const char*& at, const char* end, uint64_t& value) {
        value = 0;
        int digits = 0;
        while (at < end && HexDigitValue(*at) >= 0) {
            if (++digits > 16) {
                return false;
            }
            value = value << 4 | static_cast<uint64_t>(HexDigitValue(*at));
            ++at;
        }
        return digits > 0;
    }

    static bool Parse(const char* at, const char* end, Mapping& out) {
        Mapping mapping;
        if (!ParseHex(at, end, mapping.mStart) || at == end || *at++ != '-') {
            return false;
        }
        if (!ParseHex(at, end, mapping.mEnd) || at == end || *at++ != ' ') {
            return false;
        }
        if (end - at < 4 || mapping.mEnd <= mapping.mStart) {
            return false;
        }
        mapping.mReadable = at[0] == 'r';
        mapping.mWritable = at[1] == 'w';
        out = mapping;
        return true;
    }

    const char* mpAt;
    const char* mpEnd;
};

// ---- Writing the dump ----

void Put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

void Put64(uint8_t* at, uint64_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// Appends to the dump file; the first failed write marks the dump as failed and the rest
// are skipped.
class DumpWriter {
public:
    explicit DumpWriter(int file) : mFile(file) {}

    void Write(const void* data, size_t size) {
        if (!mFailed && !WriteFully(mFile, data, size)) {
            mFailed = true;
        }
    }
    void RecordHead(uint32_t type, uint64_t payloadSize) {
        uint8_t head[CrashDumpFormat::kRecordHeadSize] = {};
        Put32(head, type);
        Put64(head + 8, payloadSize);
        Write(head, sizeof(head));
    }
    // A Stack or Memory record: the address, then the bytes.
    void Region(uint32_t type, uint64_t address, const uint8_t* bytes, size_t size) {
        RecordHead(type, CrashDumpFormat::kRegionAddressSize + size);
        uint8_t at[CrashDumpFormat::kRegionAddressSize];
        Put64(at, address);
        Write(at, sizeof(at));
        Write(bytes, size);
    }
    bool Failed() const { return mFailed; }

private:
    int mFile;
    bool mFailed = false;
};

void WriteHeader(DumpWriter& writer) {
    uint8_t header[CrashDumpFormat::kHeaderSize] = {};
    std::memcpy(header, CrashDumpFormat::kMagic, sizeof(CrashDumpFormat::kMagic));
    Put32(header + 8, CrashDumpFormat::kVersion);
    Put32(header + 12, kMachine);
    Put32(header + 16, gState.mFullDump ? CrashDumpFormat::kFlagFullDump : 0);
    writer.Write(header, sizeof(header));
}

void WriteSignal(DumpWriter& writer, const CrashRequest& request) {
    uint8_t record[CrashDumpFormat::kSignalRecordSize] = {};
    Put32(record, static_cast<uint32_t>(request.mSignal));
    Put32(record + 4, static_cast<uint32_t>(request.mCode));
    Put64(record + 8, request.mFaultAddress);
    Put32(record + 16, request.mCause);
    Put32(record + 20, request.mThreadId);
    Put32(record + 24, static_cast<uint32_t>(gState.mProcessId));
    writer.RecordHead(CrashDumpFormat::kRecordSignal, sizeof(record));
    writer.Write(record, sizeof(record));
}

void WriteRegisters(DumpWriter& writer, const CrashRequest& request) {
    writer.RecordHead(CrashDumpFormat::kRecordRegisters,
                      kRegisterCount * CrashDumpFormat::kRegisterEntrySize);
    for (size_t i = 0; i < kRegisterCount; ++i) {
        uint8_t entry[CrashDumpFormat::kRegisterEntrySize] = {};
        std::memcpy(entry, kRegisterNames[i].mText, CrashDumpFormat::kRegisterNameSize);
        Put64(entry + CrashDumpFormat::kRegisterNameSize, request.mRegisters[i]);
        writer.Write(entry, sizeof(entry));
    }
}

// The crashing thread's stack from just below its stack pointer upward, at most
// kStackBytesLimit and within its mapping. When the stack pointer is in no readable mapping
// (it ran into the guard page below the stack), the stack starts at the next readable
// mapping above it within the limit.
void WriteStack(DumpWriter& writer, const char* maps, size_t mapsLength, uint64_t stackPointer) {
    uint64_t low = stackPointer >= kRedZoneBytes ? stackPointer - kRedZoneBytes : 0;
    uint64_t high =
        stackPointer > UINT64_MAX - kStackBytesLimit ? UINT64_MAX : stackPointer + kStackBytesLimit;
    MappingCursor cursor(maps, mapsLength);
    Mapping mapping;
    Mapping best;
    bool found = false;
    while (cursor.Next(mapping)) {
        if (!mapping.mReadable) {
            continue;
        }
        if (mapping.mStart <= stackPointer && stackPointer < mapping.mEnd) {
            best = mapping;
            found = true;
            break;
        }
        if (mapping.mStart > stackPointer && mapping.mStart < high &&
            (!found || mapping.mStart < best.mStart)) {
            best = mapping;
            found = true;
        }
    }
    if (found) {
        low = std::max(low, best.mStart);
        high = std::min(high, best.mEnd);
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(high - low, kCopyBufferSize));
    const size_t copied = ReadOwnMemory(low, gState.mpScratch, wanted);
    writer.Region(CrashDumpFormat::kRecordStack, low, gState.mpScratch, copied);
}

// Marks the pages of [base, base + size) that fall in the chunk at chunkStart as not
// resident, so that they are not written.
void ExcludeFromChunk(unsigned char* residency, uint64_t chunkStart, uint64_t chunkEnd, const void* base,
                      size_t size) {
    const uint64_t start = std::max(chunkStart, reinterpret_cast<uint64_t>(base));
    const uint64_t end = std::min(chunkEnd, reinterpret_cast<uint64_t>(base) + size);
    if (base == nullptr || start >= end) {
        return;
    }
    const uint64_t page = gState.mPageSize;
    const size_t first = static_cast<size_t>((start - chunkStart) / page);
    const size_t last = static_cast<size_t>((end - chunkStart + page - 1) / page);
    std::memset(residency + first, 0, last - first);
}

// The first entry at or after from whose page is resident (count when none is). Untouched
// reservations are vast, so runs of absent pages are skipped a block at a time.
size_t NextResident(const unsigned char* residency, size_t from, size_t count) {
    static constexpr unsigned char kAbsentBlock[4096] = {};
    while (count - from >= sizeof(kAbsentBlock) &&
           std::memcmp(residency + from, kAbsentBlock, sizeof(kAbsentBlock)) == 0) {
        from += sizeof(kAbsentBlock);
    }
    while (from < count && (residency[from] & 1) == 0) {
        ++from;
    }
    return from;
}

// Every resident, readable page of the writable mappings, in records of at most
// kCopyBufferSize bytes. The dump thread's own buffers are left out.
void WriteWritableMemory(DumpWriter& writer, const char* maps, size_t mapsLength) {
    const uint64_t page = gState.mPageSize;
    uint8_t* copyBuffer = gState.mpScratch;
    unsigned char* residency = gState.mpScratch + kCopyBufferSize;
    MappingCursor cursor(maps, mapsLength);
    Mapping mapping;
    while (cursor.Next(mapping) && !writer.Failed()) {
        if (!mapping.mWritable || mapping.mStart % page != 0) {
            continue;
        }
        for (uint64_t chunk = mapping.mStart; chunk < mapping.mEnd && !writer.Failed();) {
            const uint64_t chunkEnd = std::min<uint64_t>(mapping.mEnd, chunk + kResidencyChunkPages * page);
            const size_t pages = static_cast<size_t>((chunkEnd - chunk + page - 1) / page);
            if (mincore(reinterpret_cast<void*>(chunk), static_cast<size_t>(chunkEnd - chunk), residency) !=
                0) {
                chunk = chunkEnd;
                continue;
            }
            ExcludeFromChunk(residency, chunk, chunkEnd, gState.mpScratch, gState.mScratchSize);
            ExcludeFromChunk(residency, chunk, chunkEnd, gMaps.mpData, gMaps.mCapacity);
            for (size_t i = NextResident(residency, 0, pages); i < pages && !writer.Failed();
                 i = NextResident(residency, i, pages)) {
                size_t runEnd = i;
                while (runEnd < pages && (residency[runEnd] & 1) != 0) {
                    ++runEnd;
                }
                uint64_t at = chunk + i * page;
                const uint64_t stop = std::min<uint64_t>(chunkEnd, chunk + runEnd * page);
                while (at < stop && !writer.Failed()) {
                    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(stop - at, kCopyBufferSize));
                    const size_t copied = ReadOwnMemory(at, copyBuffer, wanted);
                    if (copied > 0) {
                        writer.Region(CrashDumpFormat::kRecordMemory, at, copyBuffer, copied);
                    }
                    // Past the copied bytes; an unreadable page is skipped.
                    at = copied == wanted ? at + copied : ((at + copied) / page + 1) * page;
                }
                i = runEnd;
            }
            chunk = chunkEnd;
        }
    }
}

// Runs on the dump thread: writes the dump of gRequest and hands it to OnDumpWritten.
void WriteDumpAndReport() {
    const CrashRequest& request = gRequest;
    char name[kDumpNameCapacity] = {};
    UniqueFd file(CreateDumpFile(name));
    bool written = false;
    if (file.IsValid()) {
        DumpWriter writer(file.Get());
        WriteHeader(writer);
        WriteSignal(writer, request);
        WriteRegisters(writer, request);
        const size_t mapsLength = ReadMemoryMap();
        writer.RecordHead(CrashDumpFormat::kRecordMemoryMap, mapsLength);
        writer.Write(gMaps.mpData, mapsLength);
        WriteStack(writer, gMaps.mpData, mapsLength, request.mStackPointer);
        if (gState.mFullDump) {
            WriteWritableMemory(writer, gMaps.mpData, mapsLength);
        }
        written = !writer.Failed();
        written = file.Close() && written;
    }
    // The id is the name without ".dmp"; an empty name when no file was made.
    char id[kDumpNameCapacity] = {};
    const size_t nameLength = std::strlen(name);
    if (nameLength > sizeof(kDumpSuffix) - 1) {
        std::memcpy(id, name, nameLength - (sizeof(kDumpSuffix) - 1));
    }
    CrashHandler::CrashInfo crash;
    crash.mSignal = request.mSignal;
    crash.mSignalCode = request.mCode;
    crash.mFaultAddress = request.mFaultAddress;
    crash.mCause = request.mCause;
    crash.mThreadId = request.mThreadId;
    crash.mpContext = request.mpContext;
    CrashHandler::OnDumpWritten(".", id, crash, written);
}

void* DumpThreadMain(void*) {
    gDumpThreadId.store(CurrentThreadId(), std::memory_order_release);
    if (!ReadByte(gState.mRequestRead)) {
        return nullptr;
    }
    // Pairs with the crashing thread's release: the request is complete.
    gRequestPublished.load(std::memory_order_acquire);
    WriteDumpAndReport();
    const char token = 1;
    WriteFully(gState.mDoneWrite, &token, 1);
    return nullptr;
}

// ---- The crashing side ----

// Has the dump thread write a dump of this crash and waits until it has; returns at once
// when this process has no dump thread or the crash is the dump thread's own. A thread that
// crashes while another's dump is being written waits for that dump instead.
void RequestDump(int signal, int code, uint64_t faultAddress, uint32_t cause, const ucontext_t* context) {
    if (getpid() != gState.mProcessId) {
        return;
    }
    const pid_t self = CurrentThreadId();
    if (self == gDumpThreadId.load(std::memory_order_acquire)) {
        return;
    }
    int expected = kPhaseIdle;
    if (!gCrashPhase.compare_exchange_strong(expected, kPhaseDumping, std::memory_order_acq_rel)) {
        const timespec pause{0, 1000000};
        while (gCrashPhase.load(std::memory_order_acquire) != kPhaseDone) {
            nanosleep(&pause, nullptr);
        }
        return;
    }
    gRequest.mSignal = signal;
    gRequest.mCode = code;
    gRequest.mFaultAddress = faultAddress;
    gRequest.mCause = cause;
    gRequest.mThreadId = static_cast<uint32_t>(self);
    gRequest.mpContext = context;
    if (context != nullptr) {
        CaptureRegisters(*context, gRequest.mRegisters);
        gRequest.mStackPointer = StackPointerOf(*context);
    }
    gRequestPublished.store(true, std::memory_order_release);
    const char token = 1;
    if (WriteFully(gState.mRequestWrite, &token, 1)) {
        ReadByte(gState.mDoneRead);
    }
    gCrashPhase.store(kPhaseDone, std::memory_order_release);
}

// Restores the default action of signal and sends it to this thread again. Inside the
// signal's handler the signal is blocked, so it arrives as the handler returns and ends the
// process as it would have ended without the handler; a fault also simply recurs.
void DieOfSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    syscall(SYS_tgkill, getpid(), CurrentThreadId(), signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // Only signals the kernel raised for a fault (a positive code) carry an address.
    const uint64_t faultAddress = info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    RequestDump(signal, info->si_code, faultAddress, CrashDumpFormat::kCauseSignal,
                static_cast<const ucontext_t*>(context));
    DieOfSignal(signal);
    errno = savedErrno;
}

// Writes the dump, then lets the previous terminate handler report the exception and abort;
// the SIGABRT that follows finds the dump written and only ends the process.
[[noreturn]] void OnTerminate() {
    ucontext_t context;
    const bool captured = getcontext(&context) == 0;
    RequestDump(SIGABRT, 0, 0, CrashDumpFormat::kCauseTerminate, captured ? &context : nullptr);
    if (gState.mPreviousTerminate != nullptr) {
        gState.mPreviousTerminate();
    }
    std::abort();
}

// ---- Alternate signal stacks ----

// The calling thread's alternate signal stack, made by PrepareThread: a guard page, then the
// stack. At thread end the alternate stack the thread had before comes back and the mapping
// goes.
class ThreadSignalStack {
public:
    ThreadSignalStack() = default;
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
    ~ThreadSignalStack() {
        if (mpBase == nullptr) {
            return;
        }
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == mpBase + mGuardSize) {
            sigaltstack(&mPrevious, nullptr);
        }
        munmap(mpBase, mSize);
    }

    bool Prepare() {
        if (mpBase != nullptr) {
            return true;
        }
        const long minimumSignalStack = sysconf(_SC_MINSIGSTKSZ);
        const size_t frame = minimumSignalStack > 0 ? static_cast<size_t>(minimumSignalStack)
                                                    : static_cast<size_t>(MINSIGSTKSZ);
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0) {
            return false;
        }
        // Keep a stack that is already there and large enough (a sanitizer runtime's).
        if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= frame + kHandlerStackNeed) {
            return true;
        }
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t stackSize = RoundUp(frame + kOwnAlternateStackExtra, page);
        void* base =
            mmap(nullptr, stackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            return false;
        }
        uint8_t* bytes = static_cast<uint8_t*>(base);
        // A handler that overruns the stack faults on the guard instead of writing below it.
        mprotect(bytes, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = bytes + page;
        stack.ss_size = stackSize;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, &mPrevious) != 0) {
            munmap(base, stackSize + page);
            return false;
        }
        if ((mPrevious.ss_flags & SS_DISABLE) != 0) {
            mPrevious = stack_t{};
            mPrevious.ss_flags = SS_DISABLE;
        }
        mpBase = bytes;
        mSize = stackSize + page;
        mGuardSize = page;
        return true;
    }

private:
    uint8_t* mpBase = nullptr;
    size_t mSize = 0;
    size_t mGuardSize = 0;
    stack_t mPrevious{};
};

thread_local ThreadSignalStack tSignalStack;

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    return true;
}

} // namespace

bool CrashHandler::Install() {
    std::lock_guard<std::mutex> lock(gInstallLock);
    if (gInstalled) {
        return true;
    }
    PruneDumps();
    const bool fullDump = ReadDumpKind() == DumpKind::Full;

    UniqueFd requestRead, requestWrite, doneRead, doneWrite;
    if (!MakePipe(requestRead, requestWrite) || !MakePipe(doneRead, doneWrite)) {
        return false;
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    const size_t scratchSize = RoundUp(kCopyBufferSize + kResidencyChunkPages, page);
    UniqueMapping scratch(scratchSize);
    if (scratch.Get() == nullptr) {
        return false;
    }
    // Only needed where process_vm_readv is refused; the dump does without it otherwise.
    UniqueFd memoryFile(open("/proc/self/mem", O_RDONLY | O_CLOEXEC));

    gState.mProcessId = getpid();
    gState.mRequestRead = requestRead.Get();
    gState.mRequestWrite = requestWrite.Get();
    gState.mDoneRead = doneRead.Get();
    gState.mDoneWrite = doneWrite.Get();
    gState.mMemoryFile = memoryFile.Get();
    gState.mFullDump = fullDump;
    gState.mPageSize = page;
    gState.mpScratch = scratch.Get();
    gState.mScratchSize = scratchSize;

    // The dump thread inherits a mask that blocks every signal.
    sigset_t all;
    sigset_t previousMask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previousMask);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        started = pthread_create(&thread, &attributes, &DumpThreadMain, nullptr) == 0;
        if (started) {
            pthread_setname_np(thread, "CrashDump");
        }
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (!started) {
        gState = HandlerState{};
        return false;
    }
    // From here on the pipes, the scratch mapping and the memory file belong to the process.
    requestRead.Release();
    requestWrite.Release();
    doneRead.Release();
    doneWrite.Release();
    memoryFile.Release();
    scratch.Release();

    // Without an alternate stack only a stack overflow of this thread goes without a dump.
    PrepareThread();
    for (const int signal : kFatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    gState.mPreviousTerminate = std::set_terminate(&OnTerminate);
    gInstalled = true;
    return true;
}

void CrashHandler::PruneDumps() {
    struct DirectoryCloser {
        void operator()(DIR* directory) const { closedir(directory); }
    };
    std::unique_ptr<DIR, DirectoryCloser> directory(opendir("."));
    if (directory == nullptr) {
        return;
    }
    struct Dump {
        std::string mName;
        std::string mNameTime;
        int64_t mSeconds = 0;
        uint32_t mNanoseconds = 0;
    };
    std::vector<Dump> dumps;
    const int directoryFile = dirfd(directory.get());
    while (const dirent* entry = readdir(directory.get())) {
        Dump dump;
        if (!ParseDumpName(entry->d_name, dump.mNameTime)) {
            continue;
        }
        struct statx status {};
        if (statx(directoryFile, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                  STATX_TYPE | STATX_BTIME | STATX_MTIME, &status) != 0) {
            continue;
        }
        // Only regular files: a directory (or anything else) of a dump's name is not a dump.
        if ((status.stx_mask & STATX_TYPE) == 0 || !S_ISREG(status.stx_mode) ||
            !IsOwnDump(directoryFile, entry->d_name)) {
            continue;
        }
        const statx_timestamp& time =
            (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_mtime;
        dump.mName = entry->d_name;
        dump.mSeconds = time.tv_sec;
        dump.mNanoseconds = time.tv_nsec;
        dumps.push_back(std::move(dump));
    }
    if (dumps.size() <= static_cast<size_t>(kDumpsKept)) {
        return;
    }
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
        if (a.mSeconds != b.mSeconds) {
            return a.mSeconds > b.mSeconds;
        }
        if (a.mNanoseconds != b.mNanoseconds) {
            return a.mNanoseconds > b.mNanoseconds;
        }
        if (a.mNameTime != b.mNameTime) {
            return a.mNameTime > b.mNameTime;
        }
        return a.mName < b.mName;
    });
    for (size_t i = kDumpsKept; i < dumps.size(); ++i) {
        unlinkat(directoryFile, dumps[i].mName.c_str(), 0);
    }
}

bool CrashHandler::OnDumpWritten(const char* dumpPath, const char* dumpId, const CrashInfo& crash,
                                 bool succeeded) {
    (void)dumpPath;
    (void)dumpId;
    if (const StoreDumpHook hook = gStoreHook.load(std::memory_order_acquire)) {
        hook(static_cast<uint32_t>(crash.mSignal), crash, BuildNumber(BuildId()));
    }
    return succeeded;
}

CrashHandler::DumpKind CrashHandler::ReadDumpKind() {
    const char* value = std::getenv(kFullDumpVariable);
    return value != nullptr && value[0] == '1' ? DumpKind::Full : DumpKind::Normal;
}

bool CrashHandler::PrepareThread() {
    return tSignalStack.Prepare();
}

const char* CrashHandler::BuildId() {
    return kBuildId;
}

uint32_t CrashHandler::BuildNumber(const char* buildId) {
    if (buildId == nullptr) {
        return 0;
    }
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigitValue(buildId[i]);
        if (digit < 0) {
            break;
        }
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    return number;
}

void CrashHandler::SetStoreDumpHook(StoreDumpHook hook) {
    gStoreHook.store(hook, std::memory_order_release);
}

#undef ENGINE_BUILD_ID
