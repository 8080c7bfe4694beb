// The five effect quality levels a program variant is built for, best first, each with its
// technique name and the suffix program names carry for it.
//
// Invariant: five levels, indices 0-4 fixed; a set of levels is a 32-bit mask with bit q for
// level q (all five: 31).
// Threads: written on the main thread during graphics start-up; read-only afterwards.
#pragma once

#include <cstdint>

constexpr int32_t kEffectQualityCount = 5;
constexpr uint32_t kEffectAllQualitiesMask = 31;

enum EffectQualityLevel : int32_t {
    eEffectQuality_None = -1,
    eEffectQuality_High = 0,
    eEffectQuality_Medium = 1,
    eEffectQuality_LowPlus = 2,
    eEffectQuality_Low = 3,
    eEffectQuality_Lowest = 4,
};

struct EffectQualityInfo {
    // "K4_TECH_HIGH" ...
    const char* mTechniqueName = "";
    // "_QHI" ...
    const char* mSuffix = "";
};

class EffectQuality {
public:
    // Fills the five records; may run again at a later start with the same contents.
    static void InitializeDefaults();
    // Record of level 0-4, without a range check.
    static const EffectQualityInfo& Get(int32_t quality);
};
