// The audio thread's sound loader over the real layer and the engine's file hooks, on a
// stepped clock and preload batch: the stream-or-memory choice of preloads at 9,999 and
// 10,000 ms, one open for two requests, the cache kept after the last reference, a release
// while the open is held back, retention by batch and by time, memory pressure, failed opens,
// a location that no longer holds the sound, bank references, and a refused bank reported once.
#include "Sound/SoundLoader.h"

#include "SoundTestLocation.h"

#include "Core/Thread/Thread.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundHooks.h"

#include "Core/Diagnostics/LoadRefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sound_loader_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;

constexpr const char* kLocation = "<SoundLoaderTest>/";

// The clock hooks set in SetUp are lambdas without captures, so the time and the batch number they
// return live at namespace scope, where a test can step them.
float gNow = 0.0f;
int32_t gFrame = 0;

SoundLoaderKey Key(const char* name) {
    return SoundLoaderKey{Symbol(name), Symbol(kLocation), false};
}

class SoundLoaderTest : public testing::Test {
protected:
    // Runs once for the suite, before the first fixture starts an AudioThread.
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    void SetUp() override {
        gNow = 0.0f;
        gFrame = 0;
        mLocation.Add("short.wav", MakeWav(8000, 8000)); // 1 s
        // 79992 samples at 8000 a second last 9.999 s, so 9,999 ms; the next file's 80000 samples
        // last exactly 10,000 ms. The two stand on either side of the streaming limit.
        mLocation.Add("9999.wav", MakeWav(79992, 8000));
        mLocation.Add("10000.wav", MakeWav(80000, 8000));
        // The location does hold this one, so its failure has to come from parsing the bytes,
        // where "missing.wav" fails for want of a file.
        mLocation.Add("broken.wav", std::string("RIFF but nothing after it"));
        mLocation.Add("Dialog.bank", Bank("", EventJson("{00000000-0000-0000-0000-0000000000d1}",
                                                        "event:/Dialog/Line", "{\"file\": \"short.wav\"}")));
        // The name is the part of kLocation between the angle brackets. The tree now refers to a
        // member of the fixture, so TearDown takes the child out again before that member is
        // destroyed.
        ResourceCreateMasterLocation()->AddChild(Symbol("SoundLoaderTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        ASSERT_TRUE(mAudio.Begin(Symbol(), Symbol()));
        // The loader belongs to mAudio, so its clock is replaced after Begin and before a test
        // makes its first request.
        SoundLoader::Clock clock;
        clock.mpNow = [] { return gNow; };
        clock.mpFrame = [] { return gFrame; };
        Loader().SetClock(clock);
    }
    void TearDown() override {
        // A test that stops early could leave an open waiting at the closed gate; opening it first
        // lets that open finish while End shuts the audio thread down.
        mGate.store(true);
        Loader().Validate();
        mAudio.End();
        // Comes after End, so the loader has stopped using the location when it leaves the tree.
        ResourceGetMasterLocation()->RemoveChild(Symbol("SoundLoaderTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        // The flag is set through free functions and outlives the fixture; left up, it would end
        // retentions in the next test.
        ClearMemoryPressure();
    }
    SoundLoader& Loader() { return mAudio.GetLoader(); }
    // Updates the loader and the layer (which delivers finished opens) until done says so;
    // false after 5 s.
    bool UpdateUntil(const std::function<bool()>& done) {
        // done is asked after the updates, so at least one update runs even if the wanted state
        // already holds.
        for (int i = 0; i < 5000; ++i) {
            Loader().Update();
            Loader().Validate();
            mAudio.GetStudioSystem()->update();
            if (done()) {
                return true;
            }
            // Real time passes here for the opens, while gNow and gFrame stand still, so no
            // retention runs out during the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // GetState gives -1 for a key without an entry, so waiting for -1 waits for the entry's
    // removal.
    bool UpdateUntilState(const SoundLoaderKey& key, int32_t state) {
        return UpdateUntil([&] { return Loader().GetState(key) == state; });
    }

    MemoryLocation mLocation{kLocation};
    std::atomic<bool> mGate{true};
    // Declared before mAudio, which keeps working with its address: members are destroyed in
    // reverse order, so the queue outlives the audio thread.
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
    AudioThread mAudio{&mReports};
};

TEST_F(SoundLoaderTest, PreloadsOf9999MsStayInMemoryAndOf10000MsStream) {
    struct Case {
        const char* mpName;
        bool mbStreamed;
    };
    const Case cases[] = {{"9999.wav", false}, {"10000.wav", true}, {"short.wav", false}};
    for (const Case& c : cases) {
        Loader().AddProbe(3, Symbol(c.mpName), Symbol(kLocation), 0.0f, -1.0f);
    }
    // Checked before the first update, so that the idle result further down shows finished work
    // and not a batch that was never taken up.
    EXPECT_FALSE(Loader().IsIdle());
    ASSERT_TRUE(UpdateUntil([&] {
        for (const Case& c : cases) {
            if (Loader().GetState(Key(c.mpName)) != SoundLoader::kReady) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_TRUE(Loader().IsIdle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The limit itself belongs to the streaming side: 9,999 ms stays in memory, 10,000 ms
        // streams.
        EXPECT_EQ(Loader().IsStreamed(Key(c.mpName)), c.mbStreamed);
        EXPECT_TRUE(Loader().HasRetention(Key(c.mpName)));
        EXPECT_EQ(Loader().GetReferenceCount(Key(c.mpName)), 1) << "a preload holds only its retention";
    }
}

TEST_F(SoundLoaderTest, TwoRequestsOpenOnceAndTheCacheOutlivesTheLastReference) {
    // The tests below compare against this start value, so opens made during Begin do not matter.
    const uint64_t opens = Loader().GetOpenCount();
    Loader().Request(Key("short.wav"), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, -1);
    // No update has run since the first request, so this one has to join an entry that is still
    // opening.
    Loader().Request(Key("short.wav"), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, -1);
    EXPECT_EQ(Loader().GetOpenCount(), opens + 1);
    EXPECT_EQ(Loader().GetReferenceCount(Key("short.wav")), 3) << "two direct uses and one retention";
    ASSERT_TRUE(UpdateUntilState(Key("short.wav"), SoundLoader::kReady));
    ASSERT_NE(Loader().GetPlayable(Key("short.wav"), false), nullptr);
    Loader().Release(Key("short.wav"), false);
    Loader().Release(Key("short.wav"), false);
    // The third release gives up the retention's reference: the count goes 3, 2, 1, 0. No update
    // runs before the next request, which therefore finds the unreferenced entry still there.
    Loader().Release(Key("short.wav"), false);
    EXPECT_EQ(Loader().GetReferenceCount(Key("short.wav")), 0);
    EXPECT_EQ(Loader().GetState(Key("short.wav")), SoundLoader::kReady) << "kept open, unreferenced";
    Loader().Request(Key("short.wav"), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, -1);
    EXPECT_EQ(Loader().GetOpenCount(), opens + 1) << "the cached sound is used again";
    EXPECT_NE(Loader().GetPlayable(Key("short.wav"), false), nullptr);
}

TEST_F(SoundLoaderTest, AReleaseWhileTheOpenIsHeldBackWaitsForIt) {
    // The gate is closed before the location learns of it and before the request, otherwise the
    // open could slip through.
    mGate.store(false);
    mLocation.SetGate(&mGate);
    // The retention is for batch 0, the current one, so it holds until gFrame moves to 1.
    Loader().Request(Key("short.wav"), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, 0);
    Loader().Release(Key("short.wav"), true); // the direct use
    gFrame = 1;                               // the retention's batch has passed
    // Ends the retention and with it the last reference; as the open is still running, the entry
    // can only be marked for release.
    Loader().Update();
    EXPECT_EQ(Loader().GetState(Key("short.wav")), SoundLoader::kReleasePending);
    Loader().Update();
    EXPECT_EQ(Loader().GetState(Key("short.wav")), SoundLoader::kReleasePending) << "still opening";
    mGate.store(true);
    EXPECT_TRUE(UpdateUntilState(Key("short.wav"), -1)) << "released once the open ended, then removed";
    // mGate is declared after mLocation and so is destroyed first; the location must not keep its
    // address.
    mLocation.SetGate(nullptr);
}

TEST_F(SoundLoaderTest, RetentionEndsWithItsBatchOrItsExpiryOrUnderMemoryPressure) {
    struct Case {
        const char* mpName;
        // Negative means no expiry: the retention then lasts as long as its batch. With an expiry
        // the time decides.
        float mExpiry;
        int32_t mFrame;
        // What ends it: the step of the clock, or memory pressure.
        float mNow;
        int32_t mNowFrame;
        bool mbPressure;
        bool mbKept;
    };
    // The requests are made at time 0 for batch 5. Without an expiry, batch 5 keeps the sound even
    // at 100 s and batch 6 ends it. With an expiry of 2 s, 1.9 s keeps it and 2.1 s ends it.
    // Memory pressure ends a retention without expiry early, at batch 0, and spares one that has
    // an expiry.
    const Case cases[] = {
        {"batch not passed", -1.0f, 5, 100.0f, 5, false, true},
        {"batch passed", -1.0f, 5, 0.0f, 6, false, false},
        {"expiry not reached", 2.0f, 5, 1.9f, 0, false, true},
        {"expiry passed", 2.0f, 5, 2.1f, 0, false, false},
        {"pressure, no expiry", -1.0f, 5, 0.0f, 0, true, false},
        {"pressure, with expiry", 2.0f, 5, 0.0f, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        gNow = 0.0f;
        // The case before left gFrame at 1000, where a retention for batch 5 would end at once.
        gFrame = 0;
        // This mode takes no direct use, so the retention is the sole reference and the entry goes
        // when it ends.
        Loader().Request(Key("short.wav"), SoundLoader::kModeProbeMemory, 0, 0.0f, c.mExpiry, c.mFrame);
        ASSERT_TRUE(UpdateUntilState(Key("short.wav"), SoundLoader::kReady));
        gNow = c.mNow;
        gFrame = c.mNowFrame;
        if (c.mbPressure) {
            // Raised after the sound is ready, because the updates made while waiting would
            // already have lowered the flag.
            SetMemoryPressure();
        }
        Loader().Update();
        EXPECT_FALSE(IsMemoryPressure()) << "the update lowers the flag";
        EXPECT_EQ(Loader().HasRetention(Key("short.wav")), c.mbKept);
        Loader().Update();
        EXPECT_EQ(Loader().GetState(Key("short.wav")), c.mbKept ? SoundLoader::kReady : -1);
        // Clears up for the next case: a kept sound is released by force, and batch 1000 is far
        // past its retention. In the other cases the key has no entry any more and the call
        // changes nothing.
        Loader().ForceRelease(Key("short.wav"));
        gNow = 0.0f;
        gFrame = 1000;
        Loader().Update();
        Loader().Update();
        ASSERT_EQ(Loader().GetState(Key("short.wav")), -1);
    }
}

TEST_F(SoundLoaderTest, OpensThatFailEndFailed) {
    for (const char* name : {"missing.wav", "broken.wav"}) {
        SCOPED_TRACE(name);
        Loader().Request(Key(name), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, -1);
        EXPECT_TRUE(UpdateUntil([&] { return Loader().IsFailed(Key(name)); }));
        EXPECT_EQ(Loader().GetPlayable(Key(name), true), nullptr);
    }
}

TEST_F(SoundLoaderTest, ASoundWhoseLocationNoLongerHoldsItIsReleased) {
    // gFrame stays 0, so the retention for batch 10 cannot end by itself and the release below can
    // come from the recheck alone.
    Loader().Request(Key("short.wav"), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, 10);
    ASSERT_TRUE(UpdateUntilState(Key("short.wav"), SoundLoader::kReady));
    const int32_t references = Loader().GetReferenceCount(Key("short.wav"));
    Loader().RecheckLocations();
    EXPECT_EQ(Loader().GetState(Key("short.wav")), SoundLoader::kReady) << "still where it was";
    mLocation.Remove("short.wav");
    Loader().RecheckLocations();
    // The recheck releases the sound although its direct use and its retention were not given
    // back; the entry itself goes with the next update.
    EXPECT_EQ(Loader().GetState(Key("short.wav")), SoundLoader::kReleased);
    Loader().Update();
    EXPECT_EQ(Loader().GetState(Key("short.wav")), -1);
    // Back where it was and asked for again: the new entry holds its retention's reference, as
    // the first one did.
    mLocation.Add("short.wav", MakeWav(8000, 8000));
    Loader().Request(Key("short.wav"), SoundLoader::kModeMemory, 0, 0.0f, -1.0f, 10);
    ASSERT_TRUE(UpdateUntilState(Key("short.wav"), SoundLoader::kReady));
    EXPECT_EQ(Loader().GetReferenceCount(Key("short.wav")), references);
}

TEST_F(SoundLoaderTest, BanksLoadWhileAnOwnerWantsThemAndTheNameMapsFollow) {
    const SoundLoaderKey bank{Symbol("Dialog.bank"), Symbol(kLocation), false};
    const Symbol eventKey = Symbol("{00000000-0000-0000-0000-0000000000d1}");
    Loader().AddBankReference(bank, Symbol("scene one"));
    Loader().AddBankReference(bank, Symbol("scene two"));
    // Adding a reference records the owner; the bank is expected to be loaded after this call.
    Loader().RefreshBanks();
    EXPECT_TRUE(Loader().IsBankLoaded(bank));
    Loader().Update();
    EXPECT_NE(mAudio.GetGuidMaps().FindEventGuid(eventKey), nullptr);
    struct Step {
        SoundLoaderKey mBank;
        const char* mpOwner;
        bool mbLoaded;
    };
    // The second step leaves the location empty and still has to find the bank by its name, taking
    // away its last owner.
    const Step steps[] = {
        {bank, "scene one", true},                                                    // one owner left
        {SoundLoaderKey{Symbol("Dialog.bank"), Symbol(), false}, "scene two", false}, // by name only
    };
    for (const Step& step : steps) {
        Loader().RemoveBankReference(step.mBank, Symbol(step.mpOwner));
        Loader().RefreshBanks();
        EXPECT_EQ(Loader().IsBankLoaded(bank), step.mbLoaded) << step.mpOwner;
    }
    Loader().Update();
    EXPECT_EQ(mAudio.GetGuidMaps().FindEventGuid(eventKey), nullptr);
    // One owner in every bank: both empty.
    Loader().AddBankReference(bank, Symbol("scene three"));
    Loader().RefreshBanks();
    EXPECT_TRUE(Loader().IsBankLoaded(bank));
    Loader().RemoveBankReference(SoundLoaderKey{}, Symbol("scene three"));
    Loader().RefreshBanks();
    // A bank without owners leaves the loader's list altogether.
    EXPECT_EQ(Loader().GetBankCount(), 0u);
}

// A bank the layer refuses stays wanted and is tried again whenever the owners change; the
// error output names it and gives the layer's reason the first time only.
TEST_F(SoundLoaderTest, ARefusedBankIsReportedOnceWithItsNameAndTheReason) {
    // The extra bracket is the last byte, at offset size - 1, which is the position the expected
    // message gives.
    const std::string text = Bank("", "") + "]";
    mLocation.Add("Broken.bank", text);
    const SoundLoaderKey bank{Symbol("Broken.bank"), Symbol(kLocation), false};
    // Reports are remembered outside the loader, so a report of the same bank made earlier in the
    // process would silence this one.
    ForgetReportedLoadRefusals();
    testing::internal::CaptureStderr();
    for (const char* owner : {"scene one", "scene two", "scene three"}) {
        Loader().AddBankReference(bank, Symbol(owner));
        Loader().RefreshBanks();
        EXPECT_FALSE(Loader().IsBankLoaded(bank)) << owner;
    }
    // The whole error output is compared, so a second report, or another message on stderr, fails
    // the test.
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string expected =
        "Broken.bank: the description is not JSON (at byte " + std::to_string(text.size() - 1) + ")\n";
    EXPECT_EQ(errors, expected);
}

} // namespace sound_loader_test
