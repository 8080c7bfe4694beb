// ParticleEmitter: the agent module that makes an agent emit particles. One emitter belongs to
// one agent (its node owns it): it listens to the node, takes its settings from the agent's
// property set through key callbacks, keeps a bucket description that decides which bucket of
// the scene's particle manager receives its particles, and owns the block of values it shares
// with that bucket (ParticleSharedParams).
//
// Each frame the manager runs Update: the emitter brings its block up to date (transform,
// velocity, clocks, spawn volume) and then spawns what it owes: by rate, by count over a life
// or a burst, or by distance moved, after an optional delay, with bursts that repeat.
//
// Invariants: the emitter is attached exactly while it holds its block (mpShared): then it is
// in its manager's emitter list, the block's mpEmitter is the emitter, and the bucket
// description's block references follow their flags (mpExclusive while mbExclusive,
// mpLocalSpace while mbLocalSpace). mpBucket, when set, counts the emitter among its users and
// holds miReservedCount of its requested particles; only an attached emitter has one. A
// detached emitter (never attached, refused by Attach, or detached since) keeps its settings
// but is neither updated nor told of key changes: its key setters and the update's phases run
// only while attached, which RegisterKeys checks once. Validate checks all of this.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Containers/Templates/Set.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Math/Color.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/RandomXorShift.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Particles/Buckets/ParticleBucketDesc.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "GameEngine/Particles/ParticleList.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Overlay/ParticleSprite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

class Agent;
class ResourceConcreteLocation;
class ParticleBucket;
class ParticleManager;
class ParticleProperties;
struct ParticleSpawnRecord;
class Scene;

class ParticleEmitter : public NodeListener, public ParticleMemberLink<ParticleEmitter> {
public:
    // The most particles one emitter may hold or owe in one frame.
    static constexpr int32_t kMaxParticles = 1 << 20;
    static constexpr std::size_t kHotAlignment = 64;

    ParticleEmitter();
    // A copy (reflection only) takes the settings; it joins no list, listens to no node and
    // has no block or bucket.
    ParticleEmitter(const ParticleEmitter& other);
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    ~ParticleEmitter() override;

    static void DescribeMeta(MetaClassBuilder<ParticleEmitter>& meta);

    // An emitter made with new starts on a 64-byte line, so that the fields every update reads
    // (the first 320 bytes) take five lines of the cache, not six. Null when out of memory.
    static void* operator new(std::size_t size) noexcept {
        return ::operator new (size, std::align_val_t{kHotAlignment}, std::nothrow);
    }
    static void operator delete(void* object) noexcept {
        ::operator delete (object, std::align_val_t{kHotAlignment}, std::nothrow);
    }

    // The module's set-up for an agent whose property set inherits one of the emitter module
    // files: a new emitter attached to the agent and hung on its node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);

    // The first emitter among the objects of the agent's node, whatever its name; null
    // without agent, node or emitter.
    static ParticleEmitter* Of(Agent* agent);

    // Binds the emitter to agent, its scene and the scene's manager, makes the shared block
    // and applies the keys of props (the agent's own set when empty).
    void Attach(Agent* agent, const Handle<PropertySet>& props, bool material);
    // Stops, gives the bucket back, leaves the agent, the material set and the manager, and
    // lets go of the block.
    void Detach();

    // NodeListener.
    void NodeInvalidate(Node* source) override;
    void NodeParentChanged() override;

    // --- Control ---
    // The start/stop core of every enable, trigger and visibility change; false only without
    // a shared block.
    bool SetActive(bool on, float trigger);
    bool SetEnabled(bool enabled);
    bool SetTriggerValue(float trigger);
    // The agent's "Runtime: Visible" key: the draw flag and trigger-driven enabling.
    void SetAgentVisible(bool visible);
    void SetTriggerEnable(int32_t mode);
    bool IsActive() const { return (mbEnabled || mTriggerValue > 0.0f) && mbEnableGate; }
    // Stop, purge this emitter's particles, restart.
    void Reset();
    // Stop and start without the purge; with updateNow an update of 0 seconds at once.
    void Retrigger(bool updateNow);
    void ClearParticles();

