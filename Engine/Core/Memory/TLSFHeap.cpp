#include "Core/Memory/TLSFHeap.h"

#include <cstdio>
#include <cstdlib>

TLSFHeap::~TLSFHeap() {
    Tlsf::Destroy(mControl);
}

bool TLSFHeap::Init(int32_t id, void* start, void* end) {
    mId = id;
    char* first = static_cast<char*>(start);
    char* last = static_cast<char*>(end);
    if (mControl != nullptr || first == nullptr || last <= first) {
        return false;
    }
    Tlsf::Control* control = Tlsf::CreateWithPool(first, static_cast<uint64_t>(last - first));
    // A control structure without a pool could serve nothing: keep the heap empty instead.
    uint64_t blocks = 0;
    Tlsf::WalkPool(
        control, [](void*, uint64_t, bool, void* user) { ++*static_cast<uint64_t*>(user); }, &blocks);
    if (blocks == 0) {
        return false;
    }
    mControl = control;
    mStart = first;
    mEnd = last;
    mPoolBytes = static_cast<uint64_t>(last - first);
    mUsedBytes = kBaseCharge;
    return true;
}

void* TLSFHeap::Alloc(uint64_t size) {
    if (mControl == nullptr) {
        return nullptr;
    }
    void* block = Tlsf::Malloc(mControl, size);
    if (block != nullptr) {
        mUsedBytes += Tlsf::BlockSize(block) + kBlockCharge;
    }
    Validate();
    return block;
}

void* TLSFHeap::AllocAligned(uint64_t alignment, uint64_t size) {
    if (mControl == nullptr) {
        return nullptr;
    }
    void* block = Tlsf::Memalign(mControl, alignment, size);
    if (block != nullptr) {
        mUsedBytes += Tlsf::BlockSize(block) + kBlockCharge;
    }
    Validate();
    return block;
}

void* TLSFHeap::Realloc(void* block, uint64_t size) {
    if (mControl == nullptr) {
        return nullptr;
    }
    const uint64_t oldCharge = block != nullptr ? Tlsf::BlockSize(block) + kBlockCharge : 0;
    void* result = Tlsf::Realloc(mControl, block, size);
    // A failed resize (null result for a non-zero size) leaves the old block live and
    // counted; only a release by size 0 or a success changes the count.
    if (result != nullptr) {
        mUsedBytes = mUsedBytes - oldCharge + Tlsf::BlockSize(result) + kBlockCharge;
    } else if (block != nullptr && size == 0) {
        mUsedBytes -= oldCharge;
    }
    Validate();
    return result;
}

void TLSFHeap::Free(void* block) {
    if (block == nullptr || mControl == nullptr) {
        return;
    }
    mUsedBytes -= Tlsf::BlockSize(block) + kBlockCharge;
    Tlsf::Free(mControl, block);
    Validate();
}

bool TLSFHeap::Contains(const void* block) const {
    const char* address = static_cast<const char*>(block);
    return mControl != nullptr && address != nullptr && address >= mStart && address <= mEnd - 1;
}

float TLSFHeap::GetFillRatio() const {
    return mPoolBytes != 0 ? static_cast<float>(mUsedBytes) / static_cast<float>(mPoolBytes) : 0.0f;
}

void TLSFHeap::Validate() {
#if defined(ENGINE_VALIDATE)
    if (++mOpsSinceCheck < kCheckInterval) {
        return;
    }
    mOpsSinceCheck = 0;
    uint64_t counted = kBaseCharge;
    Tlsf::WalkPool(
        mControl,
        [](void*, uint64_t size, bool used, void* user) {
            if (used) {
                *static_cast<uint64_t*>(user) += size + kBlockCharge;
            }
        },
        &counted);
    if (!Tlsf::CheckHeap(mControl) || counted != mUsedBytes) {
        std::fprintf(stderr, "TLSFHeap %d: pool corrupted or count wrong (%llu counted, %llu recorded)\n",
                     mId, static_cast<unsigned long long>(counted),
                     static_cast<unsigned long long>(mUsedBytes));
        std::abort();
    }
#endif
}
