// The process's crash handler. Installed before the engine starts, once the working directory
// is the game folder, it prunes old crash dumps there and then watches every thread for a
// fatal fault; on one it writes a dump file into the working directory and lets the process
// die as it would have without it. It is installed at most once per process and never
// removed, so it outlives engine restarts.
//
// Dump files. The engine names its dumps "crash_YYYYMMDD_hhmmss_nnnnnnnnn_PID.dmp": the UTC
// time of the crash to the nanosecond, then the process id. Pruning counts and deletes only
// the engine's own dumps: regular files of exactly this pattern that belong to the user the
// engine runs as and begin with a dump header (the magic, format version 1, reserved 0).
// Other files, whatever their names, links and directories stay.
//
// Dump layout. Integers are in the writing machine's byte order, little-endian on every
// machine the engine runs on; nothing is padded or aligned.
//   header, 24 bytes:
//      0  char[8]  magic "CRASHDMP"
//      8  uint32   format version (1)
//     12  uint32   machine, as the ELF machine number (62 x86-64, 183 AArch64)
//     16  uint32   flags: bit 0 set in a full dump
//     20  uint32   reserved, 0
//   records to the end of the file, each a 16-byte head and a payload:
//      0  uint32   record type
//      4  uint32   reserved, 0
//      8  uint64   payload size in bytes
//   record types:
//     1 Signal, 32 bytes: int32 signal number, int32 signal code, uint64 fault address
//       (0 where the signal has none), uint32 cause (0 fatal signal, 1 std::terminate),
//       uint32 kernel id of the crashing thread, uint32 process id, uint32 reserved 0.
//     2 Registers: 16-byte entries of the crashing thread's registers, each an 8-byte
//       zero-padded ASCII name ("rip", "rsp", ... or "pc", "sp", ...) and a uint64 value.
//     3 MemoryMap: the process's memory map as text, one mapping a line
//       ("start-end perms offset device inode path", addresses in hexadecimal).
//     4 Stack: uint64 address, then the crashing thread's stack bytes from that address
//       upward (from just below the stack pointer to at most 1 MiB, within its mapping).
//     5 Memory (full dumps only): uint64 address, then at most 1 MiB of bytes; one record per
//       run of resident, readable pages of the writable mappings.
//   The writer puts the records in the order Signal, Registers, MemoryMap, Stack, Memory...;
//   readers skip record types they do not know.
//
// A full dump holds everything the process had in writable memory, keys and other secrets
// included; dumps are created readable by their owner only.
#pragma once

#include <cstdint>

struct CrashDumpFormat {
    static constexpr char kMagic[8] = {'C', 'R', 'A', 'S', 'H', 'D', 'M', 'P'};
    static constexpr uint32_t kVersion = 1;
    static constexpr uint64_t kHeaderSize = 24;
    static constexpr uint64_t kRecordHeadSize = 16;
    static constexpr uint32_t kFlagFullDump = 1;
    static constexpr uint64_t kSignalRecordSize = 32;
    static constexpr uint64_t kRegisterEntrySize = 16;
    static constexpr uint64_t kRegisterNameSize = 8;
    static constexpr uint64_t kRegionAddressSize = 8;
    static constexpr uint64_t kMaxRegionBytes = uint64_t{1} << 20;

    enum RecordType : uint32_t {
        kRecordSignal = 1,
        kRecordRegisters = 2,
        kRecordMemoryMap = 3,
        kRecordStack = 4,
        kRecordMemory = 5,
    };
    enum Cause : uint32_t {
        kCauseSignal = 0,
        kCauseTerminate = 1,
    };
};

class CrashHandler {
public:
    enum class DumpKind { Normal, Full };

    // What is known of a crash when its dump has been written. Lives on the dump thread for
    // the length of the OnDumpWritten call only.
    struct CrashInfo {
        int32_t mSignal = 0;     // the signal the process dies of (SIGABRT after std::terminate)
        int32_t mSignalCode = 0; // the signal's code (si_code); 0 after std::terminate
        uint64_t mFaultAddress = 0;
        uint32_t mCause = CrashDumpFormat::kCauseSignal;
        uint32_t mThreadId = 0; // kernel id of the crashing thread
        // The crashing thread's machine context (a ucontext_t on Linux). The crashing thread
        // waits inside its handler while the dump is written, so this stays valid meanwhile.
        const void* mpContext = nullptr;
    };

    // The store platform's dump writer, called from the dump thread of a crashed process
    // with the crash's signal number, the crash and the build number. It must not rely on
    // locks or the heap: the crashed thread may hold them. Its result is not wanted.
    using StoreDumpHook = void (*)(uint32_t crashCode, const CrashInfo& crash, uint32_t buildNumber);

    static constexpr int kDumpsKept = 3;

    // Prunes old dumps, reads the dump kind from the environment, then starts the dump
    // thread and installs the handlers: for the fatal signals (SIGSEGV, SIGBUS, SIGILL,
    // SIGFPE, SIGABRT, SIGTRAP, SIGSYS), run on an alternate stack, and for std::terminate.
    // Call on the main thread before any other thread exists. Only the first successful
    // call does anything; later calls return true at once. False when the handler could not
    // be installed (a later call tries again).
    static bool Install();

    // Keeps the kDumpsKept newest of the engine's own dumps (above) in the working directory
    // and deletes the others, newest meaning the latest creation time (the modification time where the file
    // system keeps no creation time), then the latest time in the name, then the name in
    // ascending order. Errors are ignored: a file that cannot be read or deleted stays.
    static void PruneDumps();

    // Called on the dump thread once a dump was written or failed: hands the crash to the
    // store hook when one is set, then returns whether the dump was written. dumpPath is the
    // dump directory ("."), dumpId the file name without ".dmp" (empty when no file could be
    // made). The process dies afterwards either way.
    static bool OnDumpWritten(const char* dumpPath, const char* dumpId, const CrashInfo& crash,
                              bool succeeded);

    // Full when CORVANE_ENABLE_FULLDUMP begins with the digit 1, else normal (an unset
    // variable included).
    static DumpKind ReadDumpKind();

    // Gives the calling thread an alternate signal stack, so that its crashes are handled
    // even when its own stack has overflowed; the stack goes away when the thread ends.
    // Install does this for the installing thread; a thread that keeps an alternate stack of
    // sufficient size already keeps it. Threads without one still get dumps, except for a
    // stack overflow, which then kills the process without a dump. False when no stack
    // could be made.
    static bool PrepareThread();

    // The build id: 40 hexadecimal digits fixed at build time.
    static const char* BuildId();
    // The build number of a build id: its first four characters (fewer when it is shorter)
    // read as a hexadecimal number, stopping at the first character that is not a
    // hexadecimal digit. Null gives 0.
    static uint32_t BuildNumber(const char* buildId);

    // Sets the store platform's dump writer (null removes it). Thread-safe.
    static void SetStoreDumpHook(StoreDumpHook hook);
};