    // The frame update by dt seconds of scene time: nothing until the emitter's resources are
    // loaded (a material, else a sprite, and the properties resource); then Advance.
    void Update(float dt);
    // What the manager works out once per frame for all its emitters.
    struct FrameInputs {
        // 0..2.
        int32_t mQualityLevel = 2;
        // The game frame the resource handles are stamped with (their last use).
        int32_t miGameFrame = 0;
        // The world transform of the camera the scene is viewed through; null without one.
        const Transform* mpCamera = nullptr;
    };
    // The same with the frame's inputs.
    void Update(float dt, const FrameInputs& frame);
    // The update once the resources are known to be there: the block brought up to date,
    // then the spawning. Without a level and camera they come from the manager.
    void Advance(float dt);
    void Advance(float dt, int32_t qualityLevel, const Transform* camera);
    // Whether the resources the update needs are loaded (loading them on demand and stamping
    // their handles with the game frame).
    bool HasResources() const;
    // Ask the memory system for what a still emitter's Update reads, ahead of the call; they
    // change nothing. PrefetchObject asks for the front of the object (the hot part up to the
    // resource handles); PrefetchBlock reads the block pointer, so it wants the object's front
    // in cache already, and asks for the block's per-frame part.
    void PrefetchObject() const { PrefetchLines(this, &mBucketDesc.mhMaterial + 1); }
    void PrefetchBlock() const {
        if (const ParticleSharedParams* shared = mpShared.Get()) {
            PrefetchLines(shared, &shared->mWorldInverse);
        }
    }
    // Asks for every 64-byte line holding a byte of [begin, end).
    static void PrefetchLines(const void* begin, const void* end) {
        const uintptr_t last = reinterpret_cast<uintptr_t>(end) - 1;
        for (uintptr_t line = reinterpret_cast<uintptr_t>(begin) & ~uintptr_t{63}; line <= last; line += 64) {
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
        }
    }

    // The block's turbulence velocity of this update (nothing drawn while the force is 0).
    void UpdateTurbulence(float dt);
    void SetTurbulenceOrientation(Quaternion orientation);
    void SetTurbulenceFlag(bool on);
    void SetTurbulenceSpeed(float speed);

    // --- Property connections ---
    // Resets the driven parameters and applies both lists (nothing when both are empty).
    void ApplyPropConnects();
    void SetPropConnects(DCArray<ParticlePropConnect> connects);
    void SetPropConnects2(DCArray<ParticlePropConnect> connects);
    void SetApplyPropConnects2(bool apply);

    // --- Agents driven by particles ---
    // Puts an effect agent at a particle: faces it along direction, moves it to position and
    // hands a group or emitter on it the particle's size, speed and colour (times the block
    // colour), then restarts it; with restart an emitter also runs a zero-time update at once.
    static void PlaceEffectAgent(const WeakPtr<Agent>& agent, const Vector3& position,
                                 const Vector3& direction, float speed, const float size[2],
                                 const Color& particleColor, const Color& blockColor, bool restart);
    // Makes target agent index follow a live particle: placed, turned (to rotation, or along
    // direction when targets do not take the particle's rotation), scaled to its size, and
    // switched on with the particle's size, speed and colour.
    void DriveTargetAgent(int32_t index, const Vector3& position, const Vector3& direction,
                          const Quaternion& rotation, const float size[2], const Color& particleColor,
                          const Color& blockColor);
    // Switches target agent index (its group, else its emitter, else the agent itself).
    void SetTargetAgentEnabled(int32_t index, bool on);

    // --- Spawn sampling ---
    // What a spawn point takes from its source particle: the extra velocity and the size
    // factor (the colour goes to the parent tint).
    struct SpawnSource {
        Vector3 mVelocity;
        float mScale[2] = {1.0f, 1.0f};
    };
    // The cone's cosine and axis ratios from the spawn angles and their modifier.
    void UpdateSpawnCone();
    // A direction inside the cone about +z, blended towards the shape direction by the
    // direction weight.
    Vector3 ConeDirection(const Vector3& shapeDirection);
    // One particle's start in emitter space (the volume of this frame, its sweep, taper and
    // randomness) and its direction; false when nothing may be spawned (no particles allowed).
    // target is the target node's offset from the emitter (the line shape walks towards it);
    // maxCount is the frame's maximum count (FrameMaxParticles), the length of the sequence.
    bool SpawnPoint(Vector3* position, Vector3* direction, SpawnSource* source, const Vector3& target,
                    int32_t maxCount);
    bool SpawnPoint(Vector3* position, Vector3* direction) {
        SpawnSource source;
        return SpawnPoint(position, direction, &source, Vector3(),
                          FrameMaxParticles(ParticleSharedParams::LODKeyIndex(mBucketDesc.mQualityLevel)));
    }
    // The colour of the palette for the colour type at index fraction t (white when empty).
    Color SpawnColor(float t);
    // Next() × 2^-32 × x.
    float RandomUpTo(float x) { return static_cast<float>(mRandom.Next()) * 2.3283064e-10f * x; }
    // The bones of the spawn agent's skeleton that particles spawn along (mBoneIndices, and
    // the block's chain length): those with a parent, within the length window, below the own
    // bone or attach node for the children selection, and passing the name filter.
    void BuildBoneList();
    // The animation indices particles choose from: the named ones found in the resource, in
    // the set's order, or all of them without names; never empty (0 at least).
    void BuildSpriteAnimationList(const ParticleSprite* sprite);
    void BuildAnimationList(const ParticleProperties* properties);
    // The emitter whose particles feed the particle spawn shapes: the spawn agent's own, or
    // its group's member at the source index; null when there is none.
    ParticleEmitter* SourceEmitter() const;
    // The source emitter's live count when the count follows it (-1 otherwise; 0 without a
    // source or its bucket).
    int32_t GetSourceParticleCount() const;

