/*
 * Looks up and converts vertex data by numeric ids: constant tables answer what a semantic or
 * format id means, and switch statements on the same ids pack, unpack or count data. The table
 * lookups check the id's range first and give null, 0 or an empty descriptor outside it. Packing
 * goes through VertexFormatWrite, which clamps through Scaled or SignedField and places each
 * component with Store; ConvertVertexElementArray repeats it over interleaved vertices. Nothing
 * here keeps mutable state, so calls need no order, but the table rows and the case labels must
 * stay in step.
 */
#include "Render/Effects/VertexFormats.h"

#include "Core/Hash/Crc64.h"
#include "Core/Math/HalfFloat.h"
#include "Meta/Reflection/MetaFillers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

struct Semantic {
    const char* mName;
    int32_t mIndices;
};
// Indexed directly by GFXPlatformAttribute, so the rows must follow the enum's order. A missing
// last row would still compile and leave a null name with 0 indices.
constexpr Semantic kSemantics[eGFXPlatformAttribute_Count] = {
    {"POSITION", 1},     {"NORMAL", 2}, {"TANGENT", 1},  {"BLENDWEIGHT", 1},
    {"BLENDINDICES", 1}, {"COLOR", 2},  {"TEXCOORD", 8},
};

struct FormatRow {
    GFXPlatformFormatDesc mDesc;
    uint32_t mDevice;
};
// The row's position is the format id: the third row, {8, 1, 2, 2}, is format 2, two 32-bit floats
// in 8 bytes. Inserting a row in the middle would shift the later ids away from the case labels in
// VertexFormatWrite and VertexFormatRead.
constexpr FormatRow kFormats[kGFXPlatformFormatCount] = {
    {{0, 0, 0, 0}, 0},   {{4, 1, 2, 1}, 41},  {{8, 1, 2, 2}, 16},  {{12, 1, 2, 3}, 6},  {{16, 1, 2, 4}, 2},
    {{4, 2, 1, 2}, 34},  {{8, 2, 1, 4}, 10},  {{4, 3, 2, 1}, 43},  {{4, 4, 2, 1}, 42},  {{8, 3, 2, 2}, 18},
    {{8, 4, 2, 2}, 17},  {{12, 3, 2, 3}, 8},  {{12, 4, 2, 3}, 7},  {{16, 3, 2, 4}, 4},  {{16, 4, 2, 4}, 3},
    {{2, 5, 1, 1}, 59},  {{2, 7, 1, 1}, 57},  {{4, 5, 1, 2}, 38},  {{4, 7, 1, 2}, 36},  {{8, 5, 1, 4}, 14},
    {{8, 7, 1, 4}, 12},  {{2, 6, 1, 1}, 58},  {{2, 8, 1, 1}, 56},  {{4, 6, 1, 2}, 37},  {{4, 8, 1, 2}, 35},
    {{8, 6, 1, 4}, 13},  {{8, 8, 1, 4}, 11},  {{1, 9, 0, 1}, 64},  {{1, 11, 0, 1}, 62}, {{2, 9, 0, 2}, 52},
    {{2, 11, 0, 2}, 50}, {{4, 9, 0, 4}, 32},  {{4, 11, 0, 4}, 30}, {{1, 10, 0, 1}, 63}, {{1, 12, 0, 1}, 61},
    {{2, 10, 0, 2}, 51}, {{2, 12, 0, 2}, 49}, {{4, 10, 0, 4}, 31}, {{4, 12, 0, 4}, 28}, {{4, 13, 3, 3}, 0},
    {{4, 14, 3, 4}, 0},  {{4, 15, 3, 4}, 24}, {{4, 12, 3, 4}, 0},
};

// GFXPlatformGetFormatDesc returns a reference, so the answer for a bad id needs static storage,
// not a temporary.
constexpr GFXPlatformFormatDesc kEmpty{};

} // namespace

