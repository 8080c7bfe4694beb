// Views with explicit formats (the stencil and depth of a depth-stencil texture, a 32-bit
// integer view of an RGBA8 texture, raw buffer words), view reference counts, border colours,
// depth clip, staging maps the CPU fills in place and typed unordered-access support, on the
// OpenGL back end.
#include "GLTestSupport.h"

namespace {

using gltest::GLDeviceTest;
using gltest::Rgba8;

// Adds one checked buffer factory to the GL device fixture. The tests put resources into the
// device's slots, draw or dispatch, and compare what they read back with values worked out by
// hand. View formats are passed as plain numbers in mViewFormat. Calls the device must reject show
// up either as a handle that tests false or as an entry in mFaults, depending on the call.
class GLViewAndStateTest : public GLDeviceTest {
protected:
    // Makes a buffer of size bytes, filled from data when that is given. A failed creation is
    // reported with EXPECT, because ASSERT cannot be used in a function that returns a value, so
    // the caller carries on with a handle that tests false. Pass raw as true for buffers meant to
    // be viewed as plain words.
    GFXBuffer MakeBuffer(uint64_t size, uint32_t bind, GFXUsage usage, const void* data = nullptr,
                         bool raw = false) {
        GFXBufferDesc desc;
        desc.mByteSize = size;
        desc.mBindFlags = bind;
        desc.mUsage = usage;
        desc.mbRawViews = raw;
        GFXBuffer buffer = Device().CreateBuffer(desc, data);
        EXPECT_TRUE(buffer);
        return buffer;
    }
};

// The pixel shader maps a coordinate t to 2t - 0.5, so the range 0 to 1 becomes -0.5 to 1.5. Only
// the middle half of the target in each direction, t from 0.25 to 0.75, samples the texture
// itself, and everything around it goes through the sampler's border addressing.
TEST_F(GLViewAndStateTest, BorderAddressingReadsTheSamplersBorderColour) {
    // A red texture read over twice its range: the outer ring of the target reads the border.
    static const char* const kPixel = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUV;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2D uTexture;
void main() { oColor = texture(uTexture, vUV * 2.0 - 0.5); }
)";
    GFXTextureDesc desc;
    desc.mWidth = 4;
    desc.mHeight = 4;
    desc.mBindFlags = eGFXBind_ShaderResource;
    std::vector<uint8_t> red(4 * 4 * 4);
    // Steps a texel at a time, four bytes each, and sets only the first and last byte: opaque red,
    // with green and blue left at zero by the vector.
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    GFXSubresourceData data;
    data.mpData = red.data();
    // The rows are tightly packed: 4 texels of 4 bytes make 16 bytes a row, and 4 rows make 64
    // bytes a slice.
    data.mRowPitch = 16;
    data.mSlicePitch = 64;
    GFXTexture texture = Device().CreateTexture(desc, &data);
    GFXView view = Device().CreateTextureView(texture, GFXViewDesc{});
    ASSERT_TRUE(view);
    GFXSamplerDesc samplerDesc;
    samplerDesc.mFilter = 0;
    // The same addressing value goes to all three axes; it is the mode that makes reads outside
    // the texture return mBorderColor. The border differs from red in every channel but alpha, so
    // a clamped or repeated read cannot pass for it.
    samplerDesc.mAddressU = samplerDesc.mAddressV = samplerDesc.mAddressW = 4;
    const float border[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    std::memcpy(samplerDesc.mBorderColor, border, sizeof(border));
    GFXSampler sampler = Device().CreateSampler(samplerDesc);
    ASSERT_TRUE(sampler);

    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, kPixel));
    Device().SetShaderResource(GFXShaderStage::Pixel, 0, view);
    Device().SetSampler(GFXShaderStage::Pixel, 0, sampler);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
    const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    // On a target 16 pixels wide, the corner pixel's centre is at 0.5 / 16 = 0.031, which the
    // shader maps to about -0.44, outside the texture. The border's 0.5 becomes 127.5 of 255, so a
    // tolerance of 1 takes either rounding.
    EXPECT_TRUE(gltest::Near(pixels[0], Rgba8{0, 128, 255, 255}, 1)) << gltest::Describe(pixels[0]);
    EXPECT_TRUE(gltest::Near(pixels[15 * kSize + 15], Rgba8{0, 128, 255, 255}, 1));
    // The pixel just past the centre maps to about 0.56, inside the texture. Red is exactly 255,
    // so no tolerance is needed.
    EXPECT_TRUE(gltest::Near(pixels[8 * kSize + 8], Rgba8{255, 0, 0, 255}, 0))
        << gltest::Describe(pixels[8 * kSize + 8]);
    Device().SetShaderResource(GFXShaderStage::Pixel, 0, {});
}