    // --- Queries ---
    // Whether the emitter holds its block (see the invariants above).
    bool IsAttached() const { return mpShared != nullptr; }
    // Checks the invariants above; a broken one ends the process (Check.h). Cheap enough to run
    // on every emitter after every frame in validating builds (ParticleManager::Validate).
    void Validate() const;
    int32_t GetParticleCount() const { return mpShared != nullptr ? mpShared->miLiveParticles : 0; }
    // The particles spawned since the last call; the counter restarts at 0.
    int32_t TakeSpawnCounter();
    // The block's maximum particle count at a quality level (0..2) with a source emitter's
    // live count (negative: none), clamped to 0..kMaxParticles.
    int32_t GetMaxParticles(int32_t qualityLevel, int32_t sourceCount) const;
    bool NeedsExclusiveBucket() const;
    ParticleBucket* GetBucket() const { return mpBucket; }
    ParticleSharedParams* GetShared() const { return mpShared.Get(); }
    ParticleManager* GetManager() const { return mpManager.Get(); }
    Agent* GetAgent() const { return mpAgent; }

private:
    // The last own-count maximum with the inputs it came from: a still emitter asks for it
    // every frame and its inputs seldom change. Compared by value, so a store to the block
    // from anywhere is seen.
    struct MaxCountMemo {
        int32_t miStride = 0;
        int32_t miCount = 0;
        float mCountScale = 0.0f;
        float mMaxScale = 0.0f;
        float mLodStrideScale = 0.0f;
        float mLodCountScale = 0.0f;
        int32_t miResult = -1;
    };
    // What every update reads, at the front of the object: a still emitter's frame then
    // touches a few cache lines of it, not one for each field scattered below.
    Ptr<ParticleManager> mpManager;
    Ptr<ParticleSharedParams> mpShared;
    MaxCountMemo mMaxCountMemo;
    // Whether either list of property connections has entries (kept by their setters).
    bool mbHasPropConnects = false;

public:
    // The hot settings and state: the switches, what the update must resolve again, the
    // clocks, scales and spawn volume of the frame.
    bool mbEnabled = false;
    bool mbEnableGate = true;
    bool mbTransformDirty = true;
    bool mbCameraRelative = false;
    bool mbLookAtTarget = false;
    bool mbFollowAttachVisibility = false;
    bool mbLightGroupDirty = true;
    bool mbSpawnSourceDirty = false;
    bool mbTargetDirty = false;
    bool mbTargetNamesDirty = false;
    bool mbRefAgentDirty[3] = {false, false, false};
    bool mbChildEffectDirty = false;
    bool mbAttachBoneDirty = false;
    bool mbInheritMeshScale = false;
    int32_t mSpawnShape = eEmitterSpawn_Box;
    int32_t miSpawnIndex = 0;
    float mScale = 1.0f;
    float mScaleModifier = 1.0f;
    float mParentScale = 1.0f;
    float mParentInfluence = 0.0f;
    float mEffectScale = 1.0f;
    float mTimeScale = 1.0f;
    float mTimeScaleModifier = 1.0f;
    float mTriggerValue = 0.0f;
    float mDelayRemaining = -1.0f;
    float mBurstLength = -1.0f;
    float mBurstTime = 0.0f;
    float mSpawnRate = 0.0f;
    float mSpawnDistance = 0.0f;
    float mTurbulenceForce = 0.0f;
    float mTurbulenceForceModifier = 1.0f;
    Vector3 mSpawnBoxMin;
    Vector3 mSpawnBoxMax;
    Vector3 mSpawnHalfExtent;
    Vector3 mSpawnCentre;

