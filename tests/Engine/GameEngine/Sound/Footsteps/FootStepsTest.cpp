// The sound-file footstep module: the hysteresis of one foot as a table; an agent inheriting
// the module file gets the object with the keys' values and one monitor per foot found; a step
// needs the foot to rise above the foot-up height and fall below the foot-down height again
// (equal heights change nothing), two feet in one frame give one sound, a paused or inactive
// scene and a closed forward-walk gate change no monitor; round robin and the fallbacks of
// banks and materials as a table; the play request a step makes; the first footstep switches
// preloading on; the periodic list updates the object. The preload notices, decoded from the
// command queue: each sound of every bank is announced once however often the lists are set,
// and exactly those announcements are withdrawn when the object goes; a copy withdraws nothing,
// and one that outlives its agent neither steps nor touches the agent.
#include "FootstepTestSupport.h"

#include <initializer_list>

namespace footstep_test {

TEST(FootstepHysteresisTest, AFootStepsOnlyWhenItFallsBelowTheDownHeightAfterRisingAboveTheUpHeight) {
    struct Case {
        bool mDown;
        float mHeight;
        bool mDownAfter;
        bool mStep;
    };
    // Foot-down height 0.05, foot-up height 0.075.
    const Case cases[] = {
        {true, 0.075f, true, false},  {true, 0.0751f, false, false}, {true, 0.0f, true, false},
        {false, 0.05f, false, false}, {false, 0.0499f, true, true},  {false, 0.06f, false, false},
        {false, -1.0f, true, true},   {true, 10.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "down " << c.mDown << ", height " << c.mHeight);
        bool down = c.mDown;
        EXPECT_EQ(FootstepGround::StepHysteresis(down, c.mHeight, 0.05f, 0.075f), c.mStep);
        EXPECT_EQ(down, c.mDownAfter);
    }
}

class FootStepsTest : public FootstepFixture {
protected:
    FootSteps* Module() { return mpAgent->mpNode->GetObjData<FootSteps>(Symbol(), false); }
    // Feet named by the key; the ones the agent has get monitors.
    void Feet(std::initializer_list<const char*> names) {
        DCArray<String> list;
        for (const char* name : names) {
            list.Push(String(name));
        }
        SetKey(FootSteps::kFootNodesKey, list);
    }
    // One frame of the object (lift or land the feet first).
    std::vector<Played> Update() {
        Frame();
        Module()->Update();
        return TakePlayed();
    }
    // One full step of the left foot: up, then down. What the landing played.
    std::vector<Played> Step() {
        SetFoot(0, 0.2f);
        EXPECT_TRUE(Update().empty());
        SetFoot(0, 0.0f);
        return Update();
    }
    static FootSteps::SoundList List(std::initializer_list<Handle<SoundData>> sounds) {
        FootSteps::SoundList list;
        for (const Handle<SoundData>& sound : sounds) {
            list.Push(sound);
        }
        return list;
    }
    static SoundFootstepsEnumMaterial Material(int32_t value) {
        SoundFootstepsEnumMaterial material;
        material.mVal = value;
        return material;
    }
};

TEST_F(FootStepsTest, TheModuleFilesHoldTheirKeysWithTheirDefaults) {
    PropertySet steps;
    FootStepsModule::BuildDefaults(steps);
    EXPECT_EQ(*steps.GetKeyValue<float>(FootSteps::kVolumeKey), 0.9f);
    EXPECT_EQ(*steps.GetKeyValue<float>(FootSteps::kFootDownHeightKey), 0.05f);
    EXPECT_EQ(*steps.GetKeyValue<float>(FootSteps::kFootUpHeightKey), 0.075f);
    EXPECT_TRUE(*steps.GetKeyValue<bool>(FootSteps::kForwardWalkGateKey));
    EXPECT_FALSE(*steps.GetKeyValue<bool>(FootSteps::kPreloadSoundsKey));
    EXPECT_TRUE(steps.GetKeyValue<Symbol>(FootSteps::kBusKey)->IsEmpty());
    EXPECT_TRUE(steps.GetKeyValue<Symbol>(FootSteps::kBankKey)->IsEmpty());
    EXPECT_TRUE(steps.GetKeyValue<DCArray<String>>(FootSteps::kFootNodesKey)->IsEmpty());
    EXPECT_TRUE(steps.GetKeyValue<FootSteps::SoundList>(FootSteps::kDefaultSoundsKey)->IsEmpty());
    EXPECT_TRUE(steps.GetKeyValue<FootSteps::MaterialLists>(FootSteps::kDefaultMaterialSoundsKey)->empty());
    EXPECT_TRUE(steps.GetKeyValue<FootSteps::BankMap>(FootSteps::kBanksKey)->empty());

    PropertySet events;
    Footsteps2Module::BuildDefaults(events);
    EXPECT_EQ(*events.GetKeyValue<float>(Footsteps2::kFootDownHeightKey), 0.05f);
    EXPECT_EQ(*events.GetKeyValue<float>(Footsteps2::kFootUpHeightKey), 0.075f);
    EXPECT_EQ(*events.GetKeyValue<float>(Footsteps2::kVolumeKey), 1.0f);
    EXPECT_TRUE(events.GetKeyValue<Symbol>(Footsteps2::kBankKey)->IsEmpty());
    EXPECT_TRUE(events.GetKeyValue<DCArray<Symbol>>(Footsteps2::kFootNodesKey)->IsEmpty());
    const Footsteps2FootstepBank* bank =
        events.GetKeyValue<Footsteps2FootstepBank>(Footsteps2::kDefaultBankKey);
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->mEventName.mEventGuid.IsEmpty());
    EXPECT_TRUE(bank->mMaterialMap.empty());
    EXPECT_TRUE(events.GetKeyValue<Footsteps2::BankMap>(Footsteps2::kBanksKey)->empty());

