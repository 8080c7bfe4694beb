/*
 * Divides the camera's view into columns and rows of cells, records the depths at which receivers
 * lie in each cell, and finds the part of each cell that shadow volumes reach, ending in screen
 * quads. The order matters: ShadowGrid::Build, then the receivers' Init, AddSphere and
 * FinishCells, then the result's Init and Add calls, and last CountCells and WriteCellQuads. The
 * later objects keep pointers to the earlier ones, which must outlive them. Cell memory comes from
 * the heap given to Build. The lock in ShadowGridResult covers merging only, so counting and
 * writing must wait until the adding is finished.
 */
#include "Render/Lighting/Shadows/ShadowGrid.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Lighting/Shadows/ConvexVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Starting value for inverted ranges, so that the first real value replaces it in a min or max.
constexpr float kShadowGridFloatMax = 3.4028235e38f;

// A cell index from a coordinate in cells: truncated toward zero (rounded up first when up is
// set), saturated to [-1, limit] so that no out-of-range float reaches the conversion.
int32_t ShadowGridCellIndex(float cells, int32_t limit, bool up) {
    if (up) {
        // Rounding up makes the last cell of a range generous: 2.3 becomes 3, while the first cell
        // of a range truncates to 2.
        cells = std::ceil(cells);
    }
    // The negated comparison also sends NaN to -1. Values between -1 and 0 pass and truncate to 0.
    if (!(cells > -1.0f)) {
        return -1;
    }
    if (!(cells < static_cast<float>(limit))) {
        return limit;
    }
    return static_cast<int32_t>(cells);
}

// Calls visit(t) for each plane of the grid that p, inside it, crosses outward along direction,
// with the distance t (in units of direction) at which it does.
template <class Visit>
void ForEachOutwardCrossing(const ShadowGrid& grid, const Vector3& p, const Vector3& direction, Visit visit) {
    // Moving by t changes the signed distance to side + t * along, which is zero at -side / along:
    // side 6 and along -2 give t = 3. Planes that are parallel, approached from outside or crossed
    // inward are skipped. Each plane counts as infinite, so a visited crossing may lie outside the
    // other planes.
    for (int32_t i = 0; i < grid.mPlaneCount; ++i) {
        const Vector4& plane = grid.mPlanes[i];
        const Vector3 n(plane.x, plane.y, plane.z);
        const float along = Vector3::Dot(n, direction);
        const float side = Vector3::Dot(n, p) + plane.w;
        if (along < 0.0f && side >= 0.0f) {
            visit(-side / along);
        }
    }
}

// The smallest distance t >= 0 along direction at which p, inside a plane, crosses it outward;
// false when no plane is crossed so.
bool ShadowGridExitDistance(const ShadowGrid& grid, const Vector3& p, const Vector3& direction, float& out) {
    // out is written only when a crossing is found, and found guards the first comparison against
    // whatever out held before.
    bool found = false;
    ForEachOutwardCrossing(grid, p, direction, [&](float t) {
        if (t >= 0.0f && (!found || t < out)) {
            out = t;
            found = true;
        }
    });
    return found;
}

template <class Cell>
Cell* AllocateShadowGridCells(LinearHeap* heap, int32_t count) {
    // Null stands for a missing heap, an empty count and a failed allocation alike; the Init
    // methods turn it into zero columns and rows.
    if (heap == nullptr || count <= 0) {
        return nullptr;
    }
    void* memory = heap->Alloc(sizeof(Cell) * static_cast<uint64_t>(count), alignof(Cell));
    if (memory == nullptr) {
        return nullptr;
    }
    Cell* cells = static_cast<Cell*>(memory);
    for (int32_t i = 0; i < count; ++i) {
        // The heap returns raw memory, so each cell is constructed in place to get its default
        // values.
        new (cells + i) Cell();
    }
    return cells;
}

} // namespace

// --- ShadowGrid ---

