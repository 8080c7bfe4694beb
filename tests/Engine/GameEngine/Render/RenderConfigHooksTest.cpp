// What the render configuration reaches through the game library's hooks: a feature switch or a
// new shadow quality marks every render object of every open scene (and only open scenes)
// dirty; the depth-direction feature reaches the cameras; the device's scaled viewport follows
// the configuration's render scale.
#include "GameEngine/Render/RenderConfigHooks.h"

#include "GameEngine/Camera/Camera.h"
#include "Render/Device/RenderDevice.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_config_hooks_test {

class PlainObject final : public RenderObjectInterface {
public:
    explicit PlainObject(Scene* scene) : RenderObjectInterface(Hold(scene), eCategory_Mesh, eInsert_Back) {}

private:
    static Ptr<Scene>& Hold(Scene* scene) {
        static Ptr<Scene> held;
        held = scene;
        return held;
    }
};

class RenderConfigHooksTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        mSavedConfigHooks = RenderConfig::GetHooks();
        mSavedWindowHooks = RenderDevice::GetWindowHooks();
        RenderDevice::GetDeviceResolution(mSavedWidth, mSavedHeight);
        RenderConfigInstallHooks();
        RenderConfig::Create();
        Scene::GetOpenScenes().push_back(*mpScene);
        mpClosedScene = std::make_unique<Scene>();
    }
    void TearDown() override {
        mpClosedScene.reset();
        RenderConfig::Destroy();
        RenderConfig::SetHooks(mSavedConfigHooks);
        RenderDevice::SetWindowHooks(mSavedWindowHooks);
        RenderDevice::SetDeviceResolution(mSavedWidth, mSavedHeight, 0.0f);
        RenderSceneFixture::TearDown();
    }

    std::unique_ptr<Scene> mpClosedScene;
    RenderConfig::Hooks mSavedConfigHooks;
    RenderDevice::WindowHooks mSavedWindowHooks;
    int32_t mSavedWidth = 0;
    int32_t mSavedHeight = 0;
};

TEST_F(RenderConfigHooksTest, ChangesThatAffectDrawingMarkTheObjectsOfOpenScenes) {
    PlainObject a(mpScene.get());
    PlainObject b(mpScene.get());
    PlainObject closed(mpClosedScene.get());
    for (RenderObjectInterface* object :
         {static_cast<RenderObjectInterface*>(&a), static_cast<RenderObjectInterface*>(&b),
          static_cast<RenderObjectInterface*>(&closed)}) {
        object->ClearAllDirtyFlags();
    }
    const uint32_t structureChanges = a.mStructureChangeCount;

    // A switch to what is already so marks nothing.
    RenderConfig::SetFeatureEnabled(RenderConfig::eFeature_Glow, true);
    EXPECT_EQ(a.mRenderDirty, 0u);

    RenderConfig::SetFeatureEnabled(RenderConfig::eFeature_Glow, false);
    EXPECT_EQ(a.mRenderDirty, 511u);
    EXPECT_EQ(b.mRenderDirty, 511u);
    EXPECT_EQ(a.mStructureChangeCount, structureChanges + 1) << "marked as a structure change";
    EXPECT_EQ(closed.mRenderDirty, 0u) << "a scene that is not open is not marked";
    EXPECT_EQ(mpScene->GetRenderDirty(), 511u);

    // Once the frame has taken the marks, a new shadow quality marks again.
    mpScene->ClearRenderDirty();
    a.ClearAllDirtyFlags();
    RenderConfig::SetShadowQuality(1);
    EXPECT_EQ(a.mRenderDirty, 511u);
    EXPECT_EQ(closed.mRenderDirty, 0u);
}

TEST_F(RenderConfigHooksTest, TheHooksReachCamerasAndTheDevice) {
    EXPECT_EQ(RenderConfig::GetHooks().mpInvalidateAllProjections, &Camera::InvalidateAll);
    EXPECT_EQ(RenderConfig::GetHooks().mpMarkAllRenderObjectsDirty, &RenderConfigMarkAllRenderObjectsDirty);
    // No post-effect table exists yet.
    EXPECT_EQ(RenderConfig::GetHooks().mpReleasePostEffectTextures, nullptr);
    EXPECT_EQ(RenderConfig::GetHooks().mpRebuildPostEffectTable, nullptr);

    RenderDevice::SetDeviceResolution(1280, 720, 0.0f);
    RenderConfig::SetRenderScale(0.5f);
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetScaledViewportSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    RenderConfig::SetRenderScaleForResolution(540);
    RenderDevice::GetScaledViewportSize(width, height);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 540);
}

} // namespace render_config_hooks_test
