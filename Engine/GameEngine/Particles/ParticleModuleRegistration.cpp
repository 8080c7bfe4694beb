/*
 * Connects the particle classes to the engine through function pointers. Small free functions wrap
 * the affector and effect-group methods, so that ParticleManager can call classes it knows only by
 * declaration. RegisterParticleModules asks for the type descriptions, sets the agent set-ups, and
 * then installs the manager's hooks and the frame-building hooks. From then on frame building
 * enters through ParticleBeginSceneFrame and ParticleEndSceneFrame, which pass the call on to the
 * scene.
 */
#include "GameEngine/Particles/ParticleModuleRegistration.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "GameEngine/Application/EngineTrace.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Render/Mesh/D3DMesh.h"

// Both steps are marked in the frame's trace, so the loop's order shows where they run.
void ParticleBeginSceneFrame(Scene& scene, float time) {
    // Recorded before the step runs, so whatever the step itself records comes after this entry.
    EngineTrace::Record(EngineTraceEntry::eKind_Frame, 0, "Scene::UpdateParticles", false);
    scene.UpdateParticles(time);
}

void ParticleEndSceneFrame(Scene& scene, float time) {
    EngineTrace::Record(EngineTraceEntry::eKind_Frame, 0, "Scene::UpdateParticlesLate", false);
    scene.UpdateParticlesLate(time);
}

namespace {

// The module classes (so node objects are typed), then the containers the emitter and the
// effect group hold, some of them also the values of emitter keys, and the sprite handle of
// the emitter's sprite key.
using DescriptionGetter = MetaClassDescription* (*)();
// The table holds the getters, not the descriptions: nothing is asked for until
// RegisterParticleModules calls them. A new container type held by these modules gets its entry
// here.
constexpr DescriptionGetter kParticleModuleTypes[] = {
    &GetMetaClassDescription<ParticleEmitter>,
    &GetMetaClassDescription<ParticleAffector>,
    &GetMetaClassDescription<VfxGroup>,
    &GetMetaClassDescription<DCArray<WeakPtr<Agent>>>,
    &GetMetaClassDescription<DCArray<ParticlePropConnect>>,
    &GetMetaClassDescription<Set<Color>>,
    &GetMetaClassDescription<Set<Handle<D3DMesh>>>,
    &GetMetaClassDescription<DCArray<ParticleEmitter*>>,
    &GetMetaClassDescription<DCArray<VfxGroup*>>,
    &GetMetaClassDescription<DCArray<Handle<PropertySet>>>,
    &GetMetaClassDescription<Handle<ParticleSprite>>,
    // The affector group's flat records, which the simulation step reads, and its affectors.
    &GetMetaClassDescription<DCArray<ParticleAttractorParams>>,
    &GetMetaClassDescription<DCArray<ParticleKillPlaneParams>>,
    &GetMetaClassDescription<DCArray<ParticleCollisionPlaneParams>>,
    &GetMetaClassDescription<DCArray<ParticleCollisionSphereParams>>,
    &GetMetaClassDescription<DCArray<ParticleCollisionBoxParams>>,
    &GetMetaClassDescription<DCArray<ParticleCollisionCylinderParams>>,
    &GetMetaClassDescription<List<Ptr<ParticleAffector>>>,
};

void UpdateAffector(ParticleAffector* affector) {
    affector->Update();
}

// ParticleManager::Shutdown calls this for each listed affector and expects the affector to have
// left the manager's list on return.
void DetachAffector(ParticleAffector* affector) {
    affector->Detach();
}

// The new group passes to the manager, which records it in its list and later gives it back to
// DestroyAffectorGroup. The two hooks belong together: what one makes with new, the other deletes.
ParticleAffectorGroup* CreateAffectorGroup(ParticleManager* manager, const Symbol& name) {
    return new ParticleAffectorGroup(manager, name);
}

void DestroyAffectorGroup(ParticleAffectorGroup* group) {
    delete group;
}

// Installed as the group's per-frame update. The manager runs it after the affectors and before
// the emitters, so the emitters find records rebuilt from this frame's affectors.
void RebuildAffectorGroup(ParticleAffectorGroup* group) {
    group->Rebuild();
}

void UpdateVfxGroup(VfxGroup* group, float dt) {
    group->Update(dt);
}

void DetachVfxGroup(VfxGroup* group) {
    group->Detach();
}

} // namespace

void RegisterParticleModules() {
    // Only the call matters; the returned descriptions are not used here.
    for (DescriptionGetter getter : kParticleModuleTypes) {
        getter();
    }
    // The buckets' sixteen entry arrays, one for each vertex format.
    for (ParticleEntryArrayDescriptionGetter getter : kParticleEntryArrayDescriptions) {
        getter();
    }
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_ParticleEmitter,
                                        &ParticleEmitter::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_ParticleAffector,
                                        &ParticleAffector::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_VfxGroup, &VfxGroup::SetupAgent);
    // SetMemberHooks replaces the whole table, so the change starts from the installed one. All
    // seven present hooks are set below; a hook added to the struct later would keep its value.
    ParticleManagerMemberHooks members = ParticleManager::GetMemberHooks();
    members.mpUpdateAffector = &UpdateAffector;
    members.mpDetachAffector = &DetachAffector;
    members.mpCreateAffectorGroup = &CreateAffectorGroup;
    members.mpDestroyAffectorGroup = &DestroyAffectorGroup;
    members.mpUpdateAffectorGroup = &RebuildAffectorGroup;
    members.mpUpdateVfxGroup = &UpdateVfxGroup;
    members.mpDetachVfxGroup = &DetachVfxGroup;
    ParticleManager::SetMemberHooks(members);

    // Read, changed and written back, so that the frame-building hooks other than these two stay
    // as they were set.
    RenderFrameBuildHooks hooks = RenderGetFrameBuildHooks();
    hooks.mpBeginParticleFrame = &ParticleBeginSceneFrame;
    hooks.mpEndParticleFrame = &ParticleEndSceneFrame;
    RenderSetFrameBuildHooks(hooks);
}
