/*
 * Builds the run-time descriptor table for effect parameters from three compile-time row tables:
 * constant buffers, buffers and textures. A row's position gives its parameter id, counted from
 * the first id of its group, so lookups are plain array indexing. Initialization copies the rows
 * into writable descriptors between a reset and a fill of the effect constant table, and
 * validation can then check ids against kinds. Default blocks for constant buffers live in one
 * static array whose offsets come from the same rows, so they can be reached without the
 * descriptors. The mask functions walk, count and build bit sets indexed by the same ids.
 */
#include "Render/Effects/EffectParameters.h"

#include "Core/Diagnostics/Check.h"
#include "Render/Effects/ConstantBufferLayouts.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace {

// mWords counts 32-bit words, so 180 means 720 bytes. A size of 0 gives the constant buffer a
// descriptor but no default block.
struct ConstantBufferRow {
    const char* mpName;
    int32_t mWords;
};

// mDefault is copied unchanged into the descriptor's mDefaultIndex.
struct BufferRow {
    const char* mpName;
    int32_t mDefault;
};

// Textures are the one kind with a sampler filter class from their row; descriptors of the other
// two kinds get -1 there.
struct TextureRow {
    const char* mpName;
    int32_t mDefault;
    int32_t mFilterClass;
};

// Row i becomes id kEffectParameterFirstConstantBuffer + i, so moving a row renumbers parameters.
// The sizes also set the default block offsets: changing one shifts the block of each later row.
constexpr ConstantBufferRow kConstantBuffers[] = {
    {"BufferCamera", 180},
    {"BufferScene", 124},
    {"BufferScene_Tool", 12},
    {"BufferObject", 80},
    {"BufferInstance", 32},
    {"BufferLights", 240},
    {"BufferLightEnv", 76},
    {"BufferLightCin", 52},
    {"BufferSkinning", 8},
    {"BufferShadow", 160},
    {"BufferParticle", 8},
    {"BufferDecal", 16},
    {"BufferSimple", 36},
    {"BufferGaussian", 20},
    {"BufferPost", 204},
    {"BufferBrush", 20},
    {"BufferLightEnvData_High", 6144},
    {"BufferLightEnvData_Medium", 6144},
    {"BufferLightEnvData_Low", 96},
    {"BufferLightEnvView", 12},
    {"BufferLightAmbient", 32},
    {"BufferShadowVolume", 64},
    {"BufferMesh", 20},
    {"BufferMeshBatch", 8},
    {"BufferMeshDynamicBatch", 4},
    {"BufferMeshDebugBatch", 4},
    {"BufferHBAO", 56},
    {"BufferMaterial_Tool", 4},
    {"BufferMaterialBase", 0},
    {"BufferMaterialMain", 0},
};

// Row order fixes the ids here too, counted from kEffectParameterFirstBuffer.
constexpr BufferRow kBuffers[] = {
    {"sSkinningBuffer", 4},       {"sBuffer0VertexIn", 0},        {"sBuffer1VertexIn", 0},
    {"sBufferVertexOut", 0},      {"sBufferMeshBounds", 0},       {"sBufferIndices", 0},
    {"sBufferIndirectArgs", 0},   {"sBufferStartInstance", 0},    {"sBufferDepthRange", 0},
    {"sBufferPrevDepthRange", 0}, {"sBufferLightGrid", 1},        {"sBufferLightZBin", 3},
    {"sBufferLightGroupMask", 1}, {"sBufferShadowCascades", 2},   {"sBufferCinLightShadowData", 1},
    {"sBufferDusterData", 0},     {"sBufferDusterVisibility", 0}, {"sBufferWaveformMonitor", 0},
    {"sBufferInput0", 0},         {"sBufferInput1", 0},           {"sBufferInput2", 0},
    {"sBufferInput3", 0},         {"sBufferInput4", 0},           {"sBufferInput5", 0},
    {"sBufferInput6", 0},         {"sBufferInput7", 0},           {"sBufferOutput0", 0},
    {"sBufferOutput1", 0},        {"sBufferOutput2", 0},          {"sBufferOutput3", 0},
    {"sBufferOutput4", 0},
};

