/*
 * Keeps the particle objects of one scene on linked lists and runs their frame steps. Emitters,
 * affectors and effect groups are only linked here, while buckets and affector groups are also
 * deleted here. Work on affectors, affector groups and effect groups goes through one hook table
 * shared by all managers, and each hook is tested for null before it is called. The counters span
 * both frame steps: PrepareBuckets zeroes them and sums the drawn count, then Update adds the live
 * count, so the early step has to come first in each frame.
 */
#include "GameEngine/Particles/ParticleManager.h"

#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Frame/RenderConfig.h"

namespace {

ParticleManagerMemberHooks gParticleMemberHooks;

} // namespace

// Replaces the whole table. A caller that sets only some hooks starts from GetMemberHooks, or the
// others become null.
void ParticleManager::SetMemberHooks(const ParticleManagerMemberHooks& hooks) {
    gParticleMemberHooks = hooks;
}

const ParticleManagerMemberHooks& ParticleManager::GetMemberHooks() {
    return gParticleMemberHooks;
}

// The two strip-like geometries take 0x600 and ignore both format flags. Otherwise flag B wins
// over flag A: with B, A and texture 3 all set, features 0 becomes 0x3000 and A's 0x200 is not
// added.
uint32_t ParticleGetEffectFeatures(uint32_t features, const ParticleEffectFeatureInput& input) {
    const int32_t geometry = input.mGeometryType;
    if (geometry == eParticleGeometry_StripFacing || geometry == eParticleGeometry_Streak) {
        features |= 0x600u;
    } else if (input.mbFormatFlagB) {
        features |= 0x1000u;
        if (input.mbHasTexture3) {
            features |= 0x2000u;
        }
    } else if (input.mbFormatFlagA) {
        features |= 0x200u;
    }
    // Tested apart from the chain above, so 0x4000 can join the bits of whichever branch ran.
    if (IsParticleStripGeometry(geometry)) {
        features |= 0x4000u;
    }
    return features;
}

ParticleManager::ParticleManager(Scene* scene) : mpScene(scene) {}

ParticleManager::~ParticleManager() {
    DeleteOwned();
}

// Members are detached while the buckets, the affector groups and the scene pointer still exist,
// so a detach can still use them. Detaching unlinks the member being visited, hence the
// ForEachSafe walks.
void ParticleManager::Shutdown() {
    mEmitters.ForEachSafe([](ParticleEmitter* emitter) { emitter->Detach(); });
    mAffectors.ForEachSafe([](ParticleAffector* affector) {
        if (gParticleMemberHooks.mpDetachAffector != nullptr) {
            gParticleMemberHooks.mpDetachAffector(affector);
        }
    });
    mGroups.ForEachSafe([](VfxGroup* group) {
        if (gParticleMemberHooks.mpDetachVfxGroup != nullptr) {
            gParticleMemberHooks.mpDetachVfxGroup(group);
        }
    });
    // Whatever a missing hook left linked is unlinked, so no object keeps links into a list
    // that is going away.
    while (!mEmitters.IsEmpty()) {
        mEmitters.PopFront();
    }
    while (!mAffectors.IsEmpty()) {
        mAffectors.PopFront();
    }
    while (!mGroups.IsEmpty()) {
        mGroups.PopFront();
    }
    DeleteOwned();
    mpScene = nullptr;
}

void ParticleManager::DeleteOwned() {
    // Each bucket leaves the list before it is deleted, so the list never links to freed memory.
    // The null from an empty list ends the loop.
    while (ParticleBucket* bucket = mBuckets.PopFront()) {
        delete bucket;
    }
    while (!mAffectorGroups.IsEmpty()) {
        DestroyAffectorGroupEntry(static_cast<AffectorGroupEntry*>(mAffectorGroups.PopFront()));
    }
}

ParticleBucket* ParticleManager::FindOrCreateBucket(const ParticleBucketDesc& desc) {
    ParticleBucketDesc copy = desc;
    // Only the local copy loses the flags; the caller's description stays as it was. Matching and
    // creation both use the copy, so two requests that differ only in those flags can share a
    // bucket.
    if (!copy.mhMaterial.IsEmpty() && copy.mhMaterial.GetObject() != nullptr) {
        copy.ClearMaterialFlags();
    }
    if (!copy.mbExclusive) {
        if (ParticleBucket* found = mBuckets.FindFirst(
                [&](ParticleBucket* bucket) { return bucket->MatchesDescription(copy); })) {
            return found;
        }
    }
    // The caller has to start using the new bucket before the next PrepareBuckets, which deletes
    // any bucket that reports itself unused.
    ParticleBucket* bucket = ParticleBucket::Create(copy, this);
    mBuckets.PushBack(*bucket);
    return bucket;
}

ParticleManager::AffectorGroupEntry* ParticleManager::FindAffectorGroupEntry(const Symbol& name) const {
    for (ParticleListNode* node = mAffectorGroups.GetHead(); node != nullptr; node = node->mpNext) {
        // The cast holds because FindAffectorGroup is the one place that adds nodes to this list,
        // and it adds AffectorGroupEntry objects.
        auto* entry = static_cast<AffectorGroupEntry*>(node);
        if (entry->mName == name) {
            return entry;
        }
    }
    return nullptr;
}

