// What the engine's start-up sets up for walking characters: the walk animator's forward drive
// is on after every start-up, whatever a script of an earlier run left it at; "bgm" and "bgh"
// files in the game's folder load through handles by their extensions, a manager's graph
// through the manager's handle; the walk animator's module file is there with its defaults and
// its module set-up is installed. The start-up installs each hook through which other systems
// reach a walking agent's walk animator (finder, hidden state, chore-driven mover, footstep gate,
// IK speed-floor flag, the look-at's pose cache), each answering for the agent's own walk
// animator, and the navigation cameras' reset that chores call.
#include "LifecycleTestSupport.h"
#include "WalkPathGameFiles.h"

#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphWeights.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"

#include <fstream>

namespace lifecycle_test {

class WalkAnimatorStartupTest : public LifecycleFixture {};

TEST_F(WalkAnimatorStartupTest, ForwardDriveIsOnAfterEveryStartup) {
    WalkAnimatorSwitches::SetForwardDrive(false);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_TRUE(WalkAnimatorSwitches::IsForwardDrive());
    WalkAnimatorSwitches::SetForwardDrive(false);
    EXPECT_FALSE(WalkAnimatorSwitches::IsForwardDrive());
    GameEngine::Shutdown();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_TRUE(WalkAnimatorSwitches::IsForwardDrive());
    GameEngine::Shutdown();
}

TEST_F(WalkAnimatorStartupTest, TheWalkAnimatorModuleFileHoldsItsDefaultsOverTheLookAtModule) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    {
        Handle<PropertySet> module{Symbol(WalkAnimatorModuleKeys::kModuleFileName)};
        ASSERT_FALSE(module.IsEmpty());
        PropertySet* set = module.GetObject();
        ASSERT_NE(set, nullptr);
        for (int32_t i = 0; i < WalkAnimatorModuleKeys::kKeyCount; ++i) {
            EXPECT_TRUE(set->ExistKey(WalkAnimatorModuleKeys::GetKey(i), false)) << i + 1;
        }
        const float* walkSpeed = set->GetKeyValue<float>(WalkAnimatorModuleKeys::GetKey(39), false);
        ASSERT_NE(walkSpeed, nullptr);
        EXPECT_FLOAT_EQ(*walkSpeed, 1.0805025f);
        PropertySet* lookAt =
            set->GetKeyValue<PropertySet>(Symbol(WalkAnimatorModuleKeys::kHeadTurnLookAt), false);
        ASSERT_NE(lookAt, nullptr);
        EXPECT_TRUE(
            lookAt->IsMyParent(Handle<PropertySet>(Symbol(Procedural_LookAt::kModuleFileName)), false));
    }
    // Agents inheriting the file get their walk animator from the module set-up.
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_WalkAnimator),
              static_cast<AgentModuleRegistry::ModuleSetup>(&WalkAnimator::CreateObjData));
    GameEngine::Shutdown();
}

