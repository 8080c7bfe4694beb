// A mesh object's light groups in a scene of agents: the groups its materials draw with list it
// as lit, and its shadow-cast and shadow-receive group names find the scene's groups of those
// names (never making one), which list it as a caster or receiver and decide which lights it
// casts shadows for and receives shadows from, and its shadow stencil value. A name change moves
// the object between groups; a name without a group stays unresolved until the next rebuild; a
// group that goes leaves the object's pointers empty and nothing behind.
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "RenderObjectSetup.h"

#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>

namespace mesh_shadow_groups_test {

namespace Keys = MeshRenderKeys;
using Role = LightGroup::MeshRole;

class MeshShadowGroupsTest : public module_object_test::ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRenderObjectTypes();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RegisterLightingTypes();
        RegisterLightingModules();
        // The shadow group keys belong to the older light model.
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = 0;
        RenderConfig::SetTestAnswers(answers);
        RenderableModule::FillDefaults(*ModuleSet(AgentModuleRegistry::eSlot_Renderable), 0);
        ModuleSet(AgentModuleRegistry::eSlot_Light);
        render_object_test::MakeBindableMaterial("stone.prop");
        render_object_test::MakeBoxMesh("box.d3dmesh", "stone.prop");

        // "lamp" lights the group "shadows", "fill" the group "default" that the box's material
        // draws with; "crate" shows the box.
        mpScene = MakeSceneWith("room.scene", {{"lamp", AgentModuleRegistry::eSlot_Light},
                                               {"fill", AgentModuleRegistry::eSlot_Light},
                                               {"crate", AgentModuleRegistry::eSlot_Renderable}});
        mpLamp = LightOf("lamp");
        mpFill = LightOf("fill");
        JoinGroups("lamp", {"shadows"});
        JoinGroups("fill", {"default"});
        SetKey(Find("crate", mpScene), Keys::kMesh, Handle<D3DMesh>("box.d3dmesh"));
        mpCrate = RenderableModule::FindMesh(Find("crate", mpScene));
    }
    void TearDown() override {
        ModuleObjectFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }

    LightInstance* LightOf(const char* agent) {
        Agent* found = Find(agent, mpScene);
        return found != nullptr && found->mpNode ? static_cast<LightInstance*>(found->mpNode->FindObjData(
                                                       GetMetaClassDescription<LightInstance>(), Symbol()))
                                                 : nullptr;
    }
    void JoinGroups(const char* agent, std::initializer_list<const char*> names) {
        Set<Symbol> groups;
        for (const char* name : names) {
            groups.insert(Symbol(name));
        }
        SetKey(Find(agent, mpScene), Symbol("Light Groups"), groups);
    }
    // Names the crate's shadow groups through its agent's keys (a change rebuilds its instances).
    void NameShadowGroups(const char* cast, const char* receive) {
        Agent* crate = Find("crate", mpScene);
        SetKey(crate, Keys::kShadowCastGroup, Symbol(cast));
        SetKey(crate, Keys::kShadowReceiveGroup, Symbol(receive));
        mpCrate->EnsureMeshInstances(false);
    }
    LightGroup* Group(const char* name) { return mpScene->GetLightGroup(Symbol(name), false); }
    bool Lists(const char* group, Role role) {
        LightGroup* found = Group(group);
        return found != nullptr && found->HasMesh(role, mpCrate);
    }

    Scene* mpScene = nullptr;
    LightInstance* mpLamp = nullptr;
    LightInstance* mpFill = nullptr;
    RenderObject_Mesh* mpCrate = nullptr;
};

