// LightClusteringJob::Execute for 256 point lights in front of a 1280 x 720 view, beside a plain
// loop of the same cell tests over the same tile and slice ranges, written inline over arrays
// (Reference).
#include "GameEngine/Lighting/LightClustering.h"
#include "Render/Lighting/LightVolume.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace LightClustering;

// The reference sets bit c % 32 of word c / 32 for each light, so light 255 lands in word 7 and a
// cell needs at least eight words; raising this count must stay within kCellWords.
constexpr int32_t kLights = 256;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The view matrix keeps its constructed value. ClusterReference compares light positions with
// view-space cell corners directly, so giving the camera another pose would also mean transforming
// the light centres there.
LightClusteringJob::Camera MakeCamera() {
    LightClusteringJob::Camera camera;
    const float fov = 1.0471976f;
    const float aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    camera.mNear = 0.5f;
    camera.mFar = 500.0f;
    camera.mProjection.SetPerspectiveFovRH(fov, aspect, camera.mNear, camera.mFar);
    // Half extents of the view at the far plane, about 288.7 high and 513.2 wide. Scaling them by
    // d / mFar gives the half extents at any depth d, for instance about 28.9 by 51.3 at depth 50.
    camera.mHalfHeightAtFar = std::tan(fov * 0.5f) * camera.mFar;
    camera.mHalfWidthAtFar = camera.mHalfHeightAtFar * aspect;
    camera.mWidth = kWidth;
    camera.mHeight = kHeight;
    return camera;
}

// Point lights of radius 4 to 12 on a spiral in front of the camera, 10 to 210 units deep.
std::vector<ClusterLight> MakeLights() {
    std::vector<ClusterLight> lights(kLights);
    for (int32_t i = 0; i < kLights; ++i) {
        const float depth = 10.0f + 200.0f * static_cast<float>(i) / kLights;
        // A step of 2.4 radians is close to the golden angle, so neighbouring lights in the
        // sequence point in well-separated directions and do not line up in the same tiles.
        const float angle = static_cast<float>(i) * 2.4f;
        ClusterLight& light = lights[static_cast<size_t>(i)];
        light.mDesc.mType = eLightEnvType_Point;
        light.mDesc.mRadius = 4.0f + static_cast<float>(i % 9);
        // The right-handed projection looks down negative z, so a light ahead of the camera has a
        // negative z here.
        light.mDesc.mWorldTransform.mTrans = {std::cos(angle) * depth * 0.4f, std::sin(angle) * depth * 0.2f,
                                              -depth};
        light.mViewMask = 1;
    }
    return lights;
}

