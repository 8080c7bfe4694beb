#include "GameEngine/Lighting/LightClustering.h"

#include "Render/Lighting/LightVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LightClustering {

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
    if (!(depth > 0.0f) || !(farDistance > 0.0f)) {
        return 0;
    }
    const float slice = std::floor(std::log2(depth / farDistance) * slices.mScale + slices.mBias);
    if (!(slice > 0.0f)) {
        return 0;
    }
    return slice >= kSliceCount - 1 ? kSliceCount - 1 : static_cast<int32_t>(slice);
}

int32_t BinOfDepth(float depth, float cameraFar, int32_t binCount) {
    const float bin = cameraFar > 0.0f ? depth * static_cast<float>(binCount) / cameraFar : 0.0f;
    if (!(bin > 0.0f)) {
        return 0;
    }
    return bin >= static_cast<float>(binCount - 1) ? binCount - 1 : static_cast<int32_t>(bin);
}

int32_t TilesFor(int32_t pixels) {
    return pixels > 0 ? (pixels + kTileSize - 1) / kTileSize : 0;
}

void BuildDepthBins(const ClusterLight* lights, int32_t count, int32_t viewIndex, float cameraFar,
                    int32_t binCount, uint8_t* smallest, uint8_t* largest) {
    std::memset(smallest, 255, static_cast<size_t>(kGroupCount) * binCount);
    std::memset(largest, 0, static_cast<size_t>(kGroupCount) * binCount);
    const int32_t lightCount = std::min(count, kMaxLights);
    for (int32_t i = 0; i < lightCount; ++i) {
        const ClusterLight& light = lights[i];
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
    auto putFloat = [words](uint32_t word, float value) { std::memcpy(&words[word], &value, 4); };
    putFloat(0, slices.mScale);
    putFloat(1, slices.mBias);
    putFloat(2, static_cast<float>(mainView ? kMainViewBinCount : kOtherViewBinCount));
    words[3] = 0;
    words[4] = kLog2TileSize;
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

} // namespace

LightClusteringJob::LightClusteringJob(const Camera& camera, const LightClustering::ClusterLight* lights,
                                       int32_t lightCount, int32_t viewIndex, uint32_t* grid)
    : mCamera(camera), mpLights(lights), mLightCount(std::min(lightCount, LightClustering::kMaxLights)),
      mViewIndex(viewIndex), mpGrid(grid), mTilesX(LightClustering::TilesFor(camera.mWidth)),
      mTilesY(LightClustering::TilesFor(camera.mHeight)),
      mSlices(LightClustering::ComputeSlices(camera.mNear, camera.mFar)) {}

Job* LightClusteringJob::Execute(JobWorker*) {
    Fill();
    return nullptr;
}

void LightClusteringJob::Fill() {
    using namespace LightClustering;
    const int32_t X = mTilesX;
    const int32_t Y = mTilesY;
    std::memset(mpGrid, 0, static_cast<size_t>(X) * Y * kSliceCount * kCellWords * 4);
    if (X == 0 || Y == 0 || !(mCamera.mFar > 0.0f) || mViewIndex < 0 || mViewIndex > 31) {
        return;
    }
    const float far = mCamera.mFar;
    // Slice boundaries as fractions of the far distance.
    float bounds[kSliceCount + 1];
    bounds[0] = mCamera.mNear / far;
    for (int32_t i = 1; i < kSliceCount; ++i) {
        bounds[i] = mSlices.mScale != 0.0f
                        ? std::exp2((static_cast<float>(i) - mSlices.mBias) / mSlices.mScale)
                        : 1.0f;
    }
    bounds[kSliceCount] = 1.0f;
    const float width = static_cast<float>(mCamera.mWidth);
    const float height = static_cast<float>(mCamera.mHeight);

    for (int32_t c = 0; c < mLightCount; ++c) {
        const ClusterLight& light = mpLights[c];
        if ((light.mViewMask & (1u << mViewIndex)) == 0) {
            continue;
        }
        const EnvLightDesc& desc = light.mDesc;
        const Vector3 centre = mCamera.mView.TransformPoint(desc.mWorldTransform.mTrans);
        const bool spot = desc.mType == eLightEnvType_Spot;
        Vector3 axis;
        float coneCos = 1.0f;
        float coneSin = 0.0f;
        if (spot) {
            axis = mCamera.mView.TransformUnitDirection(LightVolume::Forward(desc));
            const float half = std::max(desc.mSpotAngleInner, desc.mSpotAngleOuter) * 0.5f;
            coneCos = std::cos(half);
            coneSin = std::sin(half);
        }
        Vector3 min;
        Vector3 max;
        LightVolume::GetLightScreenBounds(min, max, desc, mCamera.mView, mCamera.mProjection, mCamera.mNear);
        if (min.x > max.x || min.y > max.y) {
            continue;
        }
        auto clampTo = [](float v, int32_t limit) {
            if (!(v > 0.0f)) {
                return 0;
            }
            return v >= static_cast<float>(limit - 1) ? limit - 1 : static_cast<int32_t>(v);
        };
        const int32_t column0 = clampTo(std::floor((min.x + 1.0f) * 0.5f * width / kTileSize), X);
        const int32_t column1 = clampTo(std::floor(((max.x + 1.0f) * 0.5f * width + 31.0f) / kTileSize), X);
        const int32_t row0 = clampTo(std::floor((0.5f - 0.5f * max.y) * height / kTileSize), Y);
        const int32_t row1 = clampTo(std::floor(((0.5f - 0.5f * min.y) * height + 31.0f) / kTileSize), Y);
        const int32_t slice0 = SliceOfDepth(min.z, far, mSlices);
        const int32_t slice1 = SliceOfDepth(max.z, far, mSlices);
        const uint32_t word = static_cast<uint32_t>(c) / 32;
        const uint32_t bit = 1u << (static_cast<uint32_t>(c) % 32);

        for (int32_t s = slice0; s <= slice1; ++s) {
            const float nearDistance = bounds[s] * far;
            const float farDistance = bounds[s + 1] * far;
            for (int32_t r = row0; r <= row1; ++r) {
                const float yTop = 1.0f - 2.0f * static_cast<float>(r * kTileSize) / height;
                const float yBottom = 1.0f - 2.0f * static_cast<float>((r + 1) * kTileSize) / height;
                for (int32_t t = column0; t <= column1; ++t) {
                    const float xLeft = 2.0f * static_cast<float>(t * kTileSize) / width - 1.0f;
                    const float xRight = 2.0f * static_cast<float>((t + 1) * kTileSize) / width - 1.0f;
                    // The cell's corners in view space, on its near and far faces.
                    Vector3 corners[8];
                    int n = 0;
                    for (float distance : {nearDistance, farDistance}) {
                        const float sx = mCamera.mHalfWidthAtFar * distance / far;
                        const float sy = mCamera.mHalfHeightAtFar * distance / far;
                        for (float x : {xLeft, xRight}) {
                            for (float y : {yBottom, yTop}) {
                                corners[n++] = {x * sx, y * sy, -distance};
                            }
                        }
                    }
                    Vector3 cellCentre;
                    for (const Vector3& corner : corners) {
                        cellCentre += corner * 0.125f;
                    }
                    Vector3 toCell = cellCentre - centre;
                    const float toCellLength = std::sqrt(toCell.LengthSquared());
                    if (toCellLength > 1e-6f) {
                        toCell = toCell / toCellLength;
                        if (!(NearestExtent(corners, centre, toCell) < desc.mRadius)) {
                            continue;
                        }
                    }
                    if (spot) {
                        // The plane through the cone axis turned towards the cell by the cone
                        // angle: part of the cell must lie on its inner side.
                        Vector3 across = toCell - axis * Vector3::Dot(toCell, axis);
                        const float acrossLength = std::sqrt(across.LengthSquared());
                        if (toCellLength > 1e-6f && acrossLength > 1e-6f) {
                            across = across / acrossLength;
                            const Vector3 normal = across * coneCos - axis * coneSin;
                            if (!(NearestExtent(corners, centre, normal) < 0.0f)) {
                                continue;
                            }
                        }
                    }
                    uint32_t* cell = mpGrid + ((static_cast<size_t>(s) * Y + r) * X + t) * kCellWords;
                    cell[word] |= bit;
                }
            }
        }
    }
}