    // The class is described under its name with the agent as its one member.
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol("FootSteps"));
    ASSERT_EQ(description, GetMetaClassDescription<FootSteps>());
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "mpAgent");
    EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
}

TEST_F(FootStepsTest, TheModuleTakesItsKeysAndWatchesTheFeetItFinds) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    FootSteps* module = Module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetAgent(), mpAgent);
    EXPECT_EQ(module->GetVolume(), 0.9f) << "the key's default replaced the constructor's 0.5";
    EXPECT_TRUE(module->GetMonitors().IsEmpty());

    Feet({"foot_l", "no_such_foot", "foot_r"});
    ASSERT_EQ(module->GetMonitors().GetSize(), 2) << "a name without a node adds nothing";
    const FootSteps::FootStepMonitor& left = module->GetMonitors()[0];
    EXPECT_EQ(left.mpNode.Get(), mFeet[0].Get());
    EXPECT_EQ(module->GetMonitors()[1].mpNode.Get(), mFeet[1].Get());
    EXPECT_TRUE(left.mbDown);
    EXPECT_EQ(left.mFootDownHeight, 0.05f);
    EXPECT_EQ(left.mFootUpHeight, 0.075f);
    EXPECT_NEAR(left.mLastLocalPosition.x, -0.2f, 1e-5f) << "the position in the agent's space";
    EXPECT_NEAR(left.mLastLocalPosition.z, 0.1f, 1e-5f);

    SetKey(FootSteps::kFootUpHeightKey, 0.5f);
    SetKey(FootSteps::kFootDownHeightKey, 0.25f);
    for (const FootSteps::FootStepMonitor& monitor : module->GetMonitors()) {
        EXPECT_EQ(monitor.mFootUpHeight, 0.5f);
        EXPECT_EQ(monitor.mFootDownHeight, 0.25f);
    }
}

TEST_F(FootStepsTest, AStepNeedsTheFootToRiseAndFallAgainAndTwoFeetInOneFrameGiveOneSound) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav")}));
    Feet({"foot_l", "foot_r"});

    struct Move {
        float mLeft;
        float mRight;
        size_t mSounds;
    };
    const Move moves[] = {
        {0.05f, 0.0f, 0},  // down and not above the up height: nothing
        {0.075f, 0.0f, 0}, // at the up height: still down
        {0.08f, 0.0f, 0},  // up
        {0.05f, 0.0f, 0},  // at the down height while up: no step
        {0.04f, 0.0f, 1},  // below it: a step
        {0.04f, 0.0f, 0},  // staying down: nothing more
        {0.1f, 0.1f, 0},   // both up
        {0.0f, 0.0f, 1},   // both land in one frame: one sound
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(testing::Message() << move.mLeft << ", " << move.mRight);
        SetFoot(0, move.mLeft);
        SetFoot(1, move.mRight);
        EXPECT_EQ(Update().size(), move.mSounds);
    }
}

