// The decal's draws on the null device: each material pass the decal's material has draws into
// its own scene pass (G-buffer, emissive, glow) of a view that shows the decal, and a pass the
// material lacks draws nothing, though the view has it and its program is loaded.
#include "Engine/GameEngine/Render/PostEffects/PostStageFixture.h"

#include "GameEngine/Render/Decals/DecalModule.h"
#include "GameEngine/Render/Decals/RenderObject_Decal.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace decal_draw_test {

constexpr uint64_t kDecalMaterialKey = 0xDEC0;

// A decal material whose compiled variants (one per quality class) have the material passes
// given (15 G-buffer, 16 emissive, 17 glow), all of key kDecalMaterialKey.
void CacheDecalMaterial(const char* name, std::initializer_list<int32_t> passes) {
    auto* set = new PropertySet;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), true);
    K4MaterialData data;
    data.mMaterialName = Symbol(name);
    data.mDomain = eMaterialDomain_Decal;
    for (int32_t quality = 0; quality < 4; ++quality) {
        K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
        compiled->mMaterialQuality = quality;
        compiled->mFlags.mFlags = 0x2 | 0x4;
        for (int32_t type : passes) {
            K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
            pass->mPassType = type;
            pass->mMaterialCrc = kDecalMaterialKey;
        }
    }
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
    HandleObjectCache::SetCachedObject(Symbol(name), set, GetMetaClassDescription<PropertySet>());
}

class DecalDrawTest : public post_stage_test::PostStageFixture {
protected:
    void SetUp() override {
        PostStageFixture::SetUp();
        RegisterSceneTypes();
        RegisterRenderObjectTypes();
        // The three decal effects, each with a program for the materials' key.
        ShaderPackageWriter::Package package =
            render_object_test::MakePassKindPackage(eEffectType_DeferredDecalGBuffer, 3);
        for (ShaderPackageWriter::Program& program : package.mPrograms) {
            program.mMaterialKey = kDecalMaterialKey;
        }
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
        auto* defaults = new PropertySet;
        DecalModule::FillDefaults(*defaults);
        HandleObjectCache::SetCachedObject(
            Symbol(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Decal)), defaults,
            GetMetaClassDescription<PropertySet>());
    }

    // A decal of the module defaults on an agent of the fixture's scene named after material,
    // drawn with it.
    RenderObject_Decal* MakeDecal(const char* material) {
        Scene::AgentInfo* entry = mpScene->AddAgent(
            String(material), AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Decal));
        Agent* agent = mpScene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        if (agent == nullptr) {
            return nullptr;
        }
        agent->GetAgentProps()->SetKeyValue(Symbol("Decal - Material"), Handle<PropertySet>(material));
        PropertySet::ProcessPendingCallbacks();
        return DecalModule::FindDecal(agent);
    }

    static int32_t DrawsIn(const RenderSceneView& view, int32_t passId) {
        const RenderPass* pass = view.GetPass(passId);
        return pass != nullptr ? static_cast<int32_t>(pass->GetDrawList().mDrawCount) : -1;
    }
};

// A view with all three decal passes and every decal program loaded: the material's passes
// alone decide where the decal draws.
TEST_F(DecalDrawTest, EachMaterialPassDrawsIntoItsOwnScenePassOnly) {
    struct Case {
        const char* mpMaterial;
        std::initializer_list<int32_t> mPasses;
        int32_t mGBuffer;
        int32_t mEmissive;
        int32_t mGlow;
    };
    const Case cases[] = {
        {"decal_emissive.prop", {16}, 0, 1, 0},
        {"decal_all.prop", {15, 16, 17}, 1, 1, 1},
        {"decal_surface.prop", {15}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpMaterial);
        CacheDecalMaterial(c.mpMaterial, c.mPasses);
        RenderObject_Decal* decal = MakeDecal(c.mpMaterial);
        ASSERT_NE(decal, nullptr);
        MakeFrame();
        for (int32_t id :
             {eRenderPass_DeferredDecal_GBuffer, eRenderPass_DeferredDecal_Emissive, eRenderPass_Glow}) {
            RenderPassDescription pass;
            pass.mPassId = id;
            ASSERT_NE(mpView->AddPass(pass), nullptr);
        }
        // No culling hooks: the view takes the always-visible answer.
        RenderObjectEntry entry;
        entry.mpObject = decal;
        ASSERT_TRUE(RenderObjectViewListAdd(mHeap, entry.mViews, *mpView));
        decal->PrepareJobs(mHeap, entry);
        RenderObjectFrameParams params;
        params.mpRenderFrame = mpFrame.get();
        params.mFrameNumber = 3;
        params.ReadConfiguration();
        decal->PrepareFrame(entry.mViews, params);
        EXPECT_EQ(DrawsIn(*mpView, eRenderPass_DeferredDecal_GBuffer), c.mGBuffer);
        EXPECT_EQ(DrawsIn(*mpView, eRenderPass_DeferredDecal_Emissive), c.mEmissive);
        EXPECT_EQ(DrawsIn(*mpView, eRenderPass_Glow), c.mGlow);
    }
}

} // namespace decal_draw_test
