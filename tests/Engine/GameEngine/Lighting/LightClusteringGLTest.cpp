// The light grid filled on the GPU: the engine's clustering compute program, run on the OpenGL
// device (llvmpipe) over the input the main thread writes for a view, sets the same cells as the
// processor job for a table of lights: point and spot lights ahead, at the screen's edges,
// nearer than the near distance used for the slices (the view's near clip below 5) and past the
// far distance, a light of another view, and lights at bit positions of every word of a cell.
#include "GameEngine/Lighting/LightClustering.h"
#include "Platform/OpenGL/GLTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace light_clustering_gl_test {

using namespace LightClustering;

// Where the program reads its input (the first generic input buffer) and writes the grid (the
// grid's storage binding), as the effect's parameters bind them.
constexpr uint32_t kInputSlot = 109;
constexpr uint32_t kGridSlot = 101;

class LightClusteringGLTest : public gltest::GLDeviceTest {
protected:
    // The grid the program fills for the job's view.
    std::vector<uint32_t> GpuGrid(GFXShader program, const LightClusteringJob& job, int32_t lightCount,
                                  int32_t tilesX, int32_t tilesY) {
        std::vector<uint32_t> input(LightClusteringJob::GpuInputWords(lightCount));
        job.WriteGpuInput(input.data());
        const uint64_t gridWords = static_cast<uint64_t>(tilesX) * tilesY * kSliceCount * kCellWords;
        GFXBuffer inputBuffer =
            MakeBuffer(input.size() * 4, eGFXBind_ShaderResource, GFXUsage::Immutable, input.data(), 0);
        GFXViewDesc typed;
        typed.mFormat = GFXFormat::R32UI;
        typed.mElementCount = static_cast<uint32_t>(input.size());
        GFXView inputView = Device().CreateBufferView(inputBuffer, typed);
        // Filled with ones first: the program writes every word of every cell.
        const std::vector<uint32_t> ones(gridWords, 0xFFFFFFFFu);
        GFXBuffer grid =
            MakeBuffer(gridWords * 4, eGFXBind_UnorderedAccess, GFXUsage::Default, ones.data(), 4);
        GFXView gridView = Device().CreateBufferView(grid, GFXViewDesc{});
        EXPECT_TRUE(inputView);
        EXPECT_TRUE(gridView);
        Device().SetShader(GFXShaderStage::Compute, program);
        Device().SetShaderResource(GFXShaderStage::Compute, kInputSlot, inputView);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, kGridSlot, gridView);
        // Groups of 8 x 8 cells of one slice.
        Device().Dispatch(static_cast<uint32_t>((tilesX + 7) / 8), static_cast<uint32_t>((tilesY + 7) / 8),
                          kSliceCount);
        std::vector<uint32_t> words = ReadWords(grid, gridWords);
        Device().SetUnorderedAccess(GFXShaderStage::Compute, kGridSlot, {});
        Device().SetShaderResource(GFXShaderStage::Compute, kInputSlot, {});
        Device().Release(gridView);
        Device().Release(inputView);
        Device().Release(grid);
        Device().Release(inputBuffer);
        return words;
    }
};