TEST_F(FootStepsTest, PausedScenesInactiveScenesAndAClosedGateChangeNoMonitor) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav")}));
    Feet({"foot_l"});
    FootstepGround::SetForwardWalkGate(&TestGate);

    struct Case {
        const char* mName;
        float mTimeScale;
        bool mGateOpen;
        bool mGateKey;
        bool mTested;
    };
    const Case cases[] = {
        {"time scale 0", 0.0f, true, true, false},
        {"gate closed", 1.0f, false, true, false},
        {"gate closed but switched off", 1.0f, false, false, true},
        {"running", 1.0f, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpScene->SetTimeScale(c.mTimeScale);
        GateOpen() = c.mGateOpen;
        SetKey(FootSteps::kForwardWalkGateKey, c.mGateKey);
        const FootSteps::FootStepMonitor& monitor = Module()->GetMonitors()[0];
        ASSERT_TRUE(monitor.mbDown);
        const Vector3 before = monitor.mLastLocalPosition;
        SetFoot(0, 0.3f);
        EXPECT_TRUE(Update().empty());
        EXPECT_EQ(monitor.mbDown, !c.mTested);
        EXPECT_NEAR(monitor.mLastLocalPosition.y, c.mTested ? 0.3f : before.y, 1e-6f);
        SetFoot(0, 0.0f);
        EXPECT_EQ(Update().size(), c.mTested ? 1u : 0u);
        // Back on the ground for the next case, whatever this one did.
        mpScene->SetTimeScale(1.0f);
        GateOpen() = true;
        Update();
        ASSERT_TRUE(Module()->GetMonitors()[0].mbDown);
    }
}

TEST_F(FootStepsTest, RoundRobinAndFallbacksOfBanksAndMaterials) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    Feet({"foot_l"});
    const Symbol a1("a1.wav"), a2("a2.wav"), a3("a3.wav"), a4("a4.wav");
    SetKey(FootSteps::kDefaultSoundsKey,
           List({Sound("a1.wav"), Sound("a2.wav"), Sound("a3.wav"), Sound("a4.wav")}));
    FootSteps::MaterialLists materials;
    materials[Material(18)] = List({Sound("wood1.wav"), Missing("wood_gone.wav"), Sound("wood2.wav")});
    materials[Material(9)] = List({Missing("leaves_gone1.wav"), Missing("leaves_gone2.wav")});
    materials[Material(5)] = FootSteps::SoundList();
    SetKey(FootSteps::kDefaultMaterialSoundsKey, materials);
    FootSteps::BankMap banks;
    banks[Symbol("snow")].mSounds = List({Sound("snow1.wav"), Sound("snow2.wav")});
    banks[Symbol("empty")];
    SetKey(FootSteps::kBanksKey, banks);

    struct Case {
        const char* mName;
        const char* mBank;
        int32_t mMaterial;
        std::vector<Symbol> mPlayed; // one per step
    };
    const Case cases[] = {
        {"default sounds in turn", "", 1, {a1, a2, a3, a4, a1}},
        {"wood skips its unloadable sound",
         "",
         18,
         {Symbol("wood1.wav"), Symbol("wood2.wav"), Symbol("wood1.wav")}},
        {"leaves that never load play the default sounds, which go on", "", 9, {a2, a3}},
        {"a material with an empty list plays the default sounds", "", 5, {a4}},
        {"a material without a list plays the default sounds", "", 16, {a1}},
        {"a missing bank is the default bank, materials too",
         "nowhere",
         18,
         {Symbol("wood2.wav"), Symbol("wood1.wav")}},
        {"a missing bank falls back to the default sounds", "nowhere", 1, {a2}},
        {"a named bank", "snow", 1, {Symbol("snow1.wav"), Symbol("snow2.wav"), Symbol("snow1.wav")}},
        {"a named bank without a list for wood uses its own sounds", "snow", 18, {Symbol("snow2.wav")}},
        {"an empty bank plays nothing", "empty", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetKey(FootSteps::kBankKey, Symbol(c.mBank));
        GroundMaterial() = c.mMaterial;
        std::vector<Symbol> played;
        const size_t steps = std::max<size_t>(c.mPlayed.size(), 1);
        for (size_t step = 0; step < steps; ++step) {
            for (const Symbol& name : Names(Step())) {
                played.push_back(name);
            }
        }
        EXPECT_EQ(played, c.mPlayed);
    }

    // Setting the material lists again starts every material at its first sound; the default
    // sounds go on where they were.
    SetKey(FootSteps::kBankKey, Symbol());
    SetKey(FootSteps::kDefaultMaterialSoundsKey, FootSteps::MaterialLists());
    SetKey(FootSteps::kDefaultMaterialSoundsKey, materials);
    GroundMaterial() = 18;
    EXPECT_EQ(Names(Step()), std::vector<Symbol>{Symbol("wood1.wav")});
    GroundMaterial() = 1;
    EXPECT_EQ(Names(Step()), std::vector<Symbol>{a3});
}

