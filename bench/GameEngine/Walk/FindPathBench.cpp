// WalkBoxes::FindPath beside a plain A* over the same edge-crossing graph, in one run. The
// surfaces are grids of unit cells cut along alternating diagonals (2,000 and 20,000
// triangles); each search goes from one corner to the opposite one with radius 0.25 and
// straight segments.
//
// The reference does the same work per node with the plainest structures: the two triangle
// look-ups through WalkBoxes::FindTri, then a binary heap of crossings kept in flat arrays
// reused between searches, with the same crossing points (the radius-shrunk edge's closest
// point to the segment towards the goal), the same costs (distance so far plus distance to the
// goal) and the same closing rule (a triangle closes when a crossing leaving it is taken). It
// ends with the chain of crossing points, where FindPath also pulls the string and builds the
// path's segments.
#include "BenchSupport.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Walk/PathRequest.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkPath.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr float kRadius = 0.25f;

struct Grid {
    WalkBoxes mBoxes;
    Vector3 mStart;
    Vector3 mGoal;
};

// width x depth cells of two triangles each, built on shared vertices and rebuilt once.
std::unique_ptr<Grid> MakeGrid(int width, int depth) {
    RegisterWalkTypes();
    auto grid = std::make_unique<Grid>();
    WalkBoxes& boxes = grid->mBoxes;
    auto vert = [&](int x, int z) { return z * (width + 1) + x; };
    for (int z = 0; z <= depth; ++z) {
        for (int x = 0; x <= width; ++x) {
            boxes.AddVert(Vector3(static_cast<float>(x), 0.0f, static_cast<float>(z)), true);
        }
    }
    for (int z = 0; z < depth; ++z) {
        for (int x = 0; x < width; ++x) {
            const int p00 = vert(x, z);
            const int p10 = vert(x + 1, z);
            const int p01 = vert(x, z + 1);
            const int p11 = vert(x + 1, z + 1);
            if (((x + z) & 1) == 0) {
                boxes.AddTriByIndex(p00, p01, p11, false);
                boxes.AddTriByIndex(p00, p11, p10, false);
            } else {
                boxes.AddTriByIndex(p00, p01, p10, false);
                boxes.AddTriByIndex(p10, p01, p11, false);
            }
        }
    }
    boxes.Update();
    grid->mStart = Vector3(0.3f, 0.0f, 0.6f);
    grid->mGoal = Vector3(static_cast<float>(width) - 0.3f, 0.0f, static_cast<float>(depth) - 0.6f);
    return grid;
}

// The two grids, made on first use.
struct Grids {
    std::unique_ptr<Grid> mpSmall;
    std::unique_ptr<Grid> mpLarge;
};

const Grid& GridOf(int triangles) {
    Grids& grids = bench::Shared<Grids>();
    std::unique_ptr<Grid>& grid = triangles <= 2000 ? grids.mpSmall : grids.mpLarge;
    if (!grid) {
        grid = triangles <= 2000 ? MakeGrid(40, 25) : MakeGrid(100, 100);
    }
    return *grid;
}

// The plain A*: the surface's adjacency and edge end points copied into flat arrays.
class PlainAStar {
public:
    explicit PlainAStar(const WalkBoxes& boxes) : mBoxes(boxes) {
        const int32_t count = boxes.mTris.GetSize();
        mNeighbour.resize(static_cast<size_t>(count) * 3);
        mEdgeFrom.resize(mNeighbour.size());
        mEdgeTo.resize(mNeighbour.size());
        mWalkable.resize(count);
        for (int32_t t = 0; t < count; ++t) {
            const WalkBoxes::Tri& tri = boxes.mTris[t];
            mWalkable[t] = tri.IsWalkable() ? 1 : 0;
            for (int e = 0; e < 3; ++e) {
                const WalkBoxes::Edge& edge = tri.mEdgeInfo[e];
                const size_t slot = static_cast<size_t>(t) * 3 + e;
                mNeighbour[slot] = (edge.mFlags & WalkBoxes::eEdgeFlag_Shared) != 0 ? edge.mEdgeDest : -1;
                mEdgeFrom[slot] = boxes.mVerts[edge.mV1].mPos;
                mEdgeTo[slot] = boxes.mVerts[edge.mV2].mPos;
            }
        }
        mClosed.resize(count);
    }

