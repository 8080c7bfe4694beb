// ObjectLightSelection: a render object's choice of at most four point and spot lights for one
// light group (0 to 7), drawn through its own small light block at the lighting modes without a
// per-light table. The scene's light manager lists every attached selection by group and tells
// it when lights change: a selection only forgets its choice then, and chooses again at its next
// update.
//
// Invariant: mGroup is 0 to 7 exactly while the selection is in its manager's list of that group
// (eLightEnvGroup_None, -2, otherwise); slots mSlotCount to 3 are empty (null light, weight 1,
// shadow layer -1).
// Lifetime: owned by its render object, which attaches it when it joins a scene's lighting and
// detaches it when it leaves; a selection still attached when it is destroyed detaches itself,
// and a light manager that goes first detaches every selection it lists.
// Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include <cstdint>

class EnvironmentLight;
class LightManager;
class RenderObjectInterface;

class ObjectLightSelection : public LightListLink<ObjectLightSelection> {
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr int32_t kGroupNone = -2;
    // mDirty bit 0: the light block must be written again.
    static constexpr uint32_t kDirtyBlock = 0x1;

    struct Slot {
        EnvironmentLight* mpLight = nullptr;
        float mWeight = 1.0f;
        int32_t mShadowLayer = -1;
    };

    ObjectLightSelection() = default;
    ObjectLightSelection(const ObjectLightSelection&) = delete;
    ObjectLightSelection& operator=(const ObjectLightSelection&) = delete;
    ~ObjectLightSelection();

    // Marks the block dirty, takes the owner and the group (0 to 7) and joins the manager's
    // list of that group.
    void Attach(LightManager* manager, RenderObjectInterface* owner, int32_t group);
    // Forgets the choice and the owner and, when attached, leaves the manager's list.
    void Detach(LightManager* manager);
    // Forgets the choice; the next update chooses again and writes the block.
    void Invalidate();
    // A light changed: a point or spot light matters only when it is one of the chosen lights;
    // a change of a directional key, ambient or directional ambient light always does.
    void DropLight(const EnvironmentLight* light);

    RenderObjectInterface* mpOwner = nullptr;
    Ptr<K4EffectParameterBuffer> mpParameterBuffer;
    uint32_t mFlags = 0;
    int32_t mGroup = kGroupNone;
    Slot mSlots[kSlotCount];
    uint32_t mSlotCount = 0;
    uint32_t mDirty = 0;

private:
    void ClearSlots();

    // The manager the selection is listed in while attached, so that destruction can leave it.
    LightManager* mpLightManager = nullptr;
};
