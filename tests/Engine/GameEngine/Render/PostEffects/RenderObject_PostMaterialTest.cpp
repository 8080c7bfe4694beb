// The post-effect agent module and the post-material render object: which agents get one, the
// keys it follows and what a material change marks, which post material a scene hands to its
// final colour, and the material build.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"

#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/PostEffects/PostEffectModule.h"
#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <limits>
#include <string>

namespace post_material_test {

using scene_test::SceneFixture;

// Runs the post-effect agent module and its render object inside a real scene. Agents get their
// post material by inheriting the module's property set; after that the tests drive the object by
// writing keys on the agent, and each write also delivers its callbacks, so the result can be read
// on the next line. A material key only marks the object dirty; the instance, the key and the
// material's parents appear when the build is called. The fixture registers types before the agent
// modules and closes scenes before it shuts the modules down.
class PostMaterialTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterRenderObjectTypes();
        AgentModuleRegistry::Initialize();
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }
    // The slot's handle is bound by reference, so the defaults cached under the module's file name
    // are what the same handle then yields. A second call in one test finds it loaded and makes no
    // second set.
    Handle<PropertySet> ModuleFile() {
        const Handle<PropertySet>& handle =
            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_PostEffect);
        if (!handle.IsLoaded()) {
            auto* defaults = new PropertySet;
            PostEffectModule::FillDefaults(*defaults);
            HandleObjectCache::SetCachedObject(Symbol("module_post_effect.prop"), defaults,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }
    // Pending agents are updated before the return, so a caller can look for the agent's post
    // material straight away. An empty handle gives an agent without the module.
    Agent* AgentWith(Scene* scene, const std::string& name, const Handle<PropertySet>& props) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), props);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    // Walks the scene's own list of render objects rather than its agents, so a second object on
    // the same agent is counted too.
    static int32_t CountPostMaterials(Scene* scene) {
        int32_t count = 0;
        for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            count += object->AsPostMaterial() != nullptr;
        }
        return count;
    }
    // The type of the value is the type stored under the key, which is why callers write
    // int32_t{4} or 1.5f. Without running the pending callbacks here, the object could still hold
    // its old values when the test looks at it.
    static void Set(Agent* agent, const char* key, const auto& value) {
        agent->GetAgentProps()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
};

