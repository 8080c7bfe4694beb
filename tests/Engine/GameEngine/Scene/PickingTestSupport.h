// Helpers of the picking tests: a 1280 x 720 viewport in a game window, scenes opened with
// selectable agents and a camera agent ("eye_" and the scene's name, made the scene's active
// camera) at the origin looking along +Z
// (field of view 60, near clip 0.1, far clip 20000), boxes placed and sized by their keys, and
// every screen polygon recomputed (a new frame) before each query.
//
// With that camera the centre of the screen is pixel (640, 360) and position (0.5, 0.5), and a
// unit cube centred at depth 10 shows as the square of its near face (depth 9.5): half a side
// is 0.5 f / 9.5 / 1280 across and 0.5 f / 9.5 / 720 down, with f = 360 / tan(22.5 degrees).
//
// The window's pick hooks point at the selectables for each test, as start-up points them.
#pragma once

#include "ModuleObjectTestSupport.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace picking_test {

constexpr int32_t kSelectableSlot = AgentModuleRegistry::eSlot_Selectable;
constexpr int32_t kCameraSlot = AgentModuleRegistry::eSlot_Camera;

// The screen half-extents of a unit cube centred on the view axis at depth 10.
inline float CubeHalfWidth() {
    return 0.5f * (360.0f / std::tan(3.14159265f / 8.0f)) / 9.5f / 1280.0f;
}
inline float CubeHalfHeight() {
    return 0.5f * (360.0f / std::tan(3.14159265f / 8.0f)) / 9.5f / 720.0f;
}

class PickingFixture : public module_object_test::ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        CameraDisplay::Reset();
        CameraDisplay::SetViewportSize(1280, 720);
        CameraDisplay::SetGameWindowPresent(true);
        Scene::SetCameraLayerModePreference(false);
        Camera::BuildModuleDefaults(*ModuleSet(kCameraSlot));
        // The window's picking, as start-up points it.
        Selectable::InstallPickHooks();
    }
    void TearDown() override {
        SetAgentPickHooks({});
        Scene::CloseAll();
        CameraDisplay::Reset();
        ModuleObjectFixture::TearDown();
    }

    // An open scene of render priority priority with the camera agent "eye" (active) and one
    // selectable unit cube per name, all at the origin.
    Scene* OpenPickScene(const std::string& name, const std::vector<std::string>& boxes,
                         int32_t priority = 0) {
        std::vector<std::pair<std::string, int32_t>> entries = {{EyeName(name), kCameraSlot}};
        for (const std::string& box : boxes) {
            entries.emplace_back(box, kSelectableSlot);
        }
        Scene* scene = MakeSceneWith(name, entries);
        scene->SetRenderPriority(priority);
        Camera* camera = CameraOf(scene);
        EXPECT_NE(camera, nullptr);
        if (camera != nullptr) {
            // Through the camera's keys, which its callbacks would otherwise apply again.
            Agent* eye = EyeOf(scene);
            SetKey(eye, Symbol("Field of View"), 60.0f);
            SetKey(eye, Camera::kKeyNearClip, 0.1f);
            SetKey(eye, Camera::kKeyFarClip, 20000.0f);
            scene->ActivateCamera(camera);
        }
        return scene;
    }
    static std::string EyeName(const std::string& scene) { return "eye_" + scene; }
    static Agent* EyeOf(Scene* scene) { return Find(EyeName(scene->GetName().c_str()), scene); }
    static Camera* CameraOf(Scene* scene) {
        Agent* eye = EyeOf(scene);
        return eye != nullptr ? eye->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
    // Places a box agent and gives it the box [min, max].
    static Agent* Box(Scene* scene, const std::string& name, const Vector3& position,
                      const Vector3& min = Vector3(-0.5f, -0.5f, -0.5f),
                      const Vector3& max = Vector3(0.5f, 0.5f, 0.5f)) {
        Agent* agent = Find(name, scene);
        EXPECT_NE(agent, nullptr) << name;
        if (agent == nullptr) {
            return nullptr;
        }
        agent->mpNode->SetWorldPosition(position, true);
        SetKey(agent, Selectable::kBoxMinKey, min);
        SetKey(agent, Selectable::kBoxMaxKey, max);
        return agent;
    }
    // A selectable made by hand on an agent that has none from its modules (the camera agent).
    static Selectable* AddSelectable(Agent* agent, const Vector3& min, const Vector3& max) {
        auto* selectable = new Selectable;
        selectable->SetAgent(agent);
        selectable->mBoundingBox = BoundingBox(min, max);
        EXPECT_TRUE(agent->mpNode->AddObjData(GetMetaClassDescription<Selectable>(), Symbol(), selectable));
        return selectable;
    }
    static std::string NameOf(const Selectable* selectable) {
        return selectable != nullptr && selectable->GetAgent() != nullptr
                   ? selectable->GetAgent()->mName.c_str()
                   : "none";
    }
    // The names of the hits, nearest first.
    static std::string Names(const Selectable::ScreenHits& hits) {
        std::string names;
        for (const auto& hit : hits) {
            names += names.empty() ? "" : " ";
            names += hit.second->mName.c_str();
        }
        return names.empty() ? "none" : names;
    }
    static void NextFrame() { GameEngine::AdvanceFrameTime(); }
};

} // namespace picking_test
