// The key lights' cascade programs of the engine's effects package, run on the OpenGL device
// (llvmpipe) over constants and buffers made here, against what the processor works out for the
// same inputs (CascadeShadowMath): the split distances of uniform, logarithmic, blended and
// extrapolated splits; the cascade boxes and matrices of a turned camera under a tilted light,
// with a cascade over which no caster lies; and the shadow-caster culling's draw arguments for
// batches inside one, two and no cascade; the cascade rows of the shadow draws; and the depth
// copy of a static shadow map. The texts are the package's, as the shader package tool
// wrote them from the effects manifest.
#include "GLTestSupport.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectShaderBlob.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/ShaderPackageFormat.h"
#include "Render/Lighting/Shadows/CascadeShadowMath.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include "Core/Math/Quaternion.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gl_shadow_cascades_test {

using namespace CascadeShadows;

// The constant buffers' slots (their parameter ids) and the buffers' binding points: a storage
// buffer of parameter p at slot 91 + (p - 30), a typed buffer read at texture unit p + 61.
constexpr uint32_t kCameraSlot = 0;
constexpr uint32_t kShadowSlot = 9;
constexpr uint32_t kDistancesOut = 91 + (56 - 30);
constexpr uint32_t kDistancesIn = 91 + (48 - 30);
constexpr uint32_t kCascadesOut = 91 + (43 - 30);
constexpr uint32_t kCascadesIn = 43 + 61;
constexpr uint32_t kMeshBoundsIn = 34 + 61;
constexpr uint32_t kIndirectArgsOut = 91 + (36 - 30);
constexpr uint32_t kStartInstanceOut = 91 + (37 - 30);
constexpr int32_t kCameraWords = 180;
constexpr int32_t kShadowWords = 160;

// The text of the package's stage of kind (0 vertex, 3 compute) whose text holds marker.
std::string StageText(const std::string& marker, uint32_t kind = 3) {
    std::ifstream file(ENGINE_EFFECTS_SHADER_PACKAGE, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() <= 12) {
        return {};
    }
    const uint8_t* contents = bytes.data() + 12;
    const uint64_t size = bytes.size() - 12;
    ShaderPackageHeader header;
    ShaderPackageDescription description;
    if (!ShaderPackageFormat::ReadHeader(contents, size, header) ||
        !ShaderPackageFormat::CheckHeader(header, size) ||
        !ShaderPackageFormat::ParseBlock(header, contents + 20, header.mBlockEnd - 20, size,
                                         &K4EffectCacheTables::IsComputeEffect, description)) {
        return {};
    }
    for (const ShaderPackageShaderRecord& record : description.mShaders) {
        EffectShaderBlobInfo info;
        if (record.mKind == kind &&
            EffectShaderBlob::Read(contents + record.mOffset, record.mSize, record.mKind, info)) {
            std::string text(info.mpText, info.mTextSize);
            if (text.find(marker) != std::string::npos) {
                return text;
            }
        }
    }
    return {};
}

// A constant block laid out as the layout table says.
class Block {
public:
    Block(int32_t id, int32_t words) : mId(id), mWords(static_cast<size_t>(words), 0u) {}
    void Float(const char* name, float value, int32_t element = 0) {
        const int32_t index = EffectConstantFind(mId, name);
        ASSERT_GE(index, 0) << name;
        std::memcpy(&mWords[static_cast<size_t>(EffectConstantGetDesc(index).mOffset + element)], &value, 4);
    }
    void Vector(const char* name, const Vector3& v) {
        Float(name, v.x, 0);
        Float(name, v.y, 1);
        Float(name, v.z, 2);
    }
    // A matrix's rows one after the other (row-vector form, as the engine stores matrices).
    void Rows(const char* name, const Matrix4& m) {
        for (int32_t i = 0; i < 16; ++i) {
            Float(name, m.mData[i], i);
        }
    }
    const uint32_t* Data() const { return mWords.data(); }
    size_t Bytes() const { return mWords.size() * 4; }

private:
    int32_t mId;
    std::vector<uint32_t> mWords;
};

class GLShadowCascadesTest : public gltest::GLDeviceTest {
protected:
    static void SetUpTestSuite() {
        EffectTables::Initialize();
        EffectParameterTableInitialize();
    }