TEST_F(PostMaterialTest, AgentsInheritingTheModuleAtAnyDepthGetOneEachSetUpMakesOne) {
    Handle<PropertySet> module = ModuleFile();
    auto* middle = new PropertySet;
    HandleObjectCache::SetCachedObject(Symbol("post_middle.prop"), middle,
                                       GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(middle->AddParent(module, false, true, false, false));
    auto* top = new PropertySet;
    HandleObjectCache::SetCachedObject(Symbol("post_top.prop"), top, GetMetaClassDescription<PropertySet>());
    // The middle set is cached above under this name, so the chain runs from post_top.prop to
    // post_middle.prop to the module, two steps up from the deep agent's file.
    ASSERT_TRUE(top->AddParent(Handle<PropertySet>("post_middle.prop"), false, true, false, false));

    Scene* scene = MakeScene("posts.scene");
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    Agent* direct = AgentWith(scene, "direct", module);
    Agent* deep = AgentWith(scene, "deep", Handle<PropertySet>("post_top.prop"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(deep, nullptr);
    // An agent without the module gives null, which callers of the lookup have to expect.
    EXPECT_EQ(PostEffectModule::FindPostMaterial(plain), nullptr);
    RenderObject_PostMaterial* post = PostEffectModule::FindPostMaterial(direct);
    ASSERT_NE(post, nullptr);
    EXPECT_NE(PostEffectModule::FindPostMaterial(deep), nullptr);
    EXPECT_EQ(post->mpAgent.Get(), direct);
    EXPECT_EQ(post->mName, Symbol("direct"));
    EXPECT_EQ(post->GetScene(), scene);
    EXPECT_EQ(post->AsPostMaterial(), post);
    EXPECT_EQ(post->AsDecal(), nullptr);
    EXPECT_EQ(post->AsMesh(), nullptr);
    // One for the direct agent and one for the deep one; the plain agent adds none.
    EXPECT_EQ(CountPostMaterials(scene), 2);
    // Set-up does not look for an object the agent already has: the count goes from 2 to 3.
    // Whoever calls it must do so once for each agent.
    PostEffectModule::SetupAgent(direct, module);
    EXPECT_EQ(CountPostMaterials(scene), 3);
    // The type cannot be made through its class description, which answers null; code that creates
    // objects by type alone has to handle that.
    EXPECT_EQ(MetaClassDescription::New(GetMetaClassDescription<RenderObject_PostMaterial>()), nullptr);
}

TEST_F(PostMaterialTest, KeysReachTheObjectAndOnlyANewMaterialMarksIt) {
    Scene* scene = MakeScene("post_keys.scene");
    Agent* agent = AgentWith(scene, "post", ModuleFile());
    ASSERT_NE(agent, nullptr);
    RenderObject_PostMaterial* post = PostEffectModule::FindPostMaterial(agent);
    ASSERT_NE(post, nullptr);
    EXPECT_TRUE(post->mhMaterial.IsEmpty());
    EXPECT_EQ(post->mMaterialTime, 0.0f);

    Set(agent, "Post - Render Layer", int32_t{4});
    EXPECT_EQ(post->mRenderLayer, 4);
    // Visibility is kept as a render flag, not a field of its own, so both directions are checked:
    // the key must clear the bit as well as set it.
    Set(agent, "Runtime: Visible", false);
    EXPECT_FALSE(post->HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible));
    Set(agent, "Runtime: Visible", true);
    EXPECT_TRUE(post->HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible));
    Set(agent, "Post - Material Time", 1.5f);
    EXPECT_EQ(post->mMaterialTime, 1.5f);
    // A time that is not a number is dropped and the last good value, 1.5, stays.
    Set(agent, "Post - Material Time", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(post->mMaterialTime, 1.5f);

    // The keys set so far may have left marks. Starting from none lets the next check ask for
    // equality, which proves the material key sets this one bit and no other.
    post->ClearAllDirtyFlags();
    Set(agent, "Post - Material", Handle<PropertySet>("look.prop"));
    EXPECT_EQ(post->mRenderDirty, RenderObject_PostMaterial::kDirtyMaterial);
    EXPECT_EQ(post->mhMaterial, Handle<PropertySet>("look.prop"));
    post->ClearAllDirtyFlags();
    // Setting the material it already has is no change, so nothing is marked and no rebuild is
    // asked for.
    post->SetMaterial(Handle<PropertySet>("look.prop"));
    EXPECT_EQ(post->mRenderDirty, 0u);
}

// The scene's post material for its final colour: the visible one with the highest render layer,
// the first in the scene's list among equals; none in a scene without a visible one.
TEST_F(PostMaterialTest, TheSceneHandsOverItsVisiblePostMaterialOfTheHighestLayer) {
    Scene* scene = MakeScene("post_pick.scene");
    EXPECT_EQ(RenderObject_PostMaterial::FindForScene(scene), nullptr);
    EXPECT_EQ(RenderObject_PostMaterial::FindForScene(nullptr), nullptr);
    struct Row {
        const char* mpName;
        int32_t mLayer;
        bool mbVisible;
    };
    // Each row rules out a wrong pick: "low" comes first in creation order but loses on layer,
    // "equal" ties with "high" at 5 but was made later, and "hidden" would win with 9 if
    // visibility were ignored.
    const Row rows[] = {{"low", 1, true}, {"high", 5, true}, {"equal", 5, true}, {"hidden", 9, false}};
    RenderObject_PostMaterial* objects[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        Agent* agent = AgentWith(scene, rows[i].mpName, ModuleFile());
        ASSERT_NE(agent, nullptr);
        Set(agent, "Post - Render Layer", rows[i].mLayer);
        Set(agent, "Runtime: Visible", rows[i].mbVisible);
        objects[i] = PostEffectModule::FindPostMaterial(agent);
        ASSERT_NE(objects[i], nullptr);
    }
    EXPECT_EQ(RenderObject_PostMaterial::FindForScene(scene), objects[1]);
    // With "high" hidden, layers 1 and 5 remain visible, so the choice moves to "equal". The pick
    // follows the current flags and is not remembered from the call before.
    Set(objects[1]->mpAgent.Get(), "Runtime: Visible", false);
    EXPECT_EQ(RenderObject_PostMaterial::FindForScene(scene), objects[2]);
}

// A post material set: the given domain, a post pass (18) of key 0x5A17 and a colour in the main
// buffer, compiled for every quality class; its runtime properties are named after it.
void CachePostMaterial(const char* name, int32_t domain) {
    auto* set = new PropertySet;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), true);
    set->SetKeyValue(Symbol("Material - Tint"), Color(0.5f, 0.25f, 1.0f, 1.0f));
    K4MaterialData data;
    data.mMaterialName = Symbol(name);
    // For post_look.prop this gives post_look.prop.runtime. Two materials cached under different
    // names therefore name different runtime sets, which the test of the parents relies on.
    data.mRuntimePropertiesName = Symbol(std::string(name) + ".runtime");
    data.mDomain = domain;
    for (int32_t quality = 0; quality < 4; ++quality) {
        K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
        compiled->mMaterialQuality = quality;
        compiled->mFlags.mFlags = 0x2 | 0x4;
        // The parameter carries the same name as the tint key set above. The tint is four floats
        // starting at scalar 0, so the buffer at index 1 is 4 scalars long.
        K4MaterialParameter* parameter = compiled->mParameters.AppendDefault();
        parameter->mName = Symbol("Material - Tint");
        parameter->mValueType = 3;
        parameter->mScalarOffset = 0;
        compiled->mParameterBufferScalarSize[1] = 4;
        K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
        pass->mPassType = 18;
        pass->mMaterialCrc = 0x5A17;
    }
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
    HandleObjectCache::SetCachedObject(Symbol(name), set, GetMetaClassDescription<PropertySet>());
}