    // Last of the hot part: the update reads the quality level and the three resource handles
    // at its front.
    ParticleBucketDesc mBucketDesc;

    // --- Settings (written by the key callbacks) ---
    // Read only by an emitter that spawns.
    float mLifeMin = 1.0f;
    float mLifeMax = 1.0f;
    float mLifeModifier = 1.0f;
    RandomXorShift mRandom;
    Vector3 mLastPosition;
    Vector3 mEmitDirection;
    Vector3 mPositionOffset;
    Quaternion mRotationOffset;
    Vector3 mSpawnVolumeSize;
    Vector3 mSpawnVolumeOffset;
    Vector3 mCameraClamp;
    Vector3 mRotationScale;
    float mSpawnAngle[2] = {0.0f, 0.0f};
    int32_t mColorType = eEmitterColorType_Constant;
    int32_t mTriggerEnable = eEmitterTriggerEnable_None;
    int32_t mSpriteAnimationType = eEmitterSpriteAnimationType_Linear;
    int32_t mSpriteAnimationSelection = eEmitterSpriteAnimationSelection_Random;
    Color mParentTint{1.0f, 1.0f, 1.0f, 1.0f};
    DCArray<Color> mColors;
    int32_t miRandomSeed = 0;
    int32_t miReservedCount = 0;
    int32_t miSpawnCounter = 0;
    int32_t miSpriteAnimation = 0;
    int32_t miSequentialSprite = 0;
    float mSpeedModifier = 1.0f;
    float mRepeatDelay = -1.0f;
    float mRepeatDelayRandom = 0.0f;
    float mRateRandomMin = 0.0f;
    float mRateRandomMax = 0.0f;
    float mStartTime = 0.0f;
    float mSpeedMin = 0.0f;
    float mSpeedMax = 0.0f;
    float mSizeMin = 1.0f;
    float mSizeMax = 1.0f;
    float mSizeModifier = 1.0f;
    float mSizeRandom = 1.0f;
    float mSizeScaleX = 0.0f;
    float mSizeScaleY = 0.0f;
    float mRotationMin = 0.0f;
    float mRotationMax = 0.0f;
    float mRotationSpeedMin = 0.0f;
    float mRotationSpeedMax = 0.0f;
    float mRotationSpeedModifier = 1.0f;
    float mRotationModifier = 1.0f;
    float mIntensityMin = 1.0f;
    float mIntensityMax = 1.0f;
    float mIntensityModifier = 1.0f;
    float mAlphaMin = 1.0f;
    float mAlphaMax = 1.0f;
    float mAlphaRandom = 1.0f;
    float mAlphaModifier = 1.0f;
    float mRandom1Min = 1.0f;
    float mRandom1Max = 1.0f;
    float mRandom2Min = 0.0f;
    float mRandom2Max = 0.0f;
    float mRandom3Min = 0.0f;
    float mRandom3Max = 0.0f;
    float mParticleParam = 1.0f;
    float mInheritVelocity = 0.0f;
    float mScaleIndependence = 0.0f;
    float mParentTintAmount = 0.0f;
    float mMotionThreshold = -1.0f;
    float mSpeedTimeScale = 0.0f;
    float mEmitTime = 0.0f;
    float mBurstFraction = 0.0f;
    // The spawn shape's sweep, randomness and taper per axis, and the cone.
    Vector3 mSpawnSweep{1.0f, 1.0f, 1.0f};
    Vector3 mSpawnSweepScale{1.0f, 1.0f, 1.0f};
    Vector3 mSpawnSweepOffset;
    Vector3 mSpawnSweepOffsetScale{1.0f, 1.0f, 1.0f};
    Vector3 mSpawnTaper;
    Vector3 mSpawnRandomness{1.0f, 1.0f, 1.0f};
    float mSpawnVolumeFill = 1.0f;
    float mSpawnOrderRandomness = 0.0f;
    float mSpawnAngleModifier = 1.0f;
    float mSpawnConeCos = 1.0f;
    float mSpawnConeRatioX = 0.0f;
    float mSpawnConeRatioY = 0.0f;
    float mSpawnDirectionWeight = 0.0f;
    float mKeyControl01 = 0.0f;
    float mKeyControl02 = 0.0f;
    float mKeyControl03 = 0.0f;
    float mKeyControl04 = 0.0f;
    // The turbulence: settings, and the gust state that drifts from one direction to the next.
    Quaternion mTurbulenceOrientation;
    float mTurbulenceVariation = 0.5f;
    float mTurbulenceSpeed = 1.0f;
    float mTurbulenceDirectionBlend = 0.4f;
    float mTurbulenceRate = 1.0f;
    float mTurbulencePhase = 1.1f;
    float mTurbulenceGust = 0.0f;
    Vector3 mTurbulencePrevDirection{0.0f, 1.0f, 0.0f};
    Vector3 mTurbulenceNextDirection{0.0f, 1.0f, 0.0f};
    bool mbTurbulenceRelativeToEmitter = true;
    bool mbTurbulenceFlag = false;
    float mTurbulenceSpeedModifier = 1.0f;
    float mSpriteAnimationCyclesModifier = 1.0f;
    // The switches of the two lists of property connections.
    bool mbApplyPropConnects = true;
    bool mbApplyPropConnects2 = false;
    bool mbDriven = false;
    bool mbAgentVisible = false;
    bool mbVisibilityGatesDraw = true;
    bool mbKillOnDisable = false;
    bool mbPrewarm = false;
    bool mbRandomStartFraction = true;
    bool mbRandomRotationSign = true;
    bool mbInterpolateSpawn = true;
    bool mbLocalSpace = false;
    bool mbUseRotation = true;
    bool mbExclusiveRequest = false;
    bool mbParentChanged = true;
    bool mbFirstSpawnDone = false;
    bool mbUsesEmitterProps = false;
    Symbol mLightGroupSource;
    bool mbTargetIsCamera = false;
    bool mbAttachVisible = true;
    bool mbInheritRotation = false;
    // The camera's weight per axis on a camera-relative emitter.
    Vector3 mCameraBlend{1.0f, 1.0f, 1.0f};
    Vector3 mRotationAxisScale{1.0f, 1.0f, 1.0f};
    Vector3 mRotationSpeedAxisScale{1.0f, 1.0f, 1.0f};
    // The agents live particles drive (resolved from the names by the update).
    DCArray<Symbol> mTargetAgentNames;
    DCArray<WeakPtr<Agent>> mTargetAgents;
    // The agent this agent is attached to through its location, and the node of it, resolved
    // when the node's parent changes.
    WeakPtr<Agent> mAttachAgent;
    Ptr<Node> mpAttachNode;
    // The bone spawn source: which bones, filtered by name and length.
    int32_t mBoneSelection = eEmitterBoneSelection_All;
    DCArray<Symbol> mBoneFilter;
    bool mbBoneFilterSelect = false;
    bool mbSkipEndBones = false;
    bool mbSpawnFromOwnAgent = false;
    int32_t miSourceEmitterIndex = -1;
    float mBoneLengthMin = 0.0f;
    float mBoneLengthMax = 999999.0f;
    // The bones particles spawn along (skeleton entry indices), rebuilt with the spawn source.
    DCArray<int32_t> mBoneIndices;
    // Per listed bone, built with it: the chain's length up to the bone's end (ascending, the
    // last is the block's chain length) and half the extent of the bone's box in the mesh.
    DCArray<float> mBoneChainEnds;
    DCArray<Vector3> mBoneBoxExtents;
    float mJitterBase = 10.0f;
    float mJitterRandomness = 0.0f;
    float mSpriteAnimationCycles = 1.0f;
    // Names chosen from the sprite and the properties resource, and their indices (rebuilt by
    // the update when emptied).
    Set<Symbol> mSpriteAnimationNames;
    DCArray<int32_t> mSpriteAnimationIndices;
    Set<Symbol> mAnimationNames;
    DCArray<int32_t> mAnimationIndices;
    bool mbRandomSeedChanged = false;