    GFXShader Program(const char* marker) {
        const std::string text = StageText(marker);
        EXPECT_FALSE(text.empty()) << marker;
        return text.empty() ? GFXShader{} : Shader(GFXShaderStage::Compute, text.c_str());
    }
    GFXBuffer Constants(const Block& block) {
        return MakeBuffer((block.Bytes() + 255) / 256 * 256, eGFXBind_ConstantBuffer, GFXUsage::Immutable,
                          PaddedTo256(block).data());
    }
    // The block's size in 16-byte constants, as bound.
    static uint32_t Constants16(const Block& block) {
        return static_cast<uint32_t>((block.Bytes() + 255) / 256 * 16);
    }
    static std::vector<uint32_t> PaddedTo256(const Block& block) {
        std::vector<uint32_t> words((block.Bytes() + 255) / 256 * 64, 0u);
        std::memcpy(words.data(), block.Data(), block.Bytes());
        return words;
    }
    // A buffer of words read and written by the programs as shader storage.
    GFXBuffer Storage(const std::vector<uint32_t>& words) {
        return MakeBuffer(words.size() * 4, eGFXBind_ShaderResource | eGFXBind_UnorderedAccess,
                          GFXUsage::Default, words.data(), 4);
    }
    GFXView RawView(GFXBuffer buffer, uint32_t words, GFXViewKind kind) {
        GFXViewDesc desc;
        desc.mKind = kind;
        desc.mViewFormat = 39;
        desc.mElementCount = words;
        GFXView view = Device().CreateBufferView(buffer, desc);
        EXPECT_TRUE(view);
        mViews.push_back(view);
        return view;
    }
    GFXView TypedView(GFXBuffer buffer, GFXFormat format, uint32_t elements) {
        GFXViewDesc desc;
        desc.mFormat = format;
        desc.mElementCount = elements;
        GFXView view = Device().CreateBufferView(buffer, desc);
        EXPECT_TRUE(view);
        mViews.push_back(view);
        return view;
    }
    void TearDown() override {
        if (mDevice != nullptr) {
            for (GFXView view : mViews) {
                Device().Release(view);
            }
        }
        GLDeviceTest::TearDown();
    }
    static float AsFloat(uint32_t word) {
        float f = 0.0f;
        std::memcpy(&f, &word, 4);
        return f;
    }

    std::vector<GFXView> mViews;
};

// CS_ShadowCascades_Manual: the count + 1 boundaries of the splits, as ComputeSplits splits them.
TEST_F(GLShadowCascadesTest, SplitDistancesMatchTheProcessors) {
    GFXShader program = Program("CS_ShadowCascades_Manual:");
    ASSERT_TRUE(program);
    struct Case {
        const char* mName;
        int32_t mCount;
        float mBias;
        float mNear, mFar;
    };
    const Case cases[] = {
        {"uniform", 4, 0.0f, 1.0f, 100.0f},       {"logarithmic", 4, 1.0f, 1.0f, 100.0f},
        {"three, bias 1", 3, 1.0f, 1.0f, 100.0f}, {"blended", 4, 0.5f, 2.0f, 50.0f},
        {"extrapolated", 4, 2.0f, 1.0f, 100.0f},  {"near 0", 4, 1.0f, 0.0f, 100.0f},
        {"one cascade", 1, 1.0f, 0.5f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Block shadow(kShadowSlot, kShadowWords);
        shadow.Float("sShadowMinDepth", c.mNear);
        shadow.Float("sShadowMaxDepth", c.mFar);
        const float lambda = SplitLambda(c.mCount, c.mBias);
        shadow.Float("sShadowCascadeSplitLambda", lambda);
        shadow.Float("sShadowCascadeCount", static_cast<float>(c.mCount));
        GFXBuffer constants = Constants(shadow);
        GFXBuffer distances = Storage(std::vector<uint32_t>(5, 0xFFFFFFFFu));
        Device().SetShader(GFXShaderStage::Compute, program);
        Device().SetConstantBuffer(GFXShaderStage::Compute, kShadowSlot, constants, 0, Constants16(shadow));
        Device().SetUnorderedAccess(GFXShaderStage::Compute, kDistancesOut,
                                    RawView(distances, 5, GFXViewKind::UnorderedAccess));
        Device().Dispatch(1, 1, 1);
        const std::vector<uint32_t> words = ReadWords(distances, 5);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, kDistancesOut, {});
        Splits splits;
        ComputeSplits(splits, c.mCount, lambda, DepthRange{c.mNear, c.mFar});
        for (int32_t k = 0; k <= 4; ++k) {
            const float expected = k < c.mCount ? splits.mNear[k] : k == c.mCount ? c.mFar : 0.0f;
            EXPECT_NEAR(AsFloat(words[static_cast<size_t>(k)]), expected,
                        2e-5f * std::max(1.0f, std::fabs(expected)))
                << "boundary " << k;
        }
        Device().Release(distances);
        Device().Release(constants);
    }
}

