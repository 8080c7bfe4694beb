/*
 * Assigns a view's lights to a grid of screen tiles and depth slices, one bit per light in each
 * cell, and separately to linear depth bins that keep a lowest and highest light index. The job
 * takes its tile counts and slice distribution from the camera when constructed, and its execution
 * runs Fill, which bounds each light to a box of cells and then tests those cells one by one.
 * WriteGpuInput packs the same bounds and light boxes into words instead of testing cells. The
 * slice formula and its inverse, SliceBounds, must change together, or lights land in slices whose
 * faces lie elsewhere.
 */
#include "GameEngine/Lighting/LightClustering.h"

#include "Core/Job/JobScheduler.h"
#include "Render/Lighting/LightVolume.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace LightClustering {

// Slices are spaced evenly in log2 of depth. The bias works out as kSliceCount, so the far
// distance maps to kSliceCount and the near distance used maps to 0. With near 1 and far 256 the
// range is 8, and depth 16 gives log2(1/16) = -4, which is half of kSliceCount.
SliceDistribution ComputeSlices(float nearDistance, float farDistance) {
    const float nearUsed = std::max(nearDistance, kMinNearDistance);
    // The slices divide by log2(far / near): a view whose far plane is not beyond the near
    // distance used gets one slice for everything.
    if (!(farDistance > nearUsed)) {
        return {};
    }
    const float range = std::log2(farDistance / nearUsed);
    const float scale = static_cast<float>(kSliceCount) / range;
    return {scale, scale * range};
}

int32_t SliceOfDepth(float depth, float farDistance, const SliceDistribution& slices) {
    // Written as negated comparisons so that a NaN also ends in slice 0 and the logarithm below
    // never sees zero or a negative ratio.
    if (!(depth > 0.0f) || !(farDistance > 0.0f)) {
        return 0;
    }
    const float slice = std::floor(std::log2(depth / farDistance) * slices.mScale + slices.mBias);
    if (!(slice > 0.0f)) {
        return 0;
    }
    // The limit is applied while the value is still a float, because converting an out-of-range
    // float to an integer is undefined. Depths at or beyond the far distance share the last slice.
    return slice >= kSliceCount - 1 ? kSliceCount - 1 : static_cast<int32_t>(slice);
}

// Bins are linear in depth, unlike the slices: with a far distance of 100 and 50 bins, depth 25
// gives 12.5 and so bin 12. Depths past the far distance fall into the last bin, and a far
// distance of zero or less puts everything into bin 0.
int32_t BinOfDepth(float depth, float cameraFar, int32_t binCount) {
    const float bin = cameraFar > 0.0f ? depth * static_cast<float>(binCount) / cameraFar : 0.0f;
    if (!(bin > 0.0f)) {
        return 0;
    }
    return bin >= static_cast<float>(binCount - 1) ? binCount - 1 : static_cast<int32_t>(bin);
}

// Rounds up so that a partly covered tile still counts: kTileSize + 1 pixels need 2 tiles.
int32_t TilesFor(int32_t pixels) {
    return pixels > 0 ? (pixels + kTileSize - 1) / kTileSize : 0;
}

// Both outputs hold kGroupCount runs of binCount bytes, one run per group. A bin touched by lights
// 3 and 7 stores 3 and 7, so the stored range can also include lights in between that do not touch
// the bin. Indices are stored as bytes, which relies on kMaxLights being no more than 256.
void BuildDepthBins(const ClusterLight* lights, int32_t count, int32_t viewIndex, float cameraFar,
                    int32_t binCount, uint8_t* smallest, uint8_t* largest) {
    // Starting at 255 and 0 leaves an untouched bin with its smallest above its largest, which
    // reads as an empty range.
    std::memset(smallest, 255, static_cast<size_t>(kGroupCount) * binCount);
    std::memset(largest, 0, static_cast<size_t>(kGroupCount) * binCount);
    const int32_t lightCount = std::min(count, kMaxLights);
    for (int32_t i = 0; i < lightCount; ++i) {
        const ClusterLight& light = lights[i];
        // The range check has to come before the shift, since shifting a 32-bit value by 32 or
        // more is undefined.
        if (viewIndex < 0 || viewIndex > 31 || (light.mViewMask & (1u << viewIndex)) == 0) {
            continue;
        }
        const int32_t first = BinOfDepth(light.mMinDepth, cameraFar, binCount);
        const int32_t last = BinOfDepth(light.mMaxDepth, cameraFar, binCount);
        for (int32_t g = 0; g < kGroupCount; ++g) {
            if ((light.mGroups & (1u << g)) == 0) {
                continue;
            }
            for (int32_t b = first; b <= last; ++b) {
                const int32_t at = g * binCount + b;
                smallest[at] = std::min<uint8_t>(smallest[at], static_cast<uint8_t>(i));
                largest[at] = std::max<uint8_t>(largest[at], static_cast<uint8_t>(i));
            }
        }
    }
}

