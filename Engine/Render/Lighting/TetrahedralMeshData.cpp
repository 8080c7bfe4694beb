/*
 * Stores a tetrahedral mesh in one heap block, loads and saves it, and walks it to find the
 * tetrahedron around a point. Allocate sizes the block from the two counts and sets both array
 * pointers into it, so the counts must be set first; Clear undoes all of that. Reading goes
 * through MetaSerialize, which reads the counts, checks them against the bytes left, fills the
 * block and then runs CheckIndices. FindTetrahedron relies on that check, because it indexes
 * vertices by corner without testing them again.
 */
#include "Render/Lighting/TetrahedralMeshData.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Memory/EngineHeap.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint64_t kBlockAlignment = 32;
// Corner 3 of an older record that marks it as a hull cell.
constexpr uint16_t kLegacyHullCorner0 = 0xFFFE;
constexpr uint16_t kLegacyHullCorner1 = 0xFFFF;

// Bytes of a block for the counts, or -1 when a count is negative or the total passes int32.
int64_t BlockBytes(int64_t tetrahedra, int64_t vertices, uint32_t tetrahedronBytes, uint32_t vertexBytes) {
    if (tetrahedra < 0 || vertices < 0) {
        return -1;
    }
    // The 64-bit sum cannot overflow for counts that come from int32 fields, so the range test
    // sees the true total. Zero counts give 0, which is a valid size and distinct from -1.
    const int64_t bytes = tetrahedra * tetrahedronBytes + vertices * vertexBytes;
    return bytes > std::numeric_limits<int32_t>::max() ? -1 : bytes;
}

// Computes the four barycentric weights from d, the offset from corner 3. The last weight is what
// the others leave of 1, so the four sum to 1 up to rounding; at corner 3 itself d is zero and
// they are 0, 0, 0, 1.
void Weights(const TetrahedralMeshData::Tetrahedron& t, const Vector3& d, float b[4]) {
    b[0] = t.mMatrix[0] * d.x + t.mMatrix[1] * d.y + t.mMatrix[2] * d.z;
    b[1] = t.mMatrix[3] * d.x + t.mMatrix[4] * d.y + t.mMatrix[5] * d.z;
    b[2] = t.mMatrix[6] * d.x + t.mMatrix[7] * d.y + t.mMatrix[8] * d.z;
    b[3] = 1.0f - b[0] - b[1] - b[2];
}

} // namespace

// The default member initialisers run first, so the assignment starts from null pointers and zero
// counts and not from uninitialised ones.
TetrahedralMeshData::TetrahedralMeshData(const TetrahedralMeshData& other) {
    *this = other;
}

TetrahedralMeshData& TetrahedralMeshData::operator=(const TetrahedralMeshData& other) {
    if (this == &other) {
        return *this;
    }
    // Clear zeroes the counts, so it must come before they are copied; Allocate then sizes the new
    // block from the copied values. The version is copied even when the mesh ends up empty.
    Clear();
    mVersion = other.mVersion;
    mTetrahedraCount = other.mTetrahedraCount;
    mVertexCount = other.mVertexCount;
    if (other.mpBlock == nullptr || !Allocate()) {
        // Nothing to copy, or no memory for it: an empty mesh rather than a shared block.
        mTetrahedraCount = 0;
        mVertexCount = 0;
        return *this;
    }
    // A raw copy is enough because the records refer to each other by index, not by pointer. The
    // array pointers are not copied: Allocate has already aimed them into this object's own block.
    std::memcpy(mpBlock, other.mpBlock, static_cast<size_t>(mBlockSize));
    return *this;
}

bool TetrahedralMeshData::Allocate() {
    const int64_t bytes = BlockBytes(mTetrahedraCount, mVertexCount, kTetrahedronBytes, kVertexBytes);
    if (bytes < 0) {
        return false;
    }
    // Zero counts still ask for one byte, so an empty mesh can hold a non-null block while
    // mBlockSize stays 0.
    void* block = EngineHeap::Alloc(bytes > 0 ? static_cast<uint64_t>(bytes) : 1, kBlockAlignment);
    if (block == nullptr) {
        return false;
    }
    // The old block goes only once the new one exists, which is what leaves the object unchanged
    // on failure. Its contents are not carried over.
    EngineHeap::Free(mpBlock);
    mpBlock = block;
    mBlockSize = static_cast<int32_t>(bytes);
    mpTetrahedra = static_cast<Tetrahedron*>(block);
    // The vertices begin right behind the last record: with 2 tetrahedra they start at byte 120.
    mpVertices = reinterpret_cast<Vector3*>(static_cast<uint8_t*>(block) +
                                            int64_t{mTetrahedraCount} * kTetrahedronBytes);
    return true;
}

// Resets everything but mVersion, which keeps its last value.
void TetrahedralMeshData::Clear() {
    EngineHeap::Free(mpBlock);
    mpBlock = nullptr;
    mpTetrahedra = nullptr;
    mpVertices = nullptr;
    mTetrahedraCount = 0;
    mVertexCount = 0;
    mBlockSize = 0;
}

