// Upload-and-sample round trips of the OpenGL back end, one per creatable surface format: the
// texels are bytes laid out as the format defines them (packed formats blue-first where the
// format says so, compressed blocks built by hand from the block layouts), and what a shader
// fetches must be the values the definition gives. Depth formats are cleared and sampled.
#include "GLTestSupport.h"

#include <array>
#include <cmath>

namespace {

using gltest::GLDeviceTest;

using Texel = std::array<float, 4>;

// The tests' texel bytes: a pattern that differs per texel and per byte.
uint8_t PatternByte(uint32_t texel, uint32_t byte) {
    return static_cast<uint8_t>(texel * 29u + byte * 71u + 13u);
}

float Unorm(uint32_t value, uint32_t bits) {
    return static_cast<float>(value) / static_cast<float>((1u << bits) - 1u);
}

float Snorm(int32_t value, uint32_t bits) {
    return std::max(static_cast<float>(value) / static_cast<float>((1 << (bits - 1)) - 1), -1.0f);
}

uint32_t Word16(const uint8_t* at) {
    return static_cast<uint32_t>(at[0] | (at[1] << 8));
}

uint32_t Word32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// What sampling one texel of an uncompressed format gives, decoded from its bytes by the
// format's definition (missing channels read 0, and 1 for alpha).
Texel Decode(GFXFormat format, const uint8_t* b) {
    switch (format) {
    case GFXFormat::RGBA8:
        return {Unorm(b[0], 8), Unorm(b[1], 8), Unorm(b[2], 8), Unorm(b[3], 8)};
    case GFXFormat::ARGB8:
        return {Unorm(b[2], 8), Unorm(b[1], 8), Unorm(b[0], 8), Unorm(b[3], 8)};
    case GFXFormat::RGB565: {
        const uint32_t v = Word16(b);
        return {Unorm(v >> 11, 5), Unorm((v >> 5) & 63, 6), Unorm(v & 31, 5), 1.0f};
    }
    case GFXFormat::ARGB1555: {
        const uint32_t v = Word16(b);
        return {Unorm((v >> 10) & 31, 5), Unorm((v >> 5) & 31, 5), Unorm(v & 31, 5),
                static_cast<float>(v >> 15)};
    }
    case GFXFormat::ARGB4: {
        const uint32_t v = Word16(b);
        return {Unorm((v >> 8) & 15, 4), Unorm((v >> 4) & 15, 4), Unorm(v & 15, 4), Unorm(v >> 12, 4)};
    }
    case GFXFormat::ARGB2101010: {
        const uint32_t v = Word32(b);
        return {Unorm(v & 1023, 10), Unorm((v >> 10) & 1023, 10), Unorm((v >> 20) & 1023, 10),
                Unorm(v >> 30, 2)};
    }
    case GFXFormat::R16:
    case GFXFormat::L16:
        return {Unorm(Word16(b), 16), 0.0f, 0.0f, 1.0f};
    case GFXFormat::RG16:
        return {Unorm(Word16(b), 16), Unorm(Word16(b + 2), 16), 0.0f, 1.0f};
    case GFXFormat::ARGB16:
    case GFXFormat::RGBA16:
        return {Unorm(Word16(b), 16), Unorm(Word16(b + 2), 16), Unorm(Word16(b + 4), 16),
                Unorm(Word16(b + 6), 16)};
    case GFXFormat::RG8:
    case GFXFormat::AL8:
        return {Unorm(b[0], 8), Unorm(b[1], 8), 0.0f, 1.0f};
    case GFXFormat::R8:
    case GFXFormat::L8:
        return {Unorm(b[0], 8), 0.0f, 0.0f, 1.0f};
    case GFXFormat::A8:
        return {0.0f, 0.0f, 0.0f, Unorm(b[0], 8)};
    case GFXFormat::RGBA8S:
        return {Snorm(static_cast<int8_t>(b[0]), 8), Snorm(static_cast<int8_t>(b[1]), 8),
                Snorm(static_cast<int8_t>(b[2]), 8), Snorm(static_cast<int8_t>(b[3]), 8)};
    case GFXFormat::RG16S:
        return {Snorm(static_cast<int16_t>(Word16(b)), 16), Snorm(static_cast<int16_t>(Word16(b + 2)), 16),
                0.0f, 1.0f};
    case GFXFormat::RGBA16S:
        return {Snorm(static_cast<int16_t>(Word16(b)), 16), Snorm(static_cast<int16_t>(Word16(b + 2)), 16),
                Snorm(static_cast<int16_t>(Word16(b + 4)), 16),
                Snorm(static_cast<int16_t>(Word16(b + 6)), 16)};
    case GFXFormat::R16UI:
        return {static_cast<float>(Word16(b)), 0.0f, 0.0f, 1.0f};
    case GFXFormat::RG16UI:
        return {static_cast<float>(Word16(b)), static_cast<float>(Word16(b + 2)), 0.0f, 1.0f};
    case GFXFormat::R32UI:
        return {static_cast<float>(Word32(b) & 0xFFFFFF), 0.0f, 0.0f, 1.0f};
    case GFXFormat::RG32UI:
        return {static_cast<float>(Word32(b) & 0xFFFFFF), static_cast<float>(Word32(b + 4) & 0xFFFFFF), 0.0f,
                1.0f};
    case GFXFormat::RGBA32UI:
        return {static_cast<float>(Word32(b) & 0xFFFFFF), static_cast<float>(Word32(b + 4) & 0xFFFFFF),
                static_cast<float>(Word32(b + 8) & 0xFFFFFF), static_cast<float>(Word32(b + 12) & 0xFFFFFF)};
    default:
        return {};
    }
}

// Float formats get chosen values rather than pattern bytes (which would make NaNs).
struct FloatTexels {
    std::vector<uint8_t> mBytes;
    Texel mExpected;
};

FloatTexels FloatFormatTexels(GFXFormat format) {
    const float values[4] = {0.5f, -1.25f, 2.0f, 1.0f};
    // The same values as halves.
    const uint16_t halves[4] = {0x3800, 0xBD00, 0x4000, 0x3C00};
    FloatTexels out;
    auto put = [&out](const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        out.mBytes.insert(out.mBytes.end(), bytes, bytes + size);
    };
    switch (format) {
    case GFXFormat::R16F:
        put(halves, 2);
        out.mExpected = {0.5f, 0.0f, 0.0f, 1.0f};
        break;
    case GFXFormat::RG16F:
        put(halves, 4);
        out.mExpected = {0.5f, -1.25f, 0.0f, 1.0f};
        break;
    case GFXFormat::RGBA16F:
        put(halves, 8);
        out.mExpected = {0.5f, -1.25f, 2.0f, 1.0f};
        break;
    case GFXFormat::R32F:
        put(values, 4);
        out.mExpected = {0.5f, 0.0f, 0.0f, 1.0f};
        break;
    case GFXFormat::RG32F:
        put(values, 8);
        out.mExpected = {0.5f, -1.25f, 0.0f, 1.0f};
        break;
    case GFXFormat::RGBA32F:
        put(values, 16);
        out.mExpected = {0.5f, -1.25f, 2.0f, 1.0f};
        break;
    case GFXFormat::R11G11B10F: {
        // 1.0 and 0.5 in 11 bits (5-bit exponent, 6-bit mantissa), 2.0 in 10 bits.
        const uint32_t packed = (15u << 6) | ((14u << 6) << 11) | ((16u << 5) << 22);
        put(&packed, 4);
        out.mExpected = {1.0f, 0.5f, 2.0f, 1.0f};
        break;
    }
    case GFXFormat::RGB9E5F: {
        // Mantissas 256, 128, 64 with the shared exponent 16: 1.0, 0.5, 0.25.
        const uint32_t packed = 256u | (128u << 9) | (64u << 18) | (16u << 27);
        put(&packed, 4);
        out.mExpected = {1.0f, 0.5f, 0.25f, 1.0f};
        break;
    }
    default:
        break;
    }
    return out;
}

bool IsInteger(GFXFormat format) {
    return format == GFXFormat::R32UI || format == GFXFormat::RG32UI || format == GFXFormat::RGBA32UI ||
           format == GFXFormat::R16UI || format == GFXFormat::RG16UI;
}

constexpr const char* kFetchPixelShader = R"(#version 450 core
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2D uTexture;
void main() { oColor = texelFetch(uTexture, ivec2(gl_FragCoord.xy), 0); }
)";