    // The module property files: every key above with its default ("module_base_particle
    // emitter.prop"), and the two files inheriting it that give an agent an emitter.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void BuildBaseDefaults(PropertySet& set);

    // Key setters with effects beyond a plain store.
    void SetEnabledKey(bool enabled);
    void SetTriggerValueKey(float trigger);
    void SetMaterial(Handle<PropertySet> material);
    void SetSprite(Handle<ParticleSprite> sprite);
    void SetProperties(Handle<ParticleProperties> properties);
    void SetBlendMode(BlendMode mode);
    void SetGeometryType(EnumParticleGeometryType type);
    void SetLit(bool lit);
    void SetLocalSpace(bool local);
    void SetExclusiveRequest(bool exclusive);
    void SetUseRotation(bool use);
    void SetPositionOffset(Vector3 offset);
    void SetRotationOffset(Quaternion offset);
    void SetSpawnRateRandomMin(float value);
    void SetLifeMin(float value);
    void SetLifeMax(float value);
    void SetParticleCountScale(float value);
    void SetSpawnRateScale(float value);
    void SetTimeScaleKey(float value);
    void SetRotationMin(float degrees) { mRotationMin = degrees * kRadiansPerDegree; }
    void SetRotationMax(float degrees) { mRotationMax = degrees * kRadiansPerDegree; }
    void SetRotationSpeedMin(float degrees) { mRotationSpeedMin = degrees * kRadiansPerDegree; }
    void SetRotationSpeedMax(float degrees) { mRotationSpeedMax = degrees * kRadiansPerDegree; }
    void SetParticleParam(float value) { mParticleParam = value < 0.01f ? 0.01f : value; }
    void SetExtraValue2Min(float value);
    void SetExtraValue2Max(float value);
    void SetExtraValue3Min(float value);
    void SetExtraValue3Max(float value);
    void SetRenderLayer(int layer);
    void SetRenderLayerOffset(int offset);
    void SetRandomSeed(int seed);
    // The values a visual-effect group hands down to its members.
    void SetInheritedEffectScale(float value) { mScaleModifier = value; }
    void SetInheritedScale(float value) { mParentScale = value; }
    void SetInheritedSpeedScale(float value) { mSpeedModifier = value; }
    void SetInheritedTint(Color tint) { mParentTint = tint; }
    // Shows or hides the agent with the node it is attached to, while the emitter follows it.
    void FollowAttachVisibility(bool visible);
    void SetCameraRelative(bool on);
    void SetFaceDirection(bool on);
    void SetOrientByRotation(bool on);
    void SetTargetsOrient(bool on);
    void SetTargetAgents(DCArray<Symbol> names);
    void SetBoneNames(DCArray<Symbol> names);
    void SetSimParam10(float value);
    void SetNoiseAmountA(float value);
    void SetNoiseAmountB(float value);
    void SetGeometryTurbulence(float value);
    void SetConstraintType(EnumEmitterConstraintType type);
    void SetJitterBase(float value);
    void SetJitterRandomness(float value);
    void SetSpriteAnimations(Set<Symbol> names);
    void SetPropertiesAnimations(Set<Symbol> names);
    void SetLightGroup(Symbol name);
    void SetSeparateAlpha(bool on);
    void SetSpriteAnimationSelection(EnumEmitterSpriteAnimationSelection selection);
    void SetRampAStart(float value);
    void SetRampAEnd(float value);
    void SetRampBStart(float value);
    void SetRampBEnd(float value);
    void SetEffectVector1(Vector2 value);
    // A camera-relative emitter's position from the camera's and the agent's.
    Vector3 CameraRelativePosition(const Vector3& camera, const Vector3& agent) const;
    void SetBoneSelection(EnumEmitterBoneSelection selection);
    void SetRotationScale(Vector3 scale);
    void SetCameraClamp(Vector3 clamp);
    void SetCameraBlend(Vector3 blend);
    void SetParticleCountType(EnumEmitterParticleCountType type);
    void SetSimParam12(float value);
    void SetSimParam16(float value);
    void SetSimParam17(float value);
    void SetSimAngle(float degrees);
    void SetSimSwitch(bool on);
    void SetNoisePeriod(float value);
    void SetGeometryTurbulencePeriod(float value);
    void SetVelocityTimeScale(float value) { mSpeedTimeScale = std::max(value, 0.0f); }
    void SetSpawnAngle(Vector2 angle);
    void SetColors(Set<Color> colors);
    void SetSpawnShape(EnumEmitterSpawnShape shape) { mSpawnShape = shape.mVal; }
    void SetColorType(EnumEmitterColorType type) { mColorType = type.mVal; }
    void SetTriggerEnableKey(EnumEmitterTriggerEnable mode) { SetTriggerEnable(mode.mVal); }
    void SetLODKey0(ParticleLODKey key);
    void SetLODKey1(ParticleLODKey key);
    void SetLODKey2(ParticleLODKey key);
    void SetParticleCount(int count);
    void SetSweepCycles(int cycles);

private:
    template <class T, T ParticleEmitter::*Field>
    void StoreField(T value) {
        this->*Field = value;
    }
    template <class T, T ParticleEmitter::*Field>
    void StoreFieldDirtyTransform(T value) {
        this->*Field = value;
        mbTransformDirty = true;
    }
    template <class E, int32_t ParticleEmitter::*Field>
    void StoreEnum(E value) {
        this->*Field = value.mVal;
    }
    // The block of an attached emitter, for the key setters and the update's phases, which run
    // only while attached; validating builds check each use.
    ParticleSharedParams* AttachedBlock() const {
        ENGINE_VALIDATE_CHECK(mpShared != nullptr, "only an attached emitter reaches its block here");
        return mpShared.Get();
    }
    template <class T, T ParticleSharedParams::*Field>
    void StoreShared(T value) {
        AttachedBlock()->*Field = value;
    }
    // Stores when the value changed and then raises the flag.
    template <class T, T ParticleEmitter::*Field, bool ParticleEmitter::*Flag>
    void StoreChanged(T value) {
        if (Differs(this->*Field, value)) {
            this->*Field = value;
            this->*Flag = true;
        }
    }
    // A name of the block that the update resolves again when it changed.
    template <Symbol ParticleSharedParams::*Field, bool ParticleEmitter::*Flag, bool ParticleEmitter::*Flag2>
    void StoreSharedName(Symbol name) {
        if (AttachedBlock()->*Field != name) {
            AttachedBlock()->*Field = name;
            this->*Flag = true;
            this->*Flag2 = true;
        }
    }
    void SetRefAgentName(int32_t index, Symbol name);
    void SetRefAgent1(Symbol name) { SetRefAgentName(0, name); }
    void SetRefAgent2(Symbol name) { SetRefAgentName(1, name); }
    void SetRefAgent3(Symbol name) { SetRefAgentName(2, name); }
    // A field of the bucket description: stored when changed, then the bucket is dropped.
    template <class T, T ParticleBucketDesc::*Field>
    void StoreDesc(T value) {
        if (Differs(mBucketDesc.*Field, value)) {
            mBucketDesc.*Field = value;
            DropBucket();
        }
    }
    template <class E, int32_t ParticleBucketDesc::*Field>
    void StoreDescEnum(E value) {
        StoreDesc<int32_t, Field>(value.mVal);
    }
    template <int32_t Index>
    void StoreEffectVector0(float value) {
        if (Differs(mBucketDesc.mEffectVector0[Index], value)) {
            mBucketDesc.mEffectVector0[Index] = value;
            DropBucket();
        }
    }
    void SetShadowPass(bool on) { mBucketDesc.mbShadowPass = on; }
    // A NaN on either side counts as unchanged.
    static bool Differs(float a, float b) { return a < b || a > b; }
    template <class T>
    static bool Differs(const T& a, const T& b) {
        return !(a == b);
    }
    void RedrawJitter();
    // A value of the block that may ask for an exclusive bucket: stored when changed, then the
    // exclusive state is worked out again (the bucket drops only when its answer changed).
    void StoreSharedExclusive(float ParticleSharedParams::*field, float value);
    // Stores one end of a ramp and its reciprocal width (falling for A, rising for B).
    void StoreRamp(bool rampB, bool end, float value);
    // Registers the key callbacks (key "Runtime: Visible" on the agent's set, the rest on
    // the emitter's) and applies every current value.
    void RegisterKeys(PropertySet* agentProps, PropertySet* emitterProps, bool material);
    void RemoveKeyCallbacks();
    // Recomputes the description's exclusive flag and its block reference; detaches when
    // always is set or the flag changed.
    void UpdateExclusive(bool always);
    void UpdateNoInstancing();
    void UpdateFormatFlagB();

