// Small services over a loaded mesh and two general helpers that live with the mesh code: the
// level of detail for a screen size, the material-override check, the property keys made from
// a base and a suffix, the vertex-layout hash and the effect features of material inputs.
//
// Threads: pure functions over values the caller holds; any thread.
#pragma once

#include "Core/BitSet.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Render/Mesh/D3DMesh.h"

#include <cstdint>

namespace MeshServices {

// The level to draw at pixelSize: 0 with fewer than two levels; otherwise the first level i
// whose next level's mPixelSize is below pixelSize, or the last level when none is. A pixel
// size equal to the next level's selects the coarser level.
int32_t GetLODIndexForPixelSize(const K4MeshData& data, float pixelSize);

// Whether some stored override replaces material materialIndex by handle.
bool HasMaterialOverride(const K4MeshData& data, int32_t materialIndex, const HandleBase& handle);

// base extended by " - " and suffix: the key of the text "<base> - <suffix>".
Symbol MakePropertyKeyWithSuffix(const Symbol& base, const char* suffix);

// FNV-style hash over count records of three 32-bit words: h starts at 2166136261 and takes
// h = (h * 16777619) ^ word for every word in order (whole words, multiply first).
uint32_t HashUInt32Triples(const uint32_t* words, uint32_t count);

// Clears out, then sets feature bit 54 + i for every material input bit i from 0 to 29 that is
// set (higher input bits have no feature).
void EffectFeaturesFromMaterialInputs(BitSetBase<3>& out, const BitSetBase<3>& inputs);

} // namespace MeshServices
