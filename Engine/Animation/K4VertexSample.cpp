// Vertex sample records, their references, their stored form and their blends.
#include "Animation/K4VertexSample.h"

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Stream/MetaStream.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A byte count for count vertices of size bytes, or -1 when it is negative or too large for the
// allocators.
int64_t ByteCount(int32_t count, int32_t size) {
    // Widening before the multiplication keeps the product exact: 400,000,000 vertices of 12 bytes
    // give 4,800,000,000, which passes the 32-bit limit below and yields -1 instead of wrapping.
    const int64_t bytes = static_cast<int64_t>(count) * size;
    // The signs are tested separately because two negative factors give a positive product.
    return count < 0 || size < 0 || bytes > std::numeric_limits<int32_t>::max() ? -1 : bytes;
}

// Allocation and release both choose through here, so a record with a null mpAllocator takes its
// bytes from the heap allocator and returns them there. mpAllocator must not change while mpVerts
// is set.
K4Allocator& AllocatorOf(const K4VertexSampleDataBase& record) {
    return record.mpAllocator != nullptr ? *record.mpAllocator : K4VertexSampleDataBase::GetHeapAllocator();
}

// Gives the record's bytes back and leaves it empty with three-float vertices.
void ClearVertices(K4VertexSampleDataBase& record) {
    if (record.mpVerts != nullptr) {
        AllocatorOf(record).Free(record.mpVerts);
    }
    record.mpVerts = nullptr;
    record.mNumVerts = 0;
    // A failed read may have loaded another vertex size; resetting it lets the emptied record take
    // part in blends again.
    record.mVertSize = K4VertexSampleDataBase::kVertexSize;
}

// The blends touch exactly three floats per vertex, so they run only on a 12-byte stride.
bool HasFloatVertices(const K4VertexSampleDataBase& record) {
    return record.mVertSize == K4VertexSampleDataBase::kVertexSize;
}

// The records hold no state a generic walk could make or copy: New gives null, the others do
// nothing (records are made and counted by samples only).
constexpr MetaObjectFunctions kRecordObjectFunctions = {
    []() -> void* { return nullptr; }, [](void*) {}, [](void*) {},
    [](void*, const void*) {},         [](void*) {}, nullptr,
};

} // namespace

// --- K4VertexSampleDataBase ---

K4VertexSampleDataBase::K4VertexSampleDataBase(K4Allocator* allocator) : mpAllocator(allocator) {}

K4VertexSampleDataBase::K4VertexSampleDataBase(K4Allocator* allocator, const K4VertexSampleDataBase& other)
    : mpAllocator(allocator), mVertSize(other.mVertSize) {
    const int64_t bytes = ByteCount(other.mNumVerts, other.mVertSize);
    if (bytes <= 0 || other.mpVerts == nullptr) {
        return;
    }
    mpVerts = static_cast<uint8_t*>(AllocatorOf(*this).Alloc(static_cast<int>(bytes)));
    if (mpVerts != nullptr) {
        std::memcpy(mpVerts, other.mpVerts, static_cast<size_t>(bytes));
        // The count is set only once the bytes are in place, so each earlier exit leaves a valid
        // record with 0 vertices.
        mNumVerts = other.mNumVerts;
    }
}

K4VertexSampleDataBase::~K4VertexSampleDataBase() {
    ClearVertices(*this);
}

int32_t K4VertexSampleDataBase::AdjustRefCount(int32_t delta) {
    // fetch_add returns the value before the change, hence the second addition. The
    // acquire-release order makes writes from threads that released earlier visible to the one
    // that deletes. A new record starts at 0, so even a delta of 0 would delete it.
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count == 0) {
        delete this;
    }
    // Only the local count may be used here, as the record may already be gone.
    return count;
}

bool K4VertexSampleDataBase::Resize(int32_t count) {
    if (count == mNumVerts) {
        return true;
    }
    const int64_t bytes = ByteCount(count, mVertSize);
    if (bytes < 0) {
        return false;
    }
    uint8_t* vertices = nullptr;
    // The new bytes are complete before the old ones are freed, so a failed allocation changes
    // nothing. A count of 0 allocates nothing and leaves mpVerts null.
    if (bytes > 0) {
        vertices = static_cast<uint8_t*>(AllocatorOf(*this).Alloc(static_cast<int>(bytes)));
        if (vertices == nullptr) {
            return false;
        }
        std::memset(vertices, 0, static_cast<size_t>(bytes));
        // Going from 5 vertices to 3 copies 36 bytes; going from 3 to 5 also copies 36 and leaves
        // the last 24 zero.
        const int32_t kept = count < mNumVerts ? count : mNumVerts;
        if (kept > 0 && mpVerts != nullptr) {
            std::memcpy(vertices, mpVerts, static_cast<size_t>(kept) * static_cast<size_t>(mVertSize));
        }
    }
    if (mpVerts != nullptr) {
        AllocatorOf(*this).Free(mpVerts);
    }
    mpVerts = vertices;
    mNumVerts = count;
    return true;
}

