// FindTetrahedron: the walk from a cached start over a mesh of 10,000 tetrahedra (the point lies
// in the start, as it does for a drawn object that has not moved far), beside a linear scan that
// computes the weights of every tetrahedron until it finds the one holding the point (Reference).
#include "Render/Lighting/TetrahedralMeshData.h"

#include <benchmark/benchmark.h>

namespace tetrahedral_mesh_bench {

constexpr int32_t kTetrahedra = 10000;
static_assert(kTetrahedra * 4 <= 65536);

// Unit tetrahedra side by side along x: tetrahedron i has corner 3 at (2i, 0, 0) and corners
// 0 to 2 one unit along each axis from it (so its matrix is the identity).
void BuildMesh(TetrahedralMeshData& mesh) {
    mesh.mTetrahedraCount = kTetrahedra;
    mesh.mVertexCount = kTetrahedra * 4;
    mesh.Allocate();
    for (int32_t i = 0; i < kTetrahedra; ++i) {
        TetrahedralMeshData::Tetrahedron& t = mesh.mpTetrahedra[i];
        const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int k = 0; k < 9; ++k) {
            t.mMatrix[k] = m[k];
        }
        for (int k = 0; k < 4; ++k) {
            t.mNeighbours[k] = -1;
        }
        // Four vertices of its own (indices fit in 16 bits); corner 3 is the one the weights use.
        const int32_t base = i * 4;
        for (int k = 0; k < 4; ++k) {
            t.mCorners[k] = static_cast<uint16_t>(base + k);
        }
        mesh.mpVertices[base + 3] = {2.0f * static_cast<float>(i), 0.0f, 0.0f};
    }
}

const Vector3 kPoint{2.0f * (kTetrahedra - 1) + 0.1f, 0.2f, 0.3f};

void FindReference(benchmark::State& state) {
    TetrahedralMeshData mesh;
    BuildMesh(mesh);
    for (auto _ : state) {
        int32_t found = -1;
        float weights[4] = {};
        for (int32_t i = 0; i < mesh.mTetrahedraCount; ++i) {
            const TetrahedralMeshData::Tetrahedron& t = mesh.mpTetrahedra[i];
            const Vector3 d = kPoint - mesh.mpVertices[t.mCorners[3]];
            const float b0 = t.mMatrix[0] * d.x + t.mMatrix[1] * d.y + t.mMatrix[2] * d.z;
            const float b1 = t.mMatrix[3] * d.x + t.mMatrix[4] * d.y + t.mMatrix[5] * d.z;
            const float b2 = t.mMatrix[6] * d.x + t.mMatrix[7] * d.y + t.mMatrix[8] * d.z;
            const float b3 = 1.0f - b0 - b1 - b2;
            if (b0 >= 0.0f && b1 >= 0.0f && b2 >= 0.0f && b3 >= 0.0f) {
                weights[0] = b0;
                weights[1] = b1;
                weights[2] = b2;
                weights[3] = b3;
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(weights);
    }
}

void FindCachedStart(benchmark::State& state) {
    TetrahedralMeshData mesh;
    BuildMesh(mesh);
    const int32_t start = kTetrahedra - 1;
    for (auto _ : state) {
        float weights[4] = {};
        const int32_t found = mesh.FindTetrahedron(kPoint, weights, start);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(weights);
    }
}

BENCHMARK(FindReference)->Name("FindTetrahedron/Reference");
BENCHMARK(FindCachedStart)->Name("FindTetrahedron/CachedStart");

} // namespace tetrahedral_mesh_bench
