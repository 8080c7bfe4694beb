// VfxGroup: the agent module that turns one agent into a composite effect. Its property set
// names emitter sets and child-group sets; for each the group makes and owns a ParticleEmitter
// or a child VfxGroup on the same agent, configured by that set. The group then
//   - switches its members on and off (all at once, some at random, or one after another),
//     restarts them when they finish or on a timer, and seeds its own generator;
//   - overrides member settings: most group keys mirror one emitter key each. While such a key
//     holds a set value the group hands it to the selected member emitters (through the
//     callback each emitter has on its own set for the mirrored key) and to the selected child
//     groups (through the same group key's setter); when the key goes back to its unset value
//     every member takes its own value from its own set again.
// A spawning emitter may also drive a group placed at one of its particles with inherited
// scales and a tint, which the group hands to its members.
//
// Invariants: mEmitters is index-aligned with mEmitterSets and mChildGroups with
// mChildGroupSets (entries may be null); every non-null member holds one lock on its set and
// has callbacks only on that set. While attached the group is in its manager's group list and
// has callbacks only on the set it was attached with. Child groups nest at most kMaxNesting
// deep, and a child set already on the chain of groups above is left a null member.
//
// Lifetime: the group belongs to the object data of its agent's node, or to its parent group;
// it owns its members and deletes them. A copy (reflection only) has the settings but no
// members and joins no list.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Color.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/RandomXorShift.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Particles/ParticleList.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <cstdint>

class Agent;
class ParticleEmitter;
class ParticleManager;
class ResourceConcreteLocation;
class Scene;

class VfxGroup : public NodeListener, public ParticleMemberLink<VfxGroup> {
public:
    enum EnableType : int32_t {
        eEnableType_All = 1,
        eEnableType_Random = 2,
        eEnableType_Sequential = 3,
    };
    // The unset values of the two enumeration overrides.
    static constexpr int32_t kTriggerEnableUnset = 4;
    static constexpr int32_t kLightEnvGroupUnset = -2;
    // How deep child groups may nest below a group set up on an agent.
    static constexpr int32_t kMaxNesting = 16;
    // The number of keys in the module file.
    static constexpr int32_t kKeyCount = 67;

    // The overrides of emitter bool keys (tri-state: negative unset, 0 false, positive true).
    enum FlagOverride : int32_t {
        eFlag_Lit,
        eFlag_Prewarm,
        eFlag_ShadowPass,
        eFlag_LocalSpace,
        eFlag_PropConnectsAActive,
        eFlag_PropConnectsBActive,
        eFlag_SimulationFlagB,
        eFlag_CameraRelative,
        eFlag_InheritMeshScale,
        eFlag_DepthTest,
        eFlag_ShadowCaster,
        eFlagCount
    };
    enum IntegerOverride : int32_t {
        eInteger_RenderLayer,
        eInteger_RenderLayerOffset,
        eInteger_ParticleCount,
        eIntegerCount
    };
    enum FloatOverride : int32_t {
        eFloat_ParticleCountScale,
        eFloat_SimulationParameter22,
        eFloat_JitterBase,
        eFloat_EmitStartTime,
        eFloat_KeyControl01,
        eFloat_KeyControl02,
        eFloat_KeyControl03,
        eFloat_KeyControl04,
        eFloat_SimulationParameter21,
        eFloat_VelocityTimeScale,
        eFloat_TimeScale,
        eFloat_SimulationParameter12,
        eFloat_MoveThreshold,
        eFloat_RampAStart,
        eFloat_RampAEnd,
        eFloat_RampBStart,
        eFloat_RampBEnd,
        eFloat_SimulationParameter1,
        eFloat_SimulationParameter2,
        eFloat_SimulationParameter6,
        eFloat_BurstDuration,
        eFloatCount
    };
    enum VectorOverride : int32_t {
        eVector_SpawnVolumeSize,
        eVector_SpawnVolumeCenter,
        eVector_PositionOffset,
        eVectorCount
    };
    enum SymbolOverride : int32_t {
        eSymbol_AffectorGroup,
        eSymbol_LightGroup,
        eSymbol_AttachBone,
        eSymbol_TargetNode,
        eSymbol_TargetAgent,
        eSymbolCount
    };
    static constexpr int32_t kMemberValueCount = 6;

