// Chores played in an open scene: how roles bind to agents (remaps, "__skip", scene and audio
// interface names, the chore's own agent), what the controller takes from the chore, what the
// end leaves (render delay, camera layer), resource set-up (clip filters, the blocking start key,
// sub-chores), bone values grouped into compounds on a skeleton whose steady frames take nothing
// from the general heap, and a chore on two agents stepped frame by frame.
#include "Animation/KeyframedValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/PointOfInterestBlocking.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/ScratchAreaForTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace chore_test {
namespace {

// One 1/60 s step, passed for both times of UpdateAll. Thirty steps make half a second, which is
// the spacing of the samples in the stepped tests.
constexpr float kFrame = 1.0f / 60.0f;

// Counts the calls of the hook below. It sits at namespace scope because the hook is a plain
// function address with nowhere to carry a test object, so it must be zeroed before a test or case
// that reads it.
int gNavCamResets = 0;
void CountNavCamReset() {
    ++gNavCamResets;
}

// Shared ground for the playback tests. The render skip count, the nav cam hook and the default
// remap are static engine state that outlives a test, so SetUp and TearDown bring them back to
// known values. The helpers build the open scene and the cached chores that ChoreInst::Create
// works on.
class ChorePlaybackTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        // A skip count left by an earlier chore's end would otherwise be read as this test's
        // result.
        GameEngine::SetRenderSkipFrames(0);
        gNavCamResets = 0;
        ChoreInst::SetResetNavCamsHook(&CountNavCamReset);
    }
    void TearDown() override {
        // Controllers go first, while the hook is still in place and the base fixture's state
        // still stands; a test that stopped at a failed ASSERT may have left some running.
        PlaybackController::KillAll();
        ChoreInst::SetResetNavCamsHook(nullptr);
        // Back to an empty default: with an entry left in it, a later test that passes an empty
        // remap would have its roles renamed.
        ChoreInst::SetDefaultAgentRemap(ChoreInst::Remap());
        ChoreFixture::TearDown();
        // Zeroed last, after the base tear-down, so no delay raised up to this point reaches the
        // next test.
        GameEngine::SetRenderSkipFrames(0);
    }

    // Opens a scene with the given agents (its own agent too) and gives each a float
    // "Brightness" run-time key.
    Scene* OpenScene(const std::string& name, const std::vector<std::string>& agents) {
        Scene* scene = MakeScene(name);
        // The scene's own agent carries the scene's name, file ending included. Roles named after
        // a scene bind to it, and the stepped test hangs its camera track on it.
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const std::string& agent : agents) {
            AddEntry(scene, agent);
        }
        // This merely queues the scene. The scene opens when the pending requests are processed,
        // and the agents are brought up to date after that, so neither IsActive nor Find is of use
        // before those steps.
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive());
        for (const std::string& agent : agents) {
            // The key must exist before a chore plays: the stepped tests dereference GetKeyValue's
            // result directly. Its start value 0 is also what a role that nothing animates is
            // expected to keep. Find's result is used unchecked, so the names must be those added
            // above.
            Find(agent)->GetRuntimeProps()->SetKeyValue<float>(Symbol("Brightness"), 0.0f);
        }
        return scene;
    }
    static ::Agent* Find(const std::string& name) {
        return ::Agent::Find(Symbol(name.c_str()), nullptr, true);
    }

    // A chore in the cache with one agent role per name, each with an agent resource.
    Chore* MakeChore(const std::string& name, const std::vector<std::string>& roles) {
        // Agents and resources are added in pairs, so role i has agent index i and resource index
        // i. With roles {"Bob", "Ann"}, resource 1 is "Ann res", and the next resource a test adds
        // gets index 2. Tests that address resources by number rely on this.
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        for (const std::string& role : roles) {
            const int32_t agent = chore->AddAgent(String(role.c_str()));
            // No type and no object: the resource stands on its own. It still gets a playback
            // controller when its role is set up, so controller counts in the tests include this
            // one.
            const int32_t resource = chore->AddResource(Symbol((role + " res").c_str()), nullptr,
                                                        Chore::kAdd_AgentResource, HandleBase());
            chore->GetAgent(agent)->AddResource(resource);
        }
        // Cached under its name so that handles and resources of other chores can find it. Callers
        // get the plain pointer and do not delete it.
        CacheLoaded(name, chore);
        return chore;
    }

    // The names of the agents the instance's roles bound to ("-" for none), in role order.
    static std::vector<std::string> Bound(const ChoreInst* inst) {
        // A skipped role has no agent instance and so leaves no entry at all, while a role set up
        // without an agent gives "-". The roles {"Bob", "Ann"} with Bob skipped give {"Ann"}, not
        // {"-", "Ann"}.
        std::vector<std::string> out;
        for (const ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
            out.emplace_back(agentInst->GetAgent() != nullptr ? agentInst->GetAgent()->mName.c_str() : "-");
        }
        return out;
    }
};

TEST_F(ChorePlaybackTest, RolesBindThroughRemapsAndSpecialNames) {
    // The two audio agents carry the scene's name in its two forms: whole, "adv_cave", after
    // "audio_music_interface_", and without "adv_", "cave", after "audio_sfxInterface_".
    OpenScene("adv_cave.scene", {"Bob", "Ann", "audio_music_interface_adv_cave", "audio_sfxInterface_cave"});
    struct Case {
        const char* mWhat;
        std::vector<std::string> mRoles;
        // Pairs of role name and replacement. An empty replacement and "__skip" both drop the
        // role.
        std::vector<std::pair<const char*, const char*>> mRemap;
        // Handed to Create: when true, a role whose agent is not found still gets an instance,
        // with no agent in it.
        bool mbWithoutAgent;
        // What Bound must return, in role order and without the skipped roles.
        std::vector<std::string> mBound;
    };
    // Agent lookup ignores case while remap keys do not: role "bob" finds Bob, but a remap keyed
    // "bob" leaves role "Bob" alone. For audio roles the text after the interface prefix is
    // replaced: "audio_music_interface_x" becomes "audio_music_interface_adv_cave", whatever the
    // "x" was.
    const Case cases[] = {
        {"names bind as they are, in any case", {"bob", "Ann"}, {}, false, {"Bob", "Ann"}},
        {"a remap renames the role", {"Bob"}, {{"Bob", "Ann"}}, false, {"Ann"}},
        {"the remap compares exactly", {"Bob"}, {{"bob", "Ann"}}, false, {"Bob"}},
        {"remapped to nothing: skipped", {"Bob", "Ann"}, {{"Bob", ""}}, false, {"Ann"}},
        {"__skip: skipped", {"Bob", "Ann"}, {{"Ann", "__skip"}}, false, {"Bob"}},
        {"a missing agent binds nothing", {"Nobody"}, {}, false, {}},
        {"... unless asked to", {"Nobody"}, {}, true, {"-"}},
        {"a role named like a scene binds the bottom scene's agent",
         {"elsewhere.scene"},
         {},
         false,
         {"adv_cave.scene"}},
        {"an audio interface role takes the scene's name",
         {"audio_music_interface_x"},
         {},
         false,
         {"audio_music_interface_adv_cave"}},
        {"the joined form drops adv_", {"audio_sfxInterface_"}, {}, false, {"audio_sfxInterface_cave"}},
    };
    // Gives every case a chore name of its own, so no case finds the cached chore of the one
    // before.
    int32_t serial = 0;
    for (const Case& test : cases) {
        Chore* chore = MakeChore("case" + std::to_string(serial++) + ".chore", test.mRoles);
        ChoreInst::Remap remap;
        for (const auto& [from, to] : test.mRemap) {
            remap[String(from)] = String(to);
        }
        // The Ptr keeps the controller alive through the checks; a controller without a reference
        // is deleted by the next deletion pass.
        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* inst = ChoreInst::Create(chore, nullptr, 5, &remap, controller, test.mbWithoutAgent, false,
                                            HandleBase(), -1);
        ASSERT_NE(inst, nullptr) << test.mWhat;
        EXPECT_EQ(Bound(inst), test.mBound) << test.mWhat;
        // Create hangs the instance on the controller as object data under the empty Symbol. This
        // is how later tests get from a controller to its instance, and why tests that use Create
        // do not delete the instance themselves.
        EXPECT_EQ(controller->FindObjData(Type<ChoreInst>(), Symbol()), inst) << test.mWhat;
        // Ends this case's playback before the next one binds the same agents.
        controller->Kill();
    }
}