void ShadowGrid::Build(LinearHeap& heap, int32_t columns, int32_t rows,
                       const ShadowGridCamera& camera) noexcept {
    // Only the address is kept: the heap must still exist when the receiver and result grids call
    // Init.
    mpHeap = &heap;
    // At least one column and row, because cell sizes are later found by dividing by these counts.
    mColumns = std::clamp(columns, 1, kMaxCells);
    mRows = std::clamp(rows, 1, kMaxCells);
    mNear = camera.mNear;
    mFar = camera.mFar;
    Matrix4 flip;
    // The camera looks down -z, so the flip makes depth positive: a point at z = -5 gets z = 5.
    // The planes below go through the same flipped matrix, which keeps points and planes in one
    // space.
    flip.SetScale(1.0f, 1.0f, -1.0f);
    mView = Matrix4::Multiply(camera.mView, flip);
    mPlaneCount = std::clamp(camera.mPlaneCount, 0, 6);
    for (int32_t i = 0; i < mPlaneCount; ++i) {
        mPlanes[i] = Plane::Transform(camera.mPlanes[i], mView);
    }
    mTanHalfFov = std::tan(camera.mVerticalFieldOfView * 0.5f);
    mAspect = camera.mAspect;
    const Matrix4& p = camera.mProjection;
    // The four projection terms that act on z and w, kept for ProjectDepth.
    mDepthTerms[0] = p(2, 2);
    mDepthTerms[1] = p(2, 3);
    mDepthTerms[2] = p(3, 2);
    mDepthTerms[3] = p(3, 3);
}

float ShadowGrid::ProjectDepth(float d) const noexcept {
    // Undoes the flip by using -d as view z. With terms -1.25, -1, -1.25 and 0, depth 1 gives 0 /
    // 1 = 0 and depth 5 gives 5 / 5 = 1. A w of zero yields 0 instead of a division.
    const float w = -d * mDepthTerms[1] + mDepthTerms[3];
    return w != 0.0f ? (-d * mDepthTerms[0] + mDepthTerms[2]) / w : 0.0f;
}

// --- ShadowReceiverGrid ---

bool ShadowReceiverGrid::Init(const ShadowGrid& grid) noexcept {
    mpGrid = &grid;
    mpCells = AllocateShadowGridCells<Cell>(grid.mpHeap, grid.mColumns * grid.mRows);
    // After a failed allocation the counts are 0, so the loops over cells run no times and never
    // touch the null pointer.
    mColumns = mpCells != nullptr ? grid.mColumns : 0;
    mRows = mpCells != nullptr ? grid.mRows : 0;
    for (int32_t i = 0; i < mColumns * mRows; ++i) {
        // An inverted range marks a cell without receivers; FinishCells and MergeClipped recognise
        // it by its negative maximum.
        mpCells[i].mMinDepth = kShadowGridFloatMax;
        mpCells[i].mMaxDepth = -kShadowGridFloatMax;
    }
    return mpCells != nullptr;
}

