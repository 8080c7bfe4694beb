// The chore functions from scripts: what a play gives its controller (priority, name, length,
// looping off), remap pairs and the default remap, the waiting form's resumption (a length-0
// chore at the second update), the pause form's moment and end; then the chore resource's
// readers and editors: agent tables counted from 0 and from 1, the length, the flags, key
// listing, removals, the random sound effect, the base chore and master cut, the look-at hook
// and a playing look-at's forced constraint.
#include "Core/Math/RandomXorShift.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <string>
#include <vector>

namespace lua_chores_test {
namespace {

using chore_test::MakeKeys;

// Drives the chore functions with short script snippets and checks both the text Call returns and
// the engine objects the snippet touched. Tests build chores with MakeChore and start or edit them
// from script. From the chore's name they then reach the controller, its ChoreInst and the agents
// bound to it. Tests that need time to pass call Step, which moves controllers, chore instances
// and animation by one frame. Playing controllers, the default remap and the look-at hook are
// static state, so SetUp and TearDown reset them around each test.
constexpr float kFrame = 1.0f / 60.0f;

// The hook is a plain function without a context argument, so what it receives is left in these
// globals. The test that installs it zeroes gForceCalls first; the other two mean something only
// once that count has risen.
AnimationValueInterfaceBase* gForcedValue = nullptr;
int32_t gForcedConstraint = 0;
int gForceCalls = 0;
void RecordForce(AnimationValueInterfaceBase* value, int32_t constraint) {
    gForcedValue = value;
    gForcedConstraint = constraint;
    ++gForceCalls;
}

// The scene holds Ann, Bob and Cid, so a role binds to the agent of its own name unless a remap
// says otherwise. Tests mostly give roles to Ann and Bob and keep Cid as the agent to remap to.
class LuaChoresTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        // Controllers are looked up by name through a static function, so unreferenced ones left
        // from earlier plays are cleared before a test starts its own.
        PlaybackController::DeleteUnreferenced();
        ChoreInst::SetDefaultAgentRemap(ChoreInst::Remap());
        OpenScene("stage.scene", {"Ann", "Bob", "Cid"});
    }
    void TearDown() override {
        // Plays are ended before the base fixture is torn down, the reverse of the order in SetUp.
        PlaybackController::KillAll();
        ChoreInst::SetDefaultAgentRemap(ChoreInst::Remap());
        ChoreInst::SetForceLookAtConstraintHook(nullptr);
        SceneScriptFixture::TearDown();
    }

    // A chore in the cache with one role per name, each with an agent resource.
    Chore* MakeChore(const std::string& name, const std::vector<std::string>& roles, float length = 2.0f) {
        // The raw pointer is handed to CacheLoaded and no test deletes it. The returned pointer
        // stays in use for editing the chore directly while scripts reach the same chore by name.
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        for (const std::string& role : roles) {
            const int32_t agent = chore->AddAgent(String(role.c_str()));
            const int32_t resource =
                chore->AddResource(Symbol(role.c_str()), nullptr, Chore::kAdd_AgentResource, HandleBase());
            // On a new chore, agents and resources are added in step, so role i owns resource i:
            // with {"Ann", "Bob"}, resource 0 is Ann's and resource 1 is Bob's. Tests rely on this
            // when they call GetResource(0) or GetResource(1).
            chore->GetAgent(agent)->AddResource(resource);
        }
        chore->mLength = length;
        CacheLoaded(name, chore);
        return chore;
    }

