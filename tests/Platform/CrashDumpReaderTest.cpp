// Reading crash dumps: a dump made by hand from the layout is parsed, malformed dumps are
// rejected.
#include "CrashHandlerTestSupport.h"

#include <gtest/gtest.h>

namespace crash_handler_test {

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

} // namespace crash_handler_test
