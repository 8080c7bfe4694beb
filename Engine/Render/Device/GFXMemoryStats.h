// GFXMemoryStats and GFXMemoryRecord: what GPU memory buffers, textures, shaders and programs
// occupy, in total, by memory category (1 "Render Target" ... 21 "Streaming Uniform") and by
// owner (the load context that was open when the record was sized). Every object that
// occupies GPU memory embeds one GFXMemoryRecord; the record counts in the statistics exactly
// while its size is not 0.
//
// Threads: records are registered from the main thread, the render thread and job threads.
// Totals and per-category figures are atomic and read without a lock; the owner map is
// changed only under the statistics' lock, which is taken only for records with an owner.
#pragma once

#include "Core/Symbol.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct GFXBufferDesc;

constexpr int32_t kGFXMemoryCategoryCount = 22;

// The report name of a category; "Unknown" for 0 and values outside 1-21.
const char* GFXMemoryCategoryName(int32_t category);

// The owner map's hash of an owner symbol's 64-bit value (a 64-bit integer mix: every input
// bit reaches the low bits the bucket index takes).
uint64_t GFXMemoryOwnerHash(uint64_t key);

class GFXMemoryStats {
public:
    GFXMemoryStats();
    ~GFXMemoryStats();
    GFXMemoryStats(const GFXMemoryStats&) = delete;
    GFXMemoryStats& operator=(const GFXMemoryStats&) = delete;

    // Written by the platform context's creation: the budget of dedicated video memory the
    // engine plans with (0 when the adapter cannot tell its dedicated memory).
    std::atomic<uint64_t> mMemoryBudget{0};
    std::atomic<int64_t> mTotalBytes{0};
    std::atomic<int64_t> mCategoryBytes[kGFXMemoryCategoryCount + 1] = {};
    std::atomic<int32_t> mCategoryCounts[kGFXMemoryCategoryCount] = {};

    // The figures of one owner; false when the owner has no entry (nothing counted).
    struct OwnerFigures {
        int64_t mTotalBytes = 0;
        int64_t mCategoryBytes[kGFXMemoryCategoryCount + 1] = {};
        int32_t mCategoryCounts[kGFXMemoryCategoryCount] = {};
    };
    bool GetOwnerFigures(Symbol owner, OwnerFigures& out) const;
    int32_t GetOwnerCount() const;
    // The owner map's buckets: 16 at first, grown (never shrunk) to keep at most one entry
    // per bucket on average.
    int32_t GetOwnerBucketCount() const;

private:
    friend class GFXMemoryRecord;
    void Add(int32_t category, int64_t size, Symbol owner, int32_t countDelta);

    struct Owners;
    std::unique_ptr<Owners> mpOwners;
};

class GFXMemoryRecord {
public:
    int32_t mCategory = 0;
    int32_t mSize = 0;
    Symbol mOwner;

    // Counts the record in the statistics (nothing for size 0).
    void Register(GFXMemoryStats& stats) const;
    // Takes it out again (nothing for size 0); an owner whose total reaches 0 is removed.
    void Unregister(GFXMemoryStats& stats) const;
    // Unregisters, then size 0 and no owner.
    void Release(GFXMemoryStats& stats);
    // size rounded up to alignment (a power of two); when it differs, unregisters, stores and
    // registers again under the current load context.
    void SetSize(GFXMemoryStats& stats, int32_t size, int32_t alignment);
    void SetCategory(GFXMemoryStats& stats, int32_t category);
    void Set(GFXMemoryStats& stats, int32_t category, int32_t size, int32_t alignment);
    // Category from the description's bind flags and usage unless explicit (non-zero): 20 for
    // constant buffers, 16 for buffers neither vertex nor index, 15 for dynamic ones, else 11.
    void SetFromBufferDesc(GFXMemoryStats& stats, const GFXBufferDesc& desc, int32_t explicitCategory,
                           int32_t alignment);

private:
    void Store(GFXMemoryStats& stats, int32_t category, int32_t size);
};
