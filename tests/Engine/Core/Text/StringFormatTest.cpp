#include "Core/Text/StringFormat.h"

#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

namespace string_format_test {

std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

// A wide character that the "C" locale cannot convert, so that the C library reports a
// formatting error for "%lc".
constexpr wint_t kUnprintable = 0x100;

class StringFormatTest : public ThreadRegistryTest {
protected:
    static constexpr uint64_t kAreaSize = 256;

    void SetUp() override {
        ThreadRegistryTest::SetUp();
        ThreadScratchCreate(kAreaSize);
        ASSERT_EQ(ThreadScratchGetFree(), kAreaSize);
    }
};

TEST_F(StringFormatTest, FormatsThroughTheScratchAreaAndGivesItBack) {
    ASSERT_NE(ThreadScratchAlloc(16, 1), nullptr);
    const int32_t mark = ThreadScratchGetMark();
    EXPECT_EQ(Text(String::Format("%s-%d-%05.2f-%x", "id", -42, 3.14159, 255u)), "id--42-03.14-ff");
    EXPECT_EQ(Text(String::Format("%s", "")), "");
    EXPECT_FALSE(ThreadScratchIsLocked());
    EXPECT_EQ(ThreadScratchGetMark(), mark);
    EXPECT_EQ(ThreadScratchGetFree(), kAreaSize - 16);
}

// Longer output is cut to the free space less the terminator; with no free space the
// result is empty.
TEST_F(StringFormatTest, OutputIsCutToTheFreeSpace) {
    const std::string longText(1000, 'x');
    EXPECT_EQ(Text(String::Format("%s", longText.c_str())), std::string(kAreaSize - 1, 'x'));

    ASSERT_NE(ThreadScratchAlloc(kAreaSize - 4, 1), nullptr);
    EXPECT_EQ(Text(String::Format("%d", 123456)), "123");
    ASSERT_NE(ThreadScratchAlloc(4, 1), nullptr);
    EXPECT_EQ(ThreadScratchGetFree(), 0u);
    EXPECT_EQ(Text(String::Format("%d", 7)), "");
    EXPECT_FALSE(ThreadScratchIsLocked());
}

// Without a scratch area (a thread that has none, or whose area its owner has locked further up
// the stack) the heap serves, and the whole text comes back, long or short; a locked area is
// neither written nor unlocked.
TEST_F(StringFormatTest, WithoutAUsableScratchAreaTheHeapServes) {
    const std::string longText(5000, 'y');
    auto formatBoth = [&longText] {
        return std::vector<std::string>{Text(String::Format("%d-%s", 12, "ab")),
                                        Text(String::Format("<%s>", longText.c_str()))};
    };
    const std::vector<std::string> expected = {"12-ab", "<" + longText + ">"};

    char* space = static_cast<char*>(ThreadScratchLock());
    ASSERT_NE(space, nullptr);
    space[0] = 'k';
    EXPECT_EQ(formatBoth(), expected);
    EXPECT_TRUE(ThreadScratchIsLocked());
    EXPECT_EQ(space[0], 'k');
    ThreadScratchUnlock();

    ThreadScratchDestroy();
    EXPECT_EQ(formatBoth(), expected);
    std::vector<std::string> foreign;
    RunOnForeignThread([&foreign, &formatBoth] { foreign = formatBoth(); });
    EXPECT_EQ(foreign, expected);

    try {
        (void)String::Format("a%lcb", kUnprintable);
        FAIL() << "no error raised";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "string too long");
    }
}

// A format the C library cannot print raises the length error, and the area is usable
// afterwards.
TEST_F(StringFormatTest, AnUnprintableFormatRaisesAfterUnlocking) {
    try {
        (void)String::Format("a%lcb", kUnprintable);
        FAIL() << "no error raised";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "string too long");
        EXPECT_FALSE(ThreadScratchIsLocked());
    }
    EXPECT_NE(ThreadScratchAlloc(8, 1), nullptr);
    EXPECT_EQ(Text(String::Format("%d", 5)), "5");
}

TEST(FormatTruncated, FitsOrIsCut) {
    struct Case {
        uint64_t size;
        const char* expectedText;
        uint64_t expectedResult;
    };
    // "abc123" is six bytes: it fits from size 7 on.
    const Case cases[] = {
        {16, "abc123", 6}, {7, "abc123", 6}, {6, "abc12", 5}, {2, "a", 1}, {1, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(FormatTruncated(buffer, c.size, "%s%d", "abc", 123), c.expectedResult) << c.size;
        EXPECT_STREQ(buffer, c.expectedText) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the size " << c.size;
    }
    char untouched = '#';
    EXPECT_EQ(FormatTruncated(&untouched, 0, "%s", "abc"), 0u);
    EXPECT_EQ(untouched, '#');
}

// A formatting failure leaves a terminated text whose length is the result, never a length
// beyond the text.
TEST(FormatTruncated, FailureGivesTheTextMadeSoFar) {
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    const uint64_t result = FormatTruncated(buffer, sizeof(buffer), "ab%lccd", kUnprintable);
    EXPECT_LT(result, sizeof(buffer));
    EXPECT_EQ(result, std::strlen(buffer));
}

TEST(FormatToBuffer, ReportsWhatDoesNotFit) {
    char buffer[8];
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%d", 1234567), 7);
    EXPECT_STREQ(buffer, "1234567");
    // Eight bytes of text leave no room for the terminator.
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%d", 12345678), -1);
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%s", ""), 0);
    EXPECT_EQ(FormatToBuffer(buffer, 0, "%s", ""), -1);
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%lc", kUnprintable), -1);
}

TEST(StringCopyBounded, CopiesAtMostSizeLessOne) {
    struct Case {
        const char* text;
        uint64_t size;
        const char* expected;
        uint64_t copied;
    };
    const Case cases[] = {
        {"hello", 16, "hello", 5}, {"hello", 6, "hello", 5}, {"hello", 5, "hell", 4},
        {"hello", 1, "", 0},       {"", 4, "", 0},           {nullptr, 4, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(StringCopyBounded(buffer, c.text, c.size), c.copied) << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.size;
        if (c.size < sizeof(buffer)) {
            EXPECT_EQ(buffer[c.size], '#');
        }
    }
    char untouched = '#';
    EXPECT_EQ(StringCopyBounded(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(MemCopy, CopiesCountBytes) {
    char target[8] = "-------";
    MemCopy(target, "abcdef", 3);
    EXPECT_STREQ(target, "abc----");
    MemCopy(target, "xyz", 0);
    MemCopy(target, "xyz", -5);
    EXPECT_STREQ(target, "abc----");
    MemCopy(target + 1, target, 4); // overlapping
    EXPECT_STREQ(target, "aabc---");
}

} // namespace string_format_test
