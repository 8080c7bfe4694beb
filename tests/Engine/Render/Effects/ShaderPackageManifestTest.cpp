// The package tool's manifest reading: a well-formed manifest gives the package its lines
// describe; every malformed one fails cleanly at its line, with nothing crashing or wrapping a
// number into a field.
#include "ShaderPackageManifest.h"
#include "ShaderPackageWriter.h"

#include "Render/Effects/EffectParameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::map<std::string, std::string> kSources = {
    {"v.glsl", "#version 450\nin vec3 in_POSITION0;\nvoid main() {}\n"},
    {"p.glsl", "#version 450\nvoid main() {}\n"},
    {"c.glsl", "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n"},
    {"bad.glsl", "#version 450\n#pragma k4_constants BufferNothing\nvoid main() {}\n"},
    {"bare.glsl", "void main() {}\n"},
};

// Handed to Parse as its file reader. An unknown name returns false and leaves out as it was,
// which is how the missing.glsl case makes its shader line fail.
bool ReadSource(const std::string& name, std::string& out) {
    const auto found = kSources.find(name);
    if (found == kSources.end()) {
        return false;
    }
    out = found->second;
    return true;
}

// Sets up the effect parameter table before each parse, so a test can run alone or in any order.
// The malformed cases call this once per case, so the setup has to stand being repeated.
bool ParseText(const std::string& text, ShaderPackageWriter::Package& package, std::string& error) {
    EffectParameterTableInitialize();
    return ShaderPackageManifest::Parse(text, &ReadSource, package, error);
}

// Passes refer to shaders by their place in the package, so this order fixes v as 0, p as 1 and c
// as 2. Adding a line here also moves the expected error lines of the malformed cases, which count
// these three first.
const char* const kShaders = "shader v vertex v.glsl\nshader p pixel p.glsl\nshader c compute c.glsl\n";

TEST(ShaderPackageManifestTest, AWellFormedManifestGivesItsPackage) {
    ShaderPackageWriter::Package package;
    std::string error;
    // The numbers of a program line are the effect type, three features, the material key and the
    // quality; a last word "compute" makes it a compute program. Override, pass and computepass
    // lines belong to the program most recently opened, so their order in the text matters. A dash
    // leaves a stage of a pass empty.
    ASSERT_TRUE(ParseText(std::string("# comment\n\n") + kShaders +
                              "program 10 0x1 2 3 0xFFFFFFFFFFFFFFFF 1\n"
                              "override 4 0x11 0xFF\n"
                              "pass v p -\n"
                              "pass v - - 1 2 3 4 5 6\n"
                              "program 0200 0X1f 0 0 0 0 compute\n"
                              "computepass 8 4 09 c\n",
                          package, error))
        << error;
    ASSERT_EQ(3u, package.mShaders.size());
    EXPECT_EQ(0u, package.mShaders[0].mKind);
    EXPECT_EQ(3u, package.mShaders[2].mKind);
    ASSERT_EQ(2u, package.mPrograms.size());
    const ShaderPackageWriter::Program& program = package.mPrograms[0];
    EXPECT_EQ(10u, program.mEffectType);
    EXPECT_EQ(1u, program.mFeatures[0]);
    EXPECT_EQ(3u, program.mFeatures[2]);
    // The largest 64-bit key, with every bit set, shows that the key is neither narrowed to 32
    // bits nor capped at the signed maximum.
    EXPECT_EQ(~uint64_t{0}, program.mMaterialKey);
    EXPECT_EQ(1u, program.mQuality);
    ASSERT_EQ(1u, program.mOverrides.size());
    EXPECT_EQ(0x11u, program.mOverrides[0].mValue);
    ASSERT_EQ(2u, program.mPasses.size());
    // A stage holds the shader's index in mShaders, and -1 for a dash, so the field has to be
    // signed: index 0 is a real shader.
    EXPECT_EQ(0, program.mPasses[0].mShaders[0]);
    EXPECT_EQ(1, program.mPasses[0].mShaders[1]);
    EXPECT_EQ(-1, program.mPasses[0].mShaders[2]);
    // The six state words after the stages are optional; the last of them lands in the third mask.
    EXPECT_EQ(6u, program.mPasses[1].mRenderStateMask[2]);
    EXPECT_TRUE(package.mPrograms[1].mbCompute);
    // A leading zero keeps a number decimal (never octal), and 0X reads as 0x.
    EXPECT_EQ(200u, package.mPrograms[1].mEffectType);
    EXPECT_EQ(0x1Fu, package.mPrograms[1].mFeatures[0]);
    // The sharpest check of the decimal rule: 09 is no octal number at all, so a reader that took
    // the base from the leading zero would stop after the 0.
    EXPECT_EQ(9u, package.mPrograms[1].mPasses[0].mGroupSize[2]);
    // The compute shader is the third one declared, hence index 2, and it takes the first stage of
    // its pass.
    EXPECT_EQ(2, package.mPrograms[1].mPasses[0].mShaders[0]);
    EXPECT_EQ(4u, package.mPrograms[1].mPasses[0].mGroupSize[1]);
}

