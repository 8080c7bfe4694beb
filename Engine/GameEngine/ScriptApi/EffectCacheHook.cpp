// The effect cache's query for the developer script functions.
#include "GameEngine/ScriptApi/EffectCacheHook.h"

#include "Render/Effects/EffectSystem.h"

namespace EffectCacheHook {

namespace {

// The effect system answers unless a test installs its own (0 while no cache exists).
constinit PendingCountQuery gpPendingCountQuery = &EffectSystem::GetPendingCount;

} // namespace

void SetPendingCountQuery(PendingCountQuery query) {
    gpPendingCountQuery = query;
}

int32_t GetPendingCount() {
    return gpPendingCountQuery != nullptr ? gpPendingCountQuery() : 0;
}

} // namespace EffectCacheHook