bool ShadowReceiverGrid::GetCellRange(ShadowCellRange& out, const BoundingBox& bounds) const noexcept {
    const ShadowGrid& grid = *mpGrid;
    // A box wholly nearer or farther than the view returns false and leaves out untouched.
    if (grid.mNear > bounds.mMax.z || bounds.mMin.z > grid.mFar) {
        return false;
    }
    out.mMinDepth = std::max(bounds.mMin.z, grid.mNear);
    out.mMaxDepth = std::min(bounds.mMax.z, grid.mFar);
    int32_t firstColumn = grid.mColumns;
    int32_t lastColumn = -1;
    int32_t firstRow = grid.mRows;
    int32_t lastRow = -1;
    // The same x falls in different cells at different depths, so both ends are measured and the
    // ranges joined. With 8 columns, x = 2 lies at (2 + 4) / 1 = 6 for a half width of 4, but at
    // (2 + 8) / 2 = 5 for a half width of 8.
    for (const float z : {out.mMinDepth, out.mMaxDepth}) {
        const float halfWidth = grid.HalfWidth(z);
        const float halfHeight = grid.HalfHeight(z);
        const float cellWidth = 2.0f * halfWidth / static_cast<float>(grid.mColumns);
        const float cellHeight = 2.0f * halfHeight / static_cast<float>(grid.mRows);
        if (!(cellWidth > 0.0f) || !(cellHeight > 0.0f)) {
            // A depth without extent (at the eye): every cell may be touched.
            firstColumn = firstRow = 0;
            lastColumn = grid.mColumns - 1;
            lastRow = grid.mRows - 1;
            continue;
        }
        firstColumn = std::min(
            firstColumn, ShadowGridCellIndex((bounds.mMin.x + halfWidth) / cellWidth, grid.mColumns, false));
        lastColumn = std::max(
            lastColumn, ShadowGridCellIndex((bounds.mMax.x + halfWidth) / cellWidth, grid.mColumns, true));
        firstRow = std::min(
            firstRow, ShadowGridCellIndex((bounds.mMin.y + halfHeight) / cellHeight, grid.mRows, false));
        lastRow = std::max(lastRow,
                           ShadowGridCellIndex((bounds.mMax.y + halfHeight) / cellHeight, grid.mRows, true));
    }
    // Clamping keeps the indices within the grid but can leave an empty range: a box far to the
    // left ends with last column -1. The result is still true, and the callers' loops then run no
    // times.
    out.mFirstColumn = std::max(0, firstColumn);
    out.mLastColumn = std::min(grid.mColumns - 1, lastColumn);
    out.mFirstRow = std::max(0, firstRow);
    out.mLastRow = std::min(grid.mRows - 1, lastRow);
    return true;
}

void ShadowReceiverGrid::AddSphere(const Vector3& centre, float radius) noexcept {
    if (mpCells == nullptr) {
        return;
    }
    const Vector3 c = mpGrid->mView.TransformPoint(centre);
    // The radius is used in view space as given, so mView must preserve lengths. The sphere is
    // treated as its bounding box, and every cell in the range receives the box's whole clamped
    // depth range.
    const Vector3 r(radius, radius, radius);
    ShadowCellRange range;
    if (!GetCellRange(range, BoundingBox(c - r, c + r))) {
        return;
    }
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row) {
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            Cell& cell = mpCells[row * mColumns + column];
            cell.mMinDepth = std::min(cell.mMinDepth, range.mMinDepth);
            cell.mMaxDepth = std::max(cell.mMaxDepth, range.mMaxDepth);
        }
    }
}

// Turns each cell's depth range into the eight corners that MergeClipped clips against. It must
// follow the last AddSphere: a sphere added later widens the depths but leaves the corners as they
// were.
void ShadowReceiverGrid::FinishCells() noexcept {
    const ShadowGrid& grid = *mpGrid;
    const float columns = static_cast<float>(mColumns);
    const float rows = static_cast<float>(mRows);
    for (int32_t row = 0; row < mRows; ++row) {
        for (int32_t column = 0; column < mColumns; ++column) {
            Cell& cell = mpCells[row * mColumns + column];
            // With 0 <= mNear <= mFar a touched cell has a maximum of at least mNear, so a
            // negative one means that no receiver reached it.
            if (cell.mMaxDepth < 0.0f) {
                continue;
            }
            const float depths[2] = {cell.mMinDepth, cell.mMaxDepth};
            for (int32_t k = 0; k < 2; ++k) {
                const float z = depths[k];
                const float w = grid.HalfWidth(z);
                const float h = grid.HalfHeight(z);
                // Cell edges are found anew at each depth: with 4 columns and w = 8, column 1 runs
                // from -4 to 0.
                const float left = -w + static_cast<float>(column) * 2.0f * w / columns;
                const float right = -w + static_cast<float>(column + 1) * 2.0f * w / columns;
                const float bottom = -h + static_cast<float>(row) * 2.0f * h / rows;
                const float top = -h + static_cast<float>(row + 1) * 2.0f * h / rows;
                // Corners 0 to 3 lie at the nearest receiver depth and 4 to 7 at the farthest,
                // each four going round the cell from bottom left.
                Vector3* corners = cell.mCorners + 4 * k;
                corners[0] = Vector3(left, bottom, z);
                corners[1] = Vector3(right, bottom, z);
                corners[2] = Vector3(right, top, z);
                corners[3] = Vector3(left, top, z);
            }
        }
    }
}

