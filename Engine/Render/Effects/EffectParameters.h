// The effect parameter table: the fixed list of the 152 resources a shader program can bind
// (constant buffers, buffers, textures with their samplers), each named by a small integer id,
// with one descriptor per id saying its kind, its size, how its sampler may filter and what is
// bound when a draw supplies nothing for it; and the value types of constant-buffer members
// and parameter-group slots.
//
// Invariant: ids are grouped by kind and each group is contiguous: constant buffers 0-29,
// buffers 30-60, textures 61-151 (code iterates the groups by range). Descriptor i has id i.
// Parameter masks never have bits 152-159 set.
//
// Threads: EffectParameterTableInitialize runs once on the main thread during graphics
// start-up, before any program exists; afterwards every thread reads the tables without
// locks. The default blocks are written only by the code that owns each buffer's contents,
// before the buffer is first bound.
#pragma once

#include <cstdint>

constexpr int32_t kEffectParameterCount = 152;
constexpr int32_t kEffectParameterFirstConstantBuffer = 0;
constexpr int32_t kEffectParameterConstantBufferCount = 30;
constexpr int32_t kEffectParameterFirstBuffer = 30;
constexpr int32_t kEffectParameterBufferCount = 31;
constexpr int32_t kEffectParameterFirstTexture = 61;
constexpr int32_t kEffectParameterTextureCount = 91;
static_assert(kEffectParameterFirstBuffer == kEffectParameterConstantBufferCount);
static_assert(kEffectParameterFirstTexture == kEffectParameterFirstBuffer + kEffectParameterBufferCount);
static_assert(kEffectParameterCount == kEffectParameterFirstTexture + kEffectParameterTextureCount);

