/*
 * Turns a format number into the list of vertex attributes a bucket's vertices carry, and derives
 * from that list its layout key and the byte offset of an attribute. The list is the common input:
 * it is built first, then hashed or searched.
 */
#include "GameEngine/Particles/Buckets/ParticleBucketFormat.h"

#include "Render/Effects/VertexFormats.h"
#include "Render/Mesh/MeshServices.h"

namespace ParticleBucketFormat {

namespace {

using Attribute = K4GFXVertexState::AttributeDesc;

// The base attributes, then one per format bit in bit order.
constexpr Attribute kBaseAttributes[] = {
    {eVertexFormat_Float4, eGFXPlatformAttribute_Position, 0},
    {eVertexFormat_Float4, eGFXPlatformAttribute_Tangent, 0},
    {eVertexFormat_Float4, eGFXPlatformAttribute_Color, 1},
    {eVertexFormat_UNorm8x4, eGFXPlatformAttribute_Color, 0},
};
// The position in this table is the bit number, so the entries must stay in the order of
// FormatBit.
constexpr Attribute kBitAttributes[] = {
    {eVertexFormat_Float4, eGFXPlatformAttribute_Normal, 0},
    {eVertexFormat_Float4, eGFXPlatformAttribute_Normal, 1},
    {eVertexFormat_Float1, eGFXPlatformAttribute_TexCoord, 1},
    {eVertexFormat_Float1, eGFXPlatformAttribute_TexCoord, 2},
};
constexpr Attribute kCornerAttribute = {eVertexFormat_Float2, eGFXPlatformAttribute_TexCoord, 0};

} // namespace

// Format 5 (axis and strip) yields four base entries, NORMAL0, TEXCOORD1 and the corner: 7 in all.
// Bits above the fourth are ignored.
int32_t BuildVertexDeclaration(int32_t format, Attribute out[kMaxVertexAttributes]) {
    int32_t count = 0;
    for (const Attribute& attribute : kBaseAttributes) {
        out[count++] = attribute;
    }
    for (int32_t bit = 0; bit < 4; ++bit) {
        if ((format & (1 << bit)) != 0) {
            out[count++] = kBitAttributes[bit];
        }
    }
    out[count++] = kCornerAttribute;
    return count;
}

uint32_t HashVertexDeclaration(const Attribute* attributes, int32_t count) {
    uint32_t words[kMaxVertexAttributes * 3];
    // The clamp keeps the loop inside words; entries past the twelfth would not reach the key.
    const int32_t used = count < 0 ? 0 : (count > kMaxVertexAttributes ? kMaxVertexAttributes : count);
    for (int32_t i = 0; i < used; ++i) {
        words[i * 3] = static_cast<uint32_t>(attributes[i].mFormat);
        words[i * 3 + 1] = static_cast<uint32_t>(attributes[i].mAttribute);
        words[i * 3 + 2] = static_cast<uint32_t>(attributes[i].mAttributeIndex);
    }
    return MeshServices::HashUInt32Triples(words, static_cast<uint32_t>(used));
}

// Sums the sizes of the entries before the match, as the stream has no padding. In format 5,
// TEXCOORD1 lies at 48 + 4 + 16 = 68 and TEXCOORD0 at 72.
int32_t GetAttributeOffset(const Attribute* attributes, int32_t count, int32_t semantic, int32_t index) {
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (attributes[i].mAttribute == semantic && attributes[i].mAttributeIndex == index) {
            return offset;
        }
        offset += GFXPlatformGetFormatDesc(attributes[i].mFormat).mSize;
    }
    return -1;
}

} // namespace ParticleBucketFormat
