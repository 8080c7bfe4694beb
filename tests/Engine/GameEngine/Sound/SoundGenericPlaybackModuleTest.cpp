// The generic playback modules in the sound frame: key setters store and queue by level (equal
// values and NaN change nothing, levels only rise); one-shots overlap while looping sounds
// restart; a source change stops everything first; a volume change reaches every running
// playback's contribution at the next frame; instances wait in their queue, level kept, while
// the event banks settle; every queued instance is updated in its frame, kinds in order; a
// finished playback leaves the array; destruction stops and unqueues; each kind lists its live
// instances, newest first, queued or not; a disabled sound system
// leaves nothing. Then, over the audio thread stepped over the offline render, a module's
// event is heard and its record is erased after the module stops it.
#include "SoundSceneSystemTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundGenericPlaybackModule.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <cmath>
#include <limits>
#include <string>

namespace sound_module_test {

using namespace sound_scene_test;
using Base = SoundGenericPlaybackModuleBase;

// What the test modules did, in order: "<kind>:<name>" for each start.
std::vector<std::string>& Log() {
    // One list serves every module of every kind and lives as long as the program, so whoever
    // reads it must empty it first: the fixture's SetUp does, and the round-trip test, which has
    // another fixture, does it in its own first line.
    static std::vector<std::string> log;
    return log;
}

// A module of queue kind K that plays its source and pushes its pitch at every refresh.
template <SoundPlaybackModuleKind K>
class TestModule : public SoundGenericPlaybackModuleInstance<TestModule<K>> {
public:
    static constexpr SoundPlaybackModuleKind kPlaybackModuleKind = K;
    static constexpr bool kDefaultLoop = false;

    TestModule(Agent* agent, const char* name)
        : SoundGenericPlaybackModuleInstance<TestModule<K>>(agent), mName(name) {}