    // Several tests start the same chore again while earlier plays of it still exist, so they
    // depend on Find giving the latest one.
    static PlaybackController* Newest(const char* chore) { return PlaybackController::Find(Symbol(chore)); }
    // The instance hangs on the controller as object data and is found by its type description. A
    // null controller gives null, which lets Bound report a chore that isn't playing as an empty
    // list.
    static ChoreInst* InstOf(PlaybackController* controller) {
        return controller != nullptr ? static_cast<ChoreInst*>(controller->FindObjData(
                                           GetMetaClassDescription<ChoreInst>(), Symbol()))
                                     : nullptr;
    }
    // The agents the newest play of chore bound its roles to, in role order.
    static std::vector<std::string> Bound(const char* chore) {
        std::vector<std::string> out;
        if (ChoreInst* inst = InstOf(Newest(chore))) {
            for (const ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
                // A dash marks a role that has an instance but no agent. A skipped role has no
                // instance at all and is simply absent, so remapping Ann to '__skip' in a chore of
                // Ann and Bob gives {"Bob"}.
                out.emplace_back(agentInst->GetAgent() != nullptr ? agentInst->GetAgent()->mName.c_str()
                                                                  : "-");
            }
        }
        return out;
    }
    // One frame of 1/60 s: controllers first, then chore instances, then the animation. The
    // waiting and pause tests count these calls, so a change of order here can change the number
    // of steps they expect.
    static void Step() {
        PlaybackController::UpdateAll(kFrame, kFrame);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    }
};

TEST_F(LuaChoresTest, APlayGivesItsControllerPriorityNameLengthAndNoLooping) {
    MakeChore("walk.chore", {"Ann"}, 3.5f);
    // A missing priority gives 100, but an explicit nil is read as a number and gives 0. Fractions
    // are cut toward zero: 50.9 becomes 50 and -1.5 becomes -1. The chore is found with or without
    // its extension.
    const struct {
        const char* mCall;
        int32_t mPriority;
    } cases[] = {
        {"ChorePlay('walk')", 100},    {"ChorePlay('walk', 50.9)", 50},   {"ChorePlay('walk', -1.5)", -1},
        {"ChorePlay('walk', nil)", 0}, {"ChorePlay('walk.chore', 7)", 7},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCall);
        // c is left global on purpose: the script compares it with what ControllerFind returns,
        // and the checks after the loop go on using the controller of the last case.
        EXPECT_EQ(Call(std::string("c = ") + test.mCall + " return ControllerFind('walk.chore') == c"),
                  "boolean:true");
        PlaybackController* controller = Newest("walk.chore");
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->mPriority, test.mPriority);
        EXPECT_FLOAT_EQ(controller->mLength, 3.5f);
        EXPECT_TRUE(controller->IsPlaying());
        EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Looping, 0u);
        EXPECT_EQ(Bound("walk.chore"), std::vector<std::string>{"Ann"});
    }
    // The controller leads back to the chore it plays.
    EXPECT_EQ(Call("return ControllerGetChore(c) == ChoreGetBaseChore('walk'), ControllerGetChore(nil), "
                   "ChoreGetLength(ControllerGetChore(c))"),
              "boolean:true | nil: | number:3.5");
    Call("ControllerSetLooping(c, true)");
    // Seeing the bit set after the script turns looping on shows that the zero checks in the loop
    // look at the right flag.
    EXPECT_NE(Newest("walk.chore")->mFlags & PlaybackController::eFlag_Looping, 0u);
    // Missing chores: nil, and no controller.
    EXPECT_EQ(Call("return ChorePlay('nothing'), ChorePlay(nil), ChorePlay({})"), "nil: | nil: | nil:");
    EXPECT_EQ(Newest("nothing.chore"), nullptr);
}