constexpr const char* kFetchUintPixelShader = R"(#version 450 core
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform usampler2D uTexture;
void main() { oColor = vec4(texelFetch(uTexture, ivec2(gl_FragCoord.xy), 0) & uvec4(0xFFFFFF)); }
)";

// A fullscreen triangle from the vertex index, without vertex buffers.
constexpr const char* kFullscreenVertexShader = R"(#version 450 core
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec2 at = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(at * 2.0 - 1.0, 0.5, 1.0);
}
)";

class GLFormatTest : public GLDeviceTest {
protected:
    static constexpr uint32_t kSide = 4;

    // Samples every texel of a kSide x kSide texture (width texels across) into a float
    // target and returns the values, row 0 first.
    std::vector<Texel> Fetch(GFXView view, bool integer, uint32_t width = kSide) {
        GFXTextureDesc desc;
        desc.mFormat = GFXFormat::RGBA32F;
        desc.mWidth = width;
        desc.mHeight = kSide;
        desc.mBindFlags = eGFXBind_RenderTarget;
        GFXTexture target = Device().CreateTexture(desc, nullptr);
        GFXViewDesc rtv;
        rtv.mKind = GFXViewKind::RenderTarget;
        GFXView targetView = Device().CreateTextureView(target, rtv);
        if (!mVertex) {
            mVertex = Shader(GFXShaderStage::Vertex, kFullscreenVertexShader);
            mFetch = Shader(GFXShaderStage::Pixel, kFetchPixelShader);
            mFetchUint = Shader(GFXShaderStage::Pixel, kFetchUintPixelShader);
        }
        Device().SetRenderTargets(&targetView, 1, {});
        GFXViewport viewport;
        viewport.mWidth = static_cast<float>(width);
        viewport.mHeight = static_cast<float>(kSide);
        Device().SetViewport(viewport);
        GFXRasterDesc noCull;
        noCull.mCullMode = 1;
        GFXRasterState raster = Device().CreateRasterState(noCull);
        Device().SetStates({}, raster, {}, 0);
        Device().SetShader(GFXShaderStage::Vertex, mVertex);
        Device().SetShader(GFXShaderStage::Pixel, integer ? mFetchUint : mFetch);
        Device().SetInputLayout({});
        Device().SetShaderResource(GFXShaderStage::Pixel, 0, view);
        Device().SetTopology(GFXTopology::TriangleList);
        Device().Draw(3, 0, 1);
        Device().SetShaderResource(GFXShaderStage::Pixel, 0, {});
        Device().SetRenderTargets(nullptr, 0, {});
        const std::vector<uint8_t> bytes = ReadBack(target, GFXFormat::RGBA32F, width, kSide);
        std::vector<Texel> texels(bytes.size() / sizeof(Texel));
        std::memcpy(texels.data(), bytes.data(), texels.size() * sizeof(Texel));
        Device().SetStates({}, {}, {}, 0);
        Device().Release(raster);
        Device().Release(targetView);
        Device().Release(target);
        return texels;
    }