    // Drops the bucket: gives back the reserved room and the user count.
    void DropBucket();
    // Applies one list of connections in order.
    void ApplyPropConnectList(const DCArray<ParticlePropConnect>& list);
    // The start of a sequence: the generator seeded, clocks and accumulator zeroed, the random
    // start phase and sprite frame drawn.
    void StartSequence();
    // The spawning half of Update, with this update's maximum particle count: the checks
    // that end it when nothing is owed (inline in the update), then SpawnOwed with the rate
    // of this quality level and whether it spawns by rate.
    void Spawn(float dt, int32_t maxCount);
    void SpawnOwed(float dt, int32_t maxCount, float rate, bool rateMode);
    // Builds and hands over n spawn records (the spawn loop).
    void SpawnBatch(float dt, int32_t n, int32_t maxCount, const ParticleLODKey& lod);
    // SpawnBatch's per-particle phases, each drawing from the generator in the loop's order.
    void ChooseSpriteAnimation(float indexFrac, bool strip, int64_t spriteCells);
    void DrawSpawnRotation(ParticleSpawnRecord& record, float life, bool rotation3D,
                           const Quaternion& startRotation);
    // Draws a value in [a, b) from the emitter's generator.
    // (Defined here, as are the other per-particle draws, so the spawn loop inlines them.)
    float RandomRange(float a, float b) {
        return a + static_cast<float>(mRandom.Next()) * 2.3283064e-10f * (b - a);
    }
    // The agent references whose dirty flags are set, looked up again.
    void ResolveAgents();
    // The attach agent and node from the agent's location.
    void ResolveAttachAgent();
    // Target agent index while it lives and has its node; null otherwise.
    Agent* TargetAgent(int32_t index) const;
    // Switches off the agents live particles drive (the emitter stops).
    void DisableTargetAgents();
    // A point on the chain of mBoneIndices at fraction of its length, in world space; false
    // when the spawn agent has no posed skeleton and mesh or the chain is empty. boxExtent
    // gets half the extent of the bone's box in the mesh.
    bool BonePoint(float fraction, Vector3* point, Vector3* boxExtent);
    // A world point into the frame the bone and particle shapes add to the volume position.
    Vector3 SourcePointToVolume(const Vector3& world) const;

