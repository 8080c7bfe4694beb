// Helpers of the camera tests: a scene fixture with the agent-module registry, the camera and
// viewport module files made in memory from the modules' own defaults, the display stand-in
// reset around each test, and scenes opened with agents that inherit the camera module.
#pragma once

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Camera/RenderObject_Viewport.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace camera_test {

class CameraSceneFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        AgentModuleRegistry::Initialize();
        CameraDisplay::Reset();
        Scene::SetCameraLayerModePreference(false);
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        CameraDisplay::Reset();
        Scene::SetCameraLayerModePreference(false);
        SceneFixture::TearDown();
    }

    // The module file of slot, made in memory (with the module's defaults for the camera and
    // viewport slots) the first time it is asked for.
    static Handle<PropertySet> ModuleFile(int32_t slot) {
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(slot);
        if (!handle.IsLoaded()) {
            auto* set = new PropertySet;
            if (slot == AgentModuleRegistry::eSlot_Camera) {
                Camera::BuildModuleDefaults(*set);
            } else if (slot == AgentModuleRegistry::eSlot_Viewport) {
                RenderObject_Viewport::BuildModuleDefaults(*set);
            } else if (slot == AgentModuleRegistry::eSlot_NavCam) {
                NavCam::BuildModuleDefaults(*set);
            }
            HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)), set,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }
    static Handle<PropertySet> CameraModule() { return ModuleFile(AgentModuleRegistry::eSlot_Camera); }

    // A class set named name, made in memory with the given parents (once per test).
    static Handle<PropertySet> ClassSet(const char* name, std::vector<Handle<PropertySet>> parents) {
        auto* set = new PropertySet;
        for (const Handle<PropertySet>& parent : parents) {
            set->AddParent(parent, false, true, false, false);
        }
        HandleObjectCache::SetCachedObject(Symbol(name), set, GetMetaClassDescription<PropertySet>());
        ResourceAddress address;
        address.InitFromText(name);
        Handle<PropertySet> handle;
        handle.SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
        return handle;
    }
    // The class of navigation cameras: both the camera and the navigation camera modules.
    static Handle<PropertySet> NavCamClass() {
        return ClassSet("navcam_class.prop", {CameraModule(), ModuleFile(AgentModuleRegistry::eSlot_NavCam)});
    }

    // A scene named name with one entry per agent name (class properties props), opened.
    Scene* OpenScene(const std::string& name, const std::vector<std::string>& agents,
                     const Handle<PropertySet>& props) {
        Scene* scene = MakeScene(name);
        for (const std::string& agent : agents) {
            scene->AddAgent(String(agent.c_str()), props);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ProcessRequests();
        return scene;
    }

    // Requests are served while a script state exists.
    static void ProcessRequests() {
        if (ScriptManager::GetState() == nullptr) {
            ScriptManager::Initialize(false, false);
        }
        Scene::ProcessPendingRequests(0.0f);
    }
    static Agent* AgentOf(Scene* scene, const char* name) {
        Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol(name));
        return entry != nullptr ? entry->mpAgent : nullptr;
    }
    static Camera* CameraOf(Scene* scene, const char* name) {
        Agent* agent = AgentOf(scene, name);
        return agent != nullptr ? agent->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
};

} // namespace camera_test
