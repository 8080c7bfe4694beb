// What the style idle tests share: an open scene with agents, animations in the cache, game
// preferences the test fills, and a stepped clock (1/60 s a frame: the controllers advance, then
// every per-frame object runs, as the game loop does).
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace style_test {

inline constexpr float kFrame = 1.0f / 60.0f;

class StyleFixture : public acting_test::ActingFixture {
protected:
    void SetUp() override {
        ActingFixture::SetUp();
        RegisterAnimationTypes();
        mpPreferences = std::make_unique<PropertySet>();
        mpPreferences->GetHandle(mhPreferences);
        GameEngine::SetPreferences(mhPreferences);
    }
    void TearDown() override {
        ActingPaletteClass::ClearAllStatuses();
        PlaybackController::KillAll();
        GameEngine::SetPreferences(Handle<PropertySet>());
        mhPreferences = Handle<PropertySet>();
        mpPreferences.reset();
        ActingFixture::TearDown();
    }

    // Opens a scene holding the agents.
    Scene* OpenScene(const std::string& name, const std::vector<std::string>& agents) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const std::string& agent : agents) {
            AddEntry(scene, agent);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive());
        return scene;
    }
    static ::Agent* Find(const std::string& name) {
        return ::Agent::Find(Symbol(name.c_str()), nullptr, true);
    }

    // An animation without values, cached under name, of that length.
    Handle<Animation> MakeAnimation(const std::string& name, float length) {
        auto* animation = new Animation();
        animation->mName = Symbol(name.c_str());
        animation->mLength = length;
        return Handle<Animation>(CacheLoaded(name, animation));
    }

    static AnimOrChore Anim(const Handle<Animation>& animation) {
        AnimOrChore value;
        value.SetAnimation(animation);
        return value;
    }

    // One frame of the game loop.
    static void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            PlaybackController::UpdateAll(kFrame, kFrame);
            Periodic::UpdateAll();
        }
    }

    std::unique_ptr<PropertySet> mpPreferences;
    Handle<PropertySet> mhPreferences;
};

} // namespace style_test
