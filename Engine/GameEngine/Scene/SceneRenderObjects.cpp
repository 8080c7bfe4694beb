// The scene's render-object list and render counts (Scene members declared in Scene.h).
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Scene.h"

void Scene::AddRenderObject(RenderObjectInterface* object, int32_t mode) {
    if (object == nullptr) {
        return;
    }
    mbRenderObjectsChanged = true;
    RenderObjectInterface* before = nullptr; // insert before this one; null: at the back
    if (mode == RenderObjectInterface::eInsert_Front) {
        before = mpFirstRenderObject;
    } else if (mode != RenderObjectInterface::eInsert_Back) {
        before = mpRenderObjectMarker;
    }
    object->mpNextInScene = before;
    object->mpPreviousInScene = before != nullptr ? before->mpPreviousInScene : mpLastRenderObject;
    if (object->mpPreviousInScene != nullptr) {
        object->mpPreviousInScene->mpNextInScene = object;
    } else {
        mpFirstRenderObject = object;
    }
    if (before != nullptr) {
        before->mpPreviousInScene = object;
    } else {
        mpLastRenderObject = object;
    }
    if (mode == RenderObjectInterface::eInsert_Back && mpRenderObjectMarker == nullptr) {
        mpRenderObjectMarker = object;
    }
    ++mRenderObjectCount;
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) {
    if (object == nullptr || (object->mpPreviousInScene == nullptr && object->mpNextInScene == nullptr &&
                              mpFirstRenderObject != object)) {
        return;
    }
    if (mpRenderObjectMarker == object) {
        mpRenderObjectMarker = object->mpNextInScene;
    }
    if (object->mpPreviousInScene != nullptr) {
        object->mpPreviousInScene->mpNextInScene = object->mpNextInScene;
    } else {
        mpFirstRenderObject = object->mpNextInScene;
    }
    if (object->mpNextInScene != nullptr) {
        object->mpNextInScene->mpPreviousInScene = object->mpPreviousInScene;
    } else {
        mpLastRenderObject = object->mpPreviousInScene;
    }
    object->mpPreviousInScene = nullptr;
    object->mpNextInScene = nullptr;
    --mRenderObjectCount;
}

void Scene::AdjustRenderCount(int32_t index, bool on) {
    if (index >= 0 && index < 3) {
        mRenderCounts[index] += on ? 1 : -1;
    }
}

bool Scene::HasRenderObjectsOfKind(int32_t index) const {
    return index >= 0 && index < 3 && mRenderCounts[index] > 0;
}

void Scene::DetachRenderObjects() {
    while (RenderObjectInterface* object = mpFirstRenderObject) {
        RemoveRenderObject(object);
        object->mpScene = nullptr;
        object->mSceneCountFlags = 0;
    }
    mpRenderObjectMarker = nullptr;
}
