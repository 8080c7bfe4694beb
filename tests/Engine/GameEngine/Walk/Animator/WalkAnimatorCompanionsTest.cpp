// The walk animator's companion agents: the shadow key makes "<agent>_shadow" at its offset
// (0.001 above the agent without "Shadow Offset"), attached to the agent's node and as visible
// as the agent, once: setting the key again, even to another set, makes nothing; the look-at
// key makes "obj_lookAt<agent>" at the look-at position key, attached likewise, unless the engine
// preference hands the target to the script function "GenerateLookAtTargets"; a key naming
// nothing makes nothing. The name-set key reaches the agent's animation manager. On a skeleton,
// the look-here offset key places the skeleton's extra node named by the look-here name key
// under the agent's node; a new name alone moves nothing until the offset runs again.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include <gtest/gtest.h>

namespace walk_animator_companions_test {

namespace K = WalkAnimatorModuleKeys;

constexpr uint64_t kShadowKey = 0x8334b10b895f9c71ull;
constexpr uint64_t kLookAtTargetKey = 0x6186d0e3d095e68eull;
constexpr uint64_t kNameSetKey = 0x4ad45600a7dc55a3ull;
constexpr uint64_t kScriptLookAtTargetsKey = 0x3619b30fcd406d18ull;

class WalkAnimatorCompanionsTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        Handle<PropertySet> hModule(CacheLoaded(K::kModuleFileName, module));
        mpScene = MakeScene("walk.scene");
        mpGuard = mpScene->CreateAgentForEntry(AddEntry(mpScene, "Guard"), false);
        Agent::UpdatePending();
        ASSERT_NE(mpGuard, nullptr);
        mpGuard->GetAgentProps()->AddParent(hModule, false, false, false, false);
        WalkAnimator::CreateObjData(mpGuard, hModule);
        ASSERT_NE(WalkAnimator::Find(mpGuard), nullptr);
    }
    void TearDown() override {
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    Handle<PropertySet> Props(const std::string& name) {
        return Handle<PropertySet>(CacheLoaded(name, new PropertySet()));
    }
    void SetKey(uint64_t key, const Handle<PropertySet>& value) {
        mpGuard->GetAgentProps()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
    Agent* Named(const char* name) { return Agent::Find(Symbol(name), mpScene, false); }
    static void ExpectAt(Agent* agent, const Vector3& position) {
        const Vector3& at = agent->mpNode->GetWorldPosition();
        EXPECT_NEAR(at.x, position.x, 1e-6f);
        EXPECT_NEAR(at.y, position.y, 1e-6f);
        EXPECT_NEAR(at.z, position.z, 1e-6f);
    }

    Scene* mpScene = nullptr;
    Agent* mpGuard = nullptr;
};

TEST_F(WalkAnimatorCompanionsTest, TheShadowIsMadeOnceAtItsOffsetAndAsVisibleAsTheAgent) {
    // A key naming nothing makes nothing.
    SetKey(kShadowKey, Handle<PropertySet>(Symbol("missing_shadow.prop")));
    EXPECT_EQ(Named("Guard_shadow"), nullptr);

    mpGuard->GetRuntimeProps()->SetKeyValue(Symbol("Runtime: Visible"), true);
    SetKey(kShadowKey, Props("shadow.prop"));
    Agent* shadow = Named("Guard_shadow");
    ASSERT_NE(shadow, nullptr);
    ExpectAt(shadow, Vector3(0.0f, 0.001f, 0.0f));
    EXPECT_EQ(shadow->mpNode->GetParent(), mpGuard->mpNode.Get());
    const bool* visible = shadow->GetRuntimeProps()->GetKeyValue<bool>(Symbol("Runtime: Visible"), false);
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(*visible);

    // Again, with another set whose offset differs: nothing changes.
    Handle<PropertySet> other = Props("other_shadow.prop");
    other.GetObject()->SetKeyValue(Symbol("Shadow Offset"), Vector3(0.0f, 2.0f, 0.0f));
    SetKey(kShadowKey, other);
    EXPECT_EQ(Named("Guard_shadow"), shadow);
    ExpectAt(shadow, Vector3(0.0f, 0.001f, 0.0f));
}

TEST_F(WalkAnimatorCompanionsTest, TheLookAtTargetStandsAtTheLookAtPosition) {
    mpGuard->GetRuntimeProps()->SetKeyValue(Symbol(K::kLookAtTargetPosition), Vector3(0.0f, 1.5f, 1.5f));
    SetKey(kLookAtTargetKey, Props("look.prop"));
    Agent* target = Named("obj_lookAtGuard");
    ASSERT_NE(target, nullptr);
    ExpectAt(target, Vector3(0.0f, 1.5f, 1.5f));
    EXPECT_EQ(target->mpNode->GetParent(), mpGuard->mpNode.Get());
    SetKey(kLookAtTargetKey, Props("look2.prop"));
    EXPECT_EQ(Named("obj_lookAtGuard"), target);
}

TEST_F(WalkAnimatorCompanionsTest, TheNameSetReachesTheAnimationManager) {
    Set<String> names;
    names.insert(String("wave"));
    names.insert(String("nod"));
    mpGuard->GetAgentProps()->SetKeyValue(Symbol(kNameSetKey), names);
    PropertySet::ProcessPendingCallbacks();
    AnimationManager* manager = AnimationManager::Get(mpGuard, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mNameSet.size(), 2u);
    EXPECT_EQ(manager->mNameSet.count(String("nod")), 1u);
}

TEST_F(WalkAnimatorCompanionsTest, TheLookHereNodeFollowsItsOffsetUnderTheAgent) {
    RegisterSkeletonTypes();
    auto* skeleton = new Skeleton();
    Skeleton::Entry root;
    root.mJointName = Symbol("root");
    skeleton->mEntries.Push(root);
    Handle<Skeleton> hSkeleton(CacheLoaded("guard.skl", skeleton));
    SkeletonInstance* instance = skeleton->CreateInstance(mpGuard, mpGuard->mpNode.Get(), hSkeleton);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(mpGuard->mpNode->GetObjData<SkeletonInstance>(Symbol(), false), instance);
    mpGuard->mpNode->SetWorldPosition(Vector3(2.0f, 0.0f, -1.0f), true);
    const auto expectNode = [&](const char* name, const Vector3& offset) {
        SCOPED_TRACE(name);
        SklExtraNodeData* extra = instance->FindOrAddExtraNode(Symbol(name), false);
        ASSERT_NE(extra, nullptr);
        ASSERT_TRUE(extra->mpNode);
        EXPECT_EQ(extra->mpNode->GetParent(), mpGuard->mpNode.Get());
        const Vector3& at = extra->mpNode->GetWorldPosition();
        EXPECT_NEAR(at.x, 2.0f + offset.x, 1e-5f);
        EXPECT_NEAR(at.y, offset.y, 1e-5f);
        EXPECT_NEAR(at.z, -1.0f + offset.z, 1e-5f);
    };

    // Showing the agent runs every key's callback again: the default node at the default offset.
    WalkAnimator::Find(mpGuard)->SetHidden(false);
    expectNode("LookHere", Vector3(0.0f, 1.5f, 0.0f));

    PropertySet* props = mpGuard->GetAgentProps();
    props->SetKeyValue(Symbol(K::kLookHereOffset), Vector3(0.25f, 1.75f, 0.5f));
    PropertySet::ProcessPendingCallbacks();
    expectNode("LookHere", Vector3(0.25f, 1.75f, 0.5f));

    // A new name makes no node by itself; the next offset makes it and leaves the old one.
    props->SetKeyValue(Symbol(K::kLookHereNode), String("Eyes"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(instance->FindOrAddExtraNode(Symbol("Eyes"), false), nullptr);
    props->SetKeyValue(Symbol(K::kLookHereOffset), Vector3(0.0f, 1.25f, 0.0f));
    PropertySet::ProcessPendingCallbacks();
    expectNode("Eyes", Vector3(0.0f, 1.25f, 0.0f));
    expectNode("LookHere", Vector3(0.25f, 1.75f, 0.5f));
}

// With the engine preference that hands look-at targets to scripts on, and "GenerateLookAtTargets"
// defined, only the script function runs, given the agent and the set; with the preference on
// and no such function the engine makes the target, as it does with the preference off (above).
TEST_F(WalkAnimatorCompanionsTest, AScriptFunctionMakesTheLookAtTargetWhenThePreferenceSaysSo) {
    struct Scripts {
        Scripts() { ScriptManager::Initialize(false, false); }
        ~Scripts() {
            ScriptManager::Shutdown();
            GameEngine::GetPreferences().Clear();
        }
    } scripts;
    lua_State* state = ScriptManager::GetState();
    ASSERT_NE(state, nullptr);
    auto* preferences = new PropertySet();
    preferences->SetKeyValue(Symbol(kScriptLookAtTargetsKey), true);
    GameEngine::GetPreferences() = Handle<PropertySet>(CacheLoaded("prefs.prop", preferences));
    ASSERT_EQ(script_api_test::CallText(state, R"(
        calls = 0
        function GenerateLookAtTargets(agent, set)
            calls = calls + 1
            given = AgentGetName(agent)
            givenSet = type(set)
        end)"),
              "");

    SetKey(kLookAtTargetKey, Props("look.prop"));
    EXPECT_EQ(script_api_test::CallText(state, "return calls, given"), "number:1 | string:Guard");
    EXPECT_NE(script_api_test::CallText(state, "return givenSet"), "nil:");
    EXPECT_EQ(Named("obj_lookAtGuard"), nullptr) << "the script function runs in the engine's place";

    // Without the function the engine makes the target after all.
    ASSERT_EQ(script_api_test::CallText(state, "GenerateLookAtTargets = nil"), "");
    SetKey(kLookAtTargetKey, Props("look2.prop"));
    EXPECT_NE(Named("obj_lookAtGuard"), nullptr);
}

} // namespace walk_animator_companions_test