// Each pass draws two quads at a depth outside the 0 to 1 range, the left half with the default
// raster state and the right half with depth clip off. One readback then shows both behaviours
// side by side.
TEST_F(GLViewAndStateTest, DepthClipOffDrawsWhatLiesBeyondTheNearAndFarPlanes) {
    GFXRasterDesc clamp;
    clamp.mbDepthClip = false;
    const GFXRasterState noClip = Device().CreateRasterState(clamp);
    GFXDepthDesc depthDesc;
    // The depth test is on but passes everything, so the cleared depth of 0.5 cannot reject a
    // quad. A missing quad can then only be due to clipping.
    depthDesc.mbDepthTest = true;
    depthDesc.mDepthCompare = GFXCompare::Always;
    const GFXDepthState always = Device().CreateDepthState(depthDesc);
    Target target = MakeTarget();
    GFXView depth = MakeDepthTarget();
    Device().SetRenderTargets(&target.mView, 1, depth);
    SetFullViewport();
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    const float black[4] = {0, 0, 0, 0};
    // 1.5 lies beyond the far plane and -0.5 in front of the near plane, so both ends of the range
    // are tried.
    for (const float z : {1.5f, -0.5f}) {
        SCOPED_TRACE(z);
        // The clear is repeated in each pass; otherwise the green quad of the first depth would
        // still be there and hide a failure at the second.
        Device().ClearRenderTarget(target.mView, black);
        Device().ClearDepthStencil(depth, 1, 0.5f, 0);
        // Clipped by default: nothing lands.
        Device().SetStates({}, {}, always, 0);
        DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f, z, Rgba8{255, 0, 0, 255});
        // Without depth clip the quad lands, its depth clamped into the range.
        Device().SetStates({}, noClip, always, 0);
        DrawQuad(0.0f, -1.0f, 1.0f, 1.0f, z, Rgba8{0, 255, 0, 255});
        const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
        // Column 4 lies in the left half and column 12 in the right. The left must still hold the
        // clear colour, alpha included, which shows that not even a black quad was drawn.
        EXPECT_TRUE(gltest::Near(pixels[8 * kSize + 4], Rgba8{0, 0, 0, 0}, 0))
            << gltest::Describe(pixels[8 * kSize + 4]);
        EXPECT_TRUE(gltest::Near(pixels[8 * kSize + 12], Rgba8{0, 255, 0, 255}, 0))
            << gltest::Describe(pixels[8 * kSize + 12]);
    }
    // Puts the default states back, since the noClip and always states stay set on the device
    // after the draws.
    Device().SetStates({}, {}, {}, 0);
}

