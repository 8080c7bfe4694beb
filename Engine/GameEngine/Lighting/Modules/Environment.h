// Environment and EnvironmentLightGroup: the two agent modules that give a scene's light groups
// their settings. An Environment holds fog values and a priority for a set of light groups, with
// switches per quality; an EnvironmentLightGroup holds a priority and a global-illumination
// intensity. Each mirrors its agent's keys into a plain block and registers in the scene's light
// manager, which every frame picks, per group, the enabled one of highest priority and copies its
// block. No key change notifies anyone: the manager reads the blocks afresh each frame.
//
// Invariant: registered exactly while mpLightManager is set; the block holds the last value of
// each key (the initial value for a key the agent's sets do not have).
// Lifetime: object data of the agent's root node, made by the module set-up; mpScene, mpAgent and
// mpLightManager own nothing. The light manager detaches every registered object when it goes.
// Threads: main thread only (set-up, key callbacks, teardown).
#pragma once

#include "Core/Math/Color.h"
#include "Core/Ptr.h"
#include "GameEngine/Lighting/LightList.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class LightManager;
class ResourceConcreteLocation;
class Scene;
struct FlagsK4LightEnvGroupSet;

// An environment's twelve values, in the order the frame copies them.
struct EnvironmentFogBlock {
    static constexpr uint32_t kFlagEnabled = 0x1;
    static constexpr uint32_t kFlagFogEnabled = 0x2;
    // Enabled at lighting mode 0, 1 and 2-3.
    static constexpr uint32_t kFlagEnabledOnHigh = 0x10000;
    static constexpr uint32_t kFlagEnabledOnMedium = 0x20000;
    static constexpr uint32_t kFlagEnabledOnLow = 0x40000;

    int32_t mPriority = 0;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogStartDistance = 0.0f;
    float mFogMaxOpacity = 0.0f;
    float mFogDensity = 0.0f;
    float mFogHeightFalloff = 0.0f;
    float mFogHeight = 0.0f;
    uint32_t mGroups = 0;
    uint32_t mFlags = 0;
};

// A light-group setting's four values, in the order the frame copies them.
struct EnvironmentLightGroupBlock {
    static constexpr uint32_t kFlagEnabled = 0x1;

    int32_t mPriority = 0;
    float mEnlightenIntensity = 1.0f;
    uint32_t mGroups = 0;
    uint32_t mFlags = 0;
};

class Environment : public LightListLink<Environment> {
public:
    Environment() = default;
    // A copy takes the values and the pointers and is in no list, with no callbacks.
    Environment(const Environment& other);
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    // Writes "module_environment.prop" with the module's key defaults.
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets an Environment.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Binds to the agent (called through the set-up): joins the scene's light manager, watches
    // the module's keys on the agent's property set and takes their current values.
    void SetAgent(Agent* agent);
    // Leaves the agent's keys and the light manager.
    void Detach();
    // The agent's name symbol, or the empty symbol.
    Symbol GetAgentNameSymbol() const;

    static void DescribeMeta(MetaClassBuilder<Environment>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    EnvironmentFogBlock mBlock;

private:
    void SetFlag(uint32_t flag, bool on) {
        mBlock.mFlags = on ? (mBlock.mFlags | flag) : (mBlock.mFlags & ~flag);
    }
    void OnEnabled(const bool& value) { SetFlag(EnvironmentFogBlock::kFlagEnabled, value); }
    void OnEnabledOnHigh(const bool& value) { SetFlag(EnvironmentFogBlock::kFlagEnabledOnHigh, value); }
    void OnEnabledOnMedium(const bool& value) { SetFlag(EnvironmentFogBlock::kFlagEnabledOnMedium, value); }
    void OnEnabledOnLow(const bool& value) { SetFlag(EnvironmentFogBlock::kFlagEnabledOnLow, value); }
    void OnFogEnabled(const bool& value) { SetFlag(EnvironmentFogBlock::kFlagFogEnabled, value); }
    void OnPriority(const int32_t& value) { mBlock.mPriority = value; }
    void OnFogColor(const Color& value) { mBlock.mFogColor = value; }
    void OnFogMaxOpacity(const float& value) { mBlock.mFogMaxOpacity = value; }
    void OnFogStartDistance(const float& value) { mBlock.mFogStartDistance = value; }
    void OnFogHeight(const float& value) { mBlock.mFogHeight = value; }
    void OnFogHeightFalloff(const float& value) { mBlock.mFogHeightFalloff = value; }
    void OnFogDensity(const float& value) { mBlock.mFogDensity = value; }
    void OnGroups(const FlagsK4LightEnvGroupSet& value);
};

class EnvironmentLightGroup : public LightListLink<EnvironmentLightGroup> {
public:
    EnvironmentLightGroup() = default;
    // A copy takes the values and the pointers and is in no list, with no callbacks.
    EnvironmentLightGroup(const EnvironmentLightGroup& other);
    EnvironmentLightGroup& operator=(const EnvironmentLightGroup&) = delete;
    ~EnvironmentLightGroup();

    // Writes "module_env_lightgroup.prop" with the module's key defaults.
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    void SetAgent(Agent* agent);
    void Detach();
    Symbol GetAgentNameSymbol() const;

    static void DescribeMeta(MetaClassBuilder<EnvironmentLightGroup>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    EnvironmentLightGroupBlock mBlock;

private:
    void OnEnabled(const bool& value);
    void OnPriority(const int32_t& value) { mBlock.mPriority = value; }
    void OnEnlightenIntensity(const float& value);
    void OnGroups(const FlagsK4LightEnvGroupSet& value);
};

ENGINE_TYPE_NAME(Environment);
ENGINE_TYPE_NAME(EnvironmentLightGroup);