void WriteViewConstants(uint32_t* words, const SliceDistribution& slices, int32_t tilesX, int32_t tilesY,
                        bool mainView, bool halfTileShift) {
    // Copies the float's bit pattern into the word; a plain assignment would convert the value to
    // an integer.
    auto putFloat = [words](uint32_t word, float value) { std::memcpy(&words[word], &value, 4); };
    putFloat(0, slices.mScale);
    putFloat(1, slices.mBias);
    putFloat(2, static_cast<float>(mainView ? kMainViewBinCount : kOtherViewBinCount));
    words[3] = 0;
    words[4] = kLog2TileSize;
    // Words 5, 6 and 7 are the steps for one row, one slice and one tile, matching the cell order
    // Fill uses. For 60 by 34 tiles they are 1920, 65280 and 32.
    words[5] = static_cast<uint32_t>(tilesX) * 32u;
    words[6] = static_cast<uint32_t>(tilesX) * static_cast<uint32_t>(tilesY) * 32u;
    words[7] = 32;
    words[8] = kSliceCount - 1;
    words[9] = mainView ? kMainViewBinCount : 0;
    words[10] = halfTileShift ? 1 : 2;
}

} // namespace LightClustering

namespace {

// The smallest extent of the corners along axis, measured from origin.
float NearestExtent(const Vector3 corners[8], const Vector3& origin, const Vector3& axis) {
    float nearest = Vector3::Dot(corners[0] - origin, axis);
    for (int i = 1; i < 8; ++i) {
        nearest = std::min(nearest, Vector3::Dot(corners[i] - origin, axis));
    }
    return nearest;
}

// Executions on job workers (a job run by the thread that waits for it passes no worker).
std::atomic<uint32_t> gWorkerRuns{0};

} // namespace

uint32_t LightClusteringJob::GetWorkerRunCount() {
    return gWorkerRuns.load(std::memory_order_relaxed);
}

// Lights and grid are kept as pointers, so both must outlive the job's execution. The light count
// is clamped here, and later loops rely on it. The initialisers read the camera parameter, not
// mCamera, so they do not depend on the order in which the members are declared.
LightClusteringJob::LightClusteringJob(const Camera& camera, const LightClustering::ClusterLight* lights,
                                       int32_t lightCount, int32_t viewIndex, uint32_t* grid)
    : mCamera(camera), mpLights(lights), mLightCount(std::clamp(lightCount, 0, LightClustering::kMaxLights)),
      mViewIndex(viewIndex), mpGrid(grid), mTilesX(LightClustering::TilesFor(camera.mWidth)),
      mTilesY(LightClustering::TilesFor(camera.mHeight)),
      mSlices(LightClustering::ComputeSlices(camera.mNear, camera.mFar)) {}

// A submitted job may still be running Fill on this object, so destruction waits for it. A job
// that was never submitted has nothing to wait for.
LightClusteringJob::~LightClusteringJob() {
    if (mbSubmitted && !IsComplete()) {
        Job* self = this;
        JobScheduler::WaitForJobs(&self, 1);
    }
}

LightClusteringJob* LightClusteringJob::Submit(LinearHeap& heap, const Camera& camera,
                                               const LightClustering::ClusterLight* lights,
                                               int32_t lightCount, int32_t viewIndex, uint32_t* grid) {
    auto* job = heap.NewObject<LightClusteringJob>(camera, lights, lightCount, viewIndex, grid);
    if (job == nullptr) {
        return nullptr;
    }
    // The heap owns the job: the scheduler and the handles never count or delete it.
    job->SetKindFlags(eJobKind_Static);
    // Set before the job is handed over, because a worker may start on it as soon as SubmitJob is
    // called.
    job->mbSubmitted = true;
    JobScheduler::SubmitJob(job, true);
    return job;
}