    SoundSource mSource;
    // Copied into the channel's request by RefreshChannel alone. Changing it queues nothing, so a
    // test must also raise at least the refresh level before the new pitch shows.
    float mPitch = 1.0f;
    int32_t mAdjusted = 0;
    std::string mName;

protected:
    // The entry is written when the module asks for its source, so the log gives the order of
    // starts across modules and kinds. The number before the colon is the value of K: "2:a" for an
    // emitter named "a".
    SoundSource GetPlaySource() override {
        Log().push_back(std::to_string(static_cast<int32_t>(K)) + ":" + mName);
        return mSource;
    }
    // Counted to show that one start adjusts the target once.
    void AdjustPlayParameters(PlaybackControllerPlayTarget& target) override {
        ++mAdjusted;
        target.mbPositional = true;
    }
    // Called with one playback at a time. The channel may have no scheduled playback, so the
    // lookup is checked, while the parameters are pushed either way. The "this->" is required: the
    // base class depends on K, and a bare PushParameters would not be looked up in it.
    void RefreshChannel(MainThread& main, const Base::Playback& playback) override {
        if (ChannelPlayback* scheduled = main.FindScheduledPlayback(playback.mChannelId)) {
            scheduled->mRequest.mPitch = mPitch;
        }
        this->PushParameters(main, playback);
    }
};
using Emitter = TestModule<SoundPlaybackModuleKind::kEventEmitter>;
using Sound3d = TestModule<SoundPlaybackModuleKind::k3dSound>;
using Snapshot = TestModule<SoundPlaybackModuleKind::kSnapshot>;

// Runs modules on one agent of an open scene. A test makes modules with Make, changes their keys,
// and lets Frame run the main thread's sound frame, which empties the queues and returns the
// messages it sent. The fixture owns the modules; the scene and agent pointers are only borrowed.
class SoundGenericPlaybackModuleTest : public SceneSoundFixture {
protected:
    void SetUp() override {
        SceneSoundFixture::SetUp();
        Log().clear();
        QueueMain();
        mpScene = OpenSoundScene("modules.scene", 0);
        mpAgent = AgentOf(mpScene, "music");
    }
    void TearDown() override {
        // Destroying a module stops its playbacks and takes it off its queue, and each module was
        // built on mpAgent. That has to happen before the base fixture takes down what it set up.
        mModules.clear();
        SceneSoundFixture::TearDown();
    }
    // A sound file of two seconds whose length is known (no question to the audio thread).
    SoundSource Tone(const std::string& name) {
        auto* data = new SoundData();
        data->mName = Symbol(name.c_str());
        data->mLength = 2.0f;
        return SourceOf(Handle<SoundData>(CacheLoaded(name, data)));
    }
    // The returned pointer is borrowed from mModules and dangles once the entry is erased. A new
    // module is already queued at the source-changed level, so a test may write mbPlay or mbLoop
    // directly before the first Frame and still get a start.
    template <class T>
    T* Make(const char* name) {
        auto module = std::make_unique<T>(mpAgent, name);
        T* raw = module.get();
        raw->mSource = Tone(std::string(name) + ".wav");
        mModules.push_back(std::move(module));
        return raw;
    }
    // A start request: play set, level 2 (as the play key's setter does).
    static void Start(Base& module) {
        // Clearing the flag first makes the setter see a change; with play already set it would
        // find an equal value and queue nothing. Running one-shots are left alone, so calling this
        // on a playing one-shot adds a second playback.
        module.mbPlay = false;
        module.SetBoolKey(module.mbPlay, true, Base::eLevel_Restart);
        module.RaiseLevel(Base::eLevel_Restart);
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    std::vector<std::unique_ptr<Base>> mModules;
};

TEST_F(SoundGenericPlaybackModuleTest, SettersStoreAndQueueByLevelEqualValuesAndNaNChangeNothing) {
    Emitter* module = Make<Emitter>("e");
    EXPECT_EQ(module->GetLevel(), Base::eLevel_SourceChanged) << "a new instance starts queued at 3";
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 1);
    // This frame takes the new module from level 3 to none. Without it the checks below would mean
    // nothing, since a level only rises and a refresh could not be seen under the starting level.
    Frame();
    ASSERT_EQ(module->GetLevel(), Base::eLevel_None);
    ASSERT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* mName;
        float mVolume; // the value given to the volume setter (stored 1.0 before)
        bool mChanged;
    };
    // Each value is compared with a stored 1.0. Minus zero differs from 1.0 and is stored like any
    // new value; NaN is refused although it compares unequal to everything, itself included.
    const Case cases[] = {
        {"equal", 1.0f, false}, {"NaN", nan, false}, {"new value", 0.5f, true}, {"minus zero", -0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Written past the setter, so the case starts from 1.0 without queueing the module.
        module->mVolume = 1.0f;
        EXPECT_EQ(module->SetFloatKey(module->mVolume, c.mVolume, Base::eLevel_Refresh), c.mChanged);
        EXPECT_EQ(module->GetLevel(), c.mChanged ? Base::eLevel_Refresh : Base::eLevel_None);
        EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), c.mChanged ? 1 : 0);
        EXPECT_FALSE(std::isnan(module->mVolume)) << "a NaN is never stored";
        // Brings the level back to none and empties the queue, so that the next case sees only its
        // own effect.
        Frame();
    }

    // Levels only rise, and a queued instance is not queued twice.
    EXPECT_TRUE(module->SetBoolKey(module->mbLoop, true, Base::eLevel_Restart));
    // The return value speaks of the stored value, not of the level: 0.25 is new, so the setter
    // returns true, yet the refresh level cannot lower the restart level set just before.
    EXPECT_TRUE(module->SetFloatKey(module->mVolume, 0.25f, Base::eLevel_Refresh));
    EXPECT_EQ(module->GetLevel(), Base::eLevel_Restart);
    // The setters work on whatever reference they are given, so a local handle does as well as a
    // member. Empty against empty is no change and does not raise the level, even when the highest
    // one is asked for; the tone's handle is a change and does.
    HandleBase sound;
    EXPECT_FALSE(module->SetHandleKey(sound, HandleBase(), Base::eLevel_SourceChanged));
    EXPECT_EQ(module->GetLevel(), Base::eLevel_Restart);
    EXPECT_TRUE(module->SetHandleKey(sound, module->mSource.GetHandle(), Base::eLevel_SourceChanged));
    EXPECT_EQ(module->GetLevel(), Base::eLevel_SourceChanged);
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 1);

    // Event names compare by GUID only; the display name comes along.
    SoundEventName<0> name;
    SoundEventName<0> same{Symbol(kThemeGuid)};
    same.mEventDisplayName = Symbol("event:/Theme");
    EXPECT_TRUE(module->SetEventNameKey(name, same, Base::eLevel_SourceChanged));
    EXPECT_EQ(name.mEventDisplayName, Symbol("event:/Theme"));
    // Same GUID, other display name: the setter returns false and leaves the stored name as it
    // was, so the new display name is lost rather than copied without a change being reported.
    same.mEventDisplayName = Symbol("other");
    EXPECT_FALSE(module->SetEventNameKey(name, same, Base::eLevel_SourceChanged));
    EXPECT_EQ(name.mEventDisplayName, Symbol("event:/Theme"));
}

