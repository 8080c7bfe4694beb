// Resource round trips and the remaining draw paths of the OpenGL back end: buffer updates,
// maps and copies read back through staging buffers; every subresource of arrays, cubes,
// volumes and mip chains copied back byte for byte; box updates; dynamic textures; indexed,
// instanced and indirect draws; compute dispatches writing storage buffers and images; typed
// buffer views.
#include "GLTestSupport.h"

#include <numeric>

namespace {

using gltest::GLDeviceTest;
using gltest::Rgba8;

// The fixture adds a buffer read-back to the shared device fixture. The tests below compare whole
// byte vectors, so a wrong offset, a lost range or a swapped subresource shows up as a mismatch.
class GLResourceTest : public GLDeviceTest {
protected:
    // A buffer's bytes, read back through a staging copy.
    std::vector<uint8_t> ReadBuffer(GFXBuffer buffer, uint64_t size) {
        // CopyBuffer is given no range, so size should be the full size of the source buffer, as
        // it is in the calls below. The staging buffer has no bind flags because it is used for
        // nothing but the copy and the map.
        GFXBuffer staging = MakeBuffer(size, 0, GFXUsage::Staging);
        Device().CopyBuffer(staging, buffer);
        GFXMapped mapped;
        std::vector<uint8_t> bytes;
        // A failed map leaves the vector empty, so a caller comparing against its expected bytes
        // sees a mismatch. The bytes are copied out before Unmap because the mapped pointer must
        // not be used after it.
        if (Device().Map(staging, GFXMapMode::Read, mapped)) {
            bytes.assign(static_cast<const uint8_t*>(mapped.mpData),
                         static_cast<const uint8_t*>(mapped.mpData) + size);
            Device().Unmap(staging);
        }
        Device().Release(staging);
        return bytes;
    }
};

// Makes repeatable test bytes that differ by seed. Seed 1 starts at 101 + 7 = 108 and goes on 121,
// 134; seed 2 starts at 209. Since 13 is odd, 256 bytes in a row hold each value once, so data
// shifted by less than 256 bytes does not match.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The arithmetic is unsigned and the cast keeps the low byte, so large indices and seeds
        // wrap: seed 9 gives 916 for the first byte, stored as 148.
        bytes[i] = static_cast<uint8_t>(i * 13u + seed * 101u + 7u);
    }
    return bytes;
}

TEST_F(GLResourceTest, BufferUpdatesMapsAndCopiesRoundTrip) {
    const std::vector<uint8_t> initial = Pattern(256, 1);
    GFXBuffer immutable = MakeBuffer(256, eGFXBind_VertexBuffer, GFXUsage::Immutable, initial.data());
    EXPECT_EQ(ReadBuffer(immutable, 256), initial);

    GFXBuffer plain = MakeBuffer(256, eGFXBind_VertexBuffer, GFXUsage::Default, initial.data());
    const std::vector<uint8_t> middle = Pattern(64, 2);
    // This replaces bytes 96 to 159. The comparison covers all 256 bytes, so it also fails if the
    // update disturbs the 96 bytes on either side.
    Device().UpdateBuffer(plain, 96, middle.data(), middle.size());
    std::vector<uint8_t> expected = initial;
    std::copy(middle.begin(), middle.end(), expected.begin() + 96);
    EXPECT_EQ(ReadBuffer(plain, 256), expected);

    GFXBuffer dynamic = MakeBuffer(256, eGFXBind_ConstantBuffer, GFXUsage::Dynamic);
    GFXMapped mapped;
    // WriteDiscard gives up the old contents, so the whole buffer is filled before anything is
    // read from it.
    ASSERT_TRUE(Device().Map(dynamic, GFXMapMode::WriteDiscard, mapped));
    std::memcpy(mapped.mpData, initial.data(), 256);
    Device().Unmap(dynamic);
    // WriteNoOverwrite has to keep what the first map wrote. The same expected bytes as for the
    // plain buffer come out only if bytes 0 to 95 and 160 to 255 survive this second map.
    ASSERT_TRUE(Device().Map(dynamic, GFXMapMode::WriteNoOverwrite, mapped));
    std::memcpy(static_cast<uint8_t*>(mapped.mpData) + 96, middle.data(), middle.size());
    Device().Unmap(dynamic);
    EXPECT_EQ(ReadBuffer(dynamic, 256), expected);
    // Only dynamic buffers map for writing, only staging ones for reading.
    EXPECT_FALSE(Device().Map(plain, GFXMapMode::WriteDiscard, mapped));
    EXPECT_FALSE(Device().Map(dynamic, GFXMapMode::Read, mapped));
    // An immutable buffer needs its contents at creation.
    GFXBufferDesc desc;
    desc.mByteSize = 16;
    desc.mUsage = GFXUsage::Immutable;
    EXPECT_FALSE(Device().CreateBuffer(desc, nullptr));
}

