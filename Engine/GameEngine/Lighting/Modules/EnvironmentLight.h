// EnvironmentLight: the agent module that makes an agent a light of its scene. The light manager
// files it by type and mobility (point and spot lights by mobility, directional key lights,
// ambient lights) and reads its render description every frame. The light mirrors its agent's
// "EnvLight - " keys into the description, follows its node to keep a world transform (the
// agent's frame with the local offset and rotation) and finds the environment tile above it,
// whose agent's "Runtime: Visible" it follows in the description's visible-tile bit. While
// shadows are enabled a shadowed light keeps its shadow state between frames: a point or spot
// light a StaticShadowCache, a directional key light a CascadeShadowCache, made when the light
// manager first asks; changes that make cached shadows stale reset it.
//
// Invariant: the light is in at most one of its manager's lists, the one its description's type
// and mobility name; a type or mobility change goes through remove, store, add, so the list and
// the description never disagree while the light is registered. Callbacks return before telling
// the manager anything when a value does not change.
// Invariant: the light holds at most one shadow cache, of the kind its current type and shadow
// type call for; it is destroyed before either changes.
// Lifetime: owned by its agent's node; mpScene, mpAgent, mpTile and mpLightManager own nothing;
// the light owns its shadow cache.
// The manager detaches every registered light when it goes; a tile that goes frees its node's
// children, whose lights then leave it through NodeParentChanged.
// Threads: main thread only.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Lighting/EnvLightDesc.h"

#include <memory>

class Agent;
class CascadeShadowCache;
class EnvironmentTile;
class LightManager;
class ResourceConcreteLocation;
class Scene;
class StaticShadowCache;

class EnvironmentLight : public NodeListener, public LightListLink<EnvironmentLight> {
public:
    EnvironmentLight();
    // A copy takes the description, the offsets, the baked data and the pointers, but is on no
    // node, in no list and watches no key.
    EnvironmentLight(const EnvironmentLight& other);
    EnvironmentLight& operator=(const EnvironmentLight&) = delete;
    ~EnvironmentLight() override;

    // Writes "module_env_light.prop" with the module's key defaults.
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets a light, unless
    // the scene renders with baked lighting and the light exists only in the baked data.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The scene renders with baked lighting: at quality levels 2 to 4, or with the scene
    // agent's "LightEnv Bake Enabled" and the "bakelit" feature on.
    static bool IsLightBakeActive(Scene* scene);
    // A point or spot light that is static, or whose "EnvLight - LOD Active" has the bit of the
    // current quality level (16 at level 0, 17 at level 1, 18 at any other, -1 included).
    // Missing or wrongly typed keys count as 0 (a static point light without LOD bits).
    static bool IsBakedAway(Agent* agent);
    // Binds to the agent: finds the tile, takes the world transform, listens to the node,
    // joins the light manager (as a static point light until the keys apply), blocks the node
    // unless moveable, then follows the keys and takes their current values.
    void SetAgent(Agent* agent);
    // Leaves the tile, the agent's keys and node, and the light manager; nothing when unbound.
    void Detach();

    // The node or an ancestor moved: recompute the world transform, tell the manager and reset
    // the shadow cache, fully unless the move came from the tile root (the source), which
    // moves the light with everything around it.
    void NodeInvalidate(Node* source) override;
    // The node or an ancestor was re-parented: look for the tile again.
    void NodeParentChanged() override;

    // Tells the selections of the light's groups to drop it; nothing without a manager.
    void NotifyChanged();

    // The shadow cache of a point or spot light whose shadow type is not None, made empty on
    // first use; null for every other light, and while shadows are disabled.
    StaticShadowCache* GetStaticShadowCache();
    // The same for a directional key light.
    CascadeShadowCache* GetCascadeShadowCache();
    // Resets the cache the light has: a point or spot light's partly, or fully (its static
    // casters and texture too); a full reset empties a key light's caster list, a partial one
    // leaves it. Nothing without a cache.
    void ResetShadowCache(bool full);
    // Destroys the cache, before the type or the shadow type changes.
    void FreeShadowCache();
    bool HasShadowCache() const { return mpStaticShadowCache != nullptr || mpCascadeShadowCache != nullptr; }
    Symbol GetAgentNameSymbol() const;

    // Checks the invariants in validating builds: while registered, the light is in the one list
    // of its manager that its type and mobility name; it holds at most one shadow cache, of the
    // kind its type and shadow type call for.
    void Validate() const;

