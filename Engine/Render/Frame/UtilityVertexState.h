// UtilityVertexState and UtilityIndexBuffer: the builders the renderer's own geometry is made
// with. A utility vertex state has stream 0 in one of the fourteen utility layouts
// (UtilityVertexLayout), optional one-element constant streams of stride 0, and optionally one
// 16-bit index buffer. Writing goes Begin, write, End: Begin hands out the buffer's CPU copy
// and End uploads it to the device (the copy stays, so a state can be written again).
//
// Invariants: a pointer from a Begin covers exactly the count asked for and is valid until
// the matching End or the buffer's release; a Begin never resizes an existing buffer (it
// answers null when the buffer is smaller than asked).
//
// Threads: building runs on the main thread with no frame reading the state (start-up);
// MapFrameVertices runs on the thread building the frame.
#pragma once

#include <cstdint>

class GFXFrameContext;
class K4GFXBuffer;
class K4GFXVertexState;

namespace UtilityVertexState {

// Creates stream 0 of state with kind's layout, count vertices, immutable unless usage says
// otherwise (resourceUsage as K4GFXBuffer's), the given buffer usage flags added. Returns the
// buffer (held by the state), or null for a kind outside 0-13 or a state that already has
// stream 0.
K4GFXBuffer* CreateVertexBuffer(K4GFXVertexState& state, uint32_t count, int32_t kind, uint32_t flags,
                                int32_t resourceUsage = 0);
// Creates stream 0 as above and returns memory for writing its count vertices (zeroed), or
// null.
void* BeginVertices(K4GFXVertexState& state, int32_t kind, uint32_t count);
// Uploads stream 0. False without stream 0 or when the device refuses it.
bool EndVertices(K4GFXVertexState& state);
// Adds a one-element stream of stride 0 holding value (converted to the format of kind's
// first attribute) and uploads it. False for a kind outside 0-13 or a full state.
bool AddConstantAttribute(K4GFXVertexState& state, int32_t kind, const float value[4]);
// Marks state as indexed: creates its index buffer 0 of count 16-bit indices when it has none;
// returns memory for writing count indices, or null (count 0, or an existing buffer smaller
// than count).
uint16_t* BeginIndices(K4GFXVertexState& state, uint32_t count);
bool EndIndices(K4GFXVertexState& state);
// This frame's memory for count vertices of stream 0 (made from kind when the state has no
// stream 0); null for a kind outside 0-13 without stream 0, or when the frame cannot give it.
void* MapFrameVertices(K4GFXVertexState& state, GFXFrameContext& context, int32_t kind, uint32_t count);

} // namespace UtilityVertexState

namespace UtilityIndexBuffer {

// A stand-alone buffer of count 16-bit indices: created in slot (holding one reference) when
// the slot is empty; returns memory for writing count indices, or null (count 0, or an
// existing buffer smaller than count).
uint16_t* Begin(K4GFXBuffer*& slot, uint32_t count);
// Uploads it. False for an empty slot or when the device refuses it.
bool End(K4GFXBuffer* slot);

} // namespace UtilityIndexBuffer
