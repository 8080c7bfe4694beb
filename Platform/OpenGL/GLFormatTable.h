// GLFormatTable: how the engine's surface formats, view formats and vertex formats are held in
// OpenGL.
// Surface formats become an immutable-storage internal format with the upload format and type
// that read the engine's bytes as they lie in texture files (blue-first packed formats through
// GL's reversed packed types), and a swizzle for the formats GL has no own form of (alpha-only,
// luminance). View formats (GFXViewDesc::mViewFormat, the device numbering of the surface-format
// table) become the internal format of a texture view or texture buffer, or say that the view
// reads the depth or the stencil of a depth-stencil texture, or raw words of a buffer. Vertex
// formats (ids 0 to 42) become attribute formats.
//
// Invariant: a format with mInternal 0 cannot be created; every creatable format has as many
// bytes per texel (or per 4 x 4 block) as GFXGetFormatSize says.
#pragma once

#include "GFXDevice.h"

#include <cstdint>

struct GLSurfaceFormat {
    uint32_t mInternal = 0;
    // The sRGB form views take (0: none).
    uint32_t mSRGBInternal = 0;
    uint32_t mFormat = 0;
    uint32_t mType = 0;
    bool mbCompressed = false;
    bool mbDepth = false;
    bool mbStencil = false;
    bool mbInteger = false;
    // Texture swizzle (GL_ZERO, GL_ONE, GL_RED ...), when mbSwizzled.
    bool mbSwizzled = false;
    int32_t mSwizzle[4] = {};
};

// The table entry of a surface format (an empty one for formats GL cannot hold).
const GLSurfaceFormat& GLGetSurfaceFormat(GFXFormat format);

// What a view reads of its resource.
enum class GLViewAspect : uint8_t { None, Colour, Depth, Stencil, Raw };

struct GLViewFormat {
    GLViewAspect mAspect = GLViewAspect::None;
    // Colour views: the internal format, the bytes per texel (0 for block-compressed ones),
    // whether shaders read integers, and a swizzle (when mbSwizzled).
    uint32_t mInternal = 0;
    uint32_t mBytes = 0;
    bool mbInteger = false;
    bool mbSwizzled = false;
    int32_t mSwizzle[4] = {};
};

// The GL form of a view format; aspect None for typeless formats and numbers GL has no view of.
GLViewFormat GLGetViewFormat(uint32_t viewFormat);

// Whether shaders can load and store textures of an internal format through image units.
bool GLSupportsImageFormat(uint32_t internal);

struct GLVertexFormat {
    int32_t mComponents = 0;
    uint32_t mType = 0;
    bool mbNormalized = false;
    // Read as integers by the shader (glVertexAttribIFormat).
    bool mbInteger = false;
    // Blue-first bytes (GL_BGRA component count).
    bool mbBGRA = false;
};

// The attribute form of a vertex format id; mComponents 0 for ids that have none.
GLVertexFormat GLGetVertexFormat(int32_t id);