    static void DescribeMeta(MetaClassBuilder<EnvironmentLight>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    EnvironmentTile* mpTile = nullptr;
    LightManager* mpLightManager = nullptr;
    EnvLightDesc mDesc;
    Vector3 mLocalPosition;
    Quaternion mLocalRotation;
    K4LightEnvInternalData mInternalData;

private:
    bool OwnsStaticShadowCache() const;
    bool OwnsCascadeShadowCache() const;
    void UpdateWorldTransform();
    void FindTile();
    void LeaveTile();
    void ReRegister(int32_t EnvLightDesc::*field, int32_t value);
    // Stores value in field and notifies when the two differ (NaN never differs).
    bool StoreAndNotify(float EnvLightDesc::*field, float value);
    // Sets or clears bit in the flag word; notifies and resets the shadows fully when it
    // changed.
    void SetFlagAndNotify(uint32_t bit, bool on);
    // Stores and notifies as above; true when the value changed.
    bool SetSpotAngle(float EnvLightDesc::*field, float degrees);
    // A value that differs is stored after a full shadow reset (the manager is not told).
    void StoreAndResetShadows(float EnvLightDesc::*field, float value);

    void OnInternalData(const K4LightEnvInternalData& value) { mInternalData = value; }
    void OnType(const EnumK4LightEnvType& value);
    void OnMobility(const EnumK4LightEnvMobility& value);
    void OnColor(const Color& value);
    void OnIntensity(const float& value) { StoreAndNotify(&EnvLightDesc::mIntensity, value); }
    void OnIntensityDimmer(const float& value) { StoreAndNotify(&EnvLightDesc::mIntensityDimmer, value); }
    void OnIntensityDiffuse(const float& value) { StoreAndNotify(&EnvLightDesc::mIntensityDiffuse, value); }
    void OnIntensitySpecular(const float& value) { StoreAndNotify(&EnvLightDesc::mIntensitySpecular, value); }
    void OnNPRBanding(const float& value) { StoreAndNotify(&EnvLightDesc::mNPRBanding, value); }
    void OnNPRBandThresholds(const Vector3& value);
    void OnLocalPosition(const Vector3& value);
    void OnLocalRotation(const Quaternion& value);
    void OnRadius(const float& value);
    void OnWrap(const float& value) { StoreAndNotify(&EnvLightDesc::mWrap, value); }
    void OnOpacity(const float& value) { StoreAndNotify(&EnvLightDesc::mOpacity, value); }
    void OnPriority(const int32_t& value) { mDesc.mPriority = value; }
    void OnDistanceFalloff(const float& value);
    void OnSpotAngleInner(const float& value) { SetSpotAngle(&EnvLightDesc::mSpotAngleInner, value); }
    void OnSpotAngleOuter(const float& value);
    void OnShadowType(const EnumK4LightEnvShadowType& value);
    void OnShadowQuality(const EnumK4LightEnvShadowQuality& value) { mDesc.mShadowQuality = value.mVal; }
    void OnShadowSoftness(const float& value);
    void OnShadowCascadeFilterRadius1(const float& value) { mDesc.mShadowCascadeFilterRadius[0] = value; }
    void OnShadowCascadeFilterRadius2(const float& value) { mDesc.mShadowCascadeFilterRadius[1] = value; }
    void OnShadowCascadeFilterRadius3(const float& value) { mDesc.mShadowCascadeFilterRadius[2] = value; }
    void OnShadowCascadeFilterRadius4(const float& value) { mDesc.mShadowCascadeFilterRadius[3] = value; }
    void OnShadowModulatedIntensity(const float& value);
    void OnShadowNearClip(const float& value) { StoreAndResetShadows(&EnvLightDesc::mShadowNearClip, value); }
    void OnShadowDepthBias(const float& value) {
        StoreAndResetShadows(&EnvLightDesc::mShadowDepthBias, value);
    }
    void OnShadowTraceLength(const float& value) { mDesc.mShadowTraceLength = value; }
    void OnShadowTraceSlabThickness(const float& value) { mDesc.mShadowTraceSlabThickness = value; }
    void OnShadowGobo(const Symbol& value) { mDesc.mShadowGobo = value; }
    void OnShadowGoboScaleU(const float& value) { mDesc.mShadowGoboScaleU = value; }
    void OnShadowGoboScaleV(const float& value) { mDesc.mShadowGoboScaleV = value; }
    void OnShadowGoboTranslateU(const float& value) { mDesc.mShadowGoboTranslateU = value; }
    void OnShadowGoboTranslateV(const float& value) { mDesc.mShadowGoboTranslateV = value; }
    void OnGroups(const FlagsK4LightEnvGroupSet& value);
    void OnEnabled(const bool& value) { SetFlagAndNotify(EnvLightDesc::kFlagEnabled, value); }
    void OnEnabledGroup(const bool& value) { SetFlagAndNotify(EnvLightDesc::kFlagEnabledGroup, value); }
    void OnLODActive(const K4LightEnvLOD& value);
    void OnLODBehavior(const EnumK4LightEnvLODBehavior& value) { mDesc.mLODBehavior = value.mVal; }
    void OnHBAOParticipationType(const EnumHBAOParticipationType& value) {
        mDesc.mHBAOParticipationType = value.mVal;
    }
    void OnBakeOnStatic(const EnumK4LightEnvBakeOnStatic& value) { mDesc.mBakeOnStatic = value.mVal; }
    void OnVisibleThresholdScale(const float& value);
    void OnShadowMapQualityDistanceScale(const float& value) { mDesc.mShadowMapQualityDistanceScale = value; }
    void OnColorCorrectOverride(const float& value) { mDesc.mColorCorrectOverride = value; }
    void OnTileVisible(const bool& value);

    std::unique_ptr<StaticShadowCache> mpStaticShadowCache;
    std::unique_ptr<CascadeShadowCache> mpCascadeShadowCache;
};

ENGINE_TYPE_NAME(EnvironmentLight);