    GFXView Upload(GFXFormat format, const std::vector<uint8_t>& bytes, uint32_t width, uint32_t rowPitch) {
        GFXTextureDesc desc;
        desc.mFormat = format;
        desc.mWidth = width;
        desc.mHeight = kSide;
        const GFXSubresourceData data{bytes.data(), rowPitch, static_cast<uint32_t>(bytes.size())};
        GFXTexture texture = Device().CreateTexture(desc, &data);
        EXPECT_TRUE(texture) << "format " << static_cast<int32_t>(format);
        return texture ? Device().CreateTextureView(texture, GFXViewDesc{}) : GFXView{};
    }

    GFXShader mVertex;
    GFXShader mFetch;
    GFXShader mFetchUint;
};

void ExpectTexel(const Texel& got, const Texel& want, float tolerance, const std::string& what) {
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
    }
}

TEST_F(GLFormatTest, EachUncompressedFormatSamplesAsItsDefinitionDecodesIt) {
    const GFXFormat formats[] = {
        GFXFormat::ARGB8,       GFXFormat::ARGB16,  GFXFormat::RGB565, GFXFormat::ARGB1555, GFXFormat::ARGB4,
        GFXFormat::ARGB2101010, GFXFormat::R16,     GFXFormat::RG16,   GFXFormat::RGBA16,   GFXFormat::RG8,
        GFXFormat::RGBA8,       GFXFormat::R32UI,   GFXFormat::RG32UI, GFXFormat::RGBA32UI, GFXFormat::R8,
        GFXFormat::RGBA8S,      GFXFormat::A8,      GFXFormat::L8,     GFXFormat::AL8,      GFXFormat::L16,
        GFXFormat::RG16S,       GFXFormat::RGBA16S, GFXFormat::R16UI,  GFXFormat::RG16UI,
    };
    for (GFXFormat format : formats) {
        const uint32_t size = GFXGetFormatSize(format).mBytesPerBlock;
        // Rows padded by 4 bytes: the upload must honour the row pitch.
        const uint32_t rowPitch = size * kSide + 4;
        std::vector<uint8_t> bytes(rowPitch * kSide);
        for (uint32_t texel = 0; texel < kSide * kSide; ++texel) {
            for (uint32_t byte = 0; byte < size; ++byte) {
                bytes[(texel / kSide) * rowPitch + (texel % kSide) * size + byte] = PatternByte(texel, byte);
            }
        }
        const std::vector<Texel> got = Fetch(Upload(format, bytes, kSide, rowPitch), IsInteger(format));
        ASSERT_EQ(got.size(), kSide * kSide);
        for (uint32_t texel = 0; texel < kSide * kSide; ++texel) {
            const Texel want = Decode(format, &bytes[(texel / kSide) * rowPitch + (texel % kSide) * size]);
            ExpectTexel(got[texel], want, 0.5f / 255.0f,
                        "format " + std::to_string(static_cast<int32_t>(format)) + " texel " +
                            std::to_string(texel));
        }
    }
}

