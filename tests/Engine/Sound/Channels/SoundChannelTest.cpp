// The channel state machine on a scripted channel (no layer): which state may follow which,
// the choice of the start time, failure and stop paths with their reports, time tracking,
// fades, the replacement of a channel that is stopping by a clone under the same owner id, the
// suspended state while the device is released, and the walk's pending channels.
#include "ChannelTestSupport.h"

#include <memory>

namespace channel_test {

// What a scripted channel did, kept by the test (the channel may be gone).
struct Record {
    // Holds the argument of each Start call, refused ones included, so its size counts attempts
    // and not successes.
    std::vector<float> mStarts;
    std::vector<bool> mStops;
    std::vector<float> mSeeks;
    // Filled only by the fixture's Walk, one entry per walk; the channel itself does not write it.
    std::vector<int32_t> mStates;
    // ApplyVolume is the only writer inside the channel, so -1 means that no volume has reached it
    // yet.
    float mLastVolume = -1.0f;
    int32_t mReleases = 0;
    int32_t mClones = 0;
};

// The defaults describe a 2 s one-shot that is ready at once and starts without failing, so a test
// sets only what differs. Each channel works on its own copy: counting down the loading ticks or
// using up mOnTick leaves the test's Script as it was.
struct Script {
    bool mbFailed = false;
    int32_t mLoadingTicks = 0;
    float mLength = 2.0f;
    bool mbStartFails = false;
    bool mbLooping = false;
    // Seconds a non-immediate stop lets the sound play on.
    float mTail = 0.0f;
    // Called from Tick (once).
    std::function<void()> mOnTick;
};

// Plays no sound. Position, end and loading are computed from the script and from the time passed
// to Tick, and what the base class asks of the channel is written to the Record. The state logic
// under test stays in AudioThread::Channel.
class ScriptedChannel final : public AudioThread::Channel {
public:
    ScriptedChannel(AudioThread* audio, int32_t id, const ChannelParams& params, const Script& script,
                    Record* record)
        : Channel(audio, id, kKindEvent, params, Symbol("scripted")), mScript(script), mpRecord(record) {}

    // Writes the state without going through RequestState, which is how a test reaches states,
    // even numbers out of range, that a request would refuse.
    void ForceState(int32_t state) { mState = state; }

