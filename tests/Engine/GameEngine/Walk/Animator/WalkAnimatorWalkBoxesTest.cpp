// The walk animator's walk-box constraint on a 4 x 4 square of walk boxes: nothing is
// constrained while no mode graph runs; a looping graph walking off the boxes nearly along a
// border is stopped and the border's heading recorded, walking straight into it is not; the
// stop never acts while the edge stop is off; snapping puts the node back onto the boxes.
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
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
#include "GameEngine/Walk/WalkBoxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace walk_animator_walk_boxes_test {

namespace K = WalkAnimatorModuleKeys;
using BGM = BlendGraphManagerInst;

class WalkAnimatorWalkBoxesTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        RegisterBlendGraphTypes();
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
        auto* boxes = new WalkBoxes();
        boxes->AddTri(Vector3(0, 0, 0), Vector3(0, 0, 4), Vector3(4, 0, 4), false);
        boxes->AddTri(Vector3(0, 0, 0), Vector3(4, 0, 4), Vector3(4, 0, 0), false);
        mhBoxes = Handle<WalkBoxes>(CacheLoaded("square.wbox", boxes));
    }
    void TearDown() override {
        mpWalker = nullptr;
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    // One correspondence point; the ease words name windows by bit.
    struct Point {
        float time;
        uint32_t easeOutOpen = 0;
        uint32_t easeOutClose = 0;
        uint32_t easeInOpen = 0;
        uint32_t easeInClose = 0;
        uint32_t flags = 0;
    };

    // Each graph and its animation take names of their own: the cache keeps the first object a
    // name was given and would leave a second one behind.
    Handle<BlendGraph> AddGraph(const std::string& graphName, bool looping,
                                const std::vector<Point>& points) {
        const std::string name = graphName + std::to_string(++mMadeCount);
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

    // The freewalk graph, looping; the agent stands at position.
    BGM* Loop(const Vector3& position) {
        auto* manager = new BlendGraphManager();
        // Loop opens window A halfway; Stop is entered through it and ends at its "Force End".
        constexpr uint32_t kWindowA = BlendGraphFlagBit(1);
        manager->mhFreewalkLoopGraph = AddGraph(
            "loop", true, {{0.0f, 0, 0, kWindowA}, {0.5f, kWindowA}, {1.0f, 0, kWindowA, 0, kWindowA}});
        manager->mhFreewalkStopGraph =
            AddGraph("stop", false,
                     {{0.0f, kWindowA, 0, kWindowA},
                      {0.5f, 0, kWindowA, 0, kWindowA, CorrespondencePoint::eFlag_ForceEnd},
                      {1.0f}});
        HandleBase handle = CacheLoaded("walk" + std::to_string(++mMadeCount) + ".bgm", manager);
        manager->SetSelfHandle(Handle<BlendGraphManager>(handle));
        mpWalker->mpFreewalkController = new PlaybackController();
        BGM* graph = manager->CreateInstance(mpHero, mpWalker->mpFreewalkController, BGM::eMode_Freewalk);
        mpWalker->mpFreewalkController->Play();
        graph->RequestLoop();
        graph->Update(0.1f, 0.1f);
        mpHero->mpNode->SetWorldPosition(position, true);
        return graph;
    }

    Agent* mpHero = nullptr;
    WalkAnimator* mpWalker = nullptr;
    Handle<WalkBoxes> mhBoxes;
    int32_t mMadeCount = 0;
};

TEST_F(WalkAnimatorWalkBoxesTest, WithoutARunningGraphOrWalkBoxesTheProposalPasses) {
    const Vector3 off(9.0f, 0.5f, 9.0f);
    mpHero->GetAgentProps()->SetKeyValue(Symbol(K::kWalkBoxes), mhBoxes);
    EXPECT_EQ(mpWalker->ConstrainToWalkBoxes(off, BGM::eMode_Freewalk), off);
    EXPECT_EQ(mpWalker->ConstrainToWalkBoxes(off, 9), off);
    // A running graph without walk boxes (none on the agent, none in the scene).
    mpHero->GetAgentProps()->SetKeyValue(Symbol(K::kWalkBoxes), Handle<WalkBoxes>());
    BGM* graph = Loop(Vector3(2, 0, 2));
    ASSERT_EQ(graph->GetState(), BGM::eState_Looping);
    EXPECT_EQ(mpWalker->FindWalkBoxes(), nullptr);
    EXPECT_EQ(mpWalker->ConstrainToWalkBoxes(off, BGM::eMode_Freewalk), off);
    EXPECT_FALSE(mpWalker->mbOffWalkBoxes);
}

TEST_F(WalkAnimatorWalkBoxesTest, AProposalOnTheBoxesIsProjectedOntoThem) {
    mpHero->GetAgentProps()->SetKeyValue(Symbol(K::kWalkBoxes), mhBoxes);
    Loop(Vector3(2, 0, 2));
    mpWalker->mbOffWalkBoxes = true;
    const Vector3 onBoxes = mpWalker->ConstrainToWalkBoxes(Vector3(1.0f, 0.5f, 3.0f), BGM::eMode_Freewalk);
    EXPECT_NEAR(onBoxes.x, 1.0f, 1e-5f);
    EXPECT_NEAR(onBoxes.y, 0.0f, 1e-5f);
    EXPECT_NEAR(onBoxes.z, 3.0f, 1e-5f);
    EXPECT_FALSE(mpWalker->mbOffWalkBoxes);
}

TEST_F(WalkAnimatorWalkBoxesTest, OnlyALoopingWalkAlongABorderStops) {
    struct Case {
        const char* name;
        bool edgeStop;
        Vector3 proposal;
        bool stops;
    };
    // The agent at (3.9, 0, 2) by the border x = 4 (a line along z); the edge-stop angle is 20
    // degrees with the module defaults.
    const Case cases[] = {
        {"along the border, 17 degrees off it", true, Vector3(4.05f, 0, 2.5f), true},
        {"along the border backwards", true, Vector3(4.05f, 0, 1.5f), true},
        {"22 degrees off the border", true, Vector3(4.1f, 0, 2.5f), false},
        {"straight into the border", true, Vector3(4.2f, 0, 2.0f), false},
        {"along the border with the edge stop off", false, Vector3(4.05f, 0, 2.5f), false},
    };
    mpHero->GetAgentProps()->SetKeyValue(Symbol(K::kWalkBoxes), mhBoxes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BGM* graph = Loop(Vector3(3.9f, 0, 2));
        ASSERT_EQ(graph->GetState(), BGM::eState_Looping);
        mpWalker->mbStopAtWalkBoxEdges = c.edgeStop;
        mpWalker->mBlockingEdgeHeading = 1.0f;
        mpWalker->ConstrainToWalkBoxes(c.proposal, BGM::eMode_Freewalk);
        EXPECT_TRUE(mpWalker->mbOffWalkBoxes);
        bool stopQueued = false;
        for (int32_t i = 0; i < graph->GetQueue().GetSize(); ++i) {
            stopQueued |= graph->GetQueue()[i] == graph->GetPlaybackData(BGM::ePhase_Stop);
        }
        EXPECT_EQ(stopQueued, c.stops);
        if (c.stops) {
            // The border runs along z: heading 0 or pi.
            EXPECT_NEAR(std::sin(mpWalker->mBlockingEdgeHeading), 0.0f, 1e-6f);
        } else {
            EXPECT_FLOAT_EQ(mpWalker->mBlockingEdgeHeading, 1.0f);
        }
    }
}

TEST_F(WalkAnimatorWalkBoxesTest, SnappingPutsTheNodeBackOntoTheBoxes) {
    mpHero->GetAgentProps()->SetKeyValue(Symbol(K::kWalkBoxes), mhBoxes);
    mpHero->mpNode->SetWorldPosition(Vector3(1.0f, 0.4f, 1.5f), true);
    mpWalker->SnapToWalkBoxes();
    const Vector3 position = mpHero->mpNode->GetWorldPosition();
    EXPECT_NEAR(position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(position.z, 1.5f, 1e-5f);
}

} // namespace walk_animator_walk_boxes_test
