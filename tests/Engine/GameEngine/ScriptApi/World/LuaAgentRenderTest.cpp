// The engine-wide switches scripts set (the walk animator's forward drive, the style idles'
// persistent slots and manual control) and the controller queries of an agent without any.
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/D3DMesh.h"

#include <string>

namespace lua_agent_render_test {

class LuaAgentRenderTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        Style::ResetSwitches();
        WalkAnimatorSwitches::Reset();
    }
    void TearDown() override {
        Style::ResetSwitches();
        WalkAnimatorSwitches::Reset();
        ScriptApiFixture::TearDown();
    }
    std::string Call(const std::string& code) { return script_api_test::CallText(mpState, code); }
    // The five persistent slots as "01010".
    static std::string PersistentSlots() {
        std::string slots;
        for (int32_t slot = 1; slot <= 5; ++slot) {
            slots += Style::IsPersistent(slot) ? '1' : '0';
        }
        return slots;
    }
};

TEST_F(LuaAgentRenderTest, PersistentSlotsFollowTheSlotNumberGiven) {
    const struct {
        const char* mCode;
        const char* mSlots;
    } cases[] = {
        {"StyleIdleSetPersistentBehavior(2, true)", "01000"},
        {"StyleIdleSetPersistentBehavior(5, true)", "01001"},
        {"StyleIdleSetPersistentBehavior(6, true)", "01001"},
        {"StyleIdleSetPersistentBehavior(2, false)", "00001"},
        {"StyleIdleSetPersistentBehavior(0, true)", "11111"},
        {"StyleIdleSetPersistentBehavior(-3, false)", "00000"},
        {"StyleIdleUsePersistentBehavior()", "11111"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.mCode), "") << c.mCode;
        EXPECT_EQ(PersistentSlots(), c.mSlots) << c.mCode;
    }
}

TEST_F(LuaAgentRenderTest, ManualControlTurnsEverySlotOnAndLeavesThemOnWhenCleared) {
    EXPECT_EQ(Call("StyleIdleSetManualControl(true)"), "");
    EXPECT_TRUE(Style::GetManualControl());
    EXPECT_EQ(PersistentSlots(), "11111");
    EXPECT_EQ(Call("StyleIdleSetManualControl(false)"), "");
    EXPECT_FALSE(Style::GetManualControl());
    EXPECT_EQ(PersistentSlots(), "11111");
}

TEST_F(LuaAgentRenderTest, WalkAnimatorForwardDriveFollowsTheScript) {
    EXPECT_TRUE(WalkAnimatorSwitches::IsForwardDrive());
    EXPECT_EQ(Call("EnableWalkAnimator1(false)"), "");
    EXPECT_FALSE(WalkAnimatorSwitches::IsForwardDrive());
    EXPECT_EQ(Call("EnableWalkAnimator1(true)"), "");
    EXPECT_TRUE(WalkAnimatorSwitches::IsForwardDrive());
}

// With the new style idles a guide's idles live in its idle set, one property set per mood: the
// idle is stored there, and the answer is false all the same.
class LuaStyleGuideIdleTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The idle's class is found from its extension.
        GetMetaClassDescription<Animation>();
        Style::ResetSwitches();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
    }
    void TearDown() override {
        Style::ResetSwitches();
        SceneFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }
    std::string Call(const std::string& code) { return script_api_test::CallText(mpState, code); }

    lua_State* mpState = nullptr;
};