    float GetAudibility() override { return 1.0f; }
    // The clone gets a fresh channel id, the present parameters and the script as it stands now,
    // with loading ticks already spent. It shares the Record, so the starts of the original and
    // the clone appear in one list, in order. It is not registered here; that is left to the
    // caller.
    Ptr<Channel> Clone() override {
        ++mpRecord->mClones;
        return Ptr<Channel>(
            new ScriptedChannel(mpAudio, mpAudio->AllocateChannelId(), mParams, mScript, mpRecord));
    }
    void Stop(bool immediate) override {
        mpRecord->mStops.push_back(immediate);
        if (immediate || mScript.mTail <= 0.0f) {
            mbPlaying = false;
        } else {
            // The sound plays on until Tick reaches this position: a stop at 0.5 s with a tail of
            // 0.2 s ends at 0.7 s, or at the sound's own length if that comes first and it does
            // not loop.
            mStopAt = mPosition + mScript.mTail;
        }
    }
    float GetPosition() override { return mPosition; }
    float GetLength() override { return mScript.mLength; }
    bool IsLooping() override { return mScript.mbLooping; }
    bool HasFailed() override { return mScript.mbFailed; }
    bool IsReady() override { return mScript.mLoadingTicks == 0; }
    void CheckLoad() override {
        if (mScript.mLoadingTicks > 0) {
            --mScript.mLoadingTicks;
        }
    }
    // A suspended channel counts as loading even when the script has no ticks left.
    bool IsLoading() override { return mbSuspended || mScript.mLoadingTicks > 0; }
    bool Start(float t) override {
        // Noted before the scripted failure, so that a test can count the retries of a start that
        // fails.
        mpRecord->mStarts.push_back(t);
        if (mScript.mbStartFails) {
            return false;
        }
        mbPlaying = true;
        // A negative time asks for the beginning while the channel keeps its expected time, so -1
        // becomes position 0 here; the Record above keeps the -1.
        mPosition = std::max(t, 0.0f);
        ApplyVolume(FadeGain() * mParams.mVolume);
        return true;
    }
    void Release() override { ++mpRecord->mReleases; }
    void Tick(float dt) override {
        if (mScript.mOnTick) {
            // The callback is moved out and the member cleared before the call, so it runs once
            // even if it leads back into Tick. The explicit nullptr is needed because a moved-from
            // std::function is not guaranteed to be empty.
            auto once = std::move(mScript.mOnTick);
            mScript.mOnTick = nullptr;
            once();
        }
        // A paused channel does not move forward, so it never reaches its end by itself.
        if (mbPlaying && !IsPaused()) {
            mPosition += dt;
            // The length ends only a sound that does not loop; a stop with a tail ends either
            // kind. The position of a looping sound is not wrapped and keeps growing past the
            // length.
            if ((!mScript.mbLooping && mPosition >= mScript.mLength) ||
                (mStopAt >= 0.0f && mPosition >= mStopAt)) {
                mbPlaying = false;
            }
        }
    }
    void ApplyVolume(float volume) override { mpRecord->mLastVolume = volume; }
    void SetPosition(float seconds) override {
        mpRecord->mSeeks.push_back(seconds);
        mPosition = seconds;
    }
    bool IsPlaying() override { return mbPlaying; }

private:
    Script mScript;
    Record* mpRecord;
    bool mbPlaying = false;
    float mPosition = 0.0f;
    // Negative means that no stop is pending. A stop with a tail sets a value above zero, so the
    // two cannot be confused.
    float mStopAt = -1.0f;
};

class SoundChannelTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        mpAudio = std::make_unique<AudioThread>(&mReports);
    }
    // The audio thread is destroyed while the test clock is still installed; only then is the
    // clock taken out.
    void TearDown() override {
        mpAudio.reset();
        PlatformSetClock(nullptr);
    }
    // The channel id is allocated while the owner id is the test's choice, and lookups by owner
    // use the latter. The returned raw pointer does not keep the channel alive, so a test whose
    // channel may end has to check FindChannel before using it.
    ScriptedChannel* Add(int32_t owner, const ChannelParams& params, const Script& script, Record* record) {
        const int32_t id = mpAudio->AllocateChannelId();
        ScriptedChannel* channel = new ScriptedChannel(mpAudio.get(), id, params, script, record);
        mpAudio->RegisterChannel(channel, id, owner);
        return channel;
    }
    // One walk after ms of clock time; records the owner's state (-1 once it is gone).
    void Walk(uint32_t ms, int32_t owner, Record* record) {
        // The clock moves before the walk, so that the walk sees these milliseconds as elapsed
        // time.
        mClock.AdvanceMs(ms);
        mpAudio->UpdateChannels();
        // The lookup is by owner, so after a replacement the state recorded is that of the clone
        // and not of the channel first added.
        AudioThread::Channel* channel = mpAudio->FindChannel(owner);
        record->mStates.push_back(channel != nullptr ? channel->GetState() : -1);
    }
};

