/*
 * Keeps running byte and object counts for device memory, in total, per category and per owner
 * symbol. A GFXMemoryRecord holds what one resource currently contributes; each change goes
 * through Store, which takes the old figures out of GFXMemoryStats with Unregister, changes the
 * record and puts the new ones in with Register. Both end in Add, which updates the shared atomic
 * totals without a lock and then the owner's entry under the owner map's lock. The two calls must
 * see the same size, category and owner, or the totals drift.
 */
#include "Render/Device/GFXMemoryStats.h"

#include "Core/LoadContextScope.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "GFXDevice.h"

#include <new>
#include <vector>

namespace {

// Indexed by category number, so the order is fixed: SetFromBufferDesc's 11, 15, 16 and 20 are
// Static Mesh, Dynamic Mesh, Generic Buffer and Uniform Buffer here.
const char* const kCategoryNames[kGFXMemoryCategoryCount] = {
    "Unknown",          "Render Target",    "Shadow Map",    "Diffuse Texture", "Normalmap Texture",
    "Lightmap Texture", "Detail Texture",   "AO Texture",    "Font Texture",    "Particle Texture",
    "Misc Texture",     "Static Mesh",      "Text Mesh",     "NPR Line Mesh",   "Bokeh Mesh",
    "Dynamic Mesh",     "Generic Buffer",   "Particle Mesh", "Effect Program",  "Effect Shader",
    "Uniform Buffer",   "Streaming Uniform"};

// Negative or too large categories fall into slot 0, so they are still counted and cannot index
// outside the arrays.
int32_t Slot(int32_t category) {
    return category >= 0 && category < kGFXMemoryCategoryCount ? category : 0;
}

} // namespace

const char* GFXMemoryCategoryName(int32_t category) {
    return kCategoryNames[Slot(category)];
}

// Mixes the key by multiplications and shifts that wrap modulo 2^64. Bucket keeps only the low
// bits of the result, so the high bits have to be folded down into them.
uint64_t GFXMemoryOwnerHash(uint64_t key) {
    uint64_t x = key * 0x1FFFFFull - 1u;
    x ^= x >> 24;
    x *= 265u;
    x ^= x >> 14;
    x *= 21u;
    x ^= x >> 28;
    x *= 0x80000001ull;
    return x;
}

// The owner map: chained buckets (a power of two of them) indexed by the owner hash masked by
// the bucket count less one, entries from a pool of their own. An entry exists exactly while
// its owner's total is not 0.
struct GFXMemoryStats::Owners {
    struct Entry {
        Symbol mOwner;
        // The owner symbol's text as far as it is known (its value in decimal).
        String mName;
        OwnerFigures mFigures;
        Entry* mpNext = nullptr;
    };

    static constexpr int32_t kInitialBuckets = 16;
    static constexpr float kMaxLoadFactor = 1.0f;

    Owners() : mBuckets(kInitialBuckets, nullptr) {}
    ~Owners() {
        for (Entry* head : mBuckets) {
            while (head != nullptr) {
                Entry* next = head->mpNext;
                Destroy(head);
                head = next;
            }
        }
    }
    Owners(const Owners&) = delete;
    Owners& operator=(const Owners&) = delete;

    // Answers a reference to the chain head inside mBuckets, so callers can relink it; a Rehash
    // makes it dangle.
    Entry*& Bucket(uint64_t key) {
        return mBuckets[static_cast<size_t>(GFXMemoryOwnerHash(key) & (mBuckets.size() - 1))];
    }

    Entry* Find(uint64_t key) {
        for (Entry* entry = Bucket(key); entry != nullptr; entry = entry->mpNext) {
            if (entry->mOwner.GetCRC() == key) {
                return entry;
            }
        }
        return nullptr;
    }