TEST_F(GLFormatTest, EachFloatFormatSamplesItsValues) {
    const GFXFormat formats[] = {GFXFormat::R16F,       GFXFormat::RG16F,  GFXFormat::RGBA16F,
                                 GFXFormat::R32F,       GFXFormat::RG32F,  GFXFormat::RGBA32F,
                                 GFXFormat::R11G11B10F, GFXFormat::RGB9E5F};
    for (GFXFormat format : formats) {
        const FloatTexels one = FloatFormatTexels(format);
        std::vector<uint8_t> bytes;
        for (uint32_t texel = 0; texel < kSide * kSide; ++texel) {
            bytes.insert(bytes.end(), one.mBytes.begin(), one.mBytes.end());
        }
        const std::vector<Texel> got =
            Fetch(Upload(format, bytes, kSide, static_cast<uint32_t>(one.mBytes.size()) * kSide), false);
        ASSERT_EQ(got.size(), kSide * kSide);
        ExpectTexel(got[5], one.mExpected, 0.0f, "format " + std::to_string(static_cast<int32_t>(format)));
    }
}

// --- Compressed blocks, built from the block layouts ---

// A BC1 colour block: two 5:6:5 end points and 2-bit indices, texel 0 in the low bits.
std::vector<uint8_t> ColorBlock(uint16_t color0, uint16_t color1, const uint8_t indices[16]) {
    std::vector<uint8_t> block = {static_cast<uint8_t>(color0), static_cast<uint8_t>(color0 >> 8),
                                  static_cast<uint8_t>(color1), static_cast<uint8_t>(color1 >> 8)};
    for (int32_t row = 0; row < 4; ++row) {
        uint8_t bits = 0;
        for (int32_t column = 0; column < 4; ++column) {
            bits = static_cast<uint8_t>(bits | (indices[row * 4 + column] << (column * 2)));
        }
        block.push_back(bits);
    }
    return block;
}

