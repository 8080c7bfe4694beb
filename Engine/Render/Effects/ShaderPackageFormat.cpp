/*
 * Turns the little-endian bytes of a package's description block into vectors of shader records
 * and programs, or refuses the block as a whole. A caller reads the header first, checks it
 * against the size of the contents, then passes the bytes after it to ParseBlock, which repeats
 * the check. One cursor walks the shader records and then the programs, each followed by its
 * overrides and passes, so the order of the reads is the format itself. Sizes are tested before
 * the reads that depend on them, and the result reaches the caller only once everything has
 * passed.
 */
#include "Render/Effects/ShaderPackageFormat.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/LittleEndian.h"

namespace {

// A cursor over the block that refuses to read past its end.
class BlockReader {
public:
    // The cursor borrows the bytes, which must outlive it. U32 and U64 advance without a test of
    // their own, so a caller first makes sure through Has or Left that the bytes are there.
    BlockReader(const uint8_t* data, uint64_t size) : mpData(data), mSize(size) {}

    // Compares with what is left instead of adding to the position, so a huge count cannot wrap.
    // The subtraction holds because checked reads never move the position past the size.
    bool Has(uint64_t bytes) const { return bytes <= mSize - mPosition; }
    uint64_t Left() const { return mSize - mPosition; }
    uint32_t U32() {
        const uint32_t value = LoadLittleEndian32(mpData + mPosition);
        mPosition += 4;
        return value;
    }
    uint64_t U64() {
        const uint64_t value = LoadLittleEndian64(mpData + mPosition);
        mPosition += 8;
        return value;
    }

private:
    const uint8_t* mpData;
    uint64_t mSize;
    uint64_t mPosition = 0;
};

} // namespace

// Platforms without a case of their own share version 195. CheckHeader asks only for the running
// platform, so a package made for another version is refused.
uint32_t ShaderPackageVersionForPlatform(int32_t platform) {
    switch (platform) {
    case 2:
        return 198;
    case 4:
        return 199;
    case 6:
        return 203;
    case 7:
        return 224;
    case 8:
        return 222;
    case 11:
        return 204;
    case 12:
        return 196;
    case 15:
        return 220;
    default:
        return 195;
    }
}

bool ShaderPackageFormat::ReadHeader(const uint8_t* data, uint64_t size, ShaderPackageHeader& out) {
    // Cleared first, so that after a failure the caller sees zeros and not the values of an
    // earlier header.
    out = ShaderPackageHeader();
    if (data == nullptr || size < kShaderPackageHeaderSize) {
        return false;
    }
    out.mMagic = LoadLittleEndian32(data);
    out.mVersion = LoadLittleEndian32(data + 4);
    out.mProgramCount = LoadLittleEndian32(data + 8);
    out.mShaderCount = LoadLittleEndian32(data + 12);
    out.mBlockEnd = LoadLittleEndian32(data + 16);
    return true;
}

bool ShaderPackageFormat::CheckHeader(const ShaderPackageHeader& header, uint64_t contentsSize) {
    // The lower bound on the block end matters to callers too: they subtract the header size from
    // it in unsigned arithmetic, which would wrap for a block end below 20.
    return header.mMagic == kShaderPackageMagic &&
           header.mVersion == ShaderPackageVersionForPlatform(kShaderPackageRunningPlatform) &&
           header.mBlockEnd >= kShaderPackageHeaderSize && header.mBlockEnd <= contentsSize;
}

