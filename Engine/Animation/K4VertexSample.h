// Vertex animation samples: whole arrays of vertex positions or normals as animated values.
//
// K4VertexSampleDataBase is the shared record: the allocator that owns the vertex bytes, an
// atomic reference count, the vertex count, the bytes per vertex (12: three floats) and the
// bytes. Records come from the 32-byte size-class pool; a record is freed (bytes and all) when
// its last reference goes. K4VertexBufferSample<D, A> is one counted reference to a record (or
// none), shared between keys, decoders and evaluation outputs; a holder that must change the
// vertices first makes its record its own (GetWritableData copies a shared record), so a record
// with more than one reference is never written.
//
// Stored form of a sample: the record's mNumVerts and mVertSize (int32 each, the default
// member walk of the record's description), then mNumVerts x mVertSize raw bytes. Reading gives
// the sample a record of its own first; a record with a negative count, a vertex size other than
// 12 or more bytes than the stream holds fails, left empty.
//
// Threads: reference counts change atomically, so samples sharing a record may be copied and
// released on any threads; the vertex bytes are not guarded: they are only written through a
// record that is not shared.
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Core/Memory/K4Allocators.h"
#include "Core/Memory/ObjectPool.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

class K4VertexSampleDataBase {
    ENGINE_POOL_ALLOCATED(K4VertexSampleDataBase, K4VertexSampleDataBase::GetRecordPool())

public:
    static constexpr int32_t kVertexSize = 12;

    // An empty record: no vertices, 12 bytes per vertex, count 0 (the holder's reference makes
    // it 1).
    explicit K4VertexSampleDataBase(K4Allocator* allocator);
    // A copy of other's vertices in bytes from allocator, count 0. When the bytes cannot be had
    // the copy has no vertices.
    K4VertexSampleDataBase(K4Allocator* allocator, const K4VertexSampleDataBase& other);
    K4VertexSampleDataBase(const K4VertexSampleDataBase&) = delete;
    K4VertexSampleDataBase& operator=(const K4VertexSampleDataBase&) = delete;
    // Gives the bytes back to their allocator.
    ~K4VertexSampleDataBase();

    // Adds delta to the count atomically and returns the new count; the record is deleted when
    // it reaches 0.
    int32_t AdjustRefCount(int32_t delta);
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Resizes to count vertices: nothing when count is the vertex count; otherwise new
    // zero-filled bytes, the first min(count, old count) vertices copied. False, unchanged, for a
    // negative count or when the bytes cannot be had.
    bool Resize(int32_t count);
    // Vertex index's first float; null outside the vertices.
    float* GetVertex(int32_t index);
    const float* GetVertex(int32_t index) const;
    // This record grows to other's count when it has fewer vertices; then for every vertex i of
    // other (from start on in this record): this[start + i] += weight x other[i], as far as this
    // record reaches. Records whose vertices are not three floats are left alone.
    void AddScaled(const K4VertexSampleDataBase& other, float weight, int32_t start = 0);
    // As AddScaled with this[start + i] += (other[i] - this[start + i]) x t.
    void Lerp(const K4VertexSampleDataBase& other, float t, int32_t start = 0);
    // Every vertex divided by its length when its squared length is at least 1e-20.
    void Normalize();

    // The global allocators of sample bytes.
    static K4HeapAllocator& GetHeapAllocator();
    static K4FastTempAllocator& GetFastTempAllocator();
    // The size-class pool records come from (looked up once).
    static ObjectPool& GetRecordPool();

    // Operation 74 of the record's description (MetaStream): the two counts by the default member
    // walk, then the vertex bytes (see above).
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<K4VertexSampleDataBase>& meta);

    K4Allocator* mpAllocator = nullptr;
    std::atomic<int32_t> mRefCount{0};
    int32_t mNumVerts = 0;
    int32_t mVertSize = kVertexSize;
    uint8_t* mpVerts = nullptr;
};

ENGINE_TYPE_NAME(K4VertexSampleDataBase);