// A BC4 block (also the alpha of BC3): two 8-bit end points and 3-bit indices.
std::vector<uint8_t> ScalarBlock(uint8_t end0, uint8_t end1, const uint8_t indices[16]) {
    std::vector<uint8_t> block = {end0, end1};
    uint64_t bits = 0;
    for (int32_t i = 0; i < 16; ++i) {
        bits |= static_cast<uint64_t>(indices[i] & 7) << (3 * i);
    }
    for (int32_t i = 0; i < 6; ++i) {
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return block;
}

// The value of a BC4 index with end0 > end1 (eight-value mode).
float ScalarValue(uint8_t end0, uint8_t end1, uint8_t index) {
    const float a = end0 / 255.0f;
    const float b = end1 / 255.0f;
    if (index == 0) {
        return a;
    }
    if (index == 1) {
        return b;
    }
    return ((8 - index) * a + (index - 1) * b) / 7.0f;
}

TEST_F(GLFormatTest, HandBuiltBC1ToBC5BlocksDecodeAsTheirLayoutsSay) {
    uint8_t indices[16];
    for (int32_t i = 0; i < 16; ++i) {
        indices[i] = static_cast<uint8_t>(i % 4);
    }
    uint8_t scalarIndices[16];
    for (int32_t i = 0; i < 16; ++i) {
        scalarIndices[i] = static_cast<uint8_t>(i % 8);
    }
    const Texel red{1, 0, 0, 1};
    const Texel blue{0, 0, 1, 1};
    // Four-colour mode (colour0 > colour1): the end points and the thirds between them.
    const Texel fourColour[4] = {red, blue, {2.0f / 3, 0, 1.0f / 3, 1}, {1.0f / 3, 0, 2.0f / 3, 1}};
    // Three-colour mode (colour0 <= colour1): the end points, the half, transparent black.
    const Texel threeColour[4] = {blue, red, {0.5f, 0, 0.5f, 1}, {0, 0, 0, 0}};
    const float tolerance = 2.5f / 255.0f;

    // BC1: two blocks side by side, one per mode.
    {
        std::vector<uint8_t> bytes = ColorBlock(0xF800, 0x001F, indices);
        const std::vector<uint8_t> second = ColorBlock(0x001F, 0xF800, indices);
        bytes.insert(bytes.end(), second.begin(), second.end());
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::DXT1, bytes, 8, 16), false, 8);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t at = (i / 4) * 8 + i % 4;
            ExpectTexel(got[at], fourColour[indices[i]], tolerance,
                        "BC1 four-colour texel " + std::to_string(i));
            ExpectTexel(got[at + 4], threeColour[indices[i]], tolerance,
                        "BC1 three-colour texel " + std::to_string(i));
        }
    }
    // BC2: explicit 4-bit alphas (texel i gets i), then a four-colour block.
    {
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; i < 16; i += 2) {
            bytes.push_back(static_cast<uint8_t>(i | ((i + 1) << 4)));
        }
        const std::vector<uint8_t> colour = ColorBlock(0xF800, 0x001F, indices);
        bytes.insert(bytes.end(), colour.begin(), colour.end());
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::DXT3, bytes, 4, 16), false);
        for (uint32_t i = 0; i < 16; ++i) {
            Texel want = fourColour[indices[i]];
            want[3] = static_cast<float>(i) / 15.0f;
            ExpectTexel(got[i], want, tolerance, "BC2 texel " + std::to_string(i));
        }
    }
    // BC3: an eight-value alpha block, then a four-colour block.
    {
        std::vector<uint8_t> bytes = ScalarBlock(240, 16, scalarIndices);
        const std::vector<uint8_t> colour = ColorBlock(0xF800, 0x001F, indices);
        bytes.insert(bytes.end(), colour.begin(), colour.end());
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::DXT5, bytes, 4, 16), false);
        for (uint32_t i = 0; i < 16; ++i) {
            Texel want = fourColour[indices[i]];
            want[3] = ScalarValue(240, 16, scalarIndices[i]);
            ExpectTexel(got[i], want, tolerance, "BC3 texel " + std::to_string(i));
        }
    }
    // BC4: one scalar block in red.
    {
        const std::vector<uint8_t> bytes = ScalarBlock(200, 40, scalarIndices);
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::DXT5A, bytes, 4, 8), false);
        for (uint32_t i = 0; i < 16; ++i) {
            ExpectTexel(got[i], Texel{ScalarValue(200, 40, scalarIndices[i]), 0, 0, 1}, tolerance,
                        "BC4 texel " + std::to_string(i));
        }
    }
    // BC5: red then green scalar blocks.
    {
        std::vector<uint8_t> bytes = ScalarBlock(255, 0, scalarIndices);
        const std::vector<uint8_t> green = ScalarBlock(100, 20, scalarIndices);
        bytes.insert(bytes.end(), green.begin(), green.end());
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::DXN, bytes, 4, 16), false);
        for (uint32_t i = 0; i < 16; ++i) {
            ExpectTexel(
                got[i],
                Texel{ScalarValue(255, 0, scalarIndices[i]), ScalarValue(100, 20, scalarIndices[i]), 0, 1},
                tolerance, "BC5 texel " + std::to_string(i));
        }
    }
}