// CS_ShadowCascades: each cascade's record as the processor fits the cascade (FitCascadeOrthoBox
// over the slice between its split distances, WriteCascadeRecord without a depth bias), for a
// camera turned 30 degrees and moved, under a light tilted 10 degrees from straight down. The
// casters reach only the first cascades' slices: a cascade without casters over it (the last
// among them) has an empty record, and the last row's bits are those of the fitted cascades.
TEST_F(GLShadowCascadesTest, CascadeBoxesMatchTheProcessors) {
    GFXShader program = Program("CS_ShadowCascades:");
    ASSERT_TRUE(program);
    constexpr int32_t kCount = 4;
    // The view camera: 60 degrees vertically, aspect 1.5, turned about +y and moved; its world
    // matrix takes camera space (looking down -z) into the world.
    const float t = std::tan(0.5235988f);
    const float aspect = 1.5f;
    Quaternion yaw;
    yaw.SetAxisAngle(Vector3(0, 1, 0), 0.5235988f);
    Matrix4 cameraWorld;
    cameraWorld.SetRotationTranslation(yaw, Vector3(2.0f, 1.0f, -3.0f));
    // The light: looking down -z turned to shine 10 degrees from straight down, from above.
    Quaternion tilt;
    tilt.SetAxisAngle(Vector3(1, 0, 0), 0.17453293f - 1.5707964f);
    Matrix4 lightWorld;
    lightWorld.SetRotationTranslation(tilt, Vector3(0.0f, 40.0f, 0.0f));
    const Matrix4 lightView = lightWorld.Inverse();
    // The casters: around the camera, reaching no further ahead than the slices of the first
    // cascades (the light-space rectangles of the later ones lie beyond z = -11).
    const Vector3 boxMin(-12.0f, -2.0f, -10.0f);
    const Vector3 boxMax(12.0f, 6.0f, 15.0f);
    Splits splits;
    ComputeSplits(splits, kCount, SplitLambda(kCount, 0.5f), DepthRange{1.0f, 100.0f});

    Block camera(kCameraSlot, kCameraWords);
    camera.Float("sTanCameraVFOV", 2.0f * t);
    camera.Float("sCameraAspectRatio", aspect);
    Block shadow(kShadowSlot, kShadowWords);
    const Matrix4 cameraToLight = Matrix4::Multiply(cameraWorld, lightView);
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            shadow.Float("sShadowMatrix0", cameraToLight(r, c), 4 * r + c);
        }
    }
    shadow.Rows("sShadowViewMatrix", lightView);
    shadow.Vector("sShadowSceneMin", boxMin);
    shadow.Vector("sShadowSceneMax", boxMax);
    shadow.Float("sShadowCascadeCount", static_cast<float>(kCount));
    std::vector<uint32_t> boundaries(5, 0u);
    for (int32_t k = 0; k <= kCount; ++k) {
        const float value = k < kCount ? splits.mNear[k] : 100.0f;
        std::memcpy(&boundaries[static_cast<size_t>(k)], &value, 4);
    }
    GFXBuffer cameraBuffer = Constants(camera);
    GFXBuffer shadowBuffer = Constants(shadow);
    GFXBuffer distances = Storage(boundaries);
    const uint32_t rows = kCascadeRecordRows * kCount + 1;
    GFXBuffer cascades = Storage(std::vector<uint32_t>(rows * 4, 0xFFFFFFFFu));
    Device().SetShader(GFXShaderStage::Compute, program);
    Device().SetConstantBuffer(GFXShaderStage::Compute, kCameraSlot, cameraBuffer, 0, Constants16(camera));
    Device().SetConstantBuffer(GFXShaderStage::Compute, kShadowSlot, shadowBuffer, 0, Constants16(shadow));
    Device().SetShaderResource(GFXShaderStage::Compute, kDistancesIn,
                               RawView(distances, 5, GFXViewKind::ShaderResource));
    Device().SetUnorderedAccess(GFXShaderStage::Compute, kCascadesOut,
                                RawView(cascades, rows * 4, GFXViewKind::UnorderedAccess));
    Device().Dispatch(1, 1, 1);
    const std::vector<uint32_t> words = ReadWords(cascades, rows * 4);
    Device().SetUnorderedAccess(GFXShaderStage::Compute, kCascadesOut, {});
    Device().SetShaderResource(GFXShaderStage::Compute, kDistancesIn, {});

    uint32_t fitted = 0;
    for (int32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        // The slice's world corners: camera space (x, y at t d a and t d, depth d) taken out.
        Vector3 corners[8];
        for (int32_t c = 0; c < 8; ++c) {
            const float d = c < 4 ? splits.mNear[i] : splits.mFar[i];
            const float sx = (c & 2) != 0 ? 1.0f : -1.0f;
            const float sy = ((c + 1) & 2) != 0 ? 1.0f : -1.0f;
            corners[c] = cameraWorld.TransformPoint(Vector3(sx * t * d * aspect, sy * t * d, -d));
        }
        CascadeOrthoBox box;
        const bool fits = FitCascadeOrthoBox(box, lightView, corners, boxMin, boxMax);
        const float* gpu = reinterpret_cast<const float*>(words.data()) + i * kCascadeRecordRows * 4;
        if (!fits) {
            for (int32_t p = 0; p < 6; ++p) {
                EXPECT_LT(gpu[32 + 4 * p + 3], -1e30f) << "a plane no sphere is inside";
            }
            continue;
        }
        fitted |= 1u << i;
        float cpu[kCascadeRecordRows * 4];
        WriteCascadeRecord(cpu, lightView, box, 0.0f, splits.mNear[i], splits.mFar[i]);
        for (int32_t w = 0; w < kCascadeRecordRows * 4; ++w) {
            EXPECT_NEAR(gpu[w], cpu[w], 2e-4f * std::max(1.0f, std::fabs(cpu[w])))
                << "row " << w / 4 << " word " << w % 4;
        }
    }
    EXPECT_NE(fitted, 0u);
    EXPECT_EQ(fitted & 0x8u, 0u) << "the last cascade has no caster over it";
    EXPECT_EQ(words[kCascadeRecordRows * kCount * 4], static_cast<uint32_t>(kCount));
    EXPECT_EQ(words[kCascadeRecordRows * kCount * 4 + 1], fitted);
    Device().Release(cascades);
    Device().Release(distances);
    Device().Release(shadowBuffer);
    Device().Release(cameraBuffer);
}

