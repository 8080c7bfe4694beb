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
// A view's grid is filled either on the processor (LightClusteringJob, on the job scheduler) or
// by the compute program "CS_LightClustering3D". Both run the same cell tests: the job works
// out each light's view-space record (centre, range, cone, and the tile, row and slice ranges of
// its screen bounds) and the 17 slice boundaries, and either tests the cells itself or writes
// them for the program (the GPU input below), which tests one cell per invocation.
//
// GPU input, 32-bit words: a header of kGpuHeaderWords (0-16 the slice boundaries as fractions
// of the far distance, 17 the far distance, 18 and 19 the frustum's half-width and half-height
// at it, 20 and 21 the viewport's width and height, all floats; 22 tiles across in the low
// half and down in the high half; 23 the light count), then kGpuLightWords a light (0-2 the
// view-space centre, 3 the range radius, 4-6 the view-space cone axis, 7 1 for a spot light,
// 8 and 9 the cosine and sine of the cone's half-angle, 10-12 the first and last tile column,
// row and slice in the low and high half, 13 the light's bit in the cell mask, 14-15 unused).
//
// Threads: the free functions are pure. A LightClusteringJob reads only its own copies and
// writes only the grid it was given, so the jobs of several views run at once without locks.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/LinearHeap.h"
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
constexpr uint32_t kGpuHeaderWords = 24;
constexpr uint32_t kGpuLightWords = 16;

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

// Fills one view's light grid on a job worker. A job the frame submits lives on the frame's
// heap (static: the scheduler never deletes it); its destructor waits for it when it is still
// running, so that resetting the heap never frees a job a worker runs.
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
    ~LightClusteringJob() override;

    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }
    // The work of Execute, callable on any thread.
    void Fill();

    // Words of the GPU input of lightCount lights.
    static uint32_t GpuInputWords(int32_t lightCount);
    // Writes the GPU input of this job's view (GpuInputWords of its light count) into words.
    void WriteGpuInput(uint32_t* words) const;

    // Places a job on heap (destroyed at its next reset, which waits for the job) and submits it
    // to the job scheduler, which must exist; null when the heap is full.
    static LightClusteringJob* Submit(LinearHeap& heap, const Camera& camera,
                                      const LightClustering::ClusterLight* lights, int32_t lightCount,
                                      int32_t viewIndex, uint32_t* grid);
    // Jobs of this class a job worker ran since the process started (any thread may read it):
    // lets a run check that its grids were filled off the main thread.
    static uint32_t GetWorkerRunCount();

private:
    // A light as the cells of this view test it.
    struct LightCells {
        Vector3 mCentre;
        Vector3 mAxis;
        float mRadius = 0.0f;
        float mConeCos = 1.0f;
        float mConeSin = 0.0f;
        bool mbSpot = false;
        int32_t mColumns[2] = {0, 0};
        int32_t mRows[2] = {0, 0};
        int32_t mSlices[2] = {0, 0};
    };

    // False when light c is not in this view or its screen bounds are empty.
    bool BoundLight(int32_t c, LightCells& out) const;
    // The slice boundaries as fractions of the far distance.
    void SliceBounds(float bounds[LightClustering::kSliceCount + 1]) const;
    // Whether the cell with corners (in view space, near face first) is reached by light.
    static bool CellReached(const LightCells& light, const Vector3 corners[8]);

    Camera mCamera;
    const LightClustering::ClusterLight* mpLights;
    int32_t mLightCount;
    int32_t mViewIndex;
    uint32_t* mpGrid;
    int32_t mTilesX;
    int32_t mTilesY;
    LightClustering::SliceDistribution mSlices;
    bool mbSubmitted = false;
};
