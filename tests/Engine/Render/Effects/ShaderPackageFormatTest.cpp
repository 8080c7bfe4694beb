// The shader package's description block and the shader blob, read from bytes written by hand
// from their layouts: what they hold, and every rejection.
#include "Render/Effects/ShaderPackageFormat.h"
#include "Render/Effects/EffectShaderBlob.h"

#include "Core/Diagnostics/LoadRefusal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the readers of the shader package and of the shader blob against bytes assembled here, so
// the tests share no writer with the code they test. FormatBytes appends integers lowest byte
// first; PackageBytes::Build and Blob use it to lay out a valid input, with parameters that spoil
// one field at a time. Package bytes go through Parse, which runs the header read, the header
// check and the block parse in that order, while blobs go straight to EffectShaderBlob::Read.
// Rejection tables sit beside boundary values that must still be accepted, so a limit that moves
// by one shows up.
struct FormatBytes {
    std::vector<uint8_t> mData;
    FormatBytes& U8(uint8_t value) {
        mData.push_back(value);
        return *this;
    }
    FormatBytes& U16(uint16_t value) {
        return U8(static_cast<uint8_t>(value)).U8(static_cast<uint8_t>(value >> 8));
    }
    FormatBytes& U32(uint32_t value) {
        return U16(static_cast<uint16_t>(value)).U16(static_cast<uint16_t>(value >> 16));
    }
    FormatBytes& U64(uint64_t value) {
        return U32(static_cast<uint32_t>(value)).U32(static_cast<uint32_t>(value >> 32));
    }
};

// The predicate ParseBlock is given to tell compute programs from graphics ones. The answer
// decides how a pass is read: four words (three group sizes and a shader) for type 200, nine words
// for the rest.
bool IsComputeType200(uint32_t type) {
    return type == 200;
}

// A package of two shaders and two programs (a graphics one with an override and two passes,
// a compute one); its bytecode follows the block. Fields given as arguments are those the
// rejection cases change.
struct PackageBytes {
    // These fields change only what is written in the bytes, not how much is written: Build puts
    // down two graphics passes and one override whatever the counts claim. That mismatch is what
    // several rejection cases rely on.
    uint32_t mVersion = 198;
    uint32_t mType = 7;
    uint32_t mQuality = 1;
    uint32_t mPassCount = 2;
    uint32_t mOverrideCount = 1;
    uint32_t mBytecodeSize = 8;
    // Added to the block end in the header alone. The shader records keep offsets based on the
    // true end, so -1 makes the header say 255 while the bytecode still starts at 256.
    int32_t mBlockEndDelta = 0;
    // Pass 1's geometry shader (S: none) and the compute pass's shader.
    uint32_t mGeometryShader = 2;
    // Shader indices are held unsigned but read back signed, so 0xFFFFFFFF stands for -1 and
    // 0xFFFFFFFB for -5.
    uint32_t mComputeShader = 1;