// For each texture shape, the test builds the contents of all subresources, creates a texture from
// them, copies it whole into a staging twin and maps the subresources one by one.
TEST_F(GLResourceTest, EverySubresourceOfArraysCubesVolumesAndMipChainsCopiesBack) {
    struct Case {
        GFXTextureKind mKind;
        uint32_t mDepthOrSlices;
        uint32_t mMips;
    };
    // The rows give 4, 3 * 2 = 6, 6 * 2 = 12 and 3 subresources. A cube counts its six faces as
    // slices, while a volume's 4 is a depth that shrinks with the mips.
    const Case cases[] = {
        {GFXTextureKind::Texture2D, 1, 4},
        {GFXTextureKind::TextureArray, 3, 2},
        {GFXTextureKind::TextureCube, 6, 2},
        {GFXTextureKind::Texture3D, 4, 3},
    };
    for (const Case& c : cases) {
        GFXTextureDesc desc;
        desc.mKind = c.mKind;
        desc.mWidth = 8;
        desc.mHeight = 8;
        desc.mDepthOrSlices = c.mDepthOrSlices;
        desc.mMipCount = c.mMips;
        desc.mFormat = GFXFormat::RGBA8;
        const bool volume = c.mKind == GFXTextureKind::Texture3D;
        // A volume has a single slice; its depth goes into the size of each mip's contents
        // instead.
        const uint32_t slices = volume ? 1 : c.mDepthOrSlices;
        std::vector<std::vector<uint8_t>> contents;
        std::vector<GFXSubresourceData> data;
        // Slices run outside and mips inside, so the position in contents is slice * mips + mip:
        // slice 2, mip 1 of the array is 2 * 2 + 1 = 5. The initial data and the subresource
        // numbers passed to Map both use this order.
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t mip = 0; mip < c.mMips; ++mip) {
                const uint32_t side = std::max(8u >> mip, 1u);
                // The volume's depths are 4, 2 and 1, so its mip 1 holds 4 * 4 * 4 * 2 = 128
                // bytes. The lower bound of 1 keeps a longer mip chain from reaching size zero.
                const uint32_t depth = volume ? std::max(c.mDepthOrSlices >> mip, 1u) : 1;
                // The seed differs for each subresource of a texture, up to 5 * 16 + 1 = 81 for
                // the last cube face. Seeds below 256 give different first bytes, so two swapped
                // subresources cannot compare equal.
                contents.push_back(Pattern(static_cast<size_t>(side) * side * 4 * depth, slice * 16 + mip));
            }
        }
        for (size_t i = 0; i < contents.size(); ++i) {
            // The remainder recovers the mip from the flat index: index 5 with two mips is mip 1,
            // whose side is 4, giving a row pitch of 16 and a slice pitch of 64. For a volume the
            // slice pitch is that of one depth layer, not of the whole mip.
            const uint32_t side = std::max(8u >> (i % c.mMips), 1u);
            data.push_back({contents[i].data(), side * 4, side * side * 4});
        }
        GFXTexture texture = Device().CreateTexture(desc, data.data());
        ASSERT_TRUE(texture) << static_cast<int32_t>(c.mKind);
        // The description is reused so that the staging texture matches in kind, size, mips and
        // format, which a copy of the whole texture needs.
        desc.mUsage = GFXUsage::Staging;
        desc.mBindFlags = 0;
        GFXTexture staging = Device().CreateTexture(desc, nullptr);
        ASSERT_TRUE(staging);
        Device().CopyTexture(staging, texture);
        for (uint32_t sub = 0; sub < contents.size(); ++sub) {
            GFXMapped mapped;
            ASSERT_TRUE(Device().Map(staging, sub, GFXMapMode::Read, mapped));
            const uint8_t* bytes = static_cast<const uint8_t*>(mapped.mpData);
            // The contents are compared as one run without using mRowPitch, so the mapped rows and
            // depth layers must be tightly packed, at 4 * side bytes a row.
            EXPECT_TRUE(std::equal(contents[sub].begin(), contents[sub].end(), bytes))
                << "kind " << static_cast<int32_t>(c.mKind) << " subresource " << sub;
            Device().Unmap(staging, sub);
        }
        Device().Release(staging);
        Device().Release(texture);
    }
}

