// The animation functions from scripts: a play drives the agent's property through the agent's
// animation manager; the flags, priority and name each play form gives its controller; the
// waiting form resumes its thread when the controller ends; missing agents and animations;
// the readers and clearing of an animation resource; AnimationCreate's echo.
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/LuaAnimatedValueBase.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"

#include <string>

namespace lua_animation_test {

using scene_script_test::SceneScriptFixture;

constexpr uint32_t kPropertyKind = 5u << 24;

class LuaAnimationTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        PlaybackController::DeleteUnreferenced();
        OpenScene("anim.scene", {"crate"});
        mpCrate = Agent::FindGlobal(Symbol("crate"));
        ASSERT_NE(mpCrate, nullptr);
        mpCrate->GetRuntimeProps()->SetKeyValue<float>(Symbol("Level"), 0.0f);
        // "walk": 2 s, the level rising from 0 to 1.
        mpWalk = new Animation();
        mpWalk->mName = Symbol("walk");
        mpWalk->mLength = 2.0f;
        auto* level = new KeyframedValue<float>();
        level->mName = Symbol("Level");
        level->mFlags = kPropertyKind | AnimationValueInterfaceBase::eValueFlag_MixMode1;
        for (float time : {0.0f, 2.0f}) {
            KeyframedValue<float>::Sample sample;
            sample.mTime = time;
            sample.mValue = time / 2.0f;
            sample.mTangentMode = eTangentKnot;
            sample.mbInterpolateToNextKey = true;
            level->mSamples.Push(sample);
        }
        KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(level->mSamples.Data()),
                                               level->mSamples.GetSize(),
                                               sizeof(KeyframedValue<float>::Sample));
        mpWalk->AddValue(level);
        HandleBase handle = HandleObjectCache::AddCachedObject(AddressOf("walk.anm"), mpWalk,
                                                               GetMetaClassDescription<Animation>());
        ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
        handle.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
        handle.GetHandleObjectInfo()->SetNonPurgable(true);
        mScenes.emplace_back(handle);
    }
    void TearDown() override {
        PlaybackController::KillAll();
        SceneScriptFixture::TearDown();
    }
    static void Step(float delta) {
        PlaybackController::UpdateAll(delta, delta);
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    }
    static PlaybackController* Newest() { return PlaybackController::Find(Symbol("walk")); }

    Agent* mpCrate = nullptr;
    Animation* mpWalk = nullptr;
};

TEST_F(LuaAnimationTest, APlayDrivesTheAgentsPropertyUnderANamedController) {
    EXPECT_EQ(
        Call("c = PlayAnimation('crate', 'walk') return ControllerGetLength(c), ControllerIsPlaying(c)"),
        "number:2 | boolean:true");
    EXPECT_EQ(Call("return ControllerFind('walk') == c"), "boolean:true");
    Step(0.5f); // the start
    Step(0.5f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(*mpCrate->GetRuntimeProps()->GetKeyValue<float>(Symbol("Level"), false), 0.5f);
    EXPECT_EQ(Call("return ControllerGetTime(c)"), "number:1");
}

TEST_F(LuaAnimationTest, EachPlayFormSetsItsFlagsAndPriority) {
    const uint32_t looping = PlaybackController::eFlag_Looping;
    const uint32_t mirrored = PlaybackController::eControllerFlag_Mirrored;
    const struct {
        const char* mCall;
        uint32_t mFlags;
        int32_t mPriority;
    } cases[] = {
        {"PlayAnimation('crate', 'walk')", 0, 0},
        {"PlayAnimation('crate', 'walk', 5.7)", 0, 5},
        {"PlayAnimation('crate', 'walk', -1, true, true)", looping | mirrored, -1},
        {"PlayAnimation('crate', 'walk', 0, false, true)", mirrored, 0},
        {"PlayAnimationLooping('crate', 'walk')", looping, 0},
        {"PlayAnimationLooping('crate', 'walk', true)", looping | mirrored, 0},
        {"PlayAnimationMirrored('crate', 'walk')", mirrored, 0},
        {"PlayAnimationMirrored('crate', 'walk', true)", looping | mirrored, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCall);
        EXPECT_EQ(Call(std::string("c = ") + test.mCall + " return ControllerFind('walk') == c"),
                  "boolean:true");
        PlaybackController* controller = Newest();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->mFlags & (looping | mirrored), test.mFlags);
        EXPECT_EQ(controller->mPriority, test.mPriority);
        EXPECT_TRUE(controller->IsPlaying());
    }
}