    std::vector<uint8_t> Build() const {
        // Header 20, two shader records of 32, the graphics program (36, one override of 12, two
        // passes of 36) and the compute program (36 and one pass of 16): 20 + 64 + 120 + 52 = 256.
        // With 16 bytes of bytecode the package is 272 bytes long. A change to any record written
        // below must be matched here.
        const uint32_t blockEnd = 20 + 2 * 32 + (36 + 12 + 2 * 36) + (36 + 16);
        FormatBytes b;
        b.U32(0x844FF3C8)
            .U32(mVersion)
            .U32(2)
            .U32(2)
            .U32(static_cast<uint32_t>(static_cast<int32_t>(blockEnd) + mBlockEndDelta));
        // Shader 0: vertex, mask bit 3; shader 1: pixel, mask bit 65 (word 2, bit 1).
        b.U32(0).U32(8).U32(0).U32(0).U32(0).U32(0).U32(blockEnd).U32(mBytecodeSize);
        // Offsets count from the start of the package, not from the end of the block. This shader
        // covers 264 to 272, ending exactly at the last byte, so the valid package also tests that
        // upper bound.
        b.U32(1).U32(0).U32(0).U32(2).U32(0).U32(0).U32(blockEnd + 8).U32(8);
        // Program: type, features (word 1 bit 22 = dynamic bit 0), material key, quality, N, K.
        b.U32(mType)
            .U32(0x10)
            .U32(0x400000)
            .U32(0)
            .U64(0x1122334455667788ull)
            .U32(mQuality)
            .U32(mPassCount)
            .U32(mOverrideCount);
        // The one override: texture index, value, mask.
        b.U32(5).U32(0xAB).U32(0xF0);
        // Each pass is three render state words, their three mask words, then the vertex, pixel
        // and geometry shader indices. Pass 1 has -1 for its pixel shader.
        for (uint32_t pass = 0; pass < 2; ++pass) {
            b.U32(1)
                .U32(2)
                .U32(3)
                .U32(4)
                .U32(5)
                .U32(6)
                .U32(0)
                .U32(pass == 0 ? 1 : 0xFFFFFFFF)
                .U32(pass == 0 ? 2 : mGeometryShader);
        }
        // Compute program: one pass of 8 x 4 x 1 groups running shader 1.
        b.U32(200).U32(0).U32(0).U32(0).U64(0).U32(0).U32(1).U32(0);
        b.U32(8).U32(4).U32(1).U32(mComputeShader);
        // Eight bytes for each shader, counting from 0 to 15. They are no valid blob, so this
        // package reads only as long as the block parse leaves the shaders' contents alone.
        for (int32_t i = 0; i < 16; ++i) {
            b.U8(static_cast<uint8_t>(i));
        }
        return b.mData;
    }
};

// CheckHeader has to pass before the block size is worked out, since a block end below 20 would
// make the subtraction wrap. The whole package size goes along with the block size because shader
// ranges are checked against the former and records against the latter.
bool Parse(const std::vector<uint8_t>& bytes, ShaderPackageDescription& out) {
    ShaderPackageHeader header;
    if (!ShaderPackageFormat::ReadHeader(bytes.data(), bytes.size(), header) ||
        !ShaderPackageFormat::CheckHeader(header, bytes.size())) {
        return false;
    }
    return ShaderPackageFormat::ParseBlock(header, bytes.data() + 20, header.mBlockEnd - 20, bytes.size(),
                                           &IsComputeType200, out);
}

TEST(ShaderPackageFormatTest, AHandMadePackageReadsAsItsLayoutSays) {
    ShaderPackageDescription description;
    ASSERT_TRUE(Parse(PackageBytes().Build(), description));
    ASSERT_EQ(2u, description.mShaders.size());
    EXPECT_EQ(0u, description.mShaders[0].mKind);
    EXPECT_EQ(8u, description.mShaders[0].mMask[0]);
    EXPECT_EQ(2u, description.mShaders[1].mMask[2]);
    EXPECT_EQ(description.mHeader.mBlockEnd + 8, description.mShaders[1].mOffset);
    ASSERT_EQ(2u, description.mPrograms.size());
    const ShaderPackageProgram& program = description.mPrograms[0];
    EXPECT_EQ(7u, program.mEffectType);
    EXPECT_EQ(0x400000u, program.mFeatures[1]);
    EXPECT_EQ(0x1122334455667788ull, program.mMaterialKey);
    EXPECT_EQ(1u, program.mQuality);
    EXPECT_FALSE(program.mbCompute);
    ASSERT_EQ(1u, program.mOverrides.size());
    EXPECT_EQ(5u, program.mOverrides[0].mTextureIndex);
    EXPECT_EQ(0xABu, program.mOverrides[0].mValue);
    EXPECT_EQ(0xF0u, program.mOverrides[0].mMask);
    ASSERT_EQ(2u, program.mPasses.size());
    EXPECT_EQ(3u, program.mPasses[0].mRenderState[2]);
    EXPECT_EQ(6u, program.mPasses[0].mRenderStateMask[2]);
    EXPECT_EQ(0, program.mPasses[0].mShaders[0]);
    EXPECT_EQ(1, program.mPasses[0].mShaders[1]);
    // -1 and S name no shader; the reader keeps them for the cache to skip.
    EXPECT_EQ(-1, program.mPasses[1].mShaders[1]);
    EXPECT_EQ(2, program.mPasses[1].mShaders[2]);
    const ShaderPackageProgram& compute = description.mPrograms[1];
    EXPECT_TRUE(compute.mbCompute);
    ASSERT_EQ(1u, compute.mPasses.size());
    EXPECT_EQ(8u, compute.mPasses[0].mGroupSize[0]);
    EXPECT_EQ(4u, compute.mPasses[0].mGroupSize[1]);
    EXPECT_EQ(1, compute.mPasses[0].mShaders[0]);
}

