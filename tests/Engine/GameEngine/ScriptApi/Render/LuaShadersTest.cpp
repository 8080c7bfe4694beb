// The shader and light-group functions from scripts: the texture keys they write (the ".d3dtx"
// extension cut exactly as spelled, key names ignoring case, the hide flag stored negated, a
// name too long to be a texture ignored), the light groups of an agent's scene properties
// (a group added once, removal ignoring letter case), and the fixed answers of the functions that serve other
// renderers.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Node.h"
#include "Render/Device/K4Texture.h"

#include <string>

namespace lua_shaders_test {

using scene_script_test::SceneScriptFixture;

class LuaShadersTest : public SceneScriptFixture {
protected:
    PropertySet* ChairProps() {
        Agent* chair = Agent::FindGlobal(Symbol("chair"));
        return chair != nullptr ? chair->GetAgentProps() : nullptr;
    }
};

TEST_F(LuaShadersTest, TextureFunctionsWriteTheKeyOfTheirTextureAndSuffix) {
    OpenScene("room.scene", {"chair"});
    ASSERT_NE(ChairProps(), nullptr);
    struct Case {
        const char* mCall;
        const char* mKey;
        float mValue;
    };
    const Case floats[] = {
        {"ShaderSetMoveU('chair', 'Wood.d3dtx', 0.5)", "Wood - Move U", 0.5f},
        // Without the extension and in other letters: the same key, overwritten.
        {"ShaderSetMoveU('chair', 'WOOD', 0.25)", "wood - Move U", 0.25f},
        {"ShaderSetMoveV('chair', 'Wood', 0.75)", "Wood - Move V", 0.75f},
        {"ShaderSetScaleU('chair', 'Wood', 2)", "Wood - Scale U", 2.0f},
        // Any other extension, or this one spelled otherwise, stays in the key.
        {"ShaderSetScaleV('chair', 'Wood.tga', 3)", "Wood.tga - Scale V", 3.0f},
        {"ShaderSetRotate('chair', 'Wood.D3DTX', 1.5)", "Wood.D3DTX - Rotate", 1.5f},
    };
    for (const Case& test : floats) {
        SCOPED_TRACE(test.mCall);
        EXPECT_EQ(Call(test.mCall), "");
        const float* value = ChairProps()->GetKeyValue<float>(Symbol(test.mKey), true);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, test.mValue);
    }
    EXPECT_EQ(ChairProps()->GetKeyValue<float>(Symbol("Wood.D3DTX - Move U"), true), nullptr);

    // Hiding stores whether the texture shows.
    Call("ShaderHideTexture('chair', 'Wood.d3dtx', true)");
    const bool* visible = ChairProps()->GetKeyValue<bool>(Symbol("Wood - Visible"), true);
    ASSERT_NE(visible, nullptr);
    EXPECT_FALSE(*visible);
    Call("ShaderHideTexture('chair', 'Wood', false)");
    EXPECT_TRUE(*ChairProps()->GetKeyValue<bool>(Symbol("Wood - Visible"), true));

    // A name of 1024 characters names no texture; 1023 still does.
    const std::string longName(1024, 'x');
    Call("ShaderSetMoveU('chair', '" + longName + "', 1)");
    EXPECT_EQ(ChairProps()->GetKeyValue<float>(Symbol((longName + " - Move U").c_str()), true), nullptr);
    const std::string longest(1023, 'x');
    Call("ShaderSetMoveU('chair', '" + longest + "', 1)");
    EXPECT_NE(ChairProps()->GetKeyValue<float>(Symbol((longest + " - Move U").c_str()), true), nullptr);
    // A missing agent writes nothing anywhere.
    EXPECT_EQ(Call("ShaderSetMoveU('nobody', 'Stone', 1)"), "");
    EXPECT_EQ(ChairProps()->GetKeyValue<float>(Symbol("Stone - Move U"), true), nullptr);
}

TEST_F(LuaShadersTest, LightGroupsChangeOnlyWhenTheSetDoes) {
    OpenScene("room.scene", {"chair"});
    Agent* chair = Agent::FindGlobal(Symbol("chair"));
    ASSERT_NE(chair, nullptr);
    PropertySet* scene = chair->GetSceneProperties().GetObject();
    ASSERT_NE(scene, nullptr);
    const Symbol key("Light Groups");
    // Removing a group the agent is not in writes nothing: the key is not made.
    Call("LightRemoveGroup('chair', 'lamp')");
    EXPECT_EQ(scene->GetKeyValue<Set<Symbol>>(key, true), nullptr);

    Call("LightAddGroup('chair', 'lamp') LightAddGroup('chair', 'Lamp') LightAddGroup('chair', 'sun')");
    const Set<Symbol>* groups = scene->GetKeyValue<Set<Symbol>>(key, true);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->size(), 2u);
    EXPECT_TRUE(groups->contains(Symbol("lamp")));
    EXPECT_TRUE(groups->contains(Symbol("sun")));

    // Adding a group again or removing one the agent is not in changes nothing; removal
    // ignores letter case as group names do.
    Call("LightAddGroup('chair', 'sun') LightRemoveGroup('chair', 'moon')");
    EXPECT_EQ(scene->GetKeyValue<Set<Symbol>>(key, true)->size(), 2u);
    Call("LightRemoveGroup('chair', 'LAMP')");
    groups = scene->GetKeyValue<Set<Symbol>>(key, true);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->size(), 1u);
    EXPECT_TRUE(groups->contains(Symbol("sun")));
}