int32_t TetrahedralMeshData::FindTetrahedron(const Vector3& point, float weights[4], int32_t start) const {
    if (mTetrahedraCount <= 0 || mpTetrahedra == nullptr) {
        return -1;
    }
    int32_t current = start >= 0 && start < mTetrahedraCount ? start : 0;
    // Starting with previous equal to current makes a first neighbour that names its own
    // tetrahedron end the walk at once.
    int32_t previous = current;
    // A walk may cross into every other tetrahedron once: count - 1 steps.
    int32_t budget = mTetrahedraCount - 1;
    float b[4];
    int32_t result = -1;
    for (;;) {
        const Tetrahedron& t = mpTetrahedra[current];
        Weights(t, point - mpVertices[t.mCorners[3]], b);
        // Zero counts as inside, so a point on a shared face is accepted by whichever of its
        // tetrahedra the walk reaches first. A not-a-number weight fails this test, and also the
        // comparisons below that involve it.
        if (b[0] >= 0.0f && b[1] >= 0.0f && b[2] >= 0.0f && b[3] >= 0.0f) {
            for (int k = 0; k < 4; ++k) {
                weights[k] = b[k];
            }
            return current;
        }
        // Leave through the face opposite the smallest weight (ties go to the later corner).
        int exit = 3;
        if (b[0] < b[1] && b[0] < b[2] && b[0] < b[3]) {
            exit = 0;
        } else if (b[1] < b[2] && b[1] < b[3]) {
            exit = 1;
        } else if (b[2] < b[3]) {
            exit = 2;
        }
        const int32_t next = t.mNeighbours[exit];
        --budget;
        // Being sent straight back means two neighbours each place the point beyond their common
        // face, as rounding can cause, and the walk would swing between them. The budget ends
        // longer loops.
        if (next == previous || budget < 0) {
            result = -1;
            break;
        }
        // Updated before the hull test, so that after leaving through a hull face previous names
        // the tetrahedron whose weights are still in b.
        previous = current;
        if (next < 0 || next >= mTetrahedraCount) {
            // Out through a hull face.
            result = next < 0 ? next : -1;
            break;
        }
        current = next;
    }
    // A start of 0 or more, even one past the count, asks for a strict answer and leaves weights
    // unwritten on a miss.
    if (start >= 0) {
        return result;
    }
    float sum = 0.0f;
    for (float& w : b) {
        // The comparison is false for not-a-number, which therefore becomes 0 here. The division
        // below makes the squares sum to 1, not the weights: -6, 3, 4, 0 clamps to 0, 3, 4, 0 with
        // length 5 and gives 0, 0.6, 0.8, 0.
        w = w > 0.0f ? w : 0.0f;
        sum += w * w;
    }
    const float length = std::sqrt(sum);
    for (int k = 0; k < 4; ++k) {
        // Weights of damaged (not-a-number) matrices fall back to corner 3 alone.
        weights[k] = length > 0.0f && std::isfinite(length) ? b[k] / length : (k == 3 ? 1.0f : 0.0f);
    }
    return previous;
}

bool TetrahedralMeshData::CheckIndices() {
    for (int32_t i = 0; i < mTetrahedraCount; ++i) {
        Tetrahedron& t = mpTetrahedra[i];
        for (int k = 0; k < 4; ++k) {
            // Corners are unsigned, so only the upper bound needs a test. With no vertices any
            // tetrahedron fails.
            if (t.mCorners[k] >= mVertexCount) {
                RecordLoadRefusal("tetrahedron %d names vertex %u of %d", i, t.mCorners[k], mVertexCount);
                return false;
            }
            // Negative indices stay as they are. Changes made here remain even if a later corner
            // fails, so callers clear the mesh on false.
            if (t.mNeighbours[k] >= mTetrahedraCount) {
                t.mNeighbours[k] = -1;
            }
        }
    }
    return true;
}