TEST_F(FootStepsTest, AStepPlaysOnceOnTheBusAtTheVolumeAndTheFirstSwitchesPreloadingOn) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    Feet({"foot_l"});
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav")}));
    SetKey(FootSteps::kVolumeKey, 0.4f);
    SetKey(FootSteps::kBusKey, Symbol("bus:/sfx/steps"));
    EXPECT_FALSE(Module()->IsPreloadOn());
    EXPECT_FALSE(Module()->IsPreloaded());

    const std::vector<Played> played = Step();
    ASSERT_EQ(played.size(), 1u);
    const SoundPlayRequest& request = played[0].mRequest;
    EXPECT_EQ(request.mSource.GetKind(), static_cast<uint32_t>(SoundSource::eSoundSource_Data));
    EXPECT_EQ(request.mBus, Symbol("bus:/sfx/steps"));
    EXPECT_FALSE(request.mbPositionSet);
    EXPECT_FALSE(request.mbPositional);
    EXPECT_EQ(request.mpAgent.Get(), nullptr) << "no agent: the step is not placed";
    ASSERT_TRUE(played[0].mpController);
    EXPECT_NE(played[0].mpController->mFlags & PlaybackController::eFlag_Drift, 0u);
    EXPECT_FLOAT_EQ(played[0].mpController->mContribution, 0.4f);
    EXPECT_TRUE(played[0].mpController->IsPlaying());
    EXPECT_TRUE(Module()->IsPreloadOn()) << "the first footstep switches preloading on";
    EXPECT_TRUE(Module()->IsPreloaded());

    // Switching it off withdraws nothing: the object stays preloaded.
    SetKey(FootSteps::kPreloadSoundsKey, false);
    EXPECT_FALSE(Module()->IsPreloadOn());
    EXPECT_TRUE(Module()->IsPreloaded());
}

TEST_F(FootStepsTest, TheGameLoopsPeriodicStageUpdatesTheObjectAndACopyIsANewMember) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    Feet({"foot_l"});
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav")}));
    SetFoot(0, 0.3f);
    Frame();
    Periodic::UpdateAll();
    SetFoot(0, 0.0f);
    Frame();
    Periodic::UpdateAll();
    EXPECT_EQ(TakePlayed().size(), 1u);

    const uint32_t members = Periodic::GetCount();
    const int32_t footRefs = mFeet[0]->GetRefCount();
    {
        FootSteps copy(*Module());
        EXPECT_EQ(Periodic::GetCount(), members + 1);
        EXPECT_EQ(copy.GetMonitors().GetSize(), 1);
        EXPECT_EQ(mFeet[0]->GetRefCount(), footRefs + 1) << "the copy's monitor holds the foot";
        EXPECT_EQ(copy.GetVolume(), Module()->GetVolume());
    }
    EXPECT_EQ(Periodic::GetCount(), members);
    EXPECT_EQ(mFeet[0]->GetRefCount(), footRefs);
}