TEST_F(GLResourceTest, BoxUpdatesRegionCopiesAndDynamicTexturesWriteWhereTheySay) {
    GFXTextureDesc desc;
    desc.mWidth = 8;
    desc.mHeight = 8;
    const std::vector<uint8_t> zero(8 * 8 * 4, 0);
    // The row pitch is 8 texels * 4 bytes = 32, and the slice pitch is 8 rows * 32 = 256.
    GFXSubresourceData initial{zero.data(), 32, 256};
    GFXTexture texture = Device().CreateTexture(desc, &initial);
    // A 3 x 2 box at (4, 5), its rows 16 bytes apart.
    std::vector<uint8_t> box(16 * 2, 0);
    // Each row fills 12 of its 16 bytes and leaves four zero bytes of padding. The values run from
    // 200 to 223, and the second row starts with 212 at byte 16; an upload that ignored the row
    // pitch would take padding for texels.
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            box[y * 16 + x] = static_cast<uint8_t>(200 + y * 12 + x);
        }
    }
    // The box gives its first corner and then its end, which is exclusive: 7 - 4 = 3 columns, 7 -
    // 5 = 2 rows and 1 layer.
    const GFXBox region{4, 5, 0, 7, 7, 1};
    Device().UpdateTexture(texture, 0, &region, GFXSubresourceData{box.data(), 16, 32});
    // The whole texture copied to (0, 0) of a second one, then its box region back to (1, 1).
    GFXTexture copy = Device().CreateTexture(desc, &initial);
    const GFXBox source{4, 5, 0, 7, 7, 1};
    // Texel (4, 5) of the source lands on (1, 1) of the copy. The texels outside the 3 x 2 target
    // keep the zeros the copy was created with, and the loop below checks those too.
    Device().CopyTextureRegion(copy, 0, 1, 1, 0, texture, 0, &source);
    const std::vector<uint8_t> bytes = ReadBack(copy, GFXFormat::RGBA8, 8, 8);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
            // The red byte of each texel is compared. For (2, 2) that is 200 + 1 * 12 + 1 * 4 =
            // 216, the first byte of the second texel in the box's second row.
            const uint8_t want = inside ? static_cast<uint8_t>(200 + (y - 1) * 12 + (x - 1) * 4) : 0;
            ASSERT_EQ(bytes[(y * 8 + x) * 4], want) << x << ", " << y;
        }
    }

    // A dynamic texture: written through Map, sent to the GPU at Unmap.
    desc.mUsage = GFXUsage::Dynamic;
    GFXTexture dynamic = Device().CreateTexture(desc, nullptr);
    GFXMapped mapped;
    ASSERT_TRUE(Device().Map(dynamic, 0, GFXMapMode::WriteDiscard, mapped));
    const std::vector<uint8_t> pattern = Pattern(8 * 8 * 4, 9);
    // The rows are written one at a time because the mapped row pitch may be larger than the 32
    // bytes of a row.
    for (uint32_t y = 0; y < 8; ++y) {
        std::memcpy(static_cast<uint8_t*>(mapped.mpData) + y * mapped.mRowPitch, &pattern[y * 32], 32);
    }
    Device().Unmap(dynamic, 0);
    EXPECT_EQ(ReadBack(dynamic, GFXFormat::RGBA8, 8, 8), pattern);
}