    VfxGroup();
    VfxGroup(const VfxGroup& other);
    VfxGroup& operator=(const VfxGroup&) = delete;
    // Releases the members, leaves the set and the manager.
    ~VfxGroup() override;

    static void DescribeMeta(MetaClassBuilder<VfxGroup>& meta);

    // Writes "module_vfx_group.prop" with every key's default; false when it failed.
    static bool CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    static void BuildDefaults(PropertySet& set);
    // The module's set-up for an agent whose property set inherits the module file: a group
    // attached to the agent's own set and hung on its node under the empty name.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The group among the objects of the agent's node; null without one.
    static VfxGroup* Of(Agent* agent);

    // Binds the group to agent and the manager of its scene, registers the key callbacks on
    // props (the agent's own set when props does not resolve) and applies every key once.
    void Attach(Agent* agent, const Handle<PropertySet>& props);
    // Leaves the set and the manager; the settings and members stay.
    void Detach();

    // --- Members ---
    void SetEmitterSets(DCArray<Handle<PropertySet>> sets);
    void SetChildGroupSets(DCArray<Handle<PropertySet>> sets);
    void ReleaseEmitters();
    void ReleaseChildGroups();
    // Every member emitter's agent visibility, then every child group's.
    void SetMembersVisible(bool visible);
    // Every member emitter stops and starts again, then every child group does.
    void RestartMembers(bool updateNow);
    // The member at index; null when out of range (or a set that did not load).
    ParticleEmitter* GetEmitter(int32_t index) const;
    VfxGroup* GetChildGroup(int32_t index) const;
    int32_t GetEmitterCount() const { return mEmitters.GetSize(); }
    int32_t GetChildGroupCount() const { return mChildGroups.GetSize(); }
    Agent* GetAgent() const { return mpAgent; }
    ParticleManager* GetManager() const { return mpParticleManager.Get(); }

    // The values a spawning emitter hands down, by index.
    enum InheritedValue : int32_t {
        eInherited_EffectScale = 0,
        eInherited_Scale = 1,
        eInherited_SpeedScale = 2,
        eInherited_Count = 3,
    };
    void SetInherited(int32_t index, float value);
    void SetInheritedTint(Color tint);

    // --- Enabling ---
    // On: switched on or an enable time above 0.
    bool IsOn() const { return mbEnabled || mEnableTime > 0.0f; }
    void SetEnabled(bool on);
    void SetEnableTime(float time);
    // Re-seeds the generator and switches the members for the current state.
    void Restart();
    void EnableEmitters(bool on, float time);
    void EnableChildGroups(bool on, float time);
    // The per-frame step: restarts finished members or runs the retrigger timer.
    void Update(float dt);
    // Draws this restart's scale and hands it to the members.
    void UpdateScale();
    void SetScaleBase(float base);
    void SetScaleVariation(float variation);
    // Whether one of the group's own emitters is active (child groups are not asked).
    bool AnyEmitterActive() const;

    // --- Key setters (the key callbacks) ---
    template <int32_t I>
    void SetFlagOverride(int32_t value);
    template <int32_t I>
    void SetIntegerOverride(int32_t value);
    template <int32_t I>
    void SetFloatOverride(float value);
    template <int32_t I>
    void SetMemberValue(float value);
    template <int32_t I>
    void SetVectorOverride(Vector3 value);
    template <int32_t I>
    void SetSymbolOverride(Symbol value);
    void SetRotationOverride(Quaternion value);
    void SetColorOverride(Color value);
    void SetLightEnvGroupOverride(EnumK4LightEnvGroup value);
    void SetTriggerEnableOverride(EnumEmitterTriggerEnable value);
    void SetRandomSeed(int32_t seed);
    void SetEmitterIndex(int32_t index) { miEmitterIndex = index; }
    void SetChildIndex(int32_t index) { miChildIndex = index; }
    void SetEnableType(EnumEmittersEnableType type) { mEnableType = type.mVal; }
    void SetEnableCount(int32_t count);
    void SetAutoRetrigger(bool on) { mbAutoRetrigger = on; }
    void SetRetriggerInterval(float seconds) { mRetriggerInterval = seconds; }
    void SetRetriggerJitter(float fraction);