TEST_F(FootStepsTest, EachSoundIsAnnouncedOnceAndExactlyTheAnnouncementsAreWithdrawn) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    Feet({"foot_l"});
    TakeCommands();
    const Symbol a("a.wav"), b("b.wav"), c("c.wav"), d("d.wav");
    // a is in three lists, b in one, c in a bank; a sound that never loads is never announced.
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav"), Missing("gone.wav")}));
    FootSteps::MaterialLists materials;
    materials[Material(18)] = List({Sound("b.wav"), Sound("a.wav")});
    SetKey(FootSteps::kDefaultMaterialSoundsKey, materials);
    FootSteps::BankMap banks;
    banks[Symbol("snow")].mSounds = List({Sound("a.wav"), Sound("c.wav")});
    SetKey(FootSteps::kBanksKey, banks);
    EXPECT_TRUE(Preloads(TakeCommands()).empty()) << "nothing before preloading is on";

    SetKey(FootSteps::kPreloadSoundsKey, true);
    EXPECT_EQ(Preloads(TakeCommands()), (std::vector<Symbol>{a, b, c}));
    // Setting the lists again announces only what is new.
    SetKey(FootSteps::kBanksKey, FootSteps::BankMap());
    SetKey(FootSteps::kBanksKey, banks);
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav"), Sound("d.wav")}));
    EXPECT_EQ(Preloads(TakeCommands()), (std::vector<Symbol>{d}));
    // Footsteps announce nothing more.
    Step();
    Step();
    EXPECT_TRUE(Preloads(TakeCommands()).empty());
    ASSERT_EQ(Module()->GetAnnouncedPreloads().size(), 4u);

    // The object goes with its agent's node: one withdrawal per announcement.
    mpAgent->mpNode->DeleteAllObjData();
    const std::vector<sound_channel_test::Message> out = TakeCommands();
    EXPECT_EQ(Withdrawals(out), (std::vector<Symbol>{a, b, c, d}));
    EXPECT_TRUE(Preloads(out).empty());
}

TEST_F(FootStepsTest, ACopyWithdrawsNothingAndOnceItsAgentIsGoneNeitherStepsNorTouchesIt) {
    Walker(AgentModuleRegistry::eSlot_FootSteps);
    Feet({"foot_l"});
    SetKey(FootSteps::kDefaultSoundsKey, List({Sound("a.wav")}));
    SetKey(FootSteps::kPreloadSoundsKey, true);
    ASSERT_EQ(Preloads(TakeCommands()), std::vector<Symbol>{Symbol("a.wav")});

    // A copy made and dropped while the original lives leaves the original's preload alone.
    auto copy = std::make_unique<FootSteps>(*Module());
    EXPECT_TRUE(copy->IsPreloaded());
    EXPECT_TRUE(copy->GetAnnouncedPreloads().empty());
    copy.reset();
    EXPECT_TRUE(Withdrawals(TakeCommands()).empty());

    // A copy that outlives the agent: the original withdraws its preload once; the copy sees
    // the agent gone, steps no more and leaves the agent's (freed) property set alone.
    copy = std::make_unique<FootSteps>(*Module());
    ASSERT_EQ(copy->GetMonitors().GetSize(), 1);
    WeakPtr<Agent> agent(mpAgent);
    mpScene->Close();
    ProcessRequests();
    ASSERT_EQ(agent.Get(), nullptr) << "the agent is destroyed";
    mpAgent = nullptr;
    EXPECT_EQ(Withdrawals(TakeCommands()), std::vector<Symbol>{Symbol("a.wav")});
    EXPECT_EQ(copy->GetAgent(), nullptr);
    for (float height : {0.3f, 0.0f, 0.3f, 0.0f}) {
        mFeet[0]->SetWorldPosition(Vector3(10.0f, height, -3.0f), true);
        Frame();
        Periodic::UpdateAll();
    }
    copy->PlayFootstep();
    EXPECT_TRUE(TakePlayed().empty());
    copy.reset();
    EXPECT_TRUE(Withdrawals(TakeCommands()).empty());
}

} // namespace footstep_test
