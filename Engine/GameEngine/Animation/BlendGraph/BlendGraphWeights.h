// BlendGraphWeights: the weighting of a blend graph's entries for one instance. It keeps the
// smoothed parameter point and its rate of change, the eight weighted entry slots of the last
// lookup and a backup of the last usable ones; a lookup that yields nothing usable (no keys, a
// point no level brackets, weights that are not finite or sum to about 0) restores the backup,
// so that the entries keep the previous frame's weights.
//
// Invariant: mSlots always holds either the result of a usable lookup or the backup.
// Threads: main thread, owned by one graph instance.
#pragma once

#include "Animation/BlendGraphGridLookup.h"
#include "Core/Math/Vector3.h"

class BlendGraph;

struct BlendGraphWeights {
    // Smooths the parameters towards target over dt (with the graph's dampening springs when
    // dampen is set, else jumps to it), looks the point up in the graph and validates the
    // result. A graph whose lookup form or parameter order does not fit mNumDimensions yields
    // nothing (the backup stays).
    void Compute(const BlendGraph& graph, float dt, const Vector3& target, bool dampen);
    // The lookup of the point alone, into cleared slots.
    static void Lookup(const BlendGraph& graph, const Vector3& point, BlendGridSlots& slots);
    // Every slot and the backup empty; the point and its rate at rest at 0.
    void Reset();
    // Copies the current slots to the backup.
    void Backup() { mBackup = mSlots; }

    Vector3 mParameters;
    Vector3 mVelocity;
    BlendGridSlots mSlots;
    BlendGridSlots mBackup;
};
