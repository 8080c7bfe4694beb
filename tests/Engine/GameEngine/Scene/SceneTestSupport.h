// Helpers of the scene and agent tests:
// - SceneFixture: a resource cache (table and manager) and a memory location for the test,
//   scenes placed into the cache by name, and a clean slate afterwards (every scene closed,
//   every scene object destroyed with the cache);
// - byte builders for hand-made scene files.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Application/FrameValidation.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace scene_test {

class SceneFixture : public ::testing::Test {
public:
    static ResourceAddress AddressOf(const std::string& name) {
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol(name.c_str()), eResourceScheme_CVCache);
        return address;
    }

protected:
    void SetUp() override {
        PropertySetDescriptions::RegisterPropertySetTypes();
        GetMetaClassDescription<Scene>();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        SceneHooks::Get() = SceneHooks();
        Scene::ClearPendingRequests();
    }
    void TearDown() override {
        // Whatever the test did, what it left keeps its invariants: the engine's state and the
        // open scenes (the end-of-frame walk), and every scene the test placed.
        FrameValidation::ValidateFrame();
        for (const HandleBase& placed : mScenes) {
            if (placed.GetTypeDescription() == GetMetaClassDescription<Scene>()) {
                if (const auto* scene =
                        static_cast<const Scene*>(placed.GetHandleObjectInfo()->GetObjectPointer())) {
                    scene->Validate();
                }
            }
        }
        Scene::CloseAll();
        Scene::ClearPendingRequests();
        ScriptManager::Shutdown();
        SceneHooks::Get() = SceneHooks();
        mScenes.clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }

    // A new scene of that name, placed in the memory cache under name (the cache owns it).
    // The name must be new to the cache: the cache attaches an object to a record that holds
    // one already without destroying the old object, which would be left behind.
    Scene* MakeScene(const std::string& name) {
        ResourceAddress address = AddressOf(name);
        HandleObjectInfo* existing = HandleObjectCache::FindHandle(address).GetHandleObjectInfo();
        EXPECT_TRUE(existing == nullptr || existing->GetObjectPointer() == nullptr)
            << name << " holds a scene in the cache already";
        auto* scene = new Scene;
        scene->SetNameRaw(String(name.c_str()));
        EXPECT_EQ(CacheLoaded(name, scene).GetObject(), scene);
        return scene;
    }

    // Places object into the memory cache under name (the cache owns it) as a loaded record
    // that is never purged, held until TearDown; an object that keeps its own cache record (a
    // scene, a chore) is given it. The record's handle.
    template <typename T>
    HandleBase CacheLoaded(const std::string& name, T* object) {
        HandleBase handle =
            HandleObjectCache::AddCachedObject(AddressOf(name), object, GetMetaClassDescription<T>());
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
            if constexpr (requires { object->SetOwnCacheRecord(info); }) {
                object->SetOwnCacheRecord(info);
            }
        }
        mScenes.emplace_back(handle);
        return handle;
    }

    // An entry of scene with no class properties.
    static Scene::AgentInfo* AddEntry(Scene* scene, const std::string& name) {
        return scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
    }

    // Opens scene, made by MakeScene under sceneName, with an entry for agentName, as a game
    // adds a scene (the script manager started, so that its time runs); the agent, or null.
    static Agent* OpenWithAgent(Scene* scene, const std::string& sceneName, const std::string& agentName) {
        AddEntry(scene, agentName);
        Scene::RequestAdd(AddressOf(sceneName), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive()) << sceneName;
        return Agent::Find(Symbol(agentName.c_str()), scene, false);
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<HandleBase> mScenes;
};

} // namespace scene_test