TEST(ShaderPackageFormatTest, AnythingOutsideTheContentsRejectsTheWholePackage) {
    struct Case {
        const char* mName;
        PackageBytes mPackage;
    };
    // Starts from a valid package and changes one field, so a refusal can be put down to that
    // field.
    auto with = [](auto change) {
        PackageBytes package;
        change(package);
        return package;
    };
    // The bytecode size 0xFFFFFFF0 is chosen for overflow: added to the offset 256 in 32 bits it
    // wraps to 240, which would look as if it lay inside the 272 bytes. The delta of 1000 claims a
    // block end of 1256, past those 272.
    const Case cases[] = {
        {"version 199", with([](PackageBytes& p) { p.mVersion = 199; })},
        {"effect type 226", with([](PackageBytes& p) { p.mType = 226; })},
        {"quality 5", with([](PackageBytes& p) { p.mQuality = 5; })},
        {"256 passes", with([](PackageBytes& p) { p.mPassCount = 256; })},
        {"256 overrides", with([](PackageBytes& p) { p.mOverrideCount = 256; })},
        {"more passes than bytes", with([](PackageBytes& p) { p.mPassCount = 3; })},
        {"bytecode past the end", with([](PackageBytes& p) { p.mBytecodeSize = 0xFFFFFFF0u; })},
        {"block ends early", with([](PackageBytes& p) { p.mBlockEndDelta = -1; })},
        {"block past the contents", with([](PackageBytes& p) { p.mBlockEndDelta = 1000; })},
        {"shader index S + 1", with([](PackageBytes& p) { p.mGeometryShader = 3; })},
        {"shader index -2", with([](PackageBytes& p) { p.mGeometryShader = 0xFFFFFFFEu; })},
        {"shader index 2^31 - 1", with([](PackageBytes& p) { p.mGeometryShader = 0x7FFFFFFFu; })},
        {"compute shader index S + 1", with([](PackageBytes& p) { p.mComputeShader = 3; })},
        {"compute shader index -5", with([](PackageBytes& p) { p.mComputeShader = 0xFFFFFFFBu; })},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mName);
        ShaderPackageDescription description;
        EXPECT_FALSE(Parse(entry.mPackage.Build(), description));
        // A refused package must leave no programs behind, not even those read before the bad
        // value.
        EXPECT_TRUE(description.mPrograms.empty());
    }
    // A wrong magic, a header shorter than 20 bytes, a block end inside the header.
    std::vector<uint8_t> bytes = PackageBytes().Build();
    bytes[0] ^= 1;
    ShaderPackageDescription description;
    EXPECT_FALSE(Parse(bytes, description));
    ShaderPackageHeader header;
    EXPECT_FALSE(ShaderPackageFormat::ReadHeader(bytes.data(), 19, header));
    header = ShaderPackageHeader{kShaderPackageMagic, 198, 0, 0, 19};
    EXPECT_FALSE(ShaderPackageFormat::CheckHeader(header, 100));
    // The smallest legal header: no shaders, no programs, and a block that is empty because it
    // ends where the header does.
    header.mBlockEnd = 20;
    EXPECT_TRUE(ShaderPackageFormat::CheckHeader(header, 20));
}

