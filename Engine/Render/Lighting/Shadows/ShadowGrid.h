// ShadowGrid, ShadowReceiverGrid and ShadowGridResult: the screen grid through which a deferred
// shadowed light of the older model is applied only where its shadow can fall. The view's frustum
// is cut into columns x rows cells (20 x 10 for the deferred shadows), each cell a frustum slice
// reaching over every depth. Per light, the receiver grid records in which depth range of each
// cell shadow-receiving objects lie; per shadow map (or projected light), the result records the
// part of each cell, as fractions of the cell's rectangle and a depth range, that the shadow
// volume of its casters (or the light's pyramid) reaches inside the receivers. Only the cells of
// a result are drawn, as quads (WriteCellQuads).
//
// Grid view space is the camera's view space with z negated: x right, y up, z the view depth, so
// that the cell of column j and row i spans x from -w(z) + j 2w(z) / columns and y from
// -h(z) + i 2h(z) / rows at depth z, with h(z) = z tan(vertical field of view / 2) and
// w(z) = h(z) aspect. Row 0 is the bottom row.
//
// Invariants: a receiver cell is empty while its maximum depth is below 0 and then never
// clipped; its corners are valid once FinishCells ran. A result cell is untouched while its
// maximum depth is -1 (its rectangle 1, 1, -1, -1); once touched its rectangle lies within
// [0, 1] each way.
//
// Lifetime: every record is made for one frame on the frame heap (the result in an object
// wrapper so that its lock's destructor runs at the heap's reset); cells come from the heap given
// to ShadowGrid::Build.
// Threads: the grid and the receiver grids are written on the main thread only, before the jobs
// that read them are released; afterwards they are read-only. AddExtrudedBox and AddSpotPyramid
// run on job workers, several at once on one result (the casters of a cascaded light share one):
// each clips on its own and merges into the cells under the result's lock (spin count 4000).
// CountCells and WriteCellQuads read the result once every job that writes it has finished.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "CriticalSection.h"

#include <cstdint>

class LinearHeap;
struct ConvexVolume;

// What the grid takes of the view camera.
struct ShadowGridCamera {
    // World to view space (the camera looks down -z) and view to clip space.
    Matrix4 mView;
    Matrix4 mProjection;
    // The world-space frustum planes; a point is inside when n . p + d >= 0.
    Vector4 mPlanes[6];
    int32_t mPlaneCount = 6;
    float mNear = 0.1f;
    float mFar = 100.0f;
    // Radians.
    float mVerticalFieldOfView = 1.0f;
    float mAspect = 1.0f;
};

class ShadowGrid {
public:
    // The largest grid a frame is given (each way).
    static constexpr int32_t kMaxCells = 64;

    // Takes the camera; columns and rows are clamped to 1 .. kMaxCells. heap gives the cells of
    // every receiver grid and result made for this grid.
    void Build(LinearHeap& heap, int32_t columns, int32_t rows, const ShadowGridCamera& camera) noexcept;

    // The frustum's half height and half width at depth z.
    float HalfHeight(float z) const noexcept { return z * mTanHalfFov; }
    float HalfWidth(float z) const noexcept { return HalfHeight(z) * mAspect; }
    // The projected depth of view distance d with the camera's projection.
    float ProjectDepth(float d) const noexcept;

    LinearHeap* mpHeap = nullptr;
    // The camera's planes in grid view space.
    Vector4 mPlanes[6];
    int32_t mPlaneCount = 0;
    // World to grid view space: the camera's view matrix, then z negated.
    Matrix4 mView;
    float mNear = 0.0f;
    float mFar = 0.0f;
    float mTanHalfFov = 0.0f;
    float mAspect = 1.0f;
    int32_t mColumns = 0;
    int32_t mRows = 0;
    // The projection's elements (2, 2), (2, 3), (3, 2) and (3, 3).
    float mDepthTerms[4] = {1.0f, 0.0f, 0.0f, 1.0f};
};

// The cells a view-space box may touch, and the depth range of the box within the view.
struct ShadowCellRange {
    int32_t mFirstColumn = 0;
    int32_t mLastColumn = -1;
    int32_t mFirstRow = 0;
    int32_t mLastRow = -1;
    float mMinDepth = 0.0f;
    float mMaxDepth = 0.0f;
};

class ShadowReceiverGrid {
public:
    struct Cell {
        float mMinDepth;
        float mMaxDepth;
        // The cell's slice between the two depths: corners 0 to 3 the near rectangle (left
        // bottom, right bottom, right top, left top), 4 to 7 the far one; the twelve edges of
        // ConvexVolume::kBoxEdges are its edges.
        Vector3 mCorners[8];
    };