// The chore's own agent stands for the chore itself, so it needs no agent in the scene. It still
// passes through the remap like other roles.
TEST_F(ChorePlaybackTest, TheChoresOwnAgentPlaysWithoutAgentButNotWhenSkipped) {
    OpenScene("own.scene", {"Bob"});
    Chore* chore = MakeChore("own.chore", {});
    // The chore has no other roles, so the own agent gets index 0, which the last check confirms.
    const int32_t own = chore->AddOwnAgent();
    for (const bool skipped : {false, true}) {
        ChoreInst::Remap remap;
        if (skipped) {
            // The own agent's role goes by the chore's name, so that name is the key that skips
            // it.
            remap[String("own.chore")] = String("__skip");
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        // The flag for roles without an agent is false here, yet "-" is expected in the unskipped
        // round: the own agent is exempt from the rule that drops role "Nobody" in the test above.
        ChoreInst* inst =
            ChoreInst::Create(chore, nullptr, 0, &remap, controller, false, false, HandleBase(), -1);
        EXPECT_EQ(Bound(inst), skipped ? std::vector<std::string>{} : std::vector<std::string>{"-"});
        controller->Kill();
    }
    EXPECT_EQ(own, 0);
}

TEST_F(ChorePlaybackTest, TheDefaultRemapStandsInForAnEmptyOne) {
    OpenScene("default.scene", {"Bob", "Ann"});
    Chore* chore = MakeChore("remapped.chore", {"Bob"});
    ChoreInst::Remap fallback;
    fallback[String("Bob")] = String("Ann");
    ChoreInst::SetDefaultAgentRemap(fallback);
    ChoreInst::SetDefaultAgentRemap(ChoreInst::GetDefaultAgentRemap()); // to itself: no change
    // An empty map passed by address, not a null pointer: a remap without entries must count as
    // none given, or role Bob would bind to Bob.
    const ChoreInst::Remap empty;
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(chore, nullptr, 0, &empty, controller, false, false, HandleBase(), -1);
    EXPECT_EQ(Bound(inst), std::vector<std::string>{"Ann"});
    // The instance answers later name queries through the default as well, not just while binding
    // its roles.
    EXPECT_EQ(inst->RemapName(String("Bob"), false), String("Ann"));
    controller->Kill();
}

TEST_F(ChorePlaybackTest, TheControllerTakesNameLengthPriorityAndEndPause) {
    OpenScene("pause.scene", {"Bob"});
    for (const bool endPause : {false, true}) {
        Chore* chore = MakeChore(endPause ? "paused.chore" : "plain.chore", {"Bob"});
        chore->mLength = 3.5f;
        if (endPause) {
            chore->mFlags.mFlags |= Chore::kFlag_EndPause;
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        // The flag starts out opposite to what the chore asks for, so the check below shows that
        // Create both sets and clears it. A controller that began in the right state would pass
        // even if Create left the flag alone.
        controller->mFlags |= endPause ? 0u : PlaybackController::eFlag_EndPause; // cleared when not asked
        ChoreInst::Create(chore, nullptr, 50, nullptr, controller, false, false, HandleBase(), -1);
        EXPECT_EQ(controller->mName, Symbol(chore->mName));
        EXPECT_FLOAT_EQ(controller->mLength, 3.5f);
        EXPECT_EQ(controller->mPriority, 50);
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlag_EndPause) != 0, endPause);
        controller->Kill();
    }
}

TEST_F(ChorePlaybackTest, TheEndRaisesTheRenderDelayAndResetsNavCamsWhenAsked) {
    OpenScene("end.scene", {"Bob"});
    struct Case {
        const char* mWhat;
        // The chore's own render delay, in frames.
        int32_t mDelay;
        uint32_t mFlags;
        // Skip count expected after the end. It is the larger of the chore's delay and, with the
        // nav cam reset flag, 1: delay 0 with the flag gives 1.
        int32_t mSkip;
        int32_t mResets;
    };
    const Case cases[] = {
        {"render delay 3", 3, 0, 3, 0},
        {"no delay", 0, 0, 0, 0},
        {"nav cam reset: at least 1", 0, Chore::kFlag_ResetNavCamsOnExit, 1, 1},
    };
    int32_t serial = 0;
    for (const Case& test : cases) {
        // The skip count is raised by a chore's end, so the 3 of the first case would still stand
        // when the second expects 0.
        GameEngine::SetRenderSkipFrames(0);
        gNavCamResets = 0;
        Chore* chore = MakeChore("end" + std::to_string(serial++) + ".chore", {"Bob"});
        // Three frames at 1/60 s. The ten updates below run well past the end, so the clean-up has
        // happened by the time of the checks.
        chore->mLength = 0.05f;
        chore->mRenderDelay = test.mDelay;
        chore->mFlags.mFlags |= test.mFlags;
        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* inst =
            ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
        // Taken after Create, so it includes this instance; the end must bring it down by exactly
        // one.
        const int32_t count = ChoreInst::GetInstanceCount();
        controller->Play();
        for (int32_t frame = 0; frame < 10; ++frame) {
            // Controllers move their clocks first and the chore instances follow, so an instance
            // sees this frame's state of its controller.
            PlaybackController::UpdateAll(kFrame, kFrame);
            ChoreInst::UpdateAll();
        }
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u) << test.mWhat;
        // The instance has left the global list but is still there to be asked: the controller,
        // held by the Ptr above, keeps it as object data.
        EXPECT_FALSE(inst->IsInGlobalList()) << test.mWhat;
        EXPECT_EQ(ChoreInst::GetInstanceCount(), count - 1) << test.mWhat;
        // The agent instance stays in the list after the end; what it drops is its hold on the
        // scene agent.
        EXPECT_EQ(inst->GetAgentInsts()[0]->GetAgent(), nullptr) << "the agent was let go";
        EXPECT_EQ(GameEngine::GetRenderSkipFrames(), test.mSkip) << test.mWhat;
        EXPECT_EQ(gNavCamResets, test.mResets) << test.mWhat;
    }
}