// The effect parameter ids. Textures 117-132 carry a material's own textures.
enum EffectParameter : int32_t {
    eEffectParameter_BufferCamera = 0,
    eEffectParameter_BufferScene = 1,
    eEffectParameter_BufferScene_Tool = 2,
    eEffectParameter_BufferObject = 3,
    eEffectParameter_BufferInstance = 4,
    eEffectParameter_BufferLights = 5,
    eEffectParameter_BufferLightEnv = 6,
    eEffectParameter_BufferLightCin = 7,
    eEffectParameter_BufferSkinning = 8,
    eEffectParameter_BufferShadow = 9,
    eEffectParameter_BufferParticle = 10,
    eEffectParameter_BufferDecal = 11,
    eEffectParameter_BufferSimple = 12,
    eEffectParameter_BufferGaussian = 13,
    eEffectParameter_BufferPost = 14,
    eEffectParameter_BufferBrush = 15,
    eEffectParameter_BufferLightEnvData_High = 16,
    eEffectParameter_BufferLightEnvData_Medium = 17,
    eEffectParameter_BufferLightEnvData_Low = 18,
    eEffectParameter_BufferLightEnvView = 19,
    eEffectParameter_BufferLightAmbient = 20,
    eEffectParameter_BufferShadowVolume = 21,
    eEffectParameter_BufferMesh = 22,
    eEffectParameter_BufferMeshBatch = 23,
    eEffectParameter_BufferMeshDynamicBatch = 24,
    eEffectParameter_BufferMeshDebugBatch = 25,
    eEffectParameter_BufferHBAO = 26,
    eEffectParameter_BufferMaterial_Tool = 27,
    eEffectParameter_BufferMaterialBase = 28,
    eEffectParameter_BufferMaterialMain = 29,
    eEffectParameter_sSkinningBuffer = 30,
    eEffectParameter_sBuffer0VertexIn = 31,
    eEffectParameter_sBuffer1VertexIn = 32,
    eEffectParameter_sBufferVertexOut = 33,
    eEffectParameter_sBufferMeshBounds = 34,
    eEffectParameter_sBufferIndices = 35,
    eEffectParameter_sBufferIndirectArgs = 36,
    eEffectParameter_sBufferStartInstance = 37,
    eEffectParameter_sBufferDepthRange = 38,
    eEffectParameter_sBufferPrevDepthRange = 39,
    eEffectParameter_sBufferLightGrid = 40,
    eEffectParameter_sBufferLightZBin = 41,
    eEffectParameter_sBufferLightGroupMask = 42,
    eEffectParameter_sBufferShadowCascades = 43,
    eEffectParameter_sBufferCinLightShadowData = 44,
    eEffectParameter_sBufferDusterData = 45,
    eEffectParameter_sBufferDusterVisibility = 46,
    eEffectParameter_sBufferWaveformMonitor = 47,
    eEffectParameter_sBufferInput0 = 48,
    eEffectParameter_sBufferInput1 = 49,
    eEffectParameter_sBufferInput2 = 50,
    eEffectParameter_sBufferInput3 = 51,
    eEffectParameter_sBufferInput4 = 52,
    eEffectParameter_sBufferInput5 = 53,
    eEffectParameter_sBufferInput6 = 54,
    eEffectParameter_sBufferInput7 = 55,
    eEffectParameter_sBufferOutput0 = 56,
    eEffectParameter_sBufferOutput1 = 57,
    eEffectParameter_sBufferOutput2 = 58,
    eEffectParameter_sBufferOutput3 = 59,
    eEffectParameter_sBufferOutput4 = 60,
    eEffectParameter_Sampler_sDiffuseMap = 61,
    eEffectParameter_Sampler_sStaticShadowMap = 62,
    eEffectParameter_Sampler_sShadowMap = 63,
    eEffectParameter_Sampler_sProjectedMap = 64,
    eEffectParameter_Sampler_sBrushNearMap = 65,
    eEffectParameter_Sampler_sBrushFarMap = 66,
    eEffectParameter_Sampler_sEnvironmentMap = 67,
    eEffectParameter_Sampler_sBokehPattern = 68,
    eEffectParameter_Sampler_sColorLUT = 69,
    eEffectParameter_Sampler_sColorLUT2 = 70,
    eEffectParameter_Sampler_sNoiseLUT = 71,
    eEffectParameter_Sampler_sHLSMovieY = 72,
    eEffectParameter_Sampler_sHLSMovieC = 73,
    eEffectParameter_Sampler_sHLSMovieRGB = 74,
    eEffectParameter_Sampler_sRenderTargetMap = 75,
    eEffectParameter_Sampler_sRenderTargetHDRMap = 76,
    eEffectParameter_Sampler_sRenderTargetHDRPrevMap = 77,
    eEffectParameter_Sampler_sRenderTargetHDRResolvedMap = 78,
    eEffectParameter_Sampler_sDepthBufferMap = 79,
    eEffectParameter_Sampler_sLinearDepthMap = 80,
    eEffectParameter_Sampler_sLinearDepthPrevMap = 81,
    eEffectParameter_Sampler_sAlphaMeshLinearDepth = 82,
    eEffectParameter_Sampler_sStencil = 83,
    eEffectParameter_Sampler_sGBuffer0Map = 84,
    eEffectParameter_Sampler_sGBuffer1Map = 85,
    eEffectParameter_Sampler_sDBuffer0Map = 86,
    eEffectParameter_Sampler_sDBuffer1Map = 87,
    eEffectParameter_Sampler_sDeferredShadows = 88,
    eEffectParameter_Sampler_sDeferredModulatedShadows = 89,
    eEffectParameter_Sampler_sDeferredShadowsPrev = 90,
    eEffectParameter_Sampler_sDeferredLight0 = 91,
    eEffectParameter_Sampler_sDeferredLight1 = 92,
    eEffectParameter_Sampler_sDofBlur1xMap = 93,
    eEffectParameter_Sampler_sDofBlur2xMap = 94,
    eEffectParameter_Sampler_sDofBlur3xMap = 95,
    eEffectParameter_Sampler_NewDepthOfFieldHalf = 96,
    eEffectParameter_Sampler_NewDofNearH = 97,
    eEffectParameter_Sampler_NewDofNearV = 98,
    eEffectParameter_Sampler_NewDofFarH1x = 99,
    eEffectParameter_Sampler_NewDofFarV1x = 100,
    eEffectParameter_Sampler_Bokeh = 101,
    eEffectParameter_Sampler_SSLines = 102,
    eEffectParameter_Sampler_sLightEnvShadowGoboMap = 103,
    eEffectParameter_Sampler_sStaticShadowVolume = 104,
    eEffectParameter_Sampler_sEVSMShadow0 = 105,
    eEffectParameter_Sampler_sEVSMShadow1 = 106,
    eEffectParameter_Sampler_sSMAAAreaLookup = 107,
    eEffectParameter_Sampler_sSMAASearchLookup = 108,
    eEffectParameter_Sampler_sRandomLookup = 109,
    eEffectParameter_Sampler_sNoiseLookup = 110,
    eEffectParameter_Sampler_sTetrahedralLookup = 111,
    eEffectParameter_Sampler_sLightMap = 112,
    eEffectParameter_Sampler_sLightMapFlat = 113,
    eEffectParameter_Sampler_sBoneMatrices = 114,
    eEffectParameter_Sampler_sDebugOverlayMap = 115,
    eEffectParameter_Sampler_sSoftwareOcclusionMap = 116,
    eEffectParameter_Sampler_sMaterialInput0 = 117,
    eEffectParameter_Sampler_sMaterialInput1 = 118,
    eEffectParameter_Sampler_sMaterialInput2 = 119,
    eEffectParameter_Sampler_sMaterialInput3 = 120,
    eEffectParameter_Sampler_sMaterialInput4 = 121,
    eEffectParameter_Sampler_sMaterialInput5 = 122,
    eEffectParameter_Sampler_sMaterialInput6 = 123,
    eEffectParameter_Sampler_sMaterialInput7 = 124,
    eEffectParameter_Sampler_sMaterialInput8 = 125,
    eEffectParameter_Sampler_sMaterialInput9 = 126,
    eEffectParameter_Sampler_sMaterialInput10 = 127,
    eEffectParameter_Sampler_sMaterialInput11 = 128,
    eEffectParameter_Sampler_sMaterialInput12 = 129,
    eEffectParameter_Sampler_sMaterialInput13 = 130,
    eEffectParameter_Sampler_sMaterialInput14 = 131,
    eEffectParameter_Sampler_sMaterialInput15 = 132,
    eEffectParameter_Sampler_sFxaaConsole360TexExpBiasNegOne = 133,
    eEffectParameter_Sampler_sFxaaConsole360TexExpBiasNegTwo = 134,
    eEffectParameter_Sampler_sPostOutput0 = 135,
    eEffectParameter_Sampler_sPostOutput1 = 136,
    eEffectParameter_Sampler_sPostOutput2 = 137,
    eEffectParameter_Sampler_sPostOutput3 = 138,
    eEffectParameter_Sampler_sPostInput0 = 139,
    eEffectParameter_Sampler_sPostInput1 = 140,
    eEffectParameter_Sampler_sPostInput2 = 141,
    eEffectParameter_Sampler_sPostInput3 = 142,
    eEffectParameter_Sampler_sPostInput4 = 143,
    eEffectParameter_Sampler_sPostInput5 = 144,
    eEffectParameter_Sampler_sPostInput6 = 145,
    eEffectParameter_Sampler_sPostInput7 = 146,
    eEffectParameter_Sampler_sParticlePositionMap = 147,
    eEffectParameter_Sampler_sParticleOrientationMap = 148,
    eEffectParameter_Sampler_sParticleColorMap = 149,
    eEffectParameter_Sampler_sParticleRotation3DMap = 150,
    eEffectParameter_Sampler_sEnlightenMap = 151,
};