std::string ReadShaderSource() {
    std::ifstream file(std::string(ENGINE_EFFECT_SHADER_DIR) + "/LightClustering3D.comp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ClusterLight Point(float x, float y, float z, float radius) {
    ClusterLight light;
    light.mDesc.mType = eLightEnvType_Point;
    light.mDesc.mWorldTransform.mTrans = {x, y, z};
    light.mDesc.mRadius = radius;
    light.mViewMask = 0x1;
    return light;
}

// A spot light at (x, y, z) pointing along +z turned by yaw about +y, its cone degrees wide.
ClusterLight Spot(float x, float y, float z, float radius, float yawDegrees, float coneDegrees) {
    ClusterLight light = Point(x, y, z, radius);
    light.mDesc.mType = eLightEnvType_Spot;
    const float half = yawDegrees * 3.14159265f / 360.0f;
    light.mDesc.mWorldTransform.mRot = Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
    light.mDesc.mSpotAngleInner = coneDegrees * 0.5f * 3.14159265f / 180.0f;
    light.mDesc.mSpotAngleOuter = coneDegrees * 3.14159265f / 180.0f;
    return light;
}

TEST_F(LightClusteringGLTest, TheComputeProgramFillsTheGridTheJobFills) {
    const std::string source = ReadShaderSource();
    ASSERT_FALSE(source.empty());
    GFXShader program = Shader(GFXShaderStage::Compute, source.c_str());
    ASSERT_TRUE(program);

    // 256 lights, most of another view; the table's lights sit at bits of every word of a cell.
    std::vector<ClusterLight> lights(kMaxLights, Point(0.0f, 0.0f, -20.0f, 3.0f));
    for (ClusterLight& light : lights) {
        light.mViewMask = 0x2;
    }
    struct Placed {
        int32_t mIndex;
        ClusterLight mLight;
    } table[] = {
        {0, Point(0.0f, 0.0f, -20.0f, 3.0f)},                   // ahead
        {31, Point(-40.0f, 10.0f, -60.0f, 12.0f)},              // across the left edge
        {32, Point(30.0f, -18.0f, -40.0f, 8.0f)},               // lower right corner
        {63, Point(0.5f, 0.2f, -2.0f, 3.0f)},                   // nearer than 5: slice 0
        {100, Point(0.0f, 20.0f, -260.0f, 80.0f)},              // past the far distance: slice 15
        {160, Spot(-20.0f, 0.0f, -30.0f, 40.0f, 90.0f, 40.0f)}, // across the view, to the right
        {200, Spot(0.0f, 0.0f, -80.0f, 70.0f, 180.0f, 30.0f)},  // towards the camera
        {255, Spot(10.0f, 5.0f, -10.0f, 25.0f, 180.0f, 100.0f)},
    };
    for (const Placed& placed : table) {
        lights[static_cast<size_t>(placed.mIndex)] = placed.mLight;
    }
    lights[40] = Point(0.0f, 0.0f, -20.0f, 3.0f);
    lights[40].mViewMask = 0x4; // of another view only, where light 0 is

    struct View {
        const char* mpName;
        float mNear;
        float mYawDegrees;
        int32_t mViewIndex;
        // Whether the table's lights reach what they are placed for (looking down -z).
        bool mbReachesTheTable;
    } views[] = {
        {"near clip below 5, looking down -z", 1.0f, 0.0f, 0, true},
        {"near clip 10, turned", 10.0f, 20.0f, 0, false},
        {"a view no light of the table is in", 1.0f, 0.0f, 3, false},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.mpName);
        LightClusteringJob::Camera camera;
        constexpr float kFov = 1.0471976f;
        constexpr float kAspect = 320.0f / 200.0f;
        camera.mNear = v.mNear;
        camera.mFar = 200.0f;
        camera.mWidth = 320;
        camera.mHeight = 200;
        camera.mProjection.SetPerspectiveFovRH(kFov, kAspect, camera.mNear, camera.mFar);
        camera.mHalfHeightAtFar = std::tan(kFov * 0.5f) * camera.mFar;
        camera.mHalfWidthAtFar = camera.mHalfHeightAtFar * kAspect;
        const float half = v.mYawDegrees * 3.14159265f / 360.0f;
        camera.mView.SetRotation(Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)));
        const int32_t tilesX = TilesFor(camera.mWidth);
        const int32_t tilesY = TilesFor(camera.mHeight);
        std::vector<uint32_t> cpu(static_cast<size_t>(tilesX) * tilesY * kSliceCount * kCellWords,
                                  0xFFFFFFFFu);
        LightClusteringJob job(camera, lights.data(), kMaxLights, v.mViewIndex, cpu.data());
        job.Fill();
        const std::vector<uint32_t> gpu = GpuGrid(program, job, kMaxLights, tilesX, tilesY);
        ASSERT_EQ(gpu.size(), cpu.size());
        int32_t differing = 0;
        uint32_t seen[kCellWords] = {};
        bool slice[kSliceCount] = {};
        for (size_t i = 0; i < cpu.size(); ++i) {
            if (cpu[i] != gpu[i] && ++differing <= 5) {
                const size_t cell = i / kCellWords;
                ADD_FAILURE() << "slice " << cell / (tilesX * tilesY) << " row " << cell / tilesX % tilesY
                              << " column " << cell % tilesX << " word " << i % kCellWords << ": job "
                              << std::hex << cpu[i] << ", program " << gpu[i];
            }
            seen[i % kCellWords] |= cpu[i];
            slice[i / kCellWords / (tilesX * tilesY)] |= cpu[i] != 0;
        }
        EXPECT_EQ(differing, 0);
        if (v.mViewIndex != 0) {
            for (uint32_t word : seen) {
                EXPECT_EQ(word, 0u);
            }
        }
        if (!v.mbReachesTheTable) {
            continue;
        }
        // The table reaches what it names: both ends of the slices, each word's first and last
        // bit where the table placed a light there, and never the light of another view.
        EXPECT_TRUE(slice[0]);
        EXPECT_TRUE(slice[kSliceCount - 1]);
        EXPECT_EQ(seen[0] & 0x80000001u, 0x80000001u);
        EXPECT_EQ(seen[1] & 0x80000001u, 0x80000001u);
        EXPECT_EQ(seen[1] & 0x100u, 0u) << "light 40 is of another view";
        EXPECT_NE(seen[3] & 0x10u, 0u);  // light 100
        EXPECT_NE(seen[5] & 0x1u, 0u);   // light 160
        EXPECT_NE(seen[6] & 0x100u, 0u); // light 200
        EXPECT_NE(seen[7] & 0x80000000u, 0u);
    }
}

} // namespace light_clustering_gl_test