// A shader line's macros make a variant of its source: each is defined right after the #version
// line, in the order given, and the source without macros is left as it is.
TEST(ShaderPackageManifestTest, AShaderLinesMacrosAreDefinedAfterItsVersion) {
    ShaderPackageWriter::Package package;
    std::string error;
    // Both shaders come from the same source, so whatever differs between their blobs comes from
    // the macros alone.
    ASSERT_TRUE(
        ParseText("shader p pixel p.glsl\nshader q pixel p.glsl LEVELS TONE_CURVE_2\n", package, error))
        << error;
    ASSERT_EQ(2u, package.mShaders.size());
    // The blob holds the GLSL text among its bytes, so the checks search for a piece of text and
    // do not compare the whole blob.
    const std::string plain(package.mShaders[0].mBlob.begin(), package.mShaders[0].mBlob.end());
    const std::string variant(package.mShaders[1].mBlob.begin(), package.mShaders[1].mBlob.end());
    EXPECT_NE(plain.find("#version 450\nvoid main"), std::string::npos);
    EXPECT_EQ(plain.find("#define"), std::string::npos);
    // GLSL lets only comments and white space stand before #version, so the defines have to follow
    // it. Each macro gets the value 1, and the body comes straight after the last one.
    EXPECT_NE(variant.find("#version 450\n#define LEVELS 1\n#define TONE_CURVE_2 1\nvoid main"),
              std::string::npos);
}

TEST(ShaderPackageManifestTest, MalformedLinesFailAtTheirLine) {
    std::string passes;
    for (int32_t i = 0; i < 256; ++i) {
        passes += "pass v p -\n";
    }
    struct Case {
        const char* mName;
        std::string mText;
        // The line the error names (the shaders take lines 1-3).
        int32_t mLine;
    };
    // Where a case tests a limit, it uses the first value past it: 4294967296 is 2^32 and
    // 18446744073709551616 is 2^64, and both would wrap to 0 in a field of that size. The second
    // stands in the material key's place, the one that takes 64 bits. The cases with a sign or a
    // second 0x after the prefix matter because strtoull in base 16, given only the rest, would
    // accept both -1 and 0x1.
    const Case cases[] = {
        {"a shader without its file", "shader a vertex\n", 1},
        {"a shader of no kind", "shader a texture v.glsl\n", 1},
        {"a shader name used twice", "shader a vertex v.glsl\nshader a pixel p.glsl\n", 2},
        {"a source that cannot be read", "shader a vertex missing.glsl\n", 1},
        {"a source naming no constant buffer", "shader a vertex bad.glsl\n", 1},
        {"a macro that is not a name", "shader a pixel p.glsl LEVELS A-B\n", 1},
        {"a macro starting with a digit", "shader a pixel p.glsl 2X\n", 1},
        {"macros for a source without #version", "shader a pixel bare.glsl LEVELS\n", 1},
        {"a pass before any program", "pass - - -\n", 1},
        {"a program of too few words", std::string(kShaders) + "program 1 2 3\n", 4},
        {"a program of an unknown eighth word", std::string(kShaders) + "program 10 0 0 0 0 0 graphics\n", 4},
        {"a word that is not a number", std::string(kShaders) + "program x 0 0 0 0 0\n", 4},
        {"a number with trailing letters", std::string(kShaders) + "program 0x1g 0 0 0 0 0\n", 4},
        {"a negative number", std::string(kShaders) + "program -1 0 0 0 0 0\n", 4},
        {"a number past 32 bits", std::string(kShaders) + "program 4294967296 0 0 0 0 0\n", 4},
        {"a number past 64 bits", std::string(kShaders) + "program 1 0 0 0 18446744073709551616 0\n", 4},
        {"a bare 0x", std::string(kShaders) + "program 0x 0 0 0 0 0\n", 4},
        {"a sign after 0x", std::string(kShaders) + "program 0x-1 0 0 0 0 0\n", 4},
        {"0x twice", std::string(kShaders) + "program 0x0x1 0 0 0 0 0\n", 4},
        {"an override of two numbers", std::string(kShaders) + "program 10 0 0 0 0 0\noverride 1 2\n", 5},
        {"a pass naming an unknown shader", std::string(kShaders) + "program 10 0 0 0 0 0\npass w - -\n", 5},
        {"a pass of five state words", std::string(kShaders) + "program 10 0 0 0 0 0\npass v p - 1 2 3 4 5\n",
         5},
        {"a graphics pass in a compute program",
         std::string(kShaders) + "program 200 0 0 0 0 0 compute\npass v p -\n", 5},
        {"a compute pass in a graphics program",
         std::string(kShaders) + "program 10 0 0 0 0 0\ncomputepass 1 1 1 c\n", 5},
        {"an unknown line", std::string(kShaders) + "program 10 0 0 0 0 0\nshaderz\n", 5},
        {"256 passes", std::string(kShaders) + "program 10 0 0 0 0 0\n" + passes, 4 + 256},
    };
    // Each case starts with an empty package and error, so nothing left by one failed parse can
    // decide the next.
    for (const Case& c : cases) {
        ShaderPackageWriter::Package package;
        std::string error;
        EXPECT_FALSE(ParseText(c.mText, package, error)) << c.mName;
        EXPECT_EQ(0u, error.rfind("line " + std::to_string(c.mLine) + ": ", 0)) << c.mName << ": " << error;
    }
}