bool TetrahedralMeshData::ReadLegacy(MetaStream& stream) {
    const int64_t bytes =
        BlockBytes(mTetrahedraCount, mVertexCount, kLegacyTetrahedronBytes, kLegacyVertexBytes);
    // Tested before the buffer is made, so a damaged count cannot ask for more memory than the
    // stream could fill. The sign is checked first because -1 would become a huge unsigned number.
    if (bytes < 0 || static_cast<uint64_t>(bytes) > stream.GetBytesLeft()) {
        RecordLoadRefusal("%d tetrahedra and %d vertices, more than the bytes left hold", mTetrahedraCount,
                          mVertexCount);
        return false;
    }
    std::vector<uint8_t> legacy(static_cast<size_t>(bytes));
    if (bytes > 0 && stream.SerializeBytes(legacy.data(), static_cast<uint32_t>(bytes)) != bytes) {
        RecordLoadRefusal("the tetrahedra end early");
        return false;
    }
    // Clear zeroes both members further down, while the older counts are still needed to find the
    // records and the vertex area.
    const int32_t legacyCount = mTetrahedraCount;
    const int32_t vertexCount = mVertexCount;
    // Each older index maps to its new one; hull cells map to -1.
    std::vector<int32_t> remap(static_cast<size_t>(legacyCount), -1);
    int32_t kept = 0;
    // Numbering takes a pass of its own because a neighbour may name a later record. With kept,
    // hull, kept the map becomes 0, -1, 1 and two records remain.
    for (int32_t i = 0; i < legacyCount; ++i) {
        uint16_t corner3 = 0;
        // Corner 3 lies at byte 64 + 3 * 2 = 70 of the record. It is copied out because the buffer
        // is plain bytes.
        std::memcpy(&corner3, legacy.data() + int64_t{i} * kLegacyTetrahedronBytes + 70, 2);
        if (corner3 != kLegacyHullCorner0 && corner3 != kLegacyHullCorner1) {
            remap[static_cast<size_t>(i)] = kept++;
        }
    }
    Clear();
    mTetrahedraCount = kept;
    mVertexCount = vertexCount;
    if (!Allocate()) {
        Clear();
        return false;
    }
    for (int32_t i = 0; i < legacyCount; ++i) {
        const int32_t target = remap[static_cast<size_t>(i)];
        if (target < 0) {
            continue;
        }
        const uint8_t* record = legacy.data() + int64_t{i} * kLegacyTetrahedronBytes;
        Tetrahedron& t = mpTetrahedra[target];
        for (int row = 0; row < 3; ++row) {
            // An older matrix row takes 16 bytes, of which the first three floats are kept and the
            // last four bytes dropped.
            std::memcpy(&t.mMatrix[row * 3], record + row * 16, 12);
        }
        std::memcpy(t.mNeighbours, record + 48, 16);
        std::memcpy(t.mCorners, record + 64, 8);
        for (int32_t& neighbour : t.mNeighbours) {
            // Indices outside the older table have no meaning there: hull faces.
            neighbour =
                neighbour >= 0 && neighbour < legacyCount ? remap[static_cast<size_t>(neighbour)] : -1;
        }
    }
    // The positions are the first half of each older vertex record area.
    if (vertexCount > 0) {
        // One contiguous copy: the positions lie packed at the front of the vertex area, not
        // interleaved. For 10 vertices these are the first 120 of its 240 bytes.
        std::memcpy(mpVertices, legacy.data() + int64_t{legacyCount} * kLegacyTetrahedronBytes,
                    static_cast<size_t>(vertexCount) * kVertexBytes);
    }
    if (!CheckIndices()) {
        Clear();
        return false;
    }
    return true;
}

int32_t TetrahedralMeshData::MetaSerialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<TetrahedralMeshData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        // Set before the members are written, so the stored version matches the block layout that
        // follows. This changes the object being saved, also one that was loaded from the older
        // form.
        self->mVersion = kCurrentVersion;
        const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        if (self->mBlockSize > 0 &&
            stream->SerializeBytes(self->mpBlock, static_cast<uint32_t>(self->mBlockSize)) !=
                static_cast<uint32_t>(self->mBlockSize)) {
            return MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    // The old block must go before the members are read, since the counts are overwritten and
    // would no longer describe it.
    self->Clear();
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        self->Clear();
        return result;
    }
    // Counts no storage can be made for, and a failed older read, give MetaOpResult_Failed
    // (storage could not be obtained); damage found after the storage is made gives an error.
    if (self->mVersion == 0) {
        if (!self->ReadLegacy(*stream)) {
            self->Clear();
            return MetaOpResult_Failed;
        }
        stream->AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
        return MetaOpResult_Succeed;
    }
    const int64_t bytes =
        BlockBytes(self->mTetrahedraCount, self->mVertexCount, kTetrahedronBytes, kVertexBytes);
    if (bytes < 0 || static_cast<uint64_t>(bytes) > stream->GetBytesLeft()) {
        RecordLoadRefusal("%d tetrahedra and %d vertices, more than the bytes left hold",
                          self->mTetrahedraCount, self->mVertexCount);
        // No block exists yet at this point, so resetting the counts alone restores the empty
        // state.
        self->mTetrahedraCount = 0;
        self->mVertexCount = 0;
        return MetaOpResult_Failed;
    }
    if (!self->Allocate()) {
        self->Clear();
        return MetaOpResult_Failed;
    }
    if (bytes > 0 && stream->SerializeBytes(self->mpBlock, static_cast<uint32_t>(bytes)) != bytes) {
        RecordLoadRefusal("the tetrahedra end early");
        self->Clear();
        return MetaOpResult_Error;
    }
    if (!self->CheckIndices()) {
        self->Clear();
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

// Describes just the three numbers that precede the block. The pointers and the block size are
// left out because Allocate derives them from the counts when reading.
void TetrahedralMeshData::DescribeMeta(MetaClassBuilder<TetrahedralMeshData>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &TetrahedralMeshData::MetaSerialize>()
        .Member<&TetrahedralMeshData::mVersion>("mVersion")
        .Member<&TetrahedralMeshData::mTetrahedraCount>("mTetrahedraCount")
        .Member<&TetrahedralMeshData::mVertexCount>("mVertexCount");
}
