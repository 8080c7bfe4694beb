// LightProbe: the agent module of a light-probe volume, a box placed by its agent with the
// settings of its probes, a reflection capture and a shadow volume. It registers in its scene's
// light manager, whose frame collection reads the volume box, the agent's frame, the tile and the
// shadow-texture mapping of each module with a shadow volume. Its fourteen keys have no text: the
// module knows them by their hashes only.
//
// Invariants: registered in the light manager exactly while mpLightManager is set; every field
// holds the last value of its key (0 before the callbacks first run); the shadow volume
// resolution lies in [0.1, 8] per component.
// Lifetime: object data of the agent's root node; mpScene, mpAgent, mpLightManager and mpTile own
// nothing. The light manager detaches every registered probe when it goes.
// Threads: main thread only.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/LightingDescriptions.h"

#include <cstdint>

class Agent;
class EnvironmentTile;
class LightManager;
class ResourceConcreteLocation;
class Scene;

class LightProbe : public NodeListener, public LightListLink<LightProbe> {
public:
    // The module's keys, known by their hashes (LIGHTING_LIGHT_PROBE_KEYS).
    PROPERTY_KEY_MEMBERS(LIGHTING_LIGHT_PROBE_KEYS, "LightProbe")

    LightProbe() = default;
    // A copy takes every value and pointer but is on no node and in no list.
    LightProbe(const LightProbe& other);
    LightProbe& operator=(const LightProbe&) = delete;
    ~LightProbe() override;

    // Writes "module_lightprobe.prop" with the fourteen keys' defaults.
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets a probe.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Binds to the agent: joins the light manager, listens to the agent's node and follows the
    // keys. The tile is found only when the node is re-parented.
    void SetAgent(Agent* agent);
    // Leaves the tile, the agent's keys and node, and the light manager.
    void Detach();

    // The local corners of the volume box: scale times the extents.
    Vector3 GetVolumeMin() const;
    Vector3 GetVolumeMax() const;
    const Transform& GetWorldTransform() const;

    // Checks the invariants in validating builds: in its manager's probe list exactly while
    // mpLightManager is set (a manager's list is checked by the manager), and, once bound to an
    // agent, a shadow volume resolution in [0.1, 8] per component.
    void Validate() const;

    void NodeParentChanged() override;

    static void DescribeMeta(MetaClassBuilder<LightProbe>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    EnvironmentTile* mpTile = nullptr;
    K4LightProbeInternalData mInternalData;
    Vector3 mExtentsMin;
    Vector3 mExtentsMax;
    Vector3 mScale;
    Vector3 mShadowVolumeResolution;
    float mLightmapResolutionScale = 0.0f;
    float mReflectionNearClip = 0.0f;
    float mReflectionFarClip = 0.0f;
    float mFloatB = 0.0f;
    int32_t mReflectionTextureResolution = 0;
    bool mbEnableProbes = false;
    bool mbExtentsReflection = false;
    bool mbEnableShadowVolume = false;
    bool mbFlagC = false;

private:
    void OnInternalData(const K4LightProbeInternalData& value) { mInternalData = value; }
    void OnScale(const Vector3& value) { mScale = value; }
    void OnExtentsMin(const Vector3& value) { mExtentsMin = value; }
    void OnExtentsMax(const Vector3& value) { mExtentsMax = value; }
    void OnLightmapResolutionScale(const float& value) { mLightmapResolutionScale = value; }
    void OnReflectionNearClip(const float& value) { mReflectionNearClip = value; }
    void OnReflectionFarClip(const float& value) { mReflectionFarClip = value; }
    void OnFloatB(const float& value) { mFloatB = value; }
    void OnShadowVolumeResolution(const Vector3& value);
    void OnEnableProbes(const bool& value) { mbEnableProbes = value; }
    void OnExtentsReflection(const bool& value) { mbExtentsReflection = value; }
    void OnEnableShadowVolume(const bool& value) { mbEnableShadowVolume = value; }
    void OnFlagC(const bool& value) { mbFlagC = value; }
    void OnReflectionTextureResolution(const int32_t& value) { mReflectionTextureResolution = value; }
};

ENGINE_TYPE_NAME(LightProbe);
