// The path-agent functions from scripts over a two-room scene (two 4 x 4 rooms joined by a
// 2 x 1 corridor): a path started from Lua, its controller and the path queries; missing agents;
// the waiting forms; speed scale and path length keys; the facing argument, the walk
// animator's path values and the walk animator a path gives an agent without one; stopping a walking move;
// turning and matching; and, on a stepped clock, a waiting script that walks its agent to the goal in direct
// mode, twice, bit for bit.
#include "Animation/KeyframedValue.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Engine/GameEngine/Walk/PathMoverTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorLinkImpl.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/PathMover.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "VirtualClock_Headless.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lua_path_agents_test {

using path_mover_test::StandInWalkAnimator;
using scene_script_test::SceneScriptFixture;

class LuaPathAgentsTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        RegisterAnimationTypes();
        RegisterWalkTypes();
        RegisterChoreTypes();
        EngineScriptSettings::ResetForTests();
        PlaybackController::DeleteUnreferenced();
        mhBoxes = MakeRooms();
        OpenRooms();
    }
    void TearDown() override {
        mpWalker.reset();
        PlaybackController::KillAll();
        SceneScriptFixture::TearDown();
        PlatformSetClock(nullptr);
    }

    // Two triangles over [x0, x1] x [z0, z1], wound so their normals point up.
    static void AddRect(WalkBoxes& boxes, float x0, float z0, float x1, float z1) {
        boxes.AddTri(Vector3(x0, 0, z0), Vector3(x0, 0, z1), Vector3(x1, 0, z0), false);
        boxes.AddTri(Vector3(x1, 0, z0), Vector3(x0, 0, z1), Vector3(x1, 0, z1), false);
    }
    // Room A [0, 4] x [0, 4] and room B [6, 10] x [0, 4], each in three strips so the corridor
    // [4, 6] x [1.5, 2.5] shares whole edges with both.
    Handle<WalkBoxes> MakeRooms() {
        auto* boxes = new WalkBoxes();
        for (float x0 : {0.0f, 6.0f}) {
            AddRect(*boxes, x0, 0.0f, x0 + 4.0f, 1.5f);
            AddRect(*boxes, x0, 1.5f, x0 + 4.0f, 2.5f);
            AddRect(*boxes, x0, 2.5f, x0 + 4.0f, 4.0f);
        }
        AddRect(*boxes, 4.0f, 1.5f, 6.0f, 2.5f);
        boxes->Update();
        HandleBase handle = HandleObjectCache::AddCachedObject(AddressOf("rooms.wbox"), boxes,
                                                               GetMetaClassDescription<WalkBoxes>());
        handle.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
        handle.GetHandleObjectInfo()->SetNonPurgable(true);
        mScenes.emplace_back(handle);
        return Handle<WalkBoxes>(handle);
    }
    void OpenRooms(const char* name = "rooms.scene") {
        mpScene = OpenScene(name, {"hero", "guard"});
        mpScene->SetWalkBoxes(mhBoxes);
        mpHero = Agent::FindGlobal(Symbol("hero"));
        mpGuard = Agent::FindGlobal(Symbol("guard"));
        ASSERT_NE(mpHero, nullptr);
        mpHero->mpNode->SetWorldPosition(Vector3(1, 0, 1), true);
        mpGuard->mpNode->SetWorldPosition(Vector3(2, 0, 3), true);
    }
    PathMover* HeroMover() { return PathMover::Get(mpHero, false); }
    // The hero already walking with a stand-in walk animator, the pathing-graph switch on in
    // props, and the walking move to (3, 0, 3) started: its mover, which walks.
    PathMover* StartWalkingMove(PropertySet& props, Ptr<PlaybackController>& pathing) {
        mpWalker = std::make_unique<StandInWalkAnimator>("hero");
        pathing = new PlaybackController();
        mpWalker->mpPathingController = pathing.Get();
        mpWalker->mState = 3; // already walking: no start decision
        props.SetKeyValue<bool>(Symbol(PathMover::kPathingGraphKey), true);
        EXPECT_EQ(Call("return PathAgentTo('hero', Vec(3, 0, 3)) ~= nil"), "boolean:true");
        PathMover* mover = HeroMover();
        EXPECT_NE(mover->GetPath(), nullptr);
        EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_Walking, 0u);
        EXPECT_EQ(mover->GetController().Get(), pathing.Get());
        return mover;
    }
    static bool HeroPathing() {
        PathMover* mover = PathMover::Get(Agent::FindGlobal(Symbol("hero")), false);
        return mover != nullptr && mover->IsPathing();
    }
    // A number as the Lua test helpers describe it.
    std::string DescribeNumber(float value) {
        lua_pushnumber(mpState, value);
        lua_setglobal(mpState, "described");
        const std::string text = Call("return described");
        return text.substr(std::strlen("number:"));
    }

    // One frame of the stepped clock (50 ms) in the game loop's order of the walking stages.
    void Frame50() {
        mClock.AdvanceMs(50);
        GameEngine::AdvanceFrameTime();
        const float delta = GameEngine::GetFrameDelta();
        PlaybackController::UpdateAll(delta, GameEngine::GetRawFrameTime());
        PathMover::UpdateAll();
        ScriptManager::Update(delta);
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        Mover::UpdateAll(delta);
        Periodic::UpdateAll();
    }
    static float Yaw(const Quaternion& q) {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        q.GetEuler(x, y, z);
        return y;
    }

    Handle<WalkBoxes> mhBoxes;
    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    Agent* mpGuard = nullptr;
    std::unique_ptr<StandInWalkAnimator> mpWalker;
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
};

