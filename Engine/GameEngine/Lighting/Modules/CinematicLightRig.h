// CinematicLightRig: the agent module of a three-point light rig. It names up to three
// cinematic-light agents (key, fill, rim) and carries the factors with which the rig's lighting
// blends into a mesh's: the cinematic and environment light intensities, the global-illumination
// intensity and saturation, the shadow switch and the quality levels at which its LOD intensity
// applies. Light names resolve lazily; a resolved light is cached and the rig counts itself as
// one of its users, so the light can mark the rig dirty and make it forget the light when it goes.
//
// Invariants: registered in the light manager exactly while mpLightManager is set; every cached
// light counts this rig once per slot that holds it; a slot whose name changed holds no cache.
// mFlags bit 0 is "CinRig - Shadow Enable", bits 16 to 18 "CinRig - LOD Active"; nothing clears
// the dirty bit (readers copy the rig's values whenever they need them).
// Lifetime: object data of the agent's root node; the pointers own nothing. The light manager
// detaches every registered rig when it goes.
// Threads: main thread only.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Lighting/Modules/CinematicLightConstants.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EngineInlineDescriptions.h"

#include <cstdint>

class Agent;
class CinematicLight;
class LightManager;
class ResourceConcreteLocation;
class Scene;

class CinematicLightRig : public LightListLink<CinematicLightRig> {
public:
    static constexpr int32_t kSlotCount = 3;
    static constexpr uint32_t kFlagShadowEnable = 0x1;
    static constexpr uint32_t kFlagLODBits = 0x70000;
    static constexpr uint32_t kDirtyBit = 0x1;

    CinematicLightRig() = default;
    CinematicLightRig(const CinematicLightRig&) = delete;
    CinematicLightRig& operator=(const CinematicLightRig&) = delete;
    ~CinematicLightRig();

    // Writes "module_cin_lightrig.prop" (the rig's keys) and "module_cin_rigLightRotation.prop"
    // (light-blocking keys that no engine object reads).
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets a rig.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Binds to the agent: joins the light manager and follows the keys.
    void SetAgent(Agent* agent);
    // Releases the cached lights, then leaves the agent's keys and the manager.
    void Detach();

    // Slot 0 key, 1 fill, 2 rim: a new name releases the slot's cached light and marks the rig
    // dirty; the same name changes nothing.
    void SetLightAgent(int32_t slot, const Symbol& name);
    // The slot's light, resolved by name through the light manager when the cache is empty or
    // its light took another name; null without a manager, a name or a light of that name.
    CinematicLight* GetLight(int32_t slot);
    // Clears every slot caching light (the light is going and empties its own rig list).
    void ForgetLight(const CinematicLight* light);
    void MarkDirty() { mDirty |= kDirtyBit; }
    Symbol GetAgentNameSymbol() const;
    // A lit mesh's two flag words: the first gets 0x10 when the rig changes the mesh's lighting,
    // the second loses 0x28 when the rig turns environment light off.
    void ApplyRenderFlags(uint32_t& first, uint32_t& second) const;
    // The rig's part of a draw's cinematic data: its lights (a missing one disabled), factors
    // and flags.
    void FillDrawData(CinematicLightConstants::DrawData& data, int32_t lodLevel);

    static void DescribeMeta(MetaClassBuilder<CinematicLightRig>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    float mIntensityCinLight = 0.0f;
    float mIntensityEnvLight = 0.0f;
    float mEnlightenIntensity = 0.0f;
    float mEnlightenSaturation = 0.0f;
    uint32_t mFlags = 0;
    Symbol mLightAgents[kSlotCount];
    CinematicLight* mpLights[kSlotCount] = {};
    uint32_t mDirty = 0;

private:
    void StoreFactor(float& member, float value);
    void OnLightAgentKey(const Symbol& value) { SetLightAgent(0, value); }
    void OnLightAgentFill(const Symbol& value) { SetLightAgent(1, value); }
    void OnLightAgentRim(const Symbol& value) { SetLightAgent(2, value); }
    void OnIntensityEnvLight(float value) { StoreFactor(mIntensityEnvLight, value); }
    void OnIntensityCinLight(float value) { StoreFactor(mIntensityCinLight, value); }
    void OnEnlightenIntensity(float value) { StoreFactor(mEnlightenIntensity, value); }
    void OnEnlightenSaturation(float value) { StoreFactor(mEnlightenSaturation, value); }
    void OnShadowEnable(bool value);
    void OnLODActive(const K4LightCinematicRigLOD& value);
};

ENGINE_TYPE_NAME(CinematicLightRig);