    // The own-count maximum (no source emitter) at a quality level, through the memo.
    int32_t OwnMaxParticles(int32_t qualityLevel);
    // The maximum count for this frame: with the count following a source emitter, from that
    // emitter's live count, else the memoised own maximum. Worked out once per frame and
    // handed to everything that spawns, so the index clamp, the spawn loop and sampling agree.
    int32_t FrameMaxParticles(int32_t qualityLevel);
    // The uniform scale of the mesh the emitter sits on, for an emitter that inherits it: the
    // agent's unnamed mesh, else the mesh of the agent it is attached to through its location;
    // 1 without either. The product of the mesh's uniform scale and the uniform parts (cube
    // roots of the absolute products) of its per-axis and offset scales.
    float InheritedMeshScale() const;
    // Advances the block's geometry-turbulence and noise reseed timers by dt of kernel time,
    // each while its effect is on; a timer past its period restarts at 0 and its seed takes
    // the low 32 bits of the performance counter.
    void AdvanceReseedTimers(float dt);
    // A particle's start rotation: drawn between the minimum and maximum when they differ,
    // else the minimum. Its spin: drawn between the two speeds times their modifier when
    // those differ, else the minimum speed, its sign flipped by a draw when signs are random.
    float DrawRotation() {
        return mRotationMin != mRotationMax ? RandomRange(mRotationMin, mRotationMax) : mRotationMin;
    }
    float DrawSpin() {
        const float spinMin = mRotationSpeedMin * mRotationSpeedModifier;
        const float spinMax = mRotationSpeedMax * mRotationSpeedModifier;
        float spin = spinMin != spinMax ? RandomRange(spinMin, spinMax) : mRotationSpeedMin;
        if (mbRandomRotationSign && RandomRange(0.0f, 1.0f) > 0.5f) {
            spin = -spin;
        }
        return spin;
    }