// Clears a depth-stencil texture to known values, reads it through two separate views in a single
// draw, and checks which view formats the device must refuse for such a texture. The whole
// sequence runs once for each combined format.
TEST_F(GLViewAndStateTest, DepthStencilTexturesGiveTheirStencilAndDepthAsViews) {
    // The stencil view reads integers (the stencil in green, as its format names it); the
    // depth view reads the depth.
    static const char* const kPixel = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUV;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform usampler2D uStencil;
layout(binding = 1) uniform sampler2D uDepth;
void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    uvec4 stencil = texelFetch(uStencil, texel, 0);
    oColor = vec4(float(stencil.g) / 255.0, float(stencil.r) / 255.0, texelFetch(uDepth, texel, 0).r, 1.0);
}
)";
    for (const GFXFormat format : {GFXFormat::DepthStencil32, GFXFormat::Depth32F_Stencil8}) {
        SCOPED_TRACE(static_cast<int>(format));
        GFXTextureDesc desc;
        desc.mFormat = format;
        desc.mWidth = kSize;
        desc.mHeight = kSize;
        desc.mBindFlags = eGFXBind_DepthStencil | eGFXBind_ShaderResource;
        GFXTexture texture = Device().CreateTexture(desc, nullptr);
        GFXViewDesc dsv;
        dsv.mKind = GFXViewKind::DepthStencil;
        // The view format numbers come in threes for each texture format: 45, 46 and 47 for
        // DepthStencil32, and 20, 21 and 22 for Depth32F_Stencil8. In each three, the first is the
        // target view, the second reads depth and the third reads stencil.
        dsv.mViewFormat = format == GFXFormat::DepthStencil32 ? 45 : 20;
        GFXView depthTarget = Device().CreateTextureView(texture, dsv);
        ASSERT_TRUE(depthTarget);
        // The flag value 3 clears depth and stencil together, where the depth clip test passes 1
        // for its depth. Both 0.25 and 77 are read back below.
        Device().ClearDepthStencil(depthTarget, 3, 0.25f, 77);
        GFXViewDesc stencilDesc;
        stencilDesc.mViewFormat = format == GFXFormat::DepthStencil32 ? 47 : 22;
        GFXView stencil = Device().CreateTextureView(texture, stencilDesc);
        ASSERT_TRUE(stencil);
        GFXViewDesc depthDesc;
        depthDesc.mViewFormat = format == GFXFormat::DepthStencil32 ? 46 : 21;
        GFXView depth = Device().CreateTextureView(texture, depthDesc);
        ASSERT_TRUE(depth);
        // A 32-bit float depth texture reads its depth through the R32 float view as well.
        if (format == GFXFormat::Depth32F_Stencil8) {
            // Copies the size and bind flags and changes only the format, so the texture differs
            // from the combined one in having no stencil.
            GFXTextureDesc plainDesc = desc;
            plainDesc.mFormat = GFXFormat::Depth32F;
            GFXTexture plain = Device().CreateTexture(plainDesc, nullptr);
            GFXViewDesc r32;
            r32.mViewFormat = 41;
            GFXView plainDepth = Device().CreateTextureView(plain, r32);
            EXPECT_TRUE(plainDepth);
            Device().Release(plainDepth);
            Device().Release(plain);
        }
        // A stencil view cannot be a target, nor can a colour format view a depth texture.
        GFXViewDesc bad = stencilDesc;
        bad.mKind = GFXViewKind::DepthStencil;
        // The format is the one just accepted for reading; only the kind has changed, so the
        // refusal must come from using it as a target.
        EXPECT_FALSE(Device().CreateTextureView(texture, bad));
        // Starts again from a fresh description, so that the target kind set above cannot be what
        // causes the next refusals.
        bad = GFXViewDesc{};
        bad.mViewFormat = 28;
        EXPECT_FALSE(Device().CreateTextureView(texture, bad));
        // The number depends on the texture: 41 was accepted on the plain Depth32F texture above,
        // yet it must be refused on DepthStencil32, so a view format is judged against the texture
        // it is for.
        bad.mViewFormat = format == GFXFormat::DepthStencil32 ? 41 : 56; // no typed read of it
        EXPECT_FALSE(Device().CreateTextureView(texture, bad));

        Target target = MakeTarget();
        Device().SetRenderTargets(&target.mView, 1, {});
        SetFullViewport();
        BindQuadPipeline(Shader(GFXShaderStage::Pixel, kPixel));
        Device().SetShaderResource(GFXShaderStage::Pixel, 0, stencil);
        Device().SetShaderResource(GFXShaderStage::Pixel, 1, depth);
        DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{});
        const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
        // The stencil is expected in both red and green: 77 / 255 written to an 8-bit channel
        // gives 77 again. The depth lands in blue as 0.25 x 255 = 63.75, which rounds to 64. Any
        // pixel would do, as the clear and the quad cover the whole target.
        EXPECT_TRUE(gltest::Near(pixels[5 * kSize + 9], Rgba8{77, 77, 64, 255}, 1))
            << gltest::Describe(pixels[5 * kSize + 9]);
        // Both slots are emptied before the views are released, so no slot still names a released
        // view when the next format starts. The views then go before their texture.
        Device().SetShaderResource(GFXShaderStage::Pixel, 0, {});
        Device().SetShaderResource(GFXShaderStage::Pixel, 1, {});
        Device().Release(stencil);
        Device().Release(depth);
        Device().Release(depthTarget);
        Device().Release(texture);
    }
}

