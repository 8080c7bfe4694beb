// The scene's Validate (Scene members declared in Scene.h): its invariants, then the agents,
// render objects and managers it holds, each through its own Validate.
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"

#include "Meta/Handles/HandleObjectInfo.h"

namespace {

// How many of the three global lists hold scene (each list once at most).
int32_t ListsHolding(const Scene* scene, bool& open) {
    int32_t lists = 0;
    open = false;
    for (Scene::SceneList* list :
         {&Scene::GetOpenScenes(), &Scene::GetAsyncAddScenes(), &Scene::GetAsyncRemoveScenes()}) {
        int32_t found = 0;
        for (const Scene& each : *list) {
            found += &each == scene ? 1 : 0;
        }
        ENGINE_VALIDATE_CHECK(found <= 1, "a scene is on a global list at most once");
        lists += found;
        open = open || (found != 0 && list == &Scene::GetOpenScenes());
    }
    return lists;
}

} // namespace

void Scene::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    // The agent list and map in step: every entry of each is in the other.
    uint64_t listed = 0;
    for (const AgentInfo& entry : mAgentList) {
        const auto found = mAgentMap.find(entry.mNameKey);
        ENGINE_VALIDATE_CHECK(found != mAgentMap.end() && &*found == &entry,
                              "every entry of the agent list is in the agent map");
        entry.mAgentSceneProps.Validate();
        if (entry.mpAgent != nullptr) {
            entry.mpAgent->Validate();
        }
        ++listed;
    }
    uint64_t mapped = 0;
    for (const AgentInfo& entry : mAgentMap) {
        static_cast<void>(entry);
        ++mapped;
    }
    ENGINE_VALIDATE_CHECK(mapped == listed, "the agent map holds exactly the list's entries");

    // The global lists: at most one; the open list exactly while active, but for the moment
    // before an asynchronous removal closes the scene.
    bool open = false;
    ENGINE_VALIDATE_CHECK(ListsHolding(this, open) <= 1, "a scene is on at most one of the global lists");
    ENGINE_VALIDATE_CHECK(!open || mbActive, "a scene on the open list is active");
    if (mbActive) {
        ENGINE_VALIDATE_CHECK(mpOwnCacheRecord == nullptr || (mpOwnCacheRecord->GetRefCount() >= 1 &&
                                                              mpOwnCacheRecord->GetLockCount() >= 1),
                              "an open scene holds a reference and a lock on its own record");
        for (const HandleLock<Scene>& referenced : mReferencedScenes) {
            referenced.Validate();
        }
    }

    // The render objects: the scene's list, counted, each naming this scene.
    int32_t objects = 0;
    const RenderObjectInterface* previous = nullptr;
    for (const RenderObjectInterface* object = mpFirstRenderObject; object != nullptr;
         object = object->GetNextInScene()) {
        ENGINE_VALIDATE_CHECK(object->GetPreviousInScene() == previous && object->GetScene() == this &&
                                  objects < mRenderObjectCount,
                              "an object with a scene is in that scene's list");
        object->Validate();
        previous = object;
        ++objects;
    }
    ENGINE_VALIDATE_CHECK(objects == mRenderObjectCount && mpLastRenderObject == previous,
                          "the render-object count and last object are the list's");

    // The managers the scene made on demand.
    if (mpLightManager) {
        mpLightManager->Validate();
    }
    if (mpParticleManager) {
        mpParticleManager->Validate();
    }
}
