// Draw sort keys: the 64-bit keys a pass orders its draws and dispatches by (ascending), built
// from a group, a render layer, a camera distance and either an order number or two state
// identities, so that one comparison sorts by group, then layer, then distance, then state.
//
// Bit layout, most significant first (fields not used by a key are 0):
//
//   63 62 | 61 ........ 46 | 45 ....... 36 | 35 ....... 26 |
//   group |  layer+32768   | distance code |     order     |          (ordered, back to front)
//   group |  layer+32768   | fine distance | 35 ...  18 program | 17 ... 0 resource |  (by state)
//
// The distance is clamped to 0..200 (not a number counts as 0). Back-to-front keys invert the
// distance code so that far draws sort first; front-to-back keys put a coarse code (0..1022) in
// bits 36..45 and nothing else but the group. State identities are the low 18 bits of the
// program's and the vertex state's object ids, so equal states sort together and the order is
// the same from run to run.
// Threads: pure functions; any thread.
#pragma once

#include <cstdint>

namespace SortKey {

// The 16-bit layer field: the layer clamped to -32768..32767, plus 32768.
uint64_t LayerField(int32_t layer) noexcept;

// The distance clamped to 0..200; a distance that is not a number counts as 0.
float ClampDistance(float distance) noexcept;

} // namespace SortKey

// Transparent draws: far before near, then by order within a distance.
uint64_t MakeSortKeyBackToFront(int32_t group, int32_t layer, int32_t order, float distance) noexcept;

// Draws ordered only by group, layer and order number (the layout RenderDraw::SetSortKey writes).
uint64_t MakeSortKeyOrdered(int32_t group, int32_t layer, int32_t order) noexcept;

// Opaque depth-only work: near before far, nothing else.
uint64_t MakeSortKeyFrontToBack(int32_t group, float distance) noexcept;

// Opaque draws: by layer, distance, then program and vertex state, so equal states batch up.
uint64_t MakeSortKeyByState(int32_t group, int32_t layer, float distance, uint32_t programId,
                            uint32_t resourceId) noexcept;

// As MakeSortKeyByState, with bit 63 set for groups of 2 and up and bit 62 set when flag is 0.
uint64_t MakeSortKeyByStateFlagged(int32_t group, int32_t layer, uint8_t flag, float distance,
                                   uint32_t programId, uint32_t resourceId) noexcept;