enum EffectParameterKind : int32_t {
    eEffectParameterKind_ConstantBuffer = 0,
    eEffectParameterKind_Texture = 1,
    eEffectParameterKind_Buffer = 2,
};

// What a texture id binds when a draw supplies nothing: the render utilities' built-in
// textures ("Static White Texture", ...), or nothing.
enum EffectDefaultTexture : int32_t {
    eEffectDefaultTexture_None = 0,
    eEffectDefaultTexture_White = 1,
    eEffectDefaultTexture_Black = 2,
    eEffectDefaultTexture_Lightmap = 3,
    eEffectDefaultTexture_BoneMatrices = 4,
    eEffectDefaultTexture_BlackVolume = 5,
    eEffectDefaultTexture_BlackCubeMap = 6,
};

// Buffers bind one of the render utilities' four default buffers (1-4) or nothing (0).
constexpr int32_t kEffectDefaultBufferCount = 4;

// The value types of constant-buffer members and parameter-group slots. Ids 0-2 equal the
// parameter kinds: the slot a parameter group reserves for a parameter of kind k has value
// type k.
enum EffectValueType : int32_t {
    eEffectValueType_ConstantBufferBinding = 0,
    eEffectValueType_TextureBinding = 1,
    eEffectValueType_BufferBinding = 2,
    eEffectValueType_Float = 3,
    eEffectValueType_Float2 = 4,
    eEffectValueType_Float3 = 5,
    eEffectValueType_Float4 = 6,
    eEffectValueType_Float4x4 = 7,
    eEffectValueType_Int = 8,
    eEffectValueType_Int2 = 9,
    eEffectValueType_Int3 = 10,
    eEffectValueType_Int4 = 11,
    eEffectValueType_UInt = 12,
    eEffectValueType_UInt2 = 13,
    eEffectValueType_UInt3 = 14,
    eEffectValueType_UInt4 = 15,
    eEffectValueType_Count = 16,
};

// A set of parameter ids: id i is bit i % 32 of word i / 32. Bits 152-159 do not exist:
// setting one changes nothing, testing one answers false.
struct EffectParameterMask {
    static constexpr int32_t kWordCount = 5;