TEST_F(LuaPathAgentsTest, APathFromLuaPlaysUnderTheMoversControllerAndAnswersTheQueries) {
    // From the south of room A to the south of room B: round through the corridor.
    mpHero->mpNode->SetWorldPosition(Vector3(1, 0, 0.5f), true);
    EXPECT_EQ(Call("c = PathAgentTo('hero', Vec(9, 0, 0.5)) return c ~= nil, PathAgentIsPathing('hero')"),
              "boolean:true | boolean:true");
    PathMover* mover = HeroMover();
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetPath(), nullptr);
    PlaybackController* controller = mover->GetController().Get();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->mName, Symbol("hero - Path mover controller"));
    EXPECT_EQ(controller->mPriority, -599);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Drift, 0u);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Looping, 0u);
    EXPECT_EQ(mover->mFlags & PathMover::ePathMoverFlag_Walking, 0u);
    const float length = mover->GetPath()->GetLength();
    EXPECT_GT(length, 8.2f); // the straight line would be 8
    EXPECT_EQ(Call("return F(PathAgentSamplePath('hero', 1000)), PathAgentDoesPathReachDestination('hero')"),
              "string:9 0 0.5 | boolean:true");
    EXPECT_EQ(Call("return F(PathAgentSamplePath('hero', -5))"), "string:1 0 0.5");
    EXPECT_EQ(Call("return PathAgentGetPathDistanceRemaining('hero')"), "number:" + DescribeNumber(length));
    EXPECT_EQ(Call("return PathAgentIsBlocked('hero')"), "boolean:false");
    // A triangle the path crosses is disabled: blocked.
    ASSERT_FALSE(mover->GetPath()->GetTriangles().IsEmpty());
    WalkBoxes* boxes = mhBoxes.GetObject();
    boxes->SetTriDisabled(*mover->GetPath()->GetTriangles().begin(), true);
    EXPECT_EQ(Call("return PathAgentIsBlocked('hero')"), "boolean:true");
    // The corridor shut: the goal cannot be reached, the path goes to the nearest point.
    for (const Vector3& point : {Vector3(5.0f, 0.0f, 1.7f), Vector3(5.0f, 0.0f, 2.3f)}) {
        boxes->SetTriDisabled(boxes->FindTri(point), true);
    }
    EXPECT_EQ(Call("PathAgentTo('hero', Vec(9, 0, 0.5)) return PathAgentDoesPathReachDestination('hero')"),
              "boolean:false");
    // The forward priority follows the walk animator's priority scheme.
    WalkAnimatorSwitches::SetPriorities({0, -549, -598});
    Call("PathAgentTo('hero', Vec(2, 0, 1))");
    ASSERT_TRUE(HeroMover()->GetController());
    EXPECT_EQ(HeroMover()->GetController()->mPriority, -549);
    EngineScriptSettings::ResetForTests();
}

// The forward priority is read from the scripts' settings each time a move starts, also for a
// move the engine starts itself: a priority scheme switched while one path plays gives the next
// path the new priority.
TEST_F(LuaPathAgentsTest, APrioritySwitchedBetweenTwoPathsReachesTheSecond) {
    mpHero->mpNode->SetWorldPosition(Vector3(1, 0, 0.5f), true);
    PathMover* mover = PathMover::Get(mpHero, true);
    ASSERT_NE(mover, nullptr);
    mover->SetAgent(mpHero);
    const auto go = [&](const Vector3& goal) {
        return mover->GoTo(goal, HandleBase(), nullptr, 0, Quaternion::Identity);
    };
    const Ptr<PlaybackController> first = go(Vector3(9, 0, 0.5f));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mPriority, -599);
    for (int frame = 0; frame < 3; ++frame) {
        Frame50();
    }
    ASSERT_TRUE(mover->IsPathing());
    Call("WalkAnimatorUsePrioritiesVer2()");
    for (int frame = 0; frame < 3; ++frame) {
        Frame50();
    }
    const Ptr<PlaybackController> second = go(Vector3(2, 0, 1));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->mPriority, -549);
    // Switches changed again, not by a script: the next path follows them too.
    WalkAnimatorSwitches::SetPriorities({0x3, -700, -548});
    const Ptr<PlaybackController> third = go(Vector3(9, 0, 0.5f));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->mPriority, -700);
    EngineScriptSettings::ResetForTests();
}

