// The closing functions of a scene: each subsystem adds its own, they run in rank order
// (playback first, equal ranks as added) when a scene closes, a function added twice runs
// once, and removing one leaves the others.
#include "SceneTestSupport.h"

#include <string>

namespace scene_hooks_test {

using scene_test::SceneFixture;

class SceneHooksTest : public SceneFixture {
protected:
    static inline std::string sCalls;
    static inline Scene* spClosed = nullptr;
    static void Playback(Scene* scene) {
        sCalls += "playback ";
        spClosed = scene;
    }
    static void Chores(Scene*) { sCalls += "chores "; }
    static void Sound(Scene*) { sCalls += "sound "; }
    static void Render(Scene*) { sCalls += "render "; }
    // A closing function that takes another out while the close runs.
    static void RemovesRender(Scene*) {
        sCalls += "removes ";
        SceneHooks::Get().RemoveSceneClosing(&Render);
    }

    void SetUp() override {
        SceneFixture::SetUp();
        sCalls.clear();
        spClosed = nullptr;
        ScriptManager::Initialize(false, false);
    }
    std::string CloseOne(const std::string& name) {
        sCalls.clear();
        spClosed = nullptr;
        Scene* scene = MakeScene(name);
        scene->Close();
        if (sCalls.find("playback") != std::string::npos) {
            EXPECT_EQ(spClosed, scene);
        }
        return sCalls;
    }
};

TEST_F(SceneHooksTest, ClosingFunctionsRunInRankOrder) {
    SceneHooks& hooks = SceneHooks::Get();
    // Added out of order; chores share playback's rank and come after it.
    hooks.AddSceneClosing(&Render, SceneHooks::eSceneClosing_Render);
    hooks.AddSceneClosing(&Sound, SceneHooks::eSceneClosing_Sound);
    hooks.AddSceneClosing(&Playback, SceneHooks::eSceneClosing_Playback);
    hooks.AddSceneClosing(&Chores, SceneHooks::eSceneClosing_Playback);
    hooks.AddSceneClosing(nullptr, SceneHooks::eSceneClosing_Playback);
    EXPECT_EQ(CloseOne("ranks.scene"), "playback chores sound render ");
    EXPECT_EQ(hooks.GetSceneClosing().size(), 4u);

    // Added again: one call, at its new place.
    hooks.AddSceneClosing(&Playback, SceneHooks::eSceneClosing_Playback);
    hooks.AddSceneClosing(&Sound, SceneHooks::eSceneClosing_Render + 1);
    EXPECT_EQ(CloseOne("again.scene"), "chores playback render sound ");

    EXPECT_TRUE(hooks.RemoveSceneClosing(&Chores));
    EXPECT_FALSE(hooks.RemoveSceneClosing(&Chores));
    EXPECT_EQ(CloseOne("removed.scene"), "playback render sound ");
}

TEST_F(SceneHooksTest, AChangeMadeDuringACloseCountsFromTheNext) {
    SceneHooks& hooks = SceneHooks::Get();
    hooks.AddSceneClosing(&RemovesRender, SceneHooks::eSceneClosing_Playback);
    hooks.AddSceneClosing(&Render, SceneHooks::eSceneClosing_Render);
    EXPECT_EQ(CloseOne("first.scene"), "removes render ");
    EXPECT_EQ(CloseOne("second.scene"), "removes ");
    // Resetting the hooks drops every registration.
    hooks = SceneHooks();
    EXPECT_EQ(CloseOne("reset.scene"), "");
}

} // namespace scene_hooks_test