    // The number of crossings of the path found from start to goal, 0 when there is none.
    // Not inlined, so that instruction counts can be taken per search.
    [[gnu::noinline]] int32_t Search(const Vector3& start, const Vector3& goal, float radius) {
        const int32_t startTri = mBoxes.FindTri(start);
        const int32_t goalTri = mBoxes.FindTri(goal);
        if (startTri < 0 || goalTri < 0) {
            return 0;
        }
        std::fill(mClosed.begin(), mClosed.end(), 0);
        mNodes.clear();
        mHeap.clear();
        for (int e = 0; e < 3; ++e) {
            const int32_t next = mNeighbour[static_cast<size_t>(startTri) * 3 + e];
            if (next >= 0 && mWalkable[next] != 0) {
                Push(startTri, e, -1, start, 0.0f, start, goal, radius);
            }
        }
        while (!mHeap.empty()) {
            const int32_t index = Pop();
            const Node node = mNodes[index];
            mClosed[node.mFromTri] = 1;
            const int32_t across = mNeighbour[static_cast<size_t>(node.mFromTri) * 3 + node.mEdge];
            if (across == goalTri) {
                mPoints.clear();
                for (int32_t i = index; i >= 0; i = mNodes[i].mParent) {
                    mPoints.push_back(mNodes[i].mPos);
                }
                return static_cast<int32_t>(mPoints.size());
            }
            if (mWalkable[across] == 0) {
                continue;
            }
            for (int e = 0; e < 3; ++e) {
                const int32_t next = mNeighbour[static_cast<size_t>(across) * 3 + e];
                if (next >= 0 && mWalkable[next] != 0 && mClosed[next] == 0) {
                    Push(across, e, index, node.mPos, node.mCost, node.mPos, goal, radius);
                }
            }
        }
        return 0;
    }

private:
    struct Node {
        int32_t mFromTri;
        int32_t mEdge;
        int32_t mParent;
        float mCost;
        float mTotal;
        Vector3 mPos;
    };

    void Push(int32_t tri, int edge, int32_t parent, const Vector3& from, float costSoFar,
              const Vector3& segmentStart, const Vector3& goal, float radius) {
        const size_t slot = static_cast<size_t>(tri) * 3 + edge;
        const Vector3 p = mEdgeFrom[slot];
        const Vector3 q = mEdgeTo[slot];
        Vector3 d = q - p;
        d.SetLength(1.0f);
        Vector3 pos;
        Vector3::ClosestPointsOfSegments(p + d * radius, q - d * radius, segmentStart, goal, pos, nullptr);
        const float cost = costSoFar + (pos - from).Length();
        const float total = cost + (pos - goal).Length();
        mNodes.push_back({tri, edge, parent, cost, total, pos});
        mHeap.push_back(static_cast<int32_t>(mNodes.size() - 1));
        // Sift up.
        size_t child = mHeap.size() - 1;
        while (child > 0) {
            const size_t parentSlot = (child - 1) / 2;
            if (mNodes[mHeap[parentSlot]].mTotal <= mNodes[mHeap[child]].mTotal) {
                break;
            }
            std::swap(mHeap[parentSlot], mHeap[child]);
            child = parentSlot;
        }
    }

    int32_t Pop() {
        const int32_t top = mHeap[0];
        mHeap[0] = mHeap.back();
        mHeap.pop_back();
        size_t parent = 0;
        const size_t size = mHeap.size();
        for (;;) {
            const size_t left = parent * 2 + 1;
            if (left >= size) {
                break;
            }
            size_t smallest = left;
            if (left + 1 < size && mNodes[mHeap[left + 1]].mTotal < mNodes[mHeap[left]].mTotal) {
                smallest = left + 1;
            }
            if (mNodes[mHeap[parent]].mTotal <= mNodes[mHeap[smallest]].mTotal) {
                break;
            }
            std::swap(mHeap[parent], mHeap[smallest]);
            parent = smallest;
        }
        return top;
    }

    const WalkBoxes& mBoxes;
    std::vector<int32_t> mNeighbour;
    std::vector<Vector3> mEdgeFrom;
    std::vector<Vector3> mEdgeTo;
    std::vector<uint8_t> mWalkable;
    std::vector<uint8_t> mClosed;
    std::vector<Node> mNodes;
    std::vector<int32_t> mHeap;
    std::vector<Vector3> mPoints;
};

void FindPathEngine(benchmark::State& state) {
    const Grid& grid = GridOf(static_cast<int>(state.range(0)));
    WalkBoxes& boxes = const_cast<WalkBoxes&>(grid.mBoxes);
    WalkPath::sUseCurves = 0;
    WalkPath path;
    int32_t segments = 0;
    for (auto _ : state) {
        PathRequest request;
        request.mStart = request.mRequestedStart = grid.mStart;
        request.mEnd = request.mRequestedEnd = grid.mGoal;
        request.mRadius = kRadius;
        request.mpPath = &path;
        if (!boxes.FindPath(request)) {
            state.SkipWithError("no path");
            break;
        }
        segments = path.GetNumSegments();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = segments;
}

void FindPathReference(benchmark::State& state) {
    const Grid& grid = GridOf(static_cast<int>(state.range(0)));
    PlainAStar search(grid.mBoxes);
    int32_t crossings = 0;
    for (auto _ : state) {
        crossings = search.Search(grid.mStart, grid.mGoal, kRadius);
        if (crossings == 0) {
            state.SkipWithError("no path");
            break;
        }
        benchmark::DoNotOptimize(crossings);
    }
    state.counters["crossings"] = crossings;
}

} // namespace

BENCHMARK(FindPathReference)
    ->Name("WalkFindPath/Reference")
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FindPathEngine)
    ->Name("WalkFindPath/WalkBoxes")
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);
