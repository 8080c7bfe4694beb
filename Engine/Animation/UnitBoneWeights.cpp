/*
 * Defines the constant table of 1.0 weights, built by nesting two macros that exist only inside
 * this file.
 */
#include "Animation/UnitBoneWeights.h"

#define ENGINE_ONES_8 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f
// Eight times eight gives 64 ones, and eight of these fill the 512 entries. Entries without an
// initialiser would become 0.0, so a larger count needs more ones here.
#define ENGINE_ONES_64                                                                                       \
    ENGINE_ONES_8, ENGINE_ONES_8, ENGINE_ONES_8, ENGINE_ONES_8, ENGINE_ONES_8, ENGINE_ONES_8, ENGINE_ONES_8, \
        ENGINE_ONES_8

// Filled at compile time: constant data needs no start-up step.
const float UnitBoneWeights[kUnitBoneWeightCount] = {ENGINE_ONES_64, ENGINE_ONES_64, ENGINE_ONES_64,
                                                     ENGINE_ONES_64, ENGINE_ONES_64, ENGINE_ONES_64,
                                                     ENGINE_ONES_64, ENGINE_ONES_64};

#undef ENGINE_ONES_64
#undef ENGINE_ONES_8

static_assert(sizeof(UnitBoneWeights) / sizeof(UnitBoneWeights[0]) == kUnitBoneWeightCount);
