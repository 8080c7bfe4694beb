// The layouts of the constant buffers with a fixed layout: which shader constants each holds,
// of which value type, precision and array length, at which 32-bit word. The layout is the
// contract between the engine code filling a buffer and the shaders reading it; the shader
// package tool emits its uniform blocks from this table so the two cannot drift apart.
//
// Invariant: 487 records, grouped by owning buffer in id order (ids 0-27; the two material
// buffers have none). Every constant lies inside its buffer; no two constants of a buffer
// share a word; array elements follow each other without padding; arrays, four-word vectors
// and matrices start at a multiple of 4 words; no shorter value crosses a multiple of 4 words.
// A name alone does not identify a constant (the three light-environment data buffers share
// names); the pair of buffer id and name does.
//
// Threads: filled by EffectParameterTableInitialize on the main thread during graphics
// start-up; read-only afterwards, from any thread.
#pragma once

#include <cstdint>

constexpr int32_t kEffectConstantCount = 487;

// The shader precision words "fixed", "half" and "float".
enum EffectPrecision : int32_t {
    eEffectPrecision_Fixed = 0,
    eEffectPrecision_Half = 1,
    eEffectPrecision_Float = 2,
};

struct EffectConstantDesc {
    // The constant's name in shaders (two names end in a blank, as the shaders spell them).
    const char* mpName = "";
    // The owning constant buffer's parameter id (0-27); -1 in a record that holds nothing.
    int32_t mBufferId = -1;
    // An EffectValueType, 3-15.
    int32_t mValueType = 0;
    int32_t mPrecision = eEffectPrecision_Float;
    // 0 for a single value, else the number of elements.
    int32_t mArrayLength = 0;
    // The first word within the buffer.
    int32_t mOffset = 0;
};

// Record index 0-486, without a range check.
const EffectConstantDesc& EffectConstantGetDesc(int32_t index);
// The records of one constant buffer: first index and count (count 0, first 0 for a buffer
// without a fixed layout or an id outside 0-29).
void EffectConstantGetBufferRange(int32_t bufferId, int32_t& first, int32_t& count);
// The record of a buffer's constant by name (exact, case-sensitive), or -1.
int32_t EffectConstantFind(int32_t bufferId, const char* name);
// Words a constant covers: its value type's words times max(1, array length).
int32_t EffectConstantGetWords(const EffectConstantDesc& desc);

// Used by EffectParameterTableInitialize: empty every record (empty name, buffer -1), then
// store the layouts.
void EffectConstantTableReset();
void EffectConstantTableFill();
