// Stand-in until the effect tables land: no features resolve away, quality 3, PC's levels.
#include "Render/Effects/K4EffectCacheTables.h"

#include <cstdio>

namespace K4EffectCacheTables {

bool IsComputeEffect(uint32_t effectType) {
    return effectType == 225;
}
void ResolveStaticKey(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    out[0] = requested[0] & ~1u;
    out[1] = requested[1];
}
uint32_t ResolveDynamicKey(uint32_t, const uint32_t[2], uint32_t requested, int32_t) {
    return requested & ~1u;
}
int32_t CountDynamicFeatures(uint32_t, const uint32_t[2], int32_t) {
    return 2;
}
int32_t GetCurrentQuality() {
    return 3;
}
uint32_t GetSelectedQualityMask() {
    return 0x3;
}
int32_t BuildProgramName(char* buffer, int32_t capacity, uint32_t effectType, const uint32_t features[3],
                         int32_t, uint64_t) {
    return std::snprintf(buffer, static_cast<size_t>(capacity), "E%u_%x_%x_%x", effectType, features[0],
                         features[1], features[2]);
}

} // namespace K4EffectCacheTables
