// The post-effect agent module and the post-material render object: which agents get one, the
// keys it follows and what a material change marks.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"

#include "GameEngine/Render/PostEffects/PostEffectModule.h"
#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Frame/RenderConfig.h"

#include <limits>
#include <string>

namespace post_material_test {

using scene_test::SceneFixture;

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
    Agent* AgentWith(Scene* scene, const std::string& name, const Handle<PropertySet>& props) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), props);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    static int32_t CountPostMaterials(Scene* scene) {
        int32_t count = 0;
        for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            count += object->AsPostMaterial() != nullptr;
        }
        return count;
    }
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
    ASSERT_TRUE(top->AddParent(Handle<PropertySet>("post_middle.prop"), false, true, false, false));

    Scene* scene = MakeScene("posts.scene");
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    Agent* direct = AgentWith(scene, "direct", module);
    Agent* deep = AgentWith(scene, "deep", Handle<PropertySet>("post_top.prop"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(deep, nullptr);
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
    EXPECT_EQ(CountPostMaterials(scene), 2);
    PostEffectModule::SetupAgent(direct, module);
    EXPECT_EQ(CountPostMaterials(scene), 3);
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
    Set(agent, "Runtime: Visible", false);
    EXPECT_FALSE(post->HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible));
    Set(agent, "Runtime: Visible", true);
    EXPECT_TRUE(post->HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible));
    Set(agent, "Post - Material Time", 1.5f);
    EXPECT_EQ(post->mMaterialTime, 1.5f);
    Set(agent, "Post - Material Time", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(post->mMaterialTime, 1.5f);

    post->ClearAllDirtyFlags();
    Set(agent, "Post - Material", Handle<PropertySet>("look.prop"));
    EXPECT_EQ(post->mRenderDirty, RenderObject_PostMaterial::kDirtyMaterial);
    EXPECT_EQ(post->mhMaterial, Handle<PropertySet>("look.prop"));
    post->ClearAllDirtyFlags();
    post->SetMaterial(Handle<PropertySet>("look.prop"));
    EXPECT_EQ(post->mRenderDirty, 0u);
}

} // namespace post_material_test