TEST_F(LuaPathAgentsTest, MissingAgentsAnswerNothing) {
    const struct {
        const char* mCall;
        const char* mExpect;
    } cases[] = {
        {"PathAgentTo('nobody', Vec(9, 0, 3))", "nil:"},
        {"PathAgentIsPathing('nobody')", "boolean:false"},
        {"PathAgentGetSpeedScale('nobody')", "number:0"},
        {"F(PathAgentGetUsePosition('nobody', 'hero'))", "string:0 0 0"},
        {"PathAgentGetWalkBoxes('nobody')", "nil:"},
        {"PathAgentDoesPathReachDestination('hero')", "boolean:false"},
        {"PathAgentIsBlocked('nobody')", "boolean:false"},
        {"PathAgentGetPathDistanceRemaining('hero')", "number:0"},
        {"F(PathAgentSamplePath('hero', 2))", "string:0 0 0"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCall);
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpect);
    }
    // The scene's walk boxes when the agent has none of its own.
    EXPECT_EQ(Call("return PathAgentGetWalkBoxes('hero') ~= nil"), "boolean:true");
}

TEST_F(LuaPathAgentsTest, ThePathMoverSwitchSearchesWithRadiusZero) {
    // Through the corridor the path-to module's radius keeps the path off the corridor's
    // corners, so it is longer; with the switch on the search runs at radius 0.
    PathTo* pathTo = mpHero->mpNode->GetObjData<PathTo>(Symbol(), true);
    ASSERT_NE(pathTo, nullptr);
    pathTo->mEnablePathing = true;
    pathTo->mRadius = 0.4f;
    GlobalPrefsObject<bool>& pathMoverSwitch = PreferenceBoundValues::Get().mPathMoverSwitch;
    float lengths[2] = {};
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        pathMoverSwitch.Adopt(on);
        mpHero->mpNode->SetWorldPosition(Vector3(1, 0, 0.5f), true);
        Call("PathAgentTo('hero', Vec(9, 0, 0.5))");
        ASSERT_NE(HeroMover(), nullptr);
        ASSERT_NE(HeroMover()->GetPath(), nullptr);
        lengths[on ? 1 : 0] = HeroMover()->GetPath()->GetLength();
        HeroMover()->Stop(true);
    }
    pathMoverSwitch.Adopt(false);
    pathTo->mRadius = 0.0f;
    mpHero->mpNode->SetWorldPosition(Vector3(1, 0, 0.5f), true);
    Call("PathAgentTo('hero', Vec(9, 0, 0.5))");
    ASSERT_NE(HeroMover()->GetPath(), nullptr);
    EXPECT_FLOAT_EQ(lengths[1], HeroMover()->GetPath()->GetLength()) << "the switch gives radius 0";
    EXPECT_GT(lengths[0], lengths[1] + 0.01f) << "the module's radius without the switch";
}

TEST_F(LuaPathAgentsTest, TheWaitingFormsGoOnAtOnceWhenThereIsNothingToWaitFor) {
    script_test::RunText("where = PathAgentToAndWait('nobody', Vec(7, 0, 2)) went = true");
    EXPECT_EQ(Call("return F(where), went"), "string:7 0 2 | boolean:true");
    script_test::RunText("PathAgentWait('hero') waited = true");
    EXPECT_EQ(Call("return waited"), "boolean:true");
}

TEST_F(LuaPathAgentsTest, SpeedScaleAndMaximumPathLength) {
    EXPECT_EQ(Call("return PathAgentGetSpeedScale('hero')"), "number:1");
    EXPECT_EQ(Call("PathAgentSetSpeedScale('hero', 2.5) return PathAgentGetSpeedScale('hero')"),
              "number:2.5");
    EXPECT_EQ(Call("PathAgentSetSpeedScale('hero', 0) return PathAgentGetSpeedScale('hero')"), "number:2.5");
    PropertySet* props = mpHero->GetAgentProps();
    ASSERT_NE(props->GetKeyValue<float>(Symbol(0x7FE1242D47A94E0Aull)), nullptr);
    EXPECT_EQ(*props->GetKeyValue<float>(Symbol(0x7FE1242D47A94E0Aull)), 2.5f);
    // With the speed-scale switch off the mover takes the scale but the key is left alone.
    PreferenceSwitches::Get().mbPathSpeedScale = false;
    EXPECT_EQ(Call("PathAgentSetSpeedScale('hero', 4) return PathAgentGetSpeedScale('hero')"), "number:4");
    EXPECT_EQ(*props->GetKeyValue<float>(Symbol(0x7FE1242D47A94E0Aull)), 2.5f);
    PreferenceSwitches::Get().mbPathSpeedScale = true;
    Call("PathAgentSetMaxPathLength('hero', 12)");
    ASSERT_NE(props->GetKeyValue<float>(Symbol(0x1E35BB1A4289AFA3ull)), nullptr);
    EXPECT_EQ(*props->GetKeyValue<float>(Symbol(0x1E35BB1A4289AFA3ull)), 12.0f);
    // Neither agent has a path-to module: the use position is the used agent's own.
    EXPECT_EQ(Call("return F(PathAgentGetUsePosition('hero', 'guard'))"), "string:2 0 3");
}