TEST_F(SoundGenericPlaybackModuleTest, OneShotsOverlapLoopingSoundsRestartASourceChangeStopsFirst) {
    struct Case {
        const char* mName;
        bool mLoop;
        int32_t mSecondLevel; // the level of the second request
        size_t mPlaybacks;    // after the second request
        bool mFirstStopped;
    };
    const Case cases[] = {
        {"one-shot, start again", false, Base::eLevel_Restart, 2, false},
        {"looping, start again", true, Base::eLevel_Restart, 1, true},
        {"one-shot, source changed", false, Base::eLevel_SourceChanged, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Modules of earlier cases stay in mModules and may still be playing. They are off the
        // queue, so the single start message counted in each frame below belongs to this module.
        Emitter* module = Make<Emitter>(c.mName);
        module->mbLoop = c.mLoop;
        module->mbPlay = true;
        const std::vector<Message> first = Frame();
        ASSERT_EQ(module->GetPlaybacks().size(), 1u);
        EXPECT_EQ(OfType(first, SoundMessages::kStartLowLevelChannel).size(), 1u);
        EXPECT_EQ(module->mAdjusted, 1);
        // Held here because its flags are read after the module's array may have dropped the
        // playback.
        const Ptr<PlaybackController> firstController = module->GetPlaybacks()[0].mpController;
        const int32_t firstId = module->GetPlaybacks()[0].mChannelId;
        EXPECT_EQ(SoundSystem::GetChannelForController(firstController.Get()), firstId);
        EXPECT_NE(firstController->mFlags & PlaybackController::eFlag_NoTimeSync, 0u);
        EXPECT_EQ((firstController->mFlags & PlaybackController::eFlag_Looping) != 0, c.mLoop);
        EXPECT_TRUE(firstController->IsPlaying());

        // A raised level is enough to act on; no key has to change. At the restart level a
        // one-shot gains a playback and a loop is replaced, while at the source-changed level even
        // the one-shot is stopped first.
        module->RaiseLevel(c.mSecondLevel);
        const std::vector<Message> second = Frame();
        ASSERT_EQ(module->GetPlaybacks().size(), c.mPlaybacks);
        EXPECT_EQ(OfType(second, SoundMessages::kStartLowLevelChannel).size(), 1u) << "one more start";
        // New playbacks are appended, so back() is the latest and index 0 the oldest still held.
        EXPECT_EQ(module->GetPlaybacks().back().mpController != firstController, true);
        // EndReached is set in the frame that stops the controller; Done follows only at its next
        // update. A module therefore drops the playback from its array one frame before the
        // controller is finished.
        EXPECT_EQ((firstController->mFlags & PlaybackController::eFlag_EndReached) != 0, c.mFirstStopped);
        if (c.mFirstStopped) {
            // The stopped controller ends at its next update and its channel goes with it.
            Frame();
            EXPECT_NE(firstController->mFlags & PlaybackController::eFlag_Done, 0u);
            EXPECT_EQ(module->GetPlaybacks().size(), 1u) << "no callback of the module was left on it";
        }
    }
}

TEST_F(SoundGenericPlaybackModuleTest, ChangesReachEveryRunningPlaybackAtTheNextFrame) {
    Emitter* module = Make<Emitter>("e");
    module->mbPlay = true;
    Frame();
    // mbLoop is false, so this second start overlaps the first, and the cases below have two
    // playbacks to reach with one change.
    Start(*module);
    Frame();
    ASSERT_EQ(module->GetPlaybacks().size(), 2u);

    struct Case {
        const char* mName;
        float mVolume;
        bool mLoop;
        float mPitch;
    };
    const Case cases[] = {{"quieter", 0.5f, false, 1.0f},
                          {"looping", 0.5f, true, 1.0f},
                          {"higher, louder, once again", 0.75f, false, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        module->mPitch = c.mPitch;
        // In the second case 0.5 is already stored, so this call queues nothing and the changed
        // loop flag has to raise the level by hand. In the third, 0.5 to 0.75 raises the refresh
        // level, and that one refresh carries the new pitch along.
        module->SetFloatKey(module->mVolume, c.mVolume, Base::eLevel_Refresh);
        if (module->mbLoop != c.mLoop) {
            // Only the refresh is asked for here: the looping bit follows the stored value.
            module->mbLoop = c.mLoop;
            module->RaiseLevel(Base::eLevel_Refresh);
        }
        Frame();
        // A refresh adjusts what is running and neither starts nor stops anything, even when
        // looping is switched on or off under it.
        ASSERT_EQ(module->GetPlaybacks().size(), 2u);
        for (const Base::Playback& playback : module->GetPlaybacks()) {
            EXPECT_FLOAT_EQ(playback.mpController->mContribution, c.mVolume);
            EXPECT_EQ((playback.mpController->mFlags & PlaybackController::eFlag_Looping) != 0, c.mLoop);
            ChannelPlayback* scheduled = mpMain->FindScheduledPlayback(playback.mChannelId);
            ASSERT_NE(scheduled, nullptr);
            EXPECT_FLOAT_EQ(scheduled->mRequest.mPitch, c.mPitch);
        }
    }
}

TEST_F(SoundGenericPlaybackModuleTest, InstancesWaitQueuedWhileTheEventBanksSettle) {
    Emitter* module = Make<Emitter>("e");
    module->mbPlay = true;
    // A bank asked for (as SoundSystem::LoadEventBank does); its request cannot go out yet.
    mpMain->mPendingLoadBanks[Symbol("owner")].insert(Symbol("Level.bank"));
    // The pending bank and this flag go together: cleared, it tells the frame that requests are
    // still to be settled, and AreEventBanksReady answers false.
    mpMain->mbBankRequestsSettled = false;
    ASSERT_FALSE(mpMain->AreEventBanksReady());
    // With no request queue in the context the frame cannot settle the banks, which keeps them
    // unready for as long as the test wants.
    mContext.mpRequests = nullptr;
    Frame();
    EXPECT_EQ(module->GetLevel(), Base::eLevel_SourceChanged) << "level kept";
    EXPECT_EQ(Base::GetQueueFront(SoundPlaybackModuleKind::kEventEmitter), module) << "place kept";
    EXPECT_TRUE(module->GetPlaybacks().empty());
    // The module starts in this same frame, so RunFrame has to settle the bank requests before it
    // updates the modules; the other way round would cost a frame.
    mContext.mpRequests = &mRequests;
    Frame();
    EXPECT_TRUE(mpMain->AreEventBanksReady());
    EXPECT_EQ(module->GetLevel(), Base::eLevel_None);
    EXPECT_EQ(module->GetPlaybacks().size(), 1u) << "updated in the frame the requests settled";
}

TEST_F(SoundGenericPlaybackModuleTest, EveryQueuedInstanceIsUpdatedInItsFrameKindsInOrder) {
    Emitter* a = Make<Emitter>("a");
    Emitter* b = Make<Emitter>("b");
    Emitter* c = Make<Emitter>("c");
    Snapshot* s = Make<Snapshot>("s");
    Sound3d* d = Make<Sound3d>("d");
    // The casts give the list one element type; from mixed pointer types none could be deduced.
    for (Base* module : {static_cast<Base*>(a), static_cast<Base*>(b), static_cast<Base*>(c),
                         static_cast<Base*>(s), static_cast<Base*>(d)}) {
        module->mbPlay = true;
    }
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 3);
    Frame();
    // Kinds run in the order of their enum values (3d sound 0, snapshot 1, emitter 2), and inside
    // a kind the first queued goes first. So "d", made last, starts first, and the emitters keep
    // the order a, b, c.
    const std::vector<std::string> expected = {"0:d", "1:s", "2:a", "2:b", "2:c"};
    EXPECT_EQ(Log(), expected);
    for (int32_t kind = 0; kind < kSoundPlaybackModuleKindCount; ++kind) {
        EXPECT_EQ(Base::GetQueuedCount(static_cast<SoundPlaybackModuleKind>(kind)), 0);
        EXPECT_EQ(Base::GetQueueFront(static_cast<SoundPlaybackModuleKind>(kind)), nullptr);
    }

    // The middle one leaves the queue first: the links of the others hold.
    Log().clear();
    Start(*a);
    Start(*b);
    Start(*c);
    // Index 1 is "b", whose neighbours "a" and "c" must be linked to each other when its
    // destructor takes it out. The snapshot and the 3d sound are not queued again, so they add
    // nothing to the log.
    mModules.erase(mModules.begin() + 1);
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 2);
    Frame();
    const std::vector<std::string> rest = {"2:a", "2:c"};
    EXPECT_EQ(Log(), rest);
}