// The pointer returned is valid only until Resize or a read replaces the bytes.
float* K4VertexSampleDataBase::GetVertex(int32_t index) {
    if (index < 0 || index >= mNumVerts || mpVerts == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<float*>(mpVerts + static_cast<size_t>(index) * static_cast<size_t>(mVertSize));
}

const float* K4VertexSampleDataBase::GetVertex(int32_t index) const {
    return const_cast<K4VertexSampleDataBase*>(this)->GetVertex(index);
}

void K4VertexSampleDataBase::AddScaled(const K4VertexSampleDataBase& other, float weight, int32_t start) {
    if (!HasFloatVertices(*this) || !HasFloatVertices(other) || start < 0) {
        return;
    }
    if (mNumVerts < other.mNumVerts) {
        Resize(other.mNumVerts);
    }
    // Growth ignores start, so the second test bounds the target: with 4 vertices on both sides
    // and start 1, sources 0 to 2 land on targets 1 to 3 and source 3 is dropped.
    for (int32_t i = 0; i < other.mNumVerts && start + i < mNumVerts; ++i) {
        float* target = GetVertex(start + i);
        const float* source = other.GetVertex(i);
        for (int c = 0; c < 3; ++c) {
            target[c] += weight * source[c];
        }
    }
}

void K4VertexSampleDataBase::Lerp(const K4VertexSampleDataBase& other, float t, int32_t start) {
    if (!HasFloatVertices(*this) || !HasFloatVertices(other) || start < 0) {
        return;
    }
    // Vertices added by growth start at zero and blend from there: a source component of 4 at t
    // 0.5 becomes 2.
    if (mNumVerts < other.mNumVerts) {
        Resize(other.mNumVerts);
    }
    for (int32_t i = 0; i < other.mNumVerts && start + i < mNumVerts; ++i) {
        float* target = GetVertex(start + i);
        const float* source = other.GetVertex(i);
        for (int c = 0; c < 3; ++c) {
            // t is not clamped: 0 keeps the target, 0.25 moves 2 towards 6 to give 3, and values
            // above 1 overshoot.
            target[c] += (source[c] - target[c]) * t;
        }
    }
}

void K4VertexSampleDataBase::Normalize() {
    if (!HasFloatVertices(*this)) {
        return;
    }
    for (int32_t i = 0; i < mNumVerts; ++i) {
        float* v = GetVertex(i);
        const float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Vectors too short to have a usable direction stay as they are, which also avoids
        // dividing by zero. (3, 0, 4) has squared length 25 and becomes (0.6, 0, 0.8).
        if (lengthSquared >= 1e-20f) {
            const float length = std::sqrt(lengthSquared);
            v[0] /= length;
            v[1] /= length;
            v[2] /= length;
        }
    }
}

// A function-local static is built on the first call, so records created during static
// initialisation can already use it.
K4HeapAllocator& K4VertexSampleDataBase::GetHeapAllocator() {
    static K4HeapAllocator sAllocator;
    return sAllocator;
}

K4FastTempAllocator& K4VertexSampleDataBase::GetFastTempAllocator() {
    static K4FastTempAllocator sAllocator;
    return sAllocator;
}

ObjectPool& K4VertexSampleDataBase::GetRecordPool() {
    static ObjectPool& sPool =
        *ObjectPool::FindForSize(sizeof(K4VertexSampleDataBase), alignof(K4VertexSampleDataBase));
    return sPool;
}

int32_t K4VertexSampleDataBase::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    K4VertexSampleDataBase& record = *static_cast<K4VertexSampleDataBase*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    if (reading) {
        ClearVertices(record); // the vertices read replace those held
    }
    // The walk handles only the two counts. After a read they describe bytes not yet held, so each
    // path below must load those bytes or clear the record.
    const int32_t result = Meta::DefaultSerialize(object, description, member, &stream);
    if (result != MetaOpResult_Succeed) {
        if (reading) {
            ClearVertices(record);
        }
        return result;
    }
    const int64_t bytes = ByteCount(record.mNumVerts, record.mVertSize);
    if (!reading) {
        if (bytes > 0 && record.mpVerts != nullptr) {
            stream.SerializeBytes(record.mpVerts, static_cast<uint32_t>(bytes));
        }
        return MetaOpResult_Succeed;
    }
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPos();
    // The sizes are unsigned, so a position past the end must give 0 rather than wrap to a huge
    // remainder.
    const uint64_t left = position < size ? size - position : 0;
    // The negative test comes first because the cast would turn -1 into a huge number. Checking
    // against the bytes left before allocating means a stored count of 1,000,000 (12,000,000
    // bytes) with 600 bytes left fails without an allocation.
    if (bytes < 0 || record.mVertSize != kVertexSize || static_cast<uint64_t>(bytes) > left) {
        ClearVertices(record);
        return MetaOpResult_Error;
    }
    if (bytes == 0) {
        return MetaOpResult_Succeed;
    }
    const int32_t count = record.mNumVerts;
    record.mNumVerts = 0; // consistent until the bytes are there
    record.mpVerts = static_cast<uint8_t*>(AllocatorOf(record).Alloc(static_cast<int>(bytes)));
    if (record.mpVerts == nullptr) {
        ClearVertices(record);
        // Failed marks a lack of memory, as opposed to Error for bad data; the sample's serializer
        // folds both into Error.
        return MetaOpResult_Failed;
    }
    record.mNumVerts = count;
    if (stream.SerializeBytes(record.mpVerts, static_cast<uint32_t>(bytes)) != bytes) {
        ClearVertices(record);
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

// Only the counts are members: the allocator, reference count and byte pointer belong to the live
// record and stay out of the walk. The order of the two is their stored order.
void K4VertexSampleDataBase::DescribeMeta(MetaClassBuilder<K4VertexSampleDataBase>& meta) {
    meta.ObjectFunctions(&kRecordObjectFunctions)
        .Operation<MetaOperation_Serialize, &K4VertexSampleDataBase::MetaOp_Serialize>()
        .Member<&K4VertexSampleDataBase::mNumVerts>("mNumVerts")
        .Member<&K4VertexSampleDataBase::mVertSize>("mVertSize");
}

// --- K4VertexBufferSampleBase ---

K4VertexBufferSampleBase::K4VertexBufferSampleBase(const K4VertexBufferSampleBase& other) {
    Reset(other.mpData);
}

K4VertexBufferSampleBase& K4VertexBufferSampleBase::operator=(const K4VertexBufferSampleBase& other) {
    Reset(other.mpData);
    return *this;
}

K4VertexBufferSampleBase& K4VertexBufferSampleBase::operator=(K4VertexBufferSampleBase&& other) noexcept {
    // The reference moves over without its count changing. Without this test a self-move would
    // null mpData and then release the record.
    if (this != &other) {
        K4VertexSampleDataBase* old = mpData;
        mpData = other.mpData;
        other.mpData = nullptr;
        if (old != nullptr) {
            old->AdjustRefCount(-1);
        }
    }
    return *this;
}

void K4VertexBufferSampleBase::Reset(K4VertexSampleDataBase* record) {
    // Taking the new reference first matters when record is already held: a count of 1 goes to 2
    // and back to 1, whereas releasing first would reach 0 and delete it.
    if (record != nullptr) {
        record->AdjustRefCount(1);
    }
    K4VertexSampleDataBase* old = mpData;
    mpData = record;
    if (old != nullptr) {
        old->AdjustRefCount(-1);
    }
}

K4VertexSampleDataBase* K4VertexBufferSampleBase::GetData() {
    if (mpData == nullptr) {
        // The new record has count 0, and Reset raises it to 1 for this sample.
        Reset(new K4VertexSampleDataBase(&K4VertexSampleDataBase::GetHeapAllocator()));
    }
    return mpData;
}

K4VertexSampleDataBase* K4VertexBufferSampleBase::GetWritableData() {
    K4VertexSampleDataBase* record = GetData();
    // A count of 1 is this sample's own reference, so the record can be written in place. Above 1,
    // the other holders keep the old record and this sample moves to the copy.
    if (record != nullptr && record->GetRefCount() > 1) {
        K4VertexSampleDataBase* copy =
            new K4VertexSampleDataBase(&K4VertexSampleDataBase::GetHeapAllocator(), *record);
        if (copy == nullptr) {
            return nullptr;
        }
        Reset(copy);
        record = copy;
    }
    return record;
}

int32_t K4VertexBufferSampleBase::MetaOp_Serialize(void* object, MetaClassDescription*,
                                                   MetaMemberDescription*, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    // Saving takes this path too, so a sample without a record gains an empty one and stores a
    // count of 0 with vertex size 12.
    K4VertexSampleDataBase* record = static_cast<K4VertexBufferSampleBase*>(object)->GetWritableData();
    if (record == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* description = GetMetaClassDescription<K4VertexSampleDataBase>();
    // The record's own description is passed, since the walk must cover the record's members and
    // the sample's description has none.
    return K4VertexSampleDataBase::MetaOp_Serialize(record, description, nullptr, userData) ==
                   MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

// --- Blends ---

namespace K4VertexSampleRules {

void Interpolate(const K4VertexBufferSampleBase& a, const K4VertexBufferSampleBase& b, float x,
                 K4VertexBufferSampleBase& out) {
    // This only shares a's record. GetWritableData then sees a count above 1 and copies it, so the
    // key's vertices stay unchanged while out is blended.
    out = a;
    // At the end of the blend b's record can be shared as it is, with no copy and no rounding from
    // blending up from zeros.
    if (x > 0.999999f && out.Get() == nullptr) {
        out = b;
        return;
    }
    K4VertexSampleDataBase* record = out.GetWritableData();
    // A key without a record blends as an empty record: nothing moves.
    if (record != nullptr && b.Get() != nullptr) {
        record->Lerp(*b.Get(), x);
    }
}

void Exclusive(const K4VertexBufferSampleBase& p, bool normalize, K4VertexBufferSampleBase& out) {
    out = p;
    // The copy is made even when normalize is false, so out ends up with a record separate from
    // p's.
    K4VertexSampleDataBase* record = out.GetWritableData();
    if (record != nullptr && normalize) {
        record->Normalize();
    }
}

} // namespace K4VertexSampleRules
