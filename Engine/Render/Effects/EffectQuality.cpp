/*
 * Copies a constant table into the global records that Get reads; until InitializeDefaults has
 * run, those records hold empty strings.
 */
#include "Render/Effects/EffectQuality.h"

#include <iterator>

namespace {

// Row q describes mask bit q, so reordering rows changes what existing masks mean.
constexpr EffectQualityInfo kQualityRows[] = {
    {"K4_TECH_HIGH", "_QHI"}, {"K4_TECH_MEDIUM", "_QMD"}, {"K4_TECH_LOWPLUS", "_QLP"},
    {"K4_TECH_LOW", "_QLO"},  {"K4_TECH_LOWEST", "_QLS"},
};
static_assert(std::size(kQualityRows) == kEffectQualityCount);

EffectQualityInfo gQualities[kEffectQualityCount];

} // namespace

void EffectQuality::InitializeDefaults() {
    for (int32_t i = 0; i < kEffectQualityCount; ++i) {
        gQualities[i] = kQualityRows[i];
    }
}

const EffectQualityInfo& EffectQuality::Get(int32_t quality) {
    return gQualities[quality];
}