// The build binds an instance to the post material's variant, lays out its parameter group with
// the main buffer bound, takes the post pass's key and clears the dirty bit; a material of another
// domain cannot be bound and stays dirty; a new material drops the instance and the key at once.
TEST_F(PostMaterialTest, TheBuildBindsThePostMaterialAndTakesItsKey) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    CachePostMaterial("post_look.prop", eMaterialDomain_Post);
    CachePostMaterial("mesh_look.prop", eMaterialDomain_Mesh);
    Scene* scene = MakeScene("post_build.scene");
    Agent* agent = AgentWith(scene, "post", ModuleFile());
    ASSERT_NE(agent, nullptr);
    RenderObject_PostMaterial* post = PostEffectModule::FindPostMaterial(agent);
    ASSERT_NE(post, nullptr);

    // The refused material goes first, while the object has no instance yet, so the key of 0 shows
    // that a failed build leaves nothing behind.
    Set(agent, "Post - Material", Handle<PropertySet>("mesh_look.prop"));
    EXPECT_FALSE(post->BuildMaterialInstance());
    EXPECT_NE(post->mRenderDirty & RenderObject_PostMaterial::kDirtyMaterial, 0u);
    EXPECT_EQ(post->mMaterialKey, 0u);

    Set(agent, "Post - Material", Handle<PropertySet>("post_look.prop"));
    ASSERT_TRUE(post->BuildMaterialInstance());
    EXPECT_EQ(post->mRenderDirty & RenderObject_PostMaterial::kDirtyMaterial, 0u);
    EXPECT_EQ(post->mMaterialKey, 0x5A17u);
    ASSERT_NE(post->mpMaterialInstance, nullptr);
    EXPECT_TRUE(post->mpMaterialInstance->IsBound());
    EffectParameterGroup* group = post->mpMaterialInstance->GetParameterGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_NE(group->FindEntry(K4MaterialInstance::kParamBufferMaterialMain), nullptr);
    ASSERT_NE(post->mpParameterBuffer, nullptr);

    // No build runs between this change and the checks: the callback alone drops the instance and
    // key. The old key is never paired with the new material, even though this one could not be
    // built.
    Set(agent, "Post - Material", Handle<PropertySet>("mesh_look.prop"));
    EXPECT_EQ(post->mpMaterialInstance, nullptr);
    EXPECT_EQ(post->mMaterialKey, 0u);
    EXPECT_NE(post->mRenderDirty & RenderObject_PostMaterial::kDirtyMaterial, 0u);
}

// The material's property parents join the agent's set at the build; a new material takes the
// old one's out before its build adds its own, and the agent's other parents stay.
TEST_F(PostMaterialTest, ANewMaterialReplacesTheOldOnesParentsOnTheAgent) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    CachePostMaterial("post_first.prop", eMaterialDomain_Post);
    CachePostMaterial("post_second.prop", eMaterialDomain_Post);
    Scene* scene = MakeScene("post_parents.scene");
    Handle<PropertySet> module = ModuleFile();
    Agent* agent = AgentWith(scene, "post", module);
    ASSERT_NE(agent, nullptr);
    RenderObject_PostMaterial* post = PostEffectModule::FindPostMaterial(agent);
    ASSERT_NE(post, nullptr);
    PropertySet* props = agent->GetAgentProps();
    // Counting serves both questions: a result equal to the set's size means all are parents, 0
    // means none are. The container is written ::Set because the fixture's own Set method hides
    // that name in the test body.
    auto parentsOfAgent = [&](const ::Set<Handle<PropertySet>>& sets) {
        int32_t count = 0;
        for (const Handle<PropertySet>& set : sets) {
            count += props->IsMyParent(set, false);
        }
        return count;
    };

    Set(agent, "Post - Material", Handle<PropertySet>("post_first.prop"));
    ASSERT_TRUE(post->BuildMaterialInstance());
    // A copy, since the object empties its own list when the material changes, and the old parents
    // are still needed for the checks after that.
    const ::Set<Handle<PropertySet>> first = post->mMaterialParents;
    // With an empty list the comparison below would be 0 against 0 and prove nothing.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(parentsOfAgent(first), static_cast<int32_t>(first.size()));

    // The old parents leave at the change itself, before any build, so between the two the agent
    // has neither material's parents.
    Set(agent, "Post - Material", Handle<PropertySet>("post_second.prop"));
    EXPECT_EQ(parentsOfAgent(first), 0) << "the old material's parents go with it";
    EXPECT_TRUE(post->mMaterialParents.empty());
    ASSERT_TRUE(post->BuildMaterialInstance());
    const ::Set<Handle<PropertySet>> second = post->mMaterialParents;
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(parentsOfAgent(second), static_cast<int32_t>(second.size()));
    EXPECT_EQ(parentsOfAgent(first), 0);
    // The two lists must share no set; a shared one would be a parent again after the second build
    // and the count of 0 above could not hold.
    for (const Handle<PropertySet>& set : second) {
        EXPECT_FALSE(first.contains(set));
    }
    EXPECT_TRUE(props->IsMyParent(module, true)) << "the agent's own parents stay";
}

} // namespace post_material_test