    // Every cell empty; false when the grid's heap has no room (nothing can then be added).
    bool Init(const ShadowGrid& grid) noexcept;
    // A receiver's bounding sphere (world space): every cell its view-space box may touch takes
    // the box's depth range in.
    void AddSphere(const Vector3& centre, float radius) noexcept;
    // Works out the corners of every cell that holds receivers.
    void FinishCells() noexcept;
    // The cells the grid view-space box bounds may touch: false when the box lies wholly before
    // the near or beyond the far plane. The range is the box's column and row at its nearest and
    // farthest depth within the view, clamped to the grid; it may be empty.
    bool GetCellRange(ShadowCellRange& out, const BoundingBox& bounds) const noexcept;

    const ShadowGrid* GetGrid() const noexcept { return mpGrid; }
    const Cell& GetCell(int32_t column, int32_t row) const noexcept {
        return mpCells[row * mColumns + column];
    }
    int32_t GetColumns() const noexcept { return mColumns; }
    int32_t GetRows() const noexcept { return mRows; }

private:
    const ShadowGrid* mpGrid = nullptr;
    Cell* mpCells = nullptr;
    int32_t mColumns = 0;
    int32_t mRows = 0;
};

class ShadowGridResult {
public:
    struct Cell {
        // Fractions of the cell's rectangle.
        float mX0 = 1.0f;
        float mY0 = 1.0f;
        float mX1 = -1.0f;
        float mY1 = -1.0f;
        float mMinDepth = 3.4028235e38f;
        float mMaxDepth = -1.0f;
    };

    ShadowGridResult() = default;
    ShadowGridResult(const ShadowGridResult&) = delete;
    ShadowGridResult& operator=(const ShadowGridResult&) = delete;

    // Every cell untouched; lightDirection (world space) is taken into grid view space at length
    // 1. False when the grid's heap has no room (nothing can then be added).
    bool Init(const ShadowReceiverGrid& receivers, const Vector3& lightDirection) noexcept;
    // One shadow caster (a job): its world-space bounds centre and corners (object-bounds order,
    // ConvexVolume.h). The shadow runs from the box along the light to where the light leaves
    // the view (the nearest frustum plane the centre is inside of and the light points out of),
    // and on by the box's whole diagonal; nothing when the light leaves through no plane. Every
    // cell with receivers that the swept box may touch is clipped by the box's shadow prism and
    // takes what is left in.
    void AddExtrudedBox(const Vector3& centre, const Vector3 corners[8]) noexcept;
    // One projected light (a job): the pyramid of half-angle coneAngle / 2 about the +z axis of
    // its world transform, up to where that axis leaves the view, and the points where its four
    // edges leave it.
    void AddSpotPyramid(const Transform& lightWorld, float coneAngle) noexcept;
    // Merges the grid view-space bounds into cell (column, row): its rectangle as fractions of
    // the cell at both of its depths (clamped to [0, 1]) and its depth range. The caller holds
    // the lock (or is the only writer).
    void AddCellBounds(const BoundingBox& bounds, int32_t column, int32_t row) noexcept;
    // The cells touched within the view-depth range [nearDepth, farDepth].
    int32_t CountCells(float nearDepth, float farDepth) const noexcept;
    // The quads of those cells, row by row from the bottom and left to right in a row, at most
    // maxQuads of them: four vertices each of x, y, z (normalised device coordinates, z the
    // projected depth of the nearer of the cell's minimum depth and nearDepth) and u, v (screen
    // texture coordinates, v from the top), stride bytes apart. Returns the quads written.
    int32_t WriteCellQuads(void* vertices, uint32_t stride, int32_t maxQuads, float nearDepth,
                           float farDepth) const noexcept;

    const Cell& GetCell(int32_t column, int32_t row) const noexcept {
        return mpCells[row * mColumns + column];
    }
    int32_t GetColumns() const noexcept { return mColumns; }
    int32_t GetRows() const noexcept { return mRows; }
    const Vector3& GetLightDirection() const noexcept { return mLightDirection; }

private:
    // Clips every receiving cell of range by volume and merges what is left, under the lock.
    void MergeClipped(const ConvexVolume& volume, const ShadowCellRange& range) noexcept;

    const ShadowReceiverGrid* mpReceivers = nullptr;
    const ShadowGrid* mpGrid = nullptr;
    CriticalSection mLock{4000};
    // Written under mLock by the jobs.
    Cell* mpCells = nullptr;
    // The light direction in grid view space, length 1.
    Vector3 mLightDirection;
    int32_t mColumns = 0;
    int32_t mRows = 0;
};
