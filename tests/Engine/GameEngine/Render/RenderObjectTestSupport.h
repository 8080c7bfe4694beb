// The fixture the render-object tests share: property-set types and render-object types
// registered, a handle cache for the test and an empty scene for objects to join. The scene
// goes before the cache at the end, and the scene hooks are cleared on both sides of a test.
#pragma once

#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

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

} // namespace render_object_test