// A 128-bit block written field by field, each field's lowest bit first from bit 0 on.
class BlockBits {
public:
    void Put(uint32_t value, int32_t count) {
        for (int32_t i = 0; i < count; ++i, ++mAt) {
            mBytes[mAt / 8] = static_cast<uint8_t>(mBytes[mAt / 8] | (((value >> i) & 1u) << (mAt % 8)));
        }
    }
    int32_t Written() const { return mAt; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(mBytes, mBytes + 16); }

private:
    uint8_t mBytes[16] = {};
    int32_t mAt = 0;
};

float HalfToFloat(uint16_t half) {
    const int32_t exponent = (half >> 10) & 31;
    const float mantissa = static_cast<float>(half & 1023);
    const float magnitude =
        exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// An unsigned BC6H end point of 10 bits widened to 16 bits: 0 and the largest value kept at
// the ends, others centred in their step.
uint32_t Bc6hWiden10(uint32_t value) {
    return value == 0 ? 0 : value == 1023 ? 0xFFFF : ((value << 16) + 0x8000) >> 10;
}

// A widened (or interpolated) unsigned BC6H value as the texel it decodes to: scaled by 31/64
// into half-float bits.
float Bc6hFinishUnsigned(uint32_t wide) {
    return HalfToFloat(static_cast<uint16_t>((wide * 31) >> 6));
}

float Bc6hUnsigned10(uint32_t value) {
    return Bc6hFinishUnsigned(Bc6hWiden10(value));
}

// The weights of BC6H's and BC7's 4-bit indices, in 64ths of the second end point.
const uint32_t kBc4BitWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

TEST_F(GLFormatTest, HandBuiltBC6HAndBC7BlocksDecodeAsTheirLayoutsSay) {
    // BC7 mode 6: one subset, 7-bit RGBA end points with a p-bit each, 4-bit indices (texel 0's
    // top bit implied 0). Texel i takes index i.
    {
        const uint32_t end[2][4] = {{127, 0, 64, 127}, {0, 127, 10, 63}};
        const uint32_t pBits[2] = {1, 0};
        BlockBits bits;
        bits.Put(1u << 6, 7); // mode 6: six zero bits, then a one
        for (int32_t channel = 0; channel < 4; ++channel) {
            bits.Put(end[0][channel], 7);
            bits.Put(end[1][channel], 7);
        }
        bits.Put(pBits[0], 1);
        bits.Put(pBits[1], 1);
        for (uint32_t texel = 0; texel < 16; ++texel) {
            bits.Put(texel, texel == 0 ? 3 : 4);
        }
        ASSERT_EQ(bits.Written(), 128);
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::BC7, bits.Bytes(), 4, 16), false);
        ASSERT_EQ(got.size(), 16u);
        for (uint32_t texel = 0; texel < 16; ++texel) {
            Texel want;
            for (int32_t channel = 0; channel < 4; ++channel) {
                const uint32_t e0 = (end[0][channel] << 1) | pBits[0];
                const uint32_t e1 = (end[1][channel] << 1) | pBits[1];
                const uint32_t w = kBc4BitWeights[texel];
                want[channel] = static_cast<float>(((64 - w) * e0 + w * e1 + 32) >> 6) / 255.0f;
            }
            ExpectTexel(got[texel], want, 0.5f / 255.0f, "BC7 mode 6 texel " + std::to_string(texel));
        }
    }
    // BC6H (unsigned) mode 11: one region, two 10-bit RGB end points stored whole; both end
    // points the same colour, so every texel is that colour whatever its index.
    {
        const uint32_t colour[3] = {700, 300, 1023};
        BlockBits bits;
        bits.Put(0x03, 5);
        for (int32_t point = 0; point < 2; ++point) {
            for (uint32_t value : colour) {
                bits.Put(value, 10);
            }
        }
        for (uint32_t texel = 0; texel < 16; ++texel) {
            bits.Put(texel % 8, texel == 0 ? 3 : 4);
        }
        ASSERT_EQ(bits.Written(), 128);
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::BC6, bits.Bytes(), 4, 16), false);
        ASSERT_EQ(got.size(), 16u);
        const Texel want{Bc6hUnsigned10(colour[0]), Bc6hUnsigned10(colour[1]), Bc6hUnsigned10(colour[2]),
                         1.0f};
        EXPECT_FLOAT_EQ(want[0], 77.1875f); // 700 widens to 44832, scales to half 0x54D3
        for (uint32_t texel = 0; texel < 16; ++texel) {
            for (int32_t channel = 0; channel < 4; ++channel) {
                EXPECT_FLOAT_EQ(got[texel][channel], want[channel])
                    << "BC6H texel " << texel << " channel " << channel;
            }
        }
    }
    // BC6H (unsigned) mode 11 with distinct end points, texel i taking index i (texel 0's top
    // index bit implied 0): each channel widens both end points to 16 bits, blends them by the
    // index's weight in 64ths (rounded), then scales by 31/64 into half-float bits. The end
    // points include 0 and 1023, which widen to the ends of the range.
    {
        const uint32_t end[2][3] = {{700, 300, 1023}, {40, 1000, 0}};
        BlockBits bits;
        bits.Put(0x03, 5);
        for (const auto& point : end) {
            for (uint32_t value : point) {
                bits.Put(value, 10);
            }
        }
        for (uint32_t texel = 0; texel < 16; ++texel) {
            bits.Put(texel, texel == 0 ? 3 : 4);
        }
        ASSERT_EQ(bits.Written(), 128);
        const std::vector<Texel> got = Fetch(Upload(GFXFormat::BC6, bits.Bytes(), 4, 16), false);
        ASSERT_EQ(got.size(), 16u);
        const auto want = [&](uint32_t texel, int32_t channel) {
            const uint32_t w = kBc4BitWeights[texel];
            const uint32_t a = Bc6hWiden10(end[0][channel]);
            const uint32_t b = Bc6hWiden10(end[1][channel]);
            return Bc6hFinishUnsigned(((64 - w) * a + w * b + 32) >> 6);
        };
        // Worked by hand: texel 5 red blends 44832 and 2592 by 21/64 into 30972, half 0x3A9A;
        // texel 9 green blends 19232 and 64032 by 38/64 into 45832, half 0x56B7.
        EXPECT_FLOAT_EQ(want(5, 0), 0.8251953125f);
        EXPECT_FLOAT_EQ(want(9, 1), 107.4375f);
        for (uint32_t texel = 0; texel < 16; ++texel) {
            for (int32_t channel = 0; channel < 3; ++channel) {
                EXPECT_FLOAT_EQ(got[texel][channel], want(texel, channel))
                    << "BC6H blended texel " << texel << " channel " << channel;
            }
            EXPECT_FLOAT_EQ(got[texel][3], 1.0f) << "BC6H blended texel " << texel;
        }
    }
}