// An instance destroyed while it still holds its controller kills it and deletes the
// controllers nobody references; destroyed in a deletion pass (it is object data of a
// controller that goes, holding another), the pass takes that one and every later one safely.
TEST_F(ChorePlaybackTest, DestroyingAnInstanceKillsItsControllerAndDeletesTheUnreferenced) {
    OpenScene("gone.scene", {"Bob"});
    Chore* chore = MakeChore("gone.chore", {"Bob"});
    MetaClassDescription* instType = GetMetaClassDescription<ChoreInst>();
    {
        // This reference lasts to the end of the block, so the controller can still be asked for
        // its Done flag after the instance is gone.
        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
        controller->Play();
        new PlaybackController(); // nobody holds it
        const int32_t count = PlaybackController::GetCount();
        // Taking the data off the controller hands it to the test. Deleted while still attached,
        // the instance would be left on the controller as a dangling pointer.
        void* inst = controller->TakeObjData(instType, Symbol());
        ASSERT_NE(inst, nullptr);
        MetaClassDescription::Delete(instType, inst);
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        // The held controller survives with its Done flag set, because the Ptr still refers to it.
        // The drop of one is the controller created with no holder.
        EXPECT_EQ(PlaybackController::GetCount(), count - 1) << "the unreferenced controller went";
    }
    // The block's Ptr is gone by now. Clearing what it held gives the rounds below a steady count
    // to start from.
    PlaybackController::DeleteUnreferenced();
    // Both routes that delete controllers are tried: the pass asked for directly and the one
    // inside the per-frame update.
    for (const bool perFrame : {false, true}) {
        SCOPED_TRACE(perFrame ? "UpdateAll" : "DeleteUnreferenced");
        const int32_t before = PlaybackController::GetCount();
        // No Ptr on purpose: the pass must find this controller unreferenced and delete it, and
        // the instance with it, in the middle of its walk.
        auto* owner = new PlaybackController();
        auto* inst = static_cast<ChoreInst*>(MetaClassDescription::New(instType));
        // From here on the instance belongs to the owner and goes when the owner goes.
        ASSERT_TRUE(owner->AddObjData(instType, Symbol(), inst));
        // The walk's next controller is held by nobody, the one after it only by the instance.
        new PlaybackController();
        // The temporary Ptr ends with this statement, leaving the instance as the sole holder.
        // Deleting the owner therefore frees a controller further along the list being walked.
        inst->SetController(Ptr<PlaybackController>(new PlaybackController()));
        new PlaybackController();
        if (perFrame) {
            PlaybackController::UpdateAll(kFrame, kFrame);
        } else {
            PlaybackController::DeleteUnreferenced();
        }
        // Four controllers were made: the owner, two held by nobody and the one held by the
        // instance. All four must go in a single pass, so the count is back at its start.
        EXPECT_EQ(PlaybackController::GetCount(), before);
    }
}