// The agent's controllers in its animation manager's order, and the highest of their priorities.
TEST_F(LuaAnimationTest, AnAgentsControllersAndTheirHighestPriority) {
    EXPECT_EQ(Call("return #AgentGetControllers('crate'), "
                   "AgentGetPriorityOfHighestPriorityContoller('crate') == -2147483648"),
              "number:0 | boolean:true");
    Call("a = PlayAnimation('crate', 'walk', -3) b = PlayAnimation('crate', 'walk', 5) "
         "c = PlayAnimation('crate', 'walk', 2)");
    AnimationManager* manager = AnimationManager::Get(mpCrate, false);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetControllerCount(), 3);
    std::string order;
    for (const Ptr<PlaybackController>& controller : manager->GetControllers()) {
        order += std::to_string(controller->mPriority) + " ";
    }
    EXPECT_EQ(Call("local t = AgentGetControllers('crate') local p = '' for i = 1, #t do "
                   "p = p .. ControllerGetPriority(t[i]) .. ' ' end "
                   "return p, AgentGetPriorityOfHighestPriorityContoller('crate')"),
              "string:" + order + " | number:5");
}

TEST_F(LuaAnimationTest, TheWaitingFormResumesItsThreadAtTheEnd) {
    script_test::RunText("done = false PlayAnimationAndWait('crate', 'walk', 5) done = true");
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->mPriority, 5);
    // The start, 1 s, 2 s (the end), then the end's callbacks: the thread goes on there.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Call("return done"), "boolean:false");
        Step(1.0f);
    }
    EXPECT_EQ(Call("return done"), "boolean:false");
    Step(1.0f);
    EXPECT_EQ(Call("return done"), "boolean:true");
    // A fourth argument makes the priority unread.
    script_test::RunText("PlayAnimationAndWait('crate', 'walk', 5, true)");
    EXPECT_EQ(Newest()->mPriority, 0);
    // Nothing to play: the thread goes on at once.
    script_test::RunText("missing = PlayAnimationAndWait('nobody', 'walk') went = true");
    EXPECT_EQ(Call("return missing, went"), "nil: | boolean:true");
}

TEST_F(LuaAnimationTest, MissingAgentsAndAnimations) {
    const struct {
        const char* mCall;
        const char* mExpect;
    } cases[] = {
        {"PlayAnimation('nobody', 'walk')", "nil:"},   {"PlayAnimation('crate', 'run')", "nil:"},
        {"PlayAnimationLooping(nil, 'walk')", "nil:"}, {"PlayAnimationMirrored('crate', {})", "nil:"},
        {"AnimationGetName('run')", "nil:"},           {"AnimationGetLength('run')", "number:0"},
        {"AnimationClear('run')", "boolean:false"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCall);
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpect);
    }
    EXPECT_EQ(Newest(), nullptr);
}

TEST_F(LuaAnimationTest, ReadingAndClearingAnAnimation) {
    EXPECT_EQ(
        Call("return AnimationGetLength('walk'), AnimationGetName('walk.anm') == AnimationGetName('walk')"),
        "number:2 | boolean:true");
    Call("name = AnimationGetName('walk')");
    lua_getglobal(mpState, "name");
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, -1), Symbol("walk"));
    lua_pop(mpState, 1);
    EXPECT_EQ(Call("return AnimationClear('walk')"), "boolean:true");
    EXPECT_EQ(mpWalk->mValues.GetSize(), 0);
    EXPECT_EQ(Call("return AnimationCreate(1, 2)"), "number:1 | number:2 | boolean:false");
    EXPECT_EQ(Call("return AnimationCreate()"), "boolean:false");
}

