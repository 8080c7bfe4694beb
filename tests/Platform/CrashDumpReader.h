// Reads the crash handler's dump files (layout in CrashHandler.h) for the tests. A dump is
// outside data: every size is checked against the bytes that are there, and a malformed
// dump is rejected with a reason, leaving the output untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CrashDumpRegion {
    uint64_t mAddress = 0;
    std::vector<uint8_t> mBytes;
};

struct CrashDumpContents {
    uint32_t mMachine = 0;
    uint32_t mFlags = 0;
    bool mHasSignal = false;
    int32_t mSignal = 0;
    int32_t mSignalCode = 0;
    uint64_t mFaultAddress = 0;
    uint32_t mCause = 0;
    uint32_t mThreadId = 0;
    uint32_t mProcessId = 0;
    std::vector<std::pair<std::string, uint64_t>> mRegisters;
    bool mHasMemoryMap = false;
    std::string mMemoryMap;
    bool mHasStack = false;
    CrashDumpRegion mStack;
    std::vector<CrashDumpRegion> mMemory;
    uint32_t mUnknownRecords = 0;

    std::optional<uint64_t> Register(const std::string& name) const;
};

// False with a reason in error when the bytes are not a well-formed dump: a wrong magic or
// version, a record that runs past the end, a known record of the wrong size, or a record
// that may appear once appearing twice. Unknown record types are counted and skipped.
bool ParseCrashDump(const uint8_t* data, size_t size, CrashDumpContents& out, std::string& error);

// Reads the whole file and parses it; false with a reason when it cannot be read.
bool ReadCrashDumpFile(const std::string& path, CrashDumpContents& out, std::string& error);
