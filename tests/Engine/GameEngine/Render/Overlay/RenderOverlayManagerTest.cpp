// The overlay manager over overlay instances of resources in the memory cache, the render
// thread's passes run by the test without a frame: the exclusive overlay's fade sequence,
// hiding while fading in, keep-alive, hitch bumps and questions about overlays never shown.
#include "Render/Overlay/RenderOverlayManager.h"

#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Render/Overlay/OverlayInstance.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>

namespace overlay_manager_test {

class RenderOverlayManagerTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterRenderTypes();
        RegisterOverlayTypes();
        // The manager makes its instances through this function, so it must be in place before a
        // test shows an overlay.
        RenderOverlayManager::Create(&OverlayInstance::CreateForManager);
    }
    void TearDown() override {
        // Goes before the base's teardown, while the cached resources that the manager's instances
        // use still exist.
        RenderOverlayManager::Destroy();
        ChoreFixture::TearDown();
    }
    // An overlay; with a background it is exclusive.
    Handle<K4OverlayData> MakeOverlay(const std::string& name, bool background, float fadeTime) {
        // The texture's name is derived from the overlay's, so two overlays in one test do not
        // share a cache entry. No chore is set, so nothing here is animated.
        auto* overlay = new K4OverlayData();
        overlay->mName = String(name.c_str());
        if (background) {
            overlay->mParams.mhBackgroundTexture =
                Handle<K4Texture>(CacheLoaded(name + ".d3dtx", new K4Texture()));
        }
        overlay->mParams.mFadeTime = fadeTime;
        return Handle<K4OverlayData>(CacheLoaded(name, overlay));
    }
};

TEST_F(RenderOverlayManagerTest, ExclusiveOverlayFadesThroughBlackAndBack) {
    const Handle<K4OverlayData> loading = MakeOverlay("loading.overlay", true, 0.5f);
    RenderOverlayManager::Show(loading, RenderOverlayManager::kShow);
    // True at once, although the command is not applied until the next BuildPasses.
    EXPECT_TRUE(RenderOverlayManager::IsShowing(loading));

    enum Action { eNone, eHide };
    // mAnswer is what BuildPasses returns: 2 while the overlay itself fades in or out, 1 while the
    // scene does or no fade runs. mValue is the scene's share in the two black states, falling
    // from 1 and rising back to it, and the overlay's share in the other two.
    struct Step {
        Action mAction;
        float mElapsed;
        int32_t mState;
        float mValue;
        int32_t mAnswer;
    };
    // The fade advances before the pass applies its commands.
    const Step steps[] = {
        {eNone, 0.0f, RenderOverlayManager::eFade_ToBlack, 1.0f, 1},
        {eNone, 0.25f, RenderOverlayManager::eFade_ToBlack, 0.5f, 1},
        {eNone, 0.25f, RenderOverlayManager::eFade_OverlayIn, 0.0f, 2},
        {eNone, 0.25f, RenderOverlayManager::eFade_OverlayIn, 0.5f, 2},
        // Hidden while fading in: it fades out from where it stood, then the scene fades back.
        {eHide, 0.125f, RenderOverlayManager::eFade_OverlayOut, 0.75f, 2},
        {eNone, 0.25f, RenderOverlayManager::eFade_OverlayOut, 0.25f, 2},
        {eNone, 0.25f, RenderOverlayManager::eFade_FromBlack, 0.0f, 1},
        {eNone, 0.25f, RenderOverlayManager::eFade_FromBlack, 0.5f, 1},
        {eNone, 0.25f, RenderOverlayManager::eFade_None, 1.0f, 1},
    };
    int index = 0;
    for (const Step& step : steps) {
        // Sent before the pass of the same step, so that this pass already applies it.
        if (step.mAction == eHide) {
            RenderOverlayManager::Show(loading, RenderOverlayManager::kHide);
        }
        EXPECT_EQ(RenderOverlayManager::BuildPasses(nullptr, step.mElapsed, 0.0f), step.mAnswer) << index;
        EXPECT_EQ(RenderOverlayManager::GetFadeState(), step.mState) << index;
        EXPECT_FLOAT_EQ(RenderOverlayManager::GetFadeValue(), step.mValue) << index;
        RenderOverlayManager::Update(true);
        ++index;
    }
    // The fade's end ends the overlay; the main thread takes it back idle.
    EXPECT_EQ(RenderOverlayManager::GetExclusiveKey(), 0u);
    // The overlay ended in the last pass of the table. One more Update is needed before IsShowing
    // turns false.
    RenderOverlayManager::Update(true);
    EXPECT_FALSE(RenderOverlayManager::IsShowing(loading));

    // Shown again from idle: the same record fades in again.
    RenderOverlayManager::Show(loading, RenderOverlayManager::kShow);
    EXPECT_EQ(RenderOverlayManager::BuildPasses(nullptr, 0.0f, 0.0f), 1);
    EXPECT_EQ(RenderOverlayManager::GetFadeState(), RenderOverlayManager::eFade_ToBlack);
    // The record is kept when its overlay goes idle and is used again, so showing an overlay
    // repeatedly does not add records.
    EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 1);
}

TEST_F(RenderOverlayManagerTest, OverlayOverTheSceneNeedsNoFade) {
    const Handle<K4OverlayData> saving = MakeOverlay("saving.overlay", false, 0.5f);
    RenderOverlayManager::Show(saving, RenderOverlayManager::kShow);
    EXPECT_EQ(RenderOverlayManager::BuildPasses(nullptr, 0.1f, 0.0f), 1);
    EXPECT_EQ(RenderOverlayManager::GetFadeState(), RenderOverlayManager::eFade_None);
    RenderOverlayManager::Show(saving, RenderOverlayManager::kHide);
    // The hide takes effect only in a pass, and the main thread learns of it in the Update after
    // that. Without both calls IsShowing would still be true.
    RenderOverlayManager::BuildPasses(nullptr, 0.1f, 0.0f);
    RenderOverlayManager::Update(true);
    EXPECT_FALSE(RenderOverlayManager::IsShowing(saving));
}