// One work group of four invocations writes one texel each, so a single dispatch fills the 4 x 1
// texture. The result is read back as RGBA8 bytes to show how the integer words were laid out.
TEST_F(GLViewAndStateTest, IntegerViewsWriteWholeWordsIntoAnRGBA8Texture) {
    // A 32-bit unsigned view of an RGBA8 texture, written as an image: each word lands as its
    // four bytes, lowest first.
    static const char* const kCompute = R"(#version 450 core
layout(local_size_x = 4) in;
layout(binding = 0, r32ui) uniform writeonly uimage2D uImage;
void main() {
    uint i = gl_GlobalInvocationID.x;
    imageStore(uImage, ivec2(int(i), 0), uvec4(0x11223344u + i * 0x01010101u));
}
)";
    GFXShader compute = Shader(GFXShaderStage::Compute, kCompute);
    ASSERT_TRUE(compute);
    ASSERT_TRUE(Device().SupportsTypedUnorderedAccess(GFXFormat::RGBA8));
    GFXTextureDesc desc;
    desc.mWidth = 4;
    desc.mHeight = 1;
    desc.mBindFlags = eGFXBind_UnorderedAccess | eGFXBind_ShaderResource;
    GFXTexture texture = Device().CreateTexture(desc, nullptr);
    GFXViewDesc uav;
    uav.mKind = GFXViewKind::UnorderedAccess;
    // The number 42 selects the 32-bit unsigned view, matching the r32ui layout in the shader. The
    // texture itself keeps its own format, and the two fit because both take four bytes a texel.
    uav.mViewFormat = 42;
    GFXView view = Device().CreateTextureView(texture, uav);
    ASSERT_TRUE(view);
    // A 64-bit view of a 32-bit texture is no view at all.
    uav.mViewFormat = 17;
    EXPECT_FALSE(Device().CreateTextureView(texture, uav));
    Device().SetShader(GFXShaderStage::Compute, compute);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 0, view);
    Device().Dispatch(1, 1, 1);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 0, {});
    // Invocation 0 writes 0x11223344, stored as 44 33 22 11. Invocation 1 adds 0x01010101 to get
    // 0x12233445, stored as 45 34 23 12. All four bytes of a word differ, so a swapped channel
    // order would show.
    const std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0x45, 0x34, 0x23, 0x12,
                                           0x46, 0x35, 0x24, 0x13, 0x47, 0x36, 0x25, 0x14};
    EXPECT_EQ(ReadBack(texture, GFXFormat::RGBA8, 4, 1), expected);
}

