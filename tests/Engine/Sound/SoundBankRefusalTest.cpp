// Event banks the layer refuses, loaded by the audio thread's sound loader over the real layer and
// the engine's file hooks: each is named once with the reason, however often the loader tries
// the wanted banks again; a bank that is not there says nothing, and a good one loads.
#include "Sound/SoundLoader.h"

#include "SoundTestLocation.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Thread/Thread.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/AudioThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sound_bank_refusal_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;

constexpr const char* kLocation = "<SoundBankRefusalTest>/";

std::vector<std::string> gLines;

void Collect(const char* line, void*) {
    gLines.emplace_back(line);
}

SoundLoaderKey Key(const char* name) {
    return SoundLoaderKey{Symbol(name), Symbol(kLocation), false};
}

class SoundBankRefusalTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    void SetUp() override {
        gLines.clear();
        ForgetReportedLoadRefusals();
        SetLoadRefusalSink(&Collect, nullptr);
        ResourceCreateMasterLocation()->AddChild(Symbol("SoundBankRefusalTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        ASSERT_TRUE(mAudio.Begin(Symbol(), Symbol()));
    }
    void TearDown() override {
        mAudio.End();
        ResourceGetMasterLocation()->RemoveChild(Symbol("SoundBankRefusalTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        SetLoadRefusalSink(nullptr, nullptr);
        ForgetReportedLoadRefusals();
    }
    SoundLoader& Loader() { return mAudio.GetLoader(); }

    MemoryLocation mLocation{kLocation};
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
    AudioThread mAudio{&mReports};
};

TEST_F(SoundBankRefusalTest, ARefusedBankIsNamedOnceWithTheReason) {
    mLocation.Add("Empty.bank", std::string());
    mLocation.Add("Prose.bank", std::string("this is no description"));
    mLocation.Add("Deep.bank", std::string(40, '[') + std::string(40, ']'));
    mLocation.Add("Good.bank", Bank("", EventJson("{00000000-0000-0000-0000-0000000000e1}", "event:/Good")));
    for (const char* name : {"Empty.bank", "Prose.bank", "Deep.bank", "Good.bank", "Missing.bank"}) {
        Loader().AddBankReference(Key(name), Symbol("scene"));
    }
    // The wanted banks are tried again at every refresh and after the device comes back.
    for (int32_t round = 0; round < 5; ++round) {
        Loader().RefreshBanks();
        Loader().LoadMissingBanks();
    }
    EXPECT_TRUE(Loader().IsBankLoaded(Key("Good.bank")));
    EXPECT_FALSE(Loader().IsBankLoaded(Key("Prose.bank")));
    ASSERT_EQ(gLines.size(), 3u) << testing::PrintToString(gLines);
    std::vector<std::string> lines = gLines;
    std::sort(lines.begin(), lines.end());
    // The loader's own limit, and the description reader's reasons (its words are its own).
    EXPECT_EQ(lines[1], "Empty.bank: the description is empty or larger than 16 MiB\n");
    EXPECT_EQ(lines[0].rfind("Deep.bank: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2].rfind("Prose.bank: ", 0), 0u) << lines[2];
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(kLoadRefusalUnreadable), std::string::npos) << "the reader said why: " << line;
        EXPECT_GT(line.size(), line.find(": ") + 3) << line;
    }
}

} // namespace sound_bank_refusal_test