namespace walk_animator_startup_test {

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace walk_animator_startup_test

TEST_F(WalkAnimatorStartupTest, ManagersAndGraphsLoadFromTheGameFolderByTheirExtensions) {
    {
        // A one-parameter loop graph, made byte by byte: entries 0 and 1 at speeds 0 and 2; and a
        // manager naming it as its loop graph.
        namespace B = blend_graph_bytes;
        const std::vector<uint8_t> graph = WrittenWithServices([] {
            walk_path_game::RegisterWriterTypes();
            B::GraphBytes bytes;
            bytes.mParameters = {"speed"};
            bytes.mDampening = {0.0f};
            bytes.mEntries = {{0.0f, 0.0f, "", 0.0f, {}}, {2.0f, 0.0f, "", 0.0f, {}}};
            bytes.mGeometryDimensions = 1;
            bytes.mDimensions = 1;
            bytes.mOrder = {0};
            bytes.mLookup1 = {{0.0f, 0}, {2.0f, 1}};
            return B::GraphFile(bytes);
        });
        walk_animator_startup_test::WriteFile(UserFolder() / "walk_loop.bgh", graph);
        const std::vector<uint8_t> manager = WrittenWithServices([] {
            walk_path_game::RegisterWriterTypes();
            B::ManagerBytes bytes;
            bytes.mLoopGraph = "walk_loop.bgh";
            return B::ManagerFile(bytes);
        });
        walk_animator_startup_test::WriteFile(UserFolder() / "walk.bgm", manager);
    }
    // The start-up builds every description again, the blend-graph classes with them.
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    {
        Handle<BlendGraphManager> manager("walk.bgm");
        ASSERT_NE(manager.GetObject(), nullptr) << "the manager did not load";
        BlendGraph* graph = manager.GetObject()->mhFreewalkLoopGraph.GetObject();
        ASSERT_NE(graph, nullptr) << "the manager's loop graph did not load";
        EXPECT_EQ(graph->mVersion, BlendGraph::kCurrentVersion);
        BlendGraphWeights weights;
        weights.Compute(*graph, 0.0f, Vector3(0.5f, 0.0f, 0.0f), false);
        EXPECT_EQ(weights.mSlots.mIndex[0], 0);
        EXPECT_FLOAT_EQ(weights.mSlots.mWeight[0], 0.75f);
        EXPECT_EQ(weights.mSlots.mIndex[1], 1);
        EXPECT_FLOAT_EQ(weights.mSlots.mWeight[1], 0.25f);
    }
    GameEngine::Shutdown();
}

TEST_F(WalkAnimatorStartupTest, TheStartUpInstallsEachHookThatReachesTheWalkAnimator) {
    walk_path_game::HeroGame game;
    ASSERT_TRUE(walk_path_game::WriteStageGame(UserFolder(), game));
    SceneHooks::Get().mpAgentHiddenChanged = nullptr;
    WalkAnimatorLink::SetFinder(nullptr);
    ChoreAgentInst::SetChoreDrivesMoverHook(nullptr);
    FootstepGround::SetForwardWalkGate(nullptr);
    ParticleIKSkeleton::SetWalkFlagQuery(nullptr);
    LookAtWalkAnimatorHooks::Get() = LookAtWalkAnimatorHooks();
    ChoreInst::SetResetNavCamsHook(nullptr);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    Agent* hero = walk_path_game::OpenStageWithHero();
    ASSERT_NE(hero, nullptr);
    for (int frame = 0; frame < 10; ++frame) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    WalkAnimator* walker = WalkAnimator::Find(hero);
    ASSERT_NE(walker, nullptr);
    Agent* plain = Agent::FindGlobal(Symbol("bystander"));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(WalkAnimator::Find(plain), nullptr);

    {
        SCOPED_TRACE("the finder");
        EXPECT_NE(WalkAnimatorLink::Find(*hero), nullptr);
        EXPECT_EQ(WalkAnimatorLink::Find(*plain), nullptr);
    }
    {
        SCOPED_TRACE("the hidden-state hook: hiding the agent stops its walk idle");
        EXPECT_NE(SceneHooks::Get().mpAgentHiddenChanged, nullptr);
        ASSERT_TRUE(walker->mpWalkIdleController);
        ASSERT_TRUE(walker->mpWalkIdleController->IsPlaying());
        hero->SetHidden(true);
        EXPECT_FALSE(walker->mpWalkIdleController->IsPlaying());
        hero->SetHidden(false);
    }
    {
        SCOPED_TRACE("the chore-driven mover hook: the next move is ignored");
        ChoreAgentInst::ChoreDrivesMoverHook hook = ChoreAgentInst::GetChoreDrivesMoverHook();
        ASSERT_NE(hook, nullptr);
        walker->mbIgnoreNextMove = false;
        hook(hero);
        EXPECT_TRUE(walker->mbIgnoreNextMove);
        hook(plain);
    }
    {
        SCOPED_TRACE("the footstep gate: a standing walker may not step, an agent without one may");
        EXPECT_NE(FootstepGround::GetForwardWalkGate(), nullptr);
        EXPECT_FALSE(FootstepGround::MayStep(hero));
        EXPECT_TRUE(FootstepGround::MayStep(plain));
    }
    {
        SCOPED_TRACE("the IK walk flag: the walker's speed floor");
        ParticleIKSkeleton::WalkFlagQuery query = ParticleIKSkeleton::GetWalkFlagQuery();
        ASSERT_NE(query, nullptr);
        for (const bool clamp : {true, false}) {
            walker->mbClampForwardRate = clamp;
            EXPECT_EQ(query(hero), clamp);
        }
        EXPECT_FALSE(query(plain));
    }
    {
        SCOPED_TRACE("the look-at's pose cache: only a walker keeps one, and it holds none yet");
        const LookAtWalkAnimatorHooks& hooks = LookAtWalkAnimatorHooks::Get();
        EXPECT_NE(hooks.mpGetLookAtPose, nullptr);
        EXPECT_NE(hooks.mpStoreLookAtPose, nullptr);
        EXPECT_NE(hooks.mpClearLookAtPose, nullptr);
        EXPECT_TRUE(LookAtWalkAnimatorHooks::HasWalkAnimator(hero));
        EXPECT_FALSE(LookAtWalkAnimatorHooks::HasWalkAnimator(plain));
        EXPECT_EQ(LookAtWalkAnimatorHooks::GetLookAtPose(hero), walker->GetLookAtPose());
        EXPECT_EQ(LookAtWalkAnimatorHooks::GetLookAtPose(plain), nullptr);
    }
    {
        SCOPED_TRACE("the navigation cameras' reset when a flagged chore ends");
        EXPECT_EQ(ChoreInst::GetResetNavCamsHook(), &NavCam::ResetAll);
    }
    GameEngine::Shutdown();
}

// Two questions other systems ask of a walking agent through what the start-up installs: a
// language line asks the walk animator's link whether the agent keeps a mouth idle of its own
// ("Talking Idle" holds one that loads); a style idle that is a chore plays with the walk
// animator's agent remap, so the chore's "Boss" role binds the agent the hero's remap names and
// its default role the hero itself. An agent without a walk animator binds only the default.
TEST_F(WalkAnimatorStartupTest, ALinesMouthAndAStyleIdleChoreReachTheWalkersOwnKeys) {
    walk_path_game::HeroGame game;
    ASSERT_TRUE(walk_path_game::WriteStageGame(UserFolder(), game));
    const std::vector<uint8_t> chore = WrittenWithServices([] {
        RegisterSceneTypes();
        RegisterRuleTypes();
        RegisterAnimationTypes();
        RegisterChoreTypes();
        Chore idle;
        idle.mName = String("boss_idle.chore");
        idle.mLength = 1.0f;
        idle.AddAgent(String("default"));
        idle.AddAgent(String("Boss"));
        return walk_path_game::Written(idle);
    });
    walk_animator_startup_test::WriteFile(UserFolder() / "boss_idle.chore", chore);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    Agent* hero = walk_path_game::OpenStageWithHero();
    ASSERT_NE(hero, nullptr);
    AdvanceFrame(0);
    GameEngine::Loop();
    Agent* plain = Agent::FindGlobal(Symbol("bystander"));
    ASSERT_NE(plain, nullptr);
    WalkAnimatorLink* link = WalkAnimatorLink::Find(*hero);
    ASSERT_NE(link, nullptr);
    {
        SCOPED_TRACE("the link's animation question");
        const Symbol talkingIdle(ActingNames::kTalkingIdleKey);
        struct Case {
            const char* mAnimation; // null: no key
            bool mbKeeps;
        };
        const Case cases[] = {{nullptr, false}, {"walk_idle.anm", true}, {"missing.anm", false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mAnimation != nullptr ? c.mAnimation : "no key");
            if (c.mAnimation != nullptr) {
                AnimOrChore value;
                value.SetAnimation(Handle<Animation>(c.mAnimation));
                hero->GetAgentProps()->SetKeyValue(talkingIdle, value);
            }
            EXPECT_EQ(link->HasAnimOrChoreProperty(talkingIdle), c.mbKeeps);
        }
    }
    {
        SCOPED_TRACE("the style idle's agent remap");
        Map<String, String> remap;
        remap[String("Boss")] = String("bystander");
        hero->GetAgentProps()->SetKeyValue(Symbol(WalkAnimatorModuleKeys::kAgentRemap), remap);
        PropertySet::ProcessPendingCallbacks();
        AnimOrChore idle;
        idle.SetChore(Handle<Chore>("boss_idle.chore"));
        struct Case {
            Agent* mpAgent;
            Agent* mpBoss; // the agent the "Boss" role binds, null for none
        };
        for (const Case& c : {Case{hero, plain}, Case{plain, nullptr}}) {
            SCOPED_TRACE(c.mpAgent->mName.c_str());
            Ptr<PlaybackController> controller =
                ActingPaletteClass::StartIdleController(idle, 5, c.mpAgent, HandleBase(), 0.0f, false);
            ASSERT_TRUE(controller);
            ChoreInst* inst = controller->GetObjData<ChoreInst>(Symbol(), false);
            ASSERT_NE(inst, nullptr);
            Agent* bound[2] = {};
            for (ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
                const String& role = agentInst->GetChoreAgent()->mAgentName;
                bound[role == String("Boss") ? 1 : 0] = agentInst->GetAgent();
            }
            EXPECT_EQ(bound[0], c.mpAgent) << "the default role";
            EXPECT_EQ(bound[1], c.mpBoss) << "the Boss role";
            controller->Kill();
        }
    }
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
