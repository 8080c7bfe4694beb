// ShaderPackageWriter: builds shader packages for this engine: the container around the
// package's contents, the 20-byte header, the shader records and program entries of the
// description block, and one blob per shader (binding count, code size, the vertex input mask
// of vertex shaders, 7-byte binding records, then "K4GL" and the GLSL text).
//
// GlslDeclarations reads what a blob records from the GLSL itself, so the records cannot
// disagree with the source: vertex inputs named in_<SEMANTIC><index>, uniform blocks at
// binding id (0-29, their size from the std140 layout of their members), textures and images
// at binding id - 61 (texel buffers at unit 91 + id - 30), storage buffers at binding id - 30.
// A record's slot is the GL point, except for storage buffers, whose slot is 91 + id - 30 (the
// slot of the same id read as a texel buffer): textures and buffers thus never share a slot,
// and the OpenGL device maps buffer slot 91 + k to storage binding k.
//
// Threads: pure functions over their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ShaderPackageWriter {

struct Binding {
    uint16_t mId = 0;
    uint16_t mSizeWords = 0;
    uint8_t mSlot = 255;
    uint8_t mSamplerSlot = 255;
    uint8_t mWritable = 0;
};

struct Shader {
    uint32_t mKind = 0; // 0 vertex, 1 pixel, 2 geometry, 3 compute
    uint32_t mMask[5] = {};
    // The blob written for the shader (BuildBlob's output, or any bytes a test wants).
    std::vector<uint8_t> mBlob;
};

struct Pass {
    uint32_t mRenderState[3] = {};
    uint32_t mRenderStateMask[3] = {};
    uint32_t mGroupSize[3] = {1, 1, 1};
    int32_t mShaders[3] = {-1, -1, -1};
};

struct Override {
    uint32_t mTextureIndex = 0;
    uint32_t mValue = 0;
    uint32_t mMask = 0;
};

struct Program {
    uint32_t mEffectType = 0;
    uint32_t mFeatures[3] = {};
    uint64_t mMaterialKey = 0;
    uint32_t mQuality = 0;
    bool mbCompute = false;
    std::vector<Override> mOverrides;
    std::vector<Pass> mPasses;
};

struct Package {
    uint32_t mVersion = 198;
    std::vector<Shader> mShaders;
    std::vector<Program> mPrograms;
};

// The blob of a shader: binding records, then "K4GL" and the text (text only: no magic when
// withMagic is false, as a foreign blob).
std::vector<uint8_t> BuildBlob(uint32_t kind, uint64_t vertexInputMask, const std::vector<Binding>& bindings,
                               const std::string& text, bool withMagic = true);
// What the GLSL declares: the vertex input mask and the bindings with their parameter ids.
// False with a message for a declaration it cannot place.
bool GlslDeclarations(const std::string& text, uint32_t kind, uint64_t& vertexInputMask,
                      std::vector<Binding>& bindings, std::string& error);
// The decompressed contents: header, description block, then the blobs.
std::vector<uint8_t> BuildContents(const Package& package);
// The contents inside an uncompressed container ("CVCN", u64 length, contents).
std::vector<uint8_t> WrapInContainer(const std::vector<uint8_t>& contents);

} // namespace ShaderPackageWriter