TEST_F(SoundChannelTest, AStateIsEnteredOnlyFromTheStatesItsRequestAllows) {
    // allowed[to][from]: the request table.
    const bool allowed[7][7] = {
        {false, false, false, false, false, false, false},
        {true, false, true, false, false, false, true},   // 1 from 0, 2, 6
        {false, true, false, false, false, false, false}, // 2 from 1
        {false, true, false, false, false, false, false}, // 3 from 1
        {false, true, true, true, false, false, true},    // 4 from 1, 2, 3, 6
        {false, false, false, false, true, false, false}, // 5 from 4
        {false, true, false, false, false, false, false}, // 6 from 1
    };
    Record record;
    ScriptedChannel* channel = Add(1, Params(1), Script(), &record);
    // Both loops run one past the last state, 6, to show that 7 is refused as a target and as a
    // source. The diagonal of the table is false, so asking for the current state is refused too.
    for (int32_t to = 0; to <= 7; ++to) {
        for (int32_t from = 0; from <= 7; ++from) {
            channel->ForceState(from);
            // The range checks come first and cut the expression short, so the 7x7 table is never
            // read at index 7.
            const bool expected = to <= 6 && from <= 6 && allowed[to][from];
            EXPECT_EQ(channel->RequestState(to), expected) << from << " -> " << to;
            // A refused request must leave the state untouched: 3 to 5 is not in the table, so the
            // channel stays in 3.
            EXPECT_EQ(channel->GetState(), expected ? to : from);
        }
    }
    channel->ForceState(9);
    EXPECT_TRUE(channel->IsFinished()) << "a state out of range is finished";
}

TEST_F(SoundChannelTest, TheStartTimeFollowsTheExpectedTimeWithinTheTolerance) {
    struct Case {
        const char* mpWhat;
        float mTime;
        float mTolerance;
        float mLength;
        bool mbStarts;
        // The argument Start should get: 0 when the expected time is dropped, -1 to begin at the
        // start but keep the expected time, otherwise the position to seek to. With 0.3 s expected
        // and a tolerance of 0.5 s it is -1, and the channel then runs knowingly 0.3 s behind.
        float mStartedAt;
        // Compared only in the cases that start.
        float mTimeAfter;
    };
    const Case cases[] = {
        {"0.05 starts at 0 and forgets it", 0.05f, 0.5f, 2.0f, true, 0.0f, 0.0f},
        {"0.3 within 0.5 starts from the beginning, keeps 0.3", 0.3f, 0.5f, 2.0f, true, -1.0f, 0.3f},
        {"0.4 within 0.5 starts from the beginning", 0.4f, 0.5f, 2.0f, true, -1.0f, 0.4f},
        {"1.0 beyond 0.5 seeks", 1.0f, 0.5f, 2.0f, true, 1.0f, 1.0f},
        {"at the length ends without playing", 2.0f, 0.5f, 2.0f, false, 0.0f, 2.0f},
        {"beyond the length ends without playing", 3.0f, 0.5f, 2.0f, false, 0.0f, 3.0f},
        {"a sound shorter than the tolerance starts at 0", 0.3f, 0.5f, 0.4f, true, 0.0f, 0.0f},
    };
    // Channels of earlier cases stay registered, so each case takes the next owner, from 11 on,
    // and its reports cannot be mixed up with those of another.
    int32_t owner = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        Record record;
        ChannelParams params = Params(owner);
        params.mTime = c.mTime;
        params.mTolerance = c.mTolerance;
        params.mbNotifyStart = 1;
        Script script;
        script.mLength = c.mLength;
        AudioThread::Channel* channel = Add(owner, params, script, &record);
        // One walk is enough to go from created to playing, because the script has nothing to
        // load.
        mpAudio->UpdateChannels();
        EXPECT_EQ(record.mStarts.size(), c.mbStarts ? 1u : 0u);
        if (c.mbStarts && !record.mStarts.empty()) {
            EXPECT_FLOAT_EQ(record.mStarts[0], c.mStartedAt);
            EXPECT_EQ(channel->GetState(), AudioThread::Channel::kPlaying);
            EXPECT_FLOAT_EQ(channel->GetParams().mTime, c.mTimeAfter);
        } else {
            EXPECT_EQ(channel->GetState(), AudioThread::Channel::kStopping);
        }
        const auto started = ReportsFor(SoundMessages::kChannelStarted, owner);
        ASSERT_EQ(started.size(), c.mbStarts ? 1u : 0u) << "no start report for a channel that never played";
        if (c.mbStarts) {
            EXPECT_EQ(started[0].mbFlag, 1);
        }
    }
}

