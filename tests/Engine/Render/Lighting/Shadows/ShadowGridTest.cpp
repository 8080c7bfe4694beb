// The screen grid of the older model's deferred shadows, worked by hand for a camera at the
// origin looking down -z with a 90-degree vertical field of view, aspect 2, near 1 and far 100:
// at view depth z the frustum is 4z wide and 2z high, and each of the 20 x 10 cells 0.2z each
// way, column 0 at x = -2z and row 0 at y = -z. One receiver, a sphere of radius 1 at depth 10,
// fills cells 9 to 11 by 4 to 6 (its box's columns and rows, rounded out) with depths 9 to 11.
#include "Render/Lighting/Shadows/ShadowGrid.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace shadow_grid_test {

ShadowGridCamera AxisCamera() {
    ShadowGridCamera camera;
    const float r5 = 1.0f / std::sqrt(5.0f);
    const float r2 = 1.0f / std::sqrt(2.0f);
    const Vector4 planes[6] = {
        {0, 0, -1, -1},   {r5 * 1, 0, r5 * -2, 0}, {r5 * -1, 0, r5 * -2, 0},
        {0, -r2, -r2, 0}, {0, r2, -r2, 0},         {0, 0, 1, 100},
    };
    for (int32_t i = 0; i < 6; ++i) {
        camera.mPlanes[i] = planes[i];
    }
    camera.mProjection.SetPerspectiveFovRH(kPi * 0.5f, 2.0f, 1.0f, 100.0f);
    camera.mNear = 1.0f;
    camera.mFar = 100.0f;
    camera.mVerticalFieldOfView = kPi * 0.5f;
    camera.mAspect = 2.0f;
    return camera;
}

// The box corners in object-bounds order.
void GridBoxCorners(const Vector3& lo, const Vector3& hi, Vector3 out[8]) {
    out[0] = Vector3(lo.x, lo.y, lo.z);
    out[1] = Vector3(lo.x, lo.y, hi.z);
    out[2] = Vector3(lo.x, hi.y, hi.z);
    out[3] = Vector3(lo.x, hi.y, lo.z);
    out[4] = Vector3(hi.x, lo.y, lo.z);
    out[5] = Vector3(hi.x, lo.y, hi.z);
    out[6] = Vector3(hi.x, hi.y, hi.z);
    out[7] = Vector3(hi.x, hi.y, lo.z);
}

class ShadowGridTest : public testing::Test {
protected:
    void SetUp() override {
        mGrid.Build(mHeap, 20, 10, AxisCamera());
        ASSERT_TRUE(mReceivers.Init(mGrid));
        mReceivers.AddSphere(Vector3(0, 0, -10), 1.0f);
        mReceivers.FinishCells();
    }

    // A caster box of world bounds [lo, hi] lit straight down, into a fresh result.
    ShadowGridResult& CastDown(const Vector3& lo, const Vector3& hi) {
        ShadowGridResult& result = mResults.emplace_back();
        EXPECT_TRUE(result.Init(mReceivers, Vector3(0, -1, 0)));
        Vector3 corners[8];
        GridBoxCorners(lo, hi, corners);
        result.AddExtrudedBox((lo + hi) * 0.5f, corners);
        return result;
    }
    static std::set<std::pair<int32_t, int32_t>> Touched(const ShadowGridResult& result) {
        std::set<std::pair<int32_t, int32_t>> cells;
        for (int32_t row = 0; row < result.GetRows(); ++row) {
            for (int32_t column = 0; column < result.GetColumns(); ++column) {
                if (result.GetCell(column, row).mMaxDepth >= 0.0f) {
                    cells.insert({column, row});
                }
            }
        }
        return cells;
    }

    LinearHeap mHeap{0x40000};
    ShadowGrid mGrid;
    ShadowReceiverGrid mReceivers;
    std::deque<ShadowGridResult> mResults;
};

TEST_F(ShadowGridTest, CellRangesOfViewSpaceBoxes) {
    const struct {
        BoundingBox mBounds;
        bool mbInView;
        int32_t mColumns[2];
        int32_t mRows[2];
        float mDepths[2];
    } cases[] = {
        // At depth 1 a cell is 0.2 wide: x 0.1 lies in column 10 (10.5 cells from the left),
        // x 0.3 rounds up to 12; y -0.05 is in row 4, 0.05 rounds up to 6.
        {{{0.1f, -0.05f, 1.0f}, {0.3f, 0.05f, 1.0f}}, true, {10, 12}, {4, 6}, {1, 1}},
        {{{0, 0, 101}, {1, 1, 102}}, false, {}, {}, {}},
        {{{0, 0, 0.2f}, {1, 1, 0.5f}}, false, {}, {}, {}},
        // Wider than the view and deeper: clamped to the grid and to near and far.
        {{{-1000, -1000, 0.5f}, {1000, 1000, 200}}, true, {0, 19}, {0, 9}, {1, 100}},
    };
    for (const auto& c : cases) {
        ShadowCellRange range;
        ASSERT_EQ(mReceivers.GetCellRange(range, c.mBounds), c.mbInView);
        if (!c.mbInView) {
            continue;
        }
        EXPECT_EQ(range.mFirstColumn, c.mColumns[0]);
        EXPECT_EQ(range.mLastColumn, c.mColumns[1]);
        EXPECT_EQ(range.mFirstRow, c.mRows[0]);
        EXPECT_EQ(range.mLastRow, c.mRows[1]);
        EXPECT_FLOAT_EQ(range.mMinDepth, c.mDepths[0]);
        EXPECT_FLOAT_EQ(range.mMaxDepth, c.mDepths[1]);
    }
}

