// UtilityVertexLayout: the fourteen fixed vertex layouts the renderer's own geometry is made of
// (debug lines and triangles, text quads, full-screen shapes, the built-in shapes): each kind
// is a list of at most three attribute records {format, attribute, index} whose values follow
// each other in a vertex without gaps, in the order listed.
//
//   kind  attributes                                            vertex bytes
//   0     position (3 floats)                                   12
//   1     position (2 floats)                                   8
//   2     colour 0 (4 bytes)                                    4
//   3     texture coordinate 0 (2 floats)                       8
//   4     colour 1 (4 bytes)                                    4
//   5     blend weight 0, four signed normalised 16-bit values  8
//   6     position (3 floats), colour 0                         16
//   7     position (2 floats), colour 0                         12
//   8     position (2 floats), texture coordinate 0 (2 floats)  16
//   9     position (3 floats), texture coordinate 0 (2 floats)  20
//   10    position (3 floats), texture coordinate 0 (3 floats)  24
//   11    position (3 floats), texture coordinate 0, colour 0   24
//   12    position (2 floats), texture coordinate 0, colour 0   20
//   13    texture coordinate 4, two signed normalised 16-bit    4
//
// Colours are bytes R, G, B, A in memory order.
//
// Threads: constant data; any thread.
#pragma once

#include "Render/Device/K4GFXVertexState.h"

#include <cstdint>

namespace UtilityVertexLayout {

constexpr int32_t kKindCount = 14;
// The most records a kind has.
constexpr int32_t kMaxRecords = 3;

// Fills out with the records of kind and returns their count; 0 (out untouched) for a kind
// outside 0-13.
int32_t Get(int32_t kind, K4GFXVertexState::AttributeDesc out[kMaxRecords]);
// The bytes of one vertex of kind (each value rounded up to 4 bytes); 0 outside 0-13.
uint32_t GetVertexSize(int32_t kind);

} // namespace UtilityVertexLayout