// Clearing an animation that plays empties it and takes its values out of the mix at once: the
// controller keeps playing with nothing bound, the agent's mixer for the key goes, and the key
// keeps the last value it was given. (Before, the mixer kept reading the destroyed values.)
TEST_F(LuaAnimationTest, ClearingAPlayingAnimationTakesItsValuesOutOfTheMix) {
    Call("c = PlayAnimation('crate', 'walk')");
    Step(0.5f); // the start
    Step(0.5f);
    PropertySet* runtime = mpCrate->GetRuntimeProps();
    EXPECT_FLOAT_EQ(*runtime->GetKeyValue<float>(Symbol("Level"), false), 0.25f);
    AnimationManager* manager = AnimationManager::Get(mpCrate, false);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetPropertyValueCount(false), 1);
    EXPECT_EQ(Call("return AnimationClear('walk'), AnimationGetLength('walk')"), "boolean:true | number:0");
    EXPECT_EQ(mpWalk->mValues.GetSize(), 0);
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->GetMixerValueCount(), 0);
    EXPECT_EQ(manager->GetPropertyValueCount(false), 0);
    runtime->SetKeyValue<float>(Symbol("Level"), 7.0f);
    Step(0.5f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(*runtime->GetKeyValue<float>(Symbol("Level"), false), 7.0f);
    EXPECT_EQ(Call("return ControllerIsPlaying(c), ControllerFind('walk') == c"),
              "boolean:true | boolean:true");
    // A new play of the emptied animation binds nothing.
    Call("d = PlayAnimation('crate', 'walk')");
    EXPECT_EQ(Newest()->GetMixerValueCount(), 0);
}

// A script-computed value whose computation clears its own playing animation, beside a keyframed
// value of the same animation in the same mixer (evaluated after it in the same pass): neither is
// read once destroyed. The clear answers true and empties the animation at once; the values go
// when the pass is over, and nothing of the animation is computed again.
TEST_F(LuaAnimationTest, AValueClearingItsOwnAnimationWhileItIsMixed) {
    const struct {
        const char* mName;
        bool mbKeepKeyframed;
    } cases[] = {{"with a keyframed value after it", true}, {"the computed value alone", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mName);
        if (!test.mbKeepKeyframed) {
            Call("AnimationClear('walk')");
        }
        mpWalk->mLength = 2.0f;
        Call("calls = 0 answer = nil length = nil");
        EXPECT_EQ(Call("return AnimationAddLuaEntry('walk', {name = 'Level', data_type = 'float', type = 5, "
                       "behaviour = 1, ComputeValue = function(self, c, t) calls = calls + 1 "
                       "answer = AnimationClear('walk') length = AnimationGetLength('walk') return 3 end})"),
                  "boolean:true");
        Call("c = PlayAnimation('crate', 'walk')");
        Step(0.5f); // the start
        Step(0.5f); // the value is mixed (its clear runs inside the pass) by now
        EXPECT_EQ(Call("return calls, answer, length"), "number:1 | boolean:true | number:0");
        EXPECT_EQ(mpWalk->mValues.GetSize(), 0);
        ASSERT_NE(Newest(), nullptr);
        EXPECT_EQ(Newest()->GetMixerValueCount(), 0);
        AnimationManager* manager = AnimationManager::Get(mpCrate, false);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetPropertyValueCount(false), 0);
        PropertySet* runtime = mpCrate->GetRuntimeProps();
        runtime->SetKeyValue<float>(Symbol("Level"), 7.0f);
        Step(0.5f);
        Step(0.5f);
        EXPECT_EQ(Call("return calls, ControllerIsPlaying(c)"), "number:1 | boolean:true");
        EXPECT_FLOAT_EQ(*runtime->GetKeyValue<float>(Symbol("Level"), false), 7.0f);
        Call("ControllerKill(c)");
        Step(0.5f);
    }
}