// CS_CullShadowCasters: three cascades along +z under a light looking down (each a box x, y in
// [-1, 1] over z from 10 i to 10 i + 11: neighbours overlap by one unit) and four batches: one
// inside cascade 1 alone, one on the overlap of cascades 0 and 1, one beside every cascade and one
// of no primitives. Each gets its index count, the number of cascades holding it, its first index,
// base vertex and the packed list of those cascades as its first instance.
TEST_F(GLShadowCascadesTest, TheCullingWritesEachBatchsArguments) {
    GFXShader program = Program("CS_CullShadowCasters:");
    ASSERT_TRUE(program);
    constexpr int32_t kCount = 3;
    const uint32_t rows = kCascadeRecordRows * kCount + 1;
    std::vector<float> cascades(rows * 4, 0.0f);
    for (int32_t i = 0; i < kCount; ++i) {
        // Light space is world space here; depth is -z.
        CascadeOrthoBox box;
        box.mSliceMin = Vector3(-1.0f, -1.0f, -static_cast<float>(10 * i + 11));
        box.mSliceMax = Vector3(1.0f, 1.0f, -static_cast<float>(10 * i));
        box.mNear = static_cast<float>(10 * i);
        box.mFar = static_cast<float>(10 * i + 11);
        WriteCascadeRecord(&cascades[static_cast<size_t>(i) * kCascadeRecordRows * 4], Matrix4(), box, 0.0f,
                           box.mNear, box.mFar);
    }
    const uint32_t count = kCount;
    std::memcpy(&cascades[kCascadeRecordRows * kCount * 4], &count, 4);
    struct Batch {
        Vector3 mCentre;
        float mRadius;
        uint32_t mPrimitives;
        uint32_t mInstances;
        uint32_t mFirstInstance;
    };
    const Batch batches[] = {
        {Vector3(0.0f, 0.0f, -15.0f), 1.0f, 12, 1, 0x100u | 1u},              // cascade 1
        {Vector3(0.0f, 0.0f, -10.5f), 0.25f, 12, 2, 0x100u | 0u | (1u << 2)}, // cascades 0 and 1
        {Vector3(5.0f, 0.0f, -15.0f), 1.0f, 12, 0, 0},                        // beside them
        {Vector3(0.0f, 0.0f, -15.0f), 1.0f, 0, 0, 0},                         // no primitives
    };
    constexpr uint32_t kRecords = 4;
    std::vector<uint32_t> records(kRecords * 8, 0u);
    for (uint32_t g = 0; g < kRecords; ++g) {
        const float sphere[4] = {batches[g].mCentre.x, batches[g].mCentre.y, batches[g].mCentre.z,
                                 batches[g].mRadius};
        std::memcpy(&records[g * 8], sphere, 16);
        const uint32_t range[4] = {100 + g, batches[g].mPrimitives, 7 * g, 3 * batches[g].mPrimitives};
        std::memcpy(&records[g * 8 + 4], range, 16);
    }
    GFXBuffer bounds =
        MakeBuffer(records.size() * 4, eGFXBind_ShaderResource, GFXUsage::Immutable, records.data());
    GFXBuffer cascadeBuffer =
        MakeBuffer(cascades.size() * 4, eGFXBind_ShaderResource, GFXUsage::Immutable, cascades.data());
    GFXBuffer args = Storage(std::vector<uint32_t>(kRecords * 5, 0xFFFFFFFFu));
    GFXBuffer starts = Storage(std::vector<uint32_t>(kRecords, 0xFFFFFFFFu));
    Device().SetShader(GFXShaderStage::Compute, program);
    Device().SetShaderResource(GFXShaderStage::Compute, kMeshBoundsIn,
                               TypedView(bounds, GFXFormat::RGBA32UI, kRecords * 2));
    Device().SetShaderResource(GFXShaderStage::Compute, kCascadesIn,
                               TypedView(cascadeBuffer, GFXFormat::RGBA32F, rows));
    Device().SetUnorderedAccess(GFXShaderStage::Compute, kIndirectArgsOut,
                                RawView(args, kRecords * 5, GFXViewKind::UnorderedAccess));
    Device().SetUnorderedAccess(GFXShaderStage::Compute, kStartInstanceOut,
                                RawView(starts, kRecords, GFXViewKind::UnorderedAccess));
    Device().Dispatch(1, 1, 1);
    const std::vector<uint32_t> written = ReadWords(args, kRecords * 5);
    const std::vector<uint32_t> first = ReadWords(starts, kRecords);
    for (uint32_t slot : {kMeshBoundsIn, kCascadesIn}) {
        Device().SetShaderResource(GFXShaderStage::Compute, slot, {});
    }
    for (uint32_t slot : {kIndirectArgsOut, kStartInstanceOut}) {
        Device().SetUnorderedAccess(GFXShaderStage::Compute, slot, {});
    }
    for (uint32_t g = 0; g < kRecords; ++g) {
        SCOPED_TRACE(g);
        const uint32_t* a = &written[g * 5];
        EXPECT_EQ(a[0], 3 * batches[g].mPrimitives) << "the index count";
        EXPECT_EQ(a[1], batches[g].mInstances);
        EXPECT_EQ(a[2], 100 + g);
        EXPECT_EQ(a[3], 7 * g);
        EXPECT_EQ(a[4], batches[g].mFirstInstance);
        EXPECT_EQ(first[g], batches[g].mFirstInstance);
    }
    Device().Release(starts);
    Device().Release(args);
    Device().Release(cascadeBuffer);
    Device().Release(bounds);
}

