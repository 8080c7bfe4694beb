// K4EffectCacheTables: what the effect cache asks of the effect tables and of the render
// configuration, in one place: the category of an effect type, key resolution, the count of
// dynamic features, the quality levels, and program names.
//
// Tests may replace any of the answers through a seam, so that the cache's own rules (aliases,
// bucket counts, quality selection) are pinned whatever the tables hold.
//
// Threads: the tables are read-only once built; these calls may come from any thread. The seam
// is set and cleared while no cache operation runs.
#pragma once

#include <cstdint>

namespace K4EffectCacheTables {

bool IsComputeEffect(uint32_t effectType);
void ResolveStaticKey(uint32_t out[2], uint32_t effectType, const uint32_t requested[2], int32_t quality);
uint32_t ResolveDynamicKey(uint32_t effectType, const uint32_t staticKey[2], uint32_t requested,
                           int32_t quality);
int32_t CountDynamicFeatures(uint32_t effectType, const uint32_t staticKey[2], int32_t quality);
// The effect quality level of the current render quality.
int32_t GetCurrentQuality();
// The effect quality levels the render configuration allows on this platform (bit per level).
uint32_t GetSelectedQualityMask();
// The program name: effect name, feature suffixes, material key, quality suffix.
int32_t BuildProgramName(char* buffer, int32_t capacity, uint32_t effectType, const uint32_t features[3],
                         int32_t quality, uint64_t materialKey);

// A test's answers; a null member keeps the tables' own.
struct Seam {
    bool (*mpIsComputeEffect)(uint32_t effectType) = nullptr;
    void (*mpResolveStaticKey)(uint32_t out[2], uint32_t effectType, const uint32_t requested[2],
                               int32_t quality) = nullptr;
    uint32_t (*mpResolveDynamicKey)(uint32_t effectType, const uint32_t staticKey[2], uint32_t requested,
                                    int32_t quality) = nullptr;
    int32_t (*mpCountDynamicFeatures)(uint32_t effectType, const uint32_t staticKey[2],
                                      int32_t quality) = nullptr;
    int32_t (*mpGetCurrentQuality)() = nullptr;
    uint32_t (*mpGetSelectedQualityMask)() = nullptr;
};
// Installs seam (null: none); the caller keeps it alive while installed.
void SetSeam(const Seam* seam);

} // namespace K4EffectCacheTables