// Each draw follows a clear, so pixels left by an earlier draw cannot satisfy a later check. The
// left half is red and the right half green, which shows which four vertices the index and base
// vertex arguments picked.
TEST_F(GLResourceTest, IndexedInstancedAndIndirectDrawsCoverWhatTheirArgumentsSay) {
    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    const float black[4] = {0, 0, 0, 0};
    // Four corners of the left half (clockwise quads), then of the right half.
    const gltest::Vertex vertices[8] = {
        {{-1, 1, 0.5f, 1}, {255, 0, 0, 255}, {0, 0}},  {{0, 1, 0.5f, 1}, {255, 0, 0, 255}, {0, 0}},
        {{-1, -1, 0.5f, 1}, {255, 0, 0, 255}, {0, 0}}, {{0, -1, 0.5f, 1}, {255, 0, 0, 255}, {0, 0}},
        {{0, 1, 0.5f, 1}, {0, 255, 0, 255}, {0, 0}},   {{1, 1, 0.5f, 1}, {0, 255, 0, 255}, {0, 0}},
        {{0, -1, 0.5f, 1}, {0, 255, 0, 255}, {0, 0}},  {{1, -1, 0.5f, 1}, {0, 255, 0, 255}, {0, 0}},
    };
    GFXBuffer vertexBuffer =
        MakeBuffer(sizeof(vertices), eGFXBind_VertexBuffer, GFXUsage::Immutable, vertices);
    // Two unused indices first: the index buffer is bound 4 bytes in.
    const uint16_t indices16[8] = {9, 9, 0, 1, 2, 2, 1, 3};
    const uint32_t indices32[6] = {0, 1, 2, 2, 1, 3};
    GFXBuffer index16 = MakeBuffer(sizeof(indices16), eGFXBind_IndexBuffer, GFXUsage::Immutable, indices16);
    GFXBuffer index32 = MakeBuffer(sizeof(indices32), eGFXBind_IndexBuffer, GFXUsage::Immutable, indices32);
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    Device().SetVertexBuffer(0, vertexBuffer, sizeof(gltest::Vertex), 0);

    // 16-bit indices from the buffer's fifth byte, base vertex 4: the right half.
    Device().ClearRenderTarget(target.mView, black);
    // Four bytes skip the two 16-bit nines, which would lie beyond the eight vertices. The draw
    // then reads 0, 1, 2, 2, 1, 3 and adds base vertex 4, reaching vertices 4 to 7.
    Device().SetIndexBuffer(index16, false, 4);
    Device().DrawIndexed(6, 0, 4, 1);
    std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[8 * kSize + 12].g, 255);
    // Red here would mean that the base vertex was ignored and the left quad drawn.
    EXPECT_EQ(pixels[8 * kSize + 3].r, 0);

    // 32-bit indices, base vertex 0: the left half.
    Device().ClearRenderTarget(target.mView, black);
    Device().SetIndexBuffer(index32, true, 0);
    Device().DrawIndexed(6, 0, 0, 1);
    pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[8 * kSize + 3].r, 255);
    EXPECT_EQ(pixels[8 * kSize + 12].g, 0);

    // Indirect: an indexed record (6 indices, 1 instance, first 0, base vertex 4, first
    // instance 0) and a plain one (4 vertices would be a strip; 3 vertices from 0).
    const uint32_t args[10] = {6, 1, 0, 4, 0, 3, 1, 0, 0, 0};
    // The indexed record takes five words, so the plain one starts at byte 20. That one uses four
    // words: 3 vertices, 1 instance, first vertex 0, first instance 0.
    GFXBuffer argsBuffer = MakeBuffer(sizeof(args), eGFXBind_IndirectArgs, GFXUsage::Immutable, args);
    Device().ClearRenderTarget(target.mView, black);
    // The 32-bit index buffer is still bound from the draw before, and the record supplies base
    // vertex 4, so the right half is drawn this time.
    Device().DrawIndirect(argsBuffer, 0, true);
    pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[8 * kSize + 12].g, 255);
    EXPECT_EQ(pixels[8 * kSize + 3].r, 0);
    // The same record over the 16-bit indices bound 4 bytes in: its first index counts from
    // the bound offset, as for DrawIndexed.
    Device().ClearRenderTarget(target.mView, black);
    Device().SetIndexBuffer(index16, false, 4);
    // An OpenGL indirect record counts its first index from the start of the index buffer, so the
    // bound offset of 4 bytes has to be added as two indices. Without that the draw would read 9,
    // 9, 0 and 1, 2, 2, two triangles with a repeated index that cover nothing.
    Device().DrawIndirect(argsBuffer, 0, true);
    pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[8 * kSize + 12].g, 255);
    EXPECT_EQ(pixels[8 * kSize + 3].r, 0);
    // And the 32-bit buffer is drawn from its start again afterwards.
    Device().ClearRenderTarget(target.mView, black);
    Device().SetIndexBuffer(index32, true, 0);
    // The two indices added for the previous draw must not carry over: starting at index 2, this
    // draw would run past the end of the six indices.
    Device().DrawIndirect(argsBuffer, 0, true);
    pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[8 * kSize + 12].g, 255);
    Device().ClearRenderTarget(target.mView, black);
    // Vertices 0, 1 and 2 form the upper left triangle of the left half, so the two checks lie on
    // either side of its diagonal.
    Device().DrawIndirect(argsBuffer, 20, false);
    pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[2 * kSize + 2].r, 255) << "the first triangle covers the top left";
    EXPECT_EQ(pixels[13 * kSize + 7].r, 0) << "and not the bottom right of the left half";
}