// Indexed from kEffectParameterFirstTexture; a new row has to go where its id falls in that group.
constexpr TextureRow kTextures[] = {
    {"Sampler_sDiffuseMap", 2, 1},
    {"Sampler_sStaticShadowMap", 2, 0},
    {"Sampler_sShadowMap", 0, 0},
    {"Sampler_sProjectedMap", 0, 0},
    {"Sampler_sBrushNearMap", 0, 0},
    {"Sampler_sBrushFarMap", 0, 0},
    {"Sampler_sEnvironmentMap", 6, 0},
    {"Sampler_sBokehPattern", 2, 0},
    {"Sampler_sColorLUT", 5, 0},
    {"Sampler_sColorLUT2", 5, 0},
    {"Sampler_sNoiseLUT", 2, 0},
    {"Sampler_sHLSMovieY", 0, 0},
    {"Sampler_sHLSMovieC", 0, 0},
    {"Sampler_sHLSMovieRGB", 0, 0},
    {"Sampler_sRenderTargetMap", 0, 0},
    {"Sampler_sRenderTargetHDRMap", 0, 0},
    {"Sampler_sRenderTargetHDRPrevMap", 0, 0},
    {"Sampler_sRenderTargetHDRResolvedMap", 0, 0},
    {"Sampler_sDepthBufferMap", 0, 0},
    {"Sampler_sLinearDepthMap", 0, 0},
    {"Sampler_sLinearDepthPrevMap", 0, 0},
    {"Sampler_sAlphaMeshLinearDepth", 2, 0},
    {"Sampler_sStencil", 0, 0},
    {"Sampler_sGBuffer0Map", 0, 0},
    {"Sampler_sGBuffer1Map", 0, 0},
    {"Sampler_sDBuffer0Map", 2, 0},
    {"Sampler_sDBuffer1Map", 2, 0},
    {"Sampler_sDeferredShadows", 1, 0},
    {"Sampler_sDeferredModulatedShadows", 1, 0},
    {"Sampler_sDeferredShadowsPrev", 1, 0},
    {"Sampler_sDeferredLight0", 2, 0},
    {"Sampler_sDeferredLight1", 2, 0},
    {"Sampler_sDofBlur1xMap", 0, 0},
    {"Sampler_sDofBlur2xMap", 0, 0},
    {"Sampler_sDofBlur3xMap", 0, 0},
    {"Sampler_NewDepthOfFieldHalf", 0, 0},
    {"Sampler_NewDofNearH", 0, 0},
    {"Sampler_NewDofNearV", 0, 0},
    {"Sampler_NewDofFarH1x", 0, 0},
    {"Sampler_NewDofFarV1x", 0, 0},
    {"Sampler_Bokeh", 0, 0},
    {"Sampler_SSLines", 0, 0},
    {"Sampler_sLightEnvShadowGoboMap", 1, 1},
    {"Sampler_sStaticShadowVolume", 5, 0},
    {"Sampler_sEVSMShadow0", 0, 1},
    {"Sampler_sEVSMShadow1", 0, 1},
    {"Sampler_sSMAAAreaLookup", 0, 0},
    {"Sampler_sSMAASearchLookup", 0, 0},
    {"Sampler_sRandomLookup", 0, 0},
    {"Sampler_sNoiseLookup", 0, 0},
    {"Sampler_sTetrahedralLookup", 0, 0},
    {"Sampler_sLightMap", 3, 0},
    {"Sampler_sLightMapFlat", 2, 0},
    {"Sampler_sBoneMatrices", 4, 0},
    {"Sampler_sDebugOverlayMap", 0, 0},
    {"Sampler_sSoftwareOcclusionMap", 0, 0},
    {"Sampler_sMaterialInput0", 2, 1},
    {"Sampler_sMaterialInput1", 2, 1},
    {"Sampler_sMaterialInput2", 2, 1},
    {"Sampler_sMaterialInput3", 2, 1},
    {"Sampler_sMaterialInput4", 2, 1},
    {"Sampler_sMaterialInput5", 2, 1},
    {"Sampler_sMaterialInput6", 2, 1},
    {"Sampler_sMaterialInput7", 2, 1},
    {"Sampler_sMaterialInput8", 2, 1},
    {"Sampler_sMaterialInput9", 2, 1},
    {"Sampler_sMaterialInput10", 2, 1},
    {"Sampler_sMaterialInput11", 2, 1},
    {"Sampler_sMaterialInput12", 2, 1},
    {"Sampler_sMaterialInput13", 2, 1},
    {"Sampler_sMaterialInput14", 2, 1},
    {"Sampler_sMaterialInput15", 2, 1},
    {"Sampler_sFxaaConsole360TexExpBiasNegOne", 0, 0},
    {"Sampler_sFxaaConsole360TexExpBiasNegTwo", 0, 0},
    {"Sampler_sPostOutput0", 0, 0},
    {"Sampler_sPostOutput1", 0, 0},
    {"Sampler_sPostOutput2", 0, 0},
    {"Sampler_sPostOutput3", 0, 0},
    {"Sampler_sPostInput0", 2, 0},
    {"Sampler_sPostInput1", 2, 0},
    {"Sampler_sPostInput2", 2, 0},
    {"Sampler_sPostInput3", 2, 0},
    {"Sampler_sPostInput4", 2, 0},
    {"Sampler_sPostInput5", 2, 0},
    {"Sampler_sPostInput6", 2, 0},
    {"Sampler_sPostInput7", 2, 0},
    {"Sampler_sParticlePositionMap", 2, 0},
    {"Sampler_sParticleOrientationMap", 2, 0},
    {"Sampler_sParticleColorMap", 2, 0},
    {"Sampler_sParticleRotation3DMap", 2, 0},
    {"Sampler_sEnlightenMap", 2, 0},
};