const char* GFXPlatformAttributeName(int32_t attribute) {
    return attribute >= 0 && attribute < eGFXPlatformAttribute_Count ? kSemantics[attribute].mName : nullptr;
}

int32_t GFXPlatformAttributeIndexCount(int32_t attribute) {
    return attribute >= 0 && attribute < eGFXPlatformAttribute_Count ? kSemantics[attribute].mIndices : 0;
}

const GFXPlatformFormatDesc& GFXPlatformGetFormatDesc(int32_t format) {
    return format >= 0 && format < kGFXPlatformFormatCount ? kFormats[format].mDesc : kEmpty;
}

uint32_t GFXPlatformGetDeviceFormat(int32_t format) {
    return format >= 0 && format < kGFXPlatformFormatCount ? kFormats[format].mDevice : 0;
}

// Strips and fans share vertices between neighbours, so they add a fixed start instead of
// multiplying: 5 triangles take 15 indices as kind 4 but 7 as kind 5. A count of 0 still gives 1
// for kind 3 and 2 for kinds 5 and 6. The arithmetic is 32-bit and wraps for very large counts.
uint32_t PrimitiveIndexCount(int32_t kind, uint32_t count) {
    switch (kind) {
    case 1:
        return count;
    case 2:
        return 2 * count;
    case 3:
        return count + 1;
    case 4:
        return 3 * count;
    case 5:
    case 6:
        return count + 2;
    case 7:
        return 4 * count;
    case 8:
        return 6 * count;
    default:
        return 0;
    }
}

// mCarried is not described here, though VertexLayoutHash covers it as part of the raw record.
void GFXPlatformAttributeParams::DescribeMeta(MetaClassBuilder<GFXPlatformAttributeParams>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&GFXPlatformAttributeParams::mAttribute>("mAttribute")
        .Member<&GFXPlatformAttributeParams::mFormat>("mFormat")
        .Member<&GFXPlatformAttributeParams::mAttributeIndex>("mAttributeIndex")
        .Member<&GFXPlatformAttributeParams::mBufferIndex>("mBufferIndex")
        .Member<&GFXPlatformAttributeParams::mBufferOffset>("mBufferOffset");
}

uint64_t VertexLayoutHash(uint64_t seed, const GFXPlatformVertexLayout& layout) {
    uint64_t crc = seed;
    // The counts go in first and unclamped, so layouts whose used arrays match but whose counts
    // differ still feed different bytes to the CRC. The order of these four is part of the hash
    // value.
    const int32_t counts[4] = {layout.mIndexFormat, static_cast<int32_t>(layout.mAttributeCount),
                               static_cast<int32_t>(layout.mVertexBufferCount),
                               static_cast<int32_t>(layout.mVertexCountPerInstance)};
    crc = CRC64Update(crc, counts, sizeof counts);
    // Clamping keeps the read inside mStrides even when the count exceeds 32; the attributes below
    // are bounded the same way. Entries past the count never reach the hash, so leftovers there do
    // not split equal layouts.
    const uint32_t buffers =
        std::min<uint32_t>(layout.mVertexBufferCount, GFXPlatformVertexLayout::kMaxBuffers);
    crc = CRC64Update(crc, layout.mStrides, uint64_t{buffers} * 4);
    const uint32_t attributes =
        std::min<uint32_t>(layout.mAttributeCount, GFXPlatformVertexLayout::kMaxAttributes);
    // Hashing raw records works because each is six 4-byte integers with no padding, 24 bytes in
    // all.
    return CRC64Update(crc, layout.mAttributes, uint64_t{attributes} * sizeof(GFXPlatformAttributeParams));
}