bool ShaderPackageFormat::ParseBlock(const ShaderPackageHeader& header, const uint8_t* block,
                                     uint64_t blockSize, uint64_t contentsSize, ComputeQuery isCompute,
                                     ShaderPackageDescription& out) {
    out = ShaderPackageDescription();
    // CheckHeader has to come before the size comparison, whose subtraction relies on it. A null
    // block is accepted only with size 0, the case of a block end of exactly 20.
    if ((block == nullptr && blockSize != 0) || !CheckHeader(header, contentsSize) ||
        blockSize != header.mBlockEnd - kShaderPackageHeaderSize) {
        return false;
    }
    BlockReader reader(block, blockSize);
    // Counts are bounded by the bytes they need before anything is reserved for them.
    if (static_cast<uint64_t>(header.mShaderCount) * kShaderPackageShaderRecordSize > reader.Left()) {
        RecordLoadRefusal("%u shaders, more than the description block holds", header.mShaderCount);
        return false;
    }
    ShaderPackageDescription result;
    result.mHeader = header;
    result.mShaders.resize(header.mShaderCount);
    for (ShaderPackageShaderRecord& shader : result.mShaders) {
        shader.mKind = reader.U32();
        for (uint32_t& word : shader.mMask) {
            word = reader.U32();
        }
        shader.mOffset = reader.U32();
        shader.mSize = reader.U32();
        // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (static_cast<uint64_t>(shader.mOffset) + shader.mSize > contentsSize) {
            RecordLoadRefusal("a shader's bytes run past the end of the package");
            return false;
        }
    }
    // Only a lower bound, since overrides and passes take further bytes. It limits the reserve;
    // the loop still tests each program's fixed part, because earlier programs may have used up
    // the space.
    if (static_cast<uint64_t>(header.mProgramCount) * kShaderPackageProgramSize > reader.Left()) {
        RecordLoadRefusal("%u programs, more than the description block holds", header.mProgramCount);
        return false;
    }
    result.mPrograms.reserve(header.mProgramCount);
    for (uint32_t index = 0; index < header.mProgramCount; ++index) {
        if (!reader.Has(kShaderPackageProgramSize)) {
            RecordLoadRefusal("program %u runs past the description block", index);
            return false;
        }
        ShaderPackageProgram program;
        program.mEffectType = reader.U32();
        for (uint32_t& word : program.mFeatures) {
            word = reader.U32();
        }
        program.mMaterialKey = reader.U64();
        program.mQuality = reader.U32();
        const uint32_t passCount = reader.U32();
        const uint32_t overrideCount = reader.U32();
        // Checked before anything is sized by the counts. The limit of 255 also lets the effect
        // cache keep both counts in a uint8_t.
        if (program.mEffectType >= kShaderPackageEffectTypeCount ||
            program.mQuality >= kShaderPackageQualityCount || passCount > kShaderPackageMaxCount ||
            overrideCount > kShaderPackageMaxCount) {
            RecordLoadRefusal("program %u has the effect type %u, quality %u, %u passes and %u overrides: a "
                              "value out of range",
                              index, program.mEffectType, program.mQuality, passCount, overrideCount);
            return false;
        }
        // The effect type decides how long a pass is, so this must be known before the size test.
        // Without a query every program is read as a graphics one.
        program.mbCompute = isCompute != nullptr && isCompute(program.mEffectType);
        const uint64_t passSize = program.mbCompute ? kShaderPackageComputePassSize : kShaderPackagePassSize;
        // Tests overrides and passes together, so the loops below read freely. Two overrides and
        // three passes need 24 + 108 = 132 bytes for graphics, 24 + 48 = 72 for compute.
        if (!reader.Has(static_cast<uint64_t>(overrideCount) * kShaderPackageOverrideSize +
                        passCount * passSize)) {
            RecordLoadRefusal("the passes of program %u run past the description block", index);
            return false;
        }
        program.mOverrides.resize(overrideCount);
        for (ShaderPackageSamplerOverride& entry : program.mOverrides) {
            entry.mTextureIndex = reader.U32();
            entry.mValue = reader.U32();
            entry.mMask = reader.U32();
        }
        program.mPasses.resize(passCount);
        for (ShaderPackagePass& pass : program.mPasses) {
            if (program.mbCompute) {
                for (uint32_t& size : pass.mGroupSize) {
                    size = reader.U32();
                }
                // Slots 1 and 2 of a compute pass keep their -1, which the index test below
                // accepts.
                pass.mShaders[0] = static_cast<int32_t>(reader.U32());
            } else {
                for (uint32_t& word : pass.mRenderState) {
                    word = reader.U32();
                }
                for (uint32_t& word : pass.mRenderStateMask) {
                    word = reader.U32();
                }
                for (int32_t& shader : pass.mShaders) {
                    shader = static_cast<int32_t>(reader.U32());
                }
            }
            // -1 and S name no shader; any other index outside the records points at data the
            // package does not hold.
            for (const int32_t shader : pass.mShaders) {
                // Compared in 64 bits so that a large unsigned count is not taken as negative.
                // With 10 shaders, -1 and 10 pass as empty slots, while -2 and 11 refuse the
                // package.
                if (shader < -1 || static_cast<int64_t>(shader) > static_cast<int64_t>(header.mShaderCount)) {
                    RecordLoadRefusal("a pass of program %u names shader %d, past the %u shaders", index,
                                      shader, header.mShaderCount);
                    return false;
                }
            }
        }
        result.mPrograms.push_back(std::move(program));
    }
    out = std::move(result);
    return true;
}
