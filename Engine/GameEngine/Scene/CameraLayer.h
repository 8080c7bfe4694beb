// CameraLayer: one named layer of a scene's camera stack. Its cameras are held weakly, front
// first; the front live camera is the layer's current camera. The scene's newest layer with a
// live camera supplies the scene's active camera (Scene::GetActiveCamera).
//
// Owner or count: in per-owner mode the object that created the layer (compared as an
// address); in shared mode the number of creators sharing the layer.
//
// Invariant: the layer is in exactly one scene's layer list from its creation until the scene
// removes and destroys it. Entries whose camera is gone read null and are dropped when met.
//
// Lifetime: blocks from the pool "CameraLayer", created and destroyed by the scene.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/List.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Camera/Camera.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

class Scene;

struct TagCameraLayerList {};
using CameraLayerHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagCameraLayerList>>;

class CameraLayer : public CameraLayerHook {
    ENGINE_POOLED_CLASS(CameraLayer, eObjectPoolClass_CameraLayer)

public:
    CameraLayer(Scene* scene, const String& name, uint64_t ownerOrCount)
        : mpScene(scene), mName(name), mOwnerOrCount(ownerOrCount) {}
    CameraLayer(const CameraLayer&) = delete;
    CameraLayer& operator=(const CameraLayer&) = delete;

    // Drops dead entries from the front; the first live camera, or null.
    Camera* GetTopCamera();
    // Makes camera the only entry (nothing when it already is); a null camera empties the
    // layer and notifies the scene.
    void SetCamera(Camera* camera);
    // Puts camera in front (it may also occur further down) and notifies the scene; nothing
    // for null or the current top camera.
    void PushCamera(Camera* camera);
    // Removes every entry of camera; notifies the scene when the entry count changed.
    void RemoveCamera(Camera* camera);
    // Removes every entry of camera without notifying; true when any was removed.
    bool RemoveCameraQuietly(Camera* camera);

    // The quiet entry operations blending uses: nothing is announced and dead entries stay
    // where they are.
    // The camera of the entry at index (0 is the front); null past the end or for a dead entry.
    Camera* GetEntryCamera(uint64_t index) const;
    void InsertFrontQuietly(Camera* camera);
    void RemoveFrontQuietly() { mCameras.PopFront(); }
    // Inserts camera right after the first entry (at the front of an empty layer).
    void InsertSecondQuietly(Camera* camera);
    const List<WeakPtr<Camera>>& GetEntries() const { return mCameras; }

    const String& GetName() const { return mName; }
    uint64_t GetOwnerOrCount() const { return mOwnerOrCount; }
    void SetOwnerOrCount(uint64_t value) { mOwnerOrCount = value; }
    uint64_t GetEntryCount() const { return mCameras.GetSize(); }

private:
    Scene* mpScene;
    String mName;
    uint64_t mOwnerOrCount;
    List<WeakPtr<Camera>> mCameras;
};
