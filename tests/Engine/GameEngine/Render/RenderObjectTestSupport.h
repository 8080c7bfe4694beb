// The fixture the render-object tests share: property-set types and render-object types
// registered, a handle cache for the test and an empty scene for objects to join. The scene
// goes before the cache at the end, and the scene hooks are cleared on both sides of a test.
#pragma once

#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_object_test {

// An effect-cache seam for tests whose packages hold programs at quality 0 with no dynamic
// features: keys resolve as asked, no effect is compute.
inline void FillPlainEffectSeam(K4EffectCacheTables::Seam& seam) {
    seam.mpResolveStaticKey = [](uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
        out[0] = requested[0];
        out[1] = requested[1];
    };
    seam.mpResolveDynamicKey = [](uint32_t, const uint32_t[2], uint32_t, int32_t) -> uint32_t { return 0; };
    seam.mpCountDynamicFeatures = [](uint32_t, const uint32_t[2], int32_t) -> int32_t { return 0; };
    seam.mpIsComputeEffect = [](uint32_t) { return false; };
    seam.mpGetCurrentQuality = []() -> int32_t { return 0; };
    seam.mpGetSelectedQualityMask = []() -> uint32_t { return 0x1; };
}

class RenderSceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        SceneHooks::Get() = SceneHooks();
        RegisterRenderObjectTypes();
        mpScene = std::make_unique<Scene>();
    }
    void TearDown() override {
        mpScene.reset();
        SceneHooks::Get() = SceneHooks();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    std::unique_ptr<Scene> mpScene;
};

// A mesh object in the scene, attached to an agent whose properties are the cached set named
// mAgentName (set it in the derived fixture's constructor), with the PC render answers.
class AttachedMeshFixture : public RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        Ptr<Scene> scene(mpScene.get());
        mpMesh = new RenderObject_Mesh(scene);
        HandleObjectCache::SetCachedObject(Symbol(mAgentName), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mhAgent = Handle<PropertySet>(mAgentName);
        // The mesh object reads the per-object keys from the agent it is attached to.
        mpAgent = std::make_unique<Agent>(false);
        mpAgent->SetProperties(mhAgent, Handle<PropertySet>());
        mpMesh->AttachToAgent(mpAgent.get());
    }
    void TearDown() override {
        delete mpMesh;
        mpAgent.reset();
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }

    const char* mAgentName = "agent.prop";
    RenderObject_Mesh* mpMesh = nullptr;
    std::unique_ptr<Agent> mpAgent;
    Handle<PropertySet> mhAgent;
};

// A compiled variant of data that binds at quality class 1 (the object's default quality 5)
// with the variant bit set, and no parameter or texture mapped by type.
inline K4MaterialCompiledData* AppendBindableVariant(K4MaterialData& data) {
    data.mDomain = 0;
    K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
    compiled->mMaterialQuality = 1;
    compiled->mFlags.mFlags = 0x4;
    for (int32_t& index : compiled->mParameterIndexByType) {
        index = -1;
    }
    for (int32_t& index : compiled->mTextureIndexByType) {
        index = -1;
    }
    return compiled;
}

// Stores data as the material data of set, owned by it.
inline void SetMaterialData(PropertySet* set, const K4MaterialData& data) {
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
    K4MaterialDataOps::SetOwner(*MaterialGetDataLocal(set), set);
}

// A cached mesh material named name with one bindable variant.
inline void MakeBindableMaterial(const char* name) {
    K4MaterialData data;
    AppendBindableVariant(data);
    HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet, GetMetaClassDescription<PropertySet>());
    SetMaterialData(PropertySet::LoadSet(Handle<PropertySet>(name)), data);
}

} // namespace render_object_test