// Finds a tile and slice range for each light, then tests each cell of that range with a
// separating axis through the light's centre. Grid memory, slice bounds and inputs are made before
// the timed loop, so only clearing and filling are measured.
void ClusterReference(benchmark::State& state) {
    const LightClusteringJob::Camera camera = MakeCamera();
    const std::vector<ClusterLight> lights = MakeLights();
    const int32_t X = TilesFor(kWidth);
    const int32_t Y = TilesFor(kHeight);
    // The cast comes first so that the whole product is computed in size_t.
    std::vector<uint32_t> grid(static_cast<size_t>(X) * Y * kSliceCount * kCellWords);
    const SliceDistribution slices = ComputeSlices(camera.mNear, camera.mFar);
    // Depths as fractions of the far plane; slice s spans bounds[s] to bounds[s + 1], hence the
    // extra element. The ends are set directly, 0.5 / 500 = 0.001 and 1, so rounding in the
    // formula cannot move them.
    float bounds[kSliceCount + 1];
    bounds[0] = camera.mNear / camera.mFar;
    for (int32_t i = 1; i < kSliceCount; ++i) {
        // Solves i = log2(depth / far) * mScale + mBias for the depth fraction.
        bounds[i] = std::exp2((static_cast<float>(i) - slices.mBias) / slices.mScale);
    }
    bounds[kSliceCount] = 1.0f;
    for (auto _ : state) {
        // Bits are only ever ORed in below, so the previous iteration's lights would remain
        // without this. The size is in 32-bit words, hence the factor 4.
        std::memset(grid.data(), 0, grid.size() * 4);
        for (int32_t c = 0; c < kLights; ++c) {
            const EnvLightDesc& desc = lights[static_cast<size_t>(c)].mDesc;
            const Vector3 centre = desc.mWorldTransform.mTrans;
            Vector3 min;
            Vector3 max;
            LightVolume::GetLightScreenBounds(min, max, desc, camera.mView, camera.mProjection, camera.mNear);
            // Maps -1..1 to pixels and then to 32-pixel tiles: min.x = 0 gives pixel 640 and
            // column 20. The clamp keeps lights that reach past the view's edge inside the grid.
            const int32_t c0 =
                std::clamp(static_cast<int32_t>(std::floor((min.x + 1) * 0.5f * kWidth / 32)), 0, X - 1);
            // Adding 31 before the division can take one column more than the edge's own: pixel
            // 650 lies in column 20 but gives 21. The cell test decides about the extra one.
            const int32_t c1 = std::clamp(
                static_cast<int32_t>(std::floor(((max.x + 1) * 0.5f * kWidth + 31) / 32)), 0, X - 1);
            // Rows count downwards while y points up, so the upper bound max.y gives the first row
            // and min.y the last.
            const int32_t r0 =
                std::clamp(static_cast<int32_t>(std::floor((0.5f - 0.5f * max.y) * kHeight / 32)), 0, Y - 1);
            const int32_t r1 = std::clamp(
                static_cast<int32_t>(std::floor(((0.5f - 0.5f * min.y) * kHeight + 31) / 32)), 0, Y - 1);
            const int32_t s0 = SliceOfDepth(min.z, camera.mFar, slices);
            const int32_t s1 = SliceOfDepth(max.z, camera.mFar, slices);
            for (int32_t s = s0; s <= s1; ++s) {
                const float d0 = bounds[s] * camera.mFar;
                const float d1 = bounds[s + 1] * camera.mFar;
                for (int32_t r = r0; r <= r1; ++r) {
                    // Row 0 starts at 1 and row 1 at about 0.911. As 720 is not a multiple of 32,
                    // a row covering pixels 704 to 736 would end at about -1.044, outside the
                    // view.
                    const float yTop = 1.0f - 2.0f * static_cast<float>(r * 32) / kHeight;
                    const float yBottom = 1.0f - 2.0f * static_cast<float>((r + 1) * 32) / kHeight;
                    for (int32_t t = c0; t <= c1; ++t) {
                        const float xLeft = 2.0f * static_cast<float>(t * 32) / kWidth - 1.0f;
                        const float xRight = 2.0f * static_cast<float>((t + 1) * 32) / kWidth - 1.0f;
                        Vector3 corners[8];
                        int n = 0;
                        Vector3 cellCentre;
                        // A cell is a slice of a pyramid, not a box: the far face is wider than
                        // the near one, so the half extents are worked out again for each of its
                        // two depths.
                        for (float d : {d0, d1}) {
                            const float sx = camera.mHalfWidthAtFar * d / camera.mFar;
                            const float sy = camera.mHalfHeightAtFar * d / camera.mFar;
                            for (float x : {xLeft, xRight}) {
                                for (float y : {yBottom, yTop}) {
                                    corners[n] = {x * sx, y * sy, -d};
                                    cellCentre += corners[n] * 0.125f;
                                    ++n;
                                }
                            }
                        }
                        // The direction from the light to the cell's centre serves as the
                        // separating axis.
                        Vector3 axis = cellCentre - centre;
                        const float length = std::sqrt(axis.LengthSquared());
                        // A light sitting on the cell's centre gives no usable direction; the cell
                        // then skips the test and is marked.
                        if (length > 1e-6f) {
                            axis = axis / length;
                            // The smallest projection of the eight corners is the cell's nearest
                            // extent along the axis. With radius 4 and a nearest projection of 5,
                            // no part of the cell can touch the sphere. A cell may pass without
                            // touching it, since only this one axis is tried.
                            float nearest = Vector3::Dot(corners[0] - centre, axis);
                            for (int k = 1; k < 8; ++k) {
                                nearest = std::min(nearest, Vector3::Dot(corners[k] - centre, axis));
                            }
                            if (!(nearest < desc.mRadius)) {
                                continue;
                            }
                        }
                        // Cells are laid out by slice, then row, then column, with kCellWords
                        // words each. Light 70 sets bit 6 of its cell's word 2.
                        grid[((static_cast<size_t>(s) * Y + r) * X + t) * kCellWords + c / 32] |= 1u
                                                                                                  << (c % 32);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(grid.data());
    }
}

void ClusterJob(benchmark::State& state) {
    const LightClusteringJob::Camera camera = MakeCamera();
    const std::vector<ClusterLight> lights = MakeLights();
    std::vector<uint32_t> grid(static_cast<size_t>(TilesFor(kWidth)) * TilesFor(kHeight) * kSliceCount *
                               kCellWords);
    for (auto _ : state) {
        // The job is built anew in each iteration, so its construction is part of the measured
        // time; the grid it writes to is allocated once outside the loop.
        LightClusteringJob job(camera, lights.data(), kLights, 0, grid.data());
        job.Execute(nullptr);
        benchmark::DoNotOptimize(grid.data());
    }
}

} // namespace

BENCHMARK(ClusterReference)->Name("LightClustering/Reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(ClusterJob)->Name("LightClustering/Execute")->Unit(benchmark::kMicrosecond);