ParticleAffectorGroup* ParticleManager::FindAffectorGroup(const Symbol& name, bool create) {
    if (AffectorGroupEntry* entry = FindAffectorGroupEntry(name)) {
        return entry->mpGroup;
    }
    if (!create || gParticleMemberHooks.mpCreateAffectorGroup == nullptr) {
        return nullptr;
    }
    // The entry is made only once the hook has returned a group. A failed creation therefore
    // leaves nothing in the list, and a later call tries again.
    ParticleAffectorGroup* group = gParticleMemberHooks.mpCreateAffectorGroup(this, name);
    if (group == nullptr) {
        return nullptr;
    }
    auto* entry = new AffectorGroupEntry();
    entry->mName = name;
    entry->mpGroup = group;
    mAffectorGroups.PushFront(entry);
    return group;
}

ParticleAffectorGroup* ParticleManager::GetFirstAffectorGroup() const {
    ParticleListNode* head = mAffectorGroups.GetHead();
    return head != nullptr ? static_cast<AffectorGroupEntry*>(head)->mpGroup : nullptr;
}

void ParticleManager::RemoveAffectorGroup(const Symbol& name) {
    AffectorGroupEntry* entry = FindAffectorGroupEntry(name);
    if (entry != nullptr) {
        // Unlinked first, because the entry is the list node itself and is freed by the next call.
        // Group pointers handed out earlier for this name must not be used afterwards.
        mAffectorGroups.Remove(entry);
        DestroyAffectorGroupEntry(entry);
    }
}

void ParticleManager::DestroyAffectorGroupEntry(AffectorGroupEntry* entry) {
    if (entry->mpGroup != nullptr && gParticleMemberHooks.mpDestroyAffectorGroup != nullptr) {
        gParticleMemberHooks.mpDestroyAffectorGroup(entry->mpGroup);
    }
    delete entry;
}

int32_t ParticleManager::GetQualityLevel() const {
    if (miQualityOverride >= 0) {
        return miQualityOverride;
    }
    // The -1 for a missing configuration takes the same way out as an unknown level: both -1 and 3
    // give 2.
    const int32_t level = RenderConfig::Exists() ? RenderConfig::GetQualityLevel() : -1;
    return level == 0 || level == 1 ? level : 2;
}

bool ParticleManager::GetViewCameraTransform(Transform* out) const {
    Scene* scene = mpScene.Get();
    Camera* camera = scene != nullptr ? scene->GetActiveCamera() : nullptr;
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    // An active camera whose agent has no node counts as no camera, because the transform is read
    // from the node.
    if (agent == nullptr || !agent->mpNode) {
        return false;
    }
    *out = agent->mpNode->GetWorldTransform();
    return true;
}

// While the manager is disabled both counters keep their last values and unused buckets stay in
// the list.
void ParticleManager::PrepareBuckets() {
    if (!mbEnabled) {
        return;
    }
    miLiveParticles = 0;
    miDrawnParticles = 0;
    mBuckets.ForEachSafe([this](ParticleBucket* bucket) {
        // The count is taken before the unused test, since the bucket may be gone after it.
        miDrawnParticles += bucket->GetDrawnCount();
        if (bucket->IsUnused()) {
            mBuckets.Remove(*bucket);
            delete bucket;
        }
    });
}

void ParticleManager::Update(float dt) {
    if (!mbEnabled) {
        return;
    }
    // A copy, so hooks installed by something that runs during this update take effect from the
    // next one.
    const ParticleManagerMemberHooks hooks = gParticleMemberHooks;
    if (hooks.mpUpdateAffector != nullptr) {
        mAffectors.ForEachSafe([&](ParticleAffector* affector) { hooks.mpUpdateAffector(affector); });
    }
    if (hooks.mpUpdateAffectorGroup != nullptr) {
        mAffectorGroups.ForEachSafe([&](ParticleListNode* node) {
            hooks.mpUpdateAffectorGroup(static_cast<AffectorGroupEntry*>(node)->mpGroup);
        });
    }
    // One quality level, one camera and one game frame for the whole frame: each emitter
    // compares the level with its bucket's, copies the camera into its block and stamps its
    // resource handles with the frame.
    ParticleEmitter::FrameInputs frame;
    frame.mQualityLevel = GetQualityLevel();
    frame.miGameFrame = HandleObjectInfo::GetGameFrameNumber();
    Transform cameraTransform;
    // The pointer refers to a local of this call, so emitters must not keep it past their update.
    // It is null when the scene has no viewing camera.
    frame.mpCamera = GetViewCameraTransform(&cameraTransform) ? &cameraTransform : nullptr;
    // The emitters and their blocks lie apart on the heap and a still emitter's update is
    // short: the walk asks for the front of each emitter six places ahead and for its block
    // (whose pointer is in that front) three places ahead. Further ahead measured slower: the
    // requests in flight pile up.
    mEmitters.ForEachLookingAhead<6, 3>([](ParticleEmitter* emitter) { emitter->PrefetchObject(); },
                                        [](ParticleEmitter* emitter) { emitter->PrefetchBlock(); },
                                        [&](ParticleEmitter* emitter) {
                                            // The particle count is read after the emitter's
                                            // update, so the total reflects this frame's result.
                                            emitter->Update(dt, frame);
                                            miLiveParticles += emitter->GetParticleCount();
                                        });
    if (hooks.mpUpdateVfxGroup != nullptr) {
        mGroups.ForEachSafe([&](VfxGroup* group) { hooks.mpUpdateVfxGroup(group, dt); });
    }
}

void ParticleManager::Validate() const {
    mBuckets.Validate();
    mAffectorGroups.Validate();
    mEmitters.Validate();
    mAffectors.Validate();
    mGroups.Validate();
    // The lists are checked before this walk, which relies on the emitter list's links being
    // intact.
    mEmitters.ForEachSafe([this](const ParticleEmitter* emitter) {
        ENGINE_CHECK(emitter->GetManager() == this, "a listed emitter is attached to this manager");
        emitter->Validate();
    });
}