    // --- State ---
    bool mbEnabled = true;
    // Set only while a parent group or a spawning emitter toggles this group.
    bool mbDrivenByParent = false;
    bool mbAutoRetrigger = false;
    // 0: the performance counter seeds each restart.
    int32_t miRandomSeed = 0;
    int32_t mFlagOverrides[eFlagCount];
    int32_t mIntegerOverrides[eIntegerCount] = {-1, 0, -1};
    // -1 selects every member; any other value only the member at that index.
    int32_t miEmitterIndex = -1;
    int32_t miChildIndex = -1;
    int32_t miEnableCount = 1;
    float mEnableTime = -1.0f;
    float mFloatOverrides[eFloatCount];
    float mMemberValues[kMemberValueCount] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    float mRetriggerInterval = -1.0f;
    float mRetriggerJitter = 0.0f;
    float mScaleBase = -1.0f;
    float mScaleVariation = -1.0f;
    float mInherited[eInherited_Count] = {1.0f, 1.0f, 1.0f};
    Vector3 mVectorOverrides[eVectorCount];
    Quaternion mRotationOverride;
    Color mColorOverride{1.0f, 1.0f, 1.0f, 1.0f};
    Color mInheritedTint{1.0f, 1.0f, 1.0f, 1.0f};
    Symbol mSymbolOverrides[eSymbolCount];
    int32_t mLightEnvGroupOverride = kLightEnvGroupUnset;
    int32_t mEnableType = eEnableType_All;
    int32_t mTriggerEnable = kTriggerEnableUnset;
    RandomXorShift mRandom;
    DCArray<Handle<PropertySet>> mEmitterSets;
    DCArray<Handle<PropertySet>> mChildGroupSets;
    int32_t miEmitterCursor = 0;
    int32_t miChildCursor = 0;
    float mRetriggerCountdown = -1.0f;
    float mScaleValue = -1.0f;

private:
    // Registers the callbacks on set in the key order, then applies every key once.
    void RegisterKeys(PropertySet* set);
    // Whether set is this group's own set or that of a group above it.
    bool IsOnChain(const PropertySet* set) const;
    int32_t NestingDepth() const;
    bool EmitterSelected(int32_t index) const;
    bool ChildSelected(int32_t index) const;
    // Hands value to the selected member emitters through their callbacks of emitterKey.
    template <class T>
    void PushToEmitters(uint64_t emitterKey, T value);
    template <class T>
    void PushToEmitter(int32_t index, uint64_t emitterKey, T value);
    // Hands value to the selected child groups through setter.
    template <class T>
    void PushToChildren(void (VfxGroup::*setter)(T), T value);
    // Every member takes its own value of emitterKey (emitters) or groupKey (child groups)
    // from its own set; the selectors do not apply. With index 0 or more only that member.
    void RestoreMembers(uint64_t emitterKey, uint64_t groupKey, int32_t index = -1);
    // The random-index rule: an index below count other than cursor (unless count is 1).
    int32_t RandomIndex(int32_t count, int32_t cursor);
    void SwitchEmitter(int32_t index, bool on, float time);
    void SwitchChild(int32_t index, bool on, float time);
    // True when the child has no active emitter of its own.
    static bool ChildFinished(const VfxGroup* child);

    DCArray<ParticleEmitter*> mEmitters;
    DCArray<VfxGroup*> mChildGroups;
    Agent* mpAgent = nullptr;
    Ptr<ParticleManager> mpParticleManager;
    Ptr<Scene> mpScene;
    // The set the callbacks are on.
    Handle<PropertySet> mhProps;
    // The group that made this one, null for a group set up on an agent.
    VfxGroup* mpParent = nullptr;
};

ENGINE_TYPE_NAME(VfxGroup);
