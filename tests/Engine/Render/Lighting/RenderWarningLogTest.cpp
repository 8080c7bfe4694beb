// The render warning log: each key once with its first text, keys from the text's exact bytes,
// formatted texts cut to 2047 bytes, nothing without a log, and distinct keys from many
// threads at once.
#include "Render/Lighting/RenderWarningLog.h"

#include "Core/Hash/Crc64.h"
#include "Core/Symbol.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace render_warning_log_test {

class RenderWarningLogTest : public ::testing::Test {
protected:
    void SetUp() override { RenderWarningLog::Create(); }
    void TearDown() override { RenderWarningLog::Destroy(); }
};

TEST_F(RenderWarningLogTest, EachKeyOnceWithItsFirstText) {
    const uint64_t overflow = Symbol("EnvLightOverflow").GetCRC();
    RenderWarningLog::Printf(1, overflow,
                             "Scene '%s' has %d lights visible; only %d may be displayed per frame", "hall",
                             300, 256);
    RenderWarningLog::Printf(2, overflow,
                             "Scene '%s' has %d lights visible; only %d may be displayed per frame", "hall",
                             301, 256);
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 1u);
    String text;
    int32_t level = 0;
    ASSERT_TRUE(RenderWarningLog::FindEntry(overflow, &text, &level));
    EXPECT_STREQ(text.c_str(), "Scene 'hall' has 300 lights visible; only 256 may be displayed per frame");
    EXPECT_EQ(level, 1);

    // Without a key the text's exact bytes are the key: a case change is another warning, and
    // the same text again is not.
    RenderWarningLog::Record(0, 0, "Missing texture", 0);
    RenderWarningLog::Record(0, 0, "missing texture", 0);
    RenderWarningLog::Record(0, 3, "Missing texture", 0);
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 3u);
    ASSERT_TRUE(RenderWarningLog::FindEntry(CRC64Update(0, "Missing texture", 15), &text, &level));
    EXPECT_EQ(level, 0);
    // An explicit length takes that many bytes.
    RenderWarningLog::Record(0, 0, "abcdef", 3);
    ASSERT_TRUE(RenderWarningLog::FindEntry(CRC64Update(0, "abc", 3), &text, nullptr));
    EXPECT_STREQ(text.c_str(), "abc");
}

TEST_F(RenderWarningLogTest, LongTextsAreCutAndNothingIsKeptWithoutALog) {
    const std::string long3000(3000, 'x');
    RenderWarningLog::Printf(1, 7, "%s", long3000.c_str());
    String text;
    ASSERT_TRUE(RenderWarningLog::FindEntry(7, &text, nullptr));
    EXPECT_EQ(text.length(), 2047u);
    EXPECT_EQ(std::string(text.c_str()), long3000.substr(0, 2047));

    RenderWarningLog::Destroy();
    EXPECT_FALSE(RenderWarningLog::Exists());
    RenderWarningLog::Record(9, 1, "after shut-down", 0);
    RenderWarningLog::Printf(1, 10, "after %s", "shut-down");
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 0u);
    EXPECT_FALSE(RenderWarningLog::FindEntry(9, nullptr, nullptr));
    // A new log starts empty.
    RenderWarningLog::Create();
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 0u);
}

TEST_F(RenderWarningLogTest, ThreadsRecordingAtOnceKeepOneEntryPerKey) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (uint64_t key = 1; key <= 200; ++key) {
                RenderWarningLog::Printf(1, key, "warning %llu", static_cast<unsigned long long>(key));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 200u);
    String text;
    ASSERT_TRUE(RenderWarningLog::FindEntry(137, &text, nullptr));
    EXPECT_STREQ(text.c_str(), "warning 137");
}

} // namespace render_warning_log_test
