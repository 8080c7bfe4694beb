#include "GameEngine/Particles/ParticleModuleRegistration.h"

#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"

void ParticleBeginSceneFrame(Scene& scene, float time) {
    scene.UpdateParticles(time);
}

void ParticleEndSceneFrame(Scene& scene, float time) {
    scene.UpdateParticlesLate(time);
}

void RegisterParticleModules() {
    GetMetaClassDescription<ParticleEmitter>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_ParticleEmitter,
                                        &ParticleEmitter::SetupAgent);
    RenderFrameBuildHooks hooks = RenderGetFrameBuildHooks();
    hooks.mpBeginParticleFrame = &ParticleBeginSceneFrame;
    hooks.mpEndParticleFrame = &ParticleEndSceneFrame;
    RenderSetFrameBuildHooks(hooks);
}