Job* LightClusteringJob::Execute(JobWorker* worker) {
    if (worker != nullptr) {
        gWorkerRuns.fetch_add(1, std::memory_order_relaxed);
    }
    Fill();
    SetResultCode(eJobResult_Ran);
    return nullptr;
}

// Gives slice edges as fractions of the far distance by solving SliceOfDepth's formula for depth.
// With near 1 and far 256 the middle edge is exp2(-4) = 1/16, or depth 16. The first edge uses the
// camera's own near distance, not the raised one. With a zero scale the inner edges are all 1, so
// slice 0 spans the whole depth.
void LightClusteringJob::SliceBounds(float bounds[LightClustering::kSliceCount + 1]) const {
    using namespace LightClustering;
    bounds[0] = mCamera.mNear / mCamera.mFar;
    for (int32_t i = 1; i < kSliceCount; ++i) {
        bounds[i] = mSlices.mScale != 0.0f
                        ? std::exp2((static_cast<float>(i) - mSlices.mBias) / mSlices.mScale)
                        : 1.0f;
    }
    bounds[kSliceCount] = 1.0f;
}

// Computes the light's view-space shape and the inclusive ranges of columns, rows and slices it
// may touch. Returns false when the light is not in this view or its screen rectangle is empty.
// Callers must first check that mViewIndex is 0 to 31, because of the shift, and that there are
// tiles, because clampTo needs a limit of at least 1.
bool LightClusteringJob::BoundLight(int32_t c, LightCells& out) const {
    using namespace LightClustering;
    const ClusterLight& light = mpLights[c];
    if ((light.mViewMask & (1u << mViewIndex)) == 0) {
        return false;
    }
    const EnvLightDesc& desc = light.mDesc;
    out.mCentre = mCamera.mView.TransformPoint(desc.mWorldTransform.mTrans);
    out.mRadius = desc.mRadius;
    out.mbSpot = desc.mType == eLightEnvType_Spot;
    if (out.mbSpot) {
        out.mAxis = mCamera.mView.TransformUnitDirection(LightVolume::Forward(desc));
        // The angles are full cone angles in radians. The wider one is used so that the cone
        // tested covers both.
        const float half = std::max(desc.mSpotAngleInner, desc.mSpotAngleOuter) * 0.5f;
        out.mConeCos = std::cos(half);
        out.mConeSin = std::sin(half);
    }
    Vector3 min;
    Vector3 max;
    LightVolume::GetLightScreenBounds(min, max, desc, mCamera.mView, mCamera.mProjection, mCamera.mNear);
    if (min.x > max.x || min.y > max.y) {
        return false;
    }
    auto clampTo = [](float v, int32_t limit) {
        if (!(v > 0.0f)) {
            return 0;
        }
        return v >= static_cast<float>(limit - 1) ? limit - 1 : static_cast<int32_t>(v);
    };
    const float width = static_cast<float>(mCamera.mWidth);
    const float height = static_cast<float>(mCamera.mHeight);
    // Maps -1..1 to pixels and then to tiles: at width 1920, a min.x of -0.5 is pixel 480. The
    // upper ends add 31 pixels before rounding down, which can only widen the range; surplus cells
    // are left for CellReached to reject.
    out.mColumns[0] = clampTo(std::floor((min.x + 1.0f) * 0.5f * width / kTileSize), mTilesX);
    out.mColumns[1] = clampTo(std::floor(((max.x + 1.0f) * 0.5f * width + 31.0f) / kTileSize), mTilesX);
    // Rows count downwards while y points up, so the top edge max.y yields the first row. At
    // height 1080, a max.y of 0.5 is pixel 270.
    out.mRows[0] = clampTo(std::floor((0.5f - 0.5f * max.y) * height / kTileSize), mTilesY);
    out.mRows[1] = clampTo(std::floor(((0.5f - 0.5f * min.y) * height + 31.0f) / kTileSize), mTilesY);
    out.mSlices[0] = SliceOfDepth(min.z, mCamera.mFar, mSlices);
    out.mSlices[1] = SliceOfDepth(max.z, mCamera.mFar, mSlices);
    return true;
}