TEST_F(GLResourceTest, InstancedDrawsStepPerInstanceAttributes) {
    static const char* const kInstancedVertex = R"(#version 450 core
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD1;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUV;
void main() {
    gl_Position = in_POSITION0 + vec4(in_TEXCOORD1, 0.0, 0.0);
    vColor = in_COLOR0;
    vUV = vec2(0.0);
}
)";
    Target target = MakeTarget();
    Device().SetRenderTargets(&target.mView, 1, {});
    SetFullViewport();
    const float black[4] = {0, 0, 0, 0};
    Device().ClearRenderTarget(target.mView, black);
    GFXShader vertex = Shader(GFXShaderStage::Vertex, kInstancedVertex);
    // Slot 0 per vertex (position, colour), slot 1 per instance (an offset); the shader reads
    // no TEXCOORD0, so that element is left out.
    const GFXInputElement elements[] = {
        {0, 0, 4, 0, 0, false}, {5, 0, 38, 0, 16, false}, {6, 0, 2, 0, 20, false}, {6, 1, 2, 1, 0, true}};
    // All four elements are passed, including the TEXCOORD0 one for which the shader has no input;
    // the layout must still be created. Offsets 16 and 20 in slot 0 follow the four position
    // floats and the four colour bytes.
    GFXInputLayout layout = Device().CreateInputLayout(elements, 4, vertex);
    ASSERT_TRUE(layout);
    // One small quad in the top left quarter, drawn twice: offset (0, 0) and (1, -1).
    const gltest::Vertex quad[6] = {
        {{-1, 1, 0.5f, 1}, {255, 255, 255, 255}, {0, 0}},
        {{-0.5f, 1, 0.5f, 1}, {255, 255, 255, 255}, {0, 0}},
        {{-1, 0.5f, 0.5f, 1}, {255, 255, 255, 255}, {0, 0}},
        {{-1, 0.5f, 0.5f, 1}, {255, 255, 255, 255}, {0, 0}},
        {{-0.5f, 1, 0.5f, 1}, {255, 255, 255, 255}, {0, 0}},
        {{-0.5f, 0.5f, 0.5f, 1}, {255, 255, 255, 255}, {0, 0}},
    };
    const float offsets[4] = {0.0f, 0.0f, 1.0f, -1.0f};
    GFXBuffer perVertex = MakeBuffer(sizeof(quad), eGFXBind_VertexBuffer, GFXUsage::Immutable, quad);
    GFXBuffer perInstance = MakeBuffer(sizeof(offsets), eGFXBind_VertexBuffer, GFXUsage::Immutable, offsets);
    Device().SetShader(GFXShaderStage::Vertex, vertex);
    Device().SetShader(GFXShaderStage::Pixel, Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    Device().SetInputLayout(layout);
    Device().SetVertexBuffer(0, perVertex, sizeof(gltest::Vertex), 0);
    // The stride of 8 bytes is one pair of floats, so instance 1 reads (1, -1) from byte 8.
    Device().SetVertexBuffer(1, perInstance, 8, 0);
    Device().SetTopology(GFXTopology::TriangleList);
    Device().Draw(6, 0, 2);
    const std::vector<Rgba8> pixels = ReadPixels(target.mTexture);
    EXPECT_EQ(pixels[1 * kSize + 1].r, 255) << "instance 0";
    EXPECT_EQ(pixels[9 * kSize + 9].r, 255) << "instance 1, moved right and down";
    // This pixel lies below the first quad and left of the second. It would be lit if the second
    // instance moved down but not right.
    EXPECT_EQ(pixels[9 * kSize + 1].r, 0);
}