// Both views start partway into their buffers, so the shader's index 0 means word 4 of the input
// and word 8 of the output. The shader knows nothing of these offsets; they must come from the
// bindings.
TEST_F(GLViewAndStateTest, RawBufferViewsReadAndWriteTheirWordRange) {
    // Reads words through a raw shader-resource view (words 4 to 11 of the input) and writes
    // them plus 100 through a raw unordered view of words 8 to 15 of the output.
    static const char* const kCompute = R"(#version 450 core
layout(local_size_x = 8) in;
layout(std430, binding = 0) readonly buffer Input { uint inputs[]; };
layout(std430, binding = 1) buffer Output { uint outputs[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    outputs[i] = inputs[i] + 100u;
}
)";
    GFXShader compute = Shader(GFXShaderStage::Compute, kCompute);
    ASSERT_TRUE(compute);
    std::vector<uint32_t> input(16);
    for (uint32_t i = 0; i < 16; ++i) {
        input[i] = i * 7;
    }
    GFXBuffer inputBuffer = MakeBuffer(64, eGFXBind_ShaderResource, GFXUsage::Immutable, input.data(), true);
    // The output starts as zeros because the final comparison covers all 16 words, including the
    // eight in front of the view that the shader must leave alone.
    const std::vector<uint32_t> zero(16, 0);
    GFXBuffer output = MakeBuffer(64, eGFXBind_UnorderedAccess, GFXUsage::Default, zero.data(), true);
    GFXViewDesc words;
    words.mViewFormat = 39;
    // Elements are 4-byte words here: first element 4 and count 8 cover bytes 16 to 47 of the 64.
    words.mFirstElement = 4;
    words.mElementCount = 8;
    GFXView inputView = Device().CreateBufferView(inputBuffer, words);
    ASSERT_TRUE(inputView);
    words.mKind = GFXViewKind::UnorderedAccess;
    words.mFirstElement = 8;
    GFXView outputView = Device().CreateBufferView(output, words);
    ASSERT_TRUE(outputView);
    // A word range past the end is refused, and so is one starting off GL's storage
    // alignment (16 bytes on llvmpipe), which no bind could take.
    words.mFirstElement = 12;
    // Elements 12 to 19 would be needed, but the buffer ends at word 15.
    EXPECT_FALSE(Device().CreateBufferView(output, words));
    // Elements 2 to 9 fit in the buffer, so only the starting offset of 8 bytes can be the reason
    // for this refusal.
    words.mFirstElement = 2;
    EXPECT_FALSE(Device().CreateBufferView(output, words));

    Device().SetShader(GFXShaderStage::Compute, compute);
    // Slots 91 and 92 reach the shader as storage bindings 0 and 1.
    Device().SetShaderResource(GFXShaderStage::Compute, 91, inputView);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, outputView);
    Device().Dispatch(1, 1, 1);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, {});
    Device().SetShaderResource(GFXShaderStage::Compute, 91, {});
    std::vector<uint32_t> expected(16, 0);
    for (uint32_t i = 0; i < 8; ++i) {
        // Output word 8 + i comes from input word 4 + i, which holds (4 + i) x 7. For i = 0 that
        // is 28 + 100 = 128 in word 8, and for i = 7 it is 77 + 100 = 177 in word 15.
        expected[8 + i] = (4 + i) * 7 + 100;
    }
    EXPECT_EQ(ReadWords(output, 16), expected);
}

// The input goes through a texel buffer view, which the shader reads with texelFetch, while the
// output is a storage buffer. The view's first element must shift the fetch, as the shader counts
// from 0.
TEST_F(GLViewAndStateTest, TypedBufferViewsTakeTheirFormatFromTheViewFormat) {
    // R32_UINT elements 4 to 7 of a buffer, read as a texture buffer.
    static const char* const kCompute = R"(#version 450 core
layout(local_size_x = 4) in;
layout(binding = 91) uniform usamplerBuffer uInput;
layout(std430, binding = 1) buffer Output { uint outputs[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    outputs[i] = texelFetch(uInput, int(i)).r * 2u;
}
)";
    GFXShader compute = Shader(GFXShaderStage::Compute, kCompute);
    ASSERT_TRUE(compute);
    // The values skip 5, so the last four are 6 to 9 and not simply their index plus one.
    const uint32_t input[8] = {1, 2, 3, 4, 6, 7, 8, 9};
    GFXBuffer inputBuffer = MakeBuffer(sizeof(input), eGFXBind_ShaderResource, GFXUsage::Immutable, input);
    GFXViewDesc typed;
    typed.mViewFormat = 42;
    typed.mFirstElement = 4;
    typed.mElementCount = 4;
    GFXView inputView = Device().CreateBufferView(inputBuffer, typed);
    ASSERT_TRUE(inputView);
    GFXBuffer output = MakeBuffer(16, eGFXBind_UnorderedAccess, GFXUsage::Default);
    GFXViewDesc words;
    words.mKind = GFXViewKind::UnorderedAccess;
    words.mViewFormat = 39;
    GFXView outputView = Device().CreateBufferView(output, words);
    ASSERT_TRUE(outputView);
    Device().SetShader(GFXShaderStage::Compute, compute);
    Device().SetShaderResource(GFXShaderStage::Compute, 91, inputView);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, outputView);
    Device().Dispatch(1, 1, 1);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, {});
    Device().SetShaderResource(GFXShaderStage::Compute, 91, {});
    // Elements 4 to 7 hold 6, 7, 8 and 9, and the shader doubles them. Had the view's offset been
    // ignored, the result would be 2, 4, 6 and 8.
    EXPECT_EQ(ReadWords(output, 4), (std::vector<uint32_t>{12, 14, 16, 18}));
    // Block-compressed and depth view formats make no buffer view.
    typed.mViewFormat = 71;
    // The description still has the element range that was accepted above, so only the new format
    // can cause these two refusals.
    EXPECT_FALSE(Device().CreateBufferView(inputBuffer, typed));
    typed.mViewFormat = 47;
    EXPECT_FALSE(Device().CreateBufferView(inputBuffer, typed));
}

