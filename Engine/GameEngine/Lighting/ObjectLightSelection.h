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

#include "Core/Math/Vector3.h"
#include "GameEngine/Lighting/LightList.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Lighting/EnvLightDesc.h"

#include <cstdint>

class EffectParameterGroup;
class EnvironmentLight;
class EnvironmentTile;
class LightManager;
class RenderObjectInterface;
struct LightFrameContext;

// What a render object tells its selections for one update.
struct ObjectLightQuery {
    const EnvironmentTile* mpTile = nullptr;
    Vector3 mCentre;
    float mRadius = 0.0f;
    // Baked lighting reaches the object, so lights baked into its lightmaps are left out.
    bool mbLightmapped = false;
};

class ObjectLightSelection : public LightListLink<ObjectLightSelection> {
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr int32_t kGroupNone = -2;
    // mDirty bit 0: the light block must be written again.
    static constexpr uint32_t kDirtyBlock = 0x1;
    // mFlags: at least one, two, three lights; the object's tile and group have a key light;
    // that key light's shadows are drawn forward.
    static constexpr uint32_t kFlagOneLight = 0x08;
    static constexpr uint32_t kFlagTwoLights = 0x80;
    static constexpr uint32_t kFlagThreeLights = 0x100;
    static constexpr uint32_t kFlagKeyLight = 0x20;
    static constexpr uint32_t kFlagForwardKeyShadow = 0x40;
    // Weights closer than this count as unchanged.
    static constexpr float kWeightTolerance = 0.001f;
    // Words of the light block.
    static constexpr uint32_t kBlockWords = 96;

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
    // list of that group. The first attach makes the light block's buffer, the size of
    // "BufferLightEnvData_Low" and rewritten whole at each write; it stays for the selection's
    // life.
    void Attach(LightManager* manager, RenderObjectInterface* owner, int32_t group);
    // Forgets the choice and the owner and, when attached, leaves the manager's list.
    void Detach(LightManager* manager);
    // Forgets the choice; the next update chooses again and writes the block.
    void Invalidate();
    // A light changed: a point or spot light matters only when it is one of the chosen lights;
    // a change of a directional key, ambient or directional ambient light always does.
    void DropLight(const EnvironmentLight* light);

    // Chooses again from the frame's visible stationary and moveable lights of the group that
    // touch the object's sphere (static lights are baked), the four with the largest sort keys,
    // and rebuilds mFlags. When the choice, a shadow layer or a weight beyond 0.001 changed, or
    // the selection was dirty, block (the frame's copy of the light block) is written with each
    // chosen light faded by its weight, the dirty bit is cleared and the result is true; false
    // leaves block alone. Nothing for a selection outside the groups 0 to 7.
    bool Update(const LightFrameContext& record, const ObjectLightQuery& query,
                uint32_t (&block)[kBlockWords]);

    // Binds "BufferLightEnvData_Low" of a draw's group to the light block's buffer (none
    // before the first attach).
    void Bind(EffectParameterGroup& group);
    // Leaves "BufferLightEnvData_Low" of a draw's group unbound.
    static void BindDefault(EffectParameterGroup& group);

    RenderObjectInterface* mpOwner = nullptr;
    Ptr<K4EffectParameterBuffer> mpParameterBuffer;
    uint32_t mFlags = 0;
    int32_t mGroup = kGroupNone;
    Slot mSlots[kSlotCount];
    uint32_t mSlotCount = 0;
    uint32_t mDirty = 0;
    // The light count the shaders read: the chosen count, or -1 when more lights touched the
    // object than the four slots hold.
    float mLightCountValue = 0.0f;

private:
    void ClearSlots();

    // The manager the selection is listed in while attached, so that destruction can leave it.
    LightManager* mpLightManager = nullptr;
};
