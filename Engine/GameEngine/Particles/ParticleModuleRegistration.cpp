#include "GameEngine/Particles/ParticleModuleRegistration.h"

#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"

void ParticleBeginSceneFrame(Scene& scene, float time) {
    scene.UpdateParticles(time);
}

void ParticleEndSceneFrame(Scene& scene, float time) {
    scene.UpdateParticlesLate(time);
}

namespace {

void UpdateAffector(ParticleAffector* affector) {
    affector->Update();
}

void DetachAffector(ParticleAffector* affector) {
    affector->Detach();
}

ParticleAffectorGroup* CreateAffectorGroup(ParticleManager* manager, const Symbol& name) {
    return new ParticleAffectorGroup(manager, name);
}

void DestroyAffectorGroup(ParticleAffectorGroup* group) {
    delete group;
}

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
    GetMetaClassDescription<ParticleEmitter>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_ParticleEmitter,
                                        &ParticleEmitter::SetupAgent);
    GetMetaClassDescription<ParticleAffector>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_ParticleAffector,
                                        &ParticleAffector::SetupAgent);
    GetMetaClassDescription<VfxGroup>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_VfxGroup, &VfxGroup::SetupAgent);
    ParticleManagerMemberHooks members = ParticleManager::GetMemberHooks();
    members.mpUpdateAffector = &UpdateAffector;
    members.mpDetachAffector = &DetachAffector;
    members.mpCreateAffectorGroup = &CreateAffectorGroup;
    members.mpDestroyAffectorGroup = &DestroyAffectorGroup;
    members.mpUpdateAffectorGroup = &RebuildAffectorGroup;
    members.mpUpdateVfxGroup = &UpdateVfxGroup;
    members.mpDetachVfxGroup = &DetachVfxGroup;
    ParticleManager::SetMemberHooks(members);

    RenderFrameBuildHooks hooks = RenderGetFrameBuildHooks();
    hooks.mpBeginParticleFrame = &ParticleBeginSceneFrame;
    hooks.mpEndParticleFrame = &ParticleEndSceneFrame;
    RenderSetFrameBuildHooks(hooks);
}