TEST_F(LuaPathAgentsTest, TheFacingArgumentGivesThePathsEndDirection) {
    // Curved paths end in the facing asked for.
    const int32_t useCurves = WalkPath::sUseCurves;
    WalkPath::sUseCurves = 1;
    // Turned to face -z first, so that "its current rotation" is told apart from the identity.
    Transform turned = mpHero->GetWorldTransform();
    turned.mRot.SetDirection(Vector3(0, 0, -1));
    mpHero->mpNode->SetWorldTransform(turned, true);
    // A goal in the hero's own triangle: one curved segment ending in the facing asked for.
    const struct {
        const char* mCall;
        Vector3 mEndDir;
    } cases[] = {
        {"PathAgentTo('hero', Vec(0.5, 0, 0.5), nil, nil, Vec(1, 5, 0))", Vector3(1, 0, 0)},
        {"PathAgentTo('hero', Vec(0.5, 0, 0.5), nil, nil, nil)", Vector3(0, 0, -1)},
        // No facing argument: the identity rotation.
        {"PathAgentTo('hero', Vec(0.5, 0, 0.5))", Vector3(0, 0, 1)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCall);
        Call(test.mCall);
        ASSERT_NE(HeroMover()->GetPath(), nullptr);
        const Vector3 endDir = HeroMover()->GetPath()->mEndDir;
        EXPECT_NEAR(endDir.x, test.mEndDir.x, 1e-4f);
        EXPECT_NEAR(endDir.z, test.mEndDir.z, 1e-4f);
    }
    WalkPath::sUseCurves = useCurves;
}

TEST_F(LuaPathAgentsTest, AnArrivalChoreMovesTheGoalToWhereTheAgentsPartBegins) {
    // "sit": the hero's blocking resource starts at (3, 0, 3) facing +x while its contribution
    // is 1 (both keys at time 0).
    auto* chore = new Chore();
    ChoreAgent* part = chore->GetAgent(chore->AddAgent(String("hero")));
    ASSERT_NE(part, nullptr);
    ChoreResource* blocking = part->GetBlockingResource(true);
    ASSERT_NE(blocking, nullptr);
    auto* contribution = new KeyframedValue<float>();
    contribution->mName = Symbol("contribution");
    KeyframedValue<float>::Sample weight;
    weight.mTime = 0.0f;
    weight.mValue = 1.0f;
    weight.mTangentMode = eTangentKnot;
    contribution->mSamples.Push(weight);
    auto* transform = new KeyframedValue<Transform>();
    transform->mName = Symbol(PathMover::kAgentTransformChannel);
    KeyframedValue<Transform>::Sample start;
    start.mTime = 0.0f;
    start.mValue.mTrans = Vector3(3, 0, 3);
    start.mValue.mRot.SetDirection(Vector3(1, 0, 0));
    start.mTangentMode = eTangentKnot;
    transform->mSamples.Push(start);
    blocking->GetControlAnimation().AddValue(contribution);
    blocking->GetControlAnimation().AddValue(transform);
    HandleBase handle =
        HandleObjectCache::AddCachedObject(AddressOf("sit.chore"), chore, GetMetaClassDescription<Chore>());
    handle.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
    handle.GetHandleObjectInfo()->SetNonPurgable(true);
    mScenes.emplace_back(handle);

    EXPECT_EQ(Call("return PathAgentTo('hero', Vec(9, 0, 0.5), 'sit') ~= nil"), "boolean:true");
    PathMover* mover = HeroMover();
    ASSERT_NE(mover->GetPath(), nullptr);
    EXPECT_EQ(mover->GetPath()->mEnd, Vector3(3, 0, 3));
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_ChoreGoal, 0u);
    // Not the goal asked for.
    EXPECT_EQ(Call("return PathAgentDoesPathReachDestination('hero')"), "boolean:false");
    // Without its contribution the part gives no goal; a chore that names nothing, no chore.
    contribution->mSamples[0].mValue = 0.0f;
    Call("PathAgentTo('hero', Vec(9, 0, 0.5), 'sit')");
    EXPECT_EQ(mover->GetPath()->mEnd, Vector3(9, 0, 0.5f));
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_ChoreGoal, 0u);
    Call("PathAgentTo('hero', Vec(9, 0, 0.5), 'nothing')");
    EXPECT_EQ(mover->mFlags & PathMover::ePathMoverFlag_ChoreGoal, 0u);
}

TEST_F(LuaPathAgentsTest, TheWalkAnimatorsPathValuesComeFromTheArgumentsTheKeysOrTheDefaults) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    PropertySet* props = mpHero->GetAgentProps();
    Call("PathAgentTo('hero', Vec(3, 0, 3), nil, nil, nil, 0)");
    EXPECT_FLOAT_EQ(mpWalker->mEndDistance, 0.2f);
    EXPECT_FLOAT_EQ(mpWalker->mSecondValue, 0.1f);
    props->SetKeyValue<float>(Symbol(0x0AA8685EB606179Bull), 0.7f);
    props->SetKeyValue<float>(Symbol(0x928A2B0AFE0A2662ull), 0.3f);
    Call("PathAgentTo('hero', Vec(3, 0, 3), nil, nil, nil, 0)");
    EXPECT_FLOAT_EQ(mpWalker->mEndDistance, 0.7f);
    EXPECT_FLOAT_EQ(mpWalker->mSecondValue, 0.3f);
    Call("PathAgentTo('hero', Vec(3, 0, 3), nil, nil, nil, 1.5, 2.5)");
    EXPECT_FLOAT_EQ(mpWalker->mEndDistance, 1.5f);
    EXPECT_FLOAT_EQ(mpWalker->mSecondValue, 2.5f);
}

