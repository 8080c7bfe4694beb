// LightClustering: how visible local lights are sorted for the deferred and clustered lighting
// of one view: the logarithmic depth slices of the light grid (screen tiles of 32 x 32 pixels
// times 16 slices, one 256-bit light mask per cell), the linear depth bins per light group of the
// main view (the smallest and largest light index covering each bin), the grid constants of
// "BufferLightEnvView", and the job that fills one view's grid on the processor.
//
// Slices: S = 16 / log2(far / max(near, 5)), bias = S x log2(far / max(near, 5)); depth z lies in
// slice clamp(floor(log2(z / far) x S + bias), 0, 15). A view whose far distance is not above
// max(near, 5) has S = bias = 0: every depth is in slice 0.
//
// Threads: the free functions are pure. A LightClusteringJob reads only its own copies and
// writes only the grid it was given, so the jobs of several views run at once without locks.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Math/Matrix4.h"
#include "Render/Lighting/EnvLightDesc.h"

#include <cstdint>

namespace LightClustering {

constexpr int32_t kLog2TileSize = 5;
constexpr int32_t kTileSize = 32;
constexpr int32_t kSliceCount = 16;
constexpr float kMinNearDistance = 5.0f;
constexpr int32_t kMainViewBinCount = 4096;
constexpr int32_t kOtherViewBinCount = 2;
constexpr int32_t kGroupCount = 8;
constexpr int32_t kCellWords = 8;
constexpr int32_t kMaxLights = 256;
constexpr uint32_t kViewConstantWords = 11;

// A visible light as the clustering sees it.
struct ClusterLight {
    EnvLightDesc mDesc;
    // Bit v: visible in view v.
    uint32_t mViewMask = 0;
    // Bit g: lights light group g.
    uint32_t mGroups = 0;
    // Linear view depth range in the main view.
    float mMinDepth = 0.0f;
    float mMaxDepth = 0.0f;
};

struct SliceDistribution {
    float mScale = 0.0f;
    float mBias = 0.0f;
};

SliceDistribution ComputeSlices(float nearDistance, float farDistance);
int32_t SliceOfDepth(float depth, float farDistance, const SliceDistribution& slices);
// Linear bin of a depth: trunc(depth x binCount / far) clamped to 0 .. binCount - 1.
int32_t BinOfDepth(float depth, float cameraFar, int32_t binCount);
// Tiles across and down a viewport.
int32_t TilesFor(int32_t pixels);

// Fills the depth bins of the main view (index: view index; binCount per group): smallest and
// largest hold kGroupCount x binCount entries; empty bins hold (255, 0).
void BuildDepthBins(const ClusterLight* lights, int32_t count, int32_t viewIndex, float cameraFar,
                    int32_t binCount, uint8_t* smallest, uint8_t* largest);

// The grid constants of "BufferLightEnvView" (kViewConstantWords words).
void WriteViewConstants(uint32_t* words, const SliceDistribution& slices, int32_t tilesX, int32_t tilesY,
                        bool mainView, bool halfTileShift);

} // namespace LightClustering

// Fills one view's light grid on a job worker.
class LightClusteringJob : public Job {
public:
    struct Camera {
        Matrix4 mView;
        Matrix4 mProjection;
        float mNear = 1.0f;
        float mFar = 100.0f;
        // Half-extents of the frustum at the far distance.
        float mHalfWidthAtFar = 1.0f;
        float mHalfHeightAtFar = 1.0f;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
    };

    // lights and grid stay owned by the caller (the frame) and outlive the job; grid holds
    // TilesFor(width) x TilesFor(height) x 16 x 8 words.
    LightClusteringJob(const Camera& camera, const LightClustering::ClusterLight* lights, int32_t lightCount,
                       int32_t viewIndex, uint32_t* grid);

    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }
    // The work of Execute, callable on any thread.
    void Fill();

private:
    Camera mCamera;
    const LightClustering::ClusterLight* mpLights;
    int32_t mLightCount;
    int32_t mViewIndex;
    uint32_t* mpGrid;
    int32_t mTilesX;
    int32_t mTilesY;
    LightClustering::SliceDistribution mSlices;
};