// Gives each of the three inputs its own decimal digit in the result, so a wrong value shows which
// binding failed: hundreds for the storage buffer, tens for the texel buffer and ones for the
// constant block. The second half makes three bad binds and checks the fault each one reports.
TEST_F(GLViewAndStateTest, SlotsAreSharedByTheStagesAndClearingATextureSlotKeepsTheBuffers) {
    // The shader package tool's points: a constant block at its id, a texel buffer at unit 3,
    // storage buffers at bindings 0 and 1 (slots 91 and 92). The constants are bound from the
    // vertex stage and read by the compute shader: a slot is one point for every stage.
    static const char* const kCompute = R"(#version 450 core
layout(local_size_x = 4) in;
layout(std140, binding = 5) uniform Constants { uvec4 uAdd; };
layout(binding = 3) uniform usamplerBuffer uTexels;
layout(std430, binding = 0) readonly buffer Input { uint inputs[]; };
layout(std430, binding = 1) buffer Output { uint outputs[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    outputs[i] = inputs[i] * 100u + texelFetch(uTexels, int(i)).r * 10u + uAdd.x;
}
)";
    GFXShader compute = Shader(GFXShaderStage::Compute, kCompute);
    ASSERT_TRUE(compute);
    // The block holds one uvec4, so the buffer is 16 bytes even though the shader uses only the
    // first component.
    const uint32_t constants[4] = {7, 0, 0, 0};
    GFXBuffer constantBuffer = MakeBuffer(16, eGFXBind_ConstantBuffer, GFXUsage::Immutable, constants);
    const uint32_t texels[4] = {1, 2, 3, 4};
    GFXBuffer texelBuffer = MakeBuffer(16, eGFXBind_ShaderResource, GFXUsage::Immutable, texels);
    GFXViewDesc typed;
    typed.mViewFormat = 42;
    typed.mElementCount = 4;
    GFXView texelView = Device().CreateBufferView(texelBuffer, typed);
    const uint32_t inputs[4] = {5, 6, 7, 8};
    GFXBuffer inputBuffer = MakeBuffer(16, eGFXBind_ShaderResource, GFXUsage::Immutable, inputs, true);
    GFXViewDesc words;
    words.mViewFormat = 39;
    GFXView inputView = Device().CreateBufferView(inputBuffer, words);
    GFXBuffer output = MakeBuffer(16, eGFXBind_UnorderedAccess, GFXUsage::Default, nullptr, true);
    words.mKind = GFXViewKind::UnorderedAccess;
    GFXView outputView = Device().CreateBufferView(output, words);
    ASSERT_TRUE(texelView && inputView && outputView);

    Device().SetShader(GFXShaderStage::Compute, compute);
    Device().SetConstantBuffer(GFXShaderStage::Vertex, 5, constantBuffer, 0, 1);
    Device().SetShaderResource(GFXShaderStage::Compute, 91, inputView);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, outputView);
    // Slot 0 holds a texture-kind view and is then cleared: storage binding 0 (slot 91) stays.
    Device().SetShaderResource(GFXShaderStage::Compute, 0, texelView);
    Device().SetShaderResource(GFXShaderStage::Compute, 0, {});
    // Bound through the pixel stage although the compute shader reads it at unit 3, the same
    // crossing of stages as with the constant buffer.
    Device().SetShaderResource(GFXShaderStage::Pixel, 3, texelView);
    Device().Dispatch(1, 1, 1);
    // The first word is 5 x 100 + 1 x 10 + 7 = 517 and the last is 8 x 100 + 4 x 10 + 7 = 847. If
    // clearing slot 0 had also dropped storage binding 0, the hundreds would be wrong.
    EXPECT_EQ(ReadWords(output, 4), (std::vector<uint32_t>{517, 627, 737, 847}));

    // A structured or raw view at a texture slot, a slot past 127 and a buffer written at a
    // texture slot are faults.
    Device().SetShaderResource(GFXShaderStage::Compute, 3, inputView);
    Device().SetShaderResource(GFXShaderStage::Compute, 128, texelView);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 1, outputView);
    // Each bad call must add exactly one fault, in call order. The count is an ASSERT because the
    // lines after it index the list.
    ASSERT_EQ(mFaults.size(), 3u);
    EXPECT_NE(mFaults[0].find("texture slot"), std::string::npos) << mFaults[0];
    EXPECT_NE(mFaults[1].find("out of range"), std::string::npos) << mFaults[1];
    EXPECT_NE(mFaults[2].find("texture slot"), std::string::npos) << mFaults[2];
    // The faults were provoked on purpose, so they are dropped once checked and do not count in a
    // later look at the list.
    mFaults.clear();
    Device().SetConstantBuffer(GFXShaderStage::Vertex, 5, {}, 0, 0);
    Device().SetShaderResource(GFXShaderStage::Pixel, 3, {});
    Device().SetShaderResource(GFXShaderStage::Compute, 91, {});
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, {});
}

