// WalkAnimatorTransitionKeys: the constants of WalkAnimator::AddTransitionKeys, which places one
// entry of a walk transition on the timeline of the chore
// the walk animator builds for it, by keying the "time" and "contribution" curves of the entry's
// chore resource: "time" runs straight from start to end, or repeats the resource's length for
// the looping entry; "contribution" fades in over the fade time and fades out before the end, or
// holds to the end and cuts 0.001 s after it.
//
// Keys are added to whatever keys the curves already hold (calling twice adds two sets). A curve
// the resource lacks, or that is not a KeyframedValue<float>, gets no keys.
//
// A looping entry whose length is 0 or less (or not finite) is played once; one too short to
// advance the time it is keyed at stops looping there, and at most kMaxLoops passes are keyed,
// so a damaged length cannot hang the caller or grow the curve without bound.
//
// Threads: main thread, while the chore is being built.
#pragma once

#include <cstdint>

namespace WalkAnimatorTransitionKeys {

// The kind of the looping entry of a transition; every other kind plays once.
constexpr int32_t kLooping = 1;
// The most passes of a looping entry that are keyed.
constexpr int32_t kMaxLoops = 4096;

} // namespace WalkAnimatorTransitionKeys