// An agent without a walk animator gets one from a scripted path, bound to it and given the
// path values; with no walk graphs the mover still moves it directly, turning at the default
// rate. An agent the path does not reach (missing, or no path started) gets none.
TEST_F(LuaPathAgentsTest, APathGivesAnAgentWithoutAWalkAnimatorOne) {
    WalkAnimatorLink::SetFinder(&WalkAnimatorLinkImpl::FindLink);
    ASSERT_EQ(WalkAnimator::Find(mpHero), nullptr);
    ASSERT_EQ(WalkAnimator::Find(mpGuard), nullptr);
    EXPECT_EQ(Call("return PathAgentTo('hero', Vec(3, 0, 3)) ~= nil"), "boolean:true");
    WalkAnimator* walker = WalkAnimator::Find(mpHero);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetAgent(), mpHero);
    EXPECT_FLOAT_EQ(walker->mArriveDistance, 0.2f);
    EXPECT_FLOAT_EQ(walker->mArriveTime, 0.1f);
    EXPECT_FLOAT_EQ(walker->mPathTurnRate, 12.5f);
    EXPECT_EQ(HeroMover()->mFlags & PathMover::ePathMoverFlag_Walking, 0u);
    EXPECT_EQ(HeroMover()->GetController()->mName, Symbol("hero - Path mover controller"));
    // The next path keeps that walk animator and sets its values again.
    Call("PathAgentTo('hero', Vec(3, 0, 3), nil, nil, nil, 0.5, 0.4)");
    EXPECT_EQ(WalkAnimator::Find(mpHero), walker);
    EXPECT_FLOAT_EQ(walker->mArriveDistance, 0.5f);
    EXPECT_FLOAT_EQ(walker->mArriveTime, 0.4f);
    // The waiting form too, run outside a script thread.
    Call("PathAgentToAndWait('guard', Vec(3, 0, 1))");
    EXPECT_NE(WalkAnimator::Find(mpGuard), nullptr);
    Call("PathAgentTo('nobody', Vec(3, 0, 3))");
    EXPECT_EQ(WalkAnimator::GetCount(), 2);
    WalkAnimatorLink::SetFinder(nullptr);
}

TEST_F(LuaPathAgentsTest, StoppingAWalkingMoveWithAndWithoutItsStopTransition) {
    Ptr<PlaybackController> pathing;
    PathMover* mover = StartWalkingMove(*mpHero->GetRuntimeProps(), pathing);
    ASSERT_NE(mover->GetPath(), nullptr);
    Call("PathAgentStop('hero', false)");
    EXPECT_NE(mover->GetPath(), nullptr); // kept until the walk animator hands over
    EXPECT_TRUE(mpWalker->Called("BeginPathingToIdle"));
    Call("PathAgentStop('hero', true)");
    EXPECT_EQ(mover->GetPath(), nullptr);
    pathing->Kill();
}

// The pathing-graph switch is read through the agent's own property set, as the walk animator
// reads it: a value a chore puts on the agent's transient properties makes the move walk too.
TEST_F(LuaPathAgentsTest, TheWalkingSwitchIsReadThroughTheAgentsProperties) {
    Ptr<PlaybackController> pathing;
    PathMover* mover = StartWalkingMove(mpHero->GetTransientProps(), pathing);
    Call("PathAgentStop('hero', true)");
    EXPECT_EQ(mover->GetPath(), nullptr);
    pathing->Kill();
}

// Facing a point turns by a face-only walking path when the pathing-graph switch, read through
// the agent's own property set as the path mover reads it, is on and the walk animator has the
// stop graph; otherwise at once. A transient value (a chore's) over the run-time set decides.
TEST_F(LuaPathAgentsTest, FacingByAnimationReadsTheWalkingSwitchAsThePathMoverDoes) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    Ptr<PlaybackController> pathing(new PlaybackController());
    mpWalker->mpPathingController = pathing.Get();
    mpWalker->mbHasStopGraph = true;
    mpWalker->mState = 3;
    const Symbol key(PathMover::kPathingGraphKey);

    // On through the transient set only: the turn is a face-only walking path; the agent has not
    // turned yet (the walk animator turns it).
    mpHero->GetTransientProps().SetKeyValue<bool>(key, true);
    Call("PathAgentFacePos('hero', Vec(3, 0, 1))");
    PathMover* mover = HeroMover();
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetPath(), nullptr);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_Walking, 0u);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_TurnOnly, 0u);
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), 0.0f, 1e-4f);
    Call("PathAgentStop('hero', true)");
    ASSERT_EQ(mover->GetPath(), nullptr);

    // On in the run-time set but off in the transient set: the mover would not walk a face-only
    // path (it would carry the agent to the point), so the agent turns at once and stays put.
    mpHero->GetRuntimeProps()->SetKeyValue<bool>(key, true);
    mpHero->GetTransientProps().SetKeyValue<bool>(key, false);
    Call("PathAgentFacePos('hero', Vec(3, 0, 1))");
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), 3.14159265f / 2.0f, 1e-4f);
    Call("PathAgentFaceAgent('hero', 'guard')");
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), std::atan2(1.0f, 2.0f), 1e-4f);
    EXPECT_EQ(mpHero->GetWorldPosition(), Vector3(1, 0, 1));

    // On everywhere but without the stop graph: at once as well.
    mpHero->GetTransientProps().SetKeyValue<bool>(key, true);
    mpWalker->mbHasStopGraph = false;
    Call("PathAgentFacePos('hero', Vec(1, 0, 3))");
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), 0.0f, 1e-4f);
    pathing->Kill();
}

