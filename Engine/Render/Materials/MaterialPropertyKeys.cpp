/*
 * Supplies the texts and Symbols behind the two enumerations; each Symbol getter fills its own
 * table in a single pass and returns references into it, which callers may keep while the program
 * runs.
 */
#include "Render/Materials/MaterialPropertyKeys.h"

#include <iterator>

namespace {

constexpr const char* kModuleNames[] = {
    "module_material.prop",       "module_legacy_material.prop", "module_particle_material.prop",
    "module_decal_material.prop", "module_post_material.prop",
};
// Catches a missing or surplus name, but not a wrong order: the enumerators index this array
// directly, so both lists must be kept in step.
static_assert(std::size(kModuleNames) == eMaterialModule_Count);

template <std::size_t N>
struct SymbolTable {
    Symbol mSymbols[N];
    explicit SymbolTable(const char* const (&texts)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            mSymbols[i] = Symbol(texts[i]);
        }
    }
};

} // namespace

const char* MaterialPropertyKeyText(MaterialPropertyKey key) {
    return kMaterialPropertyKeyTexts[key];
}

const Symbol& MaterialPropertyKeyGet(MaterialPropertyKey key) {
    static const SymbolTable<std::size(kMaterialPropertyKeyTexts)> table(kMaterialPropertyKeyTexts);
    return table.mSymbols[key];
}

const char* MaterialModuleName(MaterialModule module) {
    return kModuleNames[module];
}

const Symbol& MaterialModuleSymbol(MaterialModule module) {
    static const SymbolTable<std::size(kModuleNames)> table(kModuleNames);
    return table.mSymbols[module];
}
