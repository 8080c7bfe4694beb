// RegisterLightingModules: the start-up registration of the lighting agent modules (their class
// descriptions and their set-ups under the module registry's slots) and of the query by which
// movers learn that their agent is a cinematic light or a light rig.
// Threads: start-up, main thread.
#pragma once

void RegisterLightingModules();