TEST_F(LuaAnimationTest, TheTimeScaleIncludesTheControllersScene) {
    MakeScene("idle.scene"); // loaded, never added: not active
    Call("c = PlayAnimation('crate', 'walk') ControllerSetTimeScale(c, 2)");
    EXPECT_EQ(Call("return ControllerGetTimeScale(c)"), "number:2");
    Call("ControllerSetScene(c, 'anim.scene')");
    EXPECT_EQ(Call("return ControllerGetTimeScale(c)"), "number:2");
    Call("ControllerSetScene(c, 'nowhere.scene')"); // no such scene: unchanged
    EXPECT_EQ(Call("return ControllerGetTimeScale(c)"), "number:2");
    Call("ControllerSetScene(c, 'idle.scene')");
    EXPECT_EQ(Call("return ControllerGetTimeScale(c)"), "number:0");
}

TEST_F(LuaAnimationTest, LuaEntriesDescribeTheirValueFromTheTable) {
    EXPECT_EQ(Call("return AnimationAddLuaEntry('walk', {name = 'Blink', data_type = 'float', type = 5, "
                   "behaviour = 2, ComputeValue = function(self, c, t) return t * 2 end})"),
              "boolean:true");
    ASSERT_EQ(mpWalk->mValues.GetSize(), 2);
    auto* blink = static_cast<LuaAnimatedValueBase*>(mpWalk->mValues[1].Get());
    EXPECT_EQ(blink->mName, Symbol("Blink"));
    EXPECT_EQ(blink->GetValueKindByte(), 5u);
    EXPECT_EQ(blink->mFlags & 0xFFFFFFu, AnimationValueInterfaceBase::eValueFlag_MixMode2);
    EXPECT_EQ(blink->GetValueClassDescription(), GetMetaClassDescription<float>());
    float out = 0.0f;
    blink->ComputeScriptValue(&out, nullptr, 1.5f);
    EXPECT_FLOAT_EQ(out, 3.0f);
    // As a keyframed value: into the record with the weight, or into the additive part.
    ComputedValue<float> record;
    const float weight = 0.25f;
    blink->ComputeValue(&record, nullptr, 1.0f, &weight);
    EXPECT_FLOAT_EQ(record.mValue, 2.0f);
    EXPECT_FLOAT_EQ(record.mContribution, 0.25f);
    blink->mFlags |= AnimationValueInterfaceBase::eValueFlag_Additive;
    ComputedValue<float> additive;
    blink->ComputeValue(&additive, nullptr, 2.0f, &weight);
    EXPECT_FLOAT_EQ(additive.mAdditiveValue, 4.0f);
    EXPECT_EQ(additive.mContribution, 0.0f);

    // Tables that describe no value add nothing.
    const struct {
        const char* mCall;
        const char* mExpect;
    } refused[] = {
        {"AnimationAddLuaEntry('walk', {name = 'x', data_type = 'NoSuchType'})", "boolean:false"},
        {"AnimationAddLuaEntry('walk', {name = 'x'})", "boolean:false"},
        {"AnimationAddLuaEntry('walk', {name = 'x', data_type = 'Rect'})", "boolean:false"}, // no mixer
        {"AnimationAddLuaEntry('walk', 'float')", "boolean:false"},
        {"AnimationAddLuaEntry('run', {name = 'x', data_type = 'float'})", "boolean:false"},
    };
    for (const auto& test : refused) {
        SCOPED_TRACE(test.mCall);
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpect);
    }
    EXPECT_EQ(mpWalk->mValues.GetSize(), 2);

    // Nothing usable: 0.5 in a float, the type's default elsewhere; behaviour 3 sets no flag.
    Call("AnimationAddLuaEntry('walk', {name = 'Bad', data_type = 'float', behaviour = 3, "
         "ComputeValue = function() error('no') end})");
    Call("AnimationAddLuaEntry('walk', {name = 'Where', data_type = 'Vector3', "
         "ComputeValue = function() return 'not a vector' end})");
    Call("AnimationAddLuaEntry('walk', {name = 'Say', data_type = 'String'})"); // no function
    ASSERT_EQ(mpWalk->mValues.GetSize(), 5);
    auto* bad = static_cast<LuaAnimatedValueBase*>(mpWalk->mValues[2].Get());
    EXPECT_EQ(bad->mFlags, 0u);
    float failed = 0.0f;
    bad->ComputeScriptValue(&failed, nullptr, 1.0f);
    EXPECT_EQ(failed, 0.5f);
    ComputedValue<Vector3> where;
    mpWalk->mValues[3]->ComputeValue(&where, nullptr, 1.0f, &weight);
    EXPECT_EQ(where.mValue, Vector3(0.0f, 0.0f, 0.0f));
    ComputedValue<String> say;
    mpWalk->mValues[4]->ComputeValue(&say, nullptr, 1.0f, &weight);
    EXPECT_TRUE(say.mValue.empty());
    EXPECT_EQ(lua_gettop(mpState), 0);
}

