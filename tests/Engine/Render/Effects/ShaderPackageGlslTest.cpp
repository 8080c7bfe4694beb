// The GLSL the shader package tool writes into packages, checked by glslangValidator: the
// tests' own packages (the effect tests' and the OpenGL tests'), the engine's effects package, and a package
// the test has the tool write with one pixel shader per constant buffer of fixed layout, each using every
// constant macro of its block (so the uniform blocks and macros the tool emits from the layout table
// compile). Also the depth state the effects package's mesh shadow-map passes claim.
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectShaderBlob.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/ShaderPackageFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace glsl_check {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadPackageBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string ReadLog(const fs::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Runs glslangValidator over the text of every shader of the package at path; the shaders'
// count goes to checked.
void ValidatePackage(const fs::path& path, const fs::path& scratch, int32_t& checked) {
    checked = 0;
    const std::vector<uint8_t> bytes = ReadPackageBytes(path);
    // The tool's container: "CVCN", the 64-bit contents size, the contents.
    ASSERT_GT(bytes.size(), 12u) << path;
    const uint8_t* contents = bytes.data() + 12;
    const uint64_t contentsSize = bytes.size() - 12;
    ShaderPackageHeader header;
    ASSERT_TRUE(ShaderPackageFormat::ReadHeader(contents, contentsSize, header));
    ASSERT_TRUE(ShaderPackageFormat::CheckHeader(header, contentsSize));
    ShaderPackageDescription description;
    ASSERT_TRUE(ShaderPackageFormat::ParseBlock(header, contents + 20, header.mBlockEnd - 20, contentsSize,
                                                &K4EffectCacheTables::IsComputeEffect, description));
    static const char* const kExtensions[4] = {".vert", ".frag", ".geom", ".comp"};
    // One run over every file: glslangValidator compiles each alone (nothing is linked) and
    // names the file of each error.
    std::string files;
    std::string texts;
    for (size_t i = 0; i < description.mShaders.size(); ++i) {
        const ShaderPackageShaderRecord& record = description.mShaders[i];
        EffectShaderBlobInfo info;
        ASSERT_TRUE(EffectShaderBlob::Read(contents + record.mOffset, record.mSize, record.mKind, info));
        ASSERT_TRUE(info.mbOurCode);
        const fs::path source =
            scratch / ("shader" + std::to_string(i) + kExtensions[std::min(record.mKind, 3u)]);
        std::ofstream(source, std::ios::binary).write(info.mpText, info.mTextSize);
        files += " '" + source.string() + "'";
        texts += source.string() + ":\n" + std::string(info.mpText, info.mTextSize) + "\n";
        ++checked;
    }
    // The validator's own limits, but for the texture units: the engine's texture parameters
    // (ids 61 to 151) take units 0 to 90 and its buffers read as texel buffers (ids 30 to 60)
    // units 91 to 121, past the validator's default of 80 combined units.
    const fs::path limits = scratch / "limits.conf";
    const std::string dump = std::string(ENGINE_GLSLANG_VALIDATOR) + " -c > '" + limits.string() + "'";
    ASSERT_EQ(std::system(dump.c_str()), 0);
    std::string config = ReadLog(limits);
    const std::string combined = "MaxCombinedTextureImageUnits ";
    const size_t at = config.find(combined);
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, config.find('\n', at) - at, combined + "122");
    std::ofstream(limits, std::ios::binary | std::ios::trunc) << config;
    const fs::path log = scratch / "glslang.log";
    const std::string command = std::string(ENGINE_GLSLANG_VALIDATOR) + " '" + limits.string() + "'" + files +
                                " > '" + log.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadLog(log) << texts;
}

class ShaderPackageGlslTest : public testing::Test {
protected:
    // The effect tables, as the engine's start-up builds them: reading a package asks them
    // which effects are compute effects.
    static void SetUpTestSuite() { EffectTables::Initialize(); }
    void SetUp() override {
        // A folder of this run's own: test programs run side by side must not share one.
        std::string pattern = (fs::path(testing::TempDir()) / "glsl-check-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mScratch = pattern;
    }
    void TearDown() override { fs::remove_all(mScratch); }
    fs::path mScratch;
};

TEST_F(ShaderPackageGlslTest, TheTestPackagesShadersCompile) {
    int32_t checked = 0;
    ValidatePackage(ENGINE_TEST_SHADER_PACKAGE, mScratch, checked);
    EXPECT_EQ(checked, 2);
}

// The engine's effects package: the mesh vertex stage and the two unlit pixel stages; the simple
// utility effects' four vertex and six pixel stages; the copy's two stages; the pixel stages of the
// final resolve, the colour merge, the seven final colour variants (the post material's tint among
// them) and the multisampled scene resolve; the glow prepare, blur and composite and the
// multisampled resolve; the text pixel stage; the decal box's vertex stage and the decal G-buffer,
// emissive and glow pixel stages; the mesh G-buffer and glow pixel stages and the G-buffer resolve's two
// (single-sampled and multisampled); the movie's two stages; the temporal resolve's two pixel
// stages (single-sampled and multisampled); the sun shafts' three (threshold, blur and composite);
// the lit mesh's vertex stage, its four pixel stages, its two deferred pixel stages (the deferred
// quality's key light scaled by the deferred shadows), its pixel stage of the key light scaled by
// them, its two pixel stages of the object's own light block and its G-buffer pixel stage; the
// deferred shadows' colourless pixel stage, the point and spot light volumes' vertex stages, the
// apply passes' eighteen pixel stages (point, spot, directional and fading directional, each from
// a map or an atlas layer, and the static/dynamic blend from maps, each plain or modulated), the
// shadow trace's eight (alone and with ambient occlusion of three sizes, each also multisampled)
// and the deferred shadow filters' two (shadows alone, and with the deferred light); the deferred
// lighting's compute stages (full and quarter size), the deferred light filter's pixel stage and
// the light clustering's compute stage;
// the depth of field's prepare and its six blurs (combined and separate near and far, each
// horizontal and vertical), the final colour's six depth-of-field variants (alone, with the
// levels, and with the levels and the post material's tint, each without and with the bokeh
// sprites), bokeh's eight (the argument clear, the sprite compute writing triangles and the one
// writing points, the sprites' vertex stages for triangles and for points, the points' geometry
// stage, the pixel stage without and with chromatic aberration) and the depth reduction's four (the first
// level of 8 x 8 and 16 x 16 groups, the further and the final level); the particles' six vertex stages
// (plain, along the axis, turned in 3D, each also for strips) and three pixel stages (the sheet, the sheet
// blending its frames, the material's colour), and the lit particles' six vertex stages of the same kinds
// and four pixel stages (the light grid's lights or the object's own, each without and with the frames
// blended); the EVSM conversion's twelve compute stages (linear or not, no, 3 x 3 or 9 x 9 blur,
// one depth map or two); the mesh shadow map's two vertex stages (one view's map, the cascades'
// instanced rows), the depth copy's pixel stage and the cascades' three compute stages (splits,
// cascade boxes, shadow-caster culling); the shadow filter's four pixel stages (the resolve, with
// and without history, and the horizontal and vertical blurs); the G-buffer down-sample's pixel
// stage.
TEST_F(ShaderPackageGlslTest, TheEffectsPackagesShadersCompile) {
    int32_t checked = 0;
    ValidatePackage(ENGINE_EFFECTS_SHADER_PACKAGE, mScratch, checked);
    EXPECT_EQ(checked, 147 + 6 + 4 + 1);
}

// The mesh's shadow-map passes (SceneShadowMap) claim the depth fields of the draw's state: depth
// test and depth write on, less-equal. The mesh's draw state leaves depth writes to its main draw,
// so without the claim every map would stay as cleared.
TEST_F(ShaderPackageGlslTest, TheMeshShadowMapPassesWriteDepth) {
    const std::vector<uint8_t> bytes = ReadPackageBytes(ENGINE_EFFECTS_SHADER_PACKAGE);
    ASSERT_GT(bytes.size(), 12u);
    const uint8_t* contents = bytes.data() + 12;
    const uint64_t contentsSize = bytes.size() - 12;
    ShaderPackageHeader header;
    ASSERT_TRUE(ShaderPackageFormat::ReadHeader(contents, contentsSize, header));
    ASSERT_TRUE(ShaderPackageFormat::CheckHeader(header, contentsSize));
    ShaderPackageDescription description;
    ASSERT_TRUE(ShaderPackageFormat::ParseBlock(header, contents + 20, header.mBlockEnd - 20, contentsSize,
                                                &K4EffectCacheTables::IsComputeEffect, description));
    K4RenderStateBlock mask;
    K4RenderStateBlock wanted;
    RenderStateFields::SetField(&mask.mData[0], eRenderState_DepthTest, 1);
    RenderStateFields::SetField(&mask.mData[0], eRenderState_DepthWrite, 1);
    RenderStateFields::SetField(&mask.mData[0], eRenderState_DepthFunc, 7);
    RenderStateFields::SetField(&wanted.mData[0], eRenderState_DepthTest, 1);
    RenderStateFields::SetField(&wanted.mData[0], eRenderState_DepthWrite, 1);
    RenderStateFields::SetField(&wanted.mData[0], eRenderState_DepthFunc, 3);
    int32_t passes = 0;
    for (const ShaderPackageProgram& program : description.mPrograms) {
        if (program.mEffectType != eEffectType_SceneShadowMap) {
            continue;
        }
        for (const ShaderPackagePass& pass : program.mPasses) {
            ++passes;
            // A draw whose depth fields are all off comes out with the pass's.
            K4RenderStateBlock draw;
            K4RenderStateBlock source;
            K4RenderStateBlock claimed;
            for (int32_t w = 0; w < 3; ++w) {
                source.mData[w] = pass.mRenderState[w];
                claimed.mData[w] = pass.mRenderStateMask[w];
                EXPECT_EQ(claimed.mData[w] & mask.mData[w], mask.mData[w]) << "word " << w;
            }
            const K4RenderStateBlock merged = RenderStateFields::Merge(draw, source, claimed);
            for (int32_t w = 0; w < 3; ++w) {
                EXPECT_EQ(merged.mData[w] & mask.mData[w], wanted.mData[w]) << "word " << w;
            }
        }
    }
    EXPECT_EQ(passes, 20);
}

// The OpenGL back end's test packages: a vertex and a pixel stage each.
TEST_F(ShaderPackageGlslTest, TheOpenGLTestPackagesShadersCompile) {
    for (const char* path : {ENGINE_TEST_GL_SHADER_PACKAGE, ENGINE_TEST_GL_QUAD_PACKAGE}) {
        int32_t checked = 0;
        ValidatePackage(path, mScratch, checked);
        EXPECT_EQ(checked, 2) << path;
    }
}

TEST_F(ShaderPackageGlslTest, EveryFixedConstantBufferBlockAndItsMacrosCompile) {
    std::ostringstream manifest;
    int32_t buffers = 0;
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(id);
        if (desc.mSize <= 0) {
            continue;
        }
        // Each constant is used as an expression statement, so every macro is compiled
        // whatever its type; arrays are read at their last element.
        std::ostringstream shader;
        shader << "#version 450\n#pragma k4_constants " << desc.mpName
               << "\nlayout(location = 0) out vec4 oColor;\nvoid main() {\n    oColor = vec4(0.0);\n";
        int32_t first = 0;
        int32_t count = 0;
        EffectConstantGetBufferRange(id, first, count);
        for (int32_t index = first; index < first + count; ++index) {
            const EffectConstantDesc& constant = EffectConstantGetDesc(index);
            std::string name = constant.mpName;
            while (!name.empty() && name.back() == ' ') {
                name.pop_back();
            }
            shader << "    " << name;
            if (constant.mArrayLength > 0) {
                shader << "(" << constant.mArrayLength - 1 << ")";
            }
            shader << ";\n";
        }
        shader << "}\n";
        const std::string file = "buffer" + std::to_string(id) + ".frag";
        std::ofstream(mScratch / file) << shader.str();
        manifest << "shader s" << id << " pixel " << file << "\n";
        manifest << "program 8 0 0 0 " << id << " 0\npass - s" << id << " -\n";
        ++buffers;
    }
    EXPECT_EQ(buffers, 28);
    std::ofstream(mScratch / "buffers.manifest") << manifest.str();
    const fs::path package = mScratch / "buffers.k4fxpack";
    const fs::path log = mScratch / "tool.log";
    const std::string command = std::string(ENGINE_SHADER_PACKAGE_TOOL) + " '" +
                                (mScratch / "buffers.manifest").string() + "' '" + package.string() +
                                "' > '" + log.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadLog(log);
    int32_t checked = 0;
    ValidatePackage(package, mScratch, checked);
    EXPECT_EQ(checked, buffers);
}

} // namespace glsl_check