TEST_F(LuaChoresTest, RemapPairsAndTheDefaultRemap) {
    MakeChore("duo.chore", {"Ann", "Bob"});
    // Role and agent names follow the second argument, which is the priority for ChorePlay and the
    // time for ChoreGoToPauseAndKill. The default remap is empty at this point, so each binding
    // comes from the call's own pairs, and a role without a pair keeps the agent of its own name.
    // An empty agent name drops the role just as '__skip' does.
    const struct {
        const char* mCall;
        std::vector<std::string> mBound;
    } cases[] = {
        {"ChorePlay('duo', 1)", {"Ann", "Bob"}},
        {"ChorePlay('duo', 1, 'Ann')", {"Ann", "Bob"}},                      // three arguments: no pair
        {"ChorePlay('duo', 1, 'Ann', 'Cid')", {"Cid", "Bob"}},               // one pair
        {"ChorePlay('duo', 1, 'Ann', 'Cid', 'Bob')", {"Cid", "Bob"}},        // unpaired fifth ignored
        {"ChorePlay('duo', 1, 'Ann', 'Bob', 'Ann', 'Cid')", {"Cid", "Bob"}}, // the later pair wins
        {"ChorePlay('duo', 1, 'Ann', '__skip')", {"Bob"}},
        {"ChorePlay('duo', 1, 'Ann', {})", {"Bob"}},           // a table reads as ""
        {"ChorePlay('duo', 1, 'ann', 'Cid')", {"Ann", "Bob"}}, // keys compare exactly
        {"ChoreGoToPauseAndKill('duo', 0.5, 'Bob', 'Cid')", {"Ann", "Cid"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCall);
        EXPECT_EQ(Call(test.mCall), "");
        EXPECT_EQ(Bound("duo.chore"), test.mBound);
    }
    // The default remap serves plays without pairs of their own; one or three arguments, or
    // none, clear it.
    Call("ChoreSetAgentRemap('Ann', 'Bob')");
    Call("ChorePlay('duo')");
    EXPECT_EQ(Bound("duo.chore"), (std::vector<std::string>{"Bob", "Bob"}));
    // The default Ann to Bob is still set, yet Ann's role goes to Ann: a call with pairs of its
    // own replaces the default as a whole instead of adding to it.
    Call("ChorePlay('duo', 1, 'Bob', 'Cid')");
    EXPECT_EQ(Bound("duo.chore"), (std::vector<std::string>{"Ann", "Cid"}));
    for (const char* clear :
         {"ChoreSetAgentRemap('Ann')", "ChoreSetAgentRemap('Ann', 'Bob', 'Cid')", "ChoreSetAgentRemap()"}) {
        SCOPED_TRACE(clear);
        // Set again in each round, so that the call under test has something to clear.
        Call("ChoreSetAgentRemap('Ann', 'Cid')");
        EXPECT_EQ(Call(clear), "");
        EXPECT_TRUE(ChoreInst::GetDefaultAgentRemap().empty());
    }
    // Numbers are accepted as names, so the four arguments make two entries, 1 to 2 and Ann to
    // Cid.
    Call("ChoreSetAgentRemap(1, 2, 'Ann', 'Cid')");
    EXPECT_EQ(ChoreInst::GetDefaultAgentRemap().size(), 2u);
}

TEST_F(LuaChoresTest, TheWaitingFormResumesItsThreadWhenTheChoreEnds) {
    MakeChore("zero.chore", {"Ann"}, 0.0f);
    MakeChore("short.chore", {"Ann"}, 2.5f * kFrame);
    // A length-0 chore: the first update only clears the started flag, the second ends it.
    script_test::RunText("done = false ChorePlayAndWait('zero', 5) done = true");
    ASSERT_NE(Newest("zero.chore"), nullptr);
    EXPECT_EQ(Newest("zero.chore")->mPriority, 5);
    // RunText has returned while its script is still held inside ChorePlayAndWait. done is a
    // global, so a separate Call can see whether the held thread has moved past the wait.
    EXPECT_EQ(Call("return done"), "boolean:false");
    Step();
    EXPECT_EQ(Call("return done"), "boolean:false");
    Step();
    EXPECT_EQ(Call("return done"), "boolean:true");
    // A chore of 2.5 frames: the start, 1, 2, 3 frames (past the end), then the callbacks.
    script_test::RunText("done = false ChorePlayAndWait('short') done = true");
    int frames = 0;
    // The limit of 20 keeps the test from looping forever if the thread is never resumed; the
    // count then fails the check below.
    while (Call("return done") == "boolean:false" && frames < 20) {
        Step();
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    // Nothing to play: the thread goes on at once, with no values.
    script_test::RunText("missing = ChorePlayAndWait('nothing') went = true");
    // The wait returned no values, so the assignment left missing as nil, while went shows that
    // the statement after it ran without any Step.
    EXPECT_EQ(Call("return missing, went"), "nil: | boolean:true");
}

TEST_F(LuaChoresTest, ThePauseFormHoldsItsMomentThenEnds) {
    Chore* chore = MakeChore("pose.chore", {"Ann"}, 4.0f);
    // Instances are counted against this baseline, so others that are already alive don't matter.
    const int32_t before = ChoreInst::GetInstanceCount();
    EXPECT_EQ(Call("return ChoreGoToPauseAndKill('pose', 1.25)"), "");
    PlaybackController* controller = Newest("pose.chore");
    ASSERT_NE(controller, nullptr);
    // Keeps the controller alive past its end; without this reference the reads after the second
    // Step could touch a deleted object.
    const Ptr<PlaybackController> hold(controller);
    EXPECT_EQ(controller->mPriority, 9999999);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    EXPECT_EQ(ChoreInst::GetInstanceCount(), before + 1);
    // The first update puts the pose at 1.25 s of the chore's 4 s and leaves the controller
    // unfinished, so the pose lasts through a whole frame. The second update ends the play without
    // moving the time on to 1.25 + 1/60.
    Step();
    EXPECT_FLOAT_EQ(controller->mCurrentTime, 1.25f);
    EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    Step();
    EXPECT_FLOAT_EQ(controller->mCurrentTime, 1.25f);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_FALSE(controller->IsPlaying());
    // The reference above holds only the controller: the chore instance is gone as soon as the
    // play is done.
    EXPECT_EQ(ChoreInst::GetInstanceCount(), before);
    EXPECT_EQ(Call("return ChoreGoToPauseAndKill('nothing', 1)"), "");
    EXPECT_NE(chore, nullptr);
}

TEST_F(LuaChoresTest, ReadersAndEditorsOfTheChoreResource) {
    Chore* chore = MakeChore("edit.chore", {"Ann", "Bob"});
    // Just these two flags are set, so the fade and end pause readers answer true and the other
    // two false.
    chore->mFlags.mFlags = Chore::kFlag_BackgroundFade | Chore::kFlag_EndPause;
    // A block of 0.5 to 1.5 s on Bob's resource gives the computed length.
    ChoreResource::Block block;
    // The chore starts with the 2 s from MakeChore. Setting the length to 0 makes it computed, and
    // the result is the block's end, 1.5, not its span of 1 s.
    block.mStartTime = 0.5f;
    block.mEndTime = 1.5f;
    chore->GetResource(1)->mBlocks.Push(block);
    // The cases share one chore and run in order: the length goes from 2 to 3 to 1.5, and Ann is
    // removed last because the earlier listings expect her. Lua's # counts from 1, so two agents
    // stored at 0 and 1 give 1, while the table counted from 1 gives 2. Removal ignores case
    // ('ANN' removes Ann), unlike remap keys, and Bob then moves to index 0.
    const struct {
        const char* mCode;
        const char* mExpect;
    } cases[] = {
        {"local t = ChoreGetAgents('edit') return t[0], t[1], t[2], #t",
         "string:Ann | string:Bob | nil: | number:1"},
        {"local t = ChoreGetAgentNames('edit') return t[0], t[1], t[2], #t",
         "nil: | string:Ann | string:Bob | number:2"},
        {"return ChoreGetAgents('nothing'), ChoreGetAgentNames('nothing')", "nil: | nil:"},
        {"return ChoreGetLength('edit'), ChoreGetLength('nothing')", "number:2 | number:0"},
        {"return ChoreSetLength('edit', 3), ChoreGetLength('edit')", "boolean:true | number:3"},
        {"return ChoreSetLength('edit', 0), ChoreGetLength('edit')", "boolean:true | number:1.5"},
        {"return ChoreSetLength('nothing', 3)", "boolean:false"},
        {"return ChoreGetResetNavCamsOnExit('edit'), ChoreGetBackgroundFade('edit'), "
         "ChoreGetBackgroundLoop('edit'), ChoreGetEndPause('edit'), ChoreGetEndPause('nothing')",
         "boolean:false | boolean:true | boolean:false | boolean:true | boolean:false"},
        {"return ChoreGetCut('edit', 'x'), select('#', ChoreRegenerateStyleIdleTransitions('x'))",
         "nil: | number:0"},
        {"return ChoreGetBaseChore('edit') == ChoreGetMasterCut('edit'), ChoreGetBaseChore('nothing')",
         "boolean:true | nil:"},
        {"return ChoreGetBaseChore('edit') ~= nil", "boolean:true"},
        {"return ChoreRemoveAgent('edit', 'Cid'), ChoreRemoveAgent('nothing', 'Ann')",
         "boolean:false | boolean:false"},
        {"return ChoreRemoveAgent('edit', 'ANN'), ChoreGetAgents('edit')[0]", "boolean:true | string:Bob"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCode);
        EXPECT_EQ(Call(test.mCode), test.mExpect);
    }
    // The base chore is handed back as its resource entry: a chore argument again.
    EXPECT_EQ(Call("return ChoreGetLength(ChoreGetBaseChore('edit'))"), "number:1.5");
}

TEST_F(LuaChoresTest, KeysAsStringsAndRemovingAResourcesValue) {
    Chore* chore = MakeChore("keys.chore", {"Ann"});
    Animation& control = chore->GetResource(0)->GetControlAnimation();
    KeyframedValue<float>* level = MakeKeys<float>("Level", 5, {{0.0f, 0.25f}, {1.5f, 2.0f}});
    // The listing is flat, with three entries per key: time, tangent mode and the value as text,
    // so two keys give six entries. Changing only the second key's mode makes the two modes differ
    // (2, then 1), which shows that each is reported with its own key.
    level->mSamples[1].mTangentMode = eTangentStepped;
    control.AddValue(chore_test::Base(level));
    // This value has a key but is listed as an empty table followed by nil, two results in all. A
    // value without keys, like the next one, gives a single nil.
    control.AddValue(chore_test::Base(MakeKeys<Handle<Chore>>("Which", 5, {{0.0f, Handle<Chore>()}})));
    control.AddValue(chore_test::Base(MakeKeys<float>("Empty", 5, {})));
    EXPECT_EQ(Call("local t = ChoreGetPropertyKeysAsStrings('keys', 'Ann', 'level') "
                   "return #t, t[1], t[2], t[3], t[4], t[5], t[6]"),
              "number:6 | number:0 | number:2 | string:0.250000 | number:1.5 | number:1 | string:2.000000");
    const struct {
        const char* mCode;
        const char* mExpect;
    } cases[] = {
        {"local t, n = ChoreGetPropertyKeysAsStrings('keys', 'Ann', 'Which') return type(t), #t, n",
         "string:table | number:0 | nil:"},
        {"return select('#', ChoreGetPropertyKeysAsStrings('keys', 'Ann', 'Which'))", "number:2"},
        {"return ChoreGetPropertyKeysAsStrings('keys', 'Ann', 'Empty')", "nil:"},
        {"return ChoreGetPropertyKeysAsStrings('keys', 'Ann', 'None')", "nil:"},
        {"return ChoreGetPropertyKeysAsStrings('keys', 'Bob', 'Level')", "nil:"},
        {"return ChoreGetPropertyKeysAsStrings('nothing', 'Ann', 'Level')", "nil:"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCode);
        EXPECT_EQ(Call(test.mCode), test.mExpect);
    }
    // Removing: indices outside the resources and unknown names change nothing.
    const int32_t values = control.mValues.GetSize();
    for (const char* call : {"ChoreResourceRemoveAnimatedValue('keys', 1, 'Level')",
                             "ChoreResourceRemoveAnimatedValue('keys', -1, 'Level')",
                             "ChoreResourceRemoveAnimatedValue('keys', 0, 'None')",
                             "ChoreResourceRemoveAnimatedValue('nothing', 0, 'Level')"}) {
        EXPECT_EQ(Call(call), "") << call;
    }
    EXPECT_EQ(control.mValues.GetSize(), values);
    // The index 0.9 is cut to 0, the only resource, and the name matches in any case. The count
    // then drops by exactly one, so the other values stay.
    EXPECT_EQ(Call("ChoreResourceRemoveAnimatedValue('keys', 0.9, 'level')"), "");
    EXPECT_EQ(control.mValues.GetSize(), values - 1);
    EXPECT_EQ(control.FindValue(Symbol("Level"), nullptr, 0, 0), nullptr);
}

TEST_F(LuaChoresTest, ARandomSoundEffectKeepsOneOfTheAgentsSounds) {
    Chore* chore = MakeChore("sfx.chore", {"Ann", "Bob"});
    std::vector<ChoreResource*> sounds;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        const HandleBase sound = CacheLoaded(name, new SoundData());
        const int32_t index = chore->AddResource(Symbol(name), nullptr, 0, HandleBase());
        // AddResource was given an empty handle; the sound is attached here. Ann's own resource
        // gets none and so must stay out of the choice.
        chore->GetResource(index)->mhObject = sound;
        chore->GetAgent(0)->AddResource(index);
        // These pointers are kept while further resources are added, so the test relies on the
        // chore not moving its resources.
        sounds.push_back(chore->GetResource(index));
    }
    ChoreResource* other = chore->GetResource(0); // Ann's own resource: not a sound
    // Switched off beforehand, so that enabling it by mistake would show in the loop.
    other->SetEnabled(false);
    for (int round = 0; round < 6; ++round) {
        // A copy of the global generator, so drawing from it predicts the pick without advancing
        // the real one. The draw modulo 3 is an index in the order the sounds were added: a draw
        // of 7 gives 1, which enables b.wav and disables the other two.
        RandomXorShift expected = GetGlobalRandom();
        const uint32_t pick = expected.Next() % 3u;
        EXPECT_EQ(Call("ChoreAgentEnableRandomSFX('sfx', 'Ann')"), "");
        EXPECT_EQ(GetGlobalRandom(), expected) << "one draw per call";
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(sounds[i]->mbEnabled, i == pick) << round;
        }
        EXPECT_FALSE(other->mbEnabled);
    }
    // Without sounds nothing changes, but the generator still advances; without the role or the
    // chore it does not.
    RandomXorShift expected = GetGlobalRandom();
    // One draw is expected even though Bob's role has no sounds to choose from.
    expected.Next();
    const bool annsFirst = sounds[0]->mbEnabled;
    EXPECT_EQ(Call("ChoreAgentEnableRandomSFX('sfx', 'Bob')"), "");
    EXPECT_EQ(GetGlobalRandom(), expected);
    // Cid is an agent in the scene but not a role of this chore, so he counts as missing just as
    // 'nobody' does.
    Call("ChoreAgentEnableRandomSFX('sfx', 'Cid') ChoreAgentEnableRandomSFX('nothing', 'Ann') "
         "ChoreAgentEnableRandomSFX('sfx', 'nobody')");
    EXPECT_EQ(GetGlobalRandom(), expected);
    EXPECT_EQ(sounds[0]->mbEnabled, annsFirst);
}