TEST_F(ChorePlaybackTest, ResourcesSetUpAsFiltersAndRulesAllow) {
    OpenScene("filter.scene", {"Bob"});
    Chore* chore = MakeChore("filtered.chore", {"Bob"});
    ChoreAgent* role = chore->GetAgent(0);
    for (const char* name : {"wave", "nod"}) {
        // The role's own "Bob res" has index 0, so wave becomes 1 and nod 2.
        const int32_t index =
            chore->AddResource(Symbol(name), nullptr, Chore::kAdd_AgentResource, HandleBase());
        role->AddResource(index);
    }
    chore->AddResource(Symbol("disabled"), nullptr, Chore::kAdd_AgentResource, HandleBase());
    // Index 3 is the resource just added. It belongs to the role like the others, so its absence
    // from the counts comes from being disabled and not from being unlisted.
    chore->GetResource(3)->SetEnabled(false);
    role->AddResource(3);

    struct Case {
        const char* mWhat;
        // When false no filter is set on the instance at all, which differs from setting an empty
        // one.
        bool mbFilter;
        bool mbListed;
        bool mbExclusive;
        // Controllers expected on the agent instance. Three stands for "Bob res", wave and nod.
        int32_t mControllers;
    };
    const Case cases[] = {
        {"no filter: every enabled resource", false, false, false, 3},
        {"an entry listing only wave", true, true, false, 1},
        {"not listed, exclusive mode: every resource", true, false, true, 3},
        {"not listed, not exclusive: nothing", true, false, false, 0},
    };
    for (const Case& test : cases) {
        PerAgentClipResourceFilter filter;
        // This flag on the whole filter decides for agents without an entry: true lets their
        // resources through, false blocks them. The entry below has a flag of the same name for
        // its own resource list.
        filter.mbExclusiveMode = test.mbExclusive;
        if (test.mbListed) {
            ClipResourceFilter only;
            only.mResources.insert(Symbol("wave"));
            // Non-exclusive makes the list name what may play, so wave passes while nod and "Bob
            // res" do not.
            only.mbExclusiveMode = false;
            // Written in another case than the role "Bob". The expected single controller proves
            // the match: an agent taken as unlisted would get none here.
            filter.mIncludedAgents[String("BOB")] = only;
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        // Built by hand because Create takes no clip filter. Chore, controller and filter must all
        // be in place before CreateAgentInst, since that call sets up the resources and so applies
        // the filter.
        auto* inst = new ChoreInst();
        inst->SetChore(Handle<Chore>(chore->GetOwnCacheRecord()));
        inst->SetController(controller);
        if (test.mbFilter) {
            inst->SetClipFilter(&filter);
        }
        ChoreAgentInst* agentInst = inst->CreateAgentInst(role, Find("Bob"), nullptr);
        // An agent instance is made even if the filter blocks every resource, as in the last case,
        // where it has no controllers.
        ASSERT_NE(agentInst, nullptr);
        EXPECT_EQ(static_cast<int32_t>(agentInst->GetResourceControllers().size()), test.mControllers)
            << test.mWhat;
        for (const Ptr<PlaybackController>& own : agentInst->GetResourceControllers()) {
            // A resource's controller is a child of the chore's and is driven from outside: the
            // chore decides its time, so it does not run its own clock.
            EXPECT_EQ(own->mpParent.Get(), controller.Get());
            EXPECT_NE(own->mFlags & PlaybackController::eFlag_ExternallyDriven, 0u);
            // No "time" curve: it follows the chore's time.
            EXPECT_NE(own->mFlags & PlaybackController::eFlag_SyncToParent, 0u);
        }
        // This instance was not added to the controller as object data, so the test deletes it.
        // The filter lies on the stack of the same loop round and outlives it.
        delete inst;
        controller->Kill();
    }
}

// A rule that never holds: it has a condition and its runtime set marks it inactive.
void MakeFailing(Rule& rule) {
    // Both rules of the test below get this same cached set, so one inactive mark serves them
    // both.
    Handle<PropertySet> runtime = PropertySetCache::GetOrCreateCached(Symbol("chore_playback_rule_state"));
    runtime.GetObject()->SetKeyValue<bool>(Rule::kInactiveKey, true);
    rule.SetRuntimeSet(runtime);
    // Indexing creates the item in place and the reference fills it in. With no item the rule
    // would be empty, like the rules of the roles that bind freely in the other tests.
    LogicGroup::LogicItem& item = rule.mConditions.mItems[String("Game Logic")];
    item.mName = String("Game Logic");
    item.SetKeyValue(Symbol("gate"), 1);
}

TEST_F(ChorePlaybackTest, RulesThatDoNotHoldSkipTheRoleOrTheResource) {
    OpenScene("rules.scene", {"Bob", "Ann"});
    Chore* chore = MakeChore("ruled.chore", {"Bob", "Ann"});
    const int32_t extra =
        chore->AddResource(Symbol("extra"), nullptr, Chore::kAdd_AgentResource, HandleBase());
    // Ann's role now has two resources, "Ann res" at index 1 and this one at index 2.
    chore->GetAgent(1)->AddResource(extra);
    // One failing rule sits on a role and the other on a resource. The first drops all of Bob,
    // although he stands in the scene; the second costs Ann a single resource.
    MakeFailing(chore->GetAgent(0)->mAgentEnabledRule);
    MakeFailing(*chore->GetResource(extra)->GetEnabledRule());
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    EXPECT_EQ(Bound(inst), std::vector<std::string>{"Ann"});
    // Index 0 is Ann's instance although her role index is 1, because the skipped role leaves no
    // entry.
    EXPECT_EQ(inst->GetAgentInsts()[0]->GetResourceControllers().size(), 1u) << "Ann's own resource only";
    controller->Kill();
}

TEST_F(ChorePlaybackTest, JointAndPoseValuesTakeTheirResourceGroupWeights) {
    OpenScene("groups.scene", {"Bob"});
    ::Agent* bob = Find("Bob");
    // Joint order sets the order of a pose's weight table: root, arm, leg. Root belongs to "arms"
    // by 0.4 only, which gives the partial weights in the cases.
    auto* skeleton = new Skeleton();
    const std::pair<const char*, std::vector<std::pair<const char*, float>>> joints[] = {
        {"root", {{"arms", 0.4f}}}, {"arm", {{"arms", 1.0f}}}, {"leg", {{"legs", 1.0f}}}};
    for (const auto& [name, groups] : joints) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
        for (const auto& [group, weight] : groups) {
            entry.mResourceGroupMembership[Symbol(group)] = weight;
        }
        skeleton->mEntries.Push(entry);
    }
    Handle<Skeleton> handle(CacheLoaded("groups.skl", skeleton));
    // The weights come from the skeleton of the bound agent, so Bob must have his instance before
    // a value is added.
    ASSERT_NE(skeleton->CreateInstance(bob, bob->mpNode.Get(), handle), nullptr);
    // A bare role outside any chore: AddValue is called directly, and the role's name is enough
    // for it here.
    ChoreAgent role;
    role.mAgentName = String("Bob");

    // What the entry's weights are: "unit", a single weight, a per-joint table, or "refused".
    struct Case {
        const char* mWhat;
        const char* mJoint; // null: a pose value
        std::vector<std::pair<const char*, float>> mInclude;
        std::vector<float> mWeights; // empty: refused; {1}: unit weights
    };
    // A joint's weight is the sum over the groups of its membership times the resource's share,
    // with 1 or more counting as full. Root in "arms" at 0.5 gives 0.4 x 0.5 = 0.2, and its
    // missing "legs" adds nothing. In the last case root gets 0.4 x 2.5 = 1, arm 2.5 and leg 1, so
    // the whole pose is at unit weight. The four-entry table is the three joints and one zero
    // after them.
    const Case cases[] = {
        {"a joint fully in the groups: unit weight", "arm", {{"arms", 1.0f}}, {1.0f}},
        {"a joint partly in: its share", "root", {{"arms", 1.0f}}, {0.4f}},
        {"weights add across groups", "root", {{"arms", 0.5f}, {"legs", 1.0f}}, {0.2f}},
        {"a joint outside the groups: refused", "leg", {{"arms", 1.0f}}, {}},
        {"a joint the skeleton lacks: refused", "tail", {{"arms", 1.0f}}, {}},
        {"a pose: one weight per joint", nullptr, {{"arms", 1.0f}}, {0.4f, 1.0f, 0.0f, 0.0f}},
        {"a pose of no joint: refused", nullptr, {{"wings", 1.0f}}, {}},
        {"a pose fully covered: unit weights", nullptr, {{"arms", 2.5f}, {"legs", 1.0f}}, {1.0f}},
    };
    for (const Case& test : cases) {
        ChoreAgentInst inst;
        inst.SetAgent(&role, bob);
        ChoreResource resource;
        for (const auto& [group, weight] : test.mInclude) {
            resource.mResourceGroupInclude[Symbol(group)] = weight;
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        // A hand-filled context that stands for what resource set-up passes along: who plays,
        // which resource's group shares apply and which controller drives the value.
        ChoreResourceSetupContext context;
        context.mpAgentInst = &inst;
        context.mpResource = &resource;
        context.mpController = controller.Get();
        AnimationValueInterfaceBase* value = nullptr;
        if (test.mJoint != nullptr) {
            // For a joint value the value's name is the joint's name; that is what finds the
            // joint, or fails to, as with "tail".
            value =
                Base(MakeKeys<Transform>(test.mJoint, ChoreAgentInst::kKind_Joint, {{0.0f, Transform()}}));
        } else {
            value = new SkeletonPoseCompoundValue();
            value->mName = Symbol("SkeletonPose");
            value->SetValueKind(ChoreAgentInst::kKind_SkeletonPose);
        }
        // Marks the value as belonging to the animation that takes it, so a taken value is not
        // deleted by the test.
        value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
        Ptr<AnimationValueInterfaceBase> slot(value);
        // False means the resource's groups give the value no weight at all, or the skeleton has
        // no such joint.
        const bool taken = inst.AddValue(context, slot);
        EXPECT_EQ(taken, !test.mWeights.empty()) << test.mWhat;
        if (!taken) {
            delete value;
            continue;
        }
        AnimationMixerBase* mixer = inst.GetAnimation().mValues[0]->GetAnimationMixer();
        ASSERT_NE(mixer, nullptr);
        // Nothing has been updated since the value was added, so its entry is still on the mixer's
        // pending list.
        ASSERT_NE(mixer->GetFirstPending(), nullptr);
        const float* weights = mixer->GetFirstPending()->mpWeights;
        if (test.mWeights == std::vector<float>{1.0f}) {
            // Compares addresses, not numbers: full weight must use the shared unit table and not
            // a private table filled with ones.
            EXPECT_EQ(weights, UnitBoneWeights) << test.mWhat;
            continue;
        }
        ASSERT_NE(weights, UnitBoneWeights) << test.mWhat;
        // A per-joint table must start on a 32-byte boundary; a single weight needs no more than a
        // float's alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(weights) % (test.mWeights.size() > 1 ? 32u : 4u), 0u);
        for (size_t i = 0; i < test.mWeights.size(); ++i) {
            EXPECT_FLOAT_EQ(weights[i], test.mWeights[i]) << test.mWhat << " joint " << i;
        }
    }
}

// Bone values of an animation played through a chore or through the animation manager reach the
// skeleton as one compound per controller; the frames of the skeleton playing them take nothing
// from the general heap.
TEST_F(ChorePlaybackTest, BoneValuesPlayAsOneCompoundAndSteadyFramesTakeNothingFromTheHeap) {
    OpenScene("bones.scene", {"Bob"});
    ::Agent* bob = Find("Bob");
    auto* skeleton = new Skeleton();
    for (const char* name : {"hip", "knee", "foot"}) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
        // Read before the push, so each joint hangs on the one before it: hip gets -1 and is the
        // root, knee gets 0 and foot gets 1.
        entry.mParentIndex = skeleton->mEntries.GetSize() - 1;
        entry.mLocalPos = Vector3(1.0f, 0.0f, 0.0f);
        skeleton->mEntries.Push(entry);
    }
    Handle<Skeleton> handle(CacheLoaded("bones.skl", skeleton));
    SkeletonInstance* instance = skeleton->CreateInstance(bob, bob->mpNode.Get(), handle);
    ASSERT_NE(instance, nullptr);
    // The knee turns a quarter about z over the second; the foot holds still.
    const float half = std::sqrt(0.5f);
    auto* bend = new Animation();
    bend->mLength = 1.0f;
    constexpr uint32_t kBone = AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    // The value is named after its joint. Hip gets no value, so two of the three joints are
    // animated.
    bend->AddValue(Base(MakeKeys<Transform>(
        "knee", ChoreAgentInst::kKind_Joint,
        {{0.0f, Transform(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f))},
         {1.0f, Transform(Quaternion(0.0f, 0.0f, half, half), Vector3(1.0f, 0.0f, 0.0f))}},
        kBone)));
    bend->AddValue(Base(
        MakeKeys<Transform>("foot", ChoreAgentInst::kKind_Joint,
                            {{0.0f, Transform(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f))}}, kBone)));
    // Cached before the chore asks for it: the resource below names the animation by this same
    // name.
    CacheLoaded("bend.anm", bend);
    // Not made with MakeChore, which would add an extra resource of its own to the role.
    auto* chore = new Chore();
    chore->mName = String("bend.chore");
    chore->mLength = 1.0f;
    const int32_t role = chore->AddAgent(String("Bob"));
    const int32_t resource = chore->AddResource(Symbol("bend.anm"), Type<Animation>(), 0, HandleBase());
    chore->GetResource(resource)->mResLength = 1.0f;
    chore->GetResource(resource)->mControlAnimation.Clear(); // follows the chore's time
    chore->GetAgent(role)->AddResource(resource);
    CacheLoaded("bend.chore", chore);

    // A power of two, so summing the steps brings no rounding error. At most 4 + 3 x 10 = 34
    // updates run before the kill, about half a second, so the one-second animation does not end
    // during the measurement.
    constexpr float kStep = 1.0f / 64.0f;
    // One whole engine frame in the order its parts depend on: clock, controllers, chores, mixers,
    // and last the skeleton, which builds its pose from what the others left.
    const auto frame = [instance] {
        GameEngine::AdvanceFrameTime();
        PlaybackController::UpdateAll(kStep, kStep);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        instance->Update(false, true);
    };
    // Declared outside the loop, so both routes share one scratch area and its creation falls in
    // no measured window.
    test::ScratchAreaForTest scratch;
    for (const bool throughChore : {true, false}) {
        SCOPED_TRACE(throughChore ? "through a chore" : "through the animation manager");
        Ptr<PlaybackController> controller(new PlaybackController());
        if (throughChore) {
            ASSERT_NE(
                ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1),
                nullptr);
        } else {
            // On this route there is no chore to give the controller its length, so it is copied
            // from the animation by hand.
            controller->mLength = bend->mLength;
            AnimationManager* manager = AnimationManager::Get(bob, true);
            ASSERT_NE(manager, nullptr);
            ASSERT_GT(manager->AddAnimation(controller, bend, 0xF, HandleBase()), 0);
        }
        // Both bones reach the skeleton's pose mixer as one entry of the controller.
        AnimationMixerBase* poseMixer = instance->GetPoseMixer();
        ASSERT_NE(poseMixer, nullptr);
        // Two bone values went in, but one entry is expected. Active and pending are added because
        // the entry may be on either list before the first frame.
        ASSERT_EQ(poseMixer->GetActiveCount() + poseMixer->GetPendingCount(), 1);
        controller->Play();
        // Warm-up: first-time work of a fresh playback may allocate, and just the steady frames
        // after it are held to zero.
        for (int32_t i = 0; i < 4; ++i) {
            frame();
        }
        // A frame that allocates does so in every window; another thread's allocation spoils one.
        int64_t allocations = -1;
        // Starts at -1 so that the first window always runs. The loop stops at the first window
        // without allocations and fails the test only if all three had some.
        for (int32_t window = 0; window < 3 && allocations != 0; ++window) {
            EngineHeap::BeginPeakMeasure();
            for (int32_t i = 0; i < 10; ++i) {
                frame();
            }
            // Read before the measuring ends.
            allocations = EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
        }
        EXPECT_EQ(allocations, 0);
        // The knee turns a quarter, half of pi, in one second, so the angle grows by pi/2 per
        // second. At 0.2 s it is about 0.31 rad, or 18 degrees.
        const float angle = 0.5f * 3.14159265f * controller->mCurrentTime;
        const Quaternion knee = instance->GetNodeEntry(1)->mpNode->GetLocalTransform().mRot;
        // Guards the check below: at time 0 the expected turn is none, and a skeleton that nothing
        // moved would pass. At least 14 updates have run, about 0.2 s.
        EXPECT_GT(controller->mCurrentTime, 0.15f);
        // A quaternion and its negative are the same rotation, hence the absolute value. A dot
        // product of 1 means equal rotations. Entry 1 is the knee.
        EXPECT_NEAR(std::fabs(Quaternion::Dot(
                        knee, Quaternion(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f)))),
                    1.0f, 1e-4f);

        controller->Kill();
        // The killed controller's entry leaves the mixer with the next frame. The second route
        // needs the mixer empty, or its count of one entry would be wrong.
        frame();
        EXPECT_EQ(poseMixer->GetActiveCount() + poseMixer->GetPendingCount(), 0);
    }
}