TEST_F(SoundGenericPlaybackModuleTest, FinishedPlaybacksLeaveAndDestructionStopsEverything) {
    Emitter* module = Make<Emitter>("e");
    module->mbPlay = true;
    Frame();
    Start(*module);
    Frame();
    ASSERT_EQ(module->GetPlaybacks().size(), 2u);
    Ptr<PlaybackController> first = module->GetPlaybacks()[0].mpController;
    Ptr<PlaybackController> second = module->GetPlaybacks()[1].mpController;
    // No frame runs between the kill and the next check: the controller's end calls back into the
    // module at once, and the remaining playback moves to index 0.
    first->Kill();
    ASSERT_EQ(module->GetPlaybacks().size(), 1u);
    EXPECT_EQ(module->GetPlaybacks()[0].mpController, second);

    // Leaves the module queued as well as playing, so its destruction has both a queue entry and a
    // running playback to clear up.
    Start(*module);
    mModules.clear();
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 0);
    EXPECT_NE(second->mFlags & PlaybackController::eFlag_EndReached, 0u);
    // Its end (after the frame that clears its start) runs no callback of the gone instance.
    Frame();
    Frame();
    EXPECT_NE(second->mFlags & PlaybackController::eFlag_Done, 0u);
}

TEST_F(SoundGenericPlaybackModuleTest, EachKindListsItsLiveInstancesNewestFirst) {
    using Kind = SoundPlaybackModuleKind;
    // The cast holds only for emitters, so this must not be called with another kind; the 3d sound
    // is checked by its count alone. Each walk also compares the number of linked instances with
    // the kept count.
    auto names = [](Kind kind) {
        std::vector<std::string> listed;
        for (Base* instance = Base::GetFirstInstance(kind); instance != nullptr;
             instance = instance->GetNextInstance()) {
            listed.push_back(static_cast<Emitter*>(instance)->mName);
        }
        EXPECT_EQ(static_cast<int32_t>(listed.size()), Base::GetInstanceCount(kind));
        return listed;
    };
    EXPECT_TRUE(names(Kind::kEventEmitter).empty());
    Emitter* a = Make<Emitter>("a");
    Make<Sound3d>("s");
    Make<Emitter>("b");
    Make<Emitter>("c");
    EXPECT_EQ(names(Kind::kEventEmitter), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(Base::GetInstanceCount(Kind::k3dSound), 1);
    // Updated and off the queue, still listed.
    Frame();
    EXPECT_EQ(Base::GetQueuedCount(Kind::kEventEmitter), 0);
    EXPECT_EQ(names(Kind::kEventEmitter), (std::vector<std::string>{"c", "b", "a"}));
    // Destroyed from the middle, the ends and at last all: the list stays linked.
    mModules.erase(mModules.begin() + 2); // b
    EXPECT_EQ(names(Kind::kEventEmitter), (std::vector<std::string>{"c", "a"}));
    // The 3d sound sits at index 1 of mModules, so the order was a, s, b, c. With "b" gone, "c"
    // has moved to index 2; it is also the head of the emitter list, which then has to pass to
    // "a".
    mModules.erase(mModules.begin() + 2); // c
    EXPECT_EQ(names(Kind::kEventEmitter), std::vector<std::string>{"a"});
    EXPECT_EQ(Base::GetFirstInstance(Kind::kEventEmitter), a);
    mModules.clear();
    EXPECT_TRUE(names(Kind::kEventEmitter).empty());
    EXPECT_EQ(Base::GetInstanceCount(Kind::k3dSound), 0);
}

TEST_F(SoundGenericPlaybackModuleTest, NothingPlayableOrNoSoundSystemLeavesNoPlayback) {
    struct Case {
        const char* mName;
        bool mEmptySource;
        bool mPlay;
        bool mAudioDown;
    };
    const Case cases[] = {{"empty source", true, true, false},
                          {"play clear", false, false, false},
                          {"sound system disabled", false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // SetStartupFailed acts on the main thread shared by all cases and is not taken back, so
        // this case has to stay last.
        if (c.mAudioDown) {
            mpMain->SetStartupFailed();
        }
        Emitter* module = Make<Emitter>(c.mName);
        if (c.mEmptySource) {
            module->mSource = SoundSource();
        }
        module->mbPlay = c.mPlay;
        if (c.mAudioDown) {
            // Called on the instance without a frame around it: the module itself has to settle to
            // level none when there is no audio, with play set and a playable source.
            module->Update(*mpMain);
        } else {
            Frame();
        }
        EXPECT_TRUE(module->GetPlaybacks().empty());
        EXPECT_EQ(module->GetLevel(), Base::eLevel_None) << "tries again only after a change";
    }
}

TEST_F(SoundGenericPlaybackModuleTest, ASteadyFrameOfRefreshingModulesAllocatesNothing) {
    std::vector<Emitter*> modules;
    for (int i = 0; i < 3; ++i) {
        Emitter* module = Make<Emitter>(("m" + std::to_string(i)).c_str());
        module->mbPlay = true;
        module->mbLoop = true;
        modules.push_back(module);
    }
    // The starts and whatever is allocated on first use fall in these two frames, outside the
    // measure.
    Frame();
    Frame();
    EngineHeap::BeginPeakMeasure();
    for (int frame = 0; frame < 20; ++frame) {
        for (Emitter* module : modules) {
            // Alternating 0.5 and 0.6 makes every call a change, so all three modules refresh in
            // each of the 20 frames. A constant value would queue nothing after the first frame
            // and leave the refresh path unmeasured.
            module->SetFloatKey(module->mVolume, frame % 2 == 0 ? 0.5f : 0.6f, Base::eLevel_Refresh);
        }
        // The frame is spelled out because the fixture's Frame returns its messages in a vector,
        // which would itself allocate. Take empties the command queue so that the next frame can
        // publish.
        mClock.AdvanceMs(16);
        mContext.mpScene = Scene::GetBottomVisibleScene();
        mpMain->RunFrame(mContext);
        mCommands.Take();
    }
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
    for (Emitter* module : modules) {
        EXPECT_EQ(module->GetPlaybacks().size(), 1u);
    }
}

TEST_F(SoundGenericPlaybackModuleTest, TheMixSetsFloatKeysBecomeParametersThatRefreshOnChange) {
    Handle<PropertySet> mix = PropertySetCache::GetOrCreateCached(Base::kAudioMixSetName);
    mix.GetObject()->SetKeyValue(Symbol("Wetness"), 0.25f);
    mix.GetObject()->SetKeyValue(Symbol("Depth"), 0.5f);
    mix.GetObject()->SetKeyValue(Symbol("Style"), String("dry"));
    Handle<PropertySet> middle = PropertySetCache::GetOrCreateCached(Symbol("emitter_parent.prop"));
    // The agent's set gets "middle" as a parent and "middle" has the mix set, so the search for
    // the mix set has to go further than direct parents.
    middle.GetObject()->AddParent(mix, false, true, false, false);

    struct Case {
        const char* mName;
        bool mInherits; // the agent's set has the mix set among its parents (through another)
        std::set<Symbol> mKeys;
    };
    const Case cases[] = {{"inherits the mix set", true, {Symbol("Wetness"), Symbol("Depth")}},
                          {"does not", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The two cases use different agents, because the parent added in the first is not removed
        // again.
        Agent* agent = AgentOf(mpScene, c.mInherits ? "music" : "ambience");
        PropertySet* props = agent->GetAgentProps();
        ASSERT_NE(props, nullptr);
        if (c.mInherits) {
            props->AddParent(middle, false, true, false, false);
            props->SetKeyValue(Symbol("Wetness"), 0.75f);
        }
        // Kept out of mModules so that the inheriting case can destroy it half way and then change
        // a key.
        auto module = std::make_unique<Emitter>(agent, c.mName);
        module->mSource = Tone(std::string(c.mName) + ".wav");
        module->mbPlay = true;
        module->BindParameterKeys(Base::kAudioMixSetName);
        EXPECT_EQ(module->GetParameterKeys(), c.mKeys);
        Frame();
        ASSERT_EQ(module->GetPlaybacks().size(), 1u);
        ChannelPlayback* scheduled = mpMain->FindScheduledPlayback(module->GetPlaybacks()[0].mChannelId);
        ASSERT_NE(scheduled, nullptr);
        if (!c.mInherits) {
            EXPECT_TRUE(scheduled->mParameterValues.empty());
            // The key has the name of a mix parameter, but this agent does not inherit the mix
            // set, so no key was bound and the module stays off the queue.
            props->SetKeyValue(Symbol("Wetness"), 0.5f);
            PropertySet::ProcessPendingCallbacks();
            EXPECT_EQ(module->GetLevel(), Base::eLevel_None);
            continue;
        }
        EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Wetness")], 0.75f) << "the agent's own value";
        EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Depth")], 0.5f) << "the inherited value";
        EXPECT_EQ(scheduled->mParameterValues.count(Symbol("Style")), 0u);

        props->SetKeyValue(Symbol("Style"), String("wet"));
        // Key changes are reported only when the pending callbacks are processed. Before this call
        // the level would be none whatever key had been set.
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(module->GetLevel(), Base::eLevel_None) << "a key that is no parameter queues nothing";
        props->SetKeyValue(Symbol("Depth"), 0.125f);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(module->GetLevel(), Base::eLevel_Refresh);
        Frame();
        // The pointer was taken before the change, so this also shows that a refresh updates the
        // playback already scheduled instead of making another.
        EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Depth")], 0.125f);

        // The callbacks go with the instance.
        module.reset();
        // A callback left on the set would now run into a destroyed module. The queue count is
        // static and can still be read.
        props->SetKeyValue(Symbol("Depth"), 0.25f);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 0);
    }
}

// Over the audio thread: a module's event is heard on its channel, and once the module stops
// it the channel ends and its record is erased.
class SoundGenericPlaybackModuleRoundTripTest : public SceneSoundRoundTripFixture {};

TEST_F(SoundGenericPlaybackModuleRoundTripTest, AModulesEventIsHeardAndItsRecordGoesAfterTheStop) {
    Log().clear();
    Scene* scene = OpenSoundScene("heard.scene", 0);
    auto module = std::make_unique<Emitter>(AgentOf(scene, "music"), "tone");
    SoundSource source;
    source.SetHandle(SoundEventData::GetHandle(Symbol(kThemeGuid)));
    ASSERT_TRUE(source.IsPlayable());
    module->mSource = source;
    module->mbPlay = true;
    // Looping keeps the event from ending of itself, so the empty channel list further down is the
    // result of the stop.
    module->mbLoop = true;
    ASSERT_TRUE(RoundTripUntil([&] { return RoundTrip() > 0.01f; }));
    ASSERT_EQ(module->GetPlaybacks().size(), 1u);
    EXPECT_FALSE(mpMain->GetChannels().empty());

    // Clearing play at the restart level stops the loop and starts nothing in its place. The
    // record outlives the request until the audio thread has reported the end, hence the repeated
    // round trips.
    module->SetBoolKey(module->mbPlay, false, Base::eLevel_Restart);
    EXPECT_TRUE(RoundTripUntil([&] { return mpMain->GetChannels().empty(); }));
    EXPECT_TRUE(module->GetPlaybacks().empty());
    module.reset();
}

} // namespace sound_module_test
