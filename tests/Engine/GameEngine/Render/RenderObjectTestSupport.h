// The fixtures the render-object tests share (their framework-free set-up is in
// RenderObjectSetup.h): property-set types and render-object types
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
#include "RenderObjectSetup.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_object_test {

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

} // namespace render_object_test