TEST_F(LuaChoresTest, ForcingALookAtReachesThePlayingAgentsValue) {
    ChoreInst::SetForceLookAtConstraintHook(&RecordForce);
    gForceCalls = 0;
    Chore* chore = MakeChore("look.chore", {"Ann"});
    chore->GetResource(0)->GetControlAnimation().AddValue(
        chore_test::Base(MakeKeys<float>("Brightness", 5, {{0.0f, 0.0f}, {1.0f, 1.0f}})));
    Agent::FindGlobal(Symbol("Ann"))->GetRuntimeProps()->SetKeyValue<float>(Symbol("Brightness"), 0.0f);
    Call("c = ChorePlay('look')");
    Step();
    ChoreAgentInst* agentInst = InstOf(Newest("look.chore"))->GetAgentInsts()[0];
    // The hook should receive the value held by the playing agent's animation, so the expected
    // pointer is taken from there and not from the chore's resource.
    AnimationValueInterfaceBase* value =
        agentInst->GetAnimation().FindValue(Symbol("Brightness"), nullptr, 0, 0);
    // Missing pieces reach no look-at.
    for (const char* call : {"ChoreForceLookAtConstraint('nobody', 'look.chore', 'Brightness', 2)",
                             "ChoreForceLookAtConstraint('Ann', 'other.chore', 'Brightness', 2)",
                             "ChoreForceLookAtConstraint('Bob', 'look.chore', 'Brightness', 2)",
                             "ChoreForceLookAtConstraint('Ann', 'look.chore', 'None', 2)"}) {
        EXPECT_EQ(Call(call), "") << call;
    }
    EXPECT_EQ(gForceCalls, 0);
    // Had the lookup failed, the comparison below would accept a hook that was handed null.
    ASSERT_NE(value, nullptr);
    // The constraint is cut to a whole number, 2.7 to 2, before it reaches the hook; the -1
    // further down arrives unchanged.
    Call("ChoreForceLookAtConstraint('Ann', 'look.chore', 'Brightness', 2.7)");
    EXPECT_EQ(gForceCalls, 1);
    EXPECT_EQ(gForcedValue, value);
    EXPECT_EQ(gForcedConstraint, 2);
    Call("ChoreForceLookAtConstraint('Ann', 'look.chore', 'Brightness', -1)");
    EXPECT_EQ(gForcedConstraint, -1);
}