// A storage block's record: its buffer parameter (30 + binding) at slot 91 + binding, written
// unless it is readonly, whatever other memory qualifiers it carries; a std430 block the tool
// cannot read is an error, since its buffer would never be bound.
TEST(ShaderPackageManifestTest, StorageBlocksRecordTheirBufferWithOrWithoutWrites) {
    struct Case {
        const char* mDeclaration;
        uint16_t mId;
        uint8_t mWritable;
    };
    // Binding 6 gives parameter 36 and slot 36 - 30 + 91 = 97. The readonly cases include one with
    // restrict before it, so the word has to be found anywhere among the qualifiers, not just
    // directly after the layout.
    const Case cases[] = {
        {"layout(std430, binding = 6) buffer A { uint a[]; };", 36, 1},
        {"layout(std430, binding = 6) coherent buffer A { uint a[]; };", 36, 1},
        {"layout(std430, binding = 3) writeonly buffer A { vec4 a[]; };", 33, 1},
        {"layout(std430, binding = 9) readonly buffer A { float a[]; };", 39, 0},
        {"layout(std430, binding = 9) restrict readonly buffer A { float a[]; };", 39, 0},
        {"layout(std430, binding = 8) volatile coherent buffer A { float a[]; };", 38, 1},
    };
    for (const Case& c : cases) {
        uint64_t inputs = 0;
        std::vector<ShaderPackageWriter::Binding> bindings;
        std::string error;
        ASSERT_TRUE(ShaderPackageWriter::GlslDeclarations(std::string("#version 450\n") + c.mDeclaration, 3,
                                                          inputs, bindings, error))
            << c.mDeclaration << ": " << error;
        // Stops the test here when no binding was recorded, since the checks below read
        // bindings[0].
        ASSERT_EQ(bindings.size(), 1u) << c.mDeclaration;
        EXPECT_EQ(bindings[0].mId, c.mId) << c.mDeclaration;
        EXPECT_EQ(bindings[0].mSlot, c.mId - 30 + 91) << c.mDeclaration;
        EXPECT_EQ(bindings[0].mWritable, c.mWritable) << c.mDeclaration;
    }
    uint64_t inputs = 0;
    std::vector<ShaderPackageWriter::Binding> bindings;
    std::string error;
    // The unknown word stands where a memory qualifier may, so the block cannot be read. It has to
    // be refused, and not passed over as if the shader had no storage block.
    EXPECT_FALSE(ShaderPackageWriter::GlslDeclarations(
        "#version 450\nlayout(std430, binding = 6) shared_qualifier buffer A { uint a[]; };", 3, inputs,
        bindings, error));
    EXPECT_NE(error.find("std430"), std::string::npos) << error;
}

} // namespace