    constexpr bool IsSet(int32_t id) const noexcept {
        return static_cast<uint32_t>(id) < static_cast<uint32_t>(kEffectParameterCount) &&
               (mWords[id / 32] & (1u << (id % 32))) != 0;
    }
    constexpr void Set(int32_t id) noexcept {
        if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kEffectParameterCount)) {
            mWords[id / 32] |= 1u << (id % 32);
        }
    }
    constexpr void Clear(int32_t id) noexcept {
        if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kEffectParameterCount)) {
            mWords[id / 32] &= ~(1u << (id % 32));
        }
    }
    constexpr bool IsEmpty() const noexcept {
        return (mWords[0] | mWords[1] | mWords[2] | mWords[3] | mWords[4]) == 0;
    }
    // The lowest id at or above from that is in the set, or -1.
    int32_t FindNext(int32_t from) const noexcept;
    int32_t Count() const noexcept;

    // Every one of the 152 ids.
    static EffectParameterMask All() noexcept;

    constexpr EffectParameterMask& operator|=(const EffectParameterMask& other) noexcept {
        for (int32_t i = 0; i < kWordCount; ++i) {
            mWords[i] |= other.mWords[i];
        }
        return *this;
    }
    constexpr EffectParameterMask& operator&=(const EffectParameterMask& other) noexcept {
        for (int32_t i = 0; i < kWordCount; ++i) {
            mWords[i] &= other.mWords[i];
        }
        return *this;
    }
    friend constexpr EffectParameterMask operator|(EffectParameterMask a,
                                                   const EffectParameterMask& b) noexcept {
        return a |= b;
    }
    friend constexpr EffectParameterMask operator&(EffectParameterMask a,
                                                   const EffectParameterMask& b) noexcept {
        return a &= b;
    }
    friend constexpr bool operator==(const EffectParameterMask&,
                                     const EffectParameterMask&) noexcept = default;

    uint32_t mWords[kWordCount] = {};
};
static_assert(sizeof(EffectParameterMask) == 20);

struct EffectParameterDesc {
    // The name shaders know the parameter by.
    const char* mpName = "";
    int32_t mNameLength = 0;
    int32_t mKind = eEffectParameterKind_ConstantBuffer;
    // -1 for constant buffers and buffers; for textures 1 when the sampler may filter
    // anisotropically (maximum anisotropy 16 instead of trilinear), else 0. Handed to the
    // sampler-state cache with the sampler state whenever the texture is bound.
    int32_t mSamplerFilterClass = -1;
    // Constant buffers: size in 32-bit words (0 for the two material buffers, whose size
    // comes from the material); 0 for buffers and textures.
    int32_t mSize = 0;
    int32_t mId = -1;
    // Constant buffers: the static block of mSize words bound when a draw supplies no data
    // (null for the two material buffers).
    const uint32_t* mpDefaultBlock = nullptr;
    // Textures: an EffectDefaultTexture; buffers: a default-buffer index 0-4; else 0.
    int32_t mDefaultIndex = 0;
};

struct EffectValueTypeDesc {
    int32_t mBaseType = 0;
    int32_t mWords = 0;
    int32_t mAlignment = 0;
};

// Fills the descriptor table, the value-type table and the constant-buffer layouts. Called by
// the effect-table set-up during graphics start-up; calling it again rebuilds the same tables.
void EffectParameterTableInitialize();

// Validating builds: checks the descriptor table against the invariant above (each descriptor
// its own id, of its group's kind). Call it only once the table was filled.
void EffectParameterTableValidate();

// Plain indexed reads without a range check: callers pass valid ids only (0-151, 0-15).
const EffectParameterDesc& EffectParameterGetDesc(int32_t id);
const EffectValueTypeDesc& EffectValueTypeGetDesc(int32_t valueType);

inline constexpr bool EffectParameterIsConstantBuffer(int32_t id) {
    return id >= kEffectParameterFirstConstantBuffer && id < kEffectParameterFirstBuffer;
}
inline constexpr bool EffectParameterIsBuffer(int32_t id) {
    return id >= kEffectParameterFirstBuffer && id < kEffectParameterFirstTexture;
}
inline constexpr bool EffectParameterIsTexture(int32_t id) {
    return id >= kEffectParameterFirstTexture && id < kEffectParameterCount;
}

// The writable default block of a constant buffer (mSize words, zero until its owner fills
// it); null for ids that are not constant buffers or have no block.
uint32_t* EffectParameterGetDefaultBlock(int32_t id);
// The size in words of that block (0 where there is none). Fixed at compile time, like the
// blocks' places: owners that fill their blocks before the table is built read it here.
int32_t EffectParameterGetDefaultBlockWords(int32_t id);

// Space a constant buffer of the given size takes in a frame's memory: rounded up to a
// multiple of 64 words (256 bytes), placed at 64-word boundaries.
inline constexpr int32_t EffectConstantBufferReservedWords(int32_t words) {
    return (words + 63) / 64 * 64;
}