// --- ShadowGridResult ---

bool ShadowGridResult::Init(const ShadowReceiverGrid& receivers, const Vector3& lightDirection) noexcept {
    mpReceivers = &receivers;
    mpGrid = receivers.GetGrid();
    // The direction goes into the same flipped view space as the planes. Unit length makes the
    // exit distances along it true lengths.
    mLightDirection = mpGrid->mView.TransformDirection(lightDirection);
    mLightDirection.SetLength(1.0f);
    // Receivers whose own Init failed report zero cells, so this allocation yields null and Init
    // returns false.
    mpCells = AllocateShadowGridCells<Cell>(mpGrid->mpHeap, receivers.GetColumns() * receivers.GetRows());
    mColumns = mpCells != nullptr ? receivers.GetColumns() : 0;
    mRows = mpCells != nullptr ? receivers.GetRows() : 0;
    return mpCells != nullptr;
}

// Cuts the volume down to the receivers in each cell, so that a cell without receivers, or one
// whose receivers the volume misses, gains nothing. The range must come from GetCellRange, which
// keeps its indices within the grid.
void ShadowGridResult::MergeClipped(const ConvexVolume& volume, const ShadowCellRange& range) noexcept {
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row) {
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            const ShadowReceiverGrid::Cell& receivers = mpReceivers->GetCell(column, row);
            if (receivers.mMaxDepth < 0.0f) {
                continue;
            }
            // Clipping reads only the job's own volume and the finished receivers: the lock is
            // needed for the merge alone.
            BoundingBox clipped;
            if (!volume.ClipBox(clipped, receivers.mCorners)) {
                continue;
            }
            mLock.Enter();
            AddCellBounds(clipped, column, row);
            mLock.Leave();
        }
    }
}

void ShadowGridResult::AddExtrudedBox(const Vector3& centre, const Vector3 corners[8]) noexcept {
    if (mpCells == nullptr) {
        return;
    }
    const ShadowGrid& grid = *mpGrid;
    const Vector3& light = mLightDirection;
    const Vector3 c = grid.mView.TransformPoint(centre);
    float t = 0.0f;
    // A centre that crosses no plane outward along the light gives no length to extrude by, so the
    // box adds nothing.
    if (!ShadowGridExitDistance(grid, c, light, t)) {
        return;
    }
    // The exit distance holds for the centre alone, so the sweep is lengthened by the box's full
    // diagonal. Half extents 1, 2 and 2 put a corner 3 from the centre and add 6. This expects
    // corners to lie symmetrically about centre.
    t += 2.0f * (corners[0] - centre).Length();
    Vector3 viewCorners[8];
    BoundingBox bounds;
    bounds.SetPoint(c);
    for (int32_t i = 0; i < 8; ++i) {
        viewCorners[i] = grid.mView.TransformPoint(corners[i]);
        // Holding each corner at both ends of the sweep is enough for bounds to hold the whole
        // extrusion.
        bounds.Expand(viewCorners[i]);
        bounds.Expand(viewCorners[i] + light * t);
    }
    ShadowCellRange range;
    if (!mpReceivers->GetCellRange(range, bounds)) {
        return;
    }
    ConvexVolume volume;
    volume.SetExtrudedBox(viewCorners, light, t);
    MergeClipped(volume, range);
}