    ParticleBucket* mpBucket = nullptr;
    // The two lists of property connections, set through SetPropConnects and SetPropConnects2.
    DCArray<ParticlePropConnect> mPropConnects;
    DCArray<ParticlePropConnect> mPropConnects2;
    Ptr<Scene> mpScene;
    Agent* mpAgent = nullptr;
    // The set carrying the emitter's keys (the agent's own unless a group gave another).
    Handle<PropertySet> mhEmitterProps;
    // The set the agent's own keys live on (key "Runtime: Visible").
    Handle<PropertySet> mhAgentProps;
    // The material set of material mode, whose five render keys the emitter follows; locked
    // while the emitter listens to it, so the cache keeps it loaded.
    HandleLock<PropertySet> mhMaterialProps;
    bool mbTargetsOrient = true;
    // Set while Attach applies the keys; a start asked for meanwhile is pending until the end.
    bool mbApplyingKeys = false;
    bool mbStartPending = false;
    // Set while the emitter switches its target agents off: two emitters targeting each
    // other (or one targeting its own agent) stop once instead of calling each other forever.
    bool mbDisablingTargets = false;
    // Set while the spawn loop runs: an effect agent placed at a new particle that leads back
    // to this emitter restarts it without a nested update.
    bool mbInSpawn = false;
};

ENGINE_TYPE_NAME(ParticleEmitter);
