// UnitBoneWeights: the shared table of 512 weights of 1.0. A mixer entry always reads its
// weight through a pointer; callers without a weight of their own (or a per-bone table)
// point at this table. Constant data: no start-up step, any thread may read it.
#pragma once

#include <cstdint>

inline constexpr int32_t kUnitBoneWeightCount = 512;
extern const float UnitBoneWeights[kUnitBoneWeightCount];