TEST_F(ChorePlaybackTest, ABlockingCurveStartsWhereTheAgentStandsInACopy) {
    OpenScene("block.scene", {"Bob"});
    ::Agent* bob = Find("Bob");
    Transform placed;
    placed.mTrans = Vector3(3.0f, 0.0f, -2.0f);
    // Placed before the instance is created, because the start key is written while the resource
    // is set up.
    bob->mpNode->SetWorldTransform(placed, true);
    // The two ways to get a start key: with a first key at 0.5 a new key goes in at time 0, and
    // with a first key at 0 that key's value is replaced.
    for (const float firstKey : {0.5f, 0.0f}) {
        Chore* chore = MakeChore(firstKey > 0.0f ? "late.chore" : "early.chore", {"Bob"});
        String name("Bob blocking");
        const int32_t index =
            chore->AddResource(Symbol(name), nullptr, Chore::kAdd_AgentResource, HandleBase());
        ChoreResource* blocking = chore->GetResource(index);
        // Both flags together ask for the edit: the resource is a blocking one and it starts from
        // the agent's place.
        blocking->mFlags.mFlags |=
            ChoreResource::kFlag_Blocking | ChoreResource::kFlag_StartFromAgentTransform;
        Transform key;
        // Far from where Bob stands, so a start key that kept the curve's own value would be
        // noticed.
        key.mTrans = Vector3(9.0f, 9.0f, 9.0f);
        auto* curve = MakeKeys<Transform>("", ChoreAgentInst::kKind_Mover, {{firstKey, key}, {2.0f, key}});
        curve->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        blocking->mControlAnimation.AddValue(Base(curve));
        chore->GetAgent(0)->AddResource(index);

        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* inst =
            ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
        ASSERT_EQ(inst->GetAgentInsts().size(), 1u);
        // Asks by the chore's curve for the value this agent instance really offers to the mixers.
        auto* offered =
            dynamic_cast<KeyframedValue<Transform>*>(inst->GetAgentInsts()[0]->GetOfferedValue(Base(curve)));
        ASSERT_NE(offered, nullptr);
        ASSERT_NE(offered, curve) << "the chore's own curve is not edited";
        // A late first key: 0.5 and 2 plus the new one at 0 make three. An early one: the key at 0
        // is rewritten and the count stays two.
        ASSERT_EQ(offered->mSamples.GetSize(), firstKey > 0.0f ? 3 : 2);
        EXPECT_FLOAT_EQ(offered->mSamples[0].mTime, 0.0f);
        EXPECT_EQ(offered->mSamples[0].mValue.mTrans, placed.mTrans);
        // The chore sits in the cache and other instances may play it, so its curve must keep its
        // two keys and their values.
        EXPECT_EQ(curve->mSamples.GetSize(), 2);
        EXPECT_EQ(curve->mSamples[0].mValue.mTrans, key.mTrans);
        controller->Kill();
    }
}

TEST_F(ChorePlaybackTest, ASubChoreBindsItsRoleByNameOrElseDefault) {
    OpenScene("nest.scene", {"Bob", "Alice"});
    // The inner chore lists "default" first, so Bob's result shows that a name match beats the
    // order of the roles.
    Chore* sub = MakeChore("sub.chore", {"default", "Bob"});
    Chore* outer = MakeChore("outer.chore", {"Bob", "Alice"});
    const int32_t index = outer->AddResource(Symbol("sub.chore"), Type<Chore>(), 0, HandleBase());
    ASSERT_FALSE(outer->GetResource(index)->mhObject.IsEmpty());
    ASSERT_EQ(outer->GetResource(index)->mhObject.GetObject(), sub);
    // One resource shared by two roles. Each role sets up its own controller and its own inner
    // instance for it.
    outer->GetAgent(0)->AddResource(index);
    outer->GetAgent(1)->AddResource(index);

    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(outer, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    ASSERT_EQ(inst->GetAgentInsts().size(), 2u);
    std::vector<std::string> subRoles;
    for (ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
        PlaybackController* own = nullptr;
        for (const Ptr<PlaybackController>& candidate : agentInst->GetResourceControllers()) {
            // The role also has its plain resource from MakeChore, so the sub-chore's controller
            // is picked out by name.
            if (candidate->mName == Symbol("sub.chore")) {
                own = candidate.Get();
            }
        }
        ASSERT_NE(own, nullptr);
        auto* inner = static_cast<ChoreInst*>(own->FindObjData(Type<ChoreInst>(), Symbol()));
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->GetParent(), inst);
        // The inner instance belongs to one outer role and binds a single inner role to it,
        // although the inner chore has two.
        ASSERT_EQ(inner->GetAgentInsts().size(), 1u);
        subRoles.emplace_back(inner->GetAgentInsts()[0]->GetChoreAgent()->mAgentName.c_str());
        // The agent is taken over from the outer role and not looked up by the inner role's name;
        // there is no agent called "default".
        EXPECT_EQ(inner->GetAgentInsts()[0]->GetAgent(), agentInst->GetAgent());
    }
    // In the order of the outer roles: Bob finds "Bob", and Alice, who has no role in the inner
    // chore, falls back to "default".
    EXPECT_EQ(subRoles, (std::vector<std::string>{"Bob", "default"}));
    controller->Kill();
}

