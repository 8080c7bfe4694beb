// A program of a package the shader package tool wrote, made on the OpenGL device through the
// effect layer's shader and program records and drawn through the platform context with the
// slots those records hold: the tool's binding points and the device's mapping must agree in
// every stage for the constant block and the texture to reach the shaders.
#include "GLTestSupport.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/ShaderPackageFormat.h"

#include <fstream>
#include <iterator>

namespace {

using gltest::GLDeviceTest;
using gltest::Rgba8;

// The ids the package's shaders declare: the constant block at binding 5, the texture at
// unit 9 (parameter 61 + 9).
constexpr uint32_t kPackageColourBlock = 5;
constexpr uint32_t kPackageTexture = 70;

class GLPackageTest : public GLDeviceTest {
protected:
    void TearDown() override {
        if (GFXPlatformContext::Get() != nullptr) {
            GFXPlatformContext::Get()->UnbindAll();
            GFXPlatformContext::Destroy();
        }
        mVertex.reset();
        mPixel.reset();
        GLDeviceTest::TearDown();
    }

    // Reads the package and makes the shaders of its first program's first pass.
    void MakeProgram() {
        std::ifstream file(ENGINE_TEST_GL_SHADER_PACKAGE, std::ios::binary);
        mBytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // The container the tool writes: "CVCN", the 64-bit contents size, the contents.
        ASSERT_GT(mBytes.size(), 12u);
        const uint8_t* contents = mBytes.data() + 12;
        const uint64_t contentsSize = mBytes.size() - 12;
        ShaderPackageHeader header;
        ASSERT_TRUE(ShaderPackageFormat::ReadHeader(contents, contentsSize, header));
        ASSERT_TRUE(ShaderPackageFormat::CheckHeader(header, contentsSize));
        ShaderPackageDescription description;
        ASSERT_TRUE(ShaderPackageFormat::ParseBlock(
            header, contents + 20, header.mBlockEnd - 20, contentsSize, [](uint32_t) { return false; },
            description));
        ASSERT_EQ(description.mPrograms.size(), 1u);
        const ShaderPackagePass& pass = description.mPrograms[0].mPasses.at(0);
        std::unique_ptr<EffectShader>* shaders[2] = {&mVertex, &mPixel};
        for (int32_t stage = 0; stage < 2; ++stage) {
            const ShaderPackageShaderRecord& record = description.mShaders.at(pass.mShaders[stage]);
            *shaders[stage] =
                EffectShader::Create(&Device(), record.mKind, contents + record.mOffset, record.mSize);
            ASSERT_NE(*shaders[stage], nullptr) << "stage " << stage;
        }
        mpProgram = std::make_unique<EffectProgram>(mVertex.get(), mPixel.get(), nullptr);
    }

    // The slots of one id, as draw execution copies them from the program.
    GFXParameterSlots SlotsOf(uint32_t id) const {
        const EffectProgramBinding& b = mpProgram->GetBinding(id);
        GFXParameterSlots slots;
        slots.mSizeWords[0] = b.mVertexSize;
        slots.mSlot[0] = b.mVertexSlot;
        slots.mSamplerSlot[0] = b.mVertexSamplerSlot;
        slots.mSizeWords[1] = b.mPixelSize;
        slots.mSlot[1] = b.mPixelSlot;
        slots.mSamplerSlot[1] = b.mPixelSamplerSlot;
        slots.mWritable[1] = b.mPixelWritable;
        return slots;
    }

    std::vector<uint8_t> mBytes;
    std::unique_ptr<EffectShader> mVertex;
    std::unique_ptr<EffectShader> mPixel;
    std::unique_ptr<EffectProgram> mpProgram;
};

TEST_F(GLPackageTest, AToolWrittenProgramDrawsItsConstantsAndTexture) {
    MakeProgram();
    ASSERT_NE(mpProgram, nullptr);
    // Both stages read the block at its id; the pixel stage reads the texture at unit 9.
    const GFXParameterSlots colour = SlotsOf(kPackageColourBlock);
    EXPECT_EQ(colour.mSlot[0], kPackageColourBlock);
    EXPECT_EQ(colour.mSlot[1], kPackageColourBlock);
    EXPECT_EQ(colour.mSizeWords[0], 8u);
    const GFXParameterSlots texture = SlotsOf(kPackageTexture);
    EXPECT_EQ(texture.mSlot[0], GFXParameterSlots::kNone);
    EXPECT_EQ(texture.mSlot[1], 9u);
    EXPECT_EQ(texture.mSamplerSlot[1], 9u);

    // A 2 x 2 pattern with a texel of each primary and one grey.
    const Rgba8 pattern[4] = {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 120, 255}, {40, 40, 40, 255}};
    GFXTextureDesc desc;
    desc.mWidth = 2;
    desc.mHeight = 2;
    desc.mBindFlags = eGFXBind_ShaderResource;
    desc.mUsage = GFXUsage::Immutable;
    const GFXSubresourceData data{pattern, 8, 16};
    GFXTexture patternTexture = Device().CreateTexture(desc, &data);
    ASSERT_TRUE(patternTexture);
    GFXView patternView = Device().CreateTextureView(patternTexture, GFXViewDesc{});
    GFXSamplerDesc samplerDesc;
    samplerDesc.mFilter = 0;
    GFXSampler sampler = Device().CreateSampler(samplerDesc);
    ASSERT_TRUE(patternView && sampler);

    Target target = MakeTarget();
    GFXPlatformContext::Create(&Device());
    GFXPlatformContext& context = *GFXPlatformContext::Get();
    context.SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    context.SetProgram(mVertex->GetShader(), mPixel->GetShader(), {});
    // uColour (added to every texel), then uPlace.x = 1: without the block in the vertex
    // stage the triangle collapses and the target keeps its clear colour.
    const float constants[8] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    float tinted[8];
    std::memcpy(tinted, constants, sizeof(tinted));
    tinted[1] = 20.0f / 255.0f;
    const float clear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* const blocks[2] = {constants, tinted};
    for (const float* block : blocks) {
        Device().ClearRenderTarget(target.mView, clear);
        EXPECT_TRUE(context.UploadUniformBlock(colour, block, sizeof(constants)));
        EXPECT_TRUE(context.BindTexture(texture, patternView, {}, sampler));
        GFXDrawRecord draw;
        draw.mPrimitiveType = 4;
        draw.mCount = 3;
        context.Draw(draw);
        const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
        ASSERT_EQ(pixels.size(), size_t{kSize} * kSize);
        const uint8_t green = block == tinted ? 20 : 0;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                Rgba8 expected = pattern[(y & 1) * 2 + (x & 1)];
                expected.g = static_cast<uint8_t>(expected.g + green);
                ASSERT_TRUE(gltest::Near(pixels[y * kSize + x], expected, 1))
                    << "pixel " << x << ", " << y << " tint " << int{green} << ": "
                    << int{pixels[y * kSize + x].r} << " " << int{pixels[y * kSize + x].g} << " "
                    << int{pixels[y * kSize + x].b} << " " << int{pixels[y * kSize + x].a};
            }
        }
    }
    context.UnbindAll();
    Device().Release(sampler);
    Device().Release(patternView);
    Device().Release(patternTexture);
}

} // namespace