namespace {

// index counts in units of T, not bytes. Copying with memcpy allows an attribute to start at an
// offset that is not aligned for T.
template <typename T>
void Store(uint8_t* out, int32_t index, T value) {
    std::memcpy(out + index * static_cast<int32_t>(sizeof(T)), &value, sizeof(T));
}

// Clamps value x scale to [low, high], then truncates.
int32_t Scaled(float value, float scale, float low, float high) {
    // NaN is replaced before the clamp, because std::clamp would pass it through and converting it
    // to an integer is undefined. Truncation is toward zero: 0.5 at scale 255 gives 127.5 and
    // stores 127.
    const float scaled = value * scale;
    return static_cast<int32_t>(std::isnan(scaled) ? 0.0f : std::clamp(scaled, low, high));
}

// A signed value in [-1, 1] as a two's-complement field of bits bits (scale positive or
// negative).
uint32_t SignedField(float value, int32_t bits, float positiveScale, float negativeScale) {
    // Separate scales let both ends of the two's-complement range be reached: with 11 bits, 1
    // becomes 1023 (0x3FF) and -1 becomes -1024, masked to 0x400. Without the mask, a negative
    // value's sign bits would overwrite the neighbouring fields.
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
    const int32_t field = static_cast<int32_t>(v * (v < 0.0f ? negativeScale : positiveScale));
    return static_cast<uint32_t>(field) & ((1u << bits) - 1);
}

} // namespace

int32_t VertexFormatWrite(void* destination, const float values[4], int32_t format) {
    auto* out = static_cast<uint8_t*>(destination);
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
        // For these four ids the format number equals the float count, so format 3 copies 12
        // bytes. The floats are copied unclamped.
        std::memcpy(out, values, static_cast<size_t>(format) * 4);
        return format * 4;
    case 5:
    case 6: {
        const int32_t count = format == 5 ? 2 : 4;
        for (int32_t i = 0; i < count; ++i) {
            Store<uint16_t>(out, i, FloatToHalf(values[i]));
        }
        return count * 2;
    }
    case 17:
    case 19: {
        const int32_t count = format == 17 ? 2 : 4;
        for (int32_t i = 0; i < count; ++i) {
            Store<int16_t>(out, i, static_cast<int16_t>(Scaled(values[i], 1.0f, -32768.0f, 32767.0f)));
        }
        return count * 2;
    }
    case 18:
    case 20: {
        const int32_t count = format == 18 ? 2 : 4;
        for (int32_t i = 0; i < count; ++i) {
            Store<uint16_t>(out, i, static_cast<uint16_t>(Scaled(values[i], 1.0f, 0.0f, 65535.0f)));
        }
        return count * 2;
    }
    case 23:
    case 25: {
        const int32_t count = format == 23 ? 2 : 4;
        for (int32_t i = 0; i < count; ++i) {
            // -1 scales to -32767; the lower bound of -32768 is reached only by inputs below -1.
            Store<int16_t>(out, i, static_cast<int16_t>(Scaled(values[i], 32767.0f, -32768.0f, 32767.0f)));
        }
        return count * 2;
    }
    case 24:
    case 26: {
        const int32_t count = format == 24 ? 2 : 4;
        for (int32_t i = 0; i < count; ++i) {
            Store<uint16_t>(out, i, static_cast<uint16_t>(Scaled(values[i], 65535.0f, 0.0f, 65535.0f)));
        }
        return count * 2;
    }
    case 31:
    case 37: {
        const float scale = format == 31 ? 1.0f : 127.0f;
        for (int32_t i = 0; i < 4; ++i) {
            Store<int8_t>(out, i, static_cast<int8_t>(Scaled(values[i], scale, -128.0f, 127.0f)));
        }
        return 4;
    }
    case 32:
    case 38:
    case 42: {
        const float scale = format == 32 ? 1.0f : 255.0f;
        // Each entry names the source component for that output byte. With format 42, (1, 0.5, 0,
        // 1) is stored as 0, 127, 255, 255.
        static constexpr int32_t kOrder[2][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}};
        const int32_t* order = kOrder[format == 42 ? 1 : 0];
        for (int32_t i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(Scaled(values[order[i]], scale, 0.0f, 255.0f));
        }
        return 4;
    }
    case 39: {
        // The fields take bits 0-10, 11-21 and 22-31; values[3] is not used.
        const uint32_t packed = SignedField(values[0], 11, 1023.0f, 1024.0f) |
                                SignedField(values[1], 11, 1023.0f, 1024.0f) << 11 |
                                SignedField(values[2], 10, 511.0f, 512.0f) << 22;
        Store<uint32_t>(out, 0, packed);
        return 4;
    }
    case 40: {
        // The top two bits hold w as a signed integer without scaling: 1 stores 1, -1 stores 3,
        // and anything strictly between truncates to 0.
        const float w = std::isnan(values[3]) ? 0.0f : std::clamp(values[3], -1.0f, 1.0f);
        const uint32_t packed = SignedField(values[0], 10, 511.0f, 511.0f) |
                                SignedField(values[1], 10, 511.0f, 511.0f) << 10 |
                                SignedField(values[2], 10, 511.0f, 511.0f) << 20 |
                                (static_cast<uint32_t>(static_cast<int32_t>(w)) & 3u) << 30;
        Store<uint32_t>(out, 0, packed);
        return 4;
    }
    case 41: {
        uint32_t packed = 0;
        for (int32_t i = 0; i < 3; ++i) {
            packed |= static_cast<uint32_t>(Scaled(values[i], 1023.0f, 0.0f, 1023.0f)) << (10 * i);
        }
        // The fourth component has only two bits, hence the scale of 3: 0.5 becomes 1.5 and stores
        // 1.
        packed |= static_cast<uint32_t>(Scaled(values[3], 3.0f, 0.0f, 3.0f)) << 30;
        Store<uint32_t>(out, 0, packed);
        return 4;
    }
    default:
        return 0;
    }
}

