/*
 * Translates surface, view and vertex format numbers into OpenGL constants, without calling GL, so
 * no context is needed. Surface formats are worked out once: MakeSurfaceFormat builds an entry per
 * number through small helpers, and GLGetSurfaceFormat serves them from a table filled on its
 * first call. View and vertex formats are built afresh on each call, from a switch and from a
 * constant row table. All three lookups answer an unknown number with a default-constructed result
 * instead of an error, so callers have to test mInternal, mAspect or mComponents before using the
 * rest.
 */
#include "GLFormatTable.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GL/glext.h>

namespace {

// The integer flag follows from the upload format: R32UI passes GL_RED_INTEGER and gets true,
// ARGB8 passes GL_BGRA and gets false. Just these three integer formats are recognised, so an
// entry using another one, such as GL_BGRA_INTEGER, would be marked as not integer.
GLSurfaceFormat Plain(GLenum internal, GLenum format, GLenum type) {
    GLSurfaceFormat entry;
    entry.mInternal = internal;
    entry.mFormat = format;
    entry.mType = type;
    entry.mbInteger = format == GL_RED_INTEGER || format == GL_RG_INTEGER || format == GL_RGBA_INTEGER;
    return entry;
}

// Takes and returns the entry by value so that it can wrap a Plain call. Entries not passed
// through here or Compressed keep mSRGBInternal 0.
GLSurfaceFormat WithSRGB(GLSurfaceFormat entry, GLenum srgb) {
    entry.mSRGBInternal = srgb;
    return entry;
}

// Each argument names what the shader reads in that channel. The flag is needed because GL_ZERO is
// 0: an untouched mSwizzle looks the same as one that asks for four zeros.
GLSurfaceFormat Swizzled(GLSurfaceFormat entry, GLint r, GLint g, GLint b, GLint a) {
    entry.mSwizzle[0] = r;
    entry.mSwizzle[1] = g;
    entry.mSwizzle[2] = b;
    entry.mSwizzle[3] = a;
    entry.mbSwizzled = true;
    return entry;
}

// Goes through Plain for the three GL values; depth upload formats are not among the integer ones,
// so mbInteger stays false even with a stencil part.
GLSurfaceFormat Depth(GLenum internal, GLenum format, GLenum type, bool stencil) {
    GLSurfaceFormat entry = Plain(internal, format, type);
    entry.mbDepth = true;
    entry.mbStencil = stencil;
    return entry;
}

// mFormat and mType stay 0, because GL takes compressed uploads by internal format and byte size,
// with no pixel type. Pass 0 as srgb where the format has no sRGB form.
GLSurfaceFormat Compressed(GLenum internal, GLenum srgb) {
    GLSurfaceFormat entry;
    entry.mInternal = internal;
    entry.mSRGBInternal = srgb;
    entry.mbCompressed = true;
    return entry;
}

GLSurfaceFormat MakeSurfaceFormat(GFXFormat format) {
    switch (format) {
    case GFXFormat::ARGB8:
        // GL_BGRA with bytes reads blue from the first byte, so the texture itself ends up in
        // ordinary red-first order and needs no swizzle.
        return WithSRGB(Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE), GL_SRGB8_ALPHA8);
    case GFXFormat::ARGB16:
    case GFXFormat::RGBA16:
        return Plain(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
    case GFXFormat::RGB565:
        // Red is in the top five bits: 0xF800 is pure red.
        return Plain(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    case GFXFormat::ARGB1555:
        // The reversed type fills from the low bits in GL_BGRA order: blue in bits 0 to 4, green 5
        // to 9, red 10 to 14, alpha in bit 15. So 0x7C00 is full red with alpha 0.
        return Plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
    case GFXFormat::ARGB4:
        // Blue is the lowest four bits and alpha the highest: 0xF00F is opaque blue.
        return Plain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
    case GFXFormat::ARGB2101010:
        // Here the upload format is GL_RGBA, not GL_BGRA, so red is the low ten bits and alpha the
        // top two: 0xC00003FF is opaque red.
        return Plain(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case GFXFormat::R16:
        return Plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    case GFXFormat::RG16:
        return Plain(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
    case GFXFormat::RG8:
        return Plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
    case GFXFormat::RGBA8:
        return WithSRGB(Plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), GL_SRGB8_ALPHA8);
    case GFXFormat::R32UI:
        return Plain(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT);
    case GFXFormat::RG32UI:
        return Plain(GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT);
    case GFXFormat::RGBA32UI:
        return Plain(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT);
    case GFXFormat::R8:
        return Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case GFXFormat::RGBA8S:
        return Plain(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
    case GFXFormat::A8:
        // The single stored byte lives in red and is read back as alpha: a stored 255 gives (0, 0,
        // 0, 1).
        return Swizzled(Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE), GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
    // Luminance formats are read as the red (and green: alpha) channels, as shaders expect.
    case GFXFormat::L8:
        return Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case GFXFormat::AL8:
        return Plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
    case GFXFormat::L16:
        return Plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    case GFXFormat::RG16S:
        return Plain(GL_RG16_SNORM, GL_RG, GL_SHORT);
    case GFXFormat::RGBA16S:
        return Plain(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT);
    case GFXFormat::R16UI:
        return Plain(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    case GFXFormat::RG16UI:
        return Plain(GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT);
    case GFXFormat::R16F:
        return Plain(GL_R16F, GL_RED, GL_HALF_FLOAT);
    case GFXFormat::RG16F:
        return Plain(GL_RG16F, GL_RG, GL_HALF_FLOAT);
    case GFXFormat::RGBA16F:
        return Plain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    case GFXFormat::R32F:
        return Plain(GL_R32F, GL_RED, GL_FLOAT);
    case GFXFormat::RG32F:
        return Plain(GL_RG32F, GL_RG, GL_FLOAT);
    case GFXFormat::RGBA32F:
        return Plain(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    case GFXFormat::R11G11B10F:
        // Red is the low 11 bits, green the next 11 and blue the top 10; there is no alpha or sign
        // bit.
        return Plain(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
    case GFXFormat::RGB9E5F:
        return Plain(GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV);
    case GFXFormat::DepthPCF16:
    case GFXFormat::Depth16:
        // The PCF and the plain format get equal entries, so the entry cannot tell a caller which
        // of the two was asked for.
        return Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false);
    case GFXFormat::DepthPCF24:
    case GFXFormat::Depth24:
        // Upload data is one 32-bit integer per texel, its full range standing for depths 0 to 1,
        // although the texture keeps 24 bits.
        return Depth(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false);
    case GFXFormat::DepthStencil32:
        // Depth is the upper 24 bits and stencil the low 8: 0xFFFFFF01 is depth 1 with stencil 1.
        return Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true);
    case GFXFormat::Depth32F:
        return Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false);
    case GFXFormat::Depth32F_Stencil8:
        // Each texel is uploaded as eight bytes: a float depth, then a word whose low 8 bits are
        // the stencil.
        return Depth(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, true);
    case GFXFormat::DXT1:
        return Compressed(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT);
    case GFXFormat::DXT3:
        return Compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT);
    case GFXFormat::DXT5:
        return Compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
    case GFXFormat::DXT5A:
        // Block formats with one or two channels have no sRGB form in GL, hence the 0 here and for
        // DXN.
        return Compressed(GL_COMPRESSED_RED_RGTC1, 0);
    case GFXFormat::DXN:
        return Compressed(GL_COMPRESSED_RG_RGTC2, 0);
    case GFXFormat::BC6:
        return Compressed(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0);
    case GFXFormat::BC7:
        return Compressed(GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM);
    default:
        // The table constructor also passes numbers that have no case here; they get mInternal 0,
        // which marks them as not creatable.
        return GLSurfaceFormat{};
    }
}

// Has to exceed the highest GFXFormat value in use: a format numbered 72 or more would get the
// empty entry even with a case in MakeSurfaceFormat.
constexpr int32_t kSurfaceFormatSlots = 72;

struct SurfaceFormatTable {
    GLSurfaceFormat mEntries[kSurfaceFormatSlots];
    SurfaceFormatTable() {
        for (int32_t i = 0; i < kSurfaceFormatSlots; ++i) {
            mEntries[i] = MakeSurfaceFormat(static_cast<GFXFormat>(i));
        }
    }
};

} // namespace

// Both statics are built on the first call, which C++ makes thread-safe, and last until program
// exit, so callers may keep the reference. Index 71 still reads the table; 72 or a negative number
// gets sNone.
const GLSurfaceFormat& GLGetSurfaceFormat(GFXFormat format) {
    static const SurfaceFormatTable sTable;
    static const GLSurfaceFormat sNone;
    const int32_t index = static_cast<int32_t>(format);
    return index >= 0 && index < kSurfaceFormatSlots ? sTable.mEntries[index] : sNone;
}

namespace {

// bytes is the size of one texel, the sum of its channels: four 32-bit floats give 16, and 10 + 10
// + 10 + 2 bits give 4.
GLViewFormat ColourView(GLenum internal, uint32_t bytes) {
    GLViewFormat view;
    view.mAspect = GLViewAspect::Colour;
    view.mInternal = internal;
    view.mBytes = bytes;
    return view;
}

// Integer views keep the Colour aspect and differ by the flag alone, for signed and unsigned
// formats alike.
GLViewFormat IntegerView(GLenum internal, uint32_t bytes) {
    GLViewFormat view = ColourView(internal, bytes);
    view.mbInteger = true;
    return view;
}

GLViewFormat SwizzledView(GLViewFormat view, GLint r, GLint g, GLint b, GLint a) {
    view.mSwizzle[0] = r;
    view.mSwizzle[1] = g;
    view.mSwizzle[2] = b;
    view.mSwizzle[3] = a;
    view.mbSwizzled = true;
    return view;
}

// mInternal and mBytes stay 0 for these views, so a caller has to look at mAspect first: a zero
// mInternal does not mean that the view format is unknown.
GLViewFormat AspectView(GLViewAspect aspect) {
    GLViewFormat view;
    view.mAspect = aspect;
    return view;
}

} // namespace

// The numbers have gaps, and each one without a case falls through to the None result. Cases that
// share a return cannot be told apart afterwards.
GLViewFormat GLGetViewFormat(uint32_t viewFormat) {
    switch (viewFormat) {
    case 2:
        return ColourView(GL_RGBA32F, 16);
    case 3:
        return IntegerView(GL_RGBA32UI, 16);
    case 4:
        return IntegerView(GL_RGBA32I, 16);
    case 6:
        return ColourView(GL_RGB32F, 12);
    case 7:
        return IntegerView(GL_RGB32UI, 12);
    case 8:
        return IntegerView(GL_RGB32I, 12);
    case 10:
        return ColourView(GL_RGBA16F, 8);
    case 11:
        return ColourView(GL_RGBA16, 8);
    case 12:
        return IntegerView(GL_RGBA16UI, 8);
    case 13:
        return ColourView(GL_RGBA16_SNORM, 8);
    case 14:
        return IntegerView(GL_RGBA16I, 8);
    case 16:
        return ColourView(GL_RG32F, 8);
    case 17:
        return IntegerView(GL_RG32UI, 8);
    case 18:
        return IntegerView(GL_RG32I, 8);
    case 24:
        return ColourView(GL_RGB10_A2, 4);
    case 25:
        return IntegerView(GL_RGB10_A2UI, 4);
    case 26:
        return ColourView(GL_R11F_G11F_B10F, 4);
    case 28:
    case 87: // blue-first bytes: GL holds them red first (the upload swaps them)
        return ColourView(GL_RGBA8, 4);
    case 29:
    case 91:
        // Same storage as 28 and 87, but GL converts the colour channels from sRGB to linear when
        // a shader samples them.
        return ColourView(GL_SRGB8_ALPHA8, 4);
    case 88: // no alpha: it reads as one
        return SwizzledView(ColourView(GL_RGBA8, 4), GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
    case 93:
        // GL_ONE replaces the fourth byte on reads, so a texel stored with 0 there still has alpha
        // 1.
        return SwizzledView(ColourView(GL_SRGB8_ALPHA8, 4), GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
    case 30:
        return IntegerView(GL_RGBA8UI, 4);
    case 31:
        return ColourView(GL_RGBA8_SNORM, 4);
    case 32:
        return IntegerView(GL_RGBA8I, 4);
    case 34:
        return ColourView(GL_RG16F, 4);
    case 35:
        return ColourView(GL_RG16, 4);
    case 36:
        return IntegerView(GL_RG16UI, 4);
    case 37:
        return ColourView(GL_RG16_SNORM, 4);
    case 38:
        return IntegerView(GL_RG16I, 4);
    case 39: // the typeless 32-bit format: a buffer's raw words
        return AspectView(GLViewAspect::Raw);
    case 41:
        return ColourView(GL_R32F, 4);
    case 42:
        return IntegerView(GL_R32UI, 4);
    case 43:
        return IntegerView(GL_R32I, 4);
    case 49:
        return ColourView(GL_RG8, 2);
    case 50:
        return IntegerView(GL_RG8UI, 2);
    case 51:
        return ColourView(GL_RG8_SNORM, 2);
    case 52:
        return IntegerView(GL_RG8I, 2);
    case 54:
        return ColourView(GL_R16F, 2);
    case 56:
        return ColourView(GL_R16, 2);
    case 57:
        return IntegerView(GL_R16UI, 2);
    case 58:
        return ColourView(GL_R16_SNORM, 2);
    case 59:
        return IntegerView(GL_R16I, 2);
    case 61:
        return ColourView(GL_R8, 1);
    case 62:
        return IntegerView(GL_R8UI, 1);
    case 63:
        return ColourView(GL_R8_SNORM, 1);
    case 64:
        return IntegerView(GL_R8I, 1);
    case 65: // alpha only: GL holds it in red
        // This is the same swizzle as in the GFXFormat::A8 surface entry; keep the two equal so
        // that both give the same channels.
        return SwizzledView(ColourView(GL_R8, 1), GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
    case 67:
        return ColourView(GL_RGB9_E5, 4);
    case 71:
        // The size is 0 from here on for block formats, as they have no whole size per texel: a
        // DXT1 block is 8 bytes for 16 texels, half a byte each.
        return ColourView(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0);
    case 72:
        return ColourView(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0);
    case 74:
        return ColourView(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0);
    case 75:
        return ColourView(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0);
    case 77:
        return ColourView(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0);
    case 78:
        return ColourView(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0);
    case 80:
        return ColourView(GL_COMPRESSED_RED_RGTC1, 0);
    case 81:
        return ColourView(GL_COMPRESSED_SIGNED_RED_RGTC1, 0);
    case 83:
        return ColourView(GL_COMPRESSED_RG_RGTC2, 0);
    case 84:
        return ColourView(GL_COMPRESSED_SIGNED_RG_RGTC2, 0);
    case 85:
        return ColourView(GL_RGB565, 2);
    case 86:
        return ColourView(GL_RGB5_A1, 2);
    case 95:
        return ColourView(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0);
    case 96:
        return ColourView(GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0);
    case 98:
        return ColourView(GL_COMPRESSED_RGBA_BPTC_UNORM, 0);
    case 99:
        return ColourView(GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0);
    case 115:
        return ColourView(GL_RGBA4, 2);
    // Depth-stencil targets and the depth read of a depth-stencil format.
    case 20:
    case 21:
    case 40:
    case 45:
    case 46:
    case 55:
        // Only the aspect is returned for these six numbers; precision and internal format have to
        // come from the texture being viewed.
        return AspectView(GLViewAspect::Depth);
    // The stencil read of a depth-stencil format.
    case 22:
    case 47:
        // Sampling a depth-stencil texture in GL yields either depth or stencil, not both at once,
        // so the stencil numbers need an aspect of their own.
        return AspectView(GLViewAspect::Stencil);
    default:
        // Aspect None is the sign of failure; the other fields are at their defaults.
        return GLViewFormat{};
    }
}

// Accepts the sized formats GL allows on image units and refuses the rest, including sRGB,
// compressed, depth and three-channel ones apart from GL_R11F_G11F_B10F. For ARGB8, mInternal
// (GL_RGBA8) passes while mSRGBInternal (GL_SRGB8_ALPHA8) does not.
bool GLSupportsImageFormat(uint32_t internal) {
    switch (internal) {
    case GL_RGBA32F:
    case GL_RGBA16F:
    case GL_RG32F:
    case GL_RG16F:
    case GL_R11F_G11F_B10F:
    case GL_R32F:
    case GL_R16F:
    case GL_RGBA32UI:
    case GL_RGBA16UI:
    case GL_RGB10_A2UI:
    case GL_RGBA8UI:
    case GL_RG32UI:
    case GL_RG16UI:
    case GL_RG8UI:
    case GL_R32UI:
    case GL_R16UI:
    case GL_R8UI:
    case GL_RGBA32I:
    case GL_RGBA16I:
    case GL_RGBA8I:
    case GL_RG32I:
    case GL_RG16I:
    case GL_RG8I:
    case GL_R32I:
    case GL_R16I:
    case GL_R8I:
    case GL_RGBA16:
    case GL_RGB10_A2:
    case GL_RGBA8:
    case GL_RG16:
    case GL_RG8:
    case GL_R16:
    case GL_R8:
    case GL_RGBA16_SNORM:
    case GL_RGBA8_SNORM:
    case GL_RG16_SNORM:
    case GL_RG8_SNORM:
    case GL_R16_SNORM:
    case GL_R8_SNORM:
        return true;
    default:
        return false;
    }
}

// The id is the row index, so rows must not be reordered. Id 24 gives two normalized unsigned
// shorts, where 65535 reads as 1.0; id 17 gives two signed shorts that the shader gets as
// integers, -3 staying -3.
GLVertexFormat GLGetVertexFormat(int32_t id) {
    struct Row {
        int8_t mComponents;
        GLenum mType;
        // No row sets both this and mbInteger: values are scaled to floats, passed as integers,
        // or, with neither set, converted to float unscaled.
        bool mbNormalized;
        bool mbInteger;
    };
    // Ids 0 to 42: the 32-bit floats and integers, 16-bit floats and integers, then the 8-bit
    // ones and the packed forms.
    static const Row kRows[] = {
        {0, 0, false, false},
        {1, GL_FLOAT, false, false},
        {2, GL_FLOAT, false, false},
        {3, GL_FLOAT, false, false},
        {4, GL_FLOAT, false, false},
        {2, GL_HALF_FLOAT, false, false},
        {4, GL_HALF_FLOAT, false, false},
        {1, GL_INT, false, true},
        {1, GL_UNSIGNED_INT, false, true},
        {2, GL_INT, false, true},
        {2, GL_UNSIGNED_INT, false, true},
        {3, GL_INT, false, true},
        {3, GL_UNSIGNED_INT, false, true},
        {4, GL_INT, false, true},
        {4, GL_UNSIGNED_INT, false, true},
        {1, GL_SHORT, false, true},
        {1, GL_UNSIGNED_SHORT, false, true},
        {2, GL_SHORT, false, true},
        {2, GL_UNSIGNED_SHORT, false, true},
        {4, GL_SHORT, false, true},
        {4, GL_UNSIGNED_SHORT, false, true},
        {1, GL_SHORT, true, false},
        {1, GL_UNSIGNED_SHORT, true, false},
        {2, GL_SHORT, true, false},
        {2, GL_UNSIGNED_SHORT, true, false},
        {4, GL_SHORT, true, false},
        {4, GL_UNSIGNED_SHORT, true, false},
        {1, GL_BYTE, false, true},
        {1, GL_UNSIGNED_BYTE, false, true},
        {2, GL_BYTE, false, true},
        {2, GL_UNSIGNED_BYTE, false, true},
        {4, GL_BYTE, false, true},
        {4, GL_UNSIGNED_BYTE, false, true},
        {1, GL_BYTE, true, false},
        {1, GL_UNSIGNED_BYTE, true, false},
        {2, GL_BYTE, true, false},
        {2, GL_UNSIGNED_BYTE, true, false},
        {4, GL_BYTE, true, false},
        {4, GL_UNSIGNED_BYTE, true, false},
        // 11:11:10 signed normalized: GL reads no such attribute.
        {0, 0, false, false},
        {4, GL_INT_2_10_10_10_REV, false, false},
        {4, GL_UNSIGNED_INT_2_10_10_10_REV, true, false},
        {4, GL_UNSIGNED_BYTE, true, false},
    };
    // Ties the row count to the literal 43 in the range check below; a new row needs both changed.
    static_assert(sizeof(kRows) / sizeof(kRows[0]) == 43, "one row per vertex format id");
    GLVertexFormat result;
    if (id < 0 || id >= 43) {
        // mComponents is 0 here, just as for rows 0 and 39, so one test covers ids out of range
        // and ids without an attribute form.
        return result;
    }
    const Row& row = kRows[id];
    result.mComponents = row.mComponents;
    result.mType = row.mType;
    result.mbNormalized = row.mbNormalized;
    result.mbInteger = row.mbInteger;
    // Row 42 holds the same values as row 38, so only this flag marks blue-first order. GL takes
    // GL_BGRA in place of the component count, which is why mComponents stays 4.
    result.mbBGRA = id == 42;
    return result;
}