// Rejects a cell only when a plane separates it from the light, so a cell near the edge may be
// kept although the light misses it.
bool LightClusteringJob::CellReached(const LightCells& light, const Vector3 corners[8]) {
    Vector3 cellCentre;
    for (int i = 0; i < 8; ++i) {
        cellCentre += corners[i] * 0.125f;
    }
    Vector3 toCell = cellCentre - light.mCentre;
    const float toCellLength = std::sqrt(toCell.LengthSquared());
    // When the cell's centre coincides with the light there is no direction to normalise, and the
    // cell is kept.
    if (toCellLength > 1e-6f) {
        toCell = toCell / toCellLength;
        // Measures the cell along the line from the light to the cell's centre. If even its
        // nearest corner is a full radius away, the cell lies wholly beyond the sphere.
        if (!(NearestExtent(corners, light.mCentre, toCell) < light.mRadius)) {
            return false;
        }
    }
    if (light.mbSpot) {
        // The plane through the cone axis turned towards the cell by the cone angle: part of
        // the cell must lie on its inner side.
        Vector3 across = toCell - light.mAxis * Vector3::Dot(toCell, light.mAxis);
        const float acrossLength = std::sqrt(across.LengthSquared());
        // A cell centred on the cone axis has no sideways direction, so the plane test is skipped
        // and the cell kept.
        if (toCellLength > 1e-6f && acrossLength > 1e-6f) {
            across = across / acrossLength;
            // This normal is perpendicular to the cone's edge and points outwards. For a half
            // angle of 30 degrees, the axis itself scores -0.5 against it, so negative values are
            // inside.
            const Vector3 normal = across * light.mConeCos - light.mAxis * light.mConeSin;
            if (!(NearestExtent(corners, light.mCentre, normal) < 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

void LightClusteringJob::Fill() {
    using namespace LightClustering;
    const int32_t X = mTilesX;
    const int32_t Y = mTilesY;
    // Cleared before the checks below, so an unusable view leaves an empty grid and not old bits.
    std::memset(mpGrid, 0, static_cast<size_t>(X) * Y * kSliceCount * kCellWords * 4);
    if (X == 0 || Y == 0 || !(mCamera.mFar > 0.0f) || mViewIndex < 0 || mViewIndex > 31) {
        return;
    }
    const float far = mCamera.mFar;
    const float width = static_cast<float>(mCamera.mWidth);
    const float height = static_cast<float>(mCamera.mHeight);
    float bounds[kSliceCount + 1];
    SliceBounds(bounds);
    for (int32_t c = 0; c < mLightCount; ++c) {
        LightCells light;
        if (!BoundLight(c, light)) {
            continue;
        }
        // Each word carries 32 lights: light 70 is bit 6 of word 2.
        const uint32_t word = static_cast<uint32_t>(c) / 32;
        const uint32_t bit = 1u << (static_cast<uint32_t>(c) % 32);
        for (int32_t s = light.mSlices[0]; s <= light.mSlices[1]; ++s) {
            // The cell's near and far faces: their distances and the frustum's half-extents there.
            const float d[2] = {bounds[s] * far, bounds[s + 1] * far};
            // The frustum widens linearly with distance, so at half the far distance the
            // half-extent is half of its far value.
            const float sx[2] = {mCamera.mHalfWidthAtFar * d[0] / far, mCamera.mHalfWidthAtFar * d[1] / far};
            const float sy[2] = {mCamera.mHalfHeightAtFar * d[0] / far,
                                 mCamera.mHalfHeightAtFar * d[1] / far};
            for (int32_t r = light.mRows[0]; r <= light.mRows[1]; ++r) {
                const float yTop = 1.0f - 2.0f * static_cast<float>(r * kTileSize) / height;
                const float yBottom = 1.0f - 2.0f * static_cast<float>((r + 1) * kTileSize) / height;
                for (int32_t t = light.mColumns[0]; t <= light.mColumns[1]; ++t) {
                    const float xLeft = 2.0f * static_cast<float>(t * kTileSize) / width - 1.0f;
                    const float xRight = 2.0f * static_cast<float>((t + 1) * kTileSize) / width - 1.0f;
                    // The cell's corners in view space, near face first (the program's order).
                    Vector3 corners[8];
                    for (int f = 0; f < 2; ++f) {
                        corners[4 * f + 0] = {xLeft * sx[f], yBottom * sy[f], -d[f]};
                        corners[4 * f + 1] = {xLeft * sx[f], yTop * sy[f], -d[f]};
                        corners[4 * f + 2] = {xRight * sx[f], yBottom * sy[f], -d[f]};
                        corners[4 * f + 3] = {xRight * sx[f], yTop * sy[f], -d[f]};
                    }
                    if (CellReached(light, corners)) {
                        // Cells are ordered by slice, then row, then column. The bit is merged
                        // with a plain, non-atomic OR, so two jobs must not fill the same grid at
                        // once.
                        mpGrid[((static_cast<size_t>(s) * Y + r) * X + t) * kCellWords + word] |= bit;
                    }
                }
            }
        }
    }
}

// Applies the same clamp as the constructor, so a buffer sized from the caller's light count
// matches what WriteGpuInput clears.
uint32_t LightClusteringJob::GpuInputWords(int32_t lightCount) {
    using namespace LightClustering;
    return kGpuHeaderWords + static_cast<uint32_t>(std::clamp(lightCount, 0, kMaxLights)) * kGpuLightWords;
}

// The buffer must hold GpuInputWords words for the job's light count. All of them are cleared
// first, so records left over by skipped lights stay zero.
void LightClusteringJob::WriteGpuInput(uint32_t* words) const {
    using namespace LightClustering;
    std::memset(words, 0, GpuInputWords(mLightCount) * 4u);
    auto putFloat = [](uint32_t* at, float value) { std::memcpy(at, &value, 4); };
    // The same conditions as in Fill. When they fail, the loop over the lights is skipped and the
    // header reports no lights.
    const bool usable =
        mTilesX != 0 && mTilesY != 0 && mCamera.mFar > 0.0f && mViewIndex >= 0 && mViewIndex <= 31;
    float bounds[kSliceCount + 1];
    SliceBounds(bounds);
    // The edges take kSliceCount + 1 words from the start, so the fixed positions from 17 onwards
    // need that to be at most 17.
    for (int32_t i = 0; i <= kSliceCount; ++i) {
        putFloat(&words[i], bounds[i]);
    }
    putFloat(&words[17], mCamera.mFar);
    putFloat(&words[18], mCamera.mHalfWidthAtFar);
    putFloat(&words[19], mCamera.mHalfHeightAtFar);
    putFloat(&words[20], static_cast<float>(mCamera.mWidth));
    putFloat(&words[21], static_cast<float>(mCamera.mHeight));
    // Two 16-bit halves, columns low and rows high: 60 by 34 tiles give 60 + 34 * 65536 = 2228284.
    words[22] = static_cast<uint32_t>(mTilesX) | static_cast<uint32_t>(mTilesY) << 16;
    uint32_t count = 0;
    for (int32_t c = 0; usable && c < mLightCount; ++c) {
        LightCells light;
        if (!BoundLight(c, light)) {
            continue;
        }
        uint32_t* record = words + kGpuHeaderWords + count * kGpuLightWords;
        putFloat(&record[0], light.mCentre.x);
        putFloat(&record[1], light.mCentre.y);
        putFloat(&record[2], light.mCentre.z);
        putFloat(&record[3], light.mRadius);
        putFloat(&record[4], light.mAxis.x);
        putFloat(&record[5], light.mAxis.y);
        putFloat(&record[6], light.mAxis.z);
        record[7] = light.mbSpot ? 1u : 0u;
        putFloat(&record[8], light.mConeCos);
        putFloat(&record[9], light.mConeSin);
        record[10] = static_cast<uint32_t>(light.mColumns[0]) | static_cast<uint32_t>(light.mColumns[1])
                                                                    << 16;
        record[11] = static_cast<uint32_t>(light.mRows[0]) | static_cast<uint32_t>(light.mRows[1]) << 16;
        record[12] = static_cast<uint32_t>(light.mSlices[0]) | static_cast<uint32_t>(light.mSlices[1]) << 16;
        // Records are packed without gaps, so a record's position is not its light's index. If
        // light 1 of three is skipped, the second record carries index 2, the number that selects
        // the light's bit in the grid.
        record[13] = static_cast<uint32_t>(c);
        ++count;
    }
    words[23] = count;
}