TEST_F(GLFormatTest, EachDepthFormatClearsAndSamplesItsDepth) {
    const GFXFormat formats[] = {GFXFormat::DepthPCF16,       GFXFormat::DepthPCF24,     GFXFormat::Depth16,
                                 GFXFormat::Depth24,          GFXFormat::DepthStencil32, GFXFormat::Depth32F,
                                 GFXFormat::Depth32F_Stencil8};
    for (GFXFormat format : formats) {
        GFXTextureDesc desc;
        desc.mFormat = format;
        desc.mWidth = desc.mHeight = kSide;
        desc.mBindFlags = eGFXBind_DepthStencil | eGFXBind_ShaderResource;
        GFXTexture texture = Device().CreateTexture(desc, nullptr);
        ASSERT_TRUE(texture) << static_cast<int32_t>(format);
        GFXViewDesc dsv;
        dsv.mKind = GFXViewKind::DepthStencil;
        GFXView depthView = Device().CreateTextureView(texture, dsv);
        Device().ClearDepthStencil(depthView, 3, 0.25f, 7);
        const std::vector<Texel> got = Fetch(Device().CreateTextureView(texture, GFXViewDesc{}), false);
        EXPECT_NEAR(got[5][0], 0.25f, 1.0f / 65535.0f) << "format " << static_cast<int32_t>(format);
    }
}

TEST_F(GLFormatTest, FormatsWithoutAGLFormFailCreation) {
    GFXTextureDesc desc;
    desc.mWidth = desc.mHeight = kSide;
    desc.mFormat = static_cast<GFXFormat>(38);
    EXPECT_FALSE(Device().CreateTexture(desc, nullptr));
    desc.mFormat = static_cast<GFXFormat>(69);
    EXPECT_FALSE(Device().CreateTexture(desc, nullptr));
    desc.mFormat = GFXFormat::Unknown;
    EXPECT_FALSE(Device().CreateTexture(desc, nullptr));
}

} // namespace
