// Refused loads: the reason goes to the innermost scope of the recording thread, the first one
// staying; a file's line is written once, with the generic reason when none was recorded, to the
// sink or else to the error stream; threads keep their reasons apart and report a shared file once.
#include "Core/Diagnostics/LoadRefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace load_refusal_test {

struct Lines {
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

void Collect(const char* line, void* user) {
    auto* lines = static_cast<Lines*>(user);
    std::lock_guard<std::mutex> lock(lines->mMutex);
    lines->mLines.emplace_back(line);
}

class LoadRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetReportedLoadRefusals();
        SetLoadRefusalSink(&Collect, &mLines);
    }
    void TearDown() override {
        SetLoadRefusalSink(nullptr, nullptr);
        ForgetReportedLoadRefusals();
    }

    Lines mLines;
};

TEST_F(LoadRefusalTest, TheInnermostScopeKeepsTheFirstReasonRecorded) {
    RecordLoadRefusal("no scope is open: %d", 1); // goes nowhere
    LoadRefusalScope outer;
    EXPECT_FALSE(outer.HasReason());
    EXPECT_STREQ(outer.GetReason(), "");
    RecordLoadRefusal("%d joints, more than the %d a skeleton may have", 513, 512);
    {
        // A dependency loaded while the outer resource is read has a reason of its own.
        LoadRefusalScope inner;
        EXPECT_FALSE(inner.HasReason());
        RecordLoadRefusal("first");
        RecordLoadRefusal("second");
        EXPECT_STREQ(inner.GetReason(), "first");
    }
    RecordLoadRefusal("later");
    EXPECT_STREQ(outer.GetReason(), "513 joints, more than the 512 a skeleton may have");
    EXPECT_STREQ(outer.GetReasonOr("fallback"), outer.GetReason());

    LoadRefusalScope quiet;
    EXPECT_STREQ(quiet.GetReasonOr("fallback"), "fallback");
}

TEST_F(LoadRefusalTest, ALongReasonIsCutToFit) {
    LoadRefusalScope scope;
    const std::string longText(1000, 'x');
    RecordLoadRefusal("%s", longText.c_str());
    EXPECT_EQ(std::string(scope.GetReason()), longText.substr(0, LoadRefusalScope::kReasonCapacity - 1));
}

TEST_F(LoadRefusalTest, EachFileIsReportedOnceWithTheGenericReasonWhenNoneWasRecorded) {
    {
        LoadRefusalScope scope;
        RecordLoadRefusal("65536 x 65536: a size out of range");
        EXPECT_TRUE(scope.Report("stone.d3dtx"));
        EXPECT_FALSE(scope.Report("stone.d3dtx"));
    }
    for (int frame = 0; frame < 100; ++frame) {
        LoadRefusalScope scope;
        scope.Report("hero.skl");
        scope.Report("stone.d3dtx");
    }
    LoadRefusalScope other;
    EXPECT_TRUE(other.Report("other.anm", "a reason of the loader's"));
    EXPECT_TRUE(ReportLoadRefusal(nullptr, nullptr));
    const std::vector<std::string> expected = {
        "stone.d3dtx: 65536 x 65536: a size out of range\n",
        std::string("hero.skl: ") + kLoadRefusalUnreadable + "\n",
        "other.anm: a reason of the loader's\n",
        ": \n",
    };
    EXPECT_EQ(mLines.mLines, expected);

    // Forgotten, each is reported once more.
    ForgetReportedLoadRefusals();
    EXPECT_TRUE(ReportLoadRefusal("hero.skl", "again"));
    EXPECT_FALSE(ReportLoadRefusal("hero.skl", "again"));
    EXPECT_EQ(mLines.mLines.back(), "hero.skl: again\n");
}

TEST_F(LoadRefusalTest, WithoutASinkTheLineGoesToTheErrorStream) {
    SetLoadRefusalSink(nullptr, nullptr);
    testing::internal::CaptureStderr();
    ReportLoadRefusal("bank.bank", "the description is not JSON");
    ReportLoadRefusal("bank.bank", "the description is not JSON");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bank.bank: the description is not JSON\n");
    EXPECT_TRUE(mLines.mLines.empty());
}

// Loads on many threads at once: each keeps its own reason, and a file all of them refuse is
// reported once, as is each thread's own file.
TEST_F(LoadRefusalTest, ThreadsKeepTheirReasonsApartAndReportAFileOnce) {
    constexpr int kThreads = 8;
    std::atomic<int> wrongReasons{0};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrongReasons, &written] {
            for (int round = 0; round < 50; ++round) {
                LoadRefusalScope scope;
                RecordLoadRefusal("thread %d round %d", t, round);
                std::this_thread::yield();
                if (scope.GetReason() != "thread " + std::to_string(t) + " round " + std::to_string(round)) {
                    ++wrongReasons;
                }
                written += scope.Report("shared.d3dmesh") ? 1 : 0;
                written += scope.Report(("own" + std::to_string(t) + ".anm").c_str()) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongReasons.load(), 0);
    EXPECT_EQ(written.load(), kThreads + 1);
    ASSERT_EQ(mLines.mLines.size(), static_cast<size_t>(kThreads + 1));
    int shared = 0;
    for (const std::string& line : mLines.mLines) {
        shared += line.rfind("shared.d3dmesh: thread ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(shared, 1);
}

} // namespace load_refusal_test
