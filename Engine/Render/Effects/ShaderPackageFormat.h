// ShaderPackageFormat: the description block of a shader package (the decompressed contents
// of a "*.k4fxpack" container) and its reader. The block holds S shader records and P
// program entries, each program with K sampler overrides and N passes; shader bytecode lies
// elsewhere in the contents and is reached through the records' byte ranges.
//
//   header (20)     u32 magic 0x844FF3C8, u32 version, u32 P, u32 S, u32 H (end of block)
//   shader (32)     u32 kind, 5 x u32 parameter mask, u32 bytecode offset, u32 bytecode size
//   program (36)    u32 effect type, 3 x u32 features, u64 material key, u32 quality, u32 N,
//                   u32 K; then K x {u32 texture index, u32 value, u32 mask}; then N passes
//   pass (36)       3 x u32 render state, 3 x u32 state mask, i32 vertex, pixel, geometry
//   compute (16)    u32 group x, y, z, i32 compute shader
//
// Little-endian, no padding. The reader checks everything against the contents before any
// entry is used: the block lies within the contents and holds the records and
// entries it announces, every bytecode range lies within the contents, N and K fit in eight
// bits, the effect type is below the table's count and the quality is 0 to 4. A shader index
// outside 0 to S-1 is kept: it means the slot has no shader. Anything else rejects the whole
// package, so a caller adds nothing from it.
//
// Threads: the reader is a pure function of its input.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kShaderPackageMagic = 0x844FF3C8;
constexpr uint32_t kShaderPackageHeaderSize = 20;
constexpr uint32_t kShaderPackageShaderRecordSize = 32;
constexpr uint32_t kShaderPackageProgramSize = 36;
constexpr uint32_t kShaderPackageOverrideSize = 12;
constexpr uint32_t kShaderPackagePassSize = 36;
constexpr uint32_t kShaderPackageComputePassSize = 16;
// The effect types a package may name, and the quality levels.
constexpr uint32_t kShaderPackageEffectTypeCount = 226;
constexpr uint32_t kShaderPackageQualityCount = 5;
// Pass and override counts are stored in eight bits.
constexpr uint32_t kShaderPackageMaxCount = 255;

// The package version a platform reads (platform numbers of EnumPlatformType); 198 on PC (2).
uint32_t ShaderPackageVersionForPlatform(int32_t platform);
constexpr int32_t kShaderPackageRunningPlatform = 2;

struct ShaderPackageHeader {
    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    uint32_t mProgramCount = 0;
    uint32_t mShaderCount = 0;
    uint32_t mBlockEnd = 0;
};

struct ShaderPackageShaderRecord {
    uint32_t mKind = 0; // 0 vertex, 1 pixel, 3 compute, any other geometry
    uint32_t mMask[5] = {};
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
};

struct ShaderPackageSamplerOverride {
    uint32_t mTextureIndex = 0;
    uint32_t mValue = 0;
    uint32_t mMask = 0;
};

// Graphics passes use the render state and the three shader slots; compute passes the group
// size and mShaders[0]. A slot of -1 or S names no shader; ParseBlock refuses any other index
// outside 0 to S-1.
struct ShaderPackagePass {
    uint32_t mRenderState[3] = {};
    uint32_t mRenderStateMask[3] = {};
    uint32_t mGroupSize[3] = {};
    int32_t mShaders[3] = {-1, -1, -1};
};

struct ShaderPackageProgram {
    uint32_t mEffectType = 0;
    uint32_t mFeatures[3] = {};
    uint64_t mMaterialKey = 0;
    uint32_t mQuality = 0;
    bool mbCompute = false;
    std::vector<ShaderPackageSamplerOverride> mOverrides;
    std::vector<ShaderPackagePass> mPasses;
};

struct ShaderPackageDescription {
    ShaderPackageHeader mHeader;
    std::vector<ShaderPackageShaderRecord> mShaders;
    std::vector<ShaderPackageProgram> mPrograms;
};

class ShaderPackageFormat {
public:
    // Tells whether an effect type is of the compute category (its passes are 16 bytes).
    using ComputeQuery = bool (*)(uint32_t effectType);

    // Reads the 20-byte header; false when fewer bytes are given. Checks nothing else.
    static bool ReadHeader(const uint8_t* data, uint64_t size, ShaderPackageHeader& out);
    // Checks the header against the contents' size: magic, version of the running platform,
    // 20 <= H <= contents size. False when one fails.
    static bool CheckHeader(const ShaderPackageHeader& header, uint64_t contentsSize);
    // Parses the description block (bytes 20 to H-1, given as block) of a package whose
    // checked header is header and whose contents are contentsSize bytes long. False, with
    // out cleared, for anything the header comment lists as a rejection.
    static bool ParseBlock(const ShaderPackageHeader& header, const uint8_t* block, uint64_t blockSize,
                           uint64_t contentsSize, ComputeQuery isCompute, ShaderPackageDescription& out);
};