// Texture replacements go to the agent's mesh: by the replaced texture's name (which need not
// load) for the swap and the override, for every texture (slot 0) for the override of all. A
// replacement that cannot be loaded, or an agent without a mesh, changes nothing.
TEST_F(LuaShadersTest, TextureReplacementsReachTheMeshOnlyWithALoadableReplacement) {
    OpenScene("room.scene", {"chair"});
    Agent* chair = Agent::FindGlobal(Symbol("chair"));
    ASSERT_NE(chair, nullptr);
    ASSERT_TRUE(chair->mpNode);
    Ptr<Scene> scene(chair->mpScene);
    auto* mesh = new RenderObject_Mesh(scene);
    mesh->AttachToAgent(chair);
    ASSERT_TRUE(chair->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Mesh>(), Symbol(), mesh));
    HandleObjectCache::SetCachedObject(Symbol("new.d3dtx"), new K4Texture,
                                       GetMetaClassDescription<K4Texture>());

    struct Case {
        const char* mCall;
        const char* mReplaced;
        bool mbReplaced;
    };
    const Case cases[] = {
        {"ShaderSwapTexture('chair', 'wood.d3dtx', 'new.d3dtx')", "wood.d3dtx", true},
        {"ShaderOverrideTexture('chair', 'stone.d3dtx', 'new.d3dtx')", "stone.d3dtx", true},
        {"ShaderSwapTexture('chair', 'bark.d3dtx', 'missing.d3dtx')", "bark.d3dtx", false},
        {"ShaderOverrideTexture('chair', 'moss.d3dtx', 'missing.d3dtx')", "moss.d3dtx", false},
        {"ShaderSwapTexture('nobody', 'leaf.d3dtx', 'new.d3dtx')", "leaf.d3dtx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCall);
        EXPECT_EQ(Call(c.mCall), "");
        const auto found = mesh->mTextureOverrides.find(Symbol(c.mReplaced));
        ASSERT_EQ(found != mesh->mTextureOverrides.end(), c.mbReplaced);
        if (c.mbReplaced) {
            EXPECT_EQ(found->second.GetObjectName() != nullptr ? *found->second.GetObjectName() : Symbol(),
                      Symbol("new.d3dtx"));
        }
    }
    EXPECT_EQ(mesh->mTextureOverrides.size(), 2u);

    Call("ShaderOverrideAllTextures('chair', 'missing.d3dtx')");
    EXPECT_TRUE(mesh->mTextureOverridesByIndex.empty());
    Call("ShaderOverrideAllTextures('nobody', 'new.d3dtx')");
    EXPECT_TRUE(mesh->mTextureOverridesByIndex.empty());
    Call("ShaderOverrideAllTextures('chair', 'new.d3dtx')");
    ASSERT_EQ(mesh->mTextureOverridesByIndex.size(), 1u);
    const auto all = mesh->mTextureOverridesByIndex.find(0);
    ASSERT_NE(all, mesh->mTextureOverridesByIndex.end());
    EXPECT_EQ(all->second.GetObject(), Handle<K4Texture>("new.d3dtx").GetObject());
}

TEST_F(LuaShadersTest, FunctionsOfOtherRenderersChangeNothing) {
    OpenScene("room.scene", {"chair"});
    EXPECT_EQ(Call("return ShaderGetAverageAlphaBuffer()"), "number:1");
    EXPECT_EQ(Call("return ShaderGetAverageAlphaBuffer('chair', 0.5)"), "number:1");
    // Without a mesh render object the constant alpha is not set.
    Call("ShaderSetAlphaBuffer('chair', 0.5)");
    EXPECT_EQ(ChairProps()->GetKeyValue<float>(Symbol("Render Constant Alpha"), true), nullptr);
    const char* noEffect[] = {"ShaderAdjustAlphaBuffer('chair', 0.5)",
                              "ShaderSetLightGroup('chair', 'lamp', false)",
                              "ShaderOverrideLightMapTextures('chair', 'a', 'b', true)",
                              "ShaderOverrideLightMapTexturesInScene('room')",
                              "ShaderSetRenderScale('chair', 'Wood', Vec(1, 2, 3))",
                              "ShaderRestoreAllTexturesFromTable({})",
                              "ShaderRestoreAllTextures('chair')",
                              "DbgListShaders('Mesh')",
                              "DbgListShaders()"};
    for (const char* call : noEffect) {
        EXPECT_EQ(Call(call), "") << call;
    }
    EXPECT_EQ(ChairProps()->GetKeyValue<Set<Symbol>>(Symbol("Light Groups"), true), nullptr);
}

} // namespace lua_shaders_test