TEST_F(GLResourceTest, ComputeWritesStorageBuffersAndImagesAndReadsTypedBufferViews) {
    // Each invocation reads element i of a typed view (four bytes as RGBA8) and writes i * 3 +
    // the red byte into the structured buffer, and the colour into the image at (i, 0).
    static const char* const kCompute = R"(#version 450 core
layout(local_size_x = 8) in;
layout(binding = 91) uniform samplerBuffer uInput;
layout(std430, binding = 1) buffer Output { uint values[]; };
layout(binding = 1, rgba8) uniform writeonly image2D uImage;
void main() {
    uint i = gl_GlobalInvocationID.x;
    vec4 texel = texelFetch(uInput, int(i));
    values[i] = i * 3u + uint(texel.r * 255.0 + 0.5);
    imageStore(uImage, ivec2(int(i), 0), texel);
}
)";
    GFXShader compute = Shader(GFXShaderStage::Compute, kCompute);
    ASSERT_TRUE(compute);
    // The first byte is 3 * 101 + 7 = 310, stored as 54, and element 1 starts with 54 + 4 * 13 =
    // 106. The shader should therefore write 54 for element 0 and 3 + 106 = 109 for element 1.
    const std::vector<uint8_t> input = Pattern(16 * 4, 3);
    GFXBuffer inputBuffer =
        MakeBuffer(input.size(), eGFXBind_ShaderResource, GFXUsage::Immutable, input.data());
    GFXViewDesc typed;
    typed.mFormat = GFXFormat::RGBA8;
    typed.mFirstElement = 0;
    typed.mElementCount = 16;
    GFXView inputView = Device().CreateBufferView(inputBuffer, typed);
    ASSERT_TRUE(inputView);
    GFXBuffer output = MakeBuffer(16 * 4, eGFXBind_UnorderedAccess, GFXUsage::Default, nullptr, 4);
    GFXView outputView = Device().CreateBufferView(output, GFXViewDesc{});
    ASSERT_TRUE(outputView);
    GFXTextureDesc imageDesc;
    imageDesc.mWidth = 16;
    imageDesc.mHeight = 1;
    imageDesc.mBindFlags = eGFXBind_UnorderedAccess;
    GFXTexture image = Device().CreateTexture(imageDesc, nullptr);
    GFXViewDesc uav;
    uav.mKind = GFXViewKind::UnorderedAccess;
    GFXView imageView = Device().CreateTextureView(image, uav);
    ASSERT_TRUE(imageView);

    Device().SetShader(GFXShaderStage::Compute, compute);
    Device().SetShaderResource(GFXShaderStage::Compute, 91, inputView);
    // The shader declares both the storage buffer and the image at binding 1, which OpenGL allows
    // because it numbers the two separately. The device tells them apart by slot: storage buffers
    // start at 91, so slot 92 is buffer binding 1, while the image uses slot 1 directly.
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, outputView);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 1, imageView);
    // Two groups of eight invocations cover the 16 elements once each.
    Device().Dispatch(2, 1, 1);
    // The test asks for no barrier between the dispatch and this read, so the device itself has to
    // make the shader's writes visible to the copy.
    const std::vector<uint8_t> bytes = ReadBuffer(output, 16 * 4);
    // ReadBuffer returns an empty vector when the map fails, so the size is checked before the
    // loop indexes into it.
    ASSERT_EQ(bytes.size(), 64u);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t value = 0;
        std::memcpy(&value, &bytes[i * 4], 4);
        EXPECT_EQ(value, i * 3u + input[i * 4]) << i;
    }
    EXPECT_EQ(ReadBack(image, GFXFormat::RGBA8, 16, 1), input);

    // The same through an indirect dispatch of two groups.
    const uint32_t groups[3] = {2, 1, 1};
    GFXBuffer args = MakeBuffer(sizeof(groups), eGFXBind_IndirectArgs, GFXUsage::Immutable, groups);
    const std::vector<uint8_t> zero(64, 0);
    // The output is zeroed first; otherwise the results of the direct dispatch would still be
    // there and the comparison would pass even if the indirect one did nothing.
    Device().UpdateBuffer(output, 0, zero.data(), zero.size());
    Device().DispatchIndirect(args, 0);
    EXPECT_EQ(ReadBuffer(output, 16 * 4), bytes);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 92, {});
    Device().SetUnorderedAccess(GFXShaderStage::Compute, 1, {});
    Device().SetShaderResource(GFXShaderStage::Compute, 91, {});
}

} // namespace
