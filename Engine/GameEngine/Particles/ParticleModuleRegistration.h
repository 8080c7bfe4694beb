// RegisterParticleModules: the start-up registration of the particle modules: their descriptions
// and those of the containers they hold (connection lists, colour and mesh sets, member lists),
// the emitter, affector and effect-group modules' set-ups under their registry slots, what the
// particle manager runs for affectors, affector groups and effect groups, and the two per-frame particle
// steps of frame building (the scenes' bucket sweep and update). Threads: start-up, main thread.
#pragma once

class Scene;

void RegisterParticleModules();

// The frame-building hooks: a scene's early and late particle steps.
void ParticleBeginSceneFrame(Scene& scene, float time);
void ParticleEndSceneFrame(Scene& scene, float time);