TEST_F(LuaAnimationTest, ALuaEntryDrivesThePropertyItNames) {
    Call("AnimationClear('walk')");
    mpWalk->mLength = 4.0f;
    EXPECT_EQ(
        Call("return AnimationAddLuaEntry('walk', {name = 'Level', data_type = 'float', type = 5, "
             "behaviour = 1, ComputeValue = function(self, c, t) return ControllerGetTime(c) + t end})"),
        "boolean:true");
    Call("c = PlayAnimation('crate', 'walk')");
    Step(0.5f); // the start
    Step(0.5f);
    EXPECT_FLOAT_EQ(*mpCrate->GetRuntimeProps()->GetKeyValue<float>(Symbol("Level"), false), 1.0f);
}

// A describing table whose metatable's lookup raises an error: a missing "ComputeValue" looked
// up in the frame (outside any script's protected call) gives the float's 0.5 instead of ending
// the program, and missing description fields read as missing.
TEST_F(LuaAnimationTest, ATableWhoseLookupRaisesAnErrorReadsAsMissing) {
    Call("AnimationClear('walk')");
    // (The engine's error() returns; indexing nil raises.)
    Call("trap = {__index = function(t, k) local none = nil; return none[k] end}");
    EXPECT_EQ(Call("return AnimationAddLuaEntry('walk', setmetatable({name = 'Level', data_type = 'float', "
                   "type = 5, behaviour = 1}, trap))"),
              "boolean:true");
    ASSERT_EQ(mpWalk->mValues.GetSize(), 1);
    auto* level = static_cast<LuaAnimatedValueBase*>(mpWalk->mValues[0].Get());
    float out = 0.0f;
    level->ComputeScriptValue(&out, nullptr, 1.0f);
    EXPECT_EQ(out, 0.5f);
    EXPECT_EQ(lua_gettop(mpState), 0);
    Call("c = PlayAnimation('crate', 'walk')");
    Step(0.5f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(*mpCrate->GetRuntimeProps()->GetKeyValue<float>(Symbol("Level"), false), 0.5f);
    EXPECT_EQ(lua_gettop(mpState), 0);

    EXPECT_EQ(Call("return AnimationAddLuaEntry('walk', setmetatable({data_type = 'float'}, trap))"),
              "boolean:true");
    ASSERT_EQ(mpWalk->mValues.GetSize(), 2);
    auto* bare = static_cast<LuaAnimatedValueBase*>(mpWalk->mValues[1].Get());
    EXPECT_EQ(bare->mName, Symbol());
    EXPECT_EQ(bare->mFlags, 0u); // no kind, no behaviour
    EXPECT_EQ(lua_gettop(mpState), 0);
}

} // namespace lua_animation_test
