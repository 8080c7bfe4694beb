// CinematicLight: the agent module for a cinematic light, a directional light along its agent's
// forward axis whose colour, intensities, banding and shadow settings come from the agent's
// "CinLight - ..." keys. It lights nothing by itself: light rigs name up to three of them (key,
// fill, rim) and meshes read the lights of their rig. The light keeps the rigs that use it, with
// use counts, and marks them dirty whenever something they read changes.
//
// Invariants: registered in the light manager exactly while mpLightManager is set; mValues holds
// the last value of every key and the unit direction of the agent's forward axis (a change of
// less than 1e-8 in squared distance is ignored); each rig appears at most once in mRigs, with a
// count of at least 1.
// Lifetime: object data of the agent's root node; mpScene, mpAgent, mpLightManager and the rigs
// own nothing. The light manager detaches every registered light when it goes; a detaching light
// makes its rigs forget it.
// Threads: main thread only.
#pragma once

#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Lighting/Modules/CinematicLightConstants.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/MaterialDescriptions.h"

#include <cstdint>
#include <vector>

class Agent;
class CinematicLightRig;
class LightManager;
class ResourceConcreteLocation;
class Scene;

class CinematicLight : public NodeListener, public LightListLink<CinematicLight> {
public:
    struct LightRigEntry {
        CinematicLightRig* mpRig = nullptr;
        int32_t mCount = 0;
    };

    CinematicLight();
    CinematicLight(const CinematicLight&) = delete;
    CinematicLight& operator=(const CinematicLight&) = delete;
    ~CinematicLight() override;

    // Writes "module_cin_light.prop" with the fifteen keys' defaults.
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets a light.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Binds to the agent: takes its direction, listens to its node, joins the light manager and
    // follows the keys.
    void SetAgent(Agent* agent);
    // Makes every rig forget the light, then leaves the agent's keys and node and the manager.
    void Detach();

    // One more use by rig; one less (the entry goes at 0; an unknown rig changes nothing).
    void AddRig(CinematicLightRig* rig);
    void RemoveRig(CinematicLightRig* rig);
    const std::vector<LightRigEntry>& GetRigs() const { return mRigs; }
    Symbol GetAgentNameSymbol() const;
    // The light as a draw reads it.
    const CinematicLightConstants::LightEntry& GetValues() const { return mValues; }

    void NodeInvalidate(Node* source) override;

    static void DescribeMeta(MetaClassBuilder<CinematicLight>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;

private:
    // Marks every rig of the list dirty.
    void TellRigs();
    void StoreValue(float& member, float value);
    Vector3 ComputeDirection() const;

    void OnColor(const Color& value);
    void OnIntensity(float value) { StoreValue(mValues.mIntensity, value); }
    void OnDimmer(float value) { StoreValue(mValues.mDimmer, value); }
    void OnIntensityDiffuse(float value) { StoreValue(mValues.mIntensityDiffuse, value); }
    void OnIntensitySpecular(float value) { StoreValue(mValues.mIntensitySpecular, value); }
    void OnNPRBanding(float value) { StoreValue(mValues.mNPRBanding, value); }
    void OnNPRBandThresholds(const Vector3& value);
    void OnShadowIntensity(float value) { StoreValue(mValues.mShadowIntensity, value); }
    void OnShadowTraceLength(float value) { mValues.mShadowTraceLength = value; }
    void OnShadowTraceSlabThickness(float value) { mValues.mShadowTraceSlabThickness = value; }
    void OnOpacity(float value) { StoreValue(mValues.mOpacity, value); }
    void OnWrap(float value) { StoreValue(mValues.mWrap, value); }
    void OnColorCorrectionOverride(float value) { StoreValue(mValues.mColorCorrectOverride, value); }
    void OnEnabled(bool value);
    void OnHBAOParticipationType(const EnumHBAOParticipationType& value);

    std::vector<LightRigEntry> mRigs;
    CinematicLightConstants::LightEntry mValues;
};

ENGINE_TYPE_NAME(CinematicLight);
