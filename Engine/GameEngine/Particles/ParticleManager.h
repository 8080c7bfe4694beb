// ParticleManager: the particle side of one scene. It keeps the scene's emitters, affectors
// and effect groups in three lists, owns the scene's particle buckets and affector groups,
// hands each emitter a bucket matching its description, decides the particle quality level
// and drives the per-frame work: early in a frame the bucket sweep (PrepareBuckets), later the
// update of affectors, affector groups, emitters and effect groups, in that order (Update).
//
// The scene makes its manager on first use (Scene::GetParticleManager) and, when it closes or
// goes, runs Shutdown and deletes it. Emitters, affectors and effect groups belong to their
// agents' nodes; they add and remove themselves. Lists are walked head to tail and appended at
// the tail; the affector-group list takes new groups at its head.
//
// The affector and effect-group modules reach the manager through their list links (their
// classes are not known here) and install what the manager runs for them (SetMemberHooks)
// when their types register; without a hook that step does nothing.
//
// Threads: main thread only; nothing is locked.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Particles/ParticleList.h"
#include "GameEngine/Scene/ScenePtrHooks.h"

#include <cstdint>

class ParticleAffector;
class ParticleAffectorGroup;
class ParticleBucket;
class ParticleEmitter;
class ParticleManager;
class Scene;
struct Transform;
class VfxGroup;
struct ParticleBucketDesc;

// What the manager runs for the classes of the affector and effect-group modules.
struct ParticleManagerMemberHooks {
    void (*mpUpdateAffector)(ParticleAffector* affector) = nullptr;
    // Must remove the affector from the manager (RemoveAffector).
    void (*mpDetachAffector)(ParticleAffector* affector) = nullptr;
    ParticleAffectorGroup* (*mpCreateAffectorGroup)(ParticleManager* manager, const Symbol& name) = nullptr;
    void (*mpDestroyAffectorGroup)(ParticleAffectorGroup* group) = nullptr;
    // The group's per-frame rebuild.
    void (*mpUpdateAffectorGroup)(ParticleAffectorGroup* group) = nullptr;
    void (*mpUpdateVfxGroup)(VfxGroup* group, float dt) = nullptr;
    // Must remove the group from the manager (RemoveVfxGroup).
    void (*mpDetachVfxGroup)(VfxGroup* group) = nullptr;
};

// What the bucket's effect choice is given.
struct ParticleEffectFeatureInput {
    int32_t mGeometryType = 1;
    bool mbFormatFlagA = false;
    bool mbFormatFlagB = false;
    // The properties resource supplies texture slot 3 (read only with mbFormatFlagB).
    bool mbHasTexture3 = false;
};

// ORs the effect feature bits of a bucket's geometry and format flags into features.
uint32_t ParticleGetEffectFeatures(uint32_t features, const ParticleEffectFeatureInput& input);

class ParticleManager {
public:
    static void SetMemberHooks(const ParticleManagerMemberHooks& hooks);
    static const ParticleManagerMemberHooks& GetMemberHooks();

    explicit ParticleManager(Scene* scene);
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;
    // Deletes what Shutdown did not (a manager that was never shut down detaches nothing).
    ~ParticleManager();

    // Detaches every emitter, affector and effect group, deletes every bucket and affector
    // group, and lets go of the scene.
    void Shutdown();

    void AddEmitter(ParticleMemberLink<ParticleEmitter>& emitter) { mEmitters.PushBack(emitter); }
    void RemoveEmitter(ParticleMemberLink<ParticleEmitter>& emitter) { mEmitters.Remove(emitter); }
    void AddAffector(ParticleMemberLink<ParticleAffector>& affector) { mAffectors.PushBack(affector); }
    void RemoveAffector(ParticleMemberLink<ParticleAffector>& affector) { mAffectors.Remove(affector); }
    void AddVfxGroup(ParticleMemberLink<VfxGroup>& group) { mGroups.PushBack(group); }
    void RemoveVfxGroup(ParticleMemberLink<VfxGroup>& group) { mGroups.Remove(group); }

    // A bucket for desc, never null: the first matching one unless desc asks for an exclusive
    // bucket, else a new one at the tail. With a loaded material the flags the material
    // decides are cleared before matching and creating. The caller becomes its user.
    ParticleBucket* FindOrCreateBucket(const ParticleBucketDesc& desc);
    // The first affector group called name; when there is none and create is set, a new one
    // at the head of the list (null without the affector module's hook).
    ParticleAffectorGroup* FindAffectorGroup(const Symbol& name, bool create);
    // Deletes the first affector group called name; nothing when none is.
    void RemoveAffectorGroup(const Symbol& name);

    // 0 (highest) to 2: the override when 0 or more, else the render configuration's level
    // (0 and 1 as they are, anything else, no configuration included, 2).
    int32_t GetQualityLevel() const;
    // The world transform of the scene's viewing camera (its active camera's agent) into out;
    // false, out untouched, when the scene has none.
    bool GetViewCameraTransform(Transform* out) const;

    // The early step: rebuilds the drawn count and deletes unused buckets.
    void PrepareBuckets();
    // The late step with the scene's time step dt (seconds).
    void Update(float dt);

    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    int32_t GetLiveParticles() const { return miLiveParticles; }
    int32_t GetDrawnParticles() const { return miDrawnParticles; }
    Scene* GetScene() const { return mpScene.Get(); }
    void SetQualityOverride(int32_t level) { miQualityOverride = level; }

    const ParticleMemberList<ParticleBucket>& GetBuckets() const { return mBuckets; }
    const ParticleMemberList<ParticleEmitter>& GetEmitters() const { return mEmitters; }
    const ParticleMemberList<ParticleAffector>& GetAffectors() const { return mAffectors; }
    const ParticleMemberList<VfxGroup>& GetVfxGroups() const { return mGroups; }
    int32_t GetAffectorGroupCount() const { return mAffectorGroups.GetCount(); }
    // The head of the affector-group list (the newest group); null when empty.
    ParticleAffectorGroup* GetFirstAffectorGroup() const;

    // Checks the manager's lists and every listed emitter (ParticleEmitter::Validate, which
    // must name this manager); a broken invariant ends the process (Check.h). Linear in the
    // lists' lengths: the per-frame check of validating builds runs it once per scene.
    void Validate() const;

private:
    // The manager's own record of an affector group it owns.
    struct AffectorGroupEntry : ParticleListNode {
        Symbol mName;
        ParticleAffectorGroup* mpGroup = nullptr;
    };
    AffectorGroupEntry* FindAffectorGroupEntry(const Symbol& name) const;
    void DestroyAffectorGroupEntry(AffectorGroupEntry* entry);
    // Deletes the buckets and the affector groups (with their entries): the part of the teardown
    // that owns memory, run by Shutdown and again, to no effect after it, by the destructor.
    void DeleteOwned();

    bool mbEnabled = true;
    int32_t miLiveParticles = 0;
    int32_t miDrawnParticles = 0;
    Ptr<Scene> mpScene;
    ParticleMemberList<ParticleBucket> mBuckets;
    ParticleNodeList mAffectorGroups;
    ParticleMemberList<ParticleEmitter> mEmitters;
    ParticleMemberList<ParticleAffector> mAffectors;
    ParticleMemberList<VfxGroup> mGroups;
    int32_t miQualityOverride = -1;
};

template <>
struct PtrTraits<ParticleManager> : PtrHookNone<ParticleManager> {};