TEST_F(LuaPathAgentsTest, TurningAndMatchingAtOnce) {
    // No walk animator: the turn is immediate, about the agent's own up axis only.
    Call("PathAgentFacePos('hero', Vec(6, 7, 1))");
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), 3.14159265f / 2.0f, 1e-4f);
    Call("PathAgentFaceAgent('hero', 'guard')");
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), std::atan2(1.0f, 2.0f), 1e-4f);
    Call("PathAgentMatchAgent('guard', 'hero')");
    EXPECT_EQ(mpGuard->GetWorldPosition(), mpHero->GetWorldPosition());
    EXPECT_NEAR(Yaw(mpGuard->GetWorldRotation()), std::atan2(1.0f, 2.0f), 1e-4f);
    Call("PathAgentFacePos('nobody', Vec(1, 0, 0)) PathAgentMatchAgent('hero', 'nobody')");
    EXPECT_EQ(mpHero->GetWorldPosition(), Vector3(1, 0, 1));
    // The position may be given in the vector's text form; a point that is not finite (as a
    // vector value or as text) has no direction and turns nothing.
    Call("PathAgentFacePos('hero', '1,0,5')");
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), 0.0f, 1e-4f);
    for (const char* point : {"Vec(0/0, 0, 0/0)", "'nan,0,nan'", "Vec(1/0, 0, 1)", "'1,0,-inf'"}) {
        Call(std::string("PathAgentFacePos('hero', ") + point + ")");
        const Quaternion rotation = mpHero->GetWorldRotation();
        EXPECT_TRUE(std::isfinite(rotation.x) && std::isfinite(rotation.y) && std::isfinite(rotation.z) &&
                    std::isfinite(rotation.w))
            << point;
        EXPECT_NEAR(Yaw(rotation), 0.0f, 1e-4f) << point;
    }
}

TEST_F(LuaPathAgentsTest, FacingTheViewCamerasAgentItsOwnCameraFirstThenTheScenes) {
    // A bare camera (no agent) active on the scene: nothing to face.
    Camera bare;
    mpScene->PushCamera(&bare);
    ASSERT_EQ(mpScene->GetActiveCamera(), &bare);
    const Quaternion before = mpHero->GetWorldRotation();
    Call("PathAgentFaceCamera('hero')");
    EXPECT_EQ(mpHero->GetWorldRotation(), before) << "the view camera has no agent";

    // The hero's own view camera wins over the scene's; the camera's height does not tilt it.
    auto guardCamera = std::make_unique<Camera>();
    guardCamera->SetAgent(mpGuard);
    mpGuard->mpNode->SetWorldPosition(Vector3(2, 5, 3), true);
    mpHero->SetViewCamera(guardCamera.get());
    Call("PathAgentFaceCamera('hero')");
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), std::atan2(1.0f, 2.0f), 1e-4f);
    const Vector3 forward = Vector3::RotateByQuaternion(Vector3(0, 0, 1), mpHero->GetWorldRotation());
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f) << "turned about its up axis only";
    EXPECT_EQ(mpHero->GetWorldPosition(), Vector3(1, 0, 1));

    // Without a camera of its own the agent faces the scene's active camera's agent.
    mpHero->SetViewCamera(nullptr);
    mpScene->PopCamera(&bare);
    mpScene->PushCamera(guardCamera.get());
    ASSERT_EQ(mpScene->GetActiveCamera(), guardCamera.get());
    mpGuard->mpNode->SetWorldPosition(Vector3(0, 0, 1), true);
    Call("PathAgentFaceCamera('hero')");
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), -3.14159265f / 2.0f, 1e-4f);

    const Quaternion faced = mpHero->GetWorldRotation();
    Call("PathAgentFaceCamera('nobody') PathAgentFaceCamera()");
    EXPECT_EQ(mpHero->GetWorldRotation(), faced);
    mpScene->PopCamera(guardCamera.get());
}