// These checks stop the build when a row is added or removed without its count. They compare
// sizes, not order, so two swapped rows still compile and exchange ids.
static_assert(std::size(kConstantBuffers) == kEffectParameterConstantBufferCount);
static_assert(std::size(kBuffers) == kEffectParameterBufferCount);
static_assert(std::size(kTextures) == kEffectParameterTextureCount);

// Indexed by effect value type, so the entries must follow the order of that enumeration; the size
// check below cannot detect a swap.
constexpr EffectValueTypeDesc kValueTypes[] = {
    {0, 4, 2}, {1, 4, 2}, {2, 4, 2}, {3, 1, 1}, {3, 2, 1},  {3, 3, 1},  {3, 4, 1},  {3, 16, 1},
    {8, 1, 1}, {8, 2, 1}, {8, 3, 1}, {8, 4, 1}, {12, 1, 1}, {12, 2, 1}, {12, 3, 1}, {12, 4, 1},
};
static_assert(std::size(kValueTypes) == eEffectValueType_Count);

// Start of each default block and the length of the whole area, both in 32-bit words.
struct DefaultBlockPlaces {
    int32_t mOffset[kEffectParameterConstantBufferCount] = {};
    int32_t mTotal = 0;
};

// A running sum over the row sizes: BufferCamera starts at 0, BufferScene at 180, BufferScene_Tool
// at 180 + 124 = 304 and BufferObject at 316. A row of size 0 takes no space and shares its offset
// with whatever follows.
constexpr DefaultBlockPlaces MakeDefaultBlockPlaces() {
    DefaultBlockPlaces places;
    for (int32_t i = 0; i < kEffectParameterConstantBufferCount; ++i) {
        places.mOffset[i] = places.mTotal;
        places.mTotal += kConstantBuffers[i].mWords;
    }
    return places;
}
constexpr DefaultBlockPlaces kDefaultBlockPlaces = MakeDefaultBlockPlaces();

// One static area holds every constant buffer's default block, back to back; the places are
// fixed at compile time, so owners may fill their blocks before the table is built.
uint32_t gDefaultBlocks[kDefaultBlockPlaces.mTotal] = {};

// The size test matters because an empty row still has an offset. The two rows of size 0 stand
// last, so theirs equals the total and would point just past the end of the array; they get null
// instead.
uint32_t* DefaultBlockOf(int32_t index) {
    return kConstantBuffers[index].mWords > 0 ? gDefaultBlocks + kDefaultBlockPlaces.mOffset[index] : nullptr;
}

// Filled by EffectParameterTableInitialize; until then the entries hold just their default member
// values.
EffectParameterDesc gDescs[kEffectParameterCount];
EffectValueTypeDesc gValueTypes[eEffectValueType_Count];

} // namespace

// Returns the lowest set id at or after the given one, or -1 when there is none. To visit a whole
// mask, start at 0 and continue from the returned id + 1.
int32_t EffectParameterMask::FindNext(int32_t from) const noexcept {
    if (from < 0) {
        from = 0;
    }
    while (from < kEffectParameterCount) {
        // The shift drops the bits below the starting id, so the trailing zero count is a distance
        // from it. From 37 with bit 40 set, word 1 is shifted by 5, bit 8 lands at 3, and 37 + 3
        // gives 40.
        const uint32_t word = mWords[from / 32] >> (from % 32);
        if (word != 0) {
            const int32_t id = from + std::countr_zero(word);
            // A set bit past the last id ends the search, since any later bit would be higher
            // still.
            return id < kEffectParameterCount ? id : -1;
        }
        // Moves to the first bit of the next word, for example from 37 to 64, so later rounds
        // shift by 0.
        from = (from / 32 + 1) * 32;
    }
    return -1;
}

// Counts every set bit of every word, including bits past the last id, which FindNext does not
// report. The two agree only while those spare bits stay clear.
int32_t EffectParameterMask::Count() const noexcept {
    int32_t count = 0;
    for (uint32_t word : mWords) {
        count += std::popcount(word);
    }
    return count;
}

EffectParameterMask EffectParameterMask::All() noexcept {
    EffectParameterMask mask;
    for (int32_t i = 0; i < kWordCount; ++i) {
        mask.mWords[i] = 0xFFFFFFFFu;
    }
    // Clears the spare bits above the last id in word 4, which covers ids 128 to 159. With 152
    // parameters the shift is 24 and the word becomes 0x00FFFFFF. The expression holds for counts
    // from 128 to 159; at 160 the shift would be 32, which is undefined for a 32-bit value.
    mask.mWords[4] = (1u << (kEffectParameterCount - 128)) - 1u;
    return mask;
}