TEST_F(RenderOverlayManagerTest, KeptAliveOverlayHidesFourRenderedFramesAfterTheLastKeepAlive) {
    const Handle<K4OverlayData> saving = MakeOverlay("saving.overlay", false, 0.5f);
    RenderOverlayManager::Show(saving, RenderOverlayManager::kShow);
    RenderOverlayManager::KeepShowing(saving);
    // The keep-alive after frame 2 starts the count again, so frames 3 and 4 are only the first
    // two of the four. Without it the overlay would be gone in the next loop.
    for (int frame = 1; frame <= 4; ++frame) {
        RenderOverlayManager::BuildPasses(nullptr, 0.016f, 0.0f);
        // Frames that were not rendered do not count.
        RenderOverlayManager::Update(false);
        RenderOverlayManager::Update(true);
        if (frame == 2) {
            RenderOverlayManager::KeepShowing(saving);
        }
    }
    // The third and fourth rendered frames since the last keep-alive. The overlay still shows
    // after both, because the hide that follows needs one more pass to be applied.
    for (int frame = 1; frame <= 2; ++frame) {
        RenderOverlayManager::BuildPasses(nullptr, 0.016f, 0.0f);
        RenderOverlayManager::Update(true);
        EXPECT_TRUE(RenderOverlayManager::IsShowing(saving)) << frame;
    }
    RenderOverlayManager::BuildPasses(nullptr, 0.016f, 0.0f);
    RenderOverlayManager::Update(true);
    EXPECT_FALSE(RenderOverlayManager::IsShowing(saving));
}

TEST_F(RenderOverlayManagerTest, HitchBumpKeepsTheOverlayUpWhileNoFrameArrives) {
    const Handle<K4OverlayData> spinner = MakeOverlay("spinner.overlay", false, 0.5f);
    RenderOverlayManager::BumpOnHitch(spinner, 1.0f);
    // The two bumps are separate: 0.3 s runs down from now, while the 1.0 s is kept and used only
    // in passes where no frame has arrived for too long.
    RenderOverlayManager::Bump(spinner, 0.3f);
    // Frames arriving: only the plain bump's time counts down.
    RenderOverlayManager::BuildPasses(nullptr, 0.2f, 0.1f);
    // Two passes of 0.2 s use up the 0.3 s of the plain bump. The last argument, 0.1, is the time
    // without a new frame and stays below the half second that counts as a hitch.
    RenderOverlayManager::BuildPasses(nullptr, 0.2f, 0.1f);
    RenderOverlayManager::Update(true);
    EXPECT_TRUE(RenderOverlayManager::IsShowing(spinner))
        << "a record with a hitch bump is never handed back";
    // No frame for over half a second: bumped on every pass.
    for (int pass = 0; pass < 10; ++pass) {
        // The time without a frame grows from 0.6 to 3.3, so each of the ten passes renews the
        // bump, though together they take 3 seconds.
        RenderOverlayManager::BuildPasses(nullptr, 0.3f, 0.6f + 0.3f * static_cast<float>(pass));
    }
    // A hitch bump of 0 lets it end.
    RenderOverlayManager::BumpOnHitch(spinner, 0.0f);
    RenderOverlayManager::BuildPasses(nullptr, 0.3f, 0.1f);
    RenderOverlayManager::Update(true);
    EXPECT_TRUE(RenderOverlayManager::IsShowing(spinner)) << "still inside the last bump";
    // At most 1.0 s was left after the last hitch pass. The pass above took 0.3 of it, and these
    // three take another 0.9, 1.2 in all, so the time has run out.
    for (int pass = 0; pass < 3; ++pass) {
        RenderOverlayManager::BuildPasses(nullptr, 0.3f, 0.1f);
    }
    RenderOverlayManager::Update(true);
    EXPECT_FALSE(RenderOverlayManager::IsShowing(spinner));
}

TEST_F(RenderOverlayManagerTest, QuestionsAboutOverlaysNeverShownMakeNoRecord) {
    const Handle<K4OverlayData> never = MakeOverlay("never.overlay", true, 0.5f);
    Handle<K4OverlayData> missing;
    // An address with nothing cached under it, so even a kShow finds no overlay to make a record
    // for.
    missing.SetObjectFromAddress(AddressOf("missing.overlay"), GetMetaClassDescription<K4OverlayData>());
    EXPECT_FALSE(RenderOverlayManager::IsShowing(never));
    EXPECT_FALSE(RenderOverlayManager::IsShowing(missing));
    EXPECT_FALSE(RenderOverlayManager::IsShowing(Handle<K4OverlayData>()));
    // Hiding or keeping alive acts only on a record that exists. Were one made here, the count
    // checked below would not be 0.
    RenderOverlayManager::Show(never, RenderOverlayManager::kHide);
    RenderOverlayManager::KeepShowing(never);
    RenderOverlayManager::Show(missing, RenderOverlayManager::kShow);
    EXPECT_EQ(RenderOverlayManager::GetRecordCount(), 0);
    // With no records a pass still gives the usual answer of 1.
    EXPECT_EQ(RenderOverlayManager::BuildPasses(nullptr, 0.1f, 0.0f), 1);
}

} // namespace overlay_manager_test