    // The owner's entry, made when it has none; null when the pool has no room.
    Entry* FindOrAdd(Symbol owner) {
        const uint64_t key = owner.GetCRC();
        if (Entry* entry = Find(key)) {
            return entry;
        }
        // Allocating before the table is touched means a full pool leaves buckets and count as
        // they were.
        void* block = mPool.Alloc();
        if (block == nullptr) {
            return nullptr;
        }
        // Growing must come before Bucket is called below. With 16 buckets the 17th entry asks for
        // more than 17 x 1.5 = 25.5, which gives 32.
        if (static_cast<float>(mCount + 1) > static_cast<float>(mBuckets.size()) * kMaxLoadFactor) {
            Rehash(static_cast<float>(mCount + 1) * 1.5f / kMaxLoadFactor);
        }
        auto* entry = new (block) Entry();
        entry->mOwner = owner;
        entry->mName = String(UInt64ToTempString(&key));
        Entry*& head = Bucket(key);
        entry->mpNext = head;
        head = entry;
        ++mCount;
        return entry;
    }

    void Remove(uint64_t key) {
        // Walks the links rather than the entries, so unlinking the head of a chain needs no
        // special case.
        for (Entry** link = &Bucket(key); *link != nullptr; link = &(*link)->mpNext) {
            if ((*link)->mOwner.GetCRC() == key) {
                Entry* entry = *link;
                *link = entry->mpNext;
                Destroy(entry);
                --mCount;
                return;
            }
        }
    }

    // To the next power of two (at least 4) above minimum buckets.
    void Rehash(float minimum) {
        size_t count = 4;
        while (static_cast<float>(count) <= minimum) {
            count *= 2;
        }
        // Entries are relinked, not reallocated, so pointers to them stay valid; their order
        // within a chain may change.
        std::vector<Entry*> buckets(count, nullptr);
        for (Entry* head : mBuckets) {
            while (head != nullptr) {
                Entry* next = head->mpNext;
                Entry*& bucket =
                    buckets[static_cast<size_t>(GFXMemoryOwnerHash(head->mOwner.GetCRC()) & (count - 1))];
                head->mpNext = bucket;
                bucket = head;
                head = next;
            }
        }
        mBuckets.swap(buckets);
    }

    // Entries are built with placement new in pool memory, so the destructor is called by hand to
    // release the name before the block goes back.
    void Destroy(Entry* entry) {
        entry->~Entry();
        mPool.Free(entry);
    }

    mutable CriticalSection mLock{4000};
    // The rest under mLock.
    ObjectPool mPool{false, "GFXMemoryOwner",     static_cast<int32_t>(sizeof(Entry)), 0,
                     64,    eMemoryCategory_Pools};
    std::vector<Entry*> mBuckets;
    int32_t mCount = 0;
};

GFXMemoryStats::GFXMemoryStats() : mpOwners(std::make_unique<Owners>()) {}
// Defined here because deleting mpOwners needs the complete Owners type.
GFXMemoryStats::~GFXMemoryStats() = default;

// size is signed and countDelta is +1 or -1 from the records. The relaxed atomics are independent,
// so a concurrent reader may see the bytes changed before the count.
void GFXMemoryStats::Add(int32_t category, int64_t size, Symbol owner, int32_t countDelta) {
    const int32_t slot = Slot(category);
    mTotalBytes.fetch_add(size, std::memory_order_relaxed);
    mCategoryBytes[slot].fetch_add(size, std::memory_order_relaxed);
    mCategoryCounts[slot].fetch_add(countDelta, std::memory_order_relaxed);
    if (owner.IsEmpty()) {
        return;
    }
    CriticalSectionScope lock(&mpOwners->mLock);
    // Only a registration makes an entry; an owner that got none (the pool had no room) is
    // counted in the totals and categories alone.
    Owners::Entry* entry = countDelta > 0 ? mpOwners->FindOrAdd(owner) : mpOwners->Find(owner.GetCRC());
    if (entry == nullptr) {
        return;
    }
    OwnerFigures& figures = entry->mFigures;
    figures.mTotalBytes += size;
    figures.mCategoryBytes[slot] += size;
    figures.mCategoryCounts[slot] += countDelta;
    // Removal destroys the entry, so neither entry nor figures may be used after it.
    if (figures.mTotalBytes == 0) {
        mpOwners->Remove(owner.GetCRC());
    }
}