// The reference a sample holds, compiled once for every sample type.
class K4VertexBufferSampleBase {
public:
    K4VertexBufferSampleBase() = default;
    K4VertexBufferSampleBase(const K4VertexBufferSampleBase& other);
    K4VertexBufferSampleBase(K4VertexBufferSampleBase&& other) noexcept : mpData(other.mpData) {
        other.mpData = nullptr;
    }
    // The new record's count rises before the old one's falls.
    K4VertexBufferSampleBase& operator=(const K4VertexBufferSampleBase& other);
    K4VertexBufferSampleBase& operator=(K4VertexBufferSampleBase&& other) noexcept;
    ~K4VertexBufferSampleBase() { Reset(nullptr); }

    // The record held, or null.
    K4VertexSampleDataBase* Get() const { return mpData; }
    // Holds record (one more reference), dropping the one held.
    void Reset(K4VertexSampleDataBase* record);
    // The record, made empty (heap allocator) when there is none; null only when no record can be
    // made.
    K4VertexSampleDataBase* GetData();
    // As GetData, and a record shared with another holder is first replaced by a copy (heap
    // allocator) that only this sample holds.
    K4VertexSampleDataBase* GetWritableData();

    friend bool operator==(const K4VertexBufferSampleBase& a, const K4VertexBufferSampleBase& b) {
        return a.mpData == b.mpData;
    }

    // Operation 74 of every sample type (MetaStream): a record of its own, then the record's
    // serializer. MetaOpResult_Succeed, or MetaOpResult_Error when that failed (or no record
    // could be made).
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

private:
    K4VertexSampleDataBase* mpData = nullptr;
};

// The two kinds of vertex data, as names of the sample types.
struct K4PositionSampleData {};
struct K4NormalSampleData {};
ENGINE_TYPE_NAME(K4PositionSampleData);
ENGINE_TYPE_NAME(K4NormalSampleData);
ENGINE_TYPE_NAME(K4HeapAllocator);

template <typename Data, typename Allocator>
class K4VertexBufferSample : public K4VertexBufferSampleBase {
public:
    K4VertexBufferSample() = default;

    // Size of one pointer, no members, operation 74.
    static void DescribeMeta(MetaClassBuilder<K4VertexBufferSample>& meta) {
        meta.DefaultObjectFunctions()
            .template Operation<MetaOperation_Serialize, &K4VertexBufferSampleBase::MetaOp_Serialize>();
    }
};

ENGINE_TEMPLATE_TYPE_NAME(K4VertexBufferSample);

using K4PositionSample = K4VertexBufferSample<K4PositionSampleData, K4HeapAllocator>;
using K4NormalSample = K4VertexBufferSample<K4NormalSampleData, K4HeapAllocator>;

namespace K4VertexSampleRules {

// out = a blended towards b by x: a reference to a's record, b's when x > 0.999999 and a has
// none; otherwise a's record made writable and moved towards b's vertices.
void Interpolate(const K4VertexBufferSampleBase& a, const K4VertexBufferSampleBase& b, float x,
                 K4VertexBufferSampleBase& out);
// out = p's record made writable, normalised when asked.
void Exclusive(const K4VertexBufferSampleBase& p, bool normalize, K4VertexBufferSampleBase& out);

} // namespace K4VertexSampleRules

// Vertex samples blend vertex by vertex; a curve takes p0's vertices (normals normalised);
// evaluation never changes a record a key holds. Stored unscaled.
template <typename Data, typename Allocator>
struct AnimatedValueTraits<K4VertexBufferSample<Data, Allocator>>
    : AnimatedValueTraitsBase<K4VertexBufferSample<Data, Allocator>,
                              AnimatedValueTraits<K4VertexBufferSample<Data, Allocator>>> {
    using S = K4VertexBufferSample<Data, Allocator>;
    static constexpr bool kNormals = std::is_same_v<Data, K4NormalSampleData>;

    static void Interpolate(const S& a, const S& b, float u, S& out) {
        K4VertexSampleRules::Interpolate(a, b, u, out);
    }
    static void Curve(const S& p0, const S&, const S&, const S&, float, S& out) {
        K4VertexSampleRules::Exclusive(p0, kNormals, out);
    }
    static void KnotRate(const S& a, const S&, float, float, S& out) { out = a; }
    static void CurveRate(const S& p0, const S&, const S&, const S&, float, S& out) {
        K4VertexSampleRules::Exclusive(p0, kNormals, out);
    }
};
