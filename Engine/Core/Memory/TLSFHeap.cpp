/*
 * Runs a TLSF pool inside a memory range the caller supplies and keeps a running count of the
 * bytes in use. Init must succeed first; until then mControl is null and requests give null.
 * Alloc, AllocAligned, Realloc and Free each adjust mUsedBytes by the block's real size plus a
 * fixed charge, and Validate recomputes that sum from the pool to check it.
 */
#include "Core/Memory/TLSFHeap.h"

#include "Core/Diagnostics/Check.h"

TLSFHeap::~TLSFHeap() {
    Tlsf::Destroy(mControl);
}

bool TLSFHeap::Init(int32_t id, void* start, void* end) {
    mId = id;
    char* first = static_cast<char*>(start);
    char* last = static_cast<char*>(end);
    // A heap is set up at most once, and an empty or reversed range is refused.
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
    // Set only once the pool is known to hold a block, because the other methods take a non-null
    // control to mean a working heap.
    mControl = control;
    mStart = first;
    mEnd = last;
    mPoolBytes = static_cast<uint64_t>(last - first);
    // The count starts at the base charge, so the fill ratio of a heap without live blocks is
    // based on that charge.
    mUsedBytes = kBaseCharge;
    return true;
}

void* TLSFHeap::Alloc(uint64_t size) {
    if (mControl == nullptr) {
        return nullptr;
    }
    void* block = Tlsf::Malloc(mControl, size);
    if (block != nullptr) {
        // Charges the size the pool gave, not the size asked for: Free has only the block to go by
        // and must subtract the same amount.
        mUsedBytes += Tlsf::BlockSize(block) + kBlockCharge;
    }
    MaybeValidate();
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
    MaybeValidate();
    return block;
}

void* TLSFHeap::Realloc(void* block, uint64_t size) {
    if (mControl == nullptr) {
        return nullptr;
    }
    // Read before the resize, which may release the old block and its size word. A null block has
    // no charge, so the call then counts like Alloc.
    const uint64_t oldCharge = block != nullptr ? Tlsf::BlockSize(block) + kBlockCharge : 0;
    void* result = Tlsf::Realloc(mControl, block, size);
    // A failed resize (null result for a non-zero size) leaves the old block live and
    // counted; only a release by size 0 or a success changes the count.
    if (result != nullptr) {
        // The two fixed charges cancel out: a block going from 64 to 128 usable bytes adds 64.
        mUsedBytes = mUsedBytes - oldCharge + Tlsf::BlockSize(result) + kBlockCharge;
    } else if (block != nullptr && size == 0) {
        mUsedBytes -= oldCharge;
    }
    MaybeValidate();
    return result;
}

void TLSFHeap::Free(void* block) {
    if (block == nullptr || mControl == nullptr) {
        return;
    }
    // The size must be read while the block is still live, so the count changes before the pool
    // takes it back.
    mUsedBytes -= Tlsf::BlockSize(block) + kBlockCharge;
    Tlsf::Free(mControl, block);
    MaybeValidate();
}

bool TLSFHeap::Contains(const void* block) const {
    const char* address = static_cast<const char*>(block);
    // The end is exclusive. This tests the address range only, so a freed block's address passes
    // too.
    return mControl != nullptr && address != nullptr && address >= mStart && address <= mEnd - 1;
}

float TLSFHeap::GetFillRatio() const {
    return mPoolBytes != 0 ? static_cast<float>(mUsedBytes) / static_cast<float>(mPoolBytes) : 0.0f;
}

void TLSFHeap::MaybeValidate() {
    if constexpr (kEngineValidate) {
        if (++mOpsSinceCheck < kCheckInterval) {
            return;
        }
        mOpsSinceCheck = 0;
        Validate();
    }
}

void TLSFHeap::Validate() const {
    if (!kEngineValidate || mControl == nullptr) {
        return;
    }
    ENGINE_VALIDATE_CHECK(Tlsf::CheckHeap(mControl), "the heap's pool is corrupted");
    struct Walk {
        const char* mpStart;
        const char* mpEnd;
        // Starts at the base charge, as Init does, so that both sums can match exactly.
        uint64_t mCounted;
        bool mbInside;
    } walk{mStart, mEnd, kBaseCharge, true};
    Tlsf::WalkPool(
        mControl,
        [](void* payload, uint64_t size, bool used, void* user) {
            Walk& state = *static_cast<Walk*>(user);
            const char* address = static_cast<const char*>(payload);
            // Once one block falls outside, the flag stays false for the rest of the walk.
            state.mbInside = state.mbInside && address >= state.mpStart && address + size <= state.mpEnd;
            if (used) {
                state.mCounted += size + kBlockCharge;
            }
        },
        &walk);
    ENGINE_VALIDATE_CHECK(walk.mbInside, "every block lies inside the heap's memory");
    ENGINE_VALIDATE_CHECK(walk.mCounted == mUsedBytes, "the used-byte count is not that of the live blocks");
}
