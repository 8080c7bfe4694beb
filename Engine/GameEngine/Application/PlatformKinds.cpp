#include "GameEngine/Application/PlatformKinds.h"

#include "Core/Symbol.h"

#include <array>

namespace {

constexpr const char* kKindNames[ePlatformKind_Count] = {
    "None",    "All",  "PC",    "Wii", "Xbox",  "PS3",  "Mac",   "iPhone",
    "Android", "Vita", "Linux", "PS4", "XBOne", "WiiU", "Win10", "NX",
};

// The names' Symbols, made on first use.
const std::array<Symbol, ePlatformKind_Count>& KindSymbols() {
    static const std::array<Symbol, ePlatformKind_Count> symbols = [] {
        std::array<Symbol, ePlatformKind_Count> made;
        for (int32_t kind = 0; kind < ePlatformKind_Count; ++kind) {
            made[kind] = Symbol(kKindNames[kind]);
        }
        return made;
    }();
    return symbols;
}

} // namespace

int32_t PlatformGetCurrentKind() {
    return ePlatformKind_PC;
}

const char* PlatformKindName(int32_t kind) {
    return kind >= 0 && kind < ePlatformKind_Count ? kKindNames[kind] : "Unknown";
}

int32_t PlatformKindFromName(const String& name) {
    const Symbol symbol(name);
    const std::array<Symbol, ePlatformKind_Count>& symbols = KindSymbols();
    for (int32_t kind = 0; kind < ePlatformKind_Count; ++kind) {
        if (symbols[kind] == symbol) {
            return kind;
        }
    }
    return ePlatformKind_None;
}
