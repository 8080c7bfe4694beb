// RegisterParticleResourceTypes: the start-up registration of the particle property resource
// ("particle"), its animation records and their array, its sample block and its handle. Run
// once per engine start on the main thread, after the chore types its embedded chores use; the
// getters build any of them on first use as well.
#pragma once

void RegisterParticleResourceTypes();
