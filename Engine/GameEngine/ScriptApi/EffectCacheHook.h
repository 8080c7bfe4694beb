// EffectCacheHook: how the developer script functions reach the effect cache, which the
// renderer makes. The effect system's count is the query from the start (0 while there is no
// effect cache); a test may install its own, and null answers 0.
//
// Threads: main thread (installed at start-up, read by script functions).
#pragma once

#include <cstdint>

namespace EffectCacheHook {

// The number of effect programs the cache is still creating.
using PendingCountQuery = int32_t (*)();

// Installs the query (null: no effect cache).
void SetPendingCountQuery(PendingCountQuery query);
// The query's answer; 0 without an effect cache.
int32_t GetPendingCount();

} // namespace EffectCacheHook
