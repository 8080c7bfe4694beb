// WalkBoxes::FindTri beside the plainest loop of the same inside tests, in the same run.
//
// A flat grid of 32 x 32 squares (2,048 triangles, two per square, as walk boxes are laid
// out) and 64 query points spread over it, half a unit above the floor. "WalkBoxes/FindTri" asks
// the walk boxes; "WalkBoxes/Reference" (the name the ratio summary pairs with it) runs the same
// per-triangle test (project onto the plane, the three edge tests with the same tolerance, the
// nearest plane wins, the first of equals) over flat arrays of each triangle's three corners and
// normal. Both find the same triangles (checked once).
#include "GameEngine/Walk/WalkBoxes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int kGrid = 32;
constexpr int kQueries = 64;

WalkBoxes MakeGrid() {
    WalkBoxes boxes;
    for (int z = 0; z < kGrid; ++z) {
        for (int x = 0; x < kGrid; ++x) {
            const int32_t a = boxes.AddVert(Vector3(float(x), 0.0f, float(z)), false);
            const int32_t b = boxes.AddVert(Vector3(float(x), 0.0f, float(z + 1)), false);
            const int32_t c = boxes.AddVert(Vector3(float(x + 1), 0.0f, float(z)), false);
            const int32_t d = boxes.AddVert(Vector3(float(x + 1), 0.0f, float(z + 1)), false);
            boxes.AddTriByIndex(a, b, c, false);
            boxes.AddTriByIndex(d, c, b, false);
        }
    }
    boxes.Update();
    return boxes;
}

std::vector<Vector3> Queries() {
    std::vector<Vector3> points;
    for (int i = 0; i < kQueries; ++i) {
        const float x = std::fmod(float(i) * 7.31f, float(kGrid));
        const float z = std::fmod(float(i) * 3.17f + 0.5f, float(kGrid));
        points.emplace_back(x, 0.5f, z);
    }
    return points;
}

struct FlatTri {
    Vector3 p0, p1, p2, n;
};

std::vector<FlatTri> Flatten(const WalkBoxes& boxes) {
    std::vector<FlatTri> tris;
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        tris.push_back({boxes.mVerts[tri.mVerts[0]].mPos, boxes.mVerts[tri.mVerts[1]].mPos,
                        boxes.mVerts[tri.mVerts[2]].mPos, boxes.mNormals[tri.mNormal]});
    }
    return tris;
}

int32_t ReferenceFind(const std::vector<FlatTri>& tris, const Vector3& point) {
    int32_t best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < tris.size(); ++i) {
        const FlatTri& t = tris[i];
        const float s = Vector3::Dot(point - t.p0, t.n);
        const Vector3 p = point - t.n * s;
        if (Vector3::Dot(Vector3::Cross(t.p1 - t.p0, p - t.p0), t.n) < -1e-5f ||
            Vector3::Dot(Vector3::Cross(t.p2 - t.p1, p - t.p1), t.n) < -1e-5f ||
            Vector3::Dot(Vector3::Cross(t.p0 - t.p2, p - t.p2), t.n) < -1e-5f) {
            continue;
        }
        const float distance = std::fabs(s);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

void BM_WalkBoxesFindTri(benchmark::State& state) {
    const WalkBoxes boxes = MakeGrid();
    const std::vector<Vector3> points = Queries();
    const std::vector<FlatTri> flat = Flatten(boxes);
    for (const Vector3& point : points) {
        if (boxes.FindTri(point) != ReferenceFind(flat, point)) {
            state.SkipWithError("FindTri and the reference disagree");
            return;
        }
    }
    for (auto _ : state) {
        for (const Vector3& point : points) {
            benchmark::DoNotOptimize(boxes.FindTri(point));
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_WalkBoxesFindTri)->Name("WalkBoxes/FindTri");

void BM_WalkBoxesFindTriReference(benchmark::State& state) {
    const WalkBoxes boxes = MakeGrid();
    const std::vector<Vector3> points = Queries();
    const std::vector<FlatTri> flat = Flatten(boxes);
    for (auto _ : state) {
        for (const Vector3& point : points) {
            benchmark::DoNotOptimize(ReferenceFind(flat, point));
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_WalkBoxesFindTriReference)->Name("WalkBoxes/Reference");

} // namespace