TEST_F(SoundChannelTest, ADriftBelowTheToleranceIsLeftAloneAndOneAboveItIsCorrected) {
    Record record;
    ChannelParams params = Params(1);
    params.mTime = 0.3f;
    params.mTolerance = 0.5f;
    AudioThread::Channel* channel = Add(1, params, Script(), &record);
    mpAudio->UpdateChannels(); // starts from the beginning, expecting 0.3
    // Five walks of 100 ms bring the position to 0.5 s and the expected time from 0.3 to 0.8 s.
    // Both advance together, so the drift stays at 0.3 s.
    for (int i = 0; i < 5; ++i) {
        Walk(100, 1, &record);
    }
    EXPECT_TRUE(record.mSeeks.empty()) << "a drift of 0.3 s stays within 0.5 s";
    EXPECT_NEAR(channel->GetParams().mTime, 0.8f, 1e-4f);
    // The main thread moves the time on by a second: the next walk corrects the position.
    channel->SetProperty(SoundMessages::SetChannelProperty::kTolerance, 0.25f);
    // The position is 0.5 s, so a time of 1.6 s means a drift of 1.1 s against a tolerance of 0.25
    // s. The seek happens inside this call, as no walk runs before the check. The narrower
    // tolerance already put the old drift of 0.3 s out of bounds, yet only one seek is expected:
    // changing the tolerance does not seek by itself.
    channel->SetProperty(SoundMessages::SetChannelProperty::kTime, 1.6f);
    ASSERT_EQ(record.mSeeks.size(), 1u)
        << "a playing channel seeks when the new time is beyond the tolerance";
    EXPECT_FLOAT_EQ(record.mSeeks[0], 1.6f);
}

TEST_F(SoundChannelTest, FailureAndStopPathsEndThroughStoppingWithTheirReports) {
    struct Case {
        const char* mpWhat;
        Script mScript;
        float mTolerance;
        bool mbPaused;
        int32_t mStopAfterWalks; // -1: never stopped
        // Expected number of Stop calls on the channel, which is not the number of stop requests:
        // a one-shot close to its end and a channel still loading are asked to stop without Stop
        // being called.
        size_t mStopCalls;
        bool mbStarted;
    };
    Script failed;
    failed.mbFailed = true;
    // With a length of 1 s and walks of 100 ms, a stop after eight walks finds less than the 0.5 s
    // tolerance left, and one after two walks finds more. That remainder decides between letting
    // the sound run out and calling Stop.
    Script oneShot;
    oneShot.mLength = 1.0f;
    Script loading;
    loading.mLoadingTicks = 3;
    const Case cases[] = {
        {"a failed channel reports a failed start", failed, 0.5f, false, -1, 0, false},
        {"a one-shot with 0.2 s left is left to end by itself", oneShot, 0.5f, false, 8, 0, true},
        {"a one-shot with 0.8 s left is stopped", oneShot, 0.5f, false, 2, 1, true},
        {"a paused one-shot is stopped even near its end", oneShot, 0.5f, true, 8, 1, true},
        {"a stop while loading waits for the loading to end", loading, 0.5f, false, 1, 0, false},
    };
    int32_t owner = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        Record record;
        ChannelParams params = Params(owner);
        params.mTolerance = c.mTolerance;
        params.mbNotifyStart = 1;
        AudioThread::Channel* channel = Add(owner, params, c.mScript, &record);
        // The walk limit ends the test with a failed check instead of an endless loop if a channel
        // never finishes. The lookup in the condition also guards the raw channel pointer used in
        // the body.
        for (int32_t walk = 0; walk < 40 && mpAudio->FindChannel(owner) != nullptr; ++walk) {
            if (walk == c.mStopAfterWalks) {
                if (c.mbPaused) {
                    // Paused just before the request: the position now stands still, so waiting
                    // for the natural end would last forever and Stop has to be called despite the
                    // little time left.
                    channel->SetPaused(true);
                }
                // c.mScript is the case's own copy and is not counted down, so this tells whether
                // the case is the loading one, not how many ticks remain.
                EXPECT_EQ(channel->GetState(), c.mScript.mLoadingTicks > 0 ? AudioThread::Channel::kLoading
                                                                           : AudioThread::Channel::kPlaying);
                channel->RequestStop();
            }
            Walk(100, owner, &record);
        }
        EXPECT_EQ(mpAudio->FindChannel(owner), nullptr) << "the channel ended";
        EXPECT_EQ(record.mStops.size(), c.mStopCalls);
        EXPECT_EQ(record.mStarts.empty(), !c.mbStarted);
        // States are sampled after each walk, so stopping must last past the end of at least one
        // walk; a channel removed in the same walk that stopped it would fail here.
        EXPECT_NE(std::find(record.mStates.begin(), record.mStates.end(), AudioThread::Channel::kStopping),
                  record.mStates.end())
            << "every end passes through stopping";
        EXPECT_EQ(record.mReleases, 1);
        // A start report says started or failed; a channel stopped before it prepared says nothing.
        const auto started = ReportsFor(SoundMessages::kChannelStarted, owner);
        // The conditional binds more loosely than ||, so this reads as (started or failed) ? 1 :
        // 0.
        ASSERT_EQ(started.size(), c.mbStarted || c.mScript.mbFailed ? 1u : 0u);
        if (!started.empty()) {
            EXPECT_EQ(started[0].mbFlag, c.mbStarted ? 1 : 0);
        }
        // The finish report is expected even from channels that never started, since the owner
        // must learn of the end either way.
        EXPECT_EQ(ReportsFor(SoundMessages::kChannelFinished, owner).size(), 1u);
    }
}