TEST_F(LuaChoresTest, ForcingALookAtConstraintAndMinusOneUndoingIt) {
    // No hook is installed in this test, so the call has to reach this object itself, and its own
    // state is what gets checked.
    auto* lookAt = new Procedural_LookAt();
    CacheLoaded("ann.look", lookAt);
    Chore* chore = MakeChore("gaze.chore", {"Ann"});
    const int32_t resource =
        chore->AddResource(Symbol("ann.look"), GetMetaClassDescription<Procedural_LookAt>(), 0, HandleBase());
    ASSERT_GE(resource, 0);
    // The resource must belong to Ann's role as well as to the chore, since the look-at is to be
    // played on her.
    chore->GetAgent(0)->AddResource(resource);
    PropertySet& keys = chore->GetResource(resource)->mResourceProperties;
    // The node name becomes part of the animated value's name: the script calls below address it
    // as 'Head:procedural look'.
    keys.SetKeyValue(Symbol("Host Agent Node"), String("Head"));
    keys.SetKeyValue(Symbol("Target Agent"), String("Bob"));
    Call("c = ChorePlay('gaze')");
    Step();
    // The look-at has its value only once the chore plays it, and the checks after this mean
    // nothing without it, hence an assertion that stops the test.
    ASSERT_NE(lookAt->GetLookAtValue(), nullptr) << "the chore played the look-at on Ann";
    // -1 is the state with nothing forced, which is why passing -1 from the script undoes an
    // earlier constraint.
    EXPECT_EQ(lookAt->GetForcedConstraint(), -1);
    Call("ChoreForceLookAtConstraint('Ann', 'gaze.chore', 'Head:procedural look', 2)");
    EXPECT_EQ(lookAt->GetForcedConstraint(), 2);
    Call("ChoreForceLookAtConstraint('Ann', 'gaze.chore', 'Head:procedural look', -1)");
    EXPECT_EQ(lookAt->GetForcedConstraint(), -1);
    // Another value name reaches no look-at.
    Call("ChoreForceLookAtConstraint('Ann', 'gaze.chore', 'SkeletonPose', 1)");
    // The constraint was already -1 and the call passed 1, so a call that got through would show
    // here.
    EXPECT_EQ(lookAt->GetForcedConstraint(), -1);
}

} // namespace
} // namespace lua_chores_test
