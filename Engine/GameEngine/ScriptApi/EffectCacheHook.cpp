// The effect cache's query for the developer script functions.
#include "GameEngine/ScriptApi/EffectCacheHook.h"

namespace EffectCacheHook {

namespace {

constinit PendingCountQuery gpPendingCountQuery = nullptr;

} // namespace

void SetPendingCountQuery(PendingCountQuery query) {
    gpPendingCountQuery = query;
}

int32_t GetPendingCount() {
    return gpPendingCountQuery != nullptr ? gpPendingCountQuery() : 0;
}

} // namespace EffectCacheHook