// Copies the figures out under the lock, since the entry may be removed as soon as it is released.
// out is left alone when the owner has no entry.
bool GFXMemoryStats::GetOwnerFigures(Symbol owner, OwnerFigures& out) const {
    CriticalSectionScope lock(&mpOwners->mLock);
    const Owners::Entry* entry = mpOwners->Find(owner.GetCRC());
    if (entry == nullptr) {
        return false;
    }
    out = entry->mFigures;
    return true;
}

int32_t GFXMemoryStats::GetOwnerCount() const {
    CriticalSectionScope lock(&mpOwners->mLock);
    return mpOwners->mCount;
}

int32_t GFXMemoryStats::GetOwnerBucketCount() const {
    CriticalSectionScope lock(&mpOwners->mLock);
    return static_cast<int32_t>(mpOwners->mBuckets.size());
}

// A size of 0 means nothing is counted, neither bytes nor object; Unregister applies the same
// test, so the pair stays balanced.
void GFXMemoryRecord::Register(GFXMemoryStats& stats) const {
    if (mSize != 0) {
        stats.Add(mCategory, mSize, mOwner, 1);
    }
}

void GFXMemoryRecord::Unregister(GFXMemoryStats& stats) const {
    if (mSize != 0) {
        stats.Add(mCategory, -static_cast<int64_t>(mSize), mOwner, -1);
    }
}

// Clearing the owner lets the next Store pick a new one; clearing the size makes a second Release
// do nothing.
void GFXMemoryRecord::Release(GFXMemoryStats& stats) {
    Unregister(stats);
    mSize = 0;
    mOwner = Symbol();
}

void GFXMemoryRecord::Store(GFXMemoryStats& stats, int32_t category, int32_t size) {
    Unregister(stats);
    mCategory = category;
    mSize = size;
    // The owner is taken from the current load context only while the record has none, so later
    // resizes stay charged to the first owner, whichever context they run in.
    if (mOwner.IsEmpty()) {
        mOwner = LoadContextScope::GetCurrent();
    }
    Register(stats);
}

namespace {
// alignment must be a power of two for the mask to work: 100 with 64 gives 163 & ~63 = 128. The
// sum is done in 64 bits and capped, so sizes near INT32_MAX do not overflow.
int32_t RoundUp(int32_t size, int32_t alignment) {
    if (alignment <= 1) {
        return size;
    }
    const int64_t rounded =
        (static_cast<int64_t>(size) + alignment - 1) & ~static_cast<int64_t>(alignment - 1);
    return rounded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}
} // namespace

void GFXMemoryRecord::SetSize(GFXMemoryStats& stats, int32_t size, int32_t alignment) {
    const int32_t rounded = RoundUp(size, alignment);
    // Compares rounded sizes, so going from 100 to 120 bytes at alignment 64 stays at 128 and
    // skips the statistics.
    if (rounded != mSize) {
        Store(stats, mCategory, rounded);
    }
}

void GFXMemoryRecord::SetCategory(GFXMemoryStats& stats, int32_t category) {
    if (category != mCategory) {
        Store(stats, category, mSize);
    }
}

void GFXMemoryRecord::Set(GFXMemoryStats& stats, int32_t category, int32_t size, int32_t alignment) {
    Store(stats, category, RoundUp(size, alignment));
}

void GFXMemoryRecord::SetFromBufferDesc(GFXMemoryStats& stats, const GFXBufferDesc& desc,
                                        int32_t explicitCategory, int32_t alignment) {
    int32_t category = explicitCategory;
    // Category 0 asks for a choice from the description. The constant buffer flag wins over the
    // others, and usage matters only for vertex or index buffers: a dynamic index buffer gets 15,
    // a dynamic buffer with none of these flags 16.
    if (category == 0) {
        if ((desc.mBindFlags & eGFXBind_ConstantBuffer) != 0) {
            category = 20;
        } else if ((desc.mBindFlags & (eGFXBind_VertexBuffer | eGFXBind_IndexBuffer)) == 0) {
            category = 16;
        } else if (desc.mUsage == GFXUsage::Dynamic) {
            category = 15;
        } else {
            category = 11;
        }
    }
    // Capped before the cast, so a larger buffer is counted as INT32_MAX bytes instead of a
    // wrapped value.
    const int32_t size = desc.mByteSize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(desc.mByteSize);
    Store(stats, category, RoundUp(size, alignment));
}
