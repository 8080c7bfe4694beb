#include "Render/Materials/MaterialPropertyKeys.h"

#include <iterator>

namespace {

constexpr const char* kKeyTexts[] = {
    "Material - Force Linear Culls Lines",
    "Material - Blend Mode",
    "Material - Shadow Cast Enable",
    "Material - Cloth Offset Fix",
    "Material - Conform Normal",
    "Material - Decal Normal Opacity",
    "Material - Double Sided",
    "Material - Double Sided Normals",
    "Material - Draw Hidden Lines",
    "Material - Gloss Exponent",
    "Material - Glow Intensity",
    "Material - Hair Terms",
    "Material - Horizon Fade",
    "Material - LOD Fully Rough",
    "Material - Light Group Key",
    "Material - Light Model",
    "Material - Light Wrap",
    "Material - Crease Angle",
    "Material - Generate Boundaries",
    "Material - Generate Creases",
    "Material - Generate Jagged",
    "Material - Generate Smooth",
    "Material - Line Width Light Id",
    "Material - Line Width Lighting Type",
    "Material - Maximum Line Width",
    "Material - Minimum Line Width",
    "Material - Line Pattern Repeat",
    "Material - Smooth/Jagged Crease Angle",
    "Material - Line Width From Lighting",
    "Material - Lit Line Bias",
    "Material - Lit Line Scale",
    "__K4MaterialData__",
    "Material - Line Alpha Falloff Overrides",
    "Material - Line Falloff Overrides",
    "Material - Normal Space",
    "Material - Outline Color",
    "Material - Outline Invert Color",
    "Material - Outline Z Range",
    "Material - Particle Agent 3D Rotation",
    "Material - Particle Face Direction",
    "Material - Particle Geometry Orient By Rotation",
    "Material - Particle Geometry Type",
    "Material - Light Rim Enable",
    "Material - Shadow Receive Enable",
    "Material - Specular Power",
    "Material - Toon Envmap Texture",
    "Material - Toon Gradient Cutoff",
    "Material - Toon Shades",
    "Material - Toon Texture",
    "Material - Smooth Lines From Artist Normal",
    "Material - Visible",
};
static_assert(std::size(kKeyTexts) == eMaterialKey_Count);

constexpr const char* kModuleNames[] = {
    "module_material.prop",       "module_legacy_material.prop", "module_particle_material.prop",
    "module_decal_material.prop", "module_post_material.prop",
};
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
    return kKeyTexts[key];
}

const Symbol& MaterialPropertyKeyGet(MaterialPropertyKey key) {
    static const SymbolTable<std::size(kKeyTexts)> table(kKeyTexts);
    return table.mSymbols[key];
}

const char* MaterialModuleName(MaterialModule module) {
    return kModuleNames[module];
}

const Symbol& MaterialModuleSymbol(MaterialModule module) {
    static const SymbolTable<std::size(kModuleNames)> table(kModuleNames);
    return table.mSymbols[module];
}