TEST(ShaderPackageFormatTest, CountsAreBoundedByTheBlockBeforeAnythingIsReserved) {
    // S and P claim billions of entries in a block of 32 bytes.
    FormatBytes b;
    // The program count comes before the shader count, which the other packages hide by having two
    // of each. The block end of 52 leaves room for a single 32-byte record.
    b.U32(0x844FF3C8).U32(198).U32(0xFFFFFFFF).U32(0x7FFFFFFF).U32(52);
    b.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    ShaderPackageDescription description;
    EXPECT_FALSE(Parse(b.mData, description));
}

// Each refusal of the block records its reason for the package being loaded, which the loader
// names it with.
TEST(ShaderPackageFormatTest, ARefusedBlockSaysWhy) {
    auto with = [](auto change) {
        PackageBytes package;
        change(package);
        return package.Build();
    };
    FormatBytes counts;
    counts.U32(0x844FF3C8).U32(198).U32(0xFFFFFFFF).U32(0x7FFFFFFF).U32(52);
    counts.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    struct Case {
        std::vector<uint8_t> mBytes;
        const char* mReason;
    };
    // With 3 passes, program 0 takes the 36-byte head of program 1 as its third pass; the words
    // landing on the shader indices are 0, 1 and 0, all valid, so the failure comes only at
    // program 1, with 16 bytes left. With 4 passes, 144 bytes are wanted where 124 remain, and
    // program 0 itself is refused.
    const Case cases[] = {
        {counts.mData, "2147483647 shaders, more than the description block holds"},
        {with([](PackageBytes& p) { p.mType = 226; }),
         "program 0 has the effect type 226, quality 1, 2 passes and 1 overrides: a value out of range"},
        // Program 0's third pass takes the bytes of program 1, which then runs past the block.
        {with([](PackageBytes& p) { p.mPassCount = 3; }), "program 1 runs past the description block"},
        {with([](PackageBytes& p) { p.mPassCount = 4; }),
         "the passes of program 0 run past the description block"},
        {with([](PackageBytes& p) { p.mBytecodeSize = 0xFFFFFFF0u; }),
         "a shader's bytes run past the end of the package"},
        {with([](PackageBytes& p) { p.mGeometryShader = 3; }),
         "a pass of program 0 names shader 3, past the 2 shaders"},
        {with([](PackageBytes& p) { p.mComputeShader = 0xFFFFFFFBu; }),
         "a pass of program 1 names shader -5, past the 2 shaders"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mReason);
        // Opened before the parse and anew for each case, so the reason compared belongs to this
        // package and not to the one before.
        LoadRefusalScope refusal;
        ShaderPackageDescription description;
        EXPECT_FALSE(Parse(entry.mBytes, description));
        EXPECT_STREQ(refusal.GetReason(), entry.mReason);
    }
}

TEST(ShaderPackageFormatTest, VersionsByPlatform) {
    const std::pair<int32_t, uint32_t> cases[] = {{2, 198},  {4, 199},  {6, 203},  {7, 224}, {8, 222},
                                                  {11, 204}, {12, 196}, {15, 220}, {0, 195}, {3, 195}};
    for (const auto& [platform, version] : cases) {
        EXPECT_EQ(version, ShaderPackageVersionForPlatform(platform)) << platform;
    }
}

// A blob: C, B, [vertex mask], C records of 7 bytes, then B bytes of code.
std::vector<uint8_t> Blob(uint32_t kind, std::vector<std::array<uint16_t, 2>> bindings, const char* code,
                          bool magic, uint32_t sizeDelta = 0) {
    FormatBytes b;
    const uint32_t textSize = static_cast<uint32_t>(std::strlen(code));
    // The code size includes the four magic bytes. sizeDelta raises the claimed size without
    // adding bytes: "x" with the magic and a delta of 1 claims 6 bytes where 5 follow.
    b.U32(static_cast<uint32_t>(bindings.size())).U32(textSize + (magic ? 4 : 0) + sizeDelta);
    if (kind == 0) {
        b.U64(0x0101);
    }
    // Slots follow the order of the bindings, not their ids, and the sampler slot is one higher so
    // that a reader mixing up the two is caught. The last byte, the writable flag, is set for ids
    // 30 to 60.
    uint8_t slot = 0;
    for (const auto& binding : bindings) {
        b.U16(binding[0])
            .U16(binding[1])
            .U8(slot)
            .U8(static_cast<uint8_t>(slot + 1))
            .U8(binding[0] >= 30 && binding[0] < 61);
        ++slot;
    }
    if (magic) {
        b.U8('K').U8('4').U8('G').U8('L');
    }
    // No terminating zero is written, so the text can be read only together with its size.
    for (const char* c = code; *c != '\0'; ++c) {
        b.U8(static_cast<uint8_t>(*c));
    }
    return b.mData;
}