TEST_F(SoundChannelTest, AFailedStartIsTriedAgainAndAChannelWithoutOwnerEndsUnreported) {
    Record record;
    Script script;
    script.mbStartFails = true;
    AudioThread::Channel* channel = Add(-1, Params(-1), script, &record);
    mpAudio->UpdateChannels();
    mpAudio->UpdateChannels();
    // Each walk tries the start once. The refusal leaves the channel in preparing, not in
    // stopping, so it goes on trying until a stop is requested.
    EXPECT_EQ(record.mStarts.size(), 2u);
    EXPECT_EQ(channel->GetState(), AudioThread::Channel::kPreparing);
    channel->RequestStop();
    mpAudio->UpdateChannels();
    mpAudio->UpdateChannels();
    EXPECT_EQ(mpAudio->GetChannelCount(), 0u);
    TakeReports();
    EXPECT_TRUE(mReportLog.empty()) << "owner -1 ends without a report";
}

TEST_F(SoundChannelTest, OnlyTheFirstUnfinishedFadeAdvancesAndGainsSumInDecibels) {
    Record record;
    AudioThread::Channel* channel = Add(1, Params(1), Script(), &record);
    // An id of -1 adds a new fade and returns its id; an existing id retargets that fade. Ids
    // grow, and the lower unfinished one advances first.
    const int32_t first = channel->SetFade(-1, -6.0f, 1.0f);
    const int32_t second = channel->SetFade(-1, -12.0f, 1.0f);
    ASSERT_LT(first, second);
    EXPECT_FLOAT_EQ(channel->FadeGain(), 1.0f) << "both start at their current value, 0 dB";
    struct Step {
        float mDt;
        float mFirst;
        float mSecond;
    };
    // Both fades last 1 s. After 0.5 s the first is halfway, at -3 dB. Another 0.6 s completes it
    // at -6 dB, and the spare 0.1 s is not passed on to the second. The next 0.5 s takes the
    // second to -6 dB. The negative step rewinds only the unfinished second fade, and no further
    // back than its start at 0 dB.
    const Step steps[] = {
        {0.5f, -3.0f, 0.0f}, {0.6f, -6.0f, 0.0f}, {0.5f, -6.0f, -6.0f}, {-5.0f, -6.0f, 0.0f}};
    for (const Step& step : steps) {
        EXPECT_TRUE(channel->AdvanceFades(step.mDt));
        EXPECT_NEAR(channel->GetFades().at(first).Value(), step.mFirst, 1e-5f);
        EXPECT_NEAR(channel->GetFades().at(second).Value(), step.mSecond, 1e-5f);
        // Decibels of amplitude become a gain by 10^(dB/20), hence the 0.05. In the third step -6
        // and -6 sum to -12 dB, a gain of about 0.25.
        EXPECT_NEAR(channel->FadeGain(), std::pow(10.0f, 0.05f * (step.mFirst + step.mSecond)), 1e-5f);
    }
    // A retarget starts from where the fade is; no duration is a millisecond.
    EXPECT_EQ(channel->SetFade(first, 0.0f, 0.0f), first);
    EXPECT_FLOAT_EQ(channel->GetFades().at(first).mFrom, -6.0f);
    EXPECT_FLOAT_EQ(channel->GetFades().at(first).mDuration, 0.001f);
    // The playing state applies the fades to the volume.
    mpAudio->UpdateChannels();
    // The clock has not moved, so the retargeted fade is still at -6 dB and the second at 0 dB: a
    // gain of about 0.5.
    EXPECT_NEAR(record.mLastVolume, std::pow(10.0f, 0.05f * -6.0f), 1e-5f) << "started at volume x fade gain";
    // The first fade needs 1 ms of these 10. The other 9 ms must not reach the second fade, which
    // would pull the volume visibly below 1.
    Walk(10, 1, &record);
    EXPECT_NEAR(record.mLastVolume, 1.0f, 1e-5f) << "the retarget completed in a millisecond";
}

