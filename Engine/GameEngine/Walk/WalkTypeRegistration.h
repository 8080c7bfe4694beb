// RegisterWalkTypes: the start-up registration of the reflected walk-path records (the segment
// base and its three kinds with the animated-segment enumeration, the path, and the keyed map of
// paths chores keep), so a stream naming one by its class Symbol finds it before any exists; and
// the path-to module (its class and its agent set-up under its registry slot).
// Run once per engine start on the main thread, beside the other game types; the getters build
// any of them on first use as well.
#pragma once

void RegisterWalkTypes();