// The mesh shadow map's cascade vertex stage draws each instance into its cascade's row of a
// two-row atlas (16 x 32: cascade 0 in rows 0 to 15, cascade 1 in rows 16 to 31): a quad of
// x in [-0.5, 0.5] and y in [-3, 3] at depth 5 under cascade 0 (light space x, y in [-1, 1]) covers
// columns 4 to 11 of its row and is cut at the row's edges by its clip distances, and under
// cascade 1 (x, y in [-2, 2]) columns 6 to 9 of the second row. An instanced draw takes instance i
// to cascade i; a draw whose first instance holds a cascade list (as the culling writes it) takes
// the listed cascades: the list [1] draws into the second row alone.
TEST_F(GLShadowCascadesTest, CascadeDrawsLandInTheirRows) {
    const std::string text = StageText("#define SHADOW_CASCADES 1", 0);
    ASSERT_FALSE(text.empty());
    GFXShader vertex = Shader(GFXShaderStage::Vertex, text.c_str());
    GFXShader pixel = Shader(GFXShaderStage::Pixel, R"(#version 450 core
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0, 0.0, 0.0, 1.0); }
)");
    ASSERT_TRUE(vertex);
    ASSERT_TRUE(pixel);
    constexpr int32_t kCount = 2;
    const uint32_t rows = kCascadeRecordRows * kCount + 1;
    std::vector<float> cascades(rows * 4, 0.0f);
    for (int32_t i = 0; i < kCount; ++i) {
        const float half = static_cast<float>(i + 1);
        CascadeOrthoBox box;
        box.mSliceMin = Vector3(-half, -half, -10.0f);
        box.mSliceMax = Vector3(half, half, 0.0f);
        box.mNear = 0.0f;
        box.mFar = 10.0f;
        WriteCascadeRecord(&cascades[static_cast<size_t>(i) * kCascadeRecordRows * 4], Matrix4(), box, 0.0f,
                           0.0f, 10.0f);
    }
    const uint32_t count = kCount;
    std::memcpy(&cascades[kCascadeRecordRows * kCount * 4], &count, 4);
    GFXBuffer cascadeBuffer =
        MakeBuffer(cascades.size() * 4, eGFXBind_ShaderResource, GFXUsage::Immutable, cascades.data());
    Block object(3, 80);
    for (int32_t r = 0; r < 3; ++r) {
        object.Float("sWorldMatrix", 1.0f, 4 * r + r);
    }
    Block camera(kCameraSlot, kCameraWords);
    GFXBuffer objectBuffer = Constants(object);
    GFXBuffer cameraBuffer = Constants(camera);
    const float quad[6][4] = {{-0.5f, 3.0f, -5.0f, 1.0f},  {0.5f, 3.0f, -5.0f, 1.0f},
                              {-0.5f, -3.0f, -5.0f, 1.0f}, {-0.5f, -3.0f, -5.0f, 1.0f},
                              {0.5f, 3.0f, -5.0f, 1.0f},   {0.5f, -3.0f, -5.0f, 1.0f}};
    GFXBuffer vertices = MakeBuffer(sizeof(quad), eGFXBind_VertexBuffer, GFXUsage::Immutable, quad);
    const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    GFXBuffer indexBuffer = MakeBuffer(sizeof(indices), eGFXBind_IndexBuffer, GFXUsage::Immutable, indices);
    // Six indices, one instance, from index 0 and vertex 0, the cascade list [1].
    const uint32_t arguments[5] = {6, 1, 0, 0, 0x100u | 1u};
    GFXBuffer argumentBuffer =
        MakeBuffer(sizeof(arguments), eGFXBind_IndirectArgs, GFXUsage::Immutable, arguments);
    const GFXInputElement position = {0, 0, 4, 0, 0, false};
    GFXInputLayout layout = Device().CreateInputLayout(&position, 1, vertex);
    ASSERT_TRUE(layout);
    GFXRasterDesc raster;
    raster.mCullMode = 1;
    GFXRasterState noCulling = Device().CreateRasterState(raster);

    GFXTextureDesc desc;
    desc.mFormat = GFXFormat::RGBA8;
    desc.mWidth = 16;
    desc.mHeight = 32;
    desc.mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
    GFXTexture texture = Device().CreateTexture(desc, nullptr);
    GFXViewDesc targetView;
    targetView.mKind = GFXViewKind::RenderTarget;
    GFXView target = Device().CreateTextureView(texture, targetView);
    ASSERT_TRUE(target);
    const auto draw = [&](bool indirect) {
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Device().SetRenderTargets(&target, 1, {});
        Device().ClearRenderTarget(target, clear);
        GFXViewport viewport;
        viewport.mWidth = 16.0f;
        viewport.mHeight = 32.0f;
        Device().SetViewport(viewport);
        Device().SetStates({}, noCulling, {}, 0);
        Device().SetShader(GFXShaderStage::Vertex, vertex);
        Device().SetShader(GFXShaderStage::Pixel, pixel);
        Device().SetConstantBuffer(GFXShaderStage::Vertex, kCameraSlot, cameraBuffer, 0, Constants16(camera));
        Device().SetConstantBuffer(GFXShaderStage::Vertex, 3, objectBuffer, 0, Constants16(object));
        Device().SetShaderResource(GFXShaderStage::Vertex, kCascadesIn,
                                   TypedView(cascadeBuffer, GFXFormat::RGBA32F, rows));
        Device().SetInputLayout(layout);
        Device().SetVertexBuffer(0, vertices, 16, 0);
        Device().SetTopology(GFXTopology::TriangleList);
        if (indirect) {
            Device().SetIndexBuffer(indexBuffer, true, 0);
            Device().DrawIndirect(argumentBuffer, 0, true);
        } else {
            Device().Draw(6, 0, kCount);
        }
        return ReadBack(texture, GFXFormat::RGBA8, 16, 32);
    };
    for (const bool indirect : {false, true}) {
        SCOPED_TRACE(indirect ? "the culling's list" : "instanced");
        const std::vector<uint8_t> pixels = draw(indirect);
        ASSERT_EQ(pixels.size(), 16u * 32u * 4u);
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                const bool firstRow = y < 16 && x >= 4 && x <= 11 && !indirect;
                const bool secondRow = y >= 16 && x >= 6 && x <= 9;
                EXPECT_EQ(pixels[(y * 16 + x) * 4], firstRow || secondRow ? 255 : 0)
                    << "pixel " << x << ", " << y;
            }
        }
    }
    Device().SetShaderResource(GFXShaderStage::Vertex, kCascadesIn, {});
    Device().Release(target);
    Device().Release(texture);
    Device().Release(noCulling);
    Device().Release(layout);
    Device().Release(argumentBuffer);
    Device().Release(indexBuffer);
    Device().Release(vertices);
    Device().Release(cameraBuffer);
    Device().Release(objectBuffer);
    Device().Release(cascadeBuffer);
}