// Covers Write mapping for buffers and then for textures. The mapped memory cannot be trusted to
// have reached the resource until a copy shows it, so each part unmaps, copies to a Default
// resource and compares the bytes read from there.
TEST_F(GLViewAndStateTest, StagingResourcesMapForWritesInPlaceAndOthersDoNot) {
    // A staging buffer keeps what it held where the CPU does not write.
    std::vector<uint8_t> initial(64);
    for (size_t i = 0; i < initial.size(); ++i) {
        initial[i] = static_cast<uint8_t>(i);
    }
    GFXBuffer staging = MakeBuffer(64, 0, GFXUsage::Staging, initial.data());
    GFXMapped mapped;
    ASSERT_TRUE(Device().Map(staging, GFXMapMode::Write, mapped));
    // Overwrites bytes 16 to 23 only. The bytes on both sides must keep the ramp from the creation
    // data, which fails if mapping for Write discards the old contents.
    std::memset(static_cast<uint8_t*>(mapped.mpData) + 16, 0xAB, 8);
    Device().Unmap(staging);
    GFXBuffer plain = MakeBuffer(64, eGFXBind_VertexBuffer, GFXUsage::Default);
    Device().CopyBuffer(plain, staging);
    std::vector<uint8_t> expected = initial;
    std::memset(expected.data() + 16, 0xAB, 8);
    const std::vector<uint32_t> words = ReadWords(plain, 16);
    std::vector<uint8_t> bytes(64);
    // ReadWords gives 16 words; they are copied back to 64 bytes so that a mismatch is reported
    // byte by byte.
    std::memcpy(bytes.data(), words.data(), 64);
    EXPECT_EQ(bytes, expected);
    GFXBuffer dynamic = MakeBuffer(64, eGFXBind_VertexBuffer, GFXUsage::Dynamic);
    // Neither Dynamic nor Default buffers accept the Write mode; in this test only the Staging
    // resources do.
    EXPECT_FALSE(Device().Map(dynamic, GFXMapMode::Write, mapped));
    EXPECT_FALSE(Device().Map(plain, GFXMapMode::Write, mapped));

    // A staging texture filled in place copies up to a GPU texture.
    GFXTextureDesc desc;
    desc.mWidth = 4;
    desc.mHeight = 4;
    desc.mUsage = GFXUsage::Staging;
    desc.mBindFlags = 0;
    GFXTexture upload = Device().CreateTexture(desc, nullptr);
    ASSERT_TRUE(Device().Map(upload, 0, GFXMapMode::Write, mapped));
    std::vector<uint8_t> texels(64);
    for (uint32_t y = 0; y < 4; ++y) {
        // Here x counts bytes, not texels: 4 texels of 4 bytes make 16 a row.
        for (uint32_t x = 0; x < 16; ++x) {
            // The rows hold 0 to 15, 40 to 55, 80 to 95 and 120 to 135. No value repeats, so a
            // shifted or swapped row cannot go unnoticed, and the largest still fits in a byte.
            texels[y * 16 + x] = static_cast<uint8_t>(y * 40 + x);
            // The mapped rows are stepped by the pitch that Map returned, which may be larger than
            // 16, while texels stays tightly packed for the comparison with the readback.
            static_cast<uint8_t*>(mapped.mpData)[y * mapped.mRowPitch + x] = texels[y * 16 + x];
        }
    }
    Device().Unmap(upload, 0);
    desc.mUsage = GFXUsage::Default;
    desc.mBindFlags = eGFXBind_ShaderResource;
    GFXTexture gpu = Device().CreateTexture(desc, nullptr);
    Device().CopyTexture(gpu, upload);
    EXPECT_EQ(ReadBack(gpu, GFXFormat::RGBA8, 4, 4), texels);
}