TEST_F(MeshShadowGroupsTest, NamedShadowGroupsDecideAloneAndANameChangeMovesTheObject) {
    ASSERT_NE(mpLamp, nullptr);
    ASSERT_NE(mpFill, nullptr);
    ASSERT_NE(mpCrate, nullptr);
    ASSERT_EQ(mpCrate->mLightGroupInstances.size(), 1u);
    EXPECT_TRUE(Lists("default", LightGroup::eMeshRole_Lit)) << "the material's group lists the object";

    // The groups in creation order: "default" (the scene's own), "shadows". Each holds a
    // light that is on, so each has a light set of its own: two sets, each owning a stencil bit.
    const int32_t shadowsMask = 2;
    // Each row follows the one before on the same object, through its keys.
    const struct {
        const char* mpCast;
        const char* mpReceive;
        bool mbCastsLamp, mbCastsFill, mbReceivesLamp, mbReceivesFill;
        int32_t mStencil;
    } rows[] = {
        // Without names the object's own light groups answer.
        {"", "", false, true, false, true, -1},
        {"shadows", "shadows", true, false, true, false, shadowsMask},
        {"shadows", "", true, false, false, true, -1},
        {"", "shadows", false, true, true, false, shadowsMask},
        // A name the scene has no group of answers false and finds nothing: the group is not made.
        {"missing", "missing", false, false, false, false, 0},
        // The lit group named as a shadow group.
        {"default", "shadows", false, true, true, false, shadowsMask},
        {"", "", false, true, false, true, -1},
    };
    for (const auto& row : rows) {
        const std::string what = std::string(row.mpCast) + "/" + row.mpReceive;
        NameShadowGroups(row.mpCast, row.mpReceive);
        mpScene->UpdateLightGroupMasks();
        EXPECT_EQ(mpCrate->CastsShadowFor(mpLamp), row.mbCastsLamp) << what;
        EXPECT_EQ(mpCrate->CastsShadowFor(mpFill), row.mbCastsFill) << what;
        EXPECT_EQ(mpCrate->ReceivesShadowFrom(mpLamp), row.mbReceivesLamp) << what;
        EXPECT_EQ(mpCrate->ReceivesShadowFrom(mpFill), row.mbReceivesFill) << what;
        EXPECT_EQ(mpCrate->GetShadowReceiveStencilValue(), row.mStencil) << what;
        EXPECT_EQ(Group("missing"), nullptr) << what;
        // Only the named groups list the object as caster or receiver, and only once.
        for (const char* name : {"default", "shadows"}) {
            const bool cast = std::string(row.mpCast) == name;
            const bool receive = std::string(row.mpReceive) == name;
            EXPECT_EQ(Lists(name, LightGroup::eMeshRole_ShadowCaster), cast) << what << " " << name;
            EXPECT_EQ(Lists(name, LightGroup::eMeshRole_ShadowReceiver), receive) << what << " " << name;
            EXPECT_EQ(Group(name)->GetMeshes(LightGroup::eMeshRole_ShadowCaster).size(), cast ? 1u : 0u)
                << what << " " << name;
        }
        EXPECT_TRUE(Lists("default", LightGroup::eMeshRole_Lit)) << what;
        EXPECT_EQ(Group("default")->GetMeshes(LightGroup::eMeshRole_Lit).size(), 1u) << what;
    }

    // The object going takes it out of every list.
    NameShadowGroups("shadows", "shadows");
    module_object_test::DestroyAgent(Find("crate", mpScene));
    for (const char* name : {"default", "shadows"}) {
        for (int32_t role = 0; role < LightGroup::kMeshRoleCount; ++role) {
            EXPECT_TRUE(Group(name)->GetMeshes(role).empty()) << name << " " << role;
        }
    }
}