// FX_CopyDepth: a depth texture (0.25 everywhere but its lower right quarter, just above 0.5 there
// and just below 0.5 in the quarter's top rows) copied through the full-screen triangle into a
// depth target cleared to 1 (depth test always, writes on), then a quad at depth 0.5 drawn over
// it with less-or-equal: it lands only where the copy put a depth above 0.5, so the copy kept
// each texel in place (rows from the top, columns from the left) and finer than 8 bits.
TEST_F(GLShadowCascadesTest, TheDepthCopyWritesEachTexelsDepth) {
    const std::string copyText = StageText("FX_CopyDepth:", 1);
    const std::string vertexText = StageText("The copy's vertex stage", 0);
    ASSERT_FALSE(copyText.empty());
    ASSERT_FALSE(vertexText.empty());
    GFXShader copyPixel = Shader(GFXShaderStage::Pixel, copyText.c_str());
    GFXShader copyVertex = Shader(GFXShaderStage::Vertex, vertexText.c_str());
    ASSERT_TRUE(copyPixel);
    ASSERT_TRUE(copyVertex);
    const GFXInputElement elements[] = {
        {0, 0, 4, 0, 0, false},  // POSITION0 (the stage reads three of the four floats)
        {6, 0, 2, 0, 20, false}, // TEXCOORD0
    };
    GFXInputLayout copyLayout = Device().CreateInputLayout(elements, 2, copyVertex);
    ASSERT_TRUE(copyLayout);
    const auto depthTexture = [&](bool sampled) {
        GFXTextureDesc desc;
        desc.mFormat = GFXFormat::Depth32F;
        desc.mWidth = desc.mHeight = kSize;
        desc.mBindFlags = eGFXBind_DepthStencil | (sampled ? eGFXBind_ShaderResource : 0u);
        return Device().CreateTexture(desc, nullptr);
    };
    GFXTexture source = depthTexture(true);
    GFXTexture copy = depthTexture(false);
    ASSERT_TRUE(source);
    ASSERT_TRUE(copy);
    GFXViewDesc dsv;
    dsv.mKind = GFXViewKind::DepthStencil;
    GFXView sourceDepth = Device().CreateTextureView(source, dsv);
    GFXView copyDepth = Device().CreateTextureView(copy, dsv);
    GFXView sourceView = Device().CreateTextureView(source, GFXViewDesc{});
    ASSERT_TRUE(sourceView);
    Target colour = MakeTarget();
    GFXDepthDesc always;
    always.mDepthCompare = GFXCompare::Always;
    GFXDepthState writeAlways = Device().CreateDepthState(always);
    GFXDepthDesc test;
    test.mbDepthWrite = false;
    GFXDepthState testOnly = Device().CreateDepthState(test);
    GFXSamplerDesc pointDesc;
    pointDesc.mFilter = 0;
    pointDesc.mAddressU = pointDesc.mAddressV = 3;
    GFXSampler point = Device().CreateSampler(pointDesc);
    constexpr float kAbove = 0.5f + 1.0f / 4096.0f;
    constexpr float kBelow = 0.5f - 1.0f / 4096.0f;
    constexpr uint32_t kBelowRows = 2;

    // The source: quads written at their depth.
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Device().SetRenderTargets(&colour.mView, 1, sourceDepth);
    Device().ClearDepthStencil(sourceDepth, 1, 0.25f, 0);
    SetFullViewport();
    Device().SetStates({}, {}, writeAlways, 0);
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    DrawQuad(0.0f, -1.0f, 1.0f, 0.0f, kAbove, Rgba8{});
    DrawQuad(0.0f, 1.0f - 2.0f * (kSize / 2 + kBelowRows) / kSize, 1.0f, 0.0f, kBelow, Rgba8{});

    // The copy.
    Device().SetRenderTargets(&colour.mView, 1, copyDepth);
    Device().ClearDepthStencil(copyDepth, 1, 1.0f, 0);
    BindQuadPipeline(copyPixel);
    Device().SetShader(GFXShaderStage::Vertex, copyVertex);
    Device().SetInputLayout(copyLayout);
    Device().SetShaderResource(GFXShaderStage::Pixel, 78, sourceView);
    Device().SetSampler(GFXShaderStage::Pixel, 78, point);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, Rgba8{});
    Device().SetShaderResource(GFXShaderStage::Pixel, 78, {});

    // The probe at depth 0.5.
    Device().ClearRenderTarget(colour.mView, black);
    Device().SetStates({}, {}, testOnly, 0);
    BindQuadPipeline(Shader(GFXShaderStage::Pixel, gltest::kColorPixelShader));
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, Rgba8{255, 0, 0, 255});
    const std::vector<Rgba8> pixels = ReadPixels(colour.mTexture);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool above = x >= kSize / 2 && y >= kSize / 2 + kBelowRows;
            EXPECT_EQ(pixels[y * kSize + x].r, above ? 255 : 0) << "pixel " << x << ", " << y;
        }
    }
    Device().SetRenderTargets(&colour.mView, 1, {});
    Device().Release(point);
    Device().Release(testOnly);
    Device().Release(writeAlways);
    Device().Release(sourceView);
    Device().Release(copyDepth);
    Device().Release(sourceDepth);
    Device().Release(copy);
    Device().Release(source);
    Device().Release(copyLayout);
}

} // namespace gl_shadow_cascades_test
