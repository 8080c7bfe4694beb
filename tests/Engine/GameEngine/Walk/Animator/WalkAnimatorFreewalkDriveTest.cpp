// The freewalk drive over a looping graph with a stop: walking fades the mode in by
// dt / mModeFadeInTime and writes the speed parameters; standing still for mMaxStillFrames
// frames queues the stop, one frame of speed resets the count; without steering a 45 degree
// turn leans toward -25 % (0 below 9 degrees) and the lean stays within [-100, 100].
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/PathMover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace walk_animator_freewalk_drive_test {

namespace K = WalkAnimatorModuleKeys;
using BGM = BlendGraphManagerInst;

constexpr uint64_t kSpeedKey = 0xAFB3358073EDD6CFull;
constexpr uint64_t kStepDistanceKey = 0xE0EAF7F44A0F745Dull;

class WalkAnimatorFreewalkDriveTest : public scene_test::SceneFixture {
protected:
    struct Point {
        float time;
        uint32_t easeOutOpen = 0;
        uint32_t easeOutClose = 0;
        uint32_t easeInOpen = 0;
        uint32_t easeInClose = 0;
        uint32_t flags = 0;
    };

    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        RegisterBlendGraphTypes();
        PathMover::SetForwardPriority(-599);
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        Handle<PropertySet> hModule(CacheLoaded(K::kModuleFileName, module));
        Scene* scene = MakeScene("walk.scene");
        mpHero = scene->CreateAgentForEntry(AddEntry(scene, "hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(mpHero, nullptr);
        mpHero->GetAgentProps()->AddParent(hModule, false, false, false, false);
        WalkAnimator::CreateObjData(mpHero, hModule);
        mpWalker = WalkAnimator::Find(mpHero);
        ASSERT_NE(mpWalker, nullptr);

        constexpr uint32_t kWindowA = CorrespondencePoint::WindowBit(1);
        auto* manager = new BlendGraphManager();
        manager->mhFreewalkLoopGraph = AddGraph(
            "loop", true, {{0.0f, 0, 0, kWindowA}, {0.5f, kWindowA}, {1.0f, 0, kWindowA, 0, kWindowA}});
        manager->mhFreewalkStopGraph =
            AddGraph("stop", false,
                     {{0.0f, kWindowA, 0, kWindowA},
                      {0.5f, 0, kWindowA, 0, kWindowA, CorrespondencePoint::eFlag_ForceEnd},
                      {1.0f}});
        Handle<BlendGraphManager> handle(CacheLoaded("walk.bgm", manager));
        manager->SetSelfHandle(handle);
        mpWalker->mhFreewalkGraph = handle;
        mpWalker->mpFreewalkController = new PlaybackController();
        mpGraph = manager->CreateInstance(mpHero, mpWalker->mpFreewalkController, BGM::eMode_Freewalk);
        mpWalker->mpFreewalkController->Play();
        mpWalker->mpFreewalkController->SetContribution(0.0f);
    }
    void TearDown() override {
        mpWalker = nullptr;
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    Handle<BlendGraph> AddGraph(const std::string& name, bool looping, const std::vector<Point>& points) {
        const float length = points.back().time;
        auto* animation = new Animation();
        animation->mLength = length;
        CacheLoaded(name + ".anm", animation);
        BlendEntry entry;
        entry.mAnimOrChore.mhAnim = Handle<Animation>((name + ".anm").c_str());
        entry.mfAnimOrChoreLength = length;
        for (const Point& p : points) {
            CorrespondencePoint point;
            point.mfTime = p.time;
            point.mEaseOutStartFlags.mFlags = p.easeOutOpen;
            point.mEaseOutEndFlags.mFlags = p.easeOutClose;
            point.mEaseInStartFlags.mFlags = p.easeInOpen;
            point.mEaseInEndFlags.mFlags = p.easeInClose;
            point.mFlags.mFlags = p.flags;
            entry.mCorrespondencePoints.Push(point);
        }
        auto* graph = new BlendGraph();
        graph->mNumDimensions = 1;
        graph->mNumGeometryDimensions = 1;
        graph->mParameters.Push(Symbol("speed"));
        graph->mBlendGraphType.mVal =
            looping ? BlendGraph::eBlendgraph_Looping : BlendGraph::eBlendgraph_NonLooping;
        graph->mEntries.Push(entry);
        BlendGridLookup1 lookup;
        lookup.AddKey(0.0f, 0, eTangentStepped);
        graph->mLookup = lookup;
        return Handle<BlendGraph>(CacheLoaded(name + ".bgh", graph));
    }

    void Input(float speed, float direction) {
        mpHero->GetRuntimeProps()->SetKeyValue(Symbol(WalkAnimator::kCurrentSpeedKey), speed);
        mpHero->GetRuntimeProps()->SetKeyValue(Symbol("Player - Current Direction"), direction);
    }
    float Runtime(const Symbol& key) {
        const float* value = mpHero->GetRuntimeProps()->GetKeyValue<float>(key, true);
        return value != nullptr ? *value : -999.0f;
    }
    bool StopQueued() const {
        for (int32_t i = 0; i < mpGraph->GetQueue().GetSize(); ++i) {
            if (mpGraph->GetQueue()[i] == mpGraph->GetPlaybackData(BGM::ePhase_Stop)) {
                return true;
            }
        }
        return mpGraph->GetCurrent() == mpGraph->GetPlaybackData(BGM::ePhase_Stop);
    }

    Agent* mpHero = nullptr;
    WalkAnimator* mpWalker = nullptr;
    BGM* mpGraph = nullptr;
};

TEST_F(WalkAnimatorFreewalkDriveTest, WalkingFadesTheModeInAndWritesTheSpeed) {
    EXPECT_FALSE(mpWalker->UpdateMode(0.0f, BGM::eMode_Freewalk));
    EXPECT_FALSE(mpWalker->UpdateMode(0.05f, 7));
    Input(1.0f, 0.0f);
    ASSERT_TRUE(mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk));
    EXPECT_NEAR(mpWalker->mpFreewalkController->mContribution, 0.5f, 1e-6f);
    EXPECT_NE(mpGraph->GetState(), BGM::eState_Inactive);
    EXPECT_FLOAT_EQ(Runtime(Symbol(kSpeedKey)), 1.0805025f);
    const float* step = mpHero->GetAgentProps()->GetKeyValue<float>(Symbol(kStepDistanceKey), true);
    ASSERT_NE(step, nullptr);
    EXPECT_NEAR(*step, 0.05f * 1.1f * 1.0805025f, 1e-6f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_FLOAT_EQ(mpWalker->mpFreewalkController->mContribution, 1.0f);
    EXPECT_EQ(mpWalker->mStillFrames, 0);
}

TEST_F(WalkAnimatorFreewalkDriveTest, StandingStillForTheStillFramesQueuesTheStop) {
    Input(1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    }
    ASSERT_EQ(mpGraph->GetState(), BGM::eState_Looping);
    // Three still frames with the module's default: the third stops.
    Input(0.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_FALSE(StopQueued());
    // One frame of speed starts the count again.
    Input(1.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_EQ(mpWalker->mStillFrames, 0);
    Input(0.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_FALSE(StopQueued());
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_TRUE(StopQueued());
    EXPECT_EQ(mpWalker->mStillFrames, 3);
}

TEST_F(WalkAnimatorFreewalkDriveTest, WithoutSteeringATurnLeansTowardAQuarterOfItsShare) {
    mpWalker->mbSteerWhileWalking = false;
    struct Case {
        float direction; // the player's; the drive turns the other way
        float lean;
    };
    const Case cases[] = {{-45.0f, -25.0f}, {45.0f, 25.0f}, {-5.0f, 0.0f}, {-720.0f, -50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        Input(1.0f, c.direction);
        for (int i = 0; i < 60; ++i) {
            mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
            const float lean = Runtime(Symbol("Walk Animator - Lean In"));
            EXPECT_GE(lean, -100.0f);
            EXPECT_LE(lean, 100.0f);
        }
        EXPECT_NEAR(Runtime(Symbol("Walk Animator - Lean In")), c.lean, 1e-4f);
    }
}

} // namespace walk_animator_freewalk_drive_test