TEST_F(MeshShadowGroupsTest, ANameWithoutAGroupStaysUnresolvedUntilTheNextRebuild) {
    ASSERT_NE(mpCrate, nullptr);
    NameShadowGroups("later", "later");
    EXPECT_EQ(mpCrate->GetShadowReceiveStencilValue(), 0);

    // A light joins "later": the scene makes the group, which the object does not look for
    // until its instances are built again.
    JoinGroups("lamp", {"later"});
    mpScene->UpdateLightGroupMasks();
    ASSERT_NE(Group("later"), nullptr);
    EXPECT_FALSE(mpCrate->CastsShadowFor(mpLamp));
    EXPECT_FALSE(mpCrate->ReceivesShadowFrom(mpLamp));
    EXPECT_EQ(mpCrate->GetShadowReceiveStencilValue(), 0);
    EXPECT_TRUE(Group("later")->GetMeshes(LightGroup::eMeshRole_ShadowReceiver).empty());

    // Any rebuild resolves it. The groups with a light that is on are "default" and "later"
    // ("shadows" lost its light): later's set is the second, owning bit 1.
    mpCrate->mbPreparedToDraw = false;
    mpCrate->EnsureMeshInstances(false);
    mpScene->UpdateLightGroupMasks();
    EXPECT_TRUE(mpCrate->CastsShadowFor(mpLamp));
    EXPECT_TRUE(mpCrate->ReceivesShadowFrom(mpLamp));
    EXPECT_EQ(mpCrate->GetShadowReceiveStencilValue(), 2);
    EXPECT_TRUE(Lists("later", LightGroup::eMeshRole_ShadowReceiver));
    EXPECT_TRUE(Lists("later", LightGroup::eMeshRole_ShadowCaster));
}

TEST_F(MeshShadowGroupsTest, AGroupThatGoesLeavesEmptyPointersAndNoListEntry) {
    ASSERT_NE(mpCrate, nullptr);
    NameShadowGroups("shadows", "shadows");
    ASSERT_TRUE(Lists("shadows", LightGroup::eMeshRole_ShadowReceiver));

    SceneLightRegistry& registry = mpScene->GetLightRegistry();
    registry.RemoveLightGroup(Symbol("shadows"));
    registry.RemoveLightGroup(Symbol("default"));
    EXPECT_EQ(mpCrate->mpShadowCastLightGroup.Get(), nullptr);
    EXPECT_EQ(mpCrate->mpShadowReceiveLightGroup.Get(), nullptr);
    EXPECT_EQ(mpCrate->mLightGroupInstances[0].mpGroup.Get(), nullptr);
    // The named groups are gone: no shadows either way, stencil value 0. The lit group is gone
    // too, so the object is lit by no light.
    EXPECT_FALSE(mpCrate->CastsShadowFor(mpLamp));
    EXPECT_FALSE(mpCrate->ReceivesShadowFrom(mpLamp));
    EXPECT_EQ(mpCrate->GetShadowReceiveStencilValue(), 0);
    NameShadowGroups("", "");
    EXPECT_FALSE(mpCrate->CastsShadowFor(mpFill)) << "the rebuild made \"default\" again, which fill left";

    // The lights join groups of those names again (leaving them first: the same names are no
    // change): new groups, which hold nothing of the old ones.
    for (const char* light : {"lamp", "fill"}) {
        JoinGroups(light, {});
    }
    JoinGroups("lamp", {"shadows"});
    JoinGroups("fill", {"default"});
    NameShadowGroups("shadows", "shadows");
    EXPECT_TRUE(mpCrate->CastsShadowFor(mpLamp));
    EXPECT_FALSE(mpCrate->ReceivesShadowFrom(mpFill));
    EXPECT_EQ(Group("shadows")->GetMeshes(LightGroup::eMeshRole_ShadowCaster).size(), 1u);
    EXPECT_EQ(Group("default")->GetMeshes(LightGroup::eMeshRole_Lit).size(), 1u);

    // The groups going while the object holds them, then the object: nothing is left to touch.
    registry.DestroyLightGroups();
    EXPECT_EQ(mpCrate->mpShadowReceiveLightGroup.Get(), nullptr);
    module_object_test::DestroyAgent(Find("crate", mpScene));
    EXPECT_EQ(RenderableModule::FindMesh(Find("crate", mpScene)), nullptr);
}

} // namespace mesh_shadow_groups_test
