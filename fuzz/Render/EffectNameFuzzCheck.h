// The check of the program-name fuzz target and its corpus replay. The input is read as a
// name (from files and recordings) by every parsing operation, whose answers must stay in
// their ranges; its first bytes also choose the parts of a name that is built into a buffer
// of a chosen capacity (never written past, always terminated) and then read back: with at
// most one quality level, the material key, the features and the level come back as they
// went in. (A bracketed quality part glues "[" to the piece before it, which then matches
// nothing.)
#pragma once

#include "Core/String.h"
#include "Render/Effects/EffectTables.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline const char* EffectNameFuzzCheck(const uint8_t* data, size_t size) {
    EffectTables::Initialize();
    const String text(reinterpret_cast<const char*>(data), size);
    const int32_t type = EffectTables::FindEffectTypeByName(text);
    if (type < -1 || type >= kEffectTypeCount) {
        return "effect type out of range";
    }
    const int32_t feature = EffectTables::FindFeatureByToken(text);
    if (feature < -1 || feature >= kEffectFeatureCount) {
        return "feature out of range";
    }
    const int32_t dynamic = EffectTables::FindDynamicFeatureByDisplayName(text);
    if (dynamic != -1 && (dynamic <= kEffectFirstDynamicFeature || dynamic >= kEffectFeatureCount - 1)) {
        return "display name found outside features 55-82";
    }
    const int32_t quality = EffectTables::FindQualityInName(text);
    if (quality < -1 || quality >= kEffectQualityCount) {
        return "quality out of range";
    }
    EffectFeatureSet parsed;
    const bool found = EffectTables::ParseFeaturesFromName(text, parsed);
    if (found == EffectBitsEmpty(parsed) || (parsed.mWords[2] >> (kEffectFeatureCount - 64)) != 0) {
        return "parsed features disagree with the answer or lie past feature 83";
    }
    (void)EffectTables::ParseMaterialKeyFromName(text);

    if (size < 24) {
        return nullptr;
    }
    // Bytes 0-23 choose: the effect type (-1 included), 84 feature bits, the quality levels,
    // the capacity, the debug flag and the material key.
    const int32_t buildType = static_cast<int32_t>(data[0] % (kEffectTypeCount + 1)) - 1;
    EffectFeatureSet features;
    std::memcpy(features.mWords, data + 1, sizeof(features.mWords));
    features.mWords[2] &= (1u << (kEffectFeatureCount - 64)) - 1u;
    const uint32_t qualities = data[13];
    const int32_t capacity = data[14];
    const bool debug = (data[15] & 1) != 0;
    uint64_t key = 0;
    std::memcpy(&key, data + 16, sizeof(key));

    char cut[300];
    std::memset(cut, '#', sizeof(cut));
    const int32_t cutLength =
        EffectTables::BuildProgramName(cut, capacity, buildType, features, qualities, key, debug, nullptr);
    if (capacity == 0 ? (cutLength != 0 || cut[0] != '#')
                      : (cutLength > capacity - 1 || cut[cutLength] != '\0')) {
        return "a cut name is too long or not terminated";
    }
    if (cut[capacity] != '#' || static_cast<int32_t>(std::strlen(capacity > 0 ? cut : "")) != cutLength) {
        return "a cut name wrote past its capacity or miscounted";
    }

    char name[1024];
    const int32_t length = EffectTables::BuildProgramName(name, sizeof(name), buildType, features, qualities,
                                                          key, debug, nullptr);
    if (length >= static_cast<int32_t>(sizeof(name)) - 1 ||
        std::strncmp(name, cut, static_cast<size_t>(cutLength)) != 0) {
        return "the full name does not begin with the cut one";
    }
    // Without the bracketed form of several levels every part is a piece of its own, and the
    // key, the features and the level read back.
    const String built(name);
    const uint32_t levels = qualities & 31u;
    if (std::popcount(levels) <= 1) {
        if (key >= 0x10000000ull && EffectTables::ParseMaterialKeyFromName(built) != key) {
            return "the material key does not read back";
        }
        EffectFeatureSet back;
        EffectTables::ParseFeaturesFromName(built, back);
        if (!EffectBitsContainAll(back, features)) {
            return "features do not read back";
        }
        const int32_t level = levels == 0 ? -1 : std::countr_zero(levels);
        if (EffectTables::FindQualityInName(built) != level) {
            return "the quality level does not read back";
        }
    }
    return nullptr;
}
