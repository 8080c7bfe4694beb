// RegisterWalkTypes: the start-up registration of the reflected walk-path records (the segment
// base and its three kinds with the animated-segment enumeration, the path, the keyed map of
// paths chores keep, and the physics move state), so a stream naming one by its class Symbol
// finds it before any exists; the path-to module (its class and its agent set-up under its
// registry slot); the path mover's description; and the mover's description, installed as the
// animation manager's consumer of agent-transform values.
// Run once per engine start on the main thread, beside the other game types; the getters build
// any of them on first use as well.
#pragma once

void RegisterWalkTypes();