TEST_F(SoundChannelTest, AZeroVolumeIsIgnoredForAOneShotAboutToEnd) {
    struct Case {
        const char* mpWhat;
        bool mbLooping;
        float mLength;
        float mVolume;
        bool mbApplied;
    };
    const Case cases[] = {
        {"one-shot near its end", false, 0.2f, 0.0f, false},
        {"looping", true, 0.2f, 0.0f, true},
        {"one-shot with time left", false, 2.0f, 0.0f, true},
        {"not zero", false, 0.2f, 0.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        Record record;
        Script script;
        script.mbLooping = c.mbLooping;
        script.mLength = c.mLength;
        // The channel is never walked, so its position is 0 and the time left equals the whole
        // scripted length: 0.2 s or 2 s.
        AudioThread::Channel* channel = Add(7, Params(7), script, &record);
        // Puts the marker back after registration, so that only a volume applied by SetProperty
        // counts.
        record.mLastVolume = -1.0f;
        channel->SetProperty(SoundMessages::SetChannelProperty::kVolume, c.mVolume);
        EXPECT_EQ(record.mLastVolume != -1.0f, c.mbApplied);
    }
}

// A channel that has stopped by itself is replaced by a clone when its time is set: the clone
// plays for the owner, and the old channel, giving up its owner id, ends without a report
// that would erase the owner's record.
TEST_F(SoundChannelTest, SettingTheTimeOfAStoppingChannelReplacesItWithAClone) {
    Record record;
    Script script;
    script.mLength = 0.25f;
    ChannelParams params = Params(5);
    params.mTolerance = 0.1f;
    AudioThread::Channel* original = Add(5, params, script, &record);
    mpAudio->UpdateChannels(); // playing
    Walk(300, 5, &record);     // played out: stopping
    ASSERT_EQ(original->GetState(), AudioThread::Channel::kStopping);
    // Sent as raw message bytes through the audio thread's handler and not by SetProperty on the
    // channel, because the replacement needs the thread's channel list and the owner id.
    SoundMessages::SetChannelProperty time;
    time.mOwnerId = 5;
    time.mCode = SoundMessages::SetChannelProperty::kTime;
    time.mValue = 0.2f;
    AudioThread::OnSetChannelProperty(mpAudio.get(), reinterpret_cast<const uint8_t*>(&time), sizeof(time));
    EXPECT_EQ(record.mClones, 1);
    EXPECT_EQ(original->GetOwnerId(), -1);
    AudioThread::Channel* clone = mpAudio->FindChannel(5);
    ASSERT_NE(clone, nullptr);
    // The comparison is valid because the original stays registered until the next walk; after
    // that walk its pointer is not used again.
    EXPECT_NE(clone, original);
    EXPECT_FLOAT_EQ(clone->GetParams().mTime, 0.2f);
    Walk(10, 5, &record); // the original ends, the clone starts at its time
    EXPECT_EQ(mpAudio->GetChannelCount(), 1u);
    // The Record is shared, so entry 0 is the original's start and entry 1 the clone's.
    ASSERT_EQ(record.mStarts.size(), 2u);
    EXPECT_FLOAT_EQ(record.mStarts[1], 0.2f) << "0.2 s is beyond the 0.1 s tolerance: the clone seeks";
    EXPECT_TRUE(ReportsFor(SoundMessages::kChannelFinished, 5).empty()) << "the original ended unreported";
    // The clone began at 0.2 s of a 0.25 s sound, so one second of walks is ample for it to play
    // out and be removed.
    for (int i = 0; i < 10; ++i) {
        Walk(100, 5, &record);
    }
    EXPECT_EQ(ReportsFor(SoundMessages::kChannelFinished, 5).size(), 1u) << "the clone's end is the owner's";
}

TEST_F(SoundChannelTest, WhileTheDeviceIsReleasedOneShotsStopAndLoopingChannelsWait) {
    mpAudio->SetDeviceReleasedForTests(true);
    Record oneShotRecord;
    Record loopingRecord;
    AudioThread::Channel* oneShot = Add(1, Params(1), Script(), &oneShotRecord);
    ChannelParams looping = Params(2);
    // The looping flag in the parameters decides who waits. Both channels run the same default
    // script, which does not loop.
    looping.mbLooping = 1;
    AudioThread::Channel* waiting = Add(2, looping, Script(), &loopingRecord);
    mpAudio->UpdateChannels();
    EXPECT_EQ(oneShot->GetState(), AudioThread::Channel::kStopping);
    EXPECT_EQ(waiting->GetState(), AudioThread::Channel::kSuspended);
    // Further walks show that the suspended state is held and does not time out or turn into a
    // stop.
    for (int i = 0; i < 3; ++i) {
        Walk(10, 2, &loopingRecord);
    }
    EXPECT_EQ(waiting->GetState(), AudioThread::Channel::kSuspended);
    mpAudio->SetDeviceReleasedForTests(false);
    // Two walks give the channel time to leave the suspended state and start. The single recorded
    // start below also proves that no start was tried while the device was released.
    Walk(10, 2, &loopingRecord);
    Walk(10, 2, &loopingRecord);
    EXPECT_EQ(waiting->GetState(), AudioThread::Channel::kPlaying);
    EXPECT_EQ(loopingRecord.mStarts.size(), 1u);
    EXPECT_TRUE(oneShotRecord.mStarts.empty());
}

TEST_F(SoundChannelTest, AChannelRegisteredDuringTheWalkIsFirstUpdatedInTheNextTick) {
    Record record;
    Record lateRecord;
    AudioThread::Channel* late = nullptr;
    Script script;
    // Set before Add, because the channel copies the script. Tick clears its callback before
    // running it, so channel 2 is registered only once however many walks follow.
    script.mOnTick = [&] {
        EXPECT_TRUE(mpAudio->IsWalkingChannels());
        late = Add(2, Params(2), Script(), &lateRecord);
    };
    Add(1, Params(1), script, &record);
    mpAudio->UpdateChannels(); // starts channel 1
    mClock.AdvanceMs(10);
    mpAudio->UpdateChannels(); // channel 1 ticks and registers channel 2
    // Fails if the callback never ran, before the pointer is used below.
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetState(), AudioThread::Channel::kCreated) << "not updated in the walk it joined";
    // A channel that joined during a walk can already be found by its id, although it has not been
    // updated yet.
    EXPECT_EQ(mpAudio->FindChannelById(late->GetId()), late);
    mpAudio->UpdateChannels();
    EXPECT_EQ(late->GetState(), AudioThread::Channel::kPlaying);
}

} // namespace channel_test