// Can run again: each descriptor is reset to its defaults before its fields are set, so nothing
// stays from an earlier run. The default block contents are not touched, so values their owners
// wrote beforehand survive.
void EffectParameterTableInitialize() {
    EffectConstantTableReset();
    for (int32_t i = 0; i < kEffectParameterConstantBufferCount; ++i) {
        const ConstantBufferRow& row = kConstantBuffers[i];
        EffectParameterDesc& desc = gDescs[kEffectParameterFirstConstantBuffer + i];
        desc = EffectParameterDesc();
        desc.mpName = row.mpName;
        desc.mNameLength = static_cast<int32_t>(std::strlen(row.mpName));
        desc.mKind = eEffectParameterKind_ConstantBuffer;
        desc.mSamplerFilterClass = -1;
        desc.mSize = row.mWords;
        desc.mId = kEffectParameterFirstConstantBuffer + i;
        // Null for a row of size 0, so users of the descriptor must test the pointer or mSize
        // first.
        desc.mpDefaultBlock = DefaultBlockOf(i);
    }
    for (int32_t i = 0; i < kEffectParameterBufferCount; ++i) {
        const BufferRow& row = kBuffers[i];
        EffectParameterDesc& desc = gDescs[kEffectParameterFirstBuffer + i];
        desc = EffectParameterDesc();
        desc.mpName = row.mpName;
        desc.mNameLength = static_cast<int32_t>(std::strlen(row.mpName));
        desc.mKind = eEffectParameterKind_Buffer;
        desc.mSamplerFilterClass = -1;
        desc.mId = kEffectParameterFirstBuffer + i;
        desc.mDefaultIndex = row.mDefault;
    }
    for (int32_t i = 0; i < kEffectParameterTextureCount; ++i) {
        const TextureRow& row = kTextures[i];
        EffectParameterDesc& desc = gDescs[kEffectParameterFirstTexture + i];
        desc = EffectParameterDesc();
        desc.mpName = row.mpName;
        desc.mNameLength = static_cast<int32_t>(std::strlen(row.mpName));
        desc.mKind = eEffectParameterKind_Texture;
        desc.mSamplerFilterClass = row.mFilterClass;
        desc.mId = kEffectParameterFirstTexture + i;
        desc.mDefaultIndex = row.mDefault;
    }
    for (int32_t i = 0; i < eEffectValueType_Count; ++i) {
        gValueTypes[i] = kValueTypes[i];
    }
    // Comes last, when all descriptors and value types are in place.
    EffectConstantTableFill();
}

// Does nothing unless kEngineValidate is set. It must follow EffectParameterTableInitialize, which
// stores the ids and kinds it compares.
void EffectParameterTableValidate() {
    if (!kEngineValidate) {
        return;
    }
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        const EffectParameterDesc& desc = gDescs[id];
        ENGINE_VALIDATE_CHECK(desc.mId == id, "descriptor i has id i");
        // The expected kind comes from the id range tests, not from the loops that filled the
        // table, so a disagreement between the ranges and the group starts shows up here.
        const int32_t kind = EffectParameterIsConstantBuffer(id) ? eEffectParameterKind_ConstantBuffer
                             : EffectParameterIsBuffer(id)       ? eEffectParameterKind_Buffer
                                                                 : eEffectParameterKind_Texture;
        ENGINE_VALIDATE_CHECK(desc.mKind == kind, "each id lies in the contiguous group of its kind");
    }
}

// No range check: the id must be from 0 to kEffectParameterCount - 1. The reference points into
// the static table, so it stays valid, and a repeated initialization rewrites the entry behind it.
const EffectParameterDesc& EffectParameterGetDesc(int32_t id) {
    return gDescs[id];
}

const EffectValueTypeDesc& EffectValueTypeGetDesc(int32_t valueType) {
    return gValueTypes[valueType];
}

// Reads only compile-time places, so it works before the table is initialized. The result is null
// for buffers, textures and constant buffers of size 0; otherwise it is the shared, writable block
// itself, not a copy.
uint32_t* EffectParameterGetDefaultBlock(int32_t id) {
    return EffectParameterIsConstantBuffer(id) ? DefaultBlockOf(id - kEffectParameterFirstConstantBuffer)
                                               : nullptr;
}

// Gives the writable length of the block above in 32-bit words, and 0 in exactly the cases where
// that pointer is null.
int32_t EffectParameterGetDefaultBlockWords(int32_t id) {
    return EffectParameterIsConstantBuffer(id)
               ? kConstantBuffers[id - kEffectParameterFirstConstantBuffer].mWords
               : 0;
}
