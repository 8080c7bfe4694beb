// TetrahedralMeshData: a tetrahedralisation of a set of points, made to find the tetrahedron
// that holds a position and the barycentric weights that blend the values at its corners
// (light probes keep one, with a probe at each vertex).
//
// The geometry lives in one owning block (32-byte aligned): mTetrahedraCount tetrahedron
// records of 60 bytes, then mVertexCount positions of 12 bytes, no padding. A record holds the
// 3x3 matrix M (rows of three floats), four neighbour indices (neighbour k lies across the face
// opposite corner k; negative: a hull face) and four uint16 corner indices. For a point P and
// d = P - corner 3, the weights are bk = row k . d (k < 3) and b3 = 1 - b0 - b1 - b2.
//
// Stream form: mVersion, mTetrahedraCount, mVertexCount (int32 each), then the block's bytes;
// version 0 stores the older raw form (72-byte records with hull cells, 24-byte vertices),
// converted as it is read.
//
// Invariant: the block holds exactly the two arrays of the counts, or is null with both counts 0;
// after a read every corner index is below mVertexCount and every neighbour index is negative
// or below mTetrahedraCount. Copies take a copy of the block, so each block has one owner.
// Threads: read-only once loaded; FindTetrahedron may run on any thread.
#pragma once

#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class MetaStream;

struct TetrahedralMeshData {
    struct Tetrahedron {
        float mMatrix[9];
        int32_t mNeighbours[4];
        uint16_t mCorners[4];
    };
    static_assert(sizeof(Tetrahedron) == 60);

    static constexpr uint32_t kTetrahedronBytes = 60;
    static constexpr uint32_t kVertexBytes = 12;
    static constexpr uint32_t kLegacyTetrahedronBytes = 72;
    static constexpr uint32_t kLegacyVertexBytes = 24;
    static constexpr int32_t kCurrentVersion = 1;

    int32_t mTetrahedraCount = 0;
    int32_t mVertexCount = 0;
    Tetrahedron* mpTetrahedra = nullptr;
    Vector3* mpVertices = nullptr;
    int32_t mVersion = 0;
    void* mpBlock = nullptr;
    int32_t mBlockSize = 0;

    TetrahedralMeshData() = default;
    TetrahedralMeshData(const TetrahedralMeshData& other);
    TetrahedralMeshData& operator=(const TetrahedralMeshData& other);
    ~TetrahedralMeshData() { Clear(); }

    // A block for the current counts; false (nothing changed) when the counts are negative,
    // their bytes pass the block size's range, or the memory cannot be had. The caller fills it.
    bool Allocate();
    // Frees the block and zeroes counts, pointers and size; safe to call twice.
    void Clear();
    // The tetrahedron holding point, walking neighbours from start (0 when start is out of
    // range). Found: its index, with the weights written. Not found: with start >= 0, a
    // negative value and the weights untouched; with start < 0, the last tetrahedron the walk
    // could stand on, with its weights clamped at 0 and scaled to length 1. -1 with no
    // tetrahedra.
    int32_t FindTetrahedron(const Vector3& point, float weights[4], int32_t start) const;
    // Reads the older raw form after the members (counts as read), dropping hull cells.
    bool ReadLegacy(MetaStream& stream);
    // Whether every corner is a vertex; neighbours past the count become hull faces.
    bool CheckIndices();

    static void DescribeMeta(MetaClassBuilder<TetrahedralMeshData>& meta);
    // Operation 74. Writing stores version 1. Reading: MetaOpResult_Failed when the counts
    // read ask for storage that cannot be had (negative, more than the bytes left, or no
    // memory) or the older form cannot be read; MetaOpResult_Error for a block that ends early
    // or indices out of range; the mesh is left empty on any failure.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
};
ENGINE_TYPE_NAME(TetrahedralMeshData);