// Two agents play one chore for 120 frames at 1/60 s: Ann's resource holds its animation at half
// its length through a "time" curve of 0.5, Bob's follows the chore's time; an additive curve of
// 0.25 sets its controller's mix to 0.75; the scene agent's "Active Camera" track pushes a camera
// layer, popped at the end, when the render delay rises to the chore's. Ann's resource also
// carries root motion (played at its held time) and a blocking offset (played at the chore's
// time) composed in front of it; Bob's point-of-interest resource turns him towards a point
// that moves along a line.
struct Frame {
    // Ann's "Brightness", which stays at one value because her resource's time is held.
    float mAnn;
    float mBob;
    // Ann's root motion with the blocking offset composed in front of it.
    Transform mAnnMover;
    Quaternion mBobFacing;
    // Compares member by member with exact float equality, which lets two runs be checked for
    // identical results and not merely close ones.
    bool operator==(const Frame&) const = default;
};

// 90 degrees about Y: turns +Z onto +X.
const Quaternion kQuarterTurnY(0.0f, 0.70710677f, 0.0f, 0.70710677f);

// The agent instance's mover mixer of the given mode, evaluated at full weight.
ComputedValue<Transform> MoverOf(ChoreAgentInst* inst, uint32_t mode) {
    ComputedValue<Transform> record;
    // Curves of the mover name can differ in kind and mode, so both are part of the search. Ann's
    // movement is asked for with mode 0, Bob's turn with the MixMode1 flag.
    AnimationValueInterfaceBase* mixer = inst->GetAnimation().FindValue(
        Symbol(ChoreAgentInst::kMoverTransformName), Type<Transform>(), ChoreAgentInst::kKind_Mover, mode);
    // EXPECT and not ASSERT, because an ASSERT needs a function that returns void. The guard below
    // then returns a default record when the mixer is missing.
    EXPECT_NE(mixer, nullptr);
    if (mixer != nullptr) {
        mixer->ComputeValue(&record, nullptr, 0.0f, UnitBoneWeights);
    }
    return record;
}

