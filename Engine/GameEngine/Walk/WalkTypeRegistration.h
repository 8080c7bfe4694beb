// RegisterWalkTypes: the start-up registration of the reflected walk-path records (the segment
// base and its three kinds with the animated-segment enumeration, the path, the keyed map of
// paths chores keep, the walk boxes with their arrays, the mover, the path mover and the physics
// move state), so a stream naming one by its class Symbol finds it before any exists; sets up the
// path-to module under its registry slot and installs the mover as the animation manager's
// consumer of agent-transform values. Run once per engine start on the main thread, beside the
// other game types; the getters build
// any of them on first use as well.
#pragma once

void RegisterWalkTypes();
