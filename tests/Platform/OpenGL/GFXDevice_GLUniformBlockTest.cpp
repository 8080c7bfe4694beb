// The uniform blocks the shader package tool writes for the fixed constant buffers, as the
// driver lays them out: the tool writes a pixel shader per buffer, the test links each alone
// and asks the driver (through program interface queries) where the block's words lie. Every
// constant of the engine's layout table must sit at its word offset x 4 bytes, which holds
// when the block's one member starts at offset 0 with an array stride of 16 bytes and the
// block holds all the buffer's words.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "GLTestSupport.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectShaderBlob.h"
#include "Render/Effects/ShaderPackageFormat.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using gltest::GLDeviceTest;

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The GLSL texts of the package at path, in the order of its shader records.
std::vector<std::string> PackageTexts(const fs::path& path) {
    const std::string bytes = ReadText(path);
    std::vector<std::string> texts;
    // The tool's container: "CVCN", the 64-bit contents size, the contents.
    if (bytes.size() <= 12) {
        return texts;
    }
    const auto* contents = reinterpret_cast<const uint8_t*>(bytes.data()) + 12;
    const uint64_t contentsSize = bytes.size() - 12;
    ShaderPackageHeader header;
    ShaderPackageDescription description;
    if (!ShaderPackageFormat::ReadHeader(contents, contentsSize, header) ||
        !ShaderPackageFormat::CheckHeader(header, contentsSize) ||
        !ShaderPackageFormat::ParseBlock(
            header, contents + 20, header.mBlockEnd - 20, contentsSize, [](uint32_t) { return false; },
            description)) {
        return texts;
    }
    for (const ShaderPackageShaderRecord& record : description.mShaders) {
        EffectShaderBlobInfo info;
        if (!EffectShaderBlob::Read(contents + record.mOffset, record.mSize, record.mKind, info)) {
            return {};
        }
        texts.emplace_back(info.mpText, info.mTextSize);
    }
    return texts;
}

class GLUniformBlockTest : public GLDeviceTest {
protected:
    static void SetUpTestSuite() { EffectParameterTableInitialize(); }
};

TEST_F(GLUniformBlockTest, EveryConstantLiesAtItsWordOffsetInTheDriversLayout) {
    // One pixel shader per fixed constant buffer, reading the block's last words (std140 keeps
    // every member of the block active).
    const fs::path scratch = fs::path(testing::TempDir()) / ("gl-blocks-" + std::to_string(std::rand()));
    fs::remove_all(scratch);
    ASSERT_TRUE(fs::create_directories(scratch));
    std::ostringstream manifest;
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(id);
        if (desc.mSize <= 0) {
            continue;
        }
        const std::string name = desc.mpName;
        const int32_t vectors = (desc.mSize + 3) / 4;
        std::ofstream(scratch / ("buffer" + std::to_string(id) + ".frag"))
            << "#version 450\n#pragma k4_constants " << name
            << "\nlayout(location = 0) out vec4 oColor;\nvoid main() { oColor = vec4(" << name << "_words["
            << vectors - 1 << "]); }\n";
        manifest << "shader s" << id << " pixel buffer" << id << ".frag\n";
        manifest << "program 8 0 0 0 " << id << " 0\npass - s" << id << " -\n";
        ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), 28u);
    std::ofstream(scratch / "buffers.manifest") << manifest.str();
    const fs::path package = scratch / "buffers.k4fxpack";
    const fs::path log = scratch / "tool.log";
    const std::string command = std::string(ENGINE_SHADER_PACKAGE_TOOL) + " '" +
                                (scratch / "buffers.manifest").string() + "' '" + package.string() + "' > '" +
                                log.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(log);
    const std::vector<std::string> texts = PackageTexts(package);
    fs::remove_all(scratch);
    ASSERT_EQ(texts.size(), ids.size());

    Device().Flush(); // the device's context is current on this thread from here on
    for (size_t s = 0; s < ids.size(); ++s) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(ids[s]);
        const std::string name = desc.mpName;
        SCOPED_TRACE(name);
        const char* source = texts[s].c_str();
        const GLuint program = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &source);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE) << texts[s];

        const GLuint block = glGetProgramResourceIndex(program, GL_UNIFORM_BLOCK, ("K4_" + name).c_str());
        ASSERT_NE(block, GL_INVALID_INDEX);
        const GLenum blockProperties[] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE, GL_NUM_ACTIVE_VARIABLES};
        GLint blockValues[3] = {};
        glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, block, 3, blockProperties, 3, nullptr, blockValues);
        EXPECT_EQ(blockValues[0], ids[s]);
        EXPECT_GE(blockValues[1], desc.mSize * 4);
        EXPECT_EQ(blockValues[2], 1);

        const GLuint member = glGetProgramResourceIndex(program, GL_UNIFORM, (name + "_words[0]").c_str());
        ASSERT_NE(member, GL_INVALID_INDEX);
        const GLenum memberProperties[] = {GL_BLOCK_INDEX, GL_OFFSET, GL_ARRAY_STRIDE, GL_ARRAY_SIZE};
        GLint memberValues[4] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, member, 4, memberProperties, 4, nullptr, memberValues);
        EXPECT_EQ(memberValues[0], static_cast<GLint>(block));
        EXPECT_EQ(memberValues[1], 0);
        EXPECT_EQ(memberValues[2], 16);
        EXPECT_EQ(memberValues[3], (desc.mSize + 3) / 4);

        // Each constant's macro reads word w as element w / 4, component w % 4: its bytes in
        // the driver's layout against the table's offset.
        int32_t first = 0;
        int32_t count = 0;
        EffectConstantGetBufferRange(ids[s], first, count);
        for (int32_t index = first; index < first + count; ++index) {
            const int32_t word = EffectConstantGetDesc(index).mOffset;
            const int32_t driverBytes = memberValues[1] + (word / 4) * memberValues[2] + (word % 4) * 4;
            EXPECT_EQ(driverBytes, word * 4) << EffectConstantGetDesc(index).mpName;
            EXPECT_LT(word, desc.mSize) << EffectConstantGetDesc(index).mpName;
        }
        glDeleteProgram(program);
    }
}

} // namespace