TEST_F(ShadowGridTest, TheReceiverFillsItsCellsWithItsDepthRangeAndCorners) {
    for (int32_t row = 0; row < 10; ++row) {
        for (int32_t column = 0; column < 20; ++column) {
            const ShadowReceiverGrid::Cell& cell = mReceivers.GetCell(column, row);
            const bool filled = column >= 9 && column <= 11 && row >= 4 && row <= 6;
            ASSERT_EQ(cell.mMaxDepth >= 0.0f, filled) << column << ", " << row;
            if (filled) {
                EXPECT_FLOAT_EQ(cell.mMinDepth, 9.0f);
                EXPECT_FLOAT_EQ(cell.mMaxDepth, 11.0f);
            }
        }
    }
    // Cell (10, 5) at depth 9 spans x and y from 0 to 1.8; at depth 11 from 0 to 2.2.
    const ShadowReceiverGrid::Cell& cell = mReceivers.GetCell(10, 5);
    const Vector3 expected[8] = {{0, 0, 9},  {1.8f, 0, 9},  {1.8f, 1.8f, 9},  {0, 1.8f, 9},
                                 {0, 0, 11}, {2.2f, 0, 11}, {2.2f, 2.2f, 11}, {0, 2.2f, 11}};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(cell.mCorners[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(cell.mCorners[i].y, expected[i].y, 1e-5f) << i;
        EXPECT_NEAR(cell.mCorners[i].z, expected[i].z, 1e-5f) << i;
    }
}

// A caster above the receiver, x -0.5 to 0.5, y 2 to 3, depths 9.5 to 10.5, lit straight down:
// its prism (x in [-0.5, 0.5], depth in [9.5, 10.5], every y) meets columns 9 and 10 of the
// receiver's rows; column 11 starts at x = 0.2 x 9.5 = 1.9, beyond it.
TEST_F(ShadowGridTest, ACasterMarksTheReceiverCellsItsPrismReaches) {
    const ShadowGridResult& result = CastDown(Vector3(-0.5f, 2, -10.5f), Vector3(0.5f, 3, -9.5f));
    const std::set<std::pair<int32_t, int32_t>> expected = {{9, 4},  {9, 5},  {9, 6},
                                                            {10, 4}, {10, 5}, {10, 6}};
    EXPECT_EQ(Touched(result), expected);
    // Cell (10, 5): x 0 to 0.5, which is 0.5 / 1.9 of the cell at depth 9.5; y over the whole cell.
    const ShadowGridResult::Cell& centre = result.GetCell(10, 5);
    EXPECT_NEAR(centre.mX0, 0.0f, 1e-4f);
    EXPECT_NEAR(centre.mX1, 0.5f / 1.9f, 1e-4f);
    EXPECT_NEAR(centre.mY0, 0.0f, 1e-4f);
    EXPECT_NEAR(centre.mY1, 1.0f, 1e-4f);
    EXPECT_NEAR(centre.mMinDepth, 9.5f, 1e-4f);
    EXPECT_NEAR(centre.mMaxDepth, 10.5f, 1e-4f);
    // Cell (9, 4): x -0.5 to 0, from 1.4 / 1.9 of the cell (at depth 9.5) to its right edge.
    const ShadowGridResult::Cell& left = result.GetCell(9, 4);
    EXPECT_NEAR(left.mX0, 1.4f / 1.9f, 1e-4f);
    EXPECT_NEAR(left.mX1, 1.0f, 1e-4f);
    EXPECT_NEAR(left.mY0, 0.0f, 1e-4f);
    EXPECT_NEAR(left.mY1, 1.0f, 1e-4f);

    // Only cells within the asked depth range count.
    const struct {
        float mNear;
        float mFar;
        int32_t mCells;
    } ranges[] = {{1, 100, 6}, {10.4f, 10.6f, 6}, {11, 100, 0}, {1, 9, 0}, {10.6f, 20, 0}};
    for (const auto& r : ranges) {
        EXPECT_EQ(result.CountCells(r.mNear, r.mFar), r.mCells) << r.mNear << " to " << r.mFar;
    }
}

// The quads of the cells above, row by row: cell (10, 5) is the fourth. Its x runs from column
// 10's left edge (0 in device coordinates) to 0.5 / 1.9 of the cell, y over row 5 (0 to 0.2);
// every vertex at the projected depth of 9.5 (100/99 (1 - 1/9.5)), or of the nearer limit 10.
TEST_F(ShadowGridTest, CellQuadsInDeviceAndTextureCoordinates) {
    const ShadowGridResult& result = CastDown(Vector3(-0.5f, 2, -10.5f), Vector3(0.5f, 3, -9.5f));
    const float x1 = 0.5f / 1.9f;
    const struct {
        float mNear;
        float mDepth;
    } limits[] = {{1.0f, (100.0f / 99.0f) * (1.0f - 1.0f / 9.5f)}, {10.0f, (100.0f / 99.0f) * 0.9f}};
    for (const auto& limit : limits) {
        float vertices[6][4][5] = {};
        ASSERT_EQ(result.WriteCellQuads(vertices, 5 * sizeof(float), 6, limit.mNear, 100.0f), 6);
        const float expected[4][5] = {
            {0.0f, 0.0f, limit.mDepth, 0.5f, 0.5f},
            {0.0f, 0.2f, limit.mDepth, 0.5f, 0.4f},
            {(10.0f + x1) * 0.1f - 1.0f, 0.2f, limit.mDepth, (10.0f + x1) / 20.0f, 0.4f},
            {(10.0f + x1) * 0.1f - 1.0f, 0.0f, limit.mDepth, (10.0f + x1) / 20.0f, 0.5f},
        };
        for (int32_t v = 0; v < 4; ++v) {
            for (int32_t k = 0; k < 5; ++k) {
                EXPECT_NEAR(vertices[3][v][k], expected[v][k], 1e-4f) << "vertex " << v << " value " << k;
            }
        }
    }
    float few[2][4][5];
    EXPECT_EQ(result.WriteCellQuads(few, 5 * sizeof(float), 2, 1.0f, 100.0f), 2);
}

TEST_F(ShadowGridTest, ShadowsThatReachNoReceiverMarkNothing) {
    ShadowGridResult untouched;
    ASSERT_TRUE(untouched.Init(mReceivers, Vector3(0, -1, 0)));
    EXPECT_EQ(untouched.CountCells(0.0f, 1000.0f), 0);
    const struct {
        const char* mpWhat;
        Vector3 mLo;
        Vector3 mHi;
    } casters[] = {
        {"beyond the far plane", {-0.5f, 2, -201}, {0.5f, 3, -200}},
        // Its shadow falls on cells 15 and 16 of the rows, which hold no receiver.
        {"beside the receivers", {10, 2, -10.5f}, {11, 3, -9.5f}},
        {"behind the camera", {-0.5f, 2, 5}, {0.5f, 3, 6}},
    };
    for (const auto& c : casters) {
        EXPECT_EQ(CastDown(c.mLo, c.mHi).CountCells(0.0f, 1000.0f), 0) << c.mpWhat;
    }
}

// A projected light at (0, 5, -10) turned to shine straight down with a 90-degree cone: its
// pyramid (|x| and |depth - 10| at most 5 - y) reaches into every receiver cell, within their
// depths.
TEST_F(ShadowGridTest, AProjectedLightsPyramidMarksTheReceiversBelowIt) {
    Transform light;
    light.mRot.SetAxisAngle(Vector3(1, 0, 0), kPi * 0.5f);
    light.mTrans = Vector3(0, 5, -10);
    ShadowGridResult& result = mResults.emplace_back();
    ASSERT_TRUE(result.Init(mReceivers, Vector3::RotateByQuaternion(Vector3(0, 0, 1), light.mRot)));
    result.AddSpotPyramid(light, kPi * 0.5f);
    EXPECT_EQ(result.CountCells(0.0f, 1000.0f), 9);
    for (const auto& [column, row] : Touched(result)) {
        const ShadowGridResult::Cell& cell = result.GetCell(column, row);
        EXPECT_GE(cell.mMinDepth, 9.0f - 1e-4f);
        EXPECT_LE(cell.mMaxDepth, 11.0f + 1e-4f);
    }
    // Turned away (shining up) it reaches nothing below.
    Transform up = light;
    up.mRot.SetAxisAngle(Vector3(1, 0, 0), -kPi * 0.5f);
    ShadowGridResult& away = mResults.emplace_back();
    ASSERT_TRUE(away.Init(mReceivers, Vector3::RotateByQuaternion(Vector3(0, 0, 1), up.mRot)));
    away.AddSpotPyramid(up, kPi * 0.5f);
    EXPECT_EQ(away.CountCells(0.0f, 1000.0f), 0);
}

} // namespace shadow_grid_test