void ShadowGridResult::AddSpotPyramid(const Transform& lightWorld, float coneAngle) noexcept {
    if (mpCells == nullptr) {
        return;
    }
    const ShadowGrid& grid = *mpGrid;
    // The axis comes from the direction given to Init, while the sideways vectors and the pyramid
    // come from lightWorld, so both must describe the same light.
    const Vector3& light = mLightDirection;
    const Vector3 p = grid.mView.TransformPoint(lightWorld.mTrans);
    float reach = 0.0f;
    if (!ShadowGridExitDistance(grid, p, light, reach)) {
        return;
    }
    Matrix4 world;
    world.SetRotationTranslation(lightWorld.mRot, lightWorld.mTrans);
    const Matrix4 lightToView = Matrix4::Multiply(world, grid.mView);
    Vector3 across = lightToView.TransformDirection(Vector3(-1.0f, 0.0f, 0.0f));
    Vector3 up = lightToView.TransformDirection(Vector3(0.0f, 1.0f, 0.0f));
    across.SetLength(1.0f);
    up.SetLength(1.0f);
    const Vector3 far = p + light * reach;
    // coneAngle is the full angle in radians: a right angle with a reach of 10 spreads by 10 to
    // each side.
    const float spread = std::tan(coneAngle * 0.5f) * reach;
    BoundingBox bounds;
    bounds.SetPoint(p);
    bounds.Expand(far);
    const Vector3 edges[4] = {far + across * spread, far + up * spread, far - across * spread,
                              far - up * spread};
    for (const Vector3& q : edges) {
        bounds.Expand(q);
        // Where the pyramid's edge through q leaves the view.
        const Vector3 direction = q - p;
        // direction is not normalised, so t = 1 is q itself and larger values reach past it. Every
        // outward crossing widens bounds, not just the nearest; GetCellRange later clamps the
        // excess.
        ForEachOutwardCrossing(grid, p, direction, [&](float t) { bounds.Expand(p + direction * t); });
    }
    ShadowCellRange range;
    if (!mpReceivers->GetCellRange(range, bounds)) {
        return;
    }
    ConvexVolume volume;
    volume.SetPyramid(lightToView, coneAngle);
    MergeClipped(volume, range);
}

// Merges a clipped box into one cell, as a rectangle in fractions of the cell and a depth range.
// It takes no lock itself; MergeClipped holds mLock around the call. Merging only ever widens, so
// a Cell's default values must describe an empty rectangle and range.
void ShadowGridResult::AddCellBounds(const BoundingBox& bounds, int32_t column, int32_t row) noexcept {
    if (column < 0 || column >= mColumns || row < 0 || row >= mRows) {
        return;
    }
    const ShadowGrid& grid = *mpGrid;
    float x0 = kShadowGridFloatMax;
    float y0 = kShadowGridFloatMax;
    float x1 = -kShadowGridFloatMax;
    float y1 = -kShadowGridFloatMax;
    for (const float z : {bounds.mMin.z, bounds.mMax.z}) {
        const float halfWidth = grid.HalfWidth(z);
        const float halfHeight = grid.HalfHeight(z);
        const float cellWidth = 2.0f * halfWidth / static_cast<float>(mColumns);
        const float cellHeight = 2.0f * halfHeight / static_cast<float>(mRows);
        // Without extent at this depth no fraction can be computed, so the whole cell is taken.
        if (!(cellWidth > 0.0f) || !(cellHeight > 0.0f)) {
            x0 = y0 = 0.0f;
            x1 = y1 = 1.0f;
            continue;
        }
        const float left = -halfWidth + static_cast<float>(column) * cellWidth;
        const float bottom = -halfHeight + static_cast<float>(row) * cellHeight;
        // With 4 columns and a half width of 8, column 1 starts at -4 and is 4 wide, so x from -3
        // to -1 covers 0.25 to 0.75. The wider result of the two depths is kept.
        x0 = std::min(x0, (bounds.mMin.x - left) / cellWidth);
        x1 = std::max(x1, (bounds.mMax.x - left) / cellWidth);
        y0 = std::min(y0, (bounds.mMin.y - bottom) / cellHeight);
        y1 = std::max(y1, (bounds.mMax.y - bottom) / cellHeight);
    }
    Cell& cell = mpCells[row * mColumns + column];
    // The box can reach past the cell; clamping keeps the rectangle from spilling into its
    // neighbours.
    cell.mX0 = std::min(cell.mX0, std::clamp(x0, 0.0f, 1.0f));
    cell.mY0 = std::min(cell.mY0, std::clamp(y0, 0.0f, 1.0f));
    cell.mX1 = std::max(cell.mX1, std::clamp(x1, 0.0f, 1.0f));
    cell.mY1 = std::max(cell.mY1, std::clamp(y1, 0.0f, 1.0f));
    cell.mMinDepth = std::min(cell.mMinDepth, bounds.mMin.z);
    cell.mMaxDepth = std::max(cell.mMaxDepth, bounds.mMax.z);
}

