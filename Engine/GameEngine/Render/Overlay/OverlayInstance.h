// OverlayInstance: a shown overlay resource: its background, sprites and texts as drawable
// objects in drawing order, animated by the overlay's chore (each object by the chore agent of
// its name, looping with the chore's length) and kept on screen for its display time.
//
// Invariant: the overlay stays locked for the instance's lifetime; while loaded the chore is
// locked, every object holds its resources and its animated values point into the chore's
// control animations; while unloaded no object holds a value or a resource lock.
//
// Lifetime and threads as RenderOverlayInstance: made, loaded, unloaded, cloned and destroyed
// on the main thread; timed and drawn on the render thread.
#pragma once

#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/Overlay/K4OverlayObject.h"
#include "Meta/Handles/Handle.h"
#include "Render/Overlay/RenderOverlayInstance.h"

#include <memory>
#include <vector>

class OverlayInstance final : public RenderOverlayInstance {
public:
    // The instance of overlay; null when the handle is empty or the overlay does not load.
    // Objects whose resources do not load are left out.
    static std::unique_ptr<OverlayInstance> Create(const Handle<K4OverlayData>& overlay);
    // Create for the overlay manager, which knows overlays by plain handles.
    static std::unique_ptr<RenderOverlayInstance> CreateForManager(const HandleBase& overlay);
    ~OverlayInstance() override;

    void Load() override;
    void Unload() override;
    bool IsLoaded() const override { return mLoaded; }
    // An overlay with a background covers the scene.
    bool IsExclusive() const override { return mHasBackground; }
    std::unique_ptr<RenderOverlayInstance> Clone() const override;
    void UpdateAndDraw(RenderPass* pass, float deltaTime, float objectFade, float backgroundFade) override;

    int32_t GetObjectCount() const { return static_cast<int32_t>(mObjects.size()); }
    K4OverlayObject* GetObject(int32_t index) const { return mObjects[index].get(); }
    bool HasBackground() const { return mHasBackground; }
    // The chore's length while loaded (at least 0.000001), 0 without a chore.
    float GetAnimationPeriod() const { return mAnimationPeriod; }
    // The time within the chore an update at the current elapsed time plays.
    float GetAnimationTime() const;

private:
    OverlayInstance(const Handle<K4OverlayData>& overlay, Symbol name, const K4OverlayParams& params);

    HandleLock<K4OverlayData> mhOverlay;
    Handle<K4Texture> mhBackgroundTexture;
    Handle<Chore> mhChore;
    HandleLock<Chore> mhLockedChore;
    std::vector<std::unique_ptr<K4OverlayObject>> mObjects;
    float mAnimationPeriod = 0.0f;
    bool mHasBackground = false;
    bool mLoaded = false;
};
