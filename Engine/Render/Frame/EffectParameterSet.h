// EffectParameterSet: the effect parameters a draw or dispatch carries, as a frame-lived chain
// of parameter groups, newest first. Each record holds its group, the set as it was before that
// group was added, and the mask of every id supplied by its group and all older ones, so a
// reader can stop walking as soon as the mask no longer covers an id it still wants.
//
// Invariant: a record's mask covers its own group's ids and every older record's mask.
//
// Lifetime: records and groups live on one frame's heap and die with it. Threads: built on
// the thread building the frame, read by the render thread after submission.
#pragma once

#include "Render/Effects/EffectParameters.h"

class EffectParameterGroup;

struct EffectParameterSet {
    // The newest group, or null for an empty set.
    EffectParameterGroup* mpGroup = nullptr;
    // The set before the newest group was added, or null.
    const EffectParameterSet* mpOlder = nullptr;
    EffectParameterMask mMask;
};
