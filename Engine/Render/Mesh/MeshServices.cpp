/*
 * Answers from its arguments alone: two queries scan a mesh's stored arrays, and the other
 * functions build a key, a hash or a bit set.
 */
#include "Render/Mesh/MeshServices.h"

namespace MeshServices {

int32_t GetLODIndexForPixelSize(const K4MeshData& data, float pixelSize) {
    const int32_t count = data.mLODs.GetSize();
    if (count < 2) {
        return 0;
    }
    // With next-level sizes 200 and 50, a pixelSize of 100 fails against 200 and passes against
    // 50, giving level 1.
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (pixelSize > data.mLODs[i + 1].mPixelSize) {
            return i;
        }
    }
    return count - 1;
}

bool HasMaterialOverride(const K4MeshData& data, int32_t materialIndex, const HandleBase& handle) {
    for (const K4MeshMaterialOverride& entry : data.mMaterialOverrides) {
        // The sign test is needed because -1 cast to unsigned would match an entry storing
        // 4294967295.
        if (materialIndex >= 0 && entry.mMaterialIndex == static_cast<uint32_t>(materialIndex) &&
            entry.mhOverrideMaterial.Equals(handle)) {
            return true;
        }
    }
    return false;
}

Symbol MakePropertyKeyWithSuffix(const Symbol& base, const char* suffix) {
    Symbol key = base;
    key.Concat(" - ");
    key.Concat(suffix);
    return key;
}

uint32_t HashUInt32Triples(const uint32_t* words, uint32_t count) {
    uint32_t hash = 2166136261u;
    // Widened because count * 3 would wrap in 32 bits from 1431655766 up.
    for (uint64_t i = 0; i < uint64_t{count} * 3; ++i) {
        hash = (hash * 16777619u) ^ words[i];
    }
    return hash;
}

void EffectFeaturesFromMaterialInputs(BitSetBase<3>& out, const BitSetBase<3>& inputs) {
    // Cleared before inputs is read, so the two must be different objects.
    out = BitSetBase<3>();
    for (uint32_t bit = 0; bit < 30; ++bit) {
        if (inputs.IsSet(bit)) {
            out.Set(54 + bit);
        }
    }
}

} // namespace MeshServices