TEST_F(LuaPathAgentsTest, AWaitingScriptWalksItsAgentToTheGoalInDirectModeTheSameTwice) {
    // The hero's position bits frame by frame until the waiting script goes on; frames counts
    // the frames it took (-1: it never did within 600 frames, 30 s).
    auto run = [this](int& frames) {
        // The clock's first frame after a pause gives no time: let it pass before the walk.
        mClock.AdvanceMs(50);
        GameEngine::AdvanceFrameTime();
        script_test::RunText("arrived = false PathAgentToAndWait('hero', Vec(9, 0, 3)) arrived = true");
        std::vector<uint32_t> trace;
        frames = -1;
        for (int frame = 0; frame < 600; ++frame) {
            Frame50();
            const Vector3 position = mpHero->GetWorldPosition();
            for (float component : {position.x, position.y, position.z}) {
                uint32_t bits = 0;
                std::memcpy(&bits, &component, sizeof(bits));
                trace.push_back(bits);
            }
            if (Call("return arrived") == "boolean:true") {
                frames = frame;
                break;
            }
        }
        return trace;
    };
    int firstFrames = 0;
    const std::vector<uint32_t> first = run(firstFrames);
    ASSERT_GT(firstFrames, 0);
    // About one unit a second over a path of about 9 units, at 20 frames a second.
    EXPECT_GT(firstFrames, 150);
    EXPECT_LT(firstFrames, 240);
    EXPECT_NEAR(mpHero->GetWorldPosition().x, 9.0f, 1e-4f);
    EXPECT_NEAR(mpHero->GetWorldPosition().z, 3.0f, 1e-4f);
    // Halfway the hero was in the corridor.
    const size_t middle = (first.size() / 6) * 3;
    float x = 0.0f;
    float z = 0.0f;
    std::memcpy(&x, &first[middle], sizeof(x));
    std::memcpy(&z, &first[middle + 2], sizeof(z));
    EXPECT_GT(x, 3.0f);
    EXPECT_LT(x, 7.0f);
    EXPECT_GE(z, 1.5f - 1e-4f);
    EXPECT_LE(z, 2.5f + 1e-4f);
    EXPECT_EQ(HeroMover()->GetPath(), nullptr);
    EXPECT_FALSE(HeroMover()->IsPathing());

    // The same walk again in a scene opened afresh gives the same bits.
    Scene::CloseAll();
    Frame();
    PlaybackController::KillAll();
    OpenRooms("rooms2.scene");
    int secondFrames = 0;
    const std::vector<uint32_t> second = run(secondFrames);
    EXPECT_EQ(secondFrames, firstFrames);
    EXPECT_EQ(second, first);
}

TEST_F(LuaPathAgentsTest, AMoveStartedWhileItsPredecessorEndsIsEndedByTheMoveThatReplacedIt) {
    // The waiting script goes on inside the other script's call (the replaced move's controller
    // is killed) and starts a walk of its own; the call's move then replaces that one, whose
    // waiting script must go on too rather than wait on a controller nobody ends.
    mClock.AdvanceMs(50);
    GameEngine::AdvanceFrameTime();
    script_test::RunText("stage = 0 PathAgentToAndWait('hero', Vec(9, 0, 3)) stage = 1 "
                         "PathAgentToAndWait('hero', Vec(3, 0, 3)) stage = 2");
    Frame50();
    ASSERT_EQ(Call("return stage"), "number:0");
    Call("PathAgentTo('hero', Vec(2, 0, 3))");
    EXPECT_EQ(Call("return stage"), "number:2");
    ASSERT_NE(HeroMover(), nullptr);
    ASSERT_NE(HeroMover()->GetPath(), nullptr);
    EXPECT_NEAR(HeroMover()->GetPath()->mEnd.x, 2.0f, 1e-4f);
    // Only the last move's controller plays the mover.
    int playing = 0;
    for (int frame = 0; frame < 200 && HeroPathing(); ++frame) {
        Frame50();
        ++playing;
    }
    EXPECT_FALSE(HeroPathing());
    EXPECT_LT(playing, 200);
    EXPECT_NEAR(mpHero->GetWorldPosition().x, 2.0f, 1e-4f);
    EXPECT_NEAR(mpHero->GetWorldPosition().z, 3.0f, 1e-4f);
}

// The script waiting on the replaced move goes on inside the new call and deletes the agent
// (and with it the mover that is starting the new move): the call answers as for a missing
// agent and nothing of the agent is touched after.
TEST_F(LuaPathAgentsTest, AScriptResumedByAReplacedMoveMayDeleteTheAgent) {
    mClock.AdvanceMs(50);
    GameEngine::AdvanceFrameTime();
    for (const char* call :
         {"return PathAgentTo('hero', Vec(2, 0, 3))", "return PathAgentToAndWait('hero', Vec(2, 0, 3))"}) {
        if (Agent::FindGlobal(Symbol("hero")) == nullptr) {
            mpScene->CreateAgent(String("hero"), mClass, Vector3(1, 0, 1), Quaternion::Identity, true, false,
                                 Map<String, String>());
        }
        ASSERT_NE(Agent::FindGlobal(Symbol("hero")), nullptr);
        script_test::RunText("deleted = false PathAgentToAndWait('hero', Vec(9, 0, 3)) "
                             "SceneDeleteAgent('rooms', 'hero') deleted = true");
        Frame50();
        ASSERT_EQ(Call("return deleted"), "boolean:false") << call;
        const std::string answer = Call(call);
        EXPECT_EQ(Call("return deleted, AgentExists('hero')"), "boolean:true | boolean:false") << call;
        EXPECT_TRUE(answer == "nil:" || answer.rfind("userdata:", 0) == 0) << call << " gave " << answer;
    }
}

