// The vocabularies vertex data is described with, shared by buffers, vertex states and shader
// programs: attribute semantics (what an attribute means), vertex formats (how one value is
// stored: byte size, component type, precision class, component count, and the device format
// of typed views and input layouts) and primitive kinds (how indices form primitives); plus the
// vertex layout record by which layouts are interned, and its hash.
//
// Invariant: the tables are constant data; format ids 0-42, semantics 0-6 (-1 none).
// Threads: read-only, any thread.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

enum GFXPlatformAttribute : int32_t {
    eGFXPlatformAttribute_None = -1,
    eGFXPlatformAttribute_Position = 0,
    eGFXPlatformAttribute_Normal = 1,
    eGFXPlatformAttribute_Tangent = 2,
    eGFXPlatformAttribute_BlendWeight = 3,
    eGFXPlatformAttribute_BlendIndex = 4,
    eGFXPlatformAttribute_Color = 5,
    eGFXPlatformAttribute_TexCoord = 6,
    eGFXPlatformAttribute_Count = 7,
};

constexpr int32_t kGFXPlatformFormatCount = 43;

struct GFXPlatformFormatDesc {
    int32_t mSize = 0;
    // 1 float, 2 half, 3 int32, 4 uint32, 5 int16, 6 snorm16, 7 uint16, 8 unorm16, 9 int8,
    // 10 snorm8, 11 uint8, 12 unorm8, 13 packed 11:11:10 snorm, 14 packed 10:10:10:2 signed,
    // 15 packed 10:10:10:2 unorm.
    int32_t mType = 0;
    // 0 eight-bit, 1 sixteen-bit, 2 thirty-two-bit, 3 packed.
    int32_t mClass = 0;
    int32_t mCount = 0;
};

// The semantic's shader name and how many semantic indices it may take; null and 0 outside.
const char* GFXPlatformAttributeName(int32_t attribute);
int32_t GFXPlatformAttributeIndexCount(int32_t attribute);
// The descriptor of a format id; the empty format for ids outside 0-42.
const GFXPlatformFormatDesc& GFXPlatformGetFormatDesc(int32_t format);
// The device format of a vertex format (the surface-format table's device numbering); 0 for
// formats the device cannot read directly.
uint32_t GFXPlatformGetDeviceFormat(int32_t format);

// Indices primitive count primitives of a kind take: 1 points, 2 lines, 3 line strip,
// 4 triangles, 5 triangle strip, 6 fan, 7 quads, 8 triangles with adjacency; 0 otherwise.
uint32_t PrimitiveIndexCount(int32_t kind, uint32_t count);

// One attribute of a vertex state: semantic (-1 unused), format, a word its buffer's adder
// carries, semantic index, vertex buffer and byte offset in that buffer's vertex. 24 bytes.
struct GFXPlatformAttributeParams {
    int32_t mAttribute = -1;
    int32_t mFormat = 4;
    int32_t mCarried = 0;
    int32_t mAttributeIndex = 0;
    int32_t mBufferIndex = 0;
    int32_t mBufferOffset = 0;

    static void DescribeMeta(MetaClassBuilder<GFXPlatformAttributeParams>& meta);
};
ENGINE_TYPE_NAME(GFXPlatformAttributeParams);
static_assert(sizeof(GFXPlatformAttributeParams) == 24);

// A vertex layout as it is interned: the strides of the vertex buffers, the attributes, the
// index buffer's format and the counts. Only the first mVertexBufferCount strides and
// mAttributeCount attributes belong to the layout.
struct GFXPlatformVertexLayout {
    static constexpr int32_t kMaxBuffers = 32;
    static constexpr int32_t kMaxAttributes = 32;
    uint32_t mStrides[kMaxBuffers] = {};
    GFXPlatformAttributeParams mAttributes[kMaxAttributes];
    int32_t mIndexFormat = 0;
    uint32_t mVertexCountPerInstance = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
};
ENGINE_TYPE_NAME(GFXPlatformVertexLayout);

// CRC-64 from seed over: index format, attribute count, vertex-buffer count, vertex count per
// instance (4 bytes each), the used strides, then the used attribute records.
uint64_t VertexLayoutHash(uint64_t seed, const GFXPlatformVertexLayout& layout);

// Writes four values into one attribute of a format (1-6, 17-20, 23-26, 31, 32, 37-42); other
// formats write nothing. Values are clamped to the format's range before truncation; format
// 42 stores bytes blue first. Returns the bytes written.
int32_t VertexFormatWrite(void* destination, const float values[4], int32_t format);
// Reads formats 6, 26 and 32 into four floats; other formats read nothing (false).
bool VertexFormatRead(const void* source, float values[4], int32_t format);

// Writes count four-float values into interleaved vertex data: value i goes to
// destination + offset + i x stride in format (through VertexFormatWrite). Count 0 writes
// nothing.
void ConvertVertexElementArray(void* destination, const float* values, uint32_t count, int32_t format,
                               uint32_t stride, uint32_t offset);
// Reverses byte order in place: kind 1 each of count 16-bit values, 2 each of count 32-bit
// values, 3 the first 32-bit value only, 0 the first 32-bit value only when hint is 2 and
// count is 4; any other kind nothing.
void SwapValueByteOrder(void* values, uint32_t count, int32_t kind, int32_t hint);