// The view starts with one reference from its creation. Two AddRef calls make three and two
// Release calls bring it back to one, so the view must still work, and the next Release ends it.
TEST_F(GLViewAndStateTest, ViewsLiveUntilTheirLastReferenceIsReleased) {
    Target target = MakeTarget();
    Device().AddRef(target.mView);
    Device().AddRef(target.mView);
    Device().Release(target.mView);
    Device().Release(target.mView);
    // One reference left: the view still clears its texture.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // Clearing through the view and reading the texture proves that the view is alive, which the
    // absence of faults alone would not.
    Device().ClearRenderTarget(target.mView, green);
    EXPECT_TRUE(gltest::Near(ReadPixels(target.mTexture)[3], Rgba8{0, 255, 0, 255}, 0));
    EXPECT_TRUE(mFaults.empty());
    Device().Release(target.mView);
    // Gone with the last: the handle names nothing now.
    Device().AddRef(target.mView);
    // Using the dead handle must be reported as a single fault naming the call.
    ASSERT_EQ(mFaults.size(), 1u);
    EXPECT_NE(mFaults[0].find("AddRef"), std::string::npos) << mFaults[0];
    mFaults.clear();
}

// Checks the device's answer for each format against a fixed table. Ordinary 8-bit, float and
// integer colour formats are expected to work as images, while the small packed, shared-exponent,
// block-compressed and depth formats are not.
TEST_F(GLViewAndStateTest, TypedUnorderedAccessFollowsImageLoadStoreFormats) {
    struct Case {
        GFXFormat mFormat;
        bool mbSupported;
    };
    const Case cases[] = {
        {GFXFormat::RGBA8, true},     {GFXFormat::ARGB8, true},   {GFXFormat::R32F, true},
        {GFXFormat::RGBA32UI, true},  {GFXFormat::RGBA16F, true}, {GFXFormat::R11G11B10F, true},
        {GFXFormat::RGB565, false},   {GFXFormat::ARGB4, false},  {GFXFormat::RGB9E5F, false},
        {GFXFormat::DXT1, false},     {GFXFormat::BC7, false},    {GFXFormat::DepthStencil32, false},
        {GFXFormat::Depth32F, false},
    };
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so one run lists every format that differs,
        // each by its enum number.
        EXPECT_EQ(Device().SupportsTypedUnorderedAccess(c.mFormat), c.mbSupported)
            << static_cast<int>(c.mFormat);
    }
}

} // namespace
