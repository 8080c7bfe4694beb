#include "Render/Device/GFXMemoryStats.h"

#include "Core/LoadContextScope.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "GFXDevice.h"

#include <unordered_map>

namespace {

const char* const kCategoryNames[kGFXMemoryCategoryCount] = {
    "Unknown",          "Render Target",    "Shadow Map",    "Diffuse Texture", "Normalmap Texture",
    "Lightmap Texture", "Detail Texture",   "AO Texture",    "Font Texture",    "Particle Texture",
    "Misc Texture",     "Static Mesh",      "Text Mesh",     "NPR Line Mesh",   "Bokeh Mesh",
    "Dynamic Mesh",     "Generic Buffer",   "Particle Mesh", "Effect Program",  "Effect Shader",
    "Uniform Buffer",   "Streaming Uniform"};

int32_t Slot(int32_t category) {
    return category >= 0 && category < kGFXMemoryCategoryCount ? category : 0;
}

} // namespace

const char* GFXMemoryCategoryName(int32_t category) {
    return kCategoryNames[Slot(category)];
}

struct GFXMemoryStats::Owners {
    mutable CriticalSection mLock{4000};
    // Under mLock.
    std::unordered_map<uint64_t, OwnerFigures> mMap;
};

GFXMemoryStats::GFXMemoryStats() : mpOwners(std::make_unique<Owners>()) {}
GFXMemoryStats::~GFXMemoryStats() = default;

void GFXMemoryStats::Add(int32_t category, int64_t size, Symbol owner, int32_t countDelta) {
    const int32_t slot = Slot(category);
    mTotalBytes.fetch_add(size, std::memory_order_relaxed);
    mCategoryBytes[slot].fetch_add(size, std::memory_order_relaxed);
    mCategoryCounts[slot].fetch_add(countDelta, std::memory_order_relaxed);
    if (owner.IsEmpty()) {
        return;
    }
    CriticalSectionScope lock(&mpOwners->mLock);
    OwnerFigures& figures = mpOwners->mMap[owner.GetCRC()];
    figures.mTotalBytes += size;
    figures.mCategoryBytes[slot] += size;
    figures.mCategoryCounts[slot] += countDelta;
    if (figures.mTotalBytes == 0) {
        mpOwners->mMap.erase(owner.GetCRC());
    }
}

bool GFXMemoryStats::GetOwnerFigures(Symbol owner, OwnerFigures& out) const {
    CriticalSectionScope lock(&mpOwners->mLock);
    auto it = mpOwners->mMap.find(owner.GetCRC());
    if (it == mpOwners->mMap.end()) {
        return false;
    }
    out = it->second;
    return true;
}

int32_t GFXMemoryStats::GetOwnerCount() const {
    CriticalSectionScope lock(&mpOwners->mLock);
    return static_cast<int32_t>(mpOwners->mMap.size());
}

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

void GFXMemoryRecord::Release(GFXMemoryStats& stats) {
    Unregister(stats);
    mSize = 0;
    mOwner = Symbol();
}

void GFXMemoryRecord::Store(GFXMemoryStats& stats, int32_t category, int32_t size) {
    Unregister(stats);
    mCategory = category;
    mSize = size;
    if (mOwner.IsEmpty()) {
        mOwner = LoadContextScope::GetCurrent();
    }
    Register(stats);
}

namespace {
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
    const int32_t size = desc.mByteSize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(desc.mByteSize);
    Store(stats, category, RoundUp(size, alignment));
}