int32_t ShadowGridResult::CountCells(float nearDepth, float farDepth) const noexcept {
    int32_t count = 0;
    for (int32_t i = 0; i < mColumns * mRows; ++i) {
        // The overlap test includes both ends: a cell from 5 to 10 counts for a range from 10 to
        // 20. WriteCellQuads applies the same test, so this count tells how many quads it needs
        // room for.
        if (mpCells[i].mMinDepth <= farDepth && mpCells[i].mMaxDepth >= nearDepth) {
            ++count;
        }
    }
    return count;
}

int32_t ShadowGridResult::WriteCellQuads(void* vertices, uint32_t stride, int32_t maxQuads, float nearDepth,
                                         float farDepth) const noexcept {
    // A vertex is five floats, position then texture coordinates, so a smaller stride would make
    // vertices overlap. The buffer needs room for four vertices per quad, up to maxQuads quads.
    if (vertices == nullptr || stride < 5 * sizeof(float)) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(vertices);
    const float columns = static_cast<float>(mColumns);
    const float rows = static_cast<float>(mRows);
    int32_t written = 0;
    for (int32_t row = 0; row < mRows && written < maxQuads; ++row) {
        for (int32_t column = 0; column < mColumns && written < maxQuads; ++column) {
            const Cell& cell = mpCells[row * mColumns + column];
            if (!(cell.mMinDepth <= farDepth && cell.mMaxDepth >= nearDepth)) {
                continue;
            }
            // The quad sits at the nearest shadowed depth within the range: a cell from 3 to 9
            // with nearDepth 5 is drawn at the projection of 5.
            const float z = mpGrid->ProjectDepth(std::max(cell.mMinDepth, nearDepth));
            const float j = static_cast<float>(column);
            const float i = static_cast<float>(row);
            const float xs[4] = {cell.mX0, cell.mX0, cell.mX1, cell.mX1};
            const float ys[4] = {cell.mY0, cell.mY1, cell.mY1, cell.mY0};
            for (int32_t k = 0; k < 4; ++k) {
                // With 4 columns and 4 rows, the middle of column 1, row 1 gives x = y = -0.25, u
                // = 0.375 and v = 0.625. v is flipped because rows count upward while v runs down.
                const float vertex[5] = {-1.0f + (j + xs[k]) * 2.0f / columns,
                                         -1.0f + (i + ys[k]) * 2.0f / rows, z, (j + xs[k]) / columns,
                                         1.0f - (i + ys[k]) / rows};
                // Copying bytes puts no alignment demand on the buffer or stride, and any bytes of
                // the stride past the five floats keep their contents.
                std::memcpy(out, vertex, sizeof vertex);
                out += stride;
            }
            ++written;
        }
    }
    return written;
}