// Covers fewer formats than VertexFormatWrite, so callers must check the result: on false, values
// is left untouched.
bool VertexFormatRead(const void* source, float values[4], int32_t format) {
    const auto* in = static_cast<const uint8_t*>(source);
    switch (format) {
    case 6:
        for (int32_t i = 0; i < 4; ++i) {
            uint16_t half;
            std::memcpy(&half, in + 2 * i, 2);
            values[i] = HalfToFloat(half);
        }
        return true;
    case 26:
        for (int32_t i = 0; i < 4; ++i) {
            uint16_t value;
            std::memcpy(&value, in + 2 * i, 2);
            values[i] = static_cast<float>(value) * (1.0f / 65535.0f);
        }
        return true;
    case 32:
        for (int32_t i = 0; i < 4; ++i) {
            values[i] = static_cast<float>(in[i]) * (1.0f / 255.0f);
        }
        return true;
    default:
        return false;
    }
}

void ConvertVertexElementArray(void* destination, const float* values, uint32_t count, int32_t format,
                               uint32_t stride, uint32_t offset) {
    auto* base = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
        // The source advances four floats per value even when the format stores fewer. With stride
        // 24 and offset 12, value 2 lands at byte 60. The 64-bit products keep large arrays from
        // wrapping, and a format that VertexFormatWrite does not handle leaves the destination
        // unchanged.
        VertexFormatWrite(base + offset + uint64_t{i} * stride, values + uint64_t{i} * 4, format);
    }
}

void SwapValueByteOrder(void* values, uint32_t count, int32_t kind, int32_t hint) {
    auto* bytes = static_cast<uint8_t*>(values);
    auto swap32 = [](uint8_t* p) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    };
    switch (kind) {
    case 1:
        for (uint32_t i = 0; i < count; ++i) {
            std::swap(bytes[2 * uint64_t{i}], bytes[2 * uint64_t{i} + 1]);
        }
        break;
    case 2:
        for (uint32_t i = 0; i < count; ++i) {
            swap32(bytes + 4 * uint64_t{i});
        }
        break;
    case 3:
        // count is not consulted for this kind, so values must hold at least four bytes even when
        // count is 0.
        swap32(bytes);
        break;
    case 0:
        if (hint == 2 && count == 4) {
            swap32(bytes);
        }
        break;
    default:
        break;
    }
}