TEST_F(LuaStyleGuideIdleTest, NewStyleIdlesStoreTheMoodIdleInTheGuidesIdleSetAndAnswerFalse) {
    Style::SetUseNewStyleIdles(true);
    auto* idles = new PropertySet;
    HandleObjectCache::SetCachedObject(Symbol("main-IDLES.prop"), idles,
                                       GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(Call("return StyleGuideSetMoodGroupIdle('guides/main.style', 'Happy', '', 'wave.anm')"),
              "boolean:false");
    const PropertySet* mood = idles->GetKeyValue<PropertySet>(Symbol("Happy"));
    ASSERT_NE(mood, nullptr);
    const AnimOrChore* idle =
        const_cast<PropertySet*>(mood)->GetKeyValue<AnimOrChore>(Symbol(0xBE5E3A8138ECF470ull));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetName(), Symbol("wave.anm"));
    // A guide whose name keeps a dot names its idle set after everything but its extension.
    auto* dotted = new PropertySet;
    HandleObjectCache::SetCachedObject(Symbol("main.v2-IDLES.prop"), dotted,
                                       GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(Call("return StyleGuideSetMoodGroupIdle('guides/main.v2.style', 'Sad', '', 'wave.anm')"),
              "boolean:false");
    EXPECT_NE(dotted->GetKeyValue<PropertySet>(Symbol("Sad")), nullptr);
    EXPECT_EQ(idles->GetKeyValue<PropertySet>(Symbol("Sad")), nullptr);
    // Without the idle set nothing is stored, and the answer is the same.
    EXPECT_EQ(Call("return StyleGuideSetMoodGroupIdle('other.style', 'Happy', '', 'wave.anm')"),
              "boolean:false");
    // The old way: a guide that does not load answers false.
    Style::SetUseNewStyleIdles(false);
    EXPECT_EQ(Call("return StyleGuideSetMoodGroupIdle('missing.style', 'Happy', '', 'wave.anm')"),
              "boolean:false");
}

// The old way: the idle goes into the guide's palette class of the mood (by name or alternate
// name, either case), into the named group or, for an empty name, the class's default group;
// true only when a class, a group and a loadable idle were all found.
TEST_F(LuaStyleGuideIdleTest, OldStyleIdlesSetTheMoodClasssGroupIdle) {
    auto* guide = new StyleGuide;
    ActingPaletteClass* calm = guide->AddPaletteClass(true);
    calm->mName = String("Calm");
    calm->GetAlternateNames().Push(String("Relaxed"));
    ActingPaletteGroup* standing = calm->GetDefaultPaletteGroup();
    ASSERT_NE(standing, nullptr);
    ActingPaletteGroup* fidgets = calm->AddPaletteGroupNamed(String("Fidgets"));
    ASSERT_NE(fidgets, nullptr);
    CacheLoaded("main.style", guide);
    CacheLoaded("wave.anm", new Animation);
    CacheLoaded("shrug.anm", new Animation);
    struct Case {
        const char* mCall;
        const char* mResult;
        const char* mDefaultIdle; // the idles of the default group and of Fidgets afterwards
        const char* mFidgetsIdle;
    };
    const Case cases[] = {
        {"StyleGuideSetMoodGroupIdle('main', 'calm', '', 'wave.anm')", "boolean:true", "wave.anm", ""},
        {"StyleGuideSetMoodGroupIdle('main.style', 'RELAXED', 'fidgets', 'shrug.anm')", "boolean:true",
         "wave.anm", "shrug.anm"},
        {"StyleGuideSetMoodGroupIdle('main', 'Angry', '', 'shrug.anm')", "boolean:false", "wave.anm",
         "shrug.anm"},
        {"StyleGuideSetMoodGroupIdle('main', 'Calm', 'Sitting', 'shrug.anm')", "boolean:false", "wave.anm",
         "shrug.anm"},
        // An idle that does not load, or is no animation or chore, leaves the group alone.
        {"StyleGuideSetMoodGroupIdle('main', 'Calm', '', 'missing.anm')", "boolean:false", "wave.anm",
         "shrug.anm"},
        {"StyleGuideSetMoodGroupIdle('main', 'Calm', '', 'main.style')", "boolean:false", "wave.anm",
         "shrug.anm"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mResult) << test.mCall;
        EXPECT_EQ(standing->mIdle.GetName(), Symbol(test.mDefaultIdle)) << test.mCall;
        EXPECT_EQ(fidgets->mIdle.GetName(),
                  test.mFidgetsIdle[0] == '\0' ? Symbol() : Symbol(test.mFidgetsIdle))
            << test.mCall;
    }
}

// Under lighting version 0 every texture of the agent's light-group map moves to the named
// group, written into the agent's own properties; under version 1, or without the key,
// nothing changes.
TEST_F(LuaStyleGuideIdleTest, LightGroupsOfEveryTextureFollowTheNameUnderTheOldLighting) {
    RegisterSceneTypes();
    Scene* scene = MakeScene("lighting.scene");
    Agent* agent = scene->CreateAgentForEntry(scene->AddAgent(String("lit"), Handle<PropertySet>()), false);
    Agent* bare = scene->CreateAgentForEntry(scene->AddAgent(String("bare"), Handle<PropertySet>()), false);
    ASSERT_NE(agent, nullptr);
    ASSERT_NE(bare, nullptr);
    PropertySet* props = agent->GetAgentProps();
    ASSERT_NE(props, nullptr);
    Map<Symbol, Symbol> groups;
    groups[Symbol("skin")] = Symbol("Face");
    groups[Symbol("coat")] = Symbol("Body");
    props->SetKeyValue(MeshRenderKeys::kLightGroups, groups);
    const auto groupsNow = [props] {
        std::string text;
        if (const auto* map = props->GetKeyValue<Map<Symbol, Symbol>>(MeshRenderKeys::kLightGroups)) {
            for (const auto& entry : *map) {
                text += entry.second == Symbol("Key") ? 'K' : entry.second == Symbol("Face") ? 'F' : 'o';
            }
        }
        return text;
    };
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mLightingVersion = 1;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_EQ(Call("AgentSetLightingForAllTextures('lit', 'Key')"), "");
    EXPECT_EQ(groupsNow().find('K'), std::string::npos);
    answers.mLightingVersion = 0;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_EQ(
        Call("AgentSetLightingForAllTextures('lit', 'Key') AgentSetLightingForAllTextures('nobody', 'Key') "
             "AgentSetLightingForAllTextures('bare', 'Key')"),
        "");
    EXPECT_EQ(groupsNow(), "KK");
    PropertySet* bareProps = bare->GetAgentProps();
    ASSERT_NE(bareProps, nullptr);
    using LightGroupMap = Map<Symbol, Symbol>;
    EXPECT_EQ(bareProps->GetKeyValue<LightGroupMap>(MeshRenderKeys::kLightGroups), nullptr);
}

// An agent has an alpha-blended texture when a material of its first mesh blends by alpha (blend
// mode 1); other blend modes, an agent without a mesh object or without a mesh, and a missing
// agent answer false.
TEST_F(LuaStyleGuideIdleTest, AlphaBlendedTextureFollowsTheFirstMeshsMaterials) {
    RegisterSceneTypes();
    RegisterRenderObjectTypes();
    AgentModuleRegistry::Initialize();
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Renderable);
    if (!module.IsLoaded()) {
        auto* defaults = new PropertySet;
        RenderableModule::FillDefaults(*defaults, 1);
        HandleObjectCache::SetCachedObject(Symbol("module_renderable.prop"), defaults,
                                           GetMetaClassDescription<PropertySet>());
    }
    // Materials of blend modes 0, 1 and 2, and box meshes of those materials.
    const char* const kMeshes[] = {"opaque.d3dmesh", "glass.d3dmesh", "cutout.d3dmesh"};
    for (int32_t mode = 0; mode < 3; ++mode) {
        const std::string material = "blend" + std::to_string(mode) + ".prop";
        render_object_test::MakeBindableMaterial(material.c_str());
        BlendMode blend;
        blend.mVal = mode;
        PropertySet::LoadSet(Handle<PropertySet>(material.c_str()))
            ->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
        render_object_test::MakeBoxMesh(kMeshes[mode], material.c_str());
    }
    Scene* scene = MakeScene("alpha.scene");
    const auto make = [scene](const char* name, const Handle<PropertySet>& parent) {
        Agent* agent = scene->CreateAgentForEntry(scene->AddAgent(String(name), parent), false);
        Agent::UpdatePending();
        return agent;
    };
    for (int32_t mode = 0; mode < 3; ++mode) {
        Agent* agent = make(kMeshes[mode], module);
        RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
        ASSERT_NE(mesh, nullptr);
        agent->GetAgentProps()->SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>(kMeshes[mode]));
        PropertySet::ProcessPendingCallbacks();
        ASSERT_EQ(mesh->GetFirstMesh().GetObject(), Handle<D3DMesh>(kMeshes[mode]).GetObject());
    }
    ASSERT_NE(make("meshless", module), nullptr);
    ASSERT_NE(make("plain", Handle<PropertySet>()), nullptr);
    EXPECT_EQ(Call("return AgentHasAlphaBlendedTexture('opaque.d3dmesh'), "
                   "AgentHasAlphaBlendedTexture('glass.d3dmesh'), "
                   "AgentHasAlphaBlendedTexture('cutout.d3dmesh'), AgentHasAlphaBlendedTexture('meshless'), "
                   "AgentHasAlphaBlendedTexture('plain'), AgentHasAlphaBlendedTexture('nobody')"),
              "boolean:false | boolean:true | boolean:false | boolean:false | boolean:false | boolean:false");
    Scene::CloseAll();
    AgentModuleRegistry::Shutdown();
}

TEST_F(LuaAgentRenderTest, ControllerQueriesOfAMissingAgent) {
    EXPECT_EQ(Call("return AgentGetPriorityOfHighestPriorityContoller('nobody') == -2147483648, "
                   "#AgentGetControllers('nobody')"),
              "boolean:true | number:0");
}

} // namespace lua_agent_render_test
