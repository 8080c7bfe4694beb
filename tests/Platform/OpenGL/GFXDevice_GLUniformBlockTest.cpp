// The uniform blocks and constant macros the shader package tool writes for the fixed constant
// buffers, read by the driver: the test fills each buffer so that word i holds a value of its
// own, runs compute shaders that read every constant through its macro (every element of
// short arrays, the first, second and last of long ones) and write the words they got, and
// checks each against the engine's layout table: component c of element e of a constant at
// word offset w must be the buffer's word w + e x (words per element) + c, read as the
// constant's value type. The driver's own view of each block (binding, member offset and
// stride) is checked beside it.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "GLTestSupport.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectShaderBlob.h"
#include "Render/Effects/ShaderPackageFormat.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using gltest::GLDeviceTest;

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The GLSL texts of the package at path, in the order of its shader records; every program of
// the package is a compute program.
std::vector<std::string> ComputePackageTexts(const fs::path& path) {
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
            header, contents + 20, header.mBlockEnd - 20, contentsSize, [](uint32_t) { return true; },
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

// The word the test's buffers hold at index i: the bits of the float i + 1, a normal float (a
// denormal could be flushed on its way through a float) that also survives int and uint
// conversions unchanged (below 2^31).
uint32_t UniformPatternWord(int32_t i) {
    const float value = static_cast<float>(i + 1);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// GLSL functions writing a value's words after its value type code: Put(at, value) stores
// the type at oWords[at] and the value's bits from oWords[at + 1] on.
std::string UniformPutFunctions() {
    struct Shape {
        const char* mType;
        int32_t mCode;
        int32_t mWords;
        const char* mBits; // GLSL turning component "x" into uint bits
    };
    static const Shape kShapes[] = {
        {"float", eEffectValueType_Float, 1, "floatBitsToUint(x)"},
        {"vec2", eEffectValueType_Float2, 2, "floatBitsToUint(x)"},
        {"vec3", eEffectValueType_Float3, 3, "floatBitsToUint(x)"},
        {"vec4", eEffectValueType_Float4, 4, "floatBitsToUint(x)"},
        {"int", eEffectValueType_Int, 1, "uint(x)"},
        {"ivec2", eEffectValueType_Int2, 2, "uint(x)"},
        {"ivec3", eEffectValueType_Int3, 3, "uint(x)"},
        {"ivec4", eEffectValueType_Int4, 4, "uint(x)"},
        {"uint", eEffectValueType_UInt, 1, "(x)"},
        {"uvec2", eEffectValueType_UInt2, 2, "(x)"},
        {"uvec3", eEffectValueType_UInt3, 3, "(x)"},
        {"uvec4", eEffectValueType_UInt4, 4, "(x)"},
    };
    std::string text;
    for (const Shape& shape : kShapes) {
        text += "void Put(uint at, " + std::string(shape.mType) +
                " v) {\n    oWords[at] = " + std::to_string(shape.mCode) + "u;\n";
        for (int32_t c = 0; c < shape.mWords; ++c) {
            std::string component = shape.mWords == 1 ? "v" : "v[" + std::to_string(c) + "]";
            std::string bits = shape.mBits;
            bits.replace(bits.find('x'), 1, component);
            text += "    oWords[at + " + std::to_string(c + 1) + "u] = " + bits + ";\n";
        }
        text += "}\n";
    }
    text += "void Put(uint at, mat4 v) {\n    oWords[at] = " + std::to_string(eEffectValueType_Float4x4) +
            "u;\n    for (int c = 0; c < 16; ++c) {\n        oWords[at + 1u + uint(c)] = "
            "floatBitsToUint(v[c / 4][c % 4]);\n    }\n}\n";
    return text;
}

// One read the compute shaders make: element mElement of constant mIndex, written at mAt.
struct UniformRead {
    int32_t mIndex = 0;
    int32_t mElement = 0;
    uint32_t mAt = 0;
};

// A shader's worth of constant buffers, the reads it makes and the words they fill.
struct UniformGroup {
    std::vector<int32_t> mBuffers;
    std::vector<UniformRead> mReads;
    uint32_t mWords = 0;
    std::set<std::string> mNames;
};

std::string TrimmedConstantName(const EffectConstantDesc& constant) {
    std::string name = constant.mpName;
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

TEST_F(GLUniformBlockTest, EveryConstantsMacroReadsItsWordsFromTheBuffer) {
    Device().Flush(); // the device's context is current on this thread from here on
    GLint maxBlocks = 0;
    glGetIntegerv(GL_MAX_COMPUTE_UNIFORM_BLOCKS, &maxBlocks);
    ASSERT_GE(maxBlocks, 12);

    // Buffers go into shaders in id order, a new shader when the blocks run out or a constant
    // name is already taken (the light-environment data buffers share names).
    std::vector<UniformGroup> groups;
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(id);
        if (desc.mSize <= 0) {
            continue;
        }
        int32_t first = 0;
        int32_t count = 0;
        EffectConstantGetBufferRange(id, first, count);
        std::vector<std::string> names;
        for (int32_t index = first; index < first + count; ++index) {
            names.push_back(TrimmedConstantName(EffectConstantGetDesc(index)));
        }
        const auto clashes = [&](const UniformGroup& group) {
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& name) { return group.mNames.count(name) != 0; });
        };
        if (groups.empty() || static_cast<GLint>(groups.back().mBuffers.size()) >= maxBlocks ||
            clashes(groups.back())) {
            groups.emplace_back();
        }
        UniformGroup& group = groups.back();
        group.mBuffers.push_back(id);
        group.mNames.insert(names.begin(), names.end());
        for (int32_t index = first; index < first + count; ++index) {
            const EffectConstantDesc& constant = EffectConstantGetDesc(index);
            const int32_t words = EffectValueTypeGetDesc(constant.mValueType).mWords;
            std::set<int32_t> elements = {0};
            if (constant.mArrayLength > 0) {
                elements = {0, std::min(1, constant.mArrayLength - 1), constant.mArrayLength - 1};
                if (constant.mArrayLength <= 4) {
                    for (int32_t e = 0; e < constant.mArrayLength; ++e) {
                        elements.insert(e);
                    }
                }
            }
            for (int32_t element : elements) {
                group.mReads.push_back(UniformRead{index, element, group.mWords});
                group.mWords += 1 + static_cast<uint32_t>(words);
            }
        }
    }
    std::set<int32_t> seen;
    for (const UniformGroup& group : groups) {
        seen.insert(group.mBuffers.begin(), group.mBuffers.end());
    }
    ASSERT_EQ(seen.size(), 28u);
    EXPECT_LE(groups.size(), 4u); // few links: each costs about 100 ms on llvmpipe

    // The compute shaders, written through the package tool so they hold its macros.
    const fs::path scratch = fs::path(testing::TempDir()) / ("gl-blocks-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    ASSERT_TRUE(fs::create_directories(scratch));
    std::ostringstream manifest;
    for (size_t g = 0; g < groups.size(); ++g) {
        std::ostringstream source;
        source << "#version 450\nlayout(local_size_x = 1) in;\n";
        for (int32_t id : groups[g].mBuffers) {
            source << "#pragma k4_constants " << EffectParameterGetDesc(id).mpName << "\n";
        }
        source << "layout(std430, binding = 0) buffer UniformReads { uint oWords[]; };\n"
               << UniformPutFunctions() << "void main() {\n";
        for (const UniformRead& read : groups[g].mReads) {
            const EffectConstantDesc& constant = EffectConstantGetDesc(read.mIndex);
            source << "    Put(" << read.mAt << "u, " << TrimmedConstantName(constant);
            if (constant.mArrayLength > 0) {
                source << "(" << read.mElement << ")";
            }
            source << ");\n";
        }
        source << "}\n";
        std::ofstream(scratch / ("group" + std::to_string(g) + ".comp")) << source.str();
        manifest << "shader c" << g << " compute group" << g << ".comp\n";
        manifest << "program 8 0 0 0 " << g << " 0 compute\ncomputepass 1 1 1 c" << g << "\n";
    }
    std::ofstream(scratch / "buffers.manifest") << manifest.str();
    const fs::path package = scratch / "buffers.k4fxpack";
    const fs::path log = scratch / "tool.log";
    const std::string command = std::string(ENGINE_SHADER_PACKAGE_TOOL) + " '" +
                                (scratch / "buffers.manifest").string() + "' '" + package.string() + "' > '" +
                                log.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(log);
    const std::vector<std::string> texts = ComputePackageTexts(package);
    fs::remove_all(scratch);
    ASSERT_EQ(texts.size(), groups.size());

    // Every buffer filled with its pattern and bound at its id.
    std::vector<GLuint> buffers(kEffectParameterConstantBufferCount, 0);
    for (int32_t id : seen) {
        const int32_t words = (EffectParameterGetDesc(id).mSize + 3) / 4 * 4;
        std::vector<uint32_t> pattern(static_cast<size_t>(words));
        for (int32_t i = 0; i < words; ++i) {
            pattern[static_cast<size_t>(i)] = UniformPatternWord(i);
        }
        glCreateBuffers(1, &buffers[static_cast<size_t>(id)]);
        glNamedBufferStorage(buffers[static_cast<size_t>(id)], words * 4, pattern.data(), 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(id), buffers[static_cast<size_t>(id)]);
    }

    for (size_t g = 0; g < groups.size(); ++g) {
        const UniformGroup& group = groups[g];
        SCOPED_TRACE("shader " + std::to_string(g));
        const char* source = texts[g].c_str();
        const GLuint program = glCreateShaderProgramv(GL_COMPUTE_SHADER, 1, &source);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            std::string info(static_cast<size_t>(std::max(length, 1)), '\0');
            glGetProgramInfoLog(program, length, nullptr, info.data());
            glDeleteProgram(program);
            FAIL() << info << texts[g];
        }

        // The driver's view of each block: bound at the buffer's id, one uvec4 array from
        // offset 0 with a stride of 16 bytes, covering all the buffer's words.
        for (int32_t id : group.mBuffers) {
            const EffectParameterDesc& desc = EffectParameterGetDesc(id);
            const std::string name = desc.mpName;
            SCOPED_TRACE(name);
            const GLuint block = glGetProgramResourceIndex(program, GL_UNIFORM_BLOCK, ("K4_" + name).c_str());
            ASSERT_NE(block, GL_INVALID_INDEX);
            const GLenum blockProperties[] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE};
            GLint blockValues[2] = {};
            glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, block, 2, blockProperties, 2, nullptr,
                                   blockValues);
            EXPECT_EQ(blockValues[0], id);
            EXPECT_GE(blockValues[1], desc.mSize * 4);
            const GLuint member =
                glGetProgramResourceIndex(program, GL_UNIFORM, (name + "_words[0]").c_str());
            ASSERT_NE(member, GL_INVALID_INDEX);
            const GLenum memberProperties[] = {GL_BLOCK_INDEX, GL_OFFSET, GL_ARRAY_STRIDE};
            GLint memberValues[3] = {};
            glGetProgramResourceiv(program, GL_UNIFORM, member, 3, memberProperties, 3, nullptr,
                                   memberValues);
            EXPECT_EQ(memberValues[0], static_cast<GLint>(block));
            EXPECT_EQ(memberValues[1], 0);
            EXPECT_EQ(memberValues[2], 16);
        }

        // Run it once; words no read writes keep a marker no read produces.
        std::vector<uint32_t> got(group.mWords, 0xFFFFFFFFu);
        GLuint output = 0;
        glCreateBuffers(1, &output);
        glNamedBufferStorage(output, static_cast<GLsizeiptr>(got.size() * 4), got.data(), 0);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, output);
        glUseProgram(program);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glGetNamedBufferSubData(output, 0, static_cast<GLsizeiptr>(got.size() * 4), got.data());
        glUseProgram(0);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        glDeleteBuffers(1, &output);
        glDeleteProgram(program);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        for (const UniformRead& read : group.mReads) {
            const EffectConstantDesc& constant = EffectConstantGetDesc(read.mIndex);
            const int32_t words = EffectValueTypeGetDesc(constant.mValueType).mWords;
            const int32_t start = constant.mOffset + read.mElement * words;
            SCOPED_TRACE(std::string(constant.mpName) + " element " + std::to_string(read.mElement));
            EXPECT_EQ(got[read.mAt], static_cast<uint32_t>(constant.mValueType)) << "the macro's value type";
            EXPECT_LE(start + words, EffectParameterGetDesc(constant.mBufferId).mSize);
            for (int32_t c = 0; c < words; ++c) {
                EXPECT_EQ(got[read.mAt + 1 + static_cast<uint32_t>(c)], UniformPatternWord(start + c))
                    << "component " << c << " should be word " << start + c;
            }
        }
    }
    for (int32_t id : seen) {
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(id), 0);
        glDeleteBuffers(1, &buffers[static_cast<size_t>(id)]);
    }
}

} // namespace