TEST(EffectShaderBlobTest, BindingsLandAtTheirParameterIdsAndTheTextFollowsOurMagic) {
    const std::vector<uint8_t> blob = Blob(0, {{3, 16}, {70, 0}, {31, 0}}, "#version 450\n", true);
    EffectShaderBlobInfo info;
    ASSERT_TRUE(EffectShaderBlob::Read(blob.data(), blob.size(), 0, info));
    EXPECT_EQ(0x0101u, info.mVertexInputMask);
    EXPECT_EQ(3u, info.mBindingCount);
    EXPECT_EQ(16u, info.mBindings[3].mSizeWords);
    EXPECT_EQ(0u, info.mBindings[3].mSlot);
    EXPECT_EQ(1u, info.mBindings[70].mSlot);
    EXPECT_EQ(2u, info.mBindings[70].mSamplerSlot);
    EXPECT_EQ(1u, info.mBindings[31].mWritable);
    // Untouched ids keep {0, 255, 255, 0}.
    EXPECT_EQ(255u, info.mBindings[4].mSlot);
    EXPECT_EQ(255u, info.mBindings[4].mSamplerSlot);
    EXPECT_TRUE(info.mbOurCode);
    EXPECT_EQ(std::string("#version 450\n"), std::string(info.mpText, info.mTextSize));

    // A pixel shader has no vertex mask; a blob without our magic reads but is foreign.
    const std::vector<uint8_t> foreign = Blob(1, {{3, 4}}, "DXBC....", false);
    // info still holds the first blob's result, so the next expectation also shows that Read
    // clears mbOurCode.
    ASSERT_TRUE(EffectShaderBlob::Read(foreign.data(), foreign.size(), 1, info));
    EXPECT_FALSE(info.mbOurCode);
    EXPECT_EQ(8u, info.mCodeSize);
}

TEST(EffectShaderBlobTest, Rejections) {
    struct Case {
        const char* mName;
        std::vector<uint8_t> mBlob;
    };
    // Id 70 with size 0 is accepted in the test above, so the id and size are not what gets this
    // blob refused.
    std::vector<std::array<uint16_t, 2>> tooMany(153, {{70, 0}});
    const Case cases[] = {
        {"153 bindings", Blob(1, tooMany, "x", true)},
        {"id 152", Blob(1, {{152, 0}}, "x", true)},
        {"constant buffer of size 0", Blob(1, {{29, 0}}, "x", true)},
        {"binding above 16384 words", Blob(1, {{3, 16385}}, "x", true)},
        {"code past the blob", Blob(1, {{3, 4}}, "x", true, 1)},
        {"vertex mask cut", std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"header cut", std::vector<uint8_t>{0, 0, 0}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mName);
        EffectShaderBlobInfo info;
        // The cut mask needs kind 0: its blob has a full 8-byte header and then 3 of the mask's 8
        // bytes, and for another kind no mask would be expected there.
        EXPECT_FALSE(EffectShaderBlob::Read(entry.mBlob.data(), entry.mBlob.size(),
                                            std::string(entry.mName) == "vertex mask cut" ? 0 : 1, info));
    }
    // The largest binding is accepted.
    const std::vector<uint8_t> largest = Blob(1, {{3, 16384}}, "x", true);
    EffectShaderBlobInfo info;
    EXPECT_TRUE(EffectShaderBlob::Read(largest.data(), largest.size(), 1, info));
}

} // namespace