// Adds one complete chore run that can be repeated within a test.
class ChoreSteppedTest : public ChorePlaybackTest {
protected:
    // Builds scene, chore and curves anew and returns the samples taken at frames 0, 30, 60 and
    // 90. Cached names come from the scene's name, so a second run under another name does not
    // meet the first one's objects.
    std::vector<Frame> Run(const std::string& sceneName) {
        // The run before left at least 3 here, which would satisfy the check at the end without
        // this chore doing anything.
        GameEngine::SetRenderSkipFrames(0);
        Scene* scene = OpenScene(sceneName, {"Ann", "Bob"});
        const size_t layersBefore = scene->GetCameraLayers().size();

        // Brightness 2t over 4 s.
        auto* glow = new Animation();
        glow->mLength = 4.0f;
        glow->AddValue(Base(MakeKeys<float>("Brightness", 5, {{0.0f, 0.0f}, {4.0f, 8.0f}})));
        CacheLoaded(sceneName + "_glow.anm", glow);

        auto* chore = new Chore();
        chore->mName = String((sceneName + ".chore").c_str());
        chore->mLength = 2.0f;
        chore->mRenderDelay = 3;
        CacheLoaded(sceneName + ".chore", chore);
        const Symbol glowName((sceneName + "_glow.anm").c_str());
        // The roles are added in the order Ann, Bob, scene. The agent instances follow it, and the
        // indices 0, 1 and 2 below depend on it.
        const int32_t ann = chore->AddAgent(String("Ann"));
        const int32_t bob = chore->AddAgent(String("Bob"));
        const int32_t stage = chore->AddAgent(String(sceneName.c_str()));
        // Ann: held at 0.5 of its length; an additive curve of 0.25.
        const int32_t held = chore->AddResource(glowName, Type<Animation>(), 0, HandleBase());
        ChoreResource* heldResource = chore->GetResource(held);
        heldResource->mResLength = 4.0f;
        // Cleared so that the resource holds just the curves added below, with this "time" curve
        // as the one that counts.
        heldResource->mControlAnimation.Clear();
        // A "time" curve gives a fraction of the resource's length: 0.5 of 4 s holds the animation
        // at 2 s, where the brightness is 4.
        heldResource->mControlAnimation.AddValue(
            Base(MakeKeys<float>("time", 1, {{0.0f, 0.5f}, {2.0f, 0.5f}})));
        // Takes its share off the controller's mix: 1 - 0.25 = 0.75, checked at every sample.
        auto* additive = MakeKeys<float>("", 1, {{0.0f, 0.25f}});
        additive->mName = Symbol(ChoreAgentInst::kAdditiveMixName);
        heldResource->mControlAnimation.AddValue(Base(additive));
        // Root motion (0, 0, 2t) over the resource's time; a blocking offset, a quarter turn
        // about Y and (1 + t, 0, 0) over the chore's time.
        auto* rootMotion = MakeKeys<Transform>(
            "", ChoreAgentInst::kKind_Mover,
            {{0.0f, Transform()}, {4.0f, Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 8.0f))}});
        rootMotion->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        heldResource->mControlAnimation.AddValue(Base(rootMotion));
        // Same name as the root motion but of the control kind, which is what keeps the two apart.
        // It follows the chore's clock, whereas the root motion is read at the held time.
        auto* offset = MakeKeys<Transform>("", ChoreAgentInst::kKind_Control,
                                           {{0.0f, Transform(kQuarterTurnY, Vector3(1.0f, 0.0f, 0.0f))},
                                            {2.0f, Transform(kQuarterTurnY, Vector3(3.0f, 0.0f, 0.0f))}},
                                           AnimationValueInterfaceBase::eValueFlag_Additive);
        offset->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        heldResource->mControlAnimation.AddValue(Base(offset));
        chore->GetAgent(ann)->AddResource(held);
        // Bob: follows the chore.
        const int32_t follows = chore->AddResource(glowName, Type<Animation>(), 0, HandleBase());
        chore->GetResource(follows)->mResLength = 4.0f;
        // With no "time" curve the resource follows the chore, so Bob's brightness is 2t while
        // Ann's stands still.
        chore->GetResource(follows)->mControlAnimation.Clear();
        chore->GetAgent(bob)->AddResource(follows);
        // Bob's blocking starts where he stands: his instance edits a copy, never the chore.
        const int32_t blocking =
            chore->AddResource(Symbol("Bob blocking"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        ChoreResource* blockingResource = chore->GetResource(blocking);
        blockingResource->mFlags.mFlags |=
            ChoreResource::kFlag_Blocking | ChoreResource::kFlag_StartFromAgentTransform;
        // The first key is late, at 0.5, so a start key has to be inserted while Bob's resource is
        // set up.
        auto* path =
            MakeKeys<Transform>("", ChoreAgentInst::kKind_Mover, {{0.5f, Transform()}, {2.0f, Transform()}});
        path->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        blockingResource->mControlAnimation.AddValue(Base(path));
        chore->GetAgent(bob)->AddResource(blocking);
        // Bob's point of interest moves from (1, 2, 13) to (11, 2, 3) over 2 s.
        // (Its object is cached once: the name is the same in both runs.)
        if (!mbPointOfInterestCached) {
            CacheLoaded("Bob POI Blocking", new PointOfInterestBlocking());
            mbPointOfInterestCached = true;
        }
        const int32_t poi =
            chore->AddResource(Symbol("Bob POI Blocking"), Type<PointOfInterestBlocking>(), 0, HandleBase());
        ChoreResource* poiResource = chore->GetResource(poi);
        poiResource->mResLength = 2.0f;
        poiResource->mControlAnimation.Clear();
        LocationInfo from;
        from.mInitialLocalTransform.mTrans = Vector3(1.0f, 2.0f, 13.0f);
        LocationInfo to;
        to.mInitialLocalTransform.mTrans = Vector3(11.0f, 2.0f, 3.0f);
        // Seen from Bob at (1, 2, 3) the point moves from (0, 0, 10) to (10, 0, 0). It stays at
        // his height, so he turns about Y alone, by 90 degrees in all.
        poiResource->mControlAnimation.AddValue(Base(MakeKeys<LocationInfo>(
            "POI Blocking", ChoreAgentInst::kKind_Control, {{0.0f, from}, {2.0f, to}})));
        chore->GetAgent(bob)->AddResource(poi);
        Transform placed;
        placed.mTrans = Vector3(1.0f, 2.0f, 3.0f);
        // Set before Create, which reads Bob's place for the start of his blocking.
        Find("Bob")->mpNode->SetWorldTransform(placed, true);
        // The scene agent: a camera track.
        const int32_t cameras =
            chore->AddResource(Symbol("cameras"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        // A single key, so the camera choice holds for the whole chore.
        chore->GetResource(cameras)->mControlAnimation.AddValue(
            Base(MakeKeys<String>("Active Camera", 5, {{0.0f, String("cam_a")}})));
        chore->GetAgent(stage)->AddResource(cameras);

        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* inst =
            ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
        EXPECT_EQ(inst->GetAgentInsts().size(), 3u);
        // The layer is pushed when the instance is created, before the controller plays.
        EXPECT_TRUE(inst->GetAgentInsts()[2]->IsCameraLayerPushed());
        EXPECT_EQ(scene->GetCameraLayers().size(), layersBefore + 1);
        // Ann's one resource. The plain pointer is still used after the chore ends, which works
        // because the agent instance keeps its controllers.
        PlaybackController* heldController = inst->GetAgentInsts()[0]->GetResourceControllers()[0].Get();
        controller->Play();
        EXPECT_TRUE(ChoreInst::IsChorePlaying(Symbol(chore->mName)));

        std::vector<Frame> frames;
        // The chore lasts 120 frames; the ten more let it end and clean up before the final
        // checks.
        for (int32_t frame = 0; frame < 130; ++frame) {
            PlaybackController::UpdateAll(kFrame, kFrame);
            ChoreInst::UpdateAll();
            AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
            // Samples at 0, 30, 60 and 90. Frame 120 is left out because the chore is at its end
            // there.
            if (frame % 30 == 0 && frame <= 90) {
                // The first update after Play leaves the clock at 0, so the sample of frame n
                // shows time n/60 although n + 1 updates have run.
                frames.push_back(
                    {*Find("Ann")->GetRuntimeProps()->GetKeyValue<float>(Symbol("Brightness")),
                     *Find("Bob")->GetRuntimeProps()->GetKeyValue<float>(Symbol("Brightness")),
                     MoverOf(inst->GetAgentInsts()[0], 0).mValue,
                     MoverOf(inst->GetAgentInsts()[1], AnimationValueInterfaceBase::eValueFlag_MixMode1)
                         .mValue.mRot});
                EXPECT_FLOAT_EQ(heldController->mTime, 2.0f);
                EXPECT_FLOAT_EQ(heldController->mAdditiveMix, 0.75f);
            }
        }
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_FALSE(inst->IsInGlobalList());
        EXPECT_EQ(scene->GetCameraLayers().size(), layersBefore) << "the layer went with the chore";
        // At least, not exactly: the chore's delay of 3 is a lower bound for the skip count.
        EXPECT_GE(GameEngine::GetRenderSkipFrames(), 3);
        EXPECT_NE(heldController->mFlags & PlaybackController::eFlag_Done, 0u)
            << "resources end with the chore";
        return frames;
    }

    // Lives as long as one test's fixture object, so it carries over from the first run to the
    // second within a test and starts false in the next.
    bool mbPointOfInterestCached = false;
};

TEST_F(ChoreSteppedTest, TwoAgentsPlayOneChoreFrameByFrame) {
    const std::vector<Frame> frames = Run("stage.scene");
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // The four samples lie at 0, 0.5, 1 and 1.5 s.
        const float choreTime = static_cast<float>(i) * 30.0f * kFrame;
        EXPECT_FLOAT_EQ(frames[i].mAnn, 4.0f) << "held at 2 s: 2 x 2";
        EXPECT_NEAR(frames[i].mBob, 2.0f * choreTime, 1e-4f) << "at frame " << i * 30;
        // Root motion at the held time 2, (0, 0, 4), turned a quarter and moved by (1 + t, 0, 0).
        const Transform& mover = frames[i].mAnnMover;
        // The quarter turn takes (0, 0, 4) to (4, 0, 0) and the offset adds 1 + t, which makes 5 +
        // t: 5.5 at half a second.
        EXPECT_NEAR(mover.mTrans.x, 5.0f + choreTime, 1e-4f) << "at frame " << i * 30;
        EXPECT_NEAR(mover.mTrans.y, 0.0f, 1e-4f);
        EXPECT_NEAR(mover.mTrans.z, 0.0f, 1e-4f);
        // The root motion has no rotation of its own, so the offset's quarter turn is all that is
        // left.
        EXPECT_NEAR(mover.mRot.y, kQuarterTurnY.y, 1e-5f);
        EXPECT_NEAR(mover.mRot.w, kQuarterTurnY.w, 1e-5f);
        // From (1, 2, 3) the point lies along (5t, 0, 10 - 5t): a turn about Y by atan2 of the two.
        const float yaw = std::atan2(5.0f * choreTime, 10.0f - 5.0f * choreTime);
        const Quaternion& facing = frames[i].mBobFacing;
        EXPECT_NEAR(facing.x, 0.0f, 1e-5f);
        // A turn about Y has the sine of half the angle in y and the cosine in w. At 1 s the point
        // lies along (5, 0, 5): yaw 45 degrees, y = sin 22.5 degrees, about 0.383.
        EXPECT_NEAR(facing.y, std::sin(yaw * 0.5f), 1e-4f) << "at frame " << i * 30;
        EXPECT_NEAR(facing.z, 0.0f, 1e-5f);
        EXPECT_NEAR(facing.w, std::cos(yaw * 0.5f), 1e-4f) << "at frame " << i * 30;
    }
    // A full second run must give exactly the same floats, so nothing the first run left behind
    // may influence playback.
    EXPECT_EQ(Run("again.scene"), frames);
}

// A chore played as a resource of another: the outer chore's role finds its role in the inner chore
// by name (after the resource's agent remap), else "default", and the inner chore's animation
// reaches the outer role's agent through the resource's controller at the stepped clock. The
// resource's controller keeps the inner chore locked while it lives; the remap handed to the inner
// instance takes its keys through the outer instance's own remap.
TEST_F(ChoreSteppedTest, AChorePlayedAsAResourceAnimatesTheAgentOfTheRoleItBinds) {
    struct Case {
        const char* mName;
        const char* mOuterRole; // bound to Ann (through a remap when not "Ann")
        std::vector<std::pair<std::string, std::string>> mRemap; // the resource's agent remap
        std::vector<std::string> mInnerRoles;
        // Compared with its exact spelling: the second case must report "ANN", the inner chore's
        // own name for the role.
        const char* mBound;                              // the inner role that plays, or null
        // An empty first name means the remap is not checked in that case.
        std::pair<std::string, std::string> mInnerRemap; // an entry the inner instance's remap holds
    };
    // In the last case the outer remap turns Lead into Ann and the resource's remap turns Lead
    // into Hero. The key Lead goes through the outer remap, so the inner instance holds Ann ->
    // Hero and its role Hero binds Ann. Once a name is remapped the old one no longer counts: with
    // Ann -> Hero and no Hero, the inner "Ann" is passed over for "default".
    const Case cases[] = {
        {"the same name", "Ann", {}, {"Zed", "Ann"}, "Ann", {}},
        {"the name without regard to case", "Ann", {}, {"ANN"}, "ANN", {}},
        {"no such name: default", "Ann", {}, {"Zed", "default"}, "default", {}},
        {"neither: nothing plays", "Ann", {}, {"Zed"}, nullptr, {}},
        {"the remapped name wins", "Ann", {{"Ann", "Hero"}}, {"Ann", "Hero"}, "Hero", {"Ann", "Hero"}},
        {"the remapped name missing: default", "Ann", {{"Ann", "Hero"}}, {"Ann", "default"}, "default", {}},
        {"remap keys through the outer instance",
         "Lead",
         {{"Lead", "Hero"}},
         {"Hero"},
         "Hero",
         {"Ann", "Hero"}},
    };
    int32_t round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        // Makes the scene, animation and chore names differ between cases, so no case is served an
        // earlier one's cached object.
        const std::string tag = std::to_string(round++);
        OpenScene("nested" + tag + ".scene", {"Ann"});
        // The inner chore: each role plays Brightness 2t over 4 s, following the chore's time.
        auto* glow = new Animation();
        glow->mLength = 4.0f;
        glow->AddValue(Base(MakeKeys<float>("Brightness", 5, {{0.0f, 0.0f}, {4.0f, 8.0f}})));
        CacheLoaded("glow" + tag + ".anm", glow);
        auto* inner = new Chore();
        inner->mName = String(("inner" + tag + ".chore").c_str());
        inner->mLength = 4.0f;
        CacheLoaded("inner" + tag + ".chore", inner);
        // All inner roles play the same animation, so the brightness shows that a role plays, and
        // the check of the bound role's name shows which.
        for (const std::string& role : test.mInnerRoles) {
            const int32_t agent = inner->AddAgent(String(role.c_str()));
            const int32_t resource = inner->AddResource(Symbol(("glow" + tag + ".anm").c_str()),
                                                        Type<Animation>(), 0, HandleBase());
            inner->GetResource(resource)->mResLength = 4.0f;
            inner->GetResource(resource)->mControlAnimation.Clear();
            inner->GetAgent(agent)->AddResource(resource);
        }
        // The outer chore: one role whose resource is the inner chore.
        auto* outer = new Chore();
        outer->mName = String(("outer" + tag + ".chore").c_str());
        // Shorter than the inner chore's 4 s but longer than the 100 frames stepped below, so
        // neither chore ends during the samples.
        outer->mLength = 2.0f;
        CacheLoaded("outer" + tag + ".chore", outer);
        const int32_t role = outer->AddAgent(String(test.mOuterRole));
        const int32_t nested =
            outer->AddResource(Symbol(("inner" + tag + ".chore").c_str()), Type<Chore>(), 0, HandleBase());
        ChoreResource* resource = outer->GetResource(nested);
        resource->mResLength = 2.0f;
        resource->mControlAnimation.Clear();
        if (!test.mRemap.empty()) {
            Map<String, String> remap;
            for (const auto& [from, to] : test.mRemap) {
                remap[String(from.c_str())] = String(to.c_str());
            }
            // The remap travels as a property of the resource, under this key; cases without one
            // leave the property unset.
            resource->mResourceProperties.SetKeyValue(Symbol(ChoreResource::kAgentRemapKey), remap);
        }
        outer->GetAgent(role)->AddResource(nested);

        ChoreInst::Remap outerRemap;
        // For the role "Ann" this maps the name to itself; for "Lead" it is what binds the role to
        // Ann.
        outerRemap[String(test.mOuterRole)] = String("Ann");
        // Taken after the resource was added, so the difference below counts the locks that
        // playing brings and not any held by the outer chore.
        const int32_t locksBefore = inner->GetOwnCacheRecord()->GetLockCount();
        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* inst =
            ChoreInst::Create(outer, nullptr, 0, &outerRemap, controller, false, false, HandleBase(), -1);
        ASSERT_EQ(inst->GetAgentInsts().size(), 1u);
        ASSERT_EQ(inst->GetAgentInsts()[0]->GetAgent(), Find("Ann"));
        // This outer chore was built without MakeChore's extra resource, so the sub-chore's
        // controller is the only one and index 0 is sure to be it.
        ASSERT_EQ(inst->GetAgentInsts()[0]->GetResourceControllers().size(), 1u);
        PlaybackController* own = inst->GetAgentInsts()[0]->GetResourceControllers()[0].Get();
        // One lock held by the resource's controller, one by the inner chore's instance.
        EXPECT_EQ(inner->GetOwnCacheRecord()->GetLockCount(), locksBefore + 2);
        auto* innerInst = static_cast<ChoreInst*>(own->FindObjData(Type<ChoreInst>(), Symbol()));
        ASSERT_NE(innerInst, nullptr);
        EXPECT_EQ(innerInst->GetParent(), inst);
        EXPECT_EQ(innerInst->GetChore(), inner);
        if (test.mBound == nullptr) {
            // An inner chore with no fitting role still gets its instance, and its locks; the
            // instance simply has no agent instances.
            EXPECT_TRUE(innerInst->GetAgentInsts().empty());
        } else {
            ASSERT_EQ(innerInst->GetAgentInsts().size(), 1u);
            EXPECT_EQ(std::string(innerInst->GetAgentInsts()[0]->GetChoreAgent()->mAgentName.c_str()),
                      test.mBound);
            EXPECT_EQ(innerInst->GetAgentInsts()[0]->GetAgent(), Find("Ann"));
        }
        if (!test.mInnerRemap.first.empty()) {
            const auto found = innerInst->GetRemap().find(String(test.mInnerRemap.first.c_str()));
            ASSERT_NE(found, innerInst->GetRemap().end());
            EXPECT_EQ(found->second, String(test.mInnerRemap.second.c_str()));
        }

        controller->Play();
        for (int32_t frame = 0; frame < 100; ++frame) {
            PlaybackController::UpdateAll(kFrame, kFrame);
            ChoreInst::UpdateAll();
            AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
            if (frame % 30 == 0) {
                const float time = static_cast<float>(frame) * kFrame;
                // With no role bound nothing writes the key, so it stays at the 0 that OpenScene
                // gave it. Otherwise it is 2t, which makes 3 at frame 90.
                const float expected = test.mBound != nullptr ? 2.0f * time : 0.0f;
                EXPECT_NEAR(*Find("Ann")->GetRuntimeProps()->GetKeyValue<float>(Symbol("Brightness")),
                            expected, 1e-4f)
                    << "at frame " << frame;
            }
        }
        controller->Kill();
        // Kill stops the playback, but the locks are tied to the lives of the controller and the
        // inner instance. The test's own reference has to go before these can be deleted and the
        // lock count checked.
        controller = nullptr;
        PlaybackController::KillAll();
        EXPECT_EQ(inner->GetOwnCacheRecord()->GetLockCount(), locksBefore) << "both locks went back";
    }
}

} // namespace
} // namespace chore_test
