/*
 * Turns the constant texts into Strings once, on first use, and hands out references to them, so
 * callers share one String per name and copy nothing.
 */
#include "Meta/PropertySets/ModulePropertyNames.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kNameCount = static_cast<std::size_t>(ModulePropertyName::Count);
static_assert(kNameCount == 84, "the shared table holds 84 names");

const std::array<String, kNameCount>& GetTable() {
    static const std::array<String, kNameCount> table = [] {
        std::array<String, kNameCount> built;
        for (std::size_t i = 0; i < kNameCount; ++i) {
            built[i] = String(ModulePropertyNames::kTexts[i]);
        }
        return built;
    }();
    return table;
}

} // namespace

namespace ModulePropertyNames {

const String& Get(ModulePropertyName name) {
    static const String empty;
    // Count itself, 84, is rejected like a negative id; the static empty String keeps the returned
    // reference valid.
    if (!IsInTable(name)) {
        return empty;
    }
    return GetTable()[static_cast<std::size_t>(name)];
}

const String& GetSoundDataName() {
    static const String name("module_sound_data.prop");
    return name;
}

} // namespace ModulePropertyNames