TEST_F(LuaPathAgentsTest, AWaitingScriptGoesOnWhenItsControllerIsKilledOrItsAgentGoes) {
    mClock.AdvanceMs(50);
    GameEngine::AdvanceFrameTime();
    script_test::RunText("killed = false PathAgentToAndWait('hero', Vec(9, 0, 3)) killed = true");
    Frame50();
    ASSERT_EQ(Call("return killed"), "boolean:false");
    ASSERT_NE(HeroMover(), nullptr);
    ASSERT_TRUE(HeroMover()->GetController());
    Ptr<PlaybackController> controller = HeroMover()->GetController();
    controller->Kill();
    EXPECT_EQ(Call("return killed"), "boolean:true");
    controller = nullptr;

    // The mover goes with the agent's node while the script waits.
    script_test::RunText("gone = false PathAgentToAndWait('hero', Vec(2, 0, 3)) gone = true");
    Frame50();
    ASSERT_EQ(Call("return gone"), "boolean:false");
    delete static_cast<PathMover*>(
        mpHero->mpNode->TakeObjData(GetMetaClassDescription<PathMover>(), Symbol()));
    EXPECT_EQ(Call("return gone"), "boolean:true");
}

// What the engine holds in its heap and in the pools a walking scene uses.
struct WalkMemory {
    int64_t mEngineHeap = 0;
    uint64_t mNodes = 0;
    uint64_t mControllers = 0;
    uint64_t mValueInfos = 0;
    int32_t mPathMovers = 0;

    static WalkMemory Now() {
        WalkMemory now;
        now.mEngineHeap = EngineHeap::GetBytesInUse();
        now.mNodes = Node::GetObjectPool().GetUsedBytes();
        now.mControllers = PlaybackController::GetObjectPool().GetUsedBytes();
        now.mValueInfos = AnimationMixerValueInfo::GetObjectPool().GetUsedBytes();
        now.mPathMovers = PathMover::GetCount();
        return now;
    }
};

TEST_F(LuaPathAgentsTest, AWalkingSceneOpenedAndClosedFiftyTimesLeavesThePoolsAndHeapAsTheyWere) {
    // The scene resource is made once and opened and closed each round, as a game goes back to
    // a room: the hero paths (through its mover), the guard is thrown.
    Scene::CloseAll();
    Frame();
    PlaybackController::KillAll();
    Scene* scene = MakeScene("loop.scene");
    scene->AddAgent(String("loop.scene"), mClass);
    for (const char* name : {"hero", "guard"}) {
        scene->AddAgent(String(name), mClass);
    }
    const auto round = [&] {
        Scene::RequestAdd(AddressOf("loop.scene"), String(), 1000, true, false, false);
        Frame();
        Scene* open = Agent::FindGlobal(Symbol("hero"))->mpScene.Get();
        ASSERT_NE(open, nullptr);
        open->SetWalkBoxes(mhBoxes);
        Agent::FindGlobal(Symbol("hero"))->mpNode->SetWorldPosition(Vector3(1, 0, 0.5f), true);
        Call("PathAgentTo('hero', Vec(9, 0, 0.5)) PhysicsMoveAgentToByTime('guard', Vec(3, 0, 3), 0.5, true, "
             "true)");
        ASSERT_TRUE(HeroPathing());
        for (int frame = 0; frame < 5; ++frame) {
            Frame50();
        }
        EXPECT_GT(Agent::FindGlobal(Symbol("hero"))->GetWorldPosition().x, 1.1f);
        EXPECT_NE(Agent::FindGlobal(Symbol("guard"))->GetWorldPosition(), Vector3());
        Scene::CloseAll();
        Frame();
        Frame50();
        PlaybackController::DeleteUnreferenced();
    };
    // Lua's collector frees the script's garbage at its own pace, and its tables keep the size
    // the garbage made them: a full collection after every round leaves only what the rounds
    // kept.
    const auto settled = [&] {
        Call("collectgarbage('collect')");
        return WalkMemory::Now();
    };
    round(); // the first round makes what lives on (script state, caches, pools' first blocks)
    const WalkMemory before = settled();
    WalkMemory after;
    for (int i = 0; i < 50; ++i) {
        round();
        after = settled();
    }
    EXPECT_EQ(after.mEngineHeap, before.mEngineHeap);
    EXPECT_EQ(after.mNodes, before.mNodes);
    EXPECT_EQ(after.mControllers, before.mControllers);
    EXPECT_EQ(after.mValueInfos, before.mValueInfos);
    EXPECT_EQ(after.mPathMovers, before.mPathMovers);
}

} // namespace lua_path_agents_test
